#include "features/properties/presentation/pages/details/property_details_pager.h"
#include "features/properties/presentation/pages/details/property_segmented_tabs.h"

#include "core/kit/kit_theme.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <QApplication>
#include <QButtonGroup>
#include <QTest>

using namespace properties;

namespace {

// The thumb has no inset at the control's own ends: the left end in left-to-right text is the
// first segment, in right-to-left text the last.
TEST(SegmentThumb, InsetsOnlyTheSidesThatTouchAnotherSegment)
{
    const QRectF segment(100, 0, 80, 36);
    struct Case {
        Qt::LayoutDirection direction;
        bool first, last;
        double left, right;
    };
    const Case cases[] = {
        {Qt::LeftToRight, true, false, 100, 177},
        {Qt::LeftToRight, false, true, 103, 180},
        {Qt::LeftToRight, false, false, 103, 177},
        {Qt::LeftToRight, true, true, 100, 180},
        {Qt::RightToLeft, true, false, 103, 180},
        {Qt::RightToLeft, false, true, 100, 177},
    };
    for (const Case &c : cases) {
        const QRectF thumb = segmentThumbRect(segment, c.first, c.last, c.direction);
        EXPECT_DOUBLE_EQ(thumb.left(), c.left) << c.first << c.last << int(c.direction);
        EXPECT_DOUBLE_EQ(thumb.right(), c.right) << c.first << c.last << int(c.direction);
        EXPECT_DOUBLE_EQ(thumb.height(), 36);
    }
    EXPECT_TRUE(segmentThumbRect(QRectF(0, 0, 0, 36), true, true, Qt::LeftToRight).isEmpty());
}

// The thumb lies under the chosen segment once the slide ends, also after a segment before it was
// hidden; the arrows move the choice among the shown segments.
TEST(SegmentedTabs, TheThumbFollowsTheChoiceAndTheArrowsMoveIt)
{
    PropertySegmentedTabs tabs;
    PropertySegmentButton *segments[3];
    for (int i = 0; i < 3; ++i) {
        segments[i] = tabs.addSegment(i, 0xe88a, QStringLiteral("segment-%1").arg(i));
        segments[i]->setText(QStringLiteral("Segment %1").arg(i));
    }
    segments[0]->setChecked(true);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return tabs.thumb().left() == QRectF(segments[0]->geometry()).left(); }, 2000));
    EXPECT_DOUBLE_EQ(tabs.thumb().right(), QRectF(segments[0]->geometry()).right() - 3);

    segments[2]->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return tabs.thumb().right() == QRectF(segments[2]->geometry()).right(); }, 2000))
        << tabs.thumb().right() << " " << QRectF(segments[2]->geometry()).right();

    segments[1]->hide();
    QApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return tabs.thumb().right() == QRectF(segments[2]->geometry()).right(); }, 2000));
    segments[2]->setFocus();
    QTest::keyClick(segments[2], Qt::Key_Left);
    EXPECT_EQ(tabs.group()->checkedId(), 0) << "the hidden segment is passed over";
    QTest::keyClick(segments[0], Qt::Key_Left);
    EXPECT_EQ(tabs.group()->checkedId(), 0);
}

// The badge shows while either count is above 0: in the log type's tint when the first count
// shows, the neutral colour when only the second does; it stands over the top end corner.
TEST(SegmentLabel, TheBadgeFollowsItsCountsAndType)
{
    const Theme &theme = core::KitTheme::current();
    struct Case {
        int count, secondary;
        std::optional<core::LogType> type;
        std::optional<QRgb> color; // none: no badge
    };
    const Case cases[] = {
        {3, 5, core::LogType::expense, 0xFFC62828},
        {0, 5, core::LogType::expense, theme.scheme.onSurfaceVariant},
        {0, 0, core::LogType::expense, std::nullopt},
        {2, 0, core::LogType::issue, 0xFFEF6C00},
        {1, 0, std::nullopt, 0xFFEF6C00},
    };
    const QRectF segment(40, 20, 120, 36);
    for (const Case &c : cases) {
        catalogue::PropertySegmentLabel label {.icon = 0xe88a,
            .label = QStringLiteral("Expenses"),
            .count = c.count,
            .secondaryCount = c.secondary,
            .logType = c.type};
        EXPECT_EQ(label.hasBadge(), c.color.has_value()) << c.count << c.secondary;
        const QRectF badge = label.badgeRect(segment, Qt::LeftToRight);
        if (!c.color) {
            EXPECT_TRUE(badge.isEmpty());
            continue;
        }
        EXPECT_EQ(label.badgeColor(theme), *c.color) << c.count << c.secondary;
        EXPECT_DOUBLE_EQ(badge.top(), 12);
        EXPECT_DOUBLE_EQ(badge.right(), 168);
        EXPECT_GE(badge.width(), 20);
        EXPECT_GE(badge.height(), 20);
        EXPECT_DOUBLE_EQ(label.badgeRect(segment, Qt::RightToLeft).left(), 32);
    }
    catalogue::PropertySegmentLabel one {.label = QStringLiteral("Issues"), .count = 3};
    catalogue::PropertySegmentLabel both = one;
    both.secondaryCount = 5;
    EXPECT_GT(
        both.badgeRect(segment, Qt::LeftToRight).width(), one.badgeRect(segment, Qt::LeftToRight).width())
        << "both counts and the divider between them";
}

