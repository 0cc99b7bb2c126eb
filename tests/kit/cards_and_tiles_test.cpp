/*
 * Checks cards, tiles and the flow layout by building them with given options, sizing them, and
 * comparing what they report with worked-out geometry or colours from the current theme. Input is
 * sent as mouse clicks and key presses and counted by signal spies, and painted results are read
 * back by grabbing widgets that were not shown. Motion and language are settings shared by the
 * whole process, so the animation test ends by choosing reduced motion and English again. The
 * gallery places the same widgets in one column at two widths.
 */
#include "core/kit/card_decorations.h"
#include "core/kit/details_card.h"
#include "core/kit/flow_layout.h"
#include "core/kit/info_tile.h"
#include "core/kit/kit_text.h"
#include "core/kit/tile_action_button.h"
#include "i18n/translations.h"
#include "kit_window_test.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

class CardsAndTilesTest : public KitWindowTest {
protected:
    CardsAndTilesTest() : KitWindowTest({900, 700}) { }
    const ColorScheme &scheme() const { return core::KitTheme::current().scheme; }
};

// The buttons have no parent, so whoever receives them has to take ownership. The labels count
// from 1.
QList<QWidget *> buttons(int n)
{
    QList<QWidget *> out;
    for (int i = 0; i < n; ++i)
        out << new QPushButton(QString("Action %1").arg(i + 1));
    return out;
}

TEST_F(CardsAndTilesTest, HeaderActionsMoveBelowOnlyWhenThreeOrMoreAndNarrow)
{
    struct Case {
        int actions;
        int width;
        bool below;
    };
    // Both conditions are needed. Two actions stay beside the title even at 300, and three drop
    // below it at 639 but not at 640, so 640 is the first width that counts as wide.
    const Case cases[] = {{2, 300, false}, {2, 900, false}, {3, 639, true}, {3, 640, false}, {4, 400, true}};
    for (const Case &c : cases) {
        // The window is the parent, but the card is destroyed at the end of each round, which
        // removes it from the window before the window itself goes.
        core::DetailsCard card(
            {.section = {.title = "Rental terms", .icon = 0xe88e, .headerActions = buttons(c.actions)}},
            window.get());
        card.resize(c.width, 200);
        card.show();
        EXPECT_EQ(card.actionsBelow(), c.below) << c.actions << " at " << c.width;
    }
    // And back when the card grows.
    core::DetailsCard card({.section = {.title = "Owners", .headerActions = buttons(3)}}, window.get());
    card.show();
    card.resize(500, 200);
    EXPECT_TRUE(card.actionsBelow());
    card.resize(700, 200);
    EXPECT_FALSE(card.actionsBelow());
}

TEST_F(CardsAndTilesTest, FlowLayoutWrapsAndAlignsToTheEnd)
{
    QWidget box;
    auto *flow = new core::FlowLayout(&box);
    QList<QWidget *> items;
    for (int i = 0; i < 3; ++i) {
        auto *w = new QWidget;
        w->setFixedSize(100, 30);
        flow->addWidget(w);
        items << w;
    }
    // Three items of 100 and two gaps of 8 need 316, so one pixel less pushes the third item to a
    // second row.
    EXPECT_EQ(flow->rowCount(316), 1);
    EXPECT_EQ(flow->rowCount(315), 2);
    EXPECT_EQ(flow->heightForWidth(250), 30 + 8 + 30);
    // Two items already need 208, so at 200 each item has its own row: 90 for the items and 16 for
    // the gaps, 106 in all.
    EXPECT_EQ(flow->heightForWidth(200), 3 * 30 + 2 * 8);
    box.resize(250, flow->heightForWidth(250));
    flow->setGeometry(box.rect());
    // Two in the first row against the end edge, the third under them.
    EXPECT_EQ(items[1]->geometry().right(), 249);
    // The row is 100 + 8 + 100 = 208 wide, so the first item starts at 42. The 249 above is the
    // last pixel inside the item, as QRect::right() reports it.
    EXPECT_EQ(items[0]->x(), 250 - 208);
    EXPECT_EQ(items[2]->y(), 38);
}

