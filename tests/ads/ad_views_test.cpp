/*
 * Drives the ad widgets, and the services that feed them, with real Qt events. Ads come from an
 * in-memory source whose list a test sets, pass through a native, banner or interstitial service
 * tied to a user session, and end in a widget whose state is checked; simpler tests build the
 * widget directly from a model. Links go to a recording opener instead of a browser. Cards and
 * viewers may appear only after the event loop has run, so tests drain events or wait for a
 * condition before they look. Services registered globally live on a test's stack and are
 * unregistered before it ends.
 */
#include "features/ads/presentation/widgets/ad_banner_widget.h"
#include "features/ads/presentation/widgets/ad_links.h"
#include "features/ads/presentation/widgets/banner_views.h"
#include "features/ads/presentation/widgets/interstitial_ad_viewer.h"
#include "features/ads/presentation/widgets/native_ad_placement.h"
#include "features/ads/presentation/widgets/promotion_card.h"
#include "features/ads/presentation/widgets/promotion_slot.h"
#include "features/ads/services/banner_ad_service.h"

#include "i18n/translations.h"
#include "support/event_loop.h"
#include "support/screens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>

#include <gtest/gtest.h>

using namespace ads;
using namespace std::chrono_literals;

namespace adviews {

// Sets no link, picture or button text, so a test adds just the ones it examines. The format is
// native; banner and interstitial tests overwrite it.
AdModel promotion(qint64 id, AdType type = AdType::manualImage)
{
    AdModel ad;
    ad.id = id;
    ad.adType = type;
    ad.adFormat = AdFormat::native;
    ad.title = QStringLiteral("Rent faster with photos");
    ad.description = QStringLiteral("Listings with pictures are opened three times as often.");
    return ad;
}

// Gives the same list to all four fetches whatever the format asked for, so a test must put ads of
// the fitting format into it.
class ViewAdSource final : public AdRemoteDataSource {
public:
    QCoro::Task<QList<AdModel>> fetchActiveNativeAds() override { return answer(); }
    QCoro::Task<QList<AdModel>> fetchActiveBannerAds() override { return answer(); }
    QCoro::Task<QList<AdModel>> fetchActiveInterstitialAds() override { return answer(); }
    QCoro::Task<QList<AdModel>> fetchActiveStartupAds() override { return answer(); }
    QList<AdModel> ads;

private:
    // The list is copied when a fetch runs, so changing ads later affects only later fetches.
    // Nothing is awaited here, so the task is already finished when the caller gets it.
    QCoro::Task<QList<AdModel>> answer()
    {
        QList<AdModel> answered = ads;
        co_return answered;
    }
};

// Records the links the views ask the browser to open.
struct OpenedLinks {
    // The opener keeps a pointer to this object, so one instance must stay in place for as long as
    // views may be clicked. Returning true tells the view that the link was opened, which the
    // interstitial viewer needs before it allows closing.
    OpenedLinks()
    {
        setAdLinkOpener([this](const QUrl &url) {
            urls << url.toString();
            return true;
        });
    }
    // Takes the opener away again; otherwise a click in a later test would call into a destroyed
    // object.
    ~OpenedLinks() { setAdLinkOpener({}); }
    QStringList urls;
};

// The tests of native ads sign such a user in before they expect a card; the banner and
// interstitial tests run with a session that has no user.
core::User landlord(const QString &id)
{
    core::User user;
    user.userId = id;
    user.role = core::UserRole::landlord;
    return user;
}

TEST(PromotionCard, TheLayoutFollowsTheRoomTheScreenGives)
{
    OpenedLinks links;
    struct Case {
        int height;
        bool freeHeight;
        PromotionCard::Layout layout;
        bool iconAction;
    };
    // With a fixed height the card picks its layout from that height: 150 is compact, 200 medium,
    // 300 tall. Free height gives the list layout instead, and its 0 is never used as a size.
    const Case cases[] = {
        {150, false, PromotionCard::Layout::compact, true},
        {200, false, PromotionCard::Layout::medium, false},
        {300, false, PromotionCard::Layout::tall, false},
        {0, true, PromotionCard::Layout::list, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        AdModel ad = promotion(1);
        ad.clickUrl = QStringLiteral("https://tavenor.example/offer");
        PromotionCard card(ad);
        card.setFreeHeight(c.freeHeight);
        // A card with free height says itself how tall it must be at 320 wide, so setFreeHeight
        // has to come before this call.
        card.resize(320, c.freeHeight ? card.heightForWidth(320) : c.height);
        card.show();
        drainEvents();
        EXPECT_EQ(card.currentLayout(), c.layout);
        ASSERT_NE(card.actionButton(), nullptr);
        // Only the compact layout shows the action as an icon button. Its accessible name must
        // still carry the text, here the default used when the ad has no text of its own.
        EXPECT_EQ(qobject_cast<QToolButton *>(card.actionButton()) != nullptr, c.iconAction);
        EXPECT_EQ(card.actionButton()->accessibleName(), QStringLiteral("Learn More"));
        EXPECT_TRUE(card.rect().contains(card.actionButton()->geometry()));
        if (c.layout == PromotionCard::Layout::list) {
            EXPECT_GT(card.actionButton()->geometry().top(), card.artworkRect().bottom()) << "below the row";
        }
        QTest::mouseClick(card.actionButton(), Qt::LeftButton);
    }
    // One click on each of the four cards, so every layout's action works.
    EXPECT_EQ(links.urls.size(), 4);
    EXPECT_EQ(links.urls.value(0), QStringLiteral("https://tavenor.example/offer"));
}

TEST(PromotionCard, OnlyHttpsLinksAndPicturesAreUsed)
{
    struct Case {
        const char *address;
        bool used;
    };
    // Plain http is refused here for both link and picture, which is stricter than the
    // interstitial viewer, where http passes.
    const Case cases[] = {
        {"https://tavenor.example/a.png", true},
        {"http://tavenor.example/a.png", false},
        {"file:///etc/hostname", false},
        {"javascript:alert(1)", false},
        {"/home/user/picture.png", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        AdModel ad = promotion(1);
        ad.clickUrl = QString::fromLatin1(c.address);
        ad.imageUrl = QString::fromLatin1(c.address);
        PromotionCard card(ad);
        // A link that may not be used leaves the card without any action button, not with a dead
        // one.
        EXPECT_EQ(card.actionButton() != nullptr, c.used);
        EXPECT_EQ(card.findChild<QWidget *>(QStringLiteral("promotionPicture")) != nullptr, c.used);
    }
    AdModel plain = promotion(2);
    plain.ctaText = QStringLiteral("Try it");
    plain.clickUrl = QStringLiteral("https://tavenor.example");
    // The temporary card lives until the end of this full expression, so its button is still valid
    // while the name is read.
    EXPECT_EQ(PromotionCard(plain).actionButton()->accessibleName(), QStringLiteral("Try it"));
}

TEST(NativeAdPlacement, AVisibleScreenGetsACardThatGoesWithTheAccount)
{
    ViewAdSource source;
    // The HTML ad is there to be passed over: native places take ads with a picture layout, so
    // only id 1 may appear.
    source.ads = {promotion(1), promotion(2, AdType::webviewHtml)};
    core::UserSession session;
    session.updateUser(landlord(QStringLiteral("u1")));
    NativeAdsService service([&] { return source.fetchActiveNativeAds(); }, session);
    QWidget screen;
    screen.resize(400, 400);
    QList<PromotionCard *> built;
    // The callback hands over each new card, which the screen must adopt, and is called with null
    // when the card is withdrawn. Recording both lets the test see the withdrawal.
    auto *placement = new NativeAdPlacement(
        &service, QStringLiteral("catalogue-root"), &screen, [&](PromotionCard *card) {
            built << card;
            if (card)
                card->setParent(&screen);
        });
    drainEvents();
    EXPECT_FALSE(service.hasActivePlacements()) << "a hidden screen does not count";
    EXPECT_TRUE(built.isEmpty());
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return placement->card() != nullptr; }, 2s));
    EXPECT_EQ(placement->card()->ad().id, 1) << "only house ads with a picture layout enter";
    EXPECT_TRUE(service.hasActivePlacements());

