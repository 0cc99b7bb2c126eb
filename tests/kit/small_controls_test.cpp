/*
 * Drives the kit's small controls as live widgets: each test builds one, sends it clicks, keys or
 * setter calls, and reads the outcome back through signals, colours, geometry, focus policies or
 * painted pixels. Theme state is shared through KitTheme::instance(), so the fixture resets the
 * gallery before every test and the one that sets a theme itself resets again at its end. Expected
 * sizes are worked out from the widget's own resize() call, so changing a size here means redoing
 * the numbers below it. The last test hands a builder to Gallery::capture, which gets a column of
 * the controls together.
 */
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "gallery.h"
#include "support/event_loop.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class SmallControlsTest : public ::testing::Test {
protected:
    // A theme set through KitTheme::instance() would otherwise carry over into the next test,
    // which compares exact colours and widths.
    void SetUp() override { Gallery::reset(); }
};

TEST_F(SmallControlsTest, ListTileRunsOnTapByMouseAndKeyboard)
{
    auto *title = new QLabel("Title");
    core::CraftedListTile tile({.title = title});
    tile.resize(300, 48);
    tile.show();
    QSignalSpy spy(&tile, &core::CraftedListTile::tapped);
    // (150, 24) is the middle of the 300 × 48 tile. The click is the first tap and Space, sent
    // once the tile has the focus, is the second, hence a count of 2.
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(150, 24));
    tile.setFocus();
    QTest::keyClick(&tile, Qt::Key_Space);
    EXPECT_EQ(spy.count(), 2);
    // Without leading and trailing the content column takes the whole row.
    EXPECT_EQ(title->width(), 300);
}

TEST_F(SmallControlsTest, SeparatorsBetweenParts)
{
    // The separator is 0, a value none of the inputs holds, so what was inserted can be told from
    // what was there. Three items get two separators; one item or none gets none, so nothing leads
    // or trails.
    auto sep = [] { return 0; };
    EXPECT_TRUE(core::withSeparator(QList<int> {}, sep).isEmpty());
    EXPECT_EQ(core::withSeparator(QList<int> {7}, sep), QList<int> {7});
    EXPECT_EQ(core::withSeparator(QList<int> {1, 2, 3}, sep), (QList<int> {1, 0, 2, 0, 3}));
}

TEST_F(SmallControlsTest, ChipColoursFollowSelectionAndPalette)
{
    core::CraftedChip chip("Rented", core::KitIcon::checkCircle);
    // An explicit background counts only while the chip is unselected: after setSelected(true) the
    // fill is the theme's colour again, not this white.
    chip.setBackgroundColor(0xFFFFFFFF);
    EXPECT_EQ(chip.fillColor(), 0xFFFFFFFFu);
    EXPECT_EQ(chip.foregroundColor(), core::KitTheme::current().scheme.onSurfaceVariant);
    // The chip already exists when the theme changes, so the black fill and white text expected
    // below show that it reads the palette when asked rather than keeping the colours it was built
    // with.
    core::KitTheme::instance().setTheme(AppTheme::light(core::AppFont::roboto, false, 0xFF000000));
    chip.setSelected(true);
    EXPECT_EQ(chip.fillColor(), 0xFF000000u);
    EXPECT_EQ(chip.foregroundColor(), 0xFFFFFFFFu);
    EXPECT_EQ(chip.accessibleName(), "Rented");
    Gallery::reset();
}

