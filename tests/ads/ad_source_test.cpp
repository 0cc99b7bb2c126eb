#include "core/json_map_reader.h"
#include "core/preferences_store.h"
#include "features/ads/data/ad_remote_data_source.h"

#include "support/stand_in_session.h"

#include <gtest/gtest.h>

using namespace ads;
using namespace std::chrono_literals;

namespace {

// Keys in extra are written over the defaults, so {"is_active", false} replaces the true below,
// while a new key such as platform_target is added.
core::OrderedJson adRow(int id, const char *format, core::OrderedJson extra = core::OrderedJson::object())
{
    core::OrderedJson row = {
        {"id", id}, {"ad_type", "manual_image"}, {"ad_format", format}, {"title", "Ad"}, {"is_active", true}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        row[it.key()] = it.value();
    return row;
}

class AdSource : public ::testing::Test {
protected:
    void put(int id, const char *format, core::OrderedJson extra = core::OrderedJson::object())
    {
        standIn.putRow("ads", QString::number(id), adRow(id, format, std::move(extra)));
    }
    // Counts requests that reached the ads path since the fixture was built; an unchanged count
    // after a fetch means the cache answered.
    std::size_t adRequests() const { return standIn.transport.to(QStringLiteral("/rest/v1/ads")).size(); }
    // An ad without an id shows up as -1, so it fails a comparison instead of vanishing from the
    // list.
    static QList<qint64> ids(const QList<AdModel> &ads)
    {
        QList<qint64> list;
        for (const AdModel &ad : ads)
            list << ad.id.value_or(-1);
        return list;
    }

    // The source is built from the three members above it, so it must stay last: members are
    // constructed in this order and destroyed in reverse.
    StandInSession standIn;
    core::InMemoryPreferencesStore preferences;
    core::FakeClock clock;
    AdRemoteDataSourceImpl source {*standIn.client, preferences, clock};
};

} // namespace

TEST(AdRecords, ReadAndWriteTheRowForm)
{
    const AdModel read = AdModel::fromJson(core::OrderedJson::parse(
        R"({"ad_type":"webview_html","ad_format":"startup","platform_target":"windows","html_snippet":"<b>x</b>"})"));
    EXPECT_EQ(read.id, std::nullopt);
    EXPECT_EQ(read.weight, 1);
    // A bare string is not taken as a list of targets: "windows" reads as the default {"all"}.
    EXPECT_EQ(read.platformTarget, QStringList {"all"});
    EXPECT_EQ(read.adType, AdType::webviewHtml);
    EXPECT_EQ(read.adFormat, AdFormat::startup);
    EXPECT_EQ(AdModel::fromJson(core::OrderedJson::parse(R"({"ad_type":"other","ad_format":"Banner"})")).adType,
        AdType::unknown);
    // Format names are matched by case: "Banner" is unknown where "banner" is a format.
    EXPECT_EQ(AdModel::fromJson(core::OrderedJson::parse(R"({"ad_format":"Banner"})")).adFormat, AdFormat::unknown);
    // A value of the wrong JSON type throws, unlike an unfamiliar string, which reads as unknown.
    EXPECT_THROW(AdModel::fromJson(core::OrderedJson::parse(R"({"id":"7"})")), core::JsonReadError);
    EXPECT_THROW(AdModel::fromJson(core::OrderedJson::parse(R"({"ad_type":5})")), core::JsonReadError);

    AdModel ad = AdModel::fromJson(core::OrderedJson::parse(R"({"id":3,"ad_type":"admob","ad_format":"banner",
        "platform_target":["ios",5],"fallback_for_ad_id":2,"weight":4,"click_url":"https://example.com"})"));
    // Numbers inside the target list are kept as text, so 5 becomes "5".
    EXPECT_EQ(ad.platformTarget, (QStringList {"ios", "5"}));
    EXPECT_FALSE(ad.isTargetedForPlatform("windows"));
    EXPECT_FALSE(ad.isTargetedForPlatform("IOS"));
    ad = ad.copyWith({{{"text", "Hi"}}});
    const core::OrderedJson json = ad.toJson();
    // The input gave 7 keys and 13 come out, so fields the row left unset are written as well.
    EXPECT_EQ(json.size(), 13u);
    EXPECT_FALSE(json.contains("textAds"));
    AdModel back = AdModel::fromJson(json);
    EXPECT_EQ(back.textAds, std::nullopt);
    // The text ads are not part of the row form and are lost on the way; they are put back before
    // comparing the rest.
    back.textAds = ad.textAds;
    EXPECT_EQ(back, ad);
    AdModel unknown;
    EXPECT_EQ(AdModel::fromJson(unknown.toJson()), unknown);
    EXPECT_EQ(unknown.toJson()["ad_type"], "unknown");
}

TEST(AdRecords, OnlyWebLinksMayBeOpened)
{
    EXPECT_TRUE(isOpenableAdLink(QStringLiteral("https://example.com/offer")));
    EXPECT_TRUE(isOpenableAdLink(QStringLiteral("http://example.com")));
    for (const char *link :
        {"file:///etc/passwd", "javascript:alert(1)", "tavenor://x", "https://", "", "ftp://a.b/c"})
        EXPECT_FALSE(isOpenableAdLink(QString::fromLatin1(link))) << link;
    EXPECT_FALSE(isOpenableAdLink(std::nullopt));
}

TEST_F(AdSource, ActiveRowsOfTheFormatAimedAtThisPlatform)
{
    put(1, "banner");
    put(2, "banner", {{"platform_target", {"android"}}});
    put(3, "banner", {{"platform_target", {"android", "windows"}}});
    put(4, "banner", {{"is_active", false}});
    put(5, "native");
    // Row 1 names no target and so suits every platform, row 2 is for android alone, row 4 is
    // inactive.
    EXPECT_EQ(ids(runTask(source.fetchActiveBannerAds())), (QList<qint64> {1, 3}));
    EXPECT_EQ(ids(runTask(source.fetchActiveNativeAds())), (QList<qint64> {5}));
    // Every row is cached, also the one aimed elsewhere.
    const core::OrderedJson cached
        = core::OrderedJson::parse(preferences.values().value("cached_ads_banner").toStdString());
    // Rows 1, 2 and 3: the inactive one is dropped before caching, the platform filter applies
    // after it.
    EXPECT_EQ(cached.size(), 3u);
    EXPECT_TRUE(preferences.values().contains("cached_ads_banner_timestamp"));
}

TEST_F(AdSource, TheCacheServesFiveSecondsAndAnEmptyAnswerIsNotCached)
{
    put(1, "interstitial");
    EXPECT_EQ(runTask(source.fetchActiveInterstitialAds()).size(), 1);
    EXPECT_EQ(adRequests(), 1u);
    clock.advance(4s);
    EXPECT_EQ(runTask(source.fetchActiveInterstitialAds()).size(), 1);
    EXPECT_EQ(adRequests(), 1u) << "within 5 s the cache answers";
    // The age is now 4 s + 1 s = 5 s exactly, which already counts as expired.
    clock.advance(1s);
    EXPECT_EQ(runTask(source.fetchActiveInterstitialAds()).size(), 1);
    EXPECT_EQ(adRequests(), 2u);

    const QString before = preferences.values().value("cached_ads_startup");
    EXPECT_TRUE(runTask(source.fetchActiveStartupAds()).isEmpty());
    EXPECT_TRUE(runTask(source.fetchActiveStartupAds()).isEmpty());
    EXPECT_EQ(preferences.values().value("cached_ads_startup"), before);
    EXPECT_EQ(adRequests(), 4u) << "an empty answer asks again";

    preferences.setString("cached_ads_banner", "not json");
    // The timestamp is in milliseconds and fresh, so only the unreadable text can cause the new
    // query.
    preferences.setString(
        "cached_ads_banner_timestamp", QString::number(clock.nowMicrosecondsSinceEpoch() / 1000));
    put(9, "banner");
    EXPECT_EQ(ids(runTask(source.fetchActiveBannerAds())), (QList<qint64> {9}))
        << "an unreadable cache is ignored";
}

TEST_F(AdSource, AFailedQueryReachesBannerCallersAndGivesInterstitialCallersNothing)
{
    // A text weight makes reading the row throw; both formats get the same bad value, so the
    // outcomes differ only by the fetch method.
    put(1, "banner", {{"weight", "heavy"}});
    put(2, "interstitial", {{"weight", "heavy"}});
    EXPECT_THROW(runTask(source.fetchActiveBannerAds()), core::JsonReadError);
    EXPECT_TRUE(runTask(source.fetchActiveInterstitialAds()).isEmpty());
    EXPECT_FALSE(preferences.values().contains("cached_ads_interstitial"));
    // Without a server the request itself fails, which surfaces as a BackendError rather than a
    // read error.
    standIn.server.reset();
    EXPECT_THROW(runTask(source.fetchActiveNativeAds()), store::BackendError);
}
