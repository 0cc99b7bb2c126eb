// The advanced filter sheet: its copy of the filters, the chips' set, choice and flag rules, the
// ranges, Clear All and Apply.

#include "core/kit/crafted_modal.h"
#include "core/kit/small_controls.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/filters/filter_range_slider.h"
#include "features/properties/presentation/widgets/filters/property_filter_sheet.h"
#include "support/event_loop.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace filtersheettest {

using catalogue::AdvancedFilterCriteria;
using catalogue::FilterRange;
using catalogue::PropertyFilterBottomSheet;

// The filters are declared before the sheet, so the sheet, which writes to them on Apply, is
// destroyed first.
class FilterSheetTest : public ::testing::Test {
protected:
    // Can be called again within a test: the new sheet is built from the filters' present state,
    // and the previous one is deleted on assignment. Showing it and draining the events lets the
    // layout settle, which the clicks and the visibility checks rely on.
    void open()
    {
        sheet = std::make_unique<PropertyFilterBottomSheet>(filters);
        sheet->resize(1000, 900);
        sheet->show();
        drainEvents();
    }
    core::CraftedChip *chip(const QString &value)
    {
        // Chips are found by object name, the prefix plus the value, so renaming either side
        // breaks the lookup. The value is printed on a miss to show which chip was absent.
        auto *found = sheet->findChild<core::CraftedChip *>(QStringLiteral("filterChip_") + value);
        EXPECT_NE(found, nullptr) << value.toStdString();
        return found;
    }
    void tap(const QString &value) { QTest::mouseClick(chip(value), Qt::LeftButton); }
    QWidget *button(const char *name) { return sheet->findChild<QWidget *>(QString::fromLatin1(name)); }

    catalogue::PropertyFilterCubit filters;
    std::unique_ptr<PropertyFilterBottomSheet> sheet;
};

// Walks through the three kinds of chip in one sheet: sets that collect values, choices between
// yes, no and none, and flags that are either true or none.
TEST_F(FilterSheetTest, ChipsFollowTheirSectionsRules)
{
    open();
    // Room is tapped once and stays; site is tapped twice and drops out, which leaves the set with
    // room alone.
    tap(QStringLiteral("room"));
    tap(QStringLiteral("site"));
    tap(QStringLiteral("site"));
    EXPECT_EQ(sheet->criteria().propertyTypes, (QSet<QString> {"room"}));
    // These two chips belong to different sets, so each tap must land in its own criterion and
    // leave the other as it was.
    tap(QStringLiteral("moveInReady"));
    tap(QStringLiteral("partiallyOccupied"));
    EXPECT_EQ(sheet->criteria().propertyConditions,
        (QSet<core::AssetCondition> {core::AssetCondition::moveInReady}));
    EXPECT_EQ(sheet->criteria().occupancyStatus, (QSet<QString> {"partiallyOccupied"}));

    // A choice tapped twice is none again; the other choice switches straight over.
    tap(QStringLiteral("published"));
    // The criterion is an optional bool, so "no choice" and "not published" are different values:
    // the first does not filter, the second does.
    EXPECT_EQ(sheet->criteria().isPubliclyListed, true);
    tap(QStringLiteral("published"));
    EXPECT_EQ(sheet->criteria().isPubliclyListed, std::nullopt);
    tap(QStringLiteral("published"));
    tap(QStringLiteral("notPublished"));
    EXPECT_EQ(sheet->criteria().isPubliclyListed, false);
    // Goes from true to false without passing through none, as with the published pair above.
    tap(QStringLiteral("unresolvedTasks"));
    tap(QStringLiteral("noUnresolvedTasks"));
    EXPECT_EQ(sheet->criteria().hasActiveIssues, false);
    // A conflict flag is true or none.
    tap(QStringLiteral("orphanLease"));
    EXPECT_EQ(sheet->criteria().hasOrphanLease, true);
    tap(QStringLiteral("orphanLease"));
    EXPECT_EQ(sheet->criteria().hasOrphanLease, std::nullopt);

    // The chips are asked as well as the criteria, because a chip could keep an old look after its
    // value changed. Site was switched on and off again, and notPublished took over from
    // published.
    EXPECT_TRUE(chip(QStringLiteral("room"))->isSelected());
    EXPECT_FALSE(chip(QStringLiteral("site"))->isSelected());
    EXPECT_TRUE(chip(QStringLiteral("notPublished"))->isSelected());
    // Nothing reached the filters yet.
    EXPECT_FALSE(filters.state().advancedFilters.hasActiveFilters());
}