// A chip without an icon draws no missing-glyph box where the icon would be, and its label starts
// at the padding.
TEST_F(SmallControlsTest, AChipWithoutAnIconPaintsOnlyItsLabel)
{
    core::CraftedChip plain(QString(), 0);
    plain.resize(80, 28);
    const QImage picture = plain.grab().toImage();
    const QRgb fill = plain.fillColor();
    int other = 0;
    // The sampled block covers x 6 to 39 and y 6 to 21 of the 80 × 28 chip, which stays clear of
    // the edges and corners, where the paint may rightly differ from the fill.
    for (int y = 6; y < 22; ++y)
        for (int x = 6; x < 40; ++x)
            other += picture.pixel(x, y) != fill;
    EXPECT_EQ(other, 0) << "pixels that are not the chip's fill where the icon would be";
    core::CraftedChip withIcon(QStringLiteral("Waived"), core::KitIcon::checkCircle);
    core::CraftedChip without(QStringLiteral("Waived"), 0);
    // Both chips carry the same text, so the whole difference of 24 is room taken for the icon; a
    // chip whose icon is 0 must not reserve it.
    EXPECT_EQ(withIcon.sizeHint().width() - without.sizeHint().width(), 24);
}

TEST_F(SmallControlsTest, SegmentedToggleSharesTheWidth)
{
    // Values run from 1 and indices from 0, so a mix-up of the two shows: value 2 sits at index 1.
    core::CraftedSegmentedToggle toggle({{1, "One"}, {2, "Two"}, {3, "Three"}});
    toggle.resize(304, 44);
    // 304 − 8 of padding − two gaps of 4 leaves three segments of 96.
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(toggle.segmentRect(i).width(), 96.0);
    EXPECT_DOUBLE_EQ(toggle.segmentRect(1).left() - toggle.segmentRect(0).right(), 4.0);
    // A value that no segment has clears the selection to -1 instead of leaving the former one in
    // place.
    toggle.setSelectedValue(9);
    EXPECT_EQ(toggle.selectedIndex(), -1);
    toggle.setSelectedValue(2);
    EXPECT_EQ(toggle.selectedIndex(), 1);

    toggle.show();
    QSignalSpy spy(&toggle, &core::CraftedSegmentedToggle::changed);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.segmentRect(2).center().toPoint());
    toggle.setFocus();
    // The click on the third segment reports value 3. Left and Return together add exactly one
    // more signal, for the neighbour with value 2.
    QTest::keyClick(&toggle, Qt::Key_Left);
    QTest::keyClick(&toggle, Qt::Key_Return);
    // Has to stop the test on a wrong count, because the next lines index into the spy.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toInt(), 3);
    EXPECT_EQ(spy[1][0].toInt(), 2);
}

TEST_F(SmallControlsTest, SegmentedToggleAtItsOwnMeasureShowsEveryLabelWhole)
{
    // The words of a pair differ in length while the segments share the width equally, so the
    // measure has to follow the longer one. The last pair is in Ethiopic script, which needs other
    // glyphs than the Latin pairs.
    const QList<QStringList> pairs {{"Expenses", "Issues"}, {"Duration", "End date"}, {"One", "Three"},
        {"Payments", "Repairs"}, {QString::fromUtf8("ወጪዎች"), QString::fromUtf8("ችግሮች")}};
    for (const QStringList &labels : pairs) {
        for (const char32_t icon : {char32_t(0), core::KitIcon::search}) {
            core::CraftedSegmentedToggle toggle({{1, labels[0], icon}, {2, labels[1], icon}});
            // Sized once, before the selection changes, so the measure must be wide enough for
            // both labels whichever of them is selected.
            toggle.resize(toggle.sizeHint());
            for (const int selected : {1, 2}) {
                toggle.setSelectedValue(selected);
                for (int i = 0; i < 2; ++i)
                    EXPECT_EQ(toggle.shownLabel(i), labels[i]) << labels.join('/').toStdString() << " icon "
                                                               << (icon != 0) << " selected " << selected;
            }
        }
    }
    // Squeezed below its measure, the label is cut rather than drawn over its neighbour.
    core::CraftedSegmentedToggle narrow({{1, "Expenses", core::KitIcon::search}, {2, "Issues"}});
    // Three quarters of the natural width cannot hold "Expenses" beside its icon; the cut label
    // must then end in the ellipsis, U+2026.
    narrow.resize(narrow.sizeHint().width() * 3 / 4, narrow.sizeHint().height());
    EXPECT_TRUE(narrow.shownLabel(0).endsWith(QChar(0x2026))) << narrow.shownLabel(0).toStdString();
}