TEST_F(CardsAndTilesTest, SectionsIgnoreTheCardsOwnHeaderAndAreDivided)
{
    core::DetailsCard one(
        {.section = {.title = "Lease", .children = {new QLabel("body")}}, .showHeaderDivider = true},
        window.get());
    EXPECT_EQ(one.sectionCount(), 1);
    EXPECT_EQ(one.dividerCount(), 1);
    core::DetailsCard several({.section = {.title = "Ignored"},
                                  .sections = {{.title = "First"}, {.title = "Second"}, {.title = "Third"}},
                                  .showHeaderDivider = true},
        window.get());
    EXPECT_EQ(several.sectionCount(), 3);
    // Two between the sections, no header divider.
    EXPECT_EQ(several.dividerCount(), 2);
    bool ignoredShown = false;
    for (auto *l : several.findChildren<QLabel *>())
        ignoredShown |= l->text() == "Ignored";
    EXPECT_FALSE(ignoredShown);
    EXPECT_EQ(several.background(), scheme().surfaceContainerLow);
}

TEST_F(CardsAndTilesTest, ATappableCardTapsByMouseAndKeyboard)
{
    core::DetailsCard card({.section = {.title = "Tenant"}, .tappable = true}, window.get());
    card.resize(300, 80);
    card.show();
    QSignalSpy spy(&card, &core::DetailsCard::tapped);
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(150, 40));
    card.setFocus();
    QTest::keyClick(&card, Qt::Key_Return);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(card.accessibleName(), "Tenant");
}

TEST_F(CardsAndTilesTest, InfoTileBordersOnlyWithAColour)
{
    core::InfoTile plain(
        {.icon = 0xe7fd, .text = "3 tenants", .borderLeft = true, .borderTop = true, .borderRight = true});
    EXPECT_EQ(plain.borderEdges(), (std::array<bool, 4> {false, false, false, false}));
    EXPECT_EQ(plain.background(), scheme().surfaceContainerLow);
    EXPECT_EQ(plain.textColor(), colors::withAlpha(scheme().onSurface, 0.8));
    EXPECT_EQ(plain.iconColor(), colors::withAlpha(scheme().onSurface, 0.5));
    core::InfoTile bordered(
        {.icon = 0xe7fd, .text = "3 tenants", .borderColor = 0xFF1F5F8B, .borderTop = true});
    // Only borderTop is set here, yet the last entry is true as well, so that edge is on by
    // default once a colour is given. The plain tile asks for three edges but has no colour and
    // gets none.
    EXPECT_EQ(bordered.borderEdges(), (std::array<bool, 4> {false, true, false, true}));
    // The text starts after the icon strip: icon size + 8 + gap + the text's own start inset.
    core::InfoTile gap({.icon = 0xe7fd, .text = "x", .iconSize = 18, .textGap = 4});
    gap.resize(200, 30);
    EXPECT_DOUBLE_EQ(gap.textRect().left(), 18 + 8 + 4);
    // A tile that cannot be tapped stays out of the Tab order.
    EXPECT_EQ(plain.focusPolicy(), Qt::NoFocus);

    core::InfoTile tap({.icon = 0xe7fd, .text = "Open", .tappable = true}, window.get());
    tap.resize(tap.sizeHint());
    tap.show();
    QSignalSpy spy(&tap, &QAbstractButton::clicked);
    QTest::mouseClick(&tap, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);

    core::InfoTile wraps({.text = "a long note that wraps over several lines of the tile", .expanded = true});
    EXPECT_GT(wraps.heightForWidth(80), wraps.heightForWidth(800));
}