// Goes through three sheets over the same filters: cleared and dropped, applied unchanged, then
// cleared and applied. The second and third open on the floor filter again, which shows that the
// first sheet's clearing stayed in its own copy.
TEST_F(FilterSheetTest, OnlyApplyHandsTheCopyToTheFilters)
{
    AdvancedFilterCriteria active;
    active.propertyTypes = {QStringLiteral("floor")};
    active.bedroomRange = {1, 4};
    filters.applyAdvancedFilters(active);
    // Taken after the filters were applied, so the comparisons below cover the whole state, search
    // mode included, and not just the criteria.
    const catalogue::PropertyFilterState before = filters.state();

    open();
    EXPECT_TRUE(chip(QStringLiteral("floor"))->isSelected());
    EXPECT_TRUE(button("filterClearAll")->isVisible());
    // Besides the criteria, the button itself and the floor chip must follow, since Clear All
    // hides once nothing is left to clear.
    QTest::mouseClick(button("filterClearAll"), Qt::LeftButton);
    EXPECT_FALSE(sheet->criteria().hasActiveFilters());
    EXPECT_FALSE(button("filterClearAll")->isVisible());
    EXPECT_FALSE(chip(QStringLiteral("floor"))->isSelected());
    // Closed without Apply: the filters stay as they were.
    sheet.reset();
    // Destroying the sheet must not count as applying it.
    EXPECT_EQ(filters.state(), before);

    // Apply without a change leaves the same state.
    open();
    QTest::mouseClick(button("filterApply"), Qt::LeftButton);
    EXPECT_EQ(filters.state(), before);

    // The floor type and the bedroom range 1 to 4 are still in the filters, so this sheet again
    // has something to clear.
    open();
    QTest::mouseClick(button("filterClearAll"), Qt::LeftButton);
    QTest::mouseClick(button("filterApply"), Qt::LeftButton);
    EXPECT_FALSE(filters.state().advancedFilters.hasActiveFilters());
    // Search mode stays until the page's next search pass.
    EXPECT_TRUE(filters.state().isSearching);
}

// Moves one range by keyboard and another by mouse, and checks that the text, the criterion and
// the clear button stay in step.
TEST_F(FilterSheetTest, RangesShowTheirValuesAndComeBackToTheirDefaults)
{
    open();
    auto *areaText = sheet->findChild<QLabel *>(QStringLiteral("filterRangeText_propertyArea"));
    ASSERT_NE(areaText, nullptr);
    EXPECT_EQ(areaText->text(), QStringLiteral("0 sqm - 10000 sqm"));
    auto *bedrooms
        = sheet->findChild<catalogue::FilterRangeSlider *>(QStringLiteral("filterRange_bedroomCount"));
    auto *clear = sheet->findChild<QToolButton *>(QStringLiteral("filterRangeClear_bedroomCount"));
    ASSERT_TRUE(bedrooms && clear);
    EXPECT_FALSE(clear->isVisible());

    // From the keyboard: the end thumb (after Tab) one step down.
    bedrooms->setFocus(Qt::TabFocusReason);
    // Tab moves from the start thumb to the end thumb inside the slider before it may leave the
    // widget; the end thumb has index 1.
    QTest::keyClick(bedrooms, Qt::Key_Tab);
    EXPECT_EQ(bedrooms->focusedThumb(), 1);
    QTest::keyClick(bedrooms, Qt::Key_Left);
    // The default is 0 to 10 and a key press moves one step, so Left on the end thumb gives 0 to
    // 9. Right brings it back to 10 below, which hides the clear button again.
    EXPECT_EQ(sheet->criteria().bedroomRange, (FilterRange {0, 9}));
    EXPECT_TRUE(clear->isVisible());
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("filterRangeText_bedroomCount"))->text(),
        QStringLiteral("0 - 9"));
    QTest::keyClick(bedrooms, Qt::Key_Right);
    EXPECT_FALSE(clear->isVisible());

    // A press near the start thumb drags it.
    auto *area = sheet->findChild<catalogue::FilterRangeSlider *>(QStringLiteral("filterRange_propertyArea"));
    const int y = area->height() - 12;
    // A quarter of the width is nearer to the start thumb at 0 than to the end thumb at 10000, so
    // the start moves and the end stays. The exact value depends on the laid-out width, so the
    // check asks just for more than 0.
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(area->width() / 4, y));
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(area->width() / 4, y));
    EXPECT_GT(sheet->criteria().areaRange.start, 0);
    EXPECT_EQ(sheet->criteria().areaRange.end, 10000);
    auto *areaClear = sheet->findChild<QToolButton *>(QStringLiteral("filterRangeClear_propertyArea"));
    QTest::mouseClick(areaClear, Qt::LeftButton);
    EXPECT_EQ(sheet->criteria().areaRange, (FilterRange {0, 10000}));
}

