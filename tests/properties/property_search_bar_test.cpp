// The catalogue's search bar, its header with the path, and the one selection of the catalogue:
// what each reports, what it changes in the shared filters, and what the shell's add button does
// while a level selects.

#include "core/kit/crafted_modal.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/widgets/catalogue/catalogue_selection_coordinator.h"
#include "features/properties/presentation/widgets/catalogue/property_catalogue_header.h"
#include "features/properties/presentation/widgets/catalogue/property_catalogue_search_bar.h"
#include "features/properties/presentation/widgets/filters/property_filter_sheet.h"
#include "features/properties/presentation/widgets/management/property_management.h"
#include "support/event_loop.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace searchbartest {

using namespace std::chrono_literals;
using catalogue::AdvancedFilterCriteria;
using catalogue::PropertyCatalogueSearchBar;

// Drives the search bar through real key presses and mouse clicks; the last two tests build the
// header and the selection coordinator without this fixture. The fixture joins one bar to a filter
// cubit, an overlay broadcast and a callback that counts. A test acts on a control, then compares
// the filter state with asked and overlays, which record what the bar told the outside. Changes
// that slide or fade are waited for with a time limit, and events are drained before sizes are
// read.
class SearchBarTest : public ::testing::Test {
protected:
    // The subscription comes before the bar is built, so nothing the bar sends is missed. The
    // window has to be shown and active, because keyboard focus goes only to the active window,
    // and the drained events let the layout settle before a test reads a width.
    SearchBarTest()
    {
        heard = overlay.subscribe([this](const bool &shown) { overlays << shown; });
        window.resize(1100, 200);
        auto *search = new QLineEdit;
        bar = new PropertyCatalogueSearchBar(
            filters, search, overlay, [this] { ++asked; }, &window);
        bar->setGeometry(0, 0, 1100, 100);
        window.show();
        QApplication::setActiveWindow(&window);
        drainEvents();
    }
    ~SearchBarTest() override
    {
        // A test that stops early at a failed ASSERT can leave a sheet open. It is closed here, in
        // the destructor's body, so that the closing runs while the filters, the broadcast and the
        // list it reports to still exist.
        for (auto *sheet : window.findChildren<catalogue::PropertyFilterBottomSheet *>())
            core::CraftedModal::of(sheet)->pop();
        drainEvents();
    }

    template<class W>
    W *child(const char *name)
    {
        // EXPECT_NE reports a missing child by name but does not leave the function, so null is
        // still returned. ASSERT_NE cannot stand in a function that returns a value.
        auto *found = bar->findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QLineEdit *search() { return bar->searchController(); }
    catalogue::PropertyIconAction *filterButton()
    {
        return child<catalogue::PropertyIconAction>("catalogueAdvancedFilters");
    }
    catalogue::PropertyIconAction *pendingButton()
    {
        return child<catalogue::PropertyIconAction>("catalogueUnresolved");
    }

    QWidget window;
    catalogue::PropertyFilterCubit filters;
    core::Broadcast<bool> overlay;
    // Declared after overlay, so it is destroyed before the broadcast it listens to.
    core::Subscription heard;
    // Every value sent, in order, so a test can check both the sequence and that nothing was sent
    // twice.
    QList<bool> overlays;
    PropertyCatalogueSearchBar *bar = nullptr;
    int asked = 0;
};

TEST_F(SearchBarTest, OnlyAChangeOfTheTextIsReported)
{
    QLineEdit *field = search();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(asked, 1);
    // Moving the cursor or selecting changes no text.
    QTest::keyClick(field, Qt::Key_Left);
    // Left has put the cursor before the letter, so Shift+End selects it: the selection changes,
    // the text does not.
    QTest::keyClick(field, Qt::Key_End, Qt::ShiftModifier);
    field->selectAll();
    EXPECT_EQ(asked, 1);
    // Key A without Shift typed a small a, so this sets the text already there and the count stays
    // at 1.
    field->setText(QStringLiteral("a"));
    EXPECT_EQ(asked, 1);

    // Another text box: the old one is no longer heard, the new one's text is the start.
    auto *other = new QLineEdit(QStringLiteral("bole"));
    bar->setSearchController(other);
    field->setText(QStringLiteral("abc"));
    EXPECT_EQ(asked, 1);
    other->setText(QStringLiteral("bole"));
    EXPECT_EQ(asked, 1);
    other->setText(QStringLiteral("bole site"));
    EXPECT_EQ(asked, 2);
    // The test deletes the replaced text box itself. A widget takes itself out of its parent when
    // destroyed, so no second delete follows.
    delete field;
}

TEST_F(SearchBarTest, ChoosingASearchTypeAsksAgainEvenWhenItIsTheOneChosen)
{
    auto *picker = child<catalogue::PropertyDropdownPicker>("catalogueSearchType");
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("Search in"));
    picker->setFocus();
    // One step down changes the type in the filters, asks once and puts the type's own hint in the
    // text box.
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(filters.state().searchType, PropertySearchType::propertyName);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(search()->placeholderText(), QStringLiteral("Search By Property Name..."));
    const auto before = filters.state();
    // Stands for picking the chosen entry again: a combo box emits activated for that too, while
    // its index does not change. The count goes from 1 to 2 although the filter state stays equal
    // to the copy taken before.
    emit picker->activated(picker->currentIndex());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(filters.state(), before);
}