    screen.hide();
    drainEvents();
    EXPECT_FALSE(service.hasActivePlacements());
    // The account changes while the screen is hidden, so the card has to go without waiting for
    // the screen to be shown again.
    session.updateUser(landlord(QStringLiteral("u2")));
    drainEvents();
    EXPECT_EQ(placement->card(), nullptr) << "another account's screen shows no ad of the first";
    EXPECT_EQ(built.last(), nullptr);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return placement->card() != nullptr; }, 2s));
    // Disabling takes effect at once: the card and the active place are checked without running
    // the event loop in between.
    placement->setEnabled(false);
    EXPECT_EQ(placement->card(), nullptr);
    EXPECT_FALSE(service.hasActivePlacements());
}

// At the program's end the service may go before a screen that still holds a place: the place then
// goes without reaching for it. (The service's memory is scrubbed when it goes, as a reuse would.)
TEST(NativeAdPlacement, APlaceOutlivingItsServiceGoesQuietly)
{
    ViewAdSource source;
    source.ads = {promotion(1)};
    core::UserSession session;
    session.updateUser(landlord(QStringLiteral("u1")));
    // The service is built in raw storage so that it can be destroyed early while its bytes stay
    // owned by this function. The alignment is required for constructing it there.
    alignas(NativeAdsService) std::byte storage[sizeof(NativeAdsService)];
    auto *service = new (storage) NativeAdsService([&] { return source.fetchActiveNativeAds(); }, session);
    auto screen = std::make_unique<QWidget>();
    screen->resize(400, 400);
    auto *placement
        = new NativeAdPlacement(service, QStringLiteral("reminders"), screen.get(), [&](PromotionCard *card) {
              if (card)
                  card->setParent(screen.get());
          });
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return placement->card() != nullptr; }, 2s));
    // From here the placement holds the address of a dead object, and the screen is still visible
    // and still owns the placement.
    service->~NativeAdsService();
    // Overwriting the bytes makes a late access read garbage; left alone, the old contents could
    // still look valid and hide the mistake.
    std::memset(storage, 0xA5, sizeof storage);
    // Hiding a screen normally makes its place inactive in the service, and destroying the screen
    // takes the placement with it. Both must now happen without touching the service.
    screen->hide();
    drainEvents();
    screen.reset();
    // Reaching this line is the whole check; an access to the dead service would be expected to
    // crash before it.
    SUCCEED();
}

