/*
 * Checks period reports from the captured context through the computed model to the finished PDF.
 * The data tests change the shared fixture portfolio, build a model from it under a fixed today
 * and compare amounts in minor units. The PDF tests render the same portfolio and read the text
 * and fonts back with poppler, so they skip where it is absent. Contexts are captured on the
 * interface's thread and carry calendar, locale and texts with them, which lets a render run on a
 * worker without touching the thread's own calendar.
 */
#include "features/reports/data/period_report_data.h"

#include "core/floor_naming_utils.h"
#include "features/reports/data/period_report_pdf.h"
#include "features/reports/data/period_report_workbook.h"
#include "features/reports/data/report_worker.h"

#include "reports/report_fixture.h"
#include "reports/report_readers.h"

#include "support/event_loop.h"

#include <QRegularExpression>

#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace reports;
using namespace report_fixture;

namespace {

// Indexes the input and builds its model for the data tests. The check is an EXPECT because an
// ASSERT cannot be used in a function that returns a value; after a failed build the caller goes
// on with an empty model. Input that should fail must call buildPeriodReport directly.
PeriodReportModel model(const PeriodReportInput &input, const ReportRenderContext &context)
{
    const ReportDataIndex index(input.agreements, input.payments, input.logs);
    auto built = buildPeriodReport(input, context, index);
    EXPECT_TRUE(built.has_value());
    return built.value_or(PeriodReportModel {});
}

} // namespace

// The context takes what is in force when the page captures it: the calendar of the interface's
// thread, the locale of the user's language, the settings' due-soon window (3 days without
// settings) and the translated texts of the report and ledger keys.
TEST(ReportRenderContext, TakesTheCalendarLocaleWindowAndTextsInForce)
{
    static const TranslationTable english = LocaleSettings::loadBundledTable(AppLocale::en);
    static const TranslationTable amharic = LocaleSettings::loadBundledTable(AppLocale::am);
    settings::AppSettings weekAhead;
    weekAhead.dueSoonDays = 7;
    struct Case {
        AppLocale locale;
        bool ethiopian;
        const settings::AppSettings *settings;
        const char *localeName;
        int dueSoonDays;
    };
    const Case cases[] = {
        {AppLocale::en, false, nullptr, "en_US", 3},
        {AppLocale::am, true, &weekAhead, "am_ET", 7},
        {AppLocale::en, true, &weekAhead, "en_US", 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.localeName + std::string(c.ethiopian ? " Ethiopian" : " Gregorian"));
        const Translations translations(c.locale, c.locale == AppLocale::am ? &amharic : &english);
        // The calendar is a setting of the thread, not an argument, so it has to be in force
        // before the capture starts.
        core::EthiopianCalendarService::setCalendarType(c.ethiopian);
        QObject page;
        const ReportRenderContext context = runTask(ReportRenderContext::capture(
            &page, translations, {}, c.settings, ReportRenderContext::Options {}));
        // Set back before the checks, so useEthiopianCalendar below must come from what was
        // captured and not from the calendar now in force. It also keeps the Ethiopian calendar
        // from reaching later tests.
        core::EthiopianCalendarService::setCalendarType(false);

        EXPECT_EQ(context.useEthiopianCalendar, c.ethiopian);
        EXPECT_EQ(context.localeName, QString::fromLatin1(c.localeName));
        EXPECT_EQ(context.dueSoonDays, c.dueSoonDays);
        for (const char *key : {"paid", "partiallyPaid", "rentalLedger", "dueSoon"}) {
            EXPECT_EQ(context.text(QString::fromLatin1(key)),
                SlangUtils::lookup(translations, QString::fromLatin1(key)))
                << key;
            // The equality above would also hold if both sides gave back the bare key, so this
            // demands a real text.
            EXPECT_NE(context.text(QString::fromLatin1(key)), QString::fromLatin1(key)) << key;
        }
    }
}

