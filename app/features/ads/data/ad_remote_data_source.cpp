/*
 * Fetches one ad format's rows from the backend, turns them into models and keeps those aimed at
 * this platform. Banner, interstitial and startup ads go through fetchThroughCache, which tries
 * the preferences store first, asks the backend when that yields nothing, and stores a non-empty
 * answer before filtering. Native ads neither read nor write the cache. The cached text and its
 * timestamp are two separate entries, so a read has to check both. Cache errors are logged and
 * swallowed: they cost a fetch, not the result.
 */
#include "features/ads/data/ad_remote_data_source.h"

#include <QDebug>

namespace ads {

namespace {

QString adCacheKey(const QString &format)
{
    return QStringLiteral("cached_ads_") + format;
}

QString adCacheTimeKey(const QString &format)
{
    return adCacheKey(format) + QStringLiteral("_timestamp");
}

qint64 nowMsOf(const core::Clock &clock)
{
    // Integer division drops the remainder; the result is in the same unit as cacheLifetimeMs.
    return clock.nowMicrosecondsSinceEpoch() / 1000;
}

} // namespace

AdRemoteDataSourceImpl::AdRemoteDataSourceImpl(
    store::BackendClient &client, core::PreferencesStore &preferences, core::Clock &clock)
    : m_client(client), m_preferences(preferences), m_clock(clock)
{
}

// The format is taken by value because the coroutine still needs it after the wait, when a
// caller's string could be gone.
QCoro::Task<QList<AdModel>> AdRemoteDataSourceImpl::fetchAdsByFormat(QString format)
{
    try {
        const core::OrderedJson rows = co_await m_client.from(QStringLiteral("ads"))
                                     .select(QStringLiteral("*"))
                                     .eq(QStringLiteral("is_active"), true)
                                     .eq(QStringLiteral("ad_format"), format)
                                     .fetch();
        QList<AdModel> ads;
        // An answer that is not an array yields an empty list without an error.
        if (rows.is_array()) {
            // A row that fromJson rejects throws, which gives up the whole list and not just that
            // row.
            for (const core::OrderedJson &row : rows)
                ads.append(AdModel::fromJson(row));
        }
        co_return ads;
    } catch (const std::exception &error) {
        const auto *backend = dynamic_cast<const store::BackendError *>(&error);
        qWarning().noquote() << "AdDataSource Fetch Error: Failed to fetch " + format
                + " ads: " + (backend ? backend->description() : QString::fromUtf8(error.what()));
        // Native and banner callers get the original exception; for the other formats the failure
        // ends here as an empty list.
        if (format == u"native" || format == u"banner")
            throw;
    }
    co_return {};
}

QList<AdModel> AdRemoteDataSourceImpl::filterAdsForCurrentPlatform(const QList<AdModel> &ads) const
{
    const QString platform = QString::fromLatin1(platformName);
    QList<AdModel> kept;
    for (const AdModel &ad : ads) {
        if (ad.isTargetedForPlatform(platform))
            kept.append(ad);
    }
    qInfo().noquote() << QStringLiteral(
        "AdDataSource: Fetched %1 total ads, returning %2 that are targeted for '%3'.")
                             .arg(ads.size())
                             .arg(kept.size())
                             .arg(platform);
    return kept;
}

void AdRemoteDataSourceImpl::cacheAds(const QString &format, const QList<AdModel> &ads)
{
    try {
        core::OrderedJson array = core::OrderedJson::array();
        for (const AdModel &ad : ads)
            array.push_back(ad.toJson());
        // The text goes first: if writing it throws, the timestamp is not renewed for an entry
        // that was never stored.
        m_preferences.setString(adCacheKey(format), core::dumpCompact(array));
        m_preferences.setString(adCacheTimeKey(format), QString::number(nowMsOf(m_clock)));
    } catch (const std::exception &error) {
        qWarning().noquote() << "AdDataSource Cache Write Error: " + QString::fromUtf8(error.what());
    }
}

QList<AdModel> AdRemoteDataSourceImpl::getCachedAds(const QString &format) const
{
    try {
        const std::optional<QString> text = m_preferences.getString(adCacheKey(format));
        // A missing or unreadable timestamp becomes 0, which counts as long expired. With 10000
        // written, the entry serves at 14999 and is stale at 15000.
        const qint64 written
            = m_preferences.getString(adCacheTimeKey(format)).value_or(QString()).toLongLong();
        if (!text || nowMsOf(m_clock) >= written + cacheLifetimeMs)
            return {};
        const core::Result<core::OrderedJson> array = core::parseJson(*text);
        // Thrown only to reach the catch below, so damaged entries share one log line and the
        // empty result.
        if (!array)
            throw std::runtime_error(array.error().customErrorMessage.toStdString());
        if (!array->is_array())
            throw std::runtime_error("the cached ads are not a list");
        QList<AdModel> ads;
        for (const core::OrderedJson &entry : *array)
            ads.append(AdModel::fromJson(entry));
        return ads;
    } catch (const std::exception &error) {
        qWarning().noquote() << "AdDataSource Cache Read Error: " + QString::fromUtf8(error.what());
    }
    return {};
}

QCoro::Task<QList<AdModel>> AdRemoteDataSourceImpl::fetchThroughCache(QString format, QString label)
{
    // An empty list stands for a missing, expired or damaged entry alike.
    QList<AdModel> ads = getCachedAds(format);
    if (!ads.isEmpty()) {
        qInfo().noquote() << "AdDataSource: Using cached " + label + " ads.";
    } else {
        qInfo().noquote() << "AdDataSource: Fetching fresh " + label + " ads from server.";
        ads = co_await fetchAdsByFormat(format);
        // Nothing is stored for an empty answer, so a swallowed failure is not remembered as "no
        // ads" and the next call asks again.
        if (ads.isEmpty())
            co_return ads;
        cacheAds(format, ads);
    }
    // The cache holds the unfiltered list, so cached and fresh ads both pass the platform filter
    // here.
    co_return filterAdsForCurrentPlatform(ads);
}

QCoro::Task<QList<AdModel>> AdRemoteDataSourceImpl::fetchActiveNativeAds()
{
    co_return filterAdsForCurrentPlatform(co_await fetchAdsByFormat(QStringLiteral("native")));
}

QCoro::Task<QList<AdModel>> AdRemoteDataSourceImpl::fetchActiveBannerAds()
{
    return fetchThroughCache(QStringLiteral("banner"), QStringLiteral("BANNER"));
}

QCoro::Task<QList<AdModel>> AdRemoteDataSourceImpl::fetchActiveInterstitialAds()
{
    return fetchThroughCache(QStringLiteral("interstitial"), QStringLiteral("INTERSTITIAL"));
}

QCoro::Task<QList<AdModel>> AdRemoteDataSourceImpl::fetchActiveStartupAds()
{
    return fetchThroughCache(QStringLiteral("startup"), QStringLiteral("STARTUP"));
}

} // namespace ads