// The slot above a screen's list: hidden until its card comes, the card in its list layout at
// most 520 wide; not wanted, or moved to another place, it gives its card up.
TEST(PromotionSlot, HoldsTheCardOfItsPlaceWhileWanted)
{
    ViewAdSource source;
    source.ads = {promotion(1)};
    core::UserSession session;
    session.updateUser(landlord(QStringLiteral("u1")));
    NativeAdsService service([&] { return source.fetchActiveNativeAds(); }, session);
    // The slot is given no service in its constructor, so it has to be registered here before the
    // slot is made.
    setNativeAdsService(&service);
    QWidget screen;
    screen.resize(900, 600);
    auto *column = new QVBoxLayout(&screen);
    auto *slot = new PromotionSlot(QStringLiteral("reminders"), &screen, &screen);
    column->addWidget(slot);
    column->addStretch(1);
    screen.show();
    EXPECT_FALSE(slot->isVisible()) << "no card yet";
    ASSERT_TRUE(waitUntil([&] { return slot->card() != nullptr && slot->isVisible(); }, 2s));
    EXPECT_EQ(slot->card()->currentLayout(), PromotionCard::Layout::list);
    // The card may exist before the layout has given it a size, and a width of 0 would pass the
    // limit below without proving anything.
    ASSERT_TRUE(waitUntil([&] { return slot->card()->width() > 0; }, 2s));
    // The window is 900 wide, so the card would be far wider than the limit if it simply filled
    // the column.
    EXPECT_LE(slot->card()->width(), PromotionSlot::maxCardWidth);
    EXPECT_EQ(slot->card()->x(), 0) << "aligned to the start";

    slot->setAdWanted(false);
    drainEvents();
    EXPECT_EQ(slot->card(), nullptr);
    EXPECT_FALSE(slot->isVisible());
    slot->setAdWanted(true);
    ASSERT_TRUE(waitUntil([&] { return slot->card() != nullptr; }, 2s));
    // A guarded pointer turns null when the card is destroyed, which shows that the old card was
    // deleted and not merely replaced. No events run between the move and the check, so this must
    // happen at once.
    const QPointer<PromotionCard> first = slot->card();
    slot->setPlacementId(QStringLiteral("tenants"));
    EXPECT_TRUE(first.isNull()) << "the old place's card goes with it";
    EXPECT_EQ(slot->placement()->placementId(), QStringLiteral("tenants"));
    ASSERT_TRUE(waitUntil([&] { return slot->card() != nullptr && slot->isVisible(); }, 2s));
    // The registered pointer would otherwise dangle once the service leaves scope.
    setNativeAdsService(nullptr);
}

