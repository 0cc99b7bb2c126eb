/*
 * Exercises the preference rows and the appearance menu by building real widgets, sending them
 * mouse and key events or calling their methods, and reading back geometry, text, colours and
 * emitted signals. The switch row reports the value it wants and waits for its owner to set it.
 * The appearance actions are given their state with setCurrent, list it through entries, and turn
 * a value such as "theme/dark" into a signal in choose. Theme and locale are process-wide and some
 * tests change them, so expected colours and labels depend on what was set before. The gallery
 * captures the same widgets at two widths.
 */
#include "core/kit/app_appearance_actions.h"
#include "core/kit/kit_text.h"
#include "core/kit/preference_rows.h"
#include "i18n/translations.h"
#include "kit_window_test.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

using core::AppPreferenceTile;

class PreferenceRowsTest : public KitWindowTest {
protected:
    // A width of 900 is above the 600-pixel limit at which the appearance menu changes form, so a
    // test that needs the narrow form has to resize the window or pass a width itself.
    PreferenceRowsTest() : KitWindowTest({900, 700}) { }
};

TEST_F(PreferenceRowsTest, TrailingWidthIsAShareOfTheRowWithinBounds)
{
    struct Case {
        int row, max;
    };
    // The cases fit a share of 46 percent held between 60 and 190: 300 gives 138 and 200 gives 92,
    // while 100 would give 46 and is raised to 60, and 1000 would give 460 and is cut to 190.
    for (const Case &c : {Case {300, 138}, Case {100, 60}, Case {1000, 190}, Case {200, 92}})
        EXPECT_EQ(AppPreferenceTile::trailingMaxWidth(c.row), c.max) << c.row;

    auto *wide = new QPushButton("A very long trailing control text that wants more room");
    // The tile is on the stack although the window is its parent. It is destroyed when the test
    // body ends, before the window, and takes itself off the parent's list of children, so it is
    // not deleted twice.
    AppPreferenceTile tile({.icon = 0xe8b8, .title = "Currency", .trailing = wide}, window.get());
    tile.resize(300, 60);
    tile.show();
    EXPECT_LE(wide->width(), 138);
    // The tile becomes the parent of the trailing widget and so deletes it; a caller must not
    // delete it as well.
    EXPECT_EQ(wide->parentWidget(), &tile);
}

TEST_F(PreferenceRowsTest, ChevronOnlyForATappableRowWithoutTrailing)
{
    struct Case {
        bool tappable, chevron, trailing, shown;
    };
    // A chevron needs tappable and showChevron set and no trailing widget. The first case meets
    // all three conditions and each of the others breaks exactly one, so a condition dropped from
    // the rule makes one case fail.
    const Case cases[] = {{true, true, false, true}, {true, false, false, false}, {false, true, false, false},
        {true, true, true, false}};
    for (const Case &c : cases) {
        AppPreferenceTile tile({.icon = 0xe8b8,
            .title = "Language",
            .trailing = c.trailing ? new QLabel("EN") : nullptr,
            .showChevron = c.chevron,
            .tappable = c.tappable});
        EXPECT_EQ(tile.showsChevron(), c.shown);
    }
}

TEST_F(PreferenceRowsTest, TileTapsAndTextsAndSubtitleLimit)
{
    AppPreferenceTile tile({.icon = 0xe8b8,
                               .title = "Backup",
                               .subtitle = "Create and restore backups",
                               .showChevron = true,
                               .tappable = true},
        window.get());
    tile.resize(400, tile.sizeHint().height());
    tile.show();
    EXPECT_EQ(tile.accessibleName(), "Backup");
    EXPECT_EQ(tile.accessibleDescription(), "Create and restore backups");
    QSignalSpy spy(&tile, &QAbstractButton::clicked);
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(200, tile.height() / 2));
    tile.setFocus();
    QTest::keyClick(&tile, Qt::Key_Space);
    // The mouse click and the Space key must both arrive as clicked, once each.
    EXPECT_EQ(spy.count(), 2);
    // The text column starts after the 38-pixel badge and a 12 gap.
    EXPECT_EQ(tile.titleLabel()->x(), 12 + 38 + 12);

    // A thousand characters need far more than three lines at 300 pixels, so it is the limit and
    // not the text that decides the height.
    const QString longText = QString("word ").repeated(200);
    AppPreferenceTile lines({.icon = 0xe8b8, .title = "T", .subtitle = longText}, window.get());
    lines.resize(300, lines.sizeHint().height());
    lines.show();
    // The limit is measured with the label's own font, so the check holds whatever font the
    // platform supplies.
    const int lineSpacing = lines.subtitleLabel()->fontMetrics().lineSpacing();
    EXPECT_LE(lines.subtitleLabel()->height(), 3 * lineSpacing);
}