TEST_F(SearchBarTest, TheFilterSheetEndsTheUnresolvedViewAndIsToldToTheOverlayUntilItCloses)
{
    QTest::mouseClick(pendingButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(filters.state().showOnlyUnresolvedExpenses);
    EXPECT_EQ(pendingButton()->accessibleName(), QStringLiteral("Close"));
    // Turning the view on was itself told to the overlay; dropping that leaves only what the sheet
    // causes.
    overlays.clear();

    QTest::mouseClick(filterButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_FALSE(filters.state().showOnlyUnresolvedExpenses);
    auto *sheet = window.findChild<catalogue::PropertyFilterBottomSheet *>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(overlays, QList<bool> {true});
    // Neither the unresolved view nor the opening of the sheet asks for a search; only the closing
    // does.
    EXPECT_EQ(asked, 0);
    core::CraftedModal::of(sheet)->pop();
    ASSERT_TRUE(waitUntil([&] { return overlays.size() == 2; }, 2s));
    EXPECT_EQ(overlays, (QList<bool> {true, false}));
    EXPECT_EQ(asked, 1) << "however it closed, the search is applied again";
}

TEST_F(SearchBarTest, TheUnresolvedViewClearsTheAdvancedFiltersAndTheSearch)
{
    AdvancedFilterCriteria active;
    active.propertyTypes = {QStringLiteral("room")};
    filters.applyAdvancedFilters(active);
    filters.updateSearchQuery(QStringLiteral("tower"));
    // Without this check the later expectation that searching has ended could pass without
    // anything having been cleared.
    ASSERT_TRUE(filters.state().isSearching);

    QTest::mouseClick(pendingButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(filters.state().showOnlyUnresolvedExpenses);
    EXPECT_FALSE(filters.state().advancedFilters.hasActiveFilters());
    EXPECT_FALSE(filters.state().isSearching);
    EXPECT_EQ(filters.state().searchQuery, QString());
    QTest::mouseClick(pendingButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_FALSE(filters.state().showOnlyUnresolvedExpenses);
    // One value for each click: true when the view opened, false when it closed.
    EXPECT_EQ(overlays, (QList<bool> {true, false}));
    EXPECT_EQ(pendingButton()->accessibleName(), QStringLiteral("Pending"));
}

TEST_F(SearchBarTest, TheBadgeCountsTheCriteriaInForce)
{
    auto *badge = child<QLabel>("catalogueFilterBadge");
    EXPECT_FALSE(badge->isVisible());
    AdvancedFilterCriteria listed;
    // A flag set to false is still a criterion, so this one counts as 1; only an unset flag is
    // left out.
    listed.isPubliclyListed = false;
    // Three lists, three ranges and four flags make 10. Each list holds a single entry, so the
    // total does not show whether lists or their entries are counted.
    AdvancedFilterCriteria every;
    every.propertyTypes = {QStringLiteral("room")};
    every.propertyConditions = {core::AssetCondition::renovation};
    every.occupancyStatus = {QStringLiteral("vacant")};
    every.bedroomRange = {1, 10};
    every.bathroomRange = {0, 3};
    every.areaRange = {50, 10000};
    every.hasActiveIssues = true;
    every.hasDoubleOccupancy = false;
    every.hasOrphanLease = true;
    every.isPubliclyListed = true;
    for (const auto &[criteria, count] : {std::pair {listed, 1}, std::pair {every, 10}}) {
        filters.applyAdvancedFilters(criteria);
        EXPECT_TRUE(badge->isVisible());
        EXPECT_EQ(badge->text(), QString::number(count));
        // The count is also given to the button as its description, so a screen reader gets it
        // without the badge.
        EXPECT_EQ(filterButton()->accessibleDescription(), QString::number(count));
    }
    filters.clearAdvancedFilters();
    EXPECT_FALSE(badge->isVisible());
}

TEST_F(SearchBarTest, WhileTheTextBoxHasFocusTheControlsBesideItGiveWay)
{
    QWidget *leading = child<QWidget>("catalogueSearchLeading");
    QWidget *trailing = child<QWidget>("catalogueSearchTrailing");
    // Taken while both sides are still open, as the measure for the wider field below.
    const int fieldWidth = search()->width();
    search()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return bar->sidesShown() == 0; }, 2s));
    // The sides have reached their end value, but the layout may still have to apply it; the
    // widths are read only after that.
    drainEvents();
    for (QWidget *side : {leading, trailing}) {
        EXPECT_TRUE(side->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(side->width(), 0);
    }
    EXPECT_GT(search()->width(), fieldWidth);
    // Any focus outside the text box will do; here it moves to a control that had just given way.
    filterButton()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return bar->sidesShown() == 1; }, 2s));
    drainEvents();
    for (QWidget *side : {leading, trailing}) {
        EXPECT_FALSE(side->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(side->width(), side->sizeHint().width());
    }
}