// A large portfolio's floors are named in turns of 512 properties, and a page closed meanwhile ends
// the capture.
TEST(ReportRenderContext, NamesFloorsInTurnsAndStopsWhenThePageCloses)
{
    static const TranslationTable english = LocaleSettings::loadBundledTable(AppLocale::en);
    const Translations translations(AppLocale::en, &english);
    QList<properties::Property> floors;
    // 1,100 floors share 40 names, "Floor 0" to "Floor 39". With the one added below there are
    // 1,101 properties: two full turns of 512 and a last one of 77.
    for (int i = 0; i < 1100; ++i)
        floors.append(property(QStringLiteral("f%1").arg(i).toUtf8().constData(),
            QStringLiteral("Floor %1").arg(i % 40).toUtf8().constData(), "floor"));
    floors.append(property("g", "G", "floor"));

    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        auto page = std::make_unique<QObject>();
        // A QCoro task starts running at the call, so the first turn is done when this returns and
        // the capture is waiting for the event loop.
        QCoro::Task<ReportRenderContext> capture = ReportRenderContext::capture(
            page.get(), translations, floors, nullptr, ReportRenderContext::Options {});
        EXPECT_FALSE(capture.isReady()) << "the capture went back to the event loop";
        if (closed) {
            // The page goes while the capture is suspended; the capture can only notice when
            // runTask lets it resume.
            page.reset();
            try {
                (void)runTask(std::move(capture));
                // Reached only when no exception came out of the task.
                ADD_FAILURE() << "the capture went on without its page";
            } catch (const std::logic_error &error) {
                EXPECT_STREQ(error.what(), "Report page closed");
            }
            continue;
        }
        const ReportRenderContext context = runTask(std::move(capture));
        // Names are kept once however many properties share them: the 40 numbered floors and "G".
        EXPECT_EQ(context.floorNames.size(), 41);
        EXPECT_EQ(context.floor(QStringLiteral("G")),
            core::FloorNamingUtils::getLocalizedDisplayForFloor(translations, QStringLiteral("G")));
    }
}

TEST(PeriodReportData, MonthSectionsAndTotals)
{
    const FixedToday fixed;
    const PeriodReportInput input = portfolio();
    const PeriodReportModel report = model(input, context(input.properties, false));

    // Collected in March: the ended shop contract's last payment counts too.
    ASSERT_EQ(report.collected.size(), 2);
    // Minor units: Dawit's 30,000.55 and the shop's 5,000 make 35,000.55, held as 3500055.
    EXPECT_EQ(report.totalCollectedMinor, 3500055);
    ASSERT_EQ(report.outstanding.size(), 1);
    // Today is fixed at 2025-03-20 and the rent fell due on March 1, so the count is 1 - 20 = -19.
    // Negative days mean overdue.
    EXPECT_EQ(report.outstanding[0].daysUntilDue, -19);
    EXPECT_EQ(report.outstanding[0].statusText, QStringLiteral("Overdue"));
    EXPECT_EQ(report.outstanding[0].amountMinor, 1200000);
    EXPECT_TRUE(report.dueSoon.isEmpty());
    EXPECT_TRUE(report.upcoming.isEmpty());
    EXPECT_EQ(report.totalResolvedMinor, 150025);
    // Every open expense is pending, the lift service raised in November too, and each is listed.
    EXPECT_EQ(report.totalPendingMinor, 70000 + 240000);
    // One resolved expense and the two pending ones, 700 and 2,400.
    EXPECT_EQ(report.expenses.size(), 3);
    // Outstanding is only what fell due by today: Hana's March rent.
    EXPECT_EQ(report.totalOutstandingMinor, 1200000);
    // Pending expenses never reduce net income.
    EXPECT_EQ(report.netIncomeMinor, 3500055 - 150025);
    EXPECT_EQ(report.expenseSets.pendingAll.size(), 2);
    EXPECT_TRUE(report.hasActivity);
}

