#pragma once

#include "core/clock.h"
#include "core/preferences_store.h"
#include "features/ads/data/ad_model.h"
#include "store/backend_client.h"

#include <qcoro/qcorotask.h>

namespace ads {

// The active ads of one format aimed at this platform.
class AdRemoteDataSource {
public:
    virtual ~AdRemoteDataSource() = default;
    // From the backend every time; a failure throws.
    virtual QCoro::Task<QList<AdModel>> fetchActiveNativeAds() = 0;
    // Through a 5 s cache; a failure throws.
    virtual QCoro::Task<QList<AdModel>> fetchActiveBannerAds() = 0;
    // Through a 5 s cache; a failure gives an empty list.
    virtual QCoro::Task<QList<AdModel>> fetchActiveInterstitialAds() = 0;
    virtual QCoro::Task<QList<AdModel>> fetchActiveStartupAds() = 0;
};

// Reads the table "ads" and keeps the banner, interstitial and start-up lists for 5 s under
// "cached_ads_<format>" (and its "_timestamp") of the preferences store.
class AdRemoteDataSourceImpl final : public AdRemoteDataSource {
public:
    static constexpr const char *platformName = "windows";
    static constexpr qint64 cacheLifetimeMs = 5000;

    AdRemoteDataSourceImpl(
        store::BackendClient &client, core::PreferencesStore &preferences, core::Clock &clock = core::Clock::system());

    QCoro::Task<QList<AdModel>> fetchActiveNativeAds() override;
    QCoro::Task<QList<AdModel>> fetchActiveBannerAds() override;
    QCoro::Task<QList<AdModel>> fetchActiveInterstitialAds() override;
    QCoro::Task<QList<AdModel>> fetchActiveStartupAds() override;

private:
    QCoro::Task<QList<AdModel>> fetchAdsByFormat(QString format);
    QList<AdModel> filterAdsForCurrentPlatform(const QList<AdModel> &ads) const;
    void cacheAds(const QString &format, const QList<AdModel> &ads);
    QList<AdModel> getCachedAds(const QString &format) const;
    QCoro::Task<QList<AdModel>> fetchThroughCache(QString format, QString label);

    store::BackendClient &m_client;
    core::PreferencesStore &m_preferences;
    core::Clock &m_clock;
};

} // namespace ads