// A criterion counts when it is set or differs from its default, whatever its value.
TEST(FilterSheetCount, OneForEachCriterionThatFilters)
{
    AdvancedFilterCriteria c;
    EXPECT_EQ(PropertyFilterBottomSheet::countActiveFilters(c), 0);
    // False is a choice of its own here, so it counts as one filter; a test for truth instead of
    // presence would give 0.
    c.isPubliclyListed = false;
    EXPECT_EQ(PropertyFilterBottomSheet::countActiveFilters(c), 1);
    // Nine more criteria join the one above, giving 10. The ranges count when one end has moved:
    // bedrooms by their start, bathrooms by their end, the area by its start. A range is one
    // filter, not two.
    c.propertyTypes = {QStringLiteral("room")};
    c.propertyConditions = {core::AssetCondition::renovation};
    c.occupancyStatus = {QStringLiteral("vacant")};
    c.bedroomRange = {1, 10};
    c.bathroomRange = {0, 2};
    c.areaRange = {100, 10000};
    c.hasActiveIssues = true;
    c.hasDoubleOccupancy = true;
    c.hasOrphanLease = true;
    EXPECT_EQ(PropertyFilterBottomSheet::countActiveFilters(c), 10);
}

// The sheet's sections are measured inside its scroll area; the modal must still hear of their
// height, also when a narrow sheet was opened before (the dialog came out a strip of its footer).
TEST(FilterSheetModal, AWideSheetIsAsTallAsItsSectionsAskAfterANarrowOne)
{
    // Declared before the host, so the filters outlive a sheet that is still a child of the host
    // when the test ends.
    catalogue::PropertyFilterCubit filters;
    QWidget host;
    // The wait's condition is never true, so it simply runs the event loop for 400 ms to let the
    // modal open and settle. The lookup returns the first sheet found under the host, so an
    // earlier one must be gone before the next call.
    const auto openedSheet = [&]() -> PropertyFilterBottomSheet * {
        PropertyFilterBottomSheet::open(&host, filters);
        waitUntil([] { return false; }, std::chrono::milliseconds(400));
        return host.findChild<PropertyFilterBottomSheet *>();
    };
    host.resize(400, 800);
    host.show();
    drainEvents();
    PropertyFilterBottomSheet *narrow = openedSheet();
    ASSERT_NE(narrow, nullptr);
    core::CraftedModal::of(narrow)->pop();
    // The closed sheet is deleted through a deferred event, which is delivered here by hand on
    // each try. Without waiting for that, the next lookup could return the narrow sheet and
    // measure the wrong one.
    ASSERT_TRUE(waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !host.findChild<PropertyFilterBottomSheet *>();
        },
        std::chrono::seconds(2)));
    host.resize(1280, 720);
    drainEvents();
    PropertyFilterBottomSheet *wide = openedSheet();
    ASSERT_NE(wide, nullptr);
    // The sections ask for more than the window has: the sheet takes most of its height.
    EXPECT_GT(wide->height(), 720 / 2) << wide->sizeHint().height();
    // Closes the modal while the host and the filters still exist.
    core::CraftedModal::of(wide)->pop();
    drainEvents();
}

} // namespace filtersheettest