TEST_F(CardsAndTilesTest, TileActionButtonStates)
{
    const QRgb bg = 0xFFE3F2FD, border = 0xFF90CAF9, loadingBg = 0xFF1F5F8B;
    core::TileActionButton enabled(
        {.label = "Record payment", .icon = 0xe227, .backgroundColor = bg, .borderColor = border},
        window.get());
    enabled.resize(enabled.sizeHint());
    enabled.show();
    QSignalSpy spy(&enabled, &QAbstractButton::clicked);
    QTest::mouseClick(&enabled, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(enabled.background(), bg);
    EXPECT_EQ(enabled.border(), border);
    EXPECT_EQ(enabled.labelColor(), scheme().onSurface);

    enabled.setDisabled(true);
    // The click is dropped, so the count stays at 1 from the enabled state. Background and border
    // also turn to 0, fully transparent, even though colours were given.
    QTest::mouseClick(&enabled, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(enabled.background(), 0u);
    EXPECT_EQ(enabled.border(), 0u);
    EXPECT_EQ(enabled.labelColor(), colors::withAlpha(scheme().onSurface, 0.38));
    EXPECT_EQ(enabled.iconColor(), colors::withAlpha(scheme().onSurface, 0.38));

    core::TileActionButton loading(
        {.label = "Saving", .backgroundColor = bg, .isLoading = true, .loadingBackgroundColor = loadingBg},
        window.get());
    loading.show();
    QSignalSpy loadingSpy(&loading, &QAbstractButton::clicked);
    QTest::mouseClick(&loading, Qt::LeftButton);
    EXPECT_EQ(loadingSpy.count(), 0);
    // While loading, loadingBackgroundColor takes the place of backgroundColor, and the border is
    // that same colour at 0.2 opacity.
    EXPECT_EQ(loading.background(), loadingBg);
    EXPECT_EQ(loading.border(), colors::withAlpha(loadingBg, 0.2));
    EXPECT_EQ(loading.labelColor(), colors::withAlpha(scheme().onSurface, 0.5));
    loading.setLoading(false);
    EXPECT_TRUE(loading.isActionEnabled());
    loading.setFocus();
    QTest::keyClick(&loading, Qt::Key_Space);
    EXPECT_EQ(loadingSpy.count(), 1);
}

TEST_F(CardsAndTilesTest, EntryAnimationRestartsWhenLoadingOrValueChanges)
{
    core::KitTheme::instance().setReducedMotion(false);
    core::TileActionButton button({.label = "Save"}, window.get());
    button.show();
    EXPECT_LT(button.entryProgress(), 1.0);
    EXPECT_TRUE(waitUntil([&] { return button.entryProgress() == 1.0; }, std::chrono::milliseconds(1500)));
    button.setLoading(true);
    EXPECT_LT(button.entryProgress(), 1.0);

    core::TileStatCard stat(core::assetCountItems()[0], "4", 6, 6, window.get());
    stat.show();
    EXPECT_TRUE(waitUntil([&] { return stat.entryProgress() == 1.0; }, std::chrono::milliseconds(1500)));
    // The same value must not restart the animation. Progress was waited up to 1.0 first, since
    // otherwise a value below it could just mean the first run was still going.
    stat.setValue("4");
    EXPECT_EQ(stat.entryProgress(), 1.0);
    stat.setValue("5");
    EXPECT_LT(stat.entryProgress(), 1.0);
    // Read as what it counts with the count, in the language chosen.
    EXPECT_EQ(stat.accessibleName(), "Tenants: 5");
    runTask(LocaleSettings::setLocale(AppLocale::am));
    EXPECT_EQ(stat.accessibleName(), core::kitText("tenants") + ": 5");
    // Guards the line above: if the lookup fell back to English on both sides, that comparison
    // would pass without any translation.
    EXPECT_NE(stat.accessibleName(), "Tenants: 5");
    // Other tests expect English strings, so the shared language is set back.
    runTask(LocaleSettings::setLocale(AppLocale::en));
    core::KitTheme::instance().setReducedMotion(true);
}

TEST_F(CardsAndTilesTest, AssetCountItemsInOrder)
{

    const QList<core::StatItem> items = core::assetCountItems();
    // An assertion that stops the test, because the loop below indexes five entries.
    ASSERT_EQ(items.size(), 5);
    const QStringList kinds {"tenants", "sites", "buildings", "floors", "rooms"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(items[i].types, QStringList {kinds[i]});
    // A new list each time.
    EXPECT_EQ(core::assetCountItems(), items);
}

TEST_F(CardsAndTilesTest, HeaderArtworkKindsAndAMissingRasterLeavesThePlainHeader)
{
    using K = core::TileHeaderBackground::ArtworkKind;
    // The kind comes from the file extension without regard to case. A gif counts as other, and an
    // empty path gives none.
    EXPECT_EQ(core::TileHeaderBackground::kindOf("assets/images/a.SVG"), K::vector);
    EXPECT_EQ(core::TileHeaderBackground::kindOf("assets/images/a.JpEg"), K::raster);
    EXPECT_EQ(core::TileHeaderBackground::kindOf("assets/images/a.webp"), K::raster);
    EXPECT_EQ(core::TileHeaderBackground::kindOf("assets/images/a.gif"), K::other);
    EXPECT_EQ(core::TileHeaderBackground::kindOf(""), K::none);

    core::TileHeaderBackground missing(
        {.color = 0xFF1F5F8B, .icon = 0xea09, .assetPath = "assets/images/none.png"});
    missing.resize(200, 100);
    // grab() paints the widget although it is not on screen. drewAsset() has to be read after
    // that, since it reports what the painting did.
    const QImage picture = missing.grab().toImage();
    EXPECT_FALSE(missing.drewAsset());
    EXPECT_FALSE(picture.isNull());
    core::TileHeaderBackground logo({.assetPath = ":/kit/images/icons/app_icon.svg"});
    logo.resize(100, 100);
    (void)logo.grab();
    EXPECT_TRUE(logo.drewAsset());
    // A drawing covers the box in its own proportions: a round mark in a wide box stays round and is
    // cropped above and below, not flattened into an oval.
    core::TileHeaderBackground round({.assetPath = ":/assets/images/test_round_mark.svg", .borderRadius = 0});
    round.resize(200, 100);
    const QImage covered = round.grab().toImage();
    ASSERT_TRUE(round.drewAsset());
    const qreal ratio = covered.devicePixelRatio();
    // The grabbed image can have more pixels than the widget, so widget points are scaled by its
    // device pixel ratio first. A grey value under 60 counts as ink.
    const auto inked = [&](QPoint at) { return qGray(covered.pixel(at * ratio)) < 60; };
    // Take a circle that fills a square drawing: covering the box scales it to 200 by 200 and
    // crops 50 above and below. The point then lies 70 across and 45 up from the centre, about 83
    // away and inside the radius of 100. In an oval of 200 by 100 the same point falls outside, as
    // 0.49 + 0.81 is more than 1.
    EXPECT_TRUE(inked({30, 5})) << "flattened into an oval";
    EXPECT_TRUE(inked({100, 50}));
    // Only the application's assets: a path on disk is looked up among the resources, not opened.
    core::TileHeaderBackground disk({.assetPath = "/etc/hostname.png"});
    disk.resize(50, 50);
    (void)disk.grab();
    EXPECT_FALSE(disk.drewAsset());
}

TEST_F(CardsAndTilesTest, WatermarkSitsAtTheBottomEnd)
{
    core::CardBackgroundIcon card(0xea09, new QLabel("content"));
    card.resize(300, 200);
    // The 64 square keeps 8 from the right and bottom edges, so its top left corner is at (228,
    // 128).
    EXPECT_EQ(card.iconRect(), QRectF(300 - 8 - 64, 200 - 8 - 64, 64, 64));
}

QWidget *cardsGallery(int width)
{
    auto *w = new QWidget;
    w->resize(width, 640);
    auto *col = new QVBoxLayout(w);
    col->setSpacing(12);
    auto *card = new core::DetailsCard(
        {.section = {.title = core::kitText("defaultUserName"),
             .subtitle = core::kitText("ec"),
             .icon = 0xe7fd,
             .headerActions = buttons(3),
             .footerActions = {new QPushButton(core::kitText("cancel"))},
             .children = {new core::BodyText(core::kitText("deleteSelectionMessage"))}},
            .showHeaderDivider = true});
    col->addWidget(card);
    auto *tileBox = new QWidget;
    auto *tiles = new core::FlowLayout(tileBox, 8, 8, false);
    tiles->addWidget(
        new core::InfoTile({.icon = 0xe7fd, .text = core::kitText("keepTenants"), .iconSize = 16}));
    tiles->addWidget(new core::InfoTile(
        {.icon = 0xe935, .text = "12,500 ETB", .borderColor = 0xFF90CAF9, .borderTop = true}));
    for (const auto &item : core::assetCountItems().mid(0, 3))
        tiles->addWidget(new core::TileStatCard(item, "12"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height of a wrapping box depends on its width. The flag tells the outer column so,
    // letting it give more height at 380 than at 760 when the tiles take more rows.
    policy.setHeightForWidth(true);
    tileBox->setSizePolicy(policy);
    col->addWidget(tileBox);
    auto *actionBox = new QWidget;
    auto *actions = new core::FlowLayout(actionBox, 8, 8, false);
    actions->addWidget(new core::TileActionButton({.label = core::kitText("delete"), .icon = 0xe872}));
    actions->addWidget(
        new core::TileActionButton({.label = core::kitText("singleDeleteStarted"), .isLoading = true}));
    actions->addWidget(new core::TileActionButton({.label = core::kitText("keepTenants"), .disabled = true}));
    actionBox->setSizePolicy(policy);
    col->addWidget(actionBox);
    auto *header = new core::TileHeaderBackground({.color = core::KitTheme::current().scheme.primary,
        .icon = 0xea09,
        .assetPath = ":/kit/images/icons/app_icon.svg"});
    header->setFixedHeight(90);
    auto *row = new QHBoxLayout;
    row->addWidget(header);
    auto *watermark = new core::CardBackgroundIcon(0xea09, new core::HeadlineText(core::kitText("appName")));
    watermark->setFixedHeight(90);
    row->addWidget(watermark);
    col->addLayout(row);
    col->addStretch();
    return w;
}

TEST_F(CardsAndTilesTest, Gallery)
{
    window.reset();
    Gallery::capture("cards-wide", [] { return cardsGallery(760); });
    Gallery::capture("cards-narrow", [] { return cardsGallery(380); });
}

} // namespace