// A badge is drawn above the neighbouring segment and the strip's edge; the ends follow the
// shown segments.
TEST(SegmentedTabs, ABadgeStandsAboveItsNeighboursAndTheEndsFollowTheShownSegments)
{
    PropertySegmentedTabs tabs;
    tabs.setBadgeRoom(true);
    PropertySegmentButton *segments[3];
    const char *names[] = {"Property", "Expenses", "Issues"};
    for (int i = 0; i < 3; ++i) {
        segments[i] = tabs.addSegment(i, 0xe88a, QStringLiteral("segment-%1").arg(i));
        segments[i]->setText(QString::fromLatin1(names[i]));
    }
    segments[0]->setChecked(true);
    segments[1]->setCounts(4, 0, core::LogType::expense);
    segments[2]->setCounts(0, 2, core::LogType::issue);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tabs.thumb().isEmpty(); }, 2000));

    EXPECT_TRUE(segments[0]->label().isFirst);
    EXPECT_FALSE(segments[1]->label().isFirst || segments[1]->label().isLast);
    EXPECT_TRUE(segments[2]->label().isLast);
    const QRectF badge = tabs.badgeRect(segments[1]);
    EXPECT_GT(badge.right(), segments[1]->geometry().right()) << "over the next segment";
    EXPECT_GE(badge.top(), 0) << "inside the strip's room";
    EXPECT_LT(badge.top(), segments[1]->geometry().top());
    EXPECT_LE(tabs.badgeRect(segments[2]).right(), tabs.width());

    const QImage picture = tabs.grab().toImage();
    const QColor over = picture.pixelColor(
        QPoint(int(segments[1]->geometry().right()) + 3, int(badge.center().y()))); // on the neighbour
    EXPECT_GT(over.red(), 150);
    EXPECT_LT(over.green(), 90) << "the expense badge's red";

    segments[2]->hide();
    QApplication::processEvents();
    EXPECT_TRUE(segments[1]->label().isLast);
}

} // namespace

namespace {

// Both pages move the same way: the next page comes in from the end side, an earlier one from the
// start side, mirrored in right-to-left text.
TEST(DetailsPager, BothPagesSlideTheWayOfTheMove)
{
    struct Case {
        double progress;
        bool forward, rtl;
        int from, to;
    };
    const Case cases[] = {
        {0, true, false, 0, 400},
        {0.5, true, false, -200, 200},
        {1, true, false, -400, 0},
        {0, false, false, 0, -400},
        {0.25, false, false, 100, -300},
        {0, true, true, 0, -400},
        {0.5, false, true, -200, 200},
    };
    for (const Case &c : cases) {
        const auto [from, to] = pagerSlideOffsets(c.progress, 400, c.forward, c.rtl);
        EXPECT_EQ(from, c.from) << c.progress << c.forward << c.rtl;
        EXPECT_EQ(to, c.to) << c.progress << c.forward << c.rtl;
    }
}

// The new page takes input at once while the pictures slide; a later move takes over from a running
// slide and a jump ends it.
TEST(DetailsPager, ThePageShowsAtOnceUnderOneSlide)
{
    QWidget host;
    auto *pager = new PropertyDetailsPager(&host);
    QWidget *pages[3];
    for (QWidget *&page : pages)
        pager->addWidget(page = new QWidget);
    host.resize(400, 300);
    pager->resize(400, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const auto slides = [&] {
        int shown = 0;
        for (const QWidget *each :
            pager->findChildren<QWidget *>(QStringLiteral("asset-property-pages-slide")))
            shown += each->isVisible() ? 1 : 0;
        return shown;
    };
    pager->showPage(pages[1], true);
    EXPECT_EQ(pager->currentWidget(), pages[1]);
    EXPECT_EQ(slides(), 1);
    pager->showPage(pages[2], true);
    EXPECT_EQ(pager->currentWidget(), pages[2]);
    EXPECT_EQ(slides(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return slides() == 0; }, 5000)) << "the slide ends by itself";
    pager->showPage(pages[0], true);
    pager->showPage(pages[1], false);
    EXPECT_EQ(pager->currentWidget(), pages[1]);
    EXPECT_EQ(slides(), 0);
    pager->showPage(pages[1], true);
    EXPECT_EQ(slides(), 0) << "the shown page does not move";
}

} // namespace