// Rent unpaid under a lease that has ended is still owed: it is listed on its own, the whole terms
// the lease ran, and counted in no figure of the report.
TEST(PeriodReportData, RentOwedUnderEndedLeasesIsListedApart)
{
    const FixedToday fixed;
    PeriodReportInput input = portfolio();
    // Meron's shop lease ran through 2024 with one month paid: eleven months of 5,000 are owed.
    const PeriodReportModel march = model(input, context(input.properties, false));
    // The lease ran for twelve monthly terms and January was paid, which leaves the dues of
    // February to December.
    ASSERT_EQ(march.owedUnderEndedLeases.size(), 11);
    qint64 owed = 0;
    for (const DueRow &row : march.owedUnderEndedLeases) {
        EXPECT_EQ(row.tenant.tenantFirstName, QStringLiteral("Meron"));
        EXPECT_LT(row.daysUntilDue, 0);
        owed += row.amountMinor;
    }
    EXPECT_EQ(owed, 11 * 500000);
    EXPECT_EQ(march.owedUnderEndedLeases.front().dueDate, core::DateTime::local(2024, 2, 1));
    // Still Hana's 12,000 alone; the 55,000 owed for the shop would show here if the two lists
    // were mixed.
    EXPECT_EQ(march.totalOutstandingMinor, 1200000);

    // A report of a month before the lease ended lists none of it.
    input.periodDate = core::DateTime::local(2024, 11, 10);
    // Today is still March 2025, when the lease has long ended, so it is the reported period that
    // decides whether the list is filled.
    EXPECT_TRUE(model(input, context(input.properties, false)).owedUnderEndedLeases.isEmpty());

    // A lease ended early owes the whole terms it ran before its end, not the term cut short.
    input = portfolio();
    // The third contract of the fixture is Meron's shop lease.
    input.contracts[2].contractEndedOn = core::DateTime::local(2024, 6, 15);
    const PeriodReportModel early = model(input, context(input.properties, false));
    // Ended on June 15, the lease ran whole terms from January to May. January is paid, so
    // February, March, April and May remain; the term begun on June 1 was cut short and is not
    // owed.
    ASSERT_EQ(early.owedUnderEndedLeases.size(), 4);
    EXPECT_EQ(early.owedUnderEndedLeases.back().dueDate, core::DateTime::local(2024, 5, 1));
}

TEST(PeriodReportData, DueRowsAreSortedIntoTheWindowByCalendarDays)
{
    const FixedToday fixed;
    PeriodReportInput input = portfolio();
    // The year as the period keeps the rent due in April within the report; a report of March
    // alone would end before it.
    input.monthly = false;
    ReportRenderContext ctx = context(input.properties, false);
    // Rent due on 2025-03-23: three calendar days ahead.
    input.contracts[0].contractStartDate = core::DateTime::local(2025, 1, 23);
    const PeriodReportModel report = model(input, ctx);
    ASSERT_FALSE(report.dueSoon.isEmpty());
    EXPECT_EQ(report.dueSoon[0].daysUntilDue, 3);
    EXPECT_EQ(report.dueSoon[0].statusText, QStringLiteral("Due Soon"));
    // The rent after that falls due on April 23: 11 days left in March and 23 in April make 34,
    // beyond the due-soon window.
    EXPECT_EQ(report.upcoming.front().daysUntilDue, 34);
    // Three days ahead lies outside a window of two, so the row is no longer due soon. Only the
    // context changed, which shows that the window is read from it and not from the settings.
    ctx.dueSoonDays = 2;
    EXPECT_TRUE(model(input, ctx).dueSoon.isEmpty());
}

TEST(PeriodReportData, TenantFundedExpensesStayOutAndBrokenSettlementsFail)
{
    const FixedToday fixed;
    PeriodReportInput input = portfolio();
    properties::PropertyLog byTenant = expense(
        "e9", "r101", "Window", 90, core::DateTime::local(2025, 3, 1), core::DateTime::local(2025, 3, 3));
    byTenant.metadata = core::OrderedJson {{"rental_settlement",
        {{"version", 1}, {"contract_id", "c1"}, {"tenant_id", "t1"}, {"funding", "tenant"}, {"amount", 90},
            {"currency", "ETB"}, {"agreed", true}, {"reason", ""}}}};
    input.logs.append(byTenant);
    const ReportRenderContext ctx = context(input.properties, false);
    // Counting the 90 the tenant paid would make this 159025.
    EXPECT_EQ(model(input, ctx).totalResolvedMinor, 150025);

    // A settlement of an unknown version fails the whole report instead of being left out, since
    // the totals could not show that an expense was skipped.
    input.logs.back().metadata = core::OrderedJson {{"rental_settlement", {{"version", 99}}}};
    const ReportDataIndex index(input.agreements, input.payments, input.logs);
    EXPECT_FALSE(buildPeriodReport(input, ctx, index).has_value());
}