// A glyph missing from the icon font would draw as an empty box.
TEST_F(SearchBarTest, EveryGlyphOfTheBarIsInTheIconFont)
{
    const QFontMetrics icons(QFont(core::KitIcon::family()));
    auto *picker = child<catalogue::PropertyDropdownPicker>("catalogueSearchType");
    // A set drops duplicates, so two search types sharing a glyph would leave fewer than 7.
    QSet<uint> glyphs;
    for (int i = 0; i < picker->count(); ++i)
        glyphs << picker->itemData(i, catalogue::PropertyDropdownPicker::glyphRole).toUInt();
    EXPECT_EQ(glyphs.size(), 7) << "each search type has a glyph of its own";
    glyphs << filterButton()->glyph() << pendingButton()->glyph();
    QTest::mouseClick(pendingButton(), Qt::LeftButton);
    // Read again after the click, because the button may draw another glyph while the view is on.
    glyphs << pendingButton()->glyph();
    for (uint glyph : glyphs)
        EXPECT_TRUE(icons.inFontUcs4(glyph)) << std::hex << glyph;
}

TEST(CatalogueHeader, ThePathFoldsAwayWhileSearchingOrShowingUnresolvedExpenses)
{
    catalogue::PropertyFilterCubit filters;
    core::Broadcast<bool> overlay;
    QList<int> taps;
    auto *bar = new PropertyCatalogueSearchBar(filters, new QLineEdit, overlay, [] {});
    auto *path
        = new catalogue::PropertyCatalogueBreadcrumbWrapper(filters, [&](int depth) { taps << depth; });
    catalogue::PropertyCatalogueHeader header(bar, path);
    path->setPath({QStringLiteral("Home"), QStringLiteral("Bole Site"), QStringLiteral("Tower A")});
    header.resize(900, header.sizeHint().height());
    header.show();
    drainEvents();
    // The height with the path unfolded; both later checks for an open header compare with it.
    const int open = header.sizeHint().height();
    ASSERT_GT(path->height(), 20);
    ASSERT_TRUE(path->bar()->isVisible());
    // A path set again while shown keeps its height.
    path->setPath({QStringLiteral("Home"), QStringLiteral("Bole Site"), QStringLiteral("Tower A")});
    drainEvents();
    EXPECT_EQ(header.sizeHint().height(), open);
    auto *home = header.findChild<QPushButton *>(QStringLiteral("catalogueCrumb0"));
    ASSERT_NE(home, nullptr);
    QTest::mouseClick(home, Qt::LeftButton);
    EXPECT_EQ(taps, QList<int> {0});
    EXPECT_FALSE(header.findChild<QPushButton *>(QStringLiteral("catalogueCrumb2"))->isEnabled())
        << "the level shown is not a step to take";

    // Searching and the unresolved view must each fold the path on their own, so each pass
    // switches on just one of them.
    for (const bool unresolved : {false, true}) {
        SCOPED_TRACE(unresolved);
        if (unresolved)
            filters.toggleUnresolvedExpensesFilter(true);
        else
            filters.toggleSearch(true);
        // Height 0 alone is not enough: the inner bar must be hidden too, or its buttons could
        // still take keyboard focus.
        ASSERT_TRUE(waitUntil([&] { return path->height() == 0 && !path->bar()->isVisible(); }, 2s));
        EXPECT_TRUE(header.isSearchingOrFiltering());
        // The path and the space above it are gone.
        EXPECT_EQ(header.sizeHint().height(), bar->sizeHint().height() + 8);
        filters.resetFilters();
        // Waiting for the full height again makes the second pass start from an open path.
        ASSERT_TRUE(
            waitUntil([&] { return path->bar()->isVisible() && header.sizeHint().height() == open; }, 2s));
    }
}