// Large text (a scale above 1.3) gives a medium card an icon action and drops its description, and
// puts a tall card's texts on one line each.
TEST(PromotionCard, LargeTextRules)
{
    using Layout = PromotionCard::Layout;
    using Rules = PromotionCard::TextRules;
    struct Case {
        Layout layout;
        double scale;
        Rules rules;
    };
    // The three rules are icon action, lines per text and description shown. A scale of 1.3 still
    // counts as normal: tall keeps 2 lines there and drops to 1 at 1.5. Medium at 1.5 changes to
    // {true, 1, false}, while the list layout keeps 2 lines and its description even then.
    const Case cases[] = {
        {Layout::tall, 1.0, {false, 2, true}},
        {Layout::tall, 1.3, {false, 2, true}},
        {Layout::tall, 1.5, {false, 1, true}},
        {Layout::medium, 1.0, {false, 1, true}},
        {Layout::medium, 1.5, {true, 1, false}},
        {Layout::compact, 1.0, {true, 2, true}},
        {Layout::list, 1.5, {false, 2, true}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PromotionCard::textRules(c.layout, c.scale), c.rules) << int(c.layout) << " at " << c.scale;
}

TEST(HtmlBanner, RunsNoScriptReadsNoFileAndOpensOnlyWebLinksOutside)
{
    OpenedLinks links;
    // Mixes one harmless text and one web link with a script, an event handler, local and built-in
    // pictures, a local stylesheet and two links that must not open.
    const QString snippet = QStringLiteral(
        "<script>document.title = 'taken';</script>"
        "<p onclick=\"steal()\">Winter offer</p>"
        "<img src=\"file:///etc/hostname\"><img src=\"qrc:/icons/app.png\">"
        "<link rel=\"stylesheet\" href=\"file:///home/user/.config/x.css\">"
        "<a href=\"https://tavenor.example/winter\">Open</a> <a href=\"file:///etc/passwd\">Local</a>"
        "<a href=\"javascript:steal()\">Script</a>");
    WebViewAdWidget view(snippet);
    view.resize(320, 50);
    view.show();
    drainEvents();
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("Winter offer")));
    EXPECT_FALSE(view.toPlainText().contains(QStringLiteral("document.title")));
    EXPECT_FALSE(view.toHtml().contains(QStringLiteral("steal()\">"))
        && view.toHtml().contains(QStringLiteral("onclick")));
    for (const char *resource : {"file:///etc/hostname", "qrc:/icons/app.png"}) {
        const QVariant loaded
            = view.document()->resource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(resource)));
        // No value and a null picture both count as not loaded; only a picture with content fails.
        EXPECT_FALSE(loaded.isValid() && !loaded.value<QImage>().isNull()) << resource;
    }
    // The widget also keeps a list of what it refused, so the picture is missing because it was
    // turned down and not because reading it happened to fail.
    EXPECT_TRUE(view.refusedResources().contains(QStringLiteral("file:///etc/hostname")));

    const QString page = view.toHtml();
    // The signal is emitted directly, so the handler is tested for each address without having to
    // find the links on screen.
    for (const char *address : {"https://tavenor.example/winter", "file:///etc/passwd", "javascript:steal()"})
        emit view.anchorClicked(QUrl(QString::fromLatin1(address)));
    EXPECT_EQ(links.urls, QStringList {QStringLiteral("https://tavenor.example/winter")});
    EXPECT_EQ(view.toHtml(), page) << "the banner stays as it was";
    // With this on, the text browser would follow links itself and replace the banner's content.
    EXPECT_FALSE(view.openLinks());

    ASSERT_TRUE(view.dataAddress().startsWith(QStringLiteral("data:text/html;base64,")));
    // 22 is the length of the prefix checked above, "data:text/html;base64,", so what remains is
    // the encoded page.
    const QByteArray decoded = QByteArray::fromBase64(view.dataAddress().mid(22).toLatin1());
    EXPECT_EQ(QString::fromUtf8(decoded), view.fullHtml());
    EXPECT_TRUE(view.fullHtml().contains(QStringLiteral("justify-content: center;")));
    EXPECT_TRUE(view.fullHtml().contains(snippet)) << "the page holds the snippet unchanged";
}

