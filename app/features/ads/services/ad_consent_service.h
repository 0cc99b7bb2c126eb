#pragma once

#include "core/clock.h"
#include "features/ads/services/ad_timing.h"

#include <QObject>

#include <qcoro/qcorotask.h>

namespace ads {

// The gate before network ads. The desktop has neither a consent form nor a mobile-ads SDK, so
// every answer is false and the ad privacy entry is never offered. An answer is reused for 60 s
// after its attempt started; callers during an attempt share it.
class AdConsentService final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds reuseWindow {60000};

    explicit AdConsentService(core::Clock &clock = core::Clock::system(), QObject *parent = nullptr);

    static AdConsentService &instance();

    // True when network ads may be loaded now; never fails.
    QCoro::Task<bool> gatherConsentAndInitializeAds();
    QCoro::Task<> showPrivacyOptions();
    bool isPrivacyOptionsRequired() const { return false; }
    bool privacyOptionsRequired() const { return m_privacyOptionsRequired; }
    int attempts() const { return m_attempts; }

signals:
    void privacyOptionsRequiredChanged();

private:
    QCoro::Task<bool> gatherConsent();

    core::Clock &m_clock;
    bool m_privacyOptionsRequired = false;
    std::optional<qint64> m_lastAttemptMicros;
    bool m_inProgress = false;
    std::shared_ptr<AdCompletion> m_running;
    bool m_lastAnswer = false;
    int m_attempts = 0;
};

} // namespace ads
