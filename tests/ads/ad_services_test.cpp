/*
 * Runs the banner, native, interstitial, startup and consent services on a fake clock with a
 * scripted ad source and a fixed sequence of random draws, so that choices and waiting times can
 * be checked exactly. A test fills the source, builds a service, drains the event loop to let the
 * first fetch finish and then moves the clock to set off rotations, retries and time-outs. The
 * number of fetches shows whether a service asked again. Times given in the tests add up from the
 * start of the clock, so the order and size of the advances matter.
 */
#include "features/ads/services/ad_consent_service.h"
#include "features/ads/services/banner_ad_service.h"
#include "features/ads/services/interstitial_ad_service.h"
#include "features/ads/services/native_ad_placement_state.h"
#include "features/ads/services/native_ads_service.h"

#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <map>

using namespace ads;
using namespace std::chrono_literals;

namespace {

AdModel houseAd(qint64 id, qint64 weight = 1, AdFormat format = AdFormat::banner)
{
    AdModel ad;
    ad.id = id;
    ad.adType = AdType::manualImage;
    ad.adFormat = format;
    ad.title = QStringLiteral("Ad %1").arg(id);
    ad.weight = weight;
    return ad;
}

AdModel networkAd(qint64 id, qint64 weight = 1, AdFormat format = AdFormat::banner)
{
    // Built from a house ad, so the two kinds differ just in their type and the unit id.
    AdModel ad = houseAd(id, weight, format);
    ad.adType = AdType::admobSdk;
    ad.adUnitId = QStringLiteral("unit-%1").arg(id);
    return ad;
}

// Answers from a list; a fetch can be made to fail or to hang (until the clock passes a minute).
class FakeAdSource final : public AdRemoteDataSource {
public:
    explicit FakeAdSource(core::Clock &clock) : m_clock(clock) { }

    // The four fetches share one list and one counter. The source does not sort out formats, so a
    // service can be handed rows of another format.
    QCoro::Task<QList<AdModel>> fetchActiveNativeAds() override { return answer(); }
    QCoro::Task<QList<AdModel>> fetchActiveBannerAds() override { return answer(); }
    QCoro::Task<QList<AdModel>> fetchActiveInterstitialAds() override { return answer(); }
    QCoro::Task<QList<AdModel>> fetchActiveStartupAds() override { return answer(); }

    QList<AdModel> ads;
    bool fail = false;
    bool hang = false;
    int fetches = 0;

private:
    QCoro::Task<QList<AdModel>> answer()
    {
        // Counted at the start, so a fetch that later hangs or fails is counted too.
        ++fetches;
        // The wait ends by the fake clock alone; unless a test advances it, the fetch stays open.
        // `fail` and `ads` are read after the wait, with the values they have by then.
        if (hang)
            co_await m_clock.sleep(60s);
        if (fail)
            throw std::runtime_error("backend down");
        // A copy: the task's promise moves from an lvalue it is given.
        QList<AdModel> answered = ads;
        co_return answered;
    }
    core::Clock &m_clock;
};

// A fixed sequence of draws.
AdRandom draws(std::vector<double> values)
{
    // The list and the position are shared, so copies of the returned function continue one
    // sequence. It starts over at the end: {0.1, 0.9} gives 0.1, 0.9, 0.1 and so on. An empty list
    // is not allowed, since the position is taken modulo its size.
    auto shared = std::make_shared<std::vector<double>>(std::move(values));
    auto index = std::make_shared<std::size_t>(0);
    return [shared, index] { return (*shared)[(*index)++ % shared->size()]; };
}

core::User member(const QString &id)
{
    core::User user;
    // The tests vary just the id; a different id is what the services treat as another account.
    user.userId = id;
    user.role = core::UserRole::landlord;
    return user;
}

class RecordingHost final : public InterstitialAdHost {
public:
    void openAd(const AdModel &ad, int countdownSeconds, std::function<void()> onClose) override
    {
        opened.push_back(ad);
        countdown = countdownSeconds;
        // Kept for the test, which calls it to play the user closing the ad. The host does not
        // call it by itself, not even from closeAd.
        close = std::move(onClose);
        open = true;
    }
    void closeAd() override
    {
        ++closes;
        open = false;
    }
    std::vector<AdModel> opened;
    std::function<void()> close;
    int countdown = 0;
    int closes = 0;
    bool open = false;
};

} // namespace