TEST(PeriodReportData, LabelsGroupsAndFloorOrder)
{
    const PeriodReportInput input = portfolio();
    const ReportRenderContext ctx = context(input.properties, false);
    const HierarchyLabels labels {ctx};
    const PropertyIndex index(input.properties);
    const Hierarchy room = index.hierarchy(QStringLiteral("r101"));
    EXPECT_EQ(labels.formatLeafOnly(room), QStringLiteral("Room - 101"));
    EXPECT_EQ(labels.formatLeafOnly(index.hierarchy(QStringLiteral("r102"))), QStringLiteral("Room - 102"));
    // parentChain leaves out the room itself, so rooms with the same parents come under one
    // heading.
    EXPECT_EQ(labels.descriptiveGroupHeader(HierarchyLabels::parentChain(room)),
        QStringLiteral("Site: Green Park - Block A - 1"));
    // A property without parents has no path to group by and takes this fixed heading.
    EXPECT_EQ(
        labels.parentPathKey(index.hierarchy(QStringLiteral("tower"))), QStringLiteral("General Properties"));
    EXPECT_EQ(index.primaryOwnerName(QStringLiteral("r101")), QStringLiteral("Sara Tesfaye"));
    // No owner is an empty result, not an empty name.
    EXPECT_FALSE(index.primaryOwnerName(QStringLiteral("tower")));

    struct Case {
        const char *name;
        qint64 period;
        qint64 tax;
    };
    // The two rule sets differ on deep basements: "Basement 2" is -2 for the period report and -1
    // for the tax report. Names that give no level get 999 and so sort after the real floors;
    // "Garage" shows that a leading G is not enough to mean the ground floor.
    const Case floors[] = {{"Ground Floor", 0, 0}, {"GF", 0, 0}, {"G", 0, 0}, {"Basement 2", -2, -1},
        {"Lower ground", -1, -1}, {"B1", -1, -1}, {"-3", -3, -3}, {"3rd Floor", 3, 3}, {"Lobby", 999, 999},
        {"Garage", 999, 999}};
    for (const Case &c : floors) {
        EXPECT_EQ(floorLevel(QString::fromLatin1(c.name)), c.period) << c.name;
        EXPECT_EQ(floorLevel(QString::fromLatin1(c.name), FloorRules::taxReport), c.tax) << c.name;
    }
    const auto room99 = property("x", "A-99", "room");
    const auto room101 = property("y", "A-101", "room");
    // Numbers inside names compare by value: as plain text "A-101" would come before "A-99". Names
    // without a number compare as text and follow the numbered ones.
    EXPECT_LT(compareProperties(room99, room101), 0);
    EXPECT_LT(compareProperties(property("s", "Shop", "room"), property("t", "Store", "room")), 0);
    EXPECT_LT(compareProperties(room101, property("s", "Shop", "room")), 0);
}

TEST(PeriodReportData, ALoopOfParentsEndsTheWalk)
{
    const QList<properties::Property> loop {
        property("a", "A", "building", "b"), property("b", "B", "floor", "a")};
    const PropertyIndex index(loop);
    // Each parent names the other, so a walk that did not remember where it had been would never
    // end. Both properties are listed once.
    EXPECT_EQ(index.hierarchy(QStringLiteral("a")).size(), 2);
    EXPECT_TRUE(index.effectiveOwners(QStringLiteral("a")).isEmpty());
}

TEST(PeriodReportData, IdleUnitsWithTheirCurrentTenants)
{
    PeriodReportInput input = portfolio();
    const ReportRenderContext ctx = context(input.properties, false);
    const HierarchyLabels labels {ctx};
    const auto groups = idleUnits(input, PropertyIndex(input.properties), labels);
    QStringList units;
    for (const auto &group : groups) {
        for (const IdleUnit &unit : group.rows)
            units.append(labels.formatLeafOnly(unit.hierarchy) + QLatin1Char('=') + unit.tenantName);
    }
    // A dash stands for a unit without a current tenant, as for the shop, whose lease is over.
    EXPECT_EQ(units, (QStringList {"Room - Shop=-", "Room - 101=Hana Girma", "Room - 102=-", "Tower=Dawit"}));
}