TEST(TextAdBanner, ColoursAndRotation)
{
    struct Case {
        const char *hex;
        QRgb argb;
    };
    // Six digits get a full alpha of FF, with or without the leading #: "00FF00" becomes
    // 0xFF00FF00. Eight digits carry their alpha first, so "#80112233" is kept as 0x80112233.
    const Case cases[] = {
        {"#FF0000", 0xFFFF0000}, {"00FF00", 0xFF00FF00}, {"#80112233", 0x80112233}, {"#000000", 0xFF000000}};
    for (const Case &c : cases)
        EXPECT_EQ(NativeAdBanner::hexToColor(QString::fromLatin1(c.hex)).rgba(), c.argb) << c.hex;

    OpenedLinks links;
    // The second entry has a link that must not open, and the third has neither colour nor link,
    // so both may be absent.
    NativeAdBanner banner({{{"text", "One"}, {"color", "#FF0000"}, {"url", "https://a.example"}},
        {{"text", "Two"}, {"color", "#00FF00"}, {"url", "file:///etc/passwd"}}, {{"text", "Three"}}});
    EXPECT_EQ(banner.size(), QSize(320, 50));
    EXPECT_EQ(banner.accessibleName(), QStringLiteral("One"));
    QTest::mouseClick(&banner, Qt::LeftButton);
    // Starting at index 0, three steps go to 1, 2 and back to 0, so the rotation wraps after the
    // last entry.
    for (const char *expected : {"Two", "Three", "One"}) {
        banner.advance();
        EXPECT_EQ(banner.accessibleName(), QString::fromLatin1(expected));
        // Index 1 is "Two", the entry with the file link; this click must add nothing to the
        // recorded links.
        if (banner.index() == 1) {
            QTest::mouseClick(&banner, Qt::LeftButton);
        }
    }
    EXPECT_EQ(links.urls, QStringList {QStringLiteral("https://a.example")}) << "a file link is not opened";
}

TEST(BannerStrip, ShowsTheChosenBannerAndReportsOnesItCannotShow)
{
    OpenedLinks links;
    ViewAdSource source;
    AdModel picture = promotion(1);
    picture.adFormat = AdFormat::banner;
    picture.clickUrl = QStringLiteral("https://tavenor.example/banner");
    source.ads = {picture};
    core::UserSession session;
    BannerAdService service(source, session);
    // The callback supplies the scope part of the shown key; the type and the id of the ad follow
    // it, as in scope_manualImage_1.
    AdBannerWidget strip(&service, [] { return QStringLiteral("scope"); });
    strip.resize(600, 50);
    strip.show();
    ASSERT_TRUE(waitUntil([&] { return strip.shownKey() == QStringLiteral("scope_manualImage_1"); }, 2s));
    auto *banner = qobject_cast<PictureBanner *>(strip.adView());
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(strip.height(), 50);
    // The strip is 600 wide, so a width above 300 shows that the banner was stretched and does not
    // rest at a small size of its own.
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible() && banner->width() > 300; }, 2s))
        << "the banner fills the strip";
    EXPECT_EQ(banner->height(), 50) << "the banner fills the strip's height too";
    // A click while it fades in opens it, as a click after.
    EXPECT_NE(banner->graphicsEffect(), nullptr) << "still fading in";
    QTest::mouseClick(banner, Qt::LeftButton);
    EXPECT_EQ(links.urls, QStringList {QStringLiteral("https://tavenor.example/banner")});
    // Reached by the keyboard like any button.
    EXPECT_EQ(banner->focusPolicy(), Qt::TabFocus);
    QTest::keyClick(banner, Qt::Key_Space);
    // The mouse click gave the first link and the space key the second, so both ways lead to the
    // same action.
    EXPECT_EQ(links.urls.size(), 2);
    // Named in the language in use, also after a switch.
    const QString english = strip.accessibleName();
    EXPECT_FALSE(english.isEmpty());
    runTask(LocaleSettings::setLocale(AppLocale::am));
    EXPECT_EQ(strip.accessibleName(), SlangUtils::tr(QStringLiteral("adBanner")));
    EXPECT_NE(strip.accessibleName(), english);
    // The language is shared by the whole program, so it has to be set back or later tests would
    // read other texts.
    runTask(LocaleSettings::setLocale(AppLocale::en));
    EXPECT_EQ(strip.accessibleName(), english);

    // A network banner and an HTML row without content cannot be shown: they rest and the strip empties.
    AdModel network = promotion(2, AdType::admobSdk);
    network.adFormat = AdFormat::banner;
    AdModel blank = promotion(3, AdType::webviewHtml);
    blank.adFormat = AdFormat::banner;
    for (const AdModel &ad : {network, blank}) {
        SCOPED_TRACE(*ad.id);
        source.ads = {ad};
        // Changing the source's list does nothing by itself; the service has to fetch again before
        // the strip sees the new ad.
        runTask(service.reinitialize());
        ASSERT_TRUE(waitUntil([&] { return strip.shownKey() == QStringLiteral("empty"); }, 2s));
        // The service has no ad left after the strip could not show this one, so it does not go on
        // offering the same row.
        EXPECT_EQ(service.currentAd(), std::nullopt);
        EXPECT_EQ(strip.height(), 50) << "the strip keeps its height while empty";
    }
}