TEST(CatalogueSelection, OneLevelSelectsAtATimeAndTheAddButtonGivesWayMeanwhile)
{
    catalogue::CatalogueSelectionCoordinator coordinator;
    core::BulkSelectionController first, second;
    // The levels are joined to the coordinator only here: each change of a level calls update with
    // that level. The coordinator is the context object, so the connections end with it.
    for (auto *level : {&first, &second})
        QObject::connect(level, &core::BulkSelectionController::changed, &coordinator,
            [&coordinator, level] { coordinator.update(level); });
    QWidget shell;
    shell.resize(400, 300);
    auto *add = new QPushButton(QStringLiteral("Add Building"), &shell);
    // Differs from a push button's default policy, so the check at the end shows that the earlier
    // policy came back and not the default.
    add->setFocusPolicy(Qt::TabFocus);
    add->setToolTip(QStringLiteral("Add Building"));
    auto *visibility = new catalogue::CatalogueAddActionVisibility(add, coordinator);
    // The shell's own wish, kept apart from the selection: the button shows only while it is
    // wanted and no level selects.
    visibility->setWanted(true);
    shell.show();
    drainEvents();
    ASSERT_TRUE(add->isVisible());

    first.start();
    EXPECT_EQ(coordinator.value(), &first);
    // Mouse and keyboard are cut off at once, before the fade has ended, so a click during the
    // fade does nothing.
    EXPECT_FALSE(visibility->isUsable());
    EXPECT_TRUE(add->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(add->focusPolicy(), Qt::NoFocus);
    // Faded out, it is no longer there for a screen reader.
    ASSERT_TRUE(waitUntil([&] { return !add->isVisible(); }, 2s));

    second.start();
    EXPECT_FALSE(first.selectionMode()) << "the level before leaves selection mode";
    EXPECT_EQ(coordinator.value(), &second);
    EXPECT_FALSE(add->isVisible());

    coordinator.cancel();
    EXPECT_FALSE(second.selectionMode());
    EXPECT_EQ(coordinator.value(), nullptr);
    // The button is visible from the start of the fade in, so the wait also asks for the effect to
    // be gone, which marks its end.
    ASSERT_TRUE(waitUntil([&] { return add->isVisible() && !add->graphicsEffect(); }, 2s));
    EXPECT_TRUE(visibility->isUsable());
    EXPECT_FALSE(add->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(add->focusPolicy(), Qt::TabFocus);

    // A level that goes while selecting gives the button back; the shell's choice still holds.
    first.start();
    // The level is taken out without a cancel, as when its page goes away; the coordinator must
    // not keep pointing to it.
    coordinator.remove(&first);
    EXPECT_EQ(coordinator.value(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return add->isVisible(); }, 2s));
    // No level selects now, so the shell's wish alone hides the button, and without a wait.
    visibility->setWanted(false);
    EXPECT_FALSE(add->isVisible());
}

} // namespace searchbartest