TEST_F(SmallControlsTest, SkeletonHidesAndRestoresItsChild)
{
    auto *content = new QWidget;
    auto *field = new QLineEdit(content);
    // Set explicitly so that the value to be restored is known. Loading replaces it with NoFocus,
    // which keeps Tab from reaching a field nobody can see, and setLoading(false) has to bring
    // back the field's own policy.
    field->setFocusPolicy(Qt::StrongFocus);
    core::AppSkeleton skeleton(content, true);
    EXPECT_EQ(field->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(skeleton.accessibleName(), "Loading content");
    skeleton.setLoading(false);
    EXPECT_EQ(field->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(skeleton.child(), content);
    EXPECT_TRUE(skeleton.accessibleName().isEmpty());

    // One sweep per period; under reduced motion the shimmer stands.
    EXPECT_DOUBLE_EQ(core::AppSkeleton::sweepAt(0, false), -0.5);
    // The period is 1300 ms: halfway, at 650, the sweep has gone from -0.5 to 0.5, and at 1300 it
    // starts over at -0.5.
    EXPECT_DOUBLE_EQ(core::AppSkeleton::sweepAt(650, false), 0.5);
    EXPECT_DOUBLE_EQ(core::AppSkeleton::sweepAt(1300, false), -0.5);
    EXPECT_NEAR(core::AppSkeleton::sweepAt(650, true), -0.5, 1e-4);
}

TEST_F(SmallControlsTest, TextBlockLines)
{
    core::AppSkeletonTextBlock block;
    block.resize(400, 320);
    block.show();
    // The bones get their widths from a layout pass, which may still be waiting in the event queue
    // after show().
    drainEvents();
    auto *first = block.findChild<core::AppSkeletonBone *>("line0");
    auto *last = block.findChild<core::AppSkeletonBone *>("line9");
    ASSERT_TRUE(first && last);
    EXPECT_EQ(first->width(), 400 - 32);
    // The last line is shorter, 0.62 of the 368 left after 32 of padding: 228.16, which a
    // whole-pixel width can only meet within a tolerance.
    EXPECT_NEAR(last->width(), 0.62 * (400 - 32), 2);
}

TEST_F(SmallControlsTest, Gallery)
{
    Gallery::capture("small-controls", [] {
        // The root has no parent and is returned to the caller; the controls become its children
        // through the layouts, so deleting the root deletes them too.
        auto *w = new QWidget;
        w->resize(420, 420);
        auto *col = new QVBoxLayout(w);
        auto *row = new QHBoxLayout;
        auto *a = new core::CraftedChip(core::kitText("search"), core::KitIcon::search);
        a->setSelected(true);
        row->addWidget(a);
        row->addWidget(new core::CraftedChip(core::kitText("noneOption"), core::KitIcon::close));
        row->addWidget(new core::LoadingSpinner(18));
        row->addStretch();
        col->addLayout(row);
        auto *toggle = new core::CraftedSegmentedToggle({{1, core::kitText("search"), core::KitIcon::search},
            {2, core::kitText("close")}, {3, core::kitText("ok")}});
        toggle->setSelectedValue(1);
        col->addWidget(toggle);
        auto *tile = new core::CraftedListTile({.title = new QLabel(core::kitText("loadingContent")),
            .subtitle = new QLabel(core::kitText("toastInfoDetail"))});
        tile->setColor(core::KitTheme::current().scheme.surfaceContainerLow);
        tile->setPadding({12, 8, 12, 8});
        col->addWidget(tile);
        // The stretch of 1 gives the text block the height that the other rows leave over.
        col->addWidget(new core::AppSkeletonTextBlock, 1);
        col->addWidget(new core::CraftedLoadingIndicator);
        return w;
    });
}

} // namespace