TEST(NetworkBanner, FailsOnceAfterTheNextTurn)
{
    int failures = 0;
    // The failure is held back until the event loop runs, so the callback is not called while the
    // caller is still constructing the widget.
    AdMobBannerWidget banner(QString(), [&] { ++failures; });
    EXPECT_EQ(failures, 0) << "not inside its creation";
    EXPECT_TRUE(banner.failurePending());
    drainEvents();
    EXPECT_EQ(failures, 1);
    // A second turn without any change must stay silent: one load gives one failure.
    drainEvents();
    EXPECT_EQ(failures, 1);
    banner.setAdUnitId(QStringLiteral("unit-2"));
    drainEvents();
    EXPECT_EQ(failures, 2) << "a new unit loads again and fails again";

    // While the program is hidden nothing loads and nothing is told; back on screen, the banner loads
    // then and its failure is told, so the row rests and another banner may be chosen.
    banner.applicationStateChanged(Qt::ApplicationHidden);
    // The new unit is remembered while hidden, so the count stays at 2 until the program is active
    // again and then becomes 3.
    banner.setAdUnitId(QStringLiteral("unit-3"));
    drainEvents();
    EXPECT_EQ(failures, 2);
    banner.applicationStateChanged(Qt::ApplicationActive);
    drainEvents();
    EXPECT_EQ(failures, 3);
    // Becoming active a second time has no waiting load to start, so it must not report again.
    banner.applicationStateChanged(Qt::ApplicationActive);
    drainEvents();
    EXPECT_EQ(failures, 3) << "once";
}

} // namespace adviews

namespace adviews {

// Puts the card layouts and both banners into one window and writes pictures of it. The look
// itself is not asserted, so the test runs only when a folder for the pictures is given.
TEST(AdViews, Screens)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    QWidget window;
    window.setObjectName(QStringLiteral("adViews"));
    auto *column = new QVBoxLayout(&window);
    AdModel tall = promotion(1);
    tall.clickUrl = QStringLiteral("https://tavenor.example/offer");
    tall.ctaText = QStringLiteral("See plans");
    auto *tallCard = new PromotionCard(tall, &window);
    tallCard->setFixedHeight(260);
    auto *compactCard = new PromotionCard(tall, &window);
    compactCard->setFixedHeight(150);
    auto *listCard = new PromotionCard(promotion(2), &window);
    listCard->setFreeHeight(true);
    // Free height has to be set first, because the height asked for here depends on the layout.
    // The result is then fixed so that the column cannot stretch the card.
    listCard->setFixedHeight(listCard->heightForWidth(320));
    AdModel banner = promotion(3);
    banner.ctaText = QStringLiteral("Open");
    auto *picture = new PictureBanner(banner, &window);
    picture->setFixedHeight(50);
    auto *text = new NativeAdBanner({{{"text", "Back up your records"}, {"color", "#00695C"}}}, &window);
    column->addWidget(tallCard);
    column->addWidget(compactCard);
    column->addWidget(listCard);
    column->addWidget(picture);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch();
    window.show();
    // An empty result would mean that no picture was written.
    EXPECT_FALSE(writeScreens(window, QStringLiteral("ad-views")).isEmpty());
}

} // namespace adviews