TEST_F(PreferenceRowsTest, SwitchTileAsksForTheOppositeAndIgnoresTapsWithoutAHandler)
{
    core::AppPreferenceSwitchTile tile(
        {.icon = 0xe7f4, .title = "Reminders", .value = false, .switchName = "reminders"}, window.get());
    tile.resize(320, 56);
    tile.show();
    QSignalSpy spy(&tile, &core::AppPreferenceSwitchTile::changed);
    // A tap on the row counts as a tap on the switch. The signal carries the wanted value, here
    // true because the current one is false.
    QTest::mouseClick(tile.tile(), Qt::LeftButton, {}, QPoint(100, 28));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy[0][0].toBool());
    // The caller owns the value: until it sets it the switch stays off.
    EXPECT_FALSE(tile.switchControl()->value());
    // Tapping the switch itself raises the count by one and not two, so the row must not report
    // the same tap again.
    QTest::mouseClick(tile.switchControl(), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(tile.switchControl()->value());
    // Setting the value from code emits nothing: the count is 2 before this call and 3 after the
    // key press. An owner can therefore answer changed with setValue without starting a loop.
    tile.setValue(true);
    tile.switchControl()->setFocus();
    QTest::keyClick(tile.switchControl(), Qt::Key_Space);
    ASSERT_EQ(spy.count(), 3);
    EXPECT_FALSE(spy[2][0].toBool());
    EXPECT_EQ(tile.switchControl()->objectName(), "reminders");
    EXPECT_EQ(tile.switchControl()->accessibleName(), "Reminders");
    const ColorScheme &s = core::KitTheme::current().scheme;
    EXPECT_EQ(tile.switchControl()->thumbColor(), s.primary);
    EXPECT_EQ(tile.switchControl()->trackColor(), AppAccentStyle::lightPrimary(s));
    // A switch that is on and interactive reports 0 as its outline; the disabled one below, which
    // is off, reports outlineVariant.
    EXPECT_EQ(tile.switchControl()->outlineColor(), 0u);

    // With interactive false, neither the row nor the switch may emit, and the switch is disabled,
    // which in Qt also keeps the keyboard away from it.
    core::AppPreferenceSwitchTile inert(
        {.icon = 0xe7f4, .title = "Locked", .value = false, .interactive = false}, window.get());
    inert.resize(320, 56);
    inert.show();
    QSignalSpy inertSpy(&inert, &core::AppPreferenceSwitchTile::changed);
    QTest::mouseClick(inert.tile(), Qt::LeftButton, {}, QPoint(100, 28));
    QTest::mouseClick(inert.switchControl(), Qt::LeftButton);
    EXPECT_EQ(inertSpy.count(), 0);
    EXPECT_FALSE(inert.switchControl()->isEnabled());
    EXPECT_EQ(inert.switchControl()->outlineColor(), s.outlineVariant);
}

TEST_F(PreferenceRowsTest, OptionsGroupDividesRowsAndFollowsBrightness)
{
    core::PreferenceOptionsGroup group({new QLabel("a"), new QLabel("b"), new QLabel("c")});
    // Dividers stand between rows and not around them, so three rows have two.
    EXPECT_EQ(group.dividerCount(), 2);
    EXPECT_EQ(group.background(), core::KitTheme::current().scheme.surfaceContainerLowest);
    // The theme changes while the group is alive. A colour stored at construction would still be
    // the light one and fail the next check.
    core::KitTheme::instance().setTheme(AppTheme::dark(core::AppFont::inter, false, 0xFF1F5F8B));
    EXPECT_EQ(group.background(), core::KitTheme::current().scheme.surfaceContainer);
}