TEST(BannerAds, AFetchChoosesAHouseBannerAndRotatesIt)
{
    core::FakeClock clock;
    FakeAdSource source(clock);
    source.ads = {houseAd(1, 3), houseAd(2, 1), houseAd(3, 0)};
    core::UserSession session;
    // The weights 3, 1 and 0 give the pool 1, 1, 1, 2. A draw of 0.1 times 4 is 0.4, which is
    // entry 0 and ad 1; 0.9 times 4 is 3.6, which is entry 3 and ad 2.
    BannerAdService service(source, session, clock, nullptr, std::nullopt, draws({0.1, 0.9}));
    drainEvents();
    ASSERT_TRUE(service.currentAd());
    EXPECT_EQ(service.currentAd()->id, 1) << "0.1 of a pool of four entries is the first ad";
    EXPECT_FALSE(service.isLoading());
    EXPECT_EQ(service.houseAds().size(), 2) << "weight 0 is never shown";
    // After a minute the banner rotates and takes the second draw, with no new fetch needed.
    clock.advance(60s);
    EXPECT_EQ(service.currentAd()->id, 2) << "0.9 is the last entry";
    clock.advance(600s);
    // The first fetch and one more within the 660 s that have passed: rotation and fetching run on
    // separate intervals.
    EXPECT_EQ(source.fetches, 2);
}

TEST(BannerAds, NetworkBannersWinSevenDrawsInTenAndRestAfterFailing)
{
    core::FakeClock clock;
    FakeAdSource source(clock);
    source.ads = {networkAd(1), houseAd(2)};
    core::UserSession session;
    // 0.5 < 0.7 picks the network side; 0.8 the house side.
    BannerAdService service(source, session, clock, nullptr, std::nullopt, draws({0.5, 0.0, 0.8, 0.0}));
    drainEvents();
    ASSERT_EQ(service.currentAd()->id, 1);
    service.onAdFailed(*service.currentAd());
    EXPECT_EQ(service.currentAd()->id, 2) << "the failed banner rests; the house banner replaces it";
    clock.advance(59s);
    // At 59 s the house banner fails too, while the network banner has one second left to rest, so
    // there is nothing to show. The ad is built anew here and still counts as the one on show.
    service.onAdFailed(houseAd(2));
    EXPECT_EQ(service.currentAd(), std::nullopt);
    clock.advance(1s);
    // The end of the rest makes the service choose again by itself; no fetch and no call from
    // outside comes between.
    ASSERT_TRUE(service.currentAd()) << "the first rest is over";
    EXPECT_EQ(service.currentAd()->id, 1);
}

TEST(BannerAds, OnlyNetworkBannersNeverRotateAndEmptyResultsRetryIn15Seconds)
{
    core::FakeClock clock;
    FakeAdSource source(clock);
    core::UserSession session;
    BannerAdService service(source, session, clock);
    drainEvents();
    EXPECT_EQ(source.fetches, 1);
    EXPECT_EQ(service.currentAd(), std::nullopt);
    source.ads = {networkAd(1)};
    // The empty answer came at 0 s, so the retry falls at 15 s. The banner found there fails at
    // once and rests for a minute, which brings it back at 75 s.
    clock.advance(15s);
    EXPECT_EQ(source.fetches, 2);
    ASSERT_TRUE(service.currentAd());
    service.onAdFailed(*service.currentAd());
    EXPECT_EQ(service.currentAd(), std::nullopt);
    clock.advance(59s);
    EXPECT_EQ(service.currentAd(), std::nullopt) << "no rotation of network banners";
    clock.advance(1s);
    EXPECT_EQ(service.currentAd()->id, 1);
}

TEST(BannerAds, FailuresAndTimeOutsKeepTheBannerAndRetryAfterAMinute)
{
    core::FakeClock clock;
    FakeAdSource source(clock);
    source.ads = {houseAd(1)};
    core::UserSession session;
    BannerAdService service(source, session, clock);
    drainEvents();
    ASSERT_EQ(service.currentAd()->id, 1);
    // Set after the first fetch has finished, so it is the refresh at 600 s that hangs.
    source.hang = true;
    clock.advance(600s);
    EXPECT_EQ(source.fetches, 2);
    // The fetch that began at 600 s is given up at 615 s. The retry is counted from there and
    // falls at 675 s, while the banner from the first fetch stays on show in between.
    clock.advance(15s);
    EXPECT_FALSE(service.isLoading()) << "the time-out ends the fetch";
    EXPECT_EQ(service.currentAd()->id, 1);
    source.hang = false;
    // The list changes while the old banner is still shown. The next good answer no longer
    // contains ad 1, so the service has to choose again.
    source.ads = {houseAd(4)};
    clock.advance(60s);
    EXPECT_EQ(source.fetches, 3) << "retried 60 s after the time-out";
    EXPECT_EQ(service.currentAd()->id, 4) << "the old banner is gone from the list";
}