namespace adviews {

// Over the window the ad is as modal as a dialog: Tab goes round its own controls, and the window's
// shortcuts (Back among them) do not reach the page beneath.
TEST(InterstitialViewer, TheKeyboardStaysWithTheAdWhileItShows)
{
    QWidget window;
    window.resize(800, 600);
    auto *beneath = new QLineEdit(&window);
    int backs = 0;
    auto *back = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), &window);
    QObject::connect(back, &QShortcut::activated, [&] { ++backs; });
    window.show();
    // A shortcut of a window fires only while that window is active, so without this wait the
    // first key press could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // A first press without the ad proves that the shortcut works; otherwise a count that stays at
    // 1 later would show nothing.
    QTest::keyClick(beneath, Qt::Key_Left, Qt::AltModifier);
    ASSERT_EQ(backs, 1) << "the shortcut works without the ad";
    AdModel ad = promotion(1);
    ad.adFormat = AdFormat::interstitial;
    ad.ctaText = QStringLiteral("See plans");
    ad.clickUrl = QStringLiteral("https://tavenor.example/plans");
    auto *viewer = new InterstitialAdViewer(
        ad, 5, [] {}, &window);
    drainEvents();
    // Several presses in a row, so that the focus has the chance to run past the last control of
    // the ad. Focus on the viewer itself is allowed as well as on its children.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(
            viewer->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == viewer)
            << i;
    }
    // The key goes to whatever has the focus, as a real press would, and not straight to the
    // viewer.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(backs, 1) << "no shortcut reaches the page beneath the ad";
    delete viewer;
}

TEST(InterstitialViewer, ClosesOnlyAfterTheCountdownOrAClickOnTheAd)
{
    OpenedLinks links;
    QWidget window;
    window.resize(800, 600);
    window.show();
    AdModel ad = promotion(1);
    ad.adFormat = AdFormat::interstitial;
    ad.ctaText = QStringLiteral("See plans");
    ad.clickUrl = QStringLiteral("https://tavenor.example/plans");
    int closed = 0;
    // The count starts at 5: ticks one to five bring it to 4, 3, 2, 1 and 0, and closing is still
    // refused at 0. Only the tick after that allows it.
    auto *viewer = new InterstitialAdViewer(
        ad, 5, [&] { ++closed; }, &window);
    EXPECT_EQ(viewer->geometry(), window.rect()) << "it covers the window";
    EXPECT_FALSE(viewer->closeButton()->isVisible());
    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_EQ(closed, 0) << "back does nothing while counting";
    for (int second = 4; second >= 0; --second) {
        // The test calls the tick itself, so it need not wait for real seconds.
        viewer->tick();
        EXPECT_EQ(viewer->remainingSeconds(), second);
        EXPECT_FALSE(viewer->canClose());
    }
    viewer->tick();
    EXPECT_TRUE(viewer->canClose()) << "the sixth tick allows closing";
    EXPECT_TRUE(viewer->closeButton()->isVisible());
    EXPECT_EQ(viewer->closeButton()->accessibleName(), QStringLiteral("Close ad"));
    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
    // Closing only calls the callback, which counts here; the viewer still exists afterwards and
    // its owner has to delete it.
    delete viewer;

    // A click on the ad opens its link and allows closing at once.
    viewer = new InterstitialAdViewer(
        ad, 5, [&] { ++closed; }, &window);
    // The button is used in the next line, so the test must stop here if it is missing.
    ASSERT_NE(viewer->actionButton(), nullptr);
    QTest::mouseClick(viewer->actionButton(), Qt::LeftButton);
    EXPECT_EQ(links.urls, QStringList {QStringLiteral("https://tavenor.example/plans")});
    EXPECT_TRUE(viewer->canClose());
    // The click ends the countdown as well: the rest drops from 5 to 0 without a tick.
    EXPECT_EQ(viewer->remainingSeconds(), 0);
    QTest::mouseClick(viewer->closeButton(), Qt::LeftButton);
    // One close by the Escape key from the first viewer and one by the button from this one.
    EXPECT_EQ(closed, 2);
    delete viewer;
}