TEST_F(PreferenceRowsTest, AppearanceMenuFormsByWidth)
{
    core::AppAppearanceActions actions;
    actions.setCurrent("am", core::ThemeMode::dark);
    // 599 and 600 are the two sides of the limit. Below it the entries are plain, with no children
    // and no selection mark; from 600 on, language and theme carry their options as children.
    const auto narrow = actions.entries(599);
    ASSERT_EQ(narrow.size(), 3);
    for (const auto &e : narrow) {
        EXPECT_TRUE(e.children.isEmpty());
        EXPECT_FALSE(e.selected);
    }
    EXPECT_EQ(narrow[0].value, "language");
    EXPECT_EQ(narrow[2].value, "about");
    const auto wide = actions.entries(600);
    ASSERT_EQ(wide[0].children.size(), 2);
    ASSERT_EQ(wide[1].children.size(), 3);
    // The marks follow setCurrent: "am" is the second language and dark the third mode.
    EXPECT_TRUE(wide[0].children[1].selected);
    EXPECT_EQ(wide[1].children[2].value, "theme/dark");
    EXPECT_TRUE(wide[1].children[2].selected);
    EXPECT_EQ(actions.accessibleName(), "Show menu");

    // In Amharic the options keep their own names.
    runTask(LocaleSettings::setLocale(AppLocale::am));
    // The list is requested again because the earlier ones are copies made under the previous
    // locale.
    const auto amharic = actions.entries(800);
    EXPECT_EQ(amharic[0].children[0].label, "English");
    EXPECT_EQ(amharic[0].children[1].label, QString::fromUtf8("አማርኛ"));
    EXPECT_EQ(amharic[1].children[0].label, "System");
    EXPECT_EQ(amharic[1].children[1].label, "Light");
    EXPECT_EQ(amharic[1].children[2].label, "Dark");
}

TEST_F(PreferenceRowsTest, TheMenuSwitchesFormWhenTheWindowCrosses600)
{
    window->resize(800, 600);
    auto *actions = new core::AppAppearanceActions(window.get());
    actions->setCurrent("en", core::ThemeMode::light);
    actions->show();
    drainEvents();
    ASSERT_NE(actions->trigger(), nullptr);
    EXPECT_EQ(actions->trigger()->accessibleName(), "Show menu");
    auto entries = actions->menu()->options().entries;
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries[0].isSubmenu());
    window->resize(500, 600);
    drainEvents();
    // The local list is a copy and would still hold the submenus of the wide form, so it has to be
    // read again after the resize.
    entries = actions->menu()->options().entries;
    EXPECT_TRUE(entries[0].isItem());
    EXPECT_TRUE(entries[1].isItem());
    // A keyboard user opens it from the trigger; "About" asks for the dialog.
    QSignalSpy about(actions, &core::AppAppearanceActions::aboutRequested);
    actions->menu()->activate(entries[2]);
    EXPECT_EQ(about.count(), 1);
    // Crossing the limit upwards again shows that the form follows the width both ways and does
    // not change just once.
    window->resize(800, 600);
    drainEvents();
    EXPECT_TRUE(actions->menu()->options().entries[1].isSubmenu());
}

