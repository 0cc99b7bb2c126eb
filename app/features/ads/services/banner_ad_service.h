#pragma once

#include "core/app_lifecycle_handler.h"
#include "core/clock.h"
#include "core/session/user_session.h"
#include "features/ads/data/ad_remote_data_source.h"
#include "features/ads/services/ad_timing.h"

#include <QObject>
#include <QSet>

#include <map>

namespace ads {

// Keeps the banner strip's ads fresh and picks the banner to show: refetches every 600 s, rotates
// house banners every 60 s, rests a banner that failed to display for 60 s, pauses while the
// application is not active and starts again when the account or workspace changes.
class BannerAdService final : public QObject, public core::AppLifecycleObserver {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds fetchTimeout {15000};
    static constexpr std::chrono::milliseconds refetchInterval {600000};
    static constexpr std::chrono::milliseconds rotationInterval {60000};
    static constexpr std::chrono::milliseconds emptyRetry {15000};
    static constexpr std::chrono::milliseconds failureRetry {60000};
    static constexpr std::chrono::milliseconds failedAdRest {60000};
    // Share of the draws that go to network banners when both kinds exist.
    static constexpr double networkShare = 0.7;

    // lifecycle may be null; initialState is the application's state at construction (none: active).
    BannerAdService(AdRemoteDataSource &source, core::UserSession &session,
        core::Clock &clock = core::Clock::system(), core::AppLifecycleSource *lifecycle = nullptr,
        std::optional<core::AppLifecycleState> initialState = std::nullopt,
        AdRandom random = defaultAdRandom(), QObject *parent = nullptr);
    ~BannerAdService() override;

    const std::optional<AdModel> &currentAd() const { return m_currentAd; }
    bool isLoading() const { return m_isLoading; }
    const QList<AdModel> &networkAds() const { return m_networkAds; }
    const QList<AdModel> &houseAds() const { return m_houseAds; }

    // A banner view could not show the ad.
    void onAdFailed(const AdModel &ad);
    // Drops everything and loads again; ends when the new first fetch has ended.
    QCoro::Task<> reinitialize();

    void didChangeAppLifecycleState(core::AppLifecycleState state) override;

    // Turns an HTML banner whose snippet lists text ads into text ads; other ads pass unchanged.
    static QList<AdModel> processAds(const QList<AdModel> &ads);

signals:
    void currentAdChanged();
    void isLoadingChanged();

private:
    QCoro::Task<> initialize();
    void setupPeriodicFetch();
    QCoro::Task<> fetchAndCacheAds();
    void setupRotationTimer();
    void selectNextAd();
    static std::optional<QList<TextAd>> tryParseAdsFromHtml(const QString &snippet);
    void clearAdState();
    void onSessionChanged();
    void setCurrentAd(std::optional<AdModel> ad);
    void setLoading(bool loading);
    static bool isActiveState(core::AppLifecycleState state);

    AdRemoteDataSource &m_source;
    core::UserSession &m_session;
    core::Clock &m_clock;
    core::AppLifecycleSource *m_lifecycle;
    AdRandom m_random;
    QList<AdModel> m_networkAds;
    QList<AdModel> m_houseAds;
    std::optional<AdModel> m_currentAd;
    bool m_isLoading = true;
    AdTimerSlot m_rotationTimer;
    AdTimerSlot m_refetchTimer;
    AdTimerSlot m_retryTimer;
    std::map<qint64, std::unique_ptr<AdTimerSlot>> m_restTimers;
    int m_generation = 0;
    QSet<qint64> m_failedIds;
    bool m_initialized = false;
    bool m_fetching = false;
    std::optional<QString> m_lastScope;
    bool m_appActive = true;
};

} // namespace ads