TEST(InterstitialViewer, ReadsItsPictureOnlyFromTheWebAndOpensOnlyWebLinks)
{
    OpenedLinks links;
    QWidget window;
    window.resize(800, 600);
    struct Case {
        const char *address;
        bool picture;
        bool opened;
    };
    // The picture and the link are judged separately but get the same address here. Unlike the
    // promotion card, the viewer accepts http for both.
    const Case cases[] = {
        {"https://tavenor.example/a.png", true, true},
        {"http://tavenor.example/a.png", true, true},
        {"file:///etc/hostname", false, false},
        {"/etc/hostname", false, false},
        {"qrc:/icons/app.png", false, false},
        {"javascript:alert(1)", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        links.urls.clear();
        AdModel ad = promotion(1);
        ad.imageUrl = QString::fromLatin1(c.address);
        ad.clickUrl = QString::fromLatin1(c.address);
        ad.ctaText = QStringLiteral("Open");
        // Built in the loop with the window as parent, the viewer is destroyed at the end of each
        // round, before the window, and so takes itself off the window's children.
        InterstitialAdViewer viewer(
            ad, 5, [] {}, &window);
        EXPECT_EQ(viewer.findChild<QWidget *>(QStringLiteral("interstitialPicture")) != nullptr, c.picture);
        // The button is there even when the link is refused; pressing it then opens nothing and
        // leaves the countdown running.
        QTest::mouseClick(viewer.actionButton(), Qt::LeftButton);
        EXPECT_EQ(links.urls.size(), c.opened ? 1 : 0);
        EXPECT_EQ(viewer.canClose(), c.opened) << "a link that did not open changes nothing";
    }
}

TEST(InterstitialViewer, TheServiceShowsItOverTheWindowAndWaitsForItsEnd)
{
    ViewAdSource source;
    AdModel ad = promotion(7);
    ad.adFormat = AdFormat::interstitial;
    source.ads = {ad};
    core::UserSession session;
    QWidget window;
    window.resize(800, 600);
    window.show();
    // The host asks for the window through a function, so the window can be looked up when an ad
    // is to be shown.
    InterstitialAdOverlayHost host([&] { return &window; });
    InterstitialAdService service(source, session, host);
    drainEvents();
    bool ended = false;
    // The lambda takes its references as parameters and not as captures: the closure is gone after
    // this statement while the coroutine is still waiting, and only parameters are kept in its
    // frame. The returned task is dropped, yet the coroutine runs on and sets the flag when the ad
    // has ended.
    [](InterstitialAdService &service, bool &ended) -> QCoro::Task<> {
        co_await service.showAdAsync({});
        ended = true;
    }(service, ended);
    ASSERT_TRUE(waitUntil([&] { return host.viewer() != nullptr; }, 2s));
    EXPECT_EQ(host.viewer()->parentWidget(), &window);
    EXPECT_FALSE(ended);
    // Five ticks run the count down to 0 and the sixth brings the close button, which the next
    // click needs.
    for (int i = 0; i < 6; ++i)
        host.viewer()->tick();
    QTest::mouseClick(host.viewer()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ended; }, 2s));
    EXPECT_EQ(host.viewer(), nullptr);
    // The viewer may be deleted a little later than it is closed, so one that is still a child but
    // hidden is accepted too.
    auto *left = window.findChild<InterstitialAdViewer *>();
    EXPECT_TRUE(!left || !left->isVisible()) << "the ad is gone from the window";
}

} // namespace adviews

namespace adviews {

TEST(InterstitialViewer, TheScreenGoesOnAfterTheAdUnlessItWentMeanwhile)
{
    int went = 0;
    QWidget window;
    window.resize(800, 600);
    window.show();
    // No service is registered yet, so the continuation runs inside this call and needs no event
    // loop.
    afterInterstitial(&window, [&] { ++went; });
    EXPECT_EQ(went, 1) << "without ads the screen goes on at once";

    ViewAdSource source;
    AdModel ad = promotion(9);
    ad.adFormat = AdFormat::interstitial;
    source.ads = {ad};
    core::UserSession session;
    InterstitialAdOverlayHost host([&] { return &window; });
    InterstitialAdService service(source, session, host);
    // Registering the service is what makes the later calls wait for an ad; afterInterstitial
    // takes no service of its own.
    setInterstitialAdService(&service);
    drainEvents();
    // A separate child plays the part of the waiting screen, so it can be deleted while the window
    // with the ad stays.
    auto *screen = new QWidget(&window);
    afterInterstitial(screen, [&] { ++went; });
    ASSERT_TRUE(waitUntil([&] { return host.viewer() != nullptr; }, 2s));
    EXPECT_EQ(went, 1) << "it waits for the ad";
    // The screen goes while its ad is still up. The viewer belongs to the window, so it stays and
    // can be closed normally, but the continuation must be dropped along with the screen.
    delete screen;
    for (int i = 0; i < 6; ++i)
        host.viewer()->tick();
    QTest::mouseClick(host.viewer()->closeButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(went, 1) << "a screen that went meanwhile is not continued";
    // The next ad is at least 30 s away: the screen goes on without one.
    afterInterstitial(&window, [&] { ++went; });
    // Counts the call made before any service existed and this one; the continuation of the
    // deleted screen would have made it 3.
    ASSERT_TRUE(waitUntil([&] { return went == 2; }, 2s));
    EXPECT_EQ(host.viewer(), nullptr);
    // The service is about to leave scope, and a later call would otherwise reach it through the
    // registered pointer.
    setInterstitialAdService(nullptr);
}

} // namespace adviews