TEST(BannerAds, PausesWhileHiddenAndStartsAgainForAnotherAccount)
{
    core::FakeClock clock;
    FakeAdSource source(clock);
    source.ads = {houseAd(1)};
    core::UserSession session;
    BannerAdService service(source, session, clock);
    drainEvents();
    service.didChangeAppLifecycleState(core::AppLifecycleState::hidden);
    // Long enough for the refresh due after 600 s, so the unchanged count shows that fetching was
    // paused.
    clock.advance(1200s);
    EXPECT_EQ(source.fetches, 1);
    service.didChangeAppLifecycleState(core::AppLifecycleState::resumed);
    drainEvents();
    EXPECT_EQ(source.fetches, 2) << "fetched at once when active again";

    // Recording starts after the first two fetches, so the list shows just the one caused by the
    // change of account: a single start and a single end.
    std::vector<bool> loading;
    QObject::connect(
        &service, &BannerAdService::isLoadingChanged, [&] { loading.push_back(service.isLoading()); });
    session.updateUser(member(QStringLiteral("u2")));
    drainEvents();
    EXPECT_EQ(source.fetches, 3);
    EXPECT_EQ(loading, (std::vector<bool> {true, false}));
}

TEST(BannerAds, TextAdsAreReadFromHtmlSnippets)
{
    AdModel json = houseAd(1);
    // The snippet of a webviewHtml ad can be a JSON list, a script holding such a list, or
    // ordinary HTML. The first two are read into text ads; the third gives none.
    json.adType = AdType::webviewHtml;
    json.htmlSnippet = QStringLiteral(R"( [{"text":"Rent now","color":"#ff0000","n":5}] )");
    AdModel html = json;
    html.htmlSnippet = QStringLiteral("<div>Banner</div>");
    AdModel script = json;
    // The script form is looser than JSON: single quotes, and commas after the last value and the
    // last entry. Both entries must survive this.
    script.htmlSnippet = QStringLiteral(
        "[<script>var ads = [{'text': 'A', 'color': 'red'}, {'text': 'B', 'color': 'blue',},];</script>");
    // An entry without a colour is not usable, so the ad ends up without text ads.
    AdModel missingColour = script;
    missingColour.htmlSnippet = QStringLiteral("[<script>ads = [{'text': 'A'}];</script>");
    const QList<AdModel> processed = BannerAdService::processAds({json, html, script, missingColour});
    ASSERT_TRUE(processed[0].textAds);
    // Values are kept as text, so the number 5 in the snippet is read back as "5".
    EXPECT_EQ(processed[0].textAds->first().value("n"), "5");
    EXPECT_EQ(processed[1].textAds, std::nullopt);
    ASSERT_TRUE(processed[2].textAds);
    EXPECT_EQ(processed[2].textAds->size(), 2);
    EXPECT_EQ(processed[2].textAds->at(1).value("color"), "blue");
    EXPECT_EQ(processed[3].textAds, std::nullopt);
}

TEST(NativeAds, LoadsOnlyWhileAPlaceIsVisibleAndKeepsOnlyHouseAdsWithATitle)
{
    core::FakeClock clock;
    FakeAdSource source(clock);
    AdModel blank = houseAd(4, 1, AdFormat::native);
    blank.title = QStringLiteral("  ");
    AdModel elsewhere = houseAd(5, 1, AdFormat::native);
    elsewhere.platformTarget = {QStringLiteral("android")};
    // Of the seven rows two remain, ads 1 and 2. The others drop out as a network ad, for a blank
    // title, for a target other than the desktop, for weight 0 and for the banner format.
    source.ads = {houseAd(1, 1, AdFormat::native), houseAd(2, 3, AdFormat::native),
        networkAd(3, 1, AdFormat::native), blank, elsewhere, houseAd(6, 0, AdFormat::native),
        houseAd(7, 1, AdFormat::banner)};
    core::UserSession session;
    NativeAdsService service(
        [&] { return source.fetchActiveNativeAds(); }, session, clock, draws({0.3, 0.0}));
    int changes = 0;
    QObject::connect(&service, &NativeAdsService::changed, [&] { ++changes; });
    // Its address identifies the place to the service; the value plays no part.
    const int placement = 0;
    // A visible place alone is not enough: the service also waits for a signed-in user.
    service.setPlacementActive(&placement, true);
    drainEvents();
    EXPECT_EQ(source.fetches, 0) << "nobody signed in";

    session.updateUser(member(QStringLiteral("u1")));
    drainEvents();
    ASSERT_EQ(service.ads().size(), 2);
    // The draw 0.3 times the total weight 4 is 1.2. Ad 1 covers the part below 1 and ad 2 the part
    // from 1 to 4, so ad 2 is chosen; the next draw, 0.0, falls on ad 1.
    EXPECT_EQ(service.choose()->id, 2) << "0.3 of a total weight of 4 falls on the second ad";
    EXPECT_EQ(service.choose()->id, 1);
    // Compared after the next poll: a fetch does take place, but equal rows must not raise
    // `changed`.
    const int afterLoad = changes;
    clock.advance(60s);
    drainEvents();
    EXPECT_EQ(source.fetches, 2);
    EXPECT_EQ(changes, afterLoad) << "an unchanged inventory tells nobody";

    // This was the one active place, so polling stops and two minutes pass without a fetch.
    service.setPlacementActive(&placement, false);
    EXPECT_FALSE(service.isPolling());
    clock.advance(120s);
    drainEvents();
    EXPECT_EQ(source.fetches, 2);
    service.setPlacementActive(&placement, true);
    drainEvents();
    EXPECT_EQ(source.fetches, 3) << "the first visible place refreshes at once";

    session.updateUser(std::nullopt);
    drainEvents();
    EXPECT_TRUE(service.ads().isEmpty());
    EXPECT_EQ(service.choose(), std::nullopt);
}

TEST(Interstitials, AtMostOneEveryThirtySecondsAndOnlyTheAdClosesOnTimeOut)
{
    core::FakeClock clock;
    FakeAdSource source(clock);
    source.ads = {houseAd(1, 1, AdFormat::interstitial)};
    core::UserSession session;
    RecordingHost host;
    AdConsentService consent(clock);
    InterstitialAdService service(source, session, host, clock, consent, draws({0.0}));
    drainEvents();

    bool done = false;
    // The closure outlives the waits of its coroutine.
    const auto showAndMark = [&](InterstitialScreen screen) -> QCoro::Task<> {
        co_await service.showAdAsync(std::move(screen));
        done = true;
    };
    // The ad is opened before the coroutine first suspends, so the host has it as soon as the call
    // returns. The task then waits for the ad to close and is kept in a variable meanwhile.
    QCoro::Task<> first = showAndMark({});
    ASSERT_EQ(host.opened.size(), 1u);
    EXPECT_EQ(host.countdown, 5);
    EXPECT_FALSE(done);
    // While the first ad is open a second request ends at once without an ad; if it waited
    // instead, runTask would not come back here.
    runTask(service.showAdAsync({}));
    EXPECT_EQ(host.opened.size(), 1u) << "one at a time";
    // Plays the user closing the ad. The service then calls closeAd on the host, which is the
    // first of the counted closes, and the waiting task finishes.
    host.close();
    EXPECT_TRUE(done);
    EXPECT_EQ(host.closes, 1);

    clock.advance(10s);
    runTask(service.showAdAsync({}));
    EXPECT_EQ(host.opened.size(), 1u) << "10 s after the last start";
    // 30 s after the first start, which is when the next ad is allowed. The pause is counted from
    // the start of an ad, not from its closing.
    clock.advance(20s);
    done = false;
    QCoro::Task<> second = showAndMark({});
    ASSERT_EQ(host.opened.size(), 2u);
    // Nobody closes this ad, so the service gives up waiting at 40 s and closes it itself.
    clock.advance(10s);
    EXPECT_TRUE(done) << "the wait ends after 10 s";
    EXPECT_EQ(host.closes, 2) << "only the ad's own dialog was closed";
    EXPECT_FALSE(service.isShowing());

    bool gone = false;
    clock.advance(30s);
    done = false;
    QCoro::Task<> third = showAndMark({[&] { return !gone; }});
    EXPECT_EQ(host.opened.size(), 3u);
    host.close();
    EXPECT_TRUE(done);
    gone = true;
    // The pause since the third ad is over again, so the screen's answer is the one thing left
    // that can hold the ad back.
    clock.advance(30s);
    runTask(service.showAdAsync({[&] { return !gone; }}));
    EXPECT_EQ(host.opened.size(), 3u) << "a screen that is gone gets no ad";
}

TEST(Interstitials, NetworkRowsAreNeverShownButCountAndEveryFifthRefreshes)
{
    core::FakeClock clock;
    FakeAdSource source(clock);
    source.ads = {networkAd(1, 1, AdFormat::interstitial)};
    core::UserSession session;
    RecordingHost host;
    AdConsentService consent(clock);
    InterstitialAdService service(source, session, host, clock, consent, draws({0.0}));
    drainEvents();
    EXPECT_EQ(consent.attempts(), 1) << "the network row asked for consent, which the desktop never gives";
    for (int i = 0; i < 5; ++i) {
        runTask(service.showAdAsync({}));
        // Keeps the requests 30 s apart, so none of the five is turned down for coming too early.
        clock.advance(30s);
    }
    EXPECT_TRUE(host.opened.empty());
    // A request counts although the network row gives the host nothing to open; the count is what
    // sets off the refresh.
    EXPECT_EQ(service.showCount(), 5);
    EXPECT_EQ(source.fetches, 2) << "the fifth refreshed the list";
}

TEST(AdConsent, OneAttemptPerMinuteAndTheAnswerIsAlwaysNo)
{
    core::FakeClock clock;
    AdConsentService consent(clock);
    EXPECT_FALSE(runTask(consent.gatherConsentAndInitializeAds()));
    // Within the minute the earlier answer is given again without a new attempt. At 60 s a second
    // attempt is made.
    clock.advance(10s);
    EXPECT_FALSE(runTask(consent.gatherConsentAndInitializeAds()));
    EXPECT_EQ(consent.attempts(), 1);
    clock.advance(50s);
    EXPECT_FALSE(runTask(consent.gatherConsentAndInitializeAds()));
    EXPECT_EQ(consent.attempts(), 2);
    runTask(consent.showPrivacyOptions());
    EXPECT_FALSE(consent.privacyOptionsRequired());
}

TEST(StartupAds, LoadAgainOnASessionChangeOnlyWhileEmpty)
{
    core::FakeClock clock;
    FakeAdSource source(clock);
    core::UserSession session;
    StartupAdService service(source, session);
    drainEvents();
    EXPECT_EQ(source.fetches, 1);
    source.ads = {houseAd(1, 1, AdFormat::startup)};
    // The first fetch returned nothing, so the new user sets off another. It fills the list, and
    // the next change of user therefore fetches nothing.
    session.updateUser(member(QStringLiteral("u1")));
    drainEvents();
    EXPECT_EQ(service.ads().size(), 1);
    session.updateUser(member(QStringLiteral("u2")));
    drainEvents();
    EXPECT_EQ(source.fetches, 2);
}

TEST(NativeAds, APlaceKeepsItsAdUntilTheRowChangesOrTheAccountDoes)
{
    core::FakeClock clock;
    FakeAdSource source(clock);
    source.ads = {houseAd(1, 1, AdFormat::native), houseAd(2, 1, AdFormat::native)};
    core::UserSession session;
    // Signed in before the place becomes visible, because native ads are not fetched without a
    // user.
    session.updateUser(member(QStringLiteral("u1")));
    // Two ads of weight 1 give a total of 2: the draw 0.75 lands at 1.5, on ad 2, and 0.25 at 0.5,
    // on ad 1. The second draw must stay unused until the row is edited.
    NativeAdsService service(
        [&] { return source.fetchActiveNativeAds(); }, session, clock, draws({0.75, 0.25}));
    NativeAdPlacementState place(&service, QStringLiteral("reminders"));
    place.setVisible(true);
    drainEvents();
    place.reconcile();
    ASSERT_TRUE(place.shownAd());
    EXPECT_EQ(place.shownAd()->id, 2);

    clock.advance(60s);
    drainEvents();
    place.reconcile();
    EXPECT_EQ(place.shownAd()->id, 2) << "an unchanged row stays through polls";

    // Changes the row on show while its id stays the same, so the place has to compare the content
    // and not just the id.
    source.ads[1].title = QStringLiteral("Edited");
    clock.advance(60s);
    drainEvents();
    place.reconcile();
    EXPECT_EQ(place.shownAd()->id, 1) << "an edited row is drawn again";

    // Neither the event loop nor reconcile runs before the check: the ad chosen for the earlier
    // account must be hidden at once.
    session.updateUser(member(QStringLiteral("u2")));
    EXPECT_EQ(place.shownAd(), std::nullopt) << "another account shows nothing before reconciling";
    // Disabling withdraws the place from the service even though it is still marked visible.
    place.setEnabled(false);
    EXPECT_FALSE(service.hasActivePlacements());
    // A place without a service accepts the same calls and simply has no ad to show.
    NativeAdPlacementState orphan(nullptr, QStringLiteral("dashboard-carousel"));
    orphan.setVisible(true);
    orphan.reconcile();
    EXPECT_EQ(orphan.shownAd(), std::nullopt);
}