TEST_F(PreferenceRowsTest, ChoosingTheCurrentModeDoesNothingButTheCurrentLanguageStillSends)
{
    core::AppAppearanceActions actions;
    actions.setCurrent("en", core::ThemeMode::light);
    QSignalSpy languages(&actions, &core::AppAppearanceActions::languageChosen);
    QSignalSpy modes(&actions, &core::AppAppearanceActions::themeModeChosen);
    QSignalSpy about(&actions, &core::AppAppearanceActions::aboutRequested);
    actions.choose("theme/light");
    EXPECT_EQ(modes.count(), 0);
    actions.choose("theme/dark");
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes[0][0].value<core::ThemeMode>(), core::ThemeMode::dark);
    // English is already current, yet the signal is sent, so a receiver must cope with being given
    // the language it already has.
    actions.choose("language/en");
    ASSERT_EQ(languages.count(), 1);
    EXPECT_EQ(languages[0][0].toString(), "en");
    actions.choose("about");
    EXPECT_EQ(about.count(), 1);
}

TEST_F(PreferenceRowsTest, NarrowGroupsOpenAChooserSheetWhoseRowsChoose)
{
    window->resize(400, 800);
    auto *actions = new core::AppAppearanceActions(window.get());
    actions->setCurrent("en", core::ThemeMode::system);
    actions->show();
    QSignalSpy modes(actions, &core::AppAppearanceActions::themeModeChosen);
    // A bare group name opens the chooser for that group, while a value with a slash, such as
    // "theme/dark", picks an option directly.
    actions->choose("theme");
    drainEvents();
    ASSERT_NE(actions->chooser(), nullptr);
    EXPECT_FALSE(actions->chooser()->opensAsDialog());
    // The rows carry the option value as their object name, and the lookup depends on it.
    auto *dark = actions->chooser()->surface()->findChild<core::PreferenceOptionRow *>("theme/dark");
    ASSERT_NE(dark, nullptr);
    auto *system = actions->chooser()->surface()->findChild<core::PreferenceOptionRow *>("theme/system");
    EXPECT_TRUE(system->isSelected());
    dark->setFocus();
    QTest::keyClick(dark, Qt::Key_Space);
    // The signal may come some time after the key press, so it is awaited instead of counted at
    // once.
    EXPECT_TRUE(waitUntil([&] { return modes.count() == 1; }));
    EXPECT_EQ(modes[0][0].value<core::ThemeMode>(), core::ThemeMode::dark);
    // The sheet is gone before the mode is reported.
    EXPECT_TRUE(!actions->chooser() || actions->chooser()->isClosing());
}

// Builds a new widget without a parent on each call, so the caller owns the result; the layout
// makes the rows its children.
QWidget *preferencesGallery(int width)
{
    auto *w = new QWidget;
    w->resize(width, 560);
    auto *col = new QVBoxLayout(w);
    col->addWidget(new AppPreferenceTile({.icon = 0xe894,
        .title = core::kitText("language"),
        .subtitle = core::kitText("deleteSelectionMessage"),
        .showChevron = true,
        .tappable = true}));
    col->addWidget(new AppPreferenceTile(
        {.icon = 0xe40a, .title = core::kitText("theme"), .trailing = new QPushButton("EN")}));
    col->addWidget(new core::AppPreferenceSwitchTile(
        {.icon = 0xe7f4, .title = core::kitText("keepTenants"), .value = true}));
    col->addWidget(new core::AppPreferenceSwitchTile(
        {.icon = 0xe7f4, .title = core::kitText("selectRecords"), .value = false, .switchLeading = true}));
    // groupOptions is static, so the rows can be built without a menu. Passing light as the
    // current mode gives the picture a selected row.
    QList<QWidget *> rows;
    for (const auto &e : core::AppAppearanceActions::groupOptions("theme", "en", core::ThemeMode::light))
        rows << new core::PreferenceOptionRow(e.icon, e.label, e.selected);
    col->addWidget(new core::PreferenceOptionsGroup(rows));
    auto *bar = new QHBoxLayout;
    bar->addStretch();
    bar->addWidget(new core::AppAppearanceActions);
    col->addLayout(bar);
    col->addStretch();
    return w;
}

TEST_F(PreferenceRowsTest, Gallery)
{
    // The gallery builds its own top-level widgets, so the fixture's window is released first.
    window.reset();
    Gallery::capture("preferences-wide", [] { return preferencesGallery(720); });
    Gallery::capture("preferences-narrow", [] { return preferencesGallery(360); });
}

} // namespace