TEST(PeriodReportPdf, ReadsAsTheMonthlyReport)
{
    if (!report_readers::havePoppler())
        GTEST_SKIP() << "poppler-utils (pdftotext, pdffonts) is not installed";
    const FixedToday fixed;
    const PeriodReportInput input = portfolio();
    PeriodReportJob job {context(input.properties, true), input, QStringLiteral("ETB")};
    const auto pdf = renderPeriodReportPdf(job);
    ASSERT_TRUE(pdf.has_value());
    report_readers::saveSample(QStringLiteral("monthly-report.pdf"), *pdf);

    const QStringList pages = report_readers::pdfPages(*pdf);
    report_readers::expectFooters(pages);
    const QString all = pages.join(QLatin1Char('\n'));
    // The summary follows from the fixture: 35,000.55 collected less 1,500.25 resolved is
    // 33,500.30 net, and 700 and 2,400 pending make 3,100.
    for (const char *expected : {"Monthly Report - March 2025", "Financial Summary", "Total Collected Rent",
             "35,000.55 Br", "33,500.30 Br", "1,500.25 Br", "3,100 Br", "Total Outstanding", "12,000 Br",
             "Lift service", "Collected Payments", "Outstanding Payments", "Property Expenses",
             "Site: Green Park - Block A - 1", "Owner: Sara Tesfaye", "Room - 101", "Plumbing repair",
             "Hana Girma", "Overdue", "Total Expense"}) {
        EXPECT_TRUE(all.contains(QString::fromUtf8(expected))) << expected;
    }
    EXPECT_FALSE(all.contains(QStringLiteral("Due Soon")));
    // The shop lease that ended in January still owes eleven months, listed apart from the
    // outstanding rent of the month and outside its figures.
    const QString flat = all.simplified();
    EXPECT_TRUE(flat.contains(QStringLiteral("Owed under ended leases"))) << flat.toStdString();
    // The sentence wraps on the page; simplified() turned its line breaks into single spaces, so
    // it can be matched whole.
    EXPECT_TRUE(flat.contains(QStringLiteral("leases that have ended; it is not counted in the")));
    EXPECT_TRUE(flat.contains(QStringLiteral("Room - Shop Meron Alemu Feb 1, 2024 5,000 Br Overdue")));
    EXPECT_TRUE(flat.contains(QStringLiteral("Amount 55,000 Br")));
    EXPECT_LT(
        flat.indexOf(QStringLiteral("Outstanding Payments")), flat.indexOf(QStringLiteral("Owed under")));
    const QString fonts = report_readers::pdfFonts(*pdf);
    EXPECT_TRUE(fonts.contains(QStringLiteral("NotoSans"))) << fonts.toStdString();
    // Embedded fonts let the report look the same on a machine that has none of them installed.
    EXPECT_TRUE(report_readers::allFontsEmbedded(fonts)) << fonts.toStdString();
}

TEST(PeriodReportPdf, AmharicYearlyReportInTheEthiopianCalendarOnAWorker)
{
    if (!report_readers::havePoppler())
        GTEST_SKIP() << "poppler-utils (pdftotext, pdffonts) is not installed";
    const FixedToday fixed;
    PeriodReportInput input = portfolio();
    input.monthly = false;
    PeriodReportJob job {context(input.properties, true, AppLocale::am, true), input, QStringLiteral("ETB")};
    // The thread must start out Gregorian, or the check after the render would prove nothing.
    ASSERT_FALSE(core::EthiopianCalendarService::isEthiopianCalendar());
    auto future = generatePeriodReportPdf(job);
    future.waitForFinished();
    // The interface's thread keeps its own calendar.
    EXPECT_FALSE(core::EthiopianCalendarService::isEthiopianCalendar());
    const auto pdf = future.result();
    ASSERT_TRUE(pdf.has_value());
    report_readers::saveSample(QStringLiteral("yearly-report-am.pdf"), *pdf);

    const QStringList pages = report_readers::pdfPages(*pdf);
    report_readers::expectFooters(pages, QStringLiteral("ገጽ"));
    const QString all = pages.join(QLatin1Char('\n'));
    // March 2025 falls in the Ethiopian year 2017, which runs from September 2024 to September
    // 2025.
    EXPECT_TRUE(all.contains(QStringLiteral("ዓመታዊ ሪፖርት - 2017"))) << all.left(600).toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("የተሰበሰቡ ክፍያዎች")));
    EXPECT_TRUE(report_readers::pdfFonts(*pdf).contains(QStringLiteral("NotoSansEthiopic")));
    // Dawit's two quarters of the year read as one column with their total, with the same decimals.
    const QString flat = all.simplified();
    // Alone, this amount would be written "30,000 Br". It takes decimals because 30,000.55 stands
    // in the same column.
    EXPECT_TRUE(flat.contains(QStringLiteral("Dawit Tower 30,000.00 Br"))) << flat.toStdString();
    EXPECT_TRUE(flat.contains(QStringLiteral("Dawit Tower 30,000.55 Br")));
    EXPECT_TRUE(flat.contains(QStringLiteral("60,000.55 Br")));
    // A page ends on a row or a total, never on a heading whose rows start on the next page.
    for (qsizetype i = 0; i + 1 < pages.size(); ++i) {
        const QString last = report_readers::lastLineAboveFooter(pages[i]);
        // Rows and totals carry an amount and headings do not, so " Br" tells them apart. The loop
        // leaves out the last page, which no page follows.
        EXPECT_TRUE(last.contains(QStringLiteral(" Br")))
            << "page " << i + 1 << " ends on " << last.toStdString();
    }
}

