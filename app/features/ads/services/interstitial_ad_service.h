#pragma once

#include "core/clock.h"
#include "core/session/user_session.h"
#include "features/ads/data/ad_remote_data_source.h"
#include "features/ads/services/ad_consent_service.h"
#include "features/ads/services/ad_timing.h"

#include <QObject>

namespace ads {

// The screen that asks for an interstitial.
struct InterstitialScreen {
    // False once the screen is gone.
    std::function<bool()> isMounted;
};

// Where the full-screen ad is shown (the interface's side: a dialog over the main window).
class InterstitialAdHost {
public:
    virtual ~InterstitialAdHost() = default;
    // Opens the viewer of the ad with its countdown; onClose is called when the user closes it.
    virtual void openAd(const AdModel &ad, int countdownSeconds, std::function<void()> onClose) = 0;
    // Closes the viewer opened last, and nothing else; nothing when it is closed already.
    virtual void closeAd() = 0;
};

// Full-screen house ads after some actions: at most one at a time, the next at least 30 s after the
// previous one started, picked by weight; the list is refreshed every fifth ad. Network rows are
// never shown on the desktop. Callers never see a failure.
class InterstitialAdService final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds minimumGap {30000};
    static constexpr std::chrono::milliseconds dialogTimeout {10000};
    static constexpr int countdownSeconds = 5;
    static constexpr int refreshEvery = 5;

    InterstitialAdService(AdRemoteDataSource &source, core::UserSession &session, InterstitialAdHost &host,
        core::Clock &clock = core::Clock::system(), AdConsentService &consent = AdConsentService::instance(),
        AdRandom random = defaultAdRandom(), QObject *parent = nullptr);

    // Shows at most one interstitial over the screen; ends when it has been closed, or at once.
    QCoro::Task<> showAdAsync(InterstitialScreen screen);
    QCoro::Task<> reinitialize();

    const QList<AdModel> &inventory() const { return m_inventory; }
    bool isShowing() const { return m_showing; }
    int showCount() const { return m_showCount; }

private:
    QCoro::Task<> initialize();
    QCoro::Task<> fetchAndCacheAds();
    std::optional<AdModel> selectNextAd();
    bool canShowAdNow() const;
    QCoro::Task<> showCustomInterstitial(InterstitialScreen screen, AdModel ad);
    QCoro::Task<> preloadAdMobAdIfNeeded();
    void onSessionChanged();

    AdRemoteDataSource &m_source;
    core::UserSession &m_session;
    InterstitialAdHost &m_host;
    core::Clock &m_clock;
    AdConsentService &m_consent;
    AdRandom m_random;
    QList<AdModel> m_inventory;
    bool m_showing = false;
    bool m_fetching = false;
    bool m_initialized = false;
    std::optional<AdModel> m_pendingNetworkAd;
    std::optional<qint64> m_lastShownMicros;
    int m_showCount = 0;
};

// Keeps the start-up ads fresh; no screen shows them.
class StartupAdService final : public QObject {
    Q_OBJECT

public:
    StartupAdService(AdRemoteDataSource &source, core::UserSession &session, QObject *parent = nullptr);

    QCoro::Task<> reinitialize();
    const QList<AdModel> &ads() const { return m_ads; }

private:
    QCoro::Task<> initialize();
    QCoro::Task<> prefetch();
    void onSessionChanged();

    AdRemoteDataSource &m_source;
    core::UserSession &m_session;
    QList<AdModel> m_ads;
    bool m_fetching = false;
    bool m_initialized = false;
};

} // namespace ads
