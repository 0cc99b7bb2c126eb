/*
 * Checks the pure arithmetic behind the dashboard's charts, with no page or database: the split of
 * a pie into slices and placed labels, the texts and layout of the yearly chart, and the widths at
 * which the discover view changes its columns. The pie cases feed plain values through one builder
 * and measure the sections it returns, in coordinates whose origin is the centre of the area and
 * whose y grows downwards. The yearly cases go from a date to month periods and from period rows
 * to the axis and totals. The calendar type is process-wide state, so the case that switches it
 * must switch it back.
 */
#include "core/ethiopian_calendar_service.h"
#include "features/dashboard/presentation/widgets/dashboard_discover_view.h"
#include "features/dashboard/presentation/widgets/pie_chart_helper.h"
#include "features/dashboard/presentation/widgets/yearly_financial_chart.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>

#include <cmath>
#include <numbers>

namespace {

using lease::PieChartHelper::adjustedValues;
using lease::PieChartHelper::buildSectionsWithMinSize;

// No check reads the colour or the title, so every slice gets the same ones and only the values
// differ.
QList<lease::PieSliceConfig> slices(const QList<qint64> &values)
{
    QList<lease::PieSliceConfig> out;
    for (qint64 v : values)
        out.append({0xFF000000, v, QStringLiteral("Slice")});
    return out;
}

// The floor is 1.5 percent of the total: of 1001 that is 15.015, so the slice of 1 is raised to it
// and the slice of 1000 gives up the 14.015 it gained, down to 985.985.
TEST(PieChartHelper, EveryNonEmptySliceKeepsOneAndAHalfPercentTakenFromTheLargerOnes)
{
    struct Case {
        QList<double> values;
        QList<double> drawn;
    };
    for (const Case &c : {
             Case {{1000, 1}, {985.985, 15.015}},
             Case {{10, 0, 0}, {10, 0, 0}},
             Case {{0, 0}, {0, 0}},
             Case {{50, 50}, {50, 50}},
         }) {
        const QList<double> drawn = adjustedValues(c.values);
        ASSERT_EQ(drawn.size(), c.drawn.size());
        double sum = 0, total = 0;
        for (int i = 0; i < drawn.size(); ++i) {
            EXPECT_NEAR(drawn[i], c.drawn[i], 1e-9) << i;
            sum += drawn[i];
            total += c.values[i];
        }
        // The raise is only a shift between slices; a sum that grew would draw more than a full
        // circle.
        EXPECT_NEAR(sum, total, 1e-9);
    }
}

TEST(PieChartHelper, NoSectionsWithoutATotalAndZeroSlicesHaveNoLabel)
{
    const QFont font = QApplication::font();
    // The last argument is the index of the touched slice; -1 means none is.
    EXPECT_TRUE(buildSectionsWithMinSize({400, 268}, font, slices({0, 0, 0}), -1).isEmpty());
    const QList<lease::PieSection> one = buildSectionsWithMinSize({400, 268}, font, slices({10, 0, 0}), -1);
    ASSERT_EQ(one.size(), 3);
    // The only slice with a value takes the whole circle, 2π, while the two zero slices still keep
    // their places in the list, so an index into the sections stays an index into the values.
    EXPECT_NEAR(one[0].sweep, 2 * std::numbers::pi, 1e-9);
    EXPECT_FALSE(one[1].hasBadge());
    EXPECT_FALSE(one[2].spreadable);
}

TEST(PieChartHelper, LabelsOnASideStayApartInsideTheAreaAndOutsideTheRing)
{
    const QFont font = QApplication::font();
    const QSizeF area(360, 268);
    // Many small slices crowd the right side.
    const QList<lease::PieSection> sections
        = buildSectionsWithMinSize(area, font, slices({1, 1, 1, 1, 1, 1, 1, 1, 200}), -1);
    // These point into the sections list, which must stay unchanged for as long as they are used.
    QList<const lease::PieSection *> right;
    for (const lease::PieSection &s : sections)
        if (s.spreadable && s.anchor.x() >= 0)
            right.append(&s);
    // Only neighbours from top to bottom are compared below, so the labels have to be in the order
    // of their height first.
    std::sort(right.begin(), right.end(), [](auto *a, auto *b) { return a->position.y() < b->position.y(); });
    ASSERT_GE(right.size(), 4);
    // A position is the centre of its label, so half the height on either side gives the edges;
    // the lower label's top must be 8 pixels or more below the upper one's bottom.
    for (int i = 1; i < right.size(); ++i)
        EXPECT_GE(right[i]->position.y() - right[i]->size.height() / 2,
            right[i - 1]->position.y() + right[i - 1]->size.height() / 2 + 8 - 1e-6);
    // The bottom margin is never given up.
    EXPECT_LE(right.last()->position.y() + right.last()->size.height() / 2, area.height() / 2 - 4 + 1e-6);
    for (const lease::PieSection &s : sections) {
        if (!s.spreadable)
            continue;
        EXPECT_LE(std::abs(s.position.x()) + s.size.width() / 2, area.width() / 2 + 1e-6);
        // The box keeps clear of the ring plus its gap.
        const double h = std::max(std::abs(s.position.y()) - s.size.height() / 2, 0.0);
        // Together with h this gives the point of the box nearest to the centre; h is 0 when the
        // box reaches across the horizontal axis, where its side is nearest and not a corner.
        const double x = std::abs(s.position.x()) - s.size.width() / 2;
        EXPECT_GE(std::hypot(x, h), s.outerRadius() + 12 - 1e-6);
    }
}

TEST(PieChartHelper, ATouchedSliceWidensAndItsBadgeSitsInTheCentre)
{
    const QFont font = QApplication::font();
    // The final 0 touches the first slice: its ring is 48 wide against 40 for the other, and its
    // badge leaves the labels that are spread along the sides.
    const QList<lease::PieSection> sections = buildSectionsWithMinSize({400, 268}, font, slices({3, 1}), 0);
    EXPECT_TRUE(sections[0].touched);
    EXPECT_EQ(sections[0].ringWidth, 48);
    EXPECT_FALSE(sections[0].spreadable);
    EXPECT_LE(sections[0].distance, 44);
    EXPECT_EQ(sections[1].ringWidth, 40);
    // The pointer over the ring finds its slice; the empty centre none.
    EXPECT_EQ(lease::PieChartHelper::sectionAt(sections, {0, 75}), 0);
    EXPECT_EQ(lease::PieChartHelper::sectionAt(sections, {0, -75}), 1);
    // This point is about 14 pixels from the centre, inside the hole.
    EXPECT_EQ(lease::PieChartHelper::sectionAt(sections, {10, 10}), -1);
}

TEST(YearlyFinancialChart, AmountTextsInTheShortAndTheFullForm)
{
    struct Case {
        double amount;
        const char *shortText, *fullText;
    };
    // The short form rounds to whole units, so 12,500 becomes 13K, while the full form keeps one
    // decimal even when it is zero, as in 2.0M. Amounts under a thousand are the same in both.
    for (const Case &c : {Case {999, "999", "999"}, Case {12'500, "13K", "12.5K"},
             Case {2'000'000, "2M", "2.0M"}, Case {0, "0", "0"}}) {
        EXPECT_EQ(lease::formatChartAmountShort(c.amount), QString::fromLatin1(c.shortText)) << c.amount;
        EXPECT_EQ(lease::formatChartAmount(c.amount), QString::fromLatin1(c.fullText)) << c.amount;
    }
}

TEST(YearlyFinancialChart, MonthLabelsKeepAbout32PixelsEach)
{
    // Of the width 62 pixels are not shared among the months. 338 / 12 is about 28 pixels a month,
    // under 32, so every second month is labelled; 384 / 12 is exactly 32 and each is. With 38
    // pixels for 13 months, 32 / 2.92 rounds up to 11.
    EXPECT_EQ(lease::YearlyChartLayout::forWidth(338 + 62, 12).labelStep, 2);
    EXPECT_EQ(lease::YearlyChartLayout::forWidth(384 + 62, 12).labelStep, 1);
    EXPECT_EQ(lease::YearlyChartLayout::forWidth(100, 13).labelStep, 11);
    const lease::YearlyChartLayout wide = lease::YearlyChartLayout::forWidth(2000, 12);
    EXPECT_EQ(wide.barWidth, 16);
    EXPECT_EQ(wide.barGap, 1.5);
}

TEST(YearlyFinancialChart, TheEthiopianYearHasThirteenMonthsEndingWhereTheNextBegins)
{
    core::EthiopianCalendarService::setCalendarType(true);
    const auto periods = lease::YearlyFinanceData::periods(core::DateTime::localMidnight(QDate(2024, 3, 10)));
    // Put back before the first assertion, as a failing ASSERT leaves the test at once and would
    // hand the Ethiopian calendar to the tests after it.
    core::EthiopianCalendarService::setCalendarType(false);
    ASSERT_EQ(periods.size(), 13u);
    for (size_t i = 1; i < periods.size(); ++i)
        EXPECT_EQ(periods[i].first, periods[i - 1].second);
    // Pagume: five or six days, up to the new year.
    EXPECT_LE(periods[12].first.date().daysTo(periods[12].second.date()), 6);
    EXPECT_GE(periods[12].first.date().daysTo(periods[12].second.date()), 5);
    const auto gregorian
        = lease::YearlyFinanceData::periods(core::DateTime::localMidnight(QDate(2024, 3, 10)));
    ASSERT_EQ(gregorian.size(), 12u);
    // The end of a period is exclusive: December ends on the first day of the next year.
    EXPECT_EQ(gregorian.back().second.date(), QDate(2025, 1, 1));
}

TEST(YearlyFinancialChart, AYearWithoutDataHasAnAxisOfOneHundred)
{
    const QList<core::DateTime> months
        = lease::YearlyFinanceData::monthStarts(core::DateTime::localMidnight(QDate(2024, 3, 10)));
    const lease::YearlyFinanceData empty
        = lease::YearlyFinanceData::fromPeriods(months, std::vector<pms::DashboardFinancialPeriod>(12), 1);
    EXPECT_EQ(empty.maxValue, 100);
    EXPECT_EQ(empty.totalCollected, 0);
    std::vector<pms::DashboardFinancialPeriod> rows(12);
    rows[3].collected = 1000;
    rows[5].outstanding = 250;
    const lease::YearlyFinanceData some = lease::YearlyFinanceData::fromPeriods(months, rows, 2);
    // The last argument multiplies the amounts: 1000 collected becomes 2000, and the axis ends a
    // fifth above that, at 2400. The outstanding 250 becomes 500 the same way.
    EXPECT_DOUBLE_EQ(some.maxValue, 2400);
    EXPECT_DOUBLE_EQ(some.totalOutstanding, 500);
}

TEST(DashboardDiscoverView, ColumnsAndPagesByWidth)
{
    EXPECT_EQ(lease::DashboardDiscoverView::columnsForWidth(1500), 3);
    EXPECT_EQ(lease::DashboardDiscoverView::columnsForWidth(1099), 2);
    EXPECT_EQ(lease::DashboardDiscoverView::columnsForWidth(719), 1);
    EXPECT_DOUBLE_EQ(lease::DashboardDiscoverView::viewportFraction(1500), 0.72);
    EXPECT_DOUBLE_EQ(lease::DashboardDiscoverView::viewportFraction(700), 0.92);
    EXPECT_EQ(lease::DashboardDiscoverView::carouselHeight(500), 184);
}

} // namespace