TEST(PeriodReportPdf, QuietPeriodListsTheUnitsAndManyRowsFlowOverPages)
{
    if (!report_readers::havePoppler())
        GTEST_SKIP() << "poppler-utils (pdftotext, pdffonts) is not installed";
    const FixedToday fixed;
    PeriodReportInput quiet = portfolio();
    quiet.periodDate = core::DateTime::local(2023, 6, 1);
    const auto idle = renderPeriodReportPdf({context(quiet.properties, true), quiet, QStringLiteral("USD")});
    ASSERT_TRUE(idle.has_value());
    const QString idleText = report_readers::pdfPages(*idle).join(QLatin1Char('\n'));
    EXPECT_TRUE(idleText.contains(QStringLiteral("No Activity For This Period")));
    // Hana's rents start in 2025, yet she is named in a report of June 2023: the list shows the
    // tenants of today, not those of the period.
    EXPECT_TRUE(idleText.contains(QStringLiteral("Hana Girma")));

    // With no properties at all there are no units to list either, and the result must still be a
    // valid page with its footer.
    PeriodReportInput empty;
    empty.periodDate = quiet.periodDate;
    const auto none = renderPeriodReportPdf({context({}, true), empty, QStringLiteral("USD")});
    ASSERT_TRUE(none.has_value());
    const QStringList nonePages = report_readers::pdfPages(*none);
    report_readers::expectFooters(nonePages);
    EXPECT_EQ(nonePages.size(), 1);

    PeriodReportInput busy = portfolio();
    for (int i = 0; i < 120; ++i) {
        lease::Payment extra = busy.payments[3];
        extra.paymentId = QStringLiteral("x%1").arg(i);
        // The remainder keeps the day between 1 and 28, so the dates are valid and all fall in the
        // reported month.
        extra.actualPayedDate = core::DateTime::local(2025, 3, 1 + i % 28, 9);
        busy.payments.append(extra);
    }
    const auto long_ = renderPeriodReportPdf({context(busy.properties, true), busy, QStringLiteral("ETB")});
    ASSERT_TRUE(long_.has_value());
    const QStringList pages = report_readers::pdfPages(*long_);
    EXPECT_GT(pages.size(), 2);
    report_readers::expectFooters(pages);
    // The table heading repeats on the pages the table runs onto.
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Tenant")));
}

// A render tells how far it is, to the end when it completes; one whose Cancel was pressed stops
// with the cancel's failure, as a PDF and as a workbook.
TEST(PeriodReportPdf, TellsItsProgressAndStopsAtItsCancel)
{
    const FixedToday fixed;
    const PeriodReportInput input = portfolio();
    // The render and the test share this object, so the test can read the progress afterwards.
    auto done = std::make_shared<RenderProgress>();
    const auto pdf
        = renderPeriodReportPdf({context(input.properties, true), input, QStringLiteral("ETB"), done});
    ASSERT_TRUE(pdf.has_value());
    EXPECT_FALSE(pdf->isEmpty());
    EXPECT_DOUBLE_EQ(done->fraction(), 1.0);
    auto booked = std::make_shared<RenderProgress>();
    const auto book
        = renderPeriodWorkbook({context(input.properties, false), input, QStringLiteral("ETB"), booked});
    ASSERT_TRUE(book.has_value());
    EXPECT_DOUBLE_EQ(booked->fraction(), 1.0);

    auto cancelled = std::make_shared<RenderProgress>();
    // Cancelled before the render begins, so the outcome does not depend on timing. The same
    // object then serves the workbook, as a cancel stays in force.
    cancelled->cancel();
    const auto stoppedPdf
        = renderPeriodReportPdf({context(input.properties, true), input, QStringLiteral("ETB"), cancelled});
    ASSERT_FALSE(stoppedPdf.has_value());
    // The exact error matters: it tells a cancel from a render that failed.
    EXPECT_EQ(stoppedPdf.error(), renderCancelled());
    const auto stoppedBook
        = renderPeriodWorkbook({context(input.properties, false), input, QStringLiteral("ETB"), cancelled});
    ASSERT_FALSE(stoppedBook.has_value());
    EXPECT_EQ(stoppedBook.error(), renderCancelled());
}
