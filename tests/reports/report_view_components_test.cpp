/*
 * Checks the texts and structure of the contract widgets used in report views: date ranges, the
 * status tab, the payment summary and the document header. Widgets are built directly from option
 * structs with the current theme and a small lookup function for texts, then inspected through
 * object names, without being shown. Dates follow a calendar setting shared by the whole process,
 * so the fixture sets it to Gregorian around each test.
 */
#include "core/ethiopian_calendar_service.h"
#include "core/kit/kit_theme.h"
#include "features/reports/presentation/widgets/report_view_components.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>

#include <memory>

using lease::ContractStatusContainer;
using lease::SummarySectionWidget;

namespace {

// Midnight in local time, so two calls with the same date compare as the same day.
core::DateTime day(int y, int m, int d)
{
    return core::DateTime::localMidnight(QDate(y, m, d));
}

// A key missing from the table comes back unchanged, so a text the widgets ask for unexpectedly
// shows up in the failure as its key.
QString echo(const QString &key)
{
    static const QHash<QString, QString> texts {
        {QStringLiteral("actionRequired"), QStringLiteral("Action Required")},
        {QStringLiteral("finishedOn"), QStringLiteral("Finished on")},
        {QStringLiteral("terminatedOn"), QStringLiteral("Terminated on")},
        {QStringLiteral("payment"), QStringLiteral("Payment")},
        {QStringLiteral("payments"), QStringLiteral("Payments")},
        {QStringLiteral("months"), QStringLiteral("Months")},
        {QStringLiteral("loading"), QStringLiteral("Loading...")},
        {QStringLiteral("unknownProperty"), QStringLiteral("Unknown Property")}};
    return texts.value(key, key);
}

class ReportViewComponentsTest : public ::testing::Test {
protected:
    // Set before and after each test: the expected dates are Gregorian, and a later test must not
    // inherit another calendar.
    void SetUp() override { core::EthiopianCalendarService::setCalendarType(false); }
    void TearDown() override { core::EthiopianCalendarService::setCalendarType(false); }
};

// When both ends share month and day, the end shrinks to its year. One day's difference, January 5
// to January 4, brings back both full dates, and a range of a single day is written once.
TEST_F(ReportViewComponentsTest, DateRangeDropsTheRepeatedMonthAndDay)
{
    EXPECT_EQ(lease::formatCompactContractDateRange(day(2024, 1, 5), day(2025, 1, 5)),
        QStringLiteral("Jan 5, 2024 - 2025"));
    EXPECT_EQ(lease::formatCompactContractDateRange(day(2024, 1, 5), day(2025, 1, 4)),
        QStringLiteral("Jan 5, 2024 - Jan 4, 2025"));
    EXPECT_EQ(lease::formatCompactContractDateRange(day(2024, 1, 5), day(2024, 1, 5)),
        QStringLiteral("Jan 5, 2024"));
}

// An ended contract is "Finished" when it ended on its end date and "Terminated" otherwise,
// including when it has no end date. Ending takes priority: the 12 of 12 case that ended shows
// "Finished on", while the same count on a running contract shows "Action Required". A total of 0
// means open ended, so 30 paid months call for no action.
TEST_F(ReportViewComponentsTest, StatusTabFollowsTheContractsState)
{
    struct Case {
        const char *name;
        ContractStatusContainer::Options options;
        QString expected; // empty: no tab
    };
    const std::vector<Case> cases {
        {"active", {std::nullopt, day(2025, 1, 5), 12, 3, std::nullopt}, QString()},
        {"paid up", {std::nullopt, day(2025, 1, 5), 12, 12, std::nullopt}, QStringLiteral("Action Required")},
        {"open ended", {std::nullopt, std::nullopt, 0, 30, std::nullopt}, QString()},
        {"terminated", {day(2024, 6, 1), day(2025, 1, 5), 12, 5, std::nullopt},
            QStringLiteral("Terminated on ")
                + core::EthiopianCalendarService::formatFullDate(day(2024, 6, 1))},
        {"ended on its end day", {day(2025, 1, 5), day(2025, 1, 5), 12, 12, std::nullopt},
            QStringLiteral("Finished on ") + core::EthiopianCalendarService::formatFullDate(day(2025, 1, 5))},
        {"ended without an end date", {day(2025, 1, 5), std::nullopt, 0, 4, std::nullopt},
            QStringLiteral("Terminated on ")
                + core::EthiopianCalendarService::formatFullDate(day(2025, 1, 5))},
    };
    const Theme &theme = core::KitTheme::current();
    for (const Case &c : cases) {
        // Allocated without an owner because the container adopts it, as the parent check below
        // confirms, and deletes it at the end of the round.
        auto *child = new QLabel(QStringLiteral("card"));
        ContractStatusContainer container(child, c.options, theme, echo);
        EXPECT_EQ(container.statusText(), c.expected) << c.name;
        // With no status the tab must not exist at all; an empty one would fail here.
        auto *tab = container.findChild<QWidget *>(QStringLiteral("contract-status-tab"));
        EXPECT_EQ(tab != nullptr, !c.expected.isEmpty()) << c.name;
        EXPECT_EQ(child->parentWidget(), &container) << c.name;
    }
}

TEST_F(ReportViewComponentsTest, SummaryShowsCountsAndPaidDuration)
{
    // The total appears only when there is one: 3 of 12 gives "3/12 Months", while a total of 0
    // leaves "3 Months". A count of 1 picks the singular word.
    EXPECT_EQ(
        SummarySectionWidget::paidDuration(3, 12, QStringLiteral("Months")), QStringLiteral("3/12 Months"));
    EXPECT_EQ(SummarySectionWidget::paidDuration(3, 0, QStringLiteral("Months")), QStringLiteral("3 Months"));
    EXPECT_EQ(SummarySectionWidget::paymentsBadge(1, echo), QStringLiteral("1 Payment"));
    EXPECT_EQ(SummarySectionWidget::paymentsBadge(2, echo), QStringLiteral("2 Payments"));

    SummarySectionWidget::Options options;
    options.tenantName = QStringLiteral("Abebe Kebede");
    options.propertyName = QStringLiteral("Room 4");
    options.propertyType = QStringLiteral("room");
    options.collectedAmount = QStringLiteral("3,000.00 ETB");
    options.totalDurationPaidFor = 3;
    options.contractDuration = 12;
    options.paymentCount = 2;
    SummarySectionWidget summary(options, core::KitTheme::current(), echo);
    // Value labels are found by the row's name plus "-value". A missing label gives empty text, so
    // the comparison fails instead of the test crashing.
    auto value = [&](const char *name) {
        auto *label = summary.findChild<QLabel *>(QString::fromLatin1(name) + QStringLiteral("-value"));
        return label ? label->text() : QString();
    };
    EXPECT_EQ(value("summary-tenant"), QStringLiteral("Abebe Kebede"));
    EXPECT_EQ(value("summary-property"), QStringLiteral("Room 4"));
    EXPECT_EQ(value("summary-collected"), QStringLiteral("3,000.00 ETB"));
    EXPECT_EQ(value("summary-paid-duration"), QStringLiteral("3/12 Months"));
    auto *badge = summary.findChild<QLabel *>(QStringLiteral("summary-payments"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), QStringLiteral("2 Payments"));
}

// The property line while the property loads, once it has a name and when it has none; the header
// line above the summary and the footer below it, in that order.
TEST_F(ReportViewComponentsTest, DocumentHeaderStacksHeaderSummaryAndFooter)
{
    struct Case {
        bool loading;
        std::optional<QString> name;
        QString shown;
    };
    // The first case has a name and is still loading, which shows that loading wins over a known
    // name. The fallback text appears only once loading is over and no name came.
    for (const Case &c : {Case {true, QStringLiteral("Room 4"), QStringLiteral("Loading...")},
             Case {false, QStringLiteral("Room 4"), QStringLiteral("Room 4")},
             Case {false, std::nullopt, QStringLiteral("Unknown Property")}}) {
        lease::DocumentHeaderWidget::Options options;
        options.contractId = QStringLiteral("c-1");
        // Both labels are made anew in each round, since the header takes them into its layout and
        // destroys them with itself. The pointers in options stay valid for the comparisons below
        // while the header lives.
        options.contractHeader = new QLabel(QStringLiteral("#3"));
        options.footer = new QLabel(QStringLiteral("actions"));
        options.propertyName = c.name;
        options.isPropertyLoading = c.loading;
        options.summary.tenantName = QStringLiteral("Abebe Kebede");
        lease::DocumentHeaderWidget header(options, core::KitTheme::current(), echo);
        auto *property = header.findChild<QLabel *>(QStringLiteral("summary-property-value"));
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->text(), c.shown);
        EXPECT_EQ(header.contractId(), QStringLiteral("c-1"));
        QLayout *column = header.layout();
        // Exactly three items, checked before they are read by index. The summary is built by the
        // header itself, so it is recognised by its type, while the other two must be the very
        // widgets passed in.
        ASSERT_EQ(column->count(), 3);
        EXPECT_EQ(column->itemAt(0)->widget(), options.contractHeader);
        EXPECT_NE(qobject_cast<SummarySectionWidget *>(column->itemAt(1)->widget()), nullptr);
        EXPECT_EQ(column->itemAt(2)->widget(), options.footer);
    }
}

} // namespace
