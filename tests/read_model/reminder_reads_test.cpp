/*
 * Checks the repository's reminder reads against one fixed set of leases named A to G. Each test
 * first fills the store with buildLeases, then shapes a request through reminderRequest and
 * collects its rows with allReminders, or asks the repository for counts and totals. Rows are
 * compared as keys of lease and due date, so a failure shows which term is extra, absent or out of
 * order. The expected dates hang on the fixture's today, which the due today view places at 10
 * March 2024.
 */
#include "reminder_reads_fixture.h"

#include <set>

using namespace readmodeltest;

TEST_F(ReminderReadsTest, ViewsPickTheTermsTheirRulesName)
{
    buildLeases();

    struct Case {
        const char *name;
        ReminderViewType view;
        QStringList expected;
    };
    const Case cases[] = {
        {"overdue", ReminderViewType::overdue,
            {"A@2024-01-15", "B@2024-01-15", "C@2024-01-15", "A@2024-02-15", "B@2024-02-15", "C@2024-02-15"}},
        {"due today", ReminderViewType::dueToday, {"D@2024-03-10"}},
        {"due soon", ReminderViewType::dueSoon, {"E@2024-03-12"}},
        {"all due: the window and the next term of leases with nothing before its end",
            ReminderViewType::allDue, {"D@2024-03-10", "E@2024-03-12", "F@2024-06-01"}},
        {"finished", ReminderViewType::finished, {"G@2024-12-31"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reminderKeys(allReminders(reminderRequest(c.view))), c.expected) << c.name;

    // The month lists every term in it, finished or not.
    const QStringList march = reminderKeys(allReminders(reminderRequest(ReminderViewType::monthly)));
    EXPECT_EQ(march,
        (QStringList {"D@2024-03-10", "E@2024-03-12", "A@2024-03-15", "B@2024-03-15", "C@2024-03-15"}));

    // A member sees the terms under the granted building only.
    EXPECT_EQ(reminderKeys(allReminders(reminderRequest(ReminderViewType::overdue, false))),
        (QStringList {"A@2024-01-15", "B@2024-01-15", "A@2024-02-15", "B@2024-02-15"}));

    // A search with the view chosen stays in it; after the filters are cleared it covers every term.
    pms::ReminderReadRequest search = reminderRequest(ReminderViewType::overdue);
    search.search = QStringLiteral("50%");
    EXPECT_EQ(reminderKeys(allReminders(search)), (QStringList {"B@2024-01-15", "B@2024-02-15"}));
    search.searchWithinView = false;
    // The expected number is counted in the store because, with the view ignored, the search
    // reaches B's terms of every date and state, not just the two overdue ones.
    EXPECT_EQ(qint64(allReminders(search).size()),
        count(QStringLiteral("SELECT COUNT(*) FROM PmsDueTerm WHERE contract_id = 'B'")));
    // B holds the typed text 50%, so an underscore passed on as a one-character wildcard would
    // match its percent sign and bring B back.
    search.search = QStringLiteral("50_");
    EXPECT_TRUE(allReminders(search).empty());

    // A lease ended while its due terms lag behind (not projected again yet) reminds of nothing.
    exec(QStringLiteral("INSERT OR REPLACE INTO PmsReadMeta VALUES ('suspend_projection', '1', 'now')"));
    // The projection is held off around this update, so the lease gets its end date of 1 March
    // while its due term rows stay as they were. The flag is removed before the reads, which must
    // therefore judge the lease itself.
    exec(QStringLiteral("UPDATE Contract SET contract_ended_on = ? WHERE contract_id = 'A'"),
        {core::DateTime::local(2024, 3, 1).toIso8601String()});
    exec(QStringLiteral("DELETE FROM PmsReadMeta WHERE meta_key = 'suspend_projection'"));
    ASSERT_GT(count(QStringLiteral("SELECT COUNT(*) FROM PmsDueTerm WHERE contract_id = 'A'")), 0);
    EXPECT_EQ(reminderKeys(allReminders(reminderRequest(ReminderViewType::overdue))),
        (QStringList {"B@2024-01-15", "C@2024-01-15", "B@2024-02-15", "C@2024-02-15"}));
    EXPECT_EQ(reminderKeys(allReminders(reminderRequest(ReminderViewType::monthly))),
        (QStringList {"D@2024-03-10", "E@2024-03-12", "B@2024-03-15", "C@2024-03-15"}));
}

TEST_F(ReminderReadsTest, PagingReturnsEveryTermOnceWhenDueMomentsAreNotMidnight)
{
    buildLeases();
    // The test proves its point only if some due moment carries a time of day, so the data is
    // checked first; the second pattern accepts a moment stored in UTC, whose hour may differ.
    ASSERT_GT(count(QStringLiteral("SELECT COUNT(*) FROM PmsDueTerm WHERE due_date LIKE '%T09:30%' "
                                   "OR due_date LIKE '%:30:00.000Z'")),
        0);
    pms::ReminderReadRequest everything = reminderRequest(ReminderViewType::allDue);
    everything.search = QStringLiteral("abebe");
    everything.searchWithinView = false;
    pms::ReminderReadRequest yearly = reminderRequest(ReminderViewType::yearly);
    for (const pms::ReminderReadRequest &base : {everything, yearly}) {
        pms::ReminderReadRequest whole = base;
        whole.limit = 100000;
        const QStringList expected = reminderKeys(allReminders(whole, 1));
        // With ten or more terms, limits 1, 2, 3 and 7 all have to cross at least one page
        // boundary.
        ASSERT_GE(expected.size(), 10);
        for (const int limit : {1, 2, 3, 7, 60}) {
            pms::ReminderReadRequest request = base;
            request.limit = limit;
            const std::vector<pms::ReminderReadRow> rows = allReminders(request, 500);
            QStringList ids;
            // The key shows only lease and day, so the term id joined with the contract id is what
            // tells a repeated row from two distinct ones.
            for (const pms::ReminderReadRow &row : rows)
                ids << row.termId + QLatin1Char('/') + row.contract.contractId.value_or(QString());
            EXPECT_EQ(reminderKeys(rows), expected) << "limit " << limit;
            EXPECT_EQ(std::set<QString>(ids.begin(), ids.end()).size(), rows.size()) << "limit " << limit;
        }
    }
    const auto rows = allReminders(reminderRequest(ReminderViewType::overdue));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().dueDate, core::DateTime::local(2024, 1, 15));
    ASSERT_EQ(rows.front().hierarchy.size(), 3u);
    EXPECT_EQ(rows.front().hierarchy.front().propertyName, QStringLiteral("Bole"));
    EXPECT_EQ(rows.front().toUiMap().value(QStringLiteral("propertyName")).toString(), QStringLiteral("R1"));
}

TEST_F(ReminderReadsTest, CountersAndTotalsOfAPeriod)
{
    buildLeases();
    pms::ReminderReadRequest march = reminderRequest(ReminderViewType::monthly);
    EXPECT_EQ(runTask(m_repository->getReminderDashboardCounts(true, reminderOwner, march, reminderOwner)),
        (pms::ReminderDashboardCounts {5, 0, 1, 0}));
    pms::ReminderReadRequest year = reminderRequest(ReminderViewType::yearly);
    // The manager sees A and B but not C, so the six overdue terms shrink to 2 leases times 2
    // months = 4, and the finished G is left out too.
    const pms::ReminderDashboardCounts yearly
        = runTask(m_repository->getReminderDashboardCounts(false, reminderOwner, year, reminderManager));
    EXPECT_EQ(yearly.overdueCount, 4);
    EXPECT_EQ(yearly.finishedCount, 0);

    const pms::FinancialAggregate overdue
        = runTask(m_repository->getReminderAggregate(reminderRequest(ReminderViewType::overdue)));
    EXPECT_EQ(overdue.dueCount, 6);
    EXPECT_DOUBLE_EQ(overdue.due, 6000);
    EXPECT_DOUBLE_EQ(overdue.outstanding, 6000);
    // Payments count by their paid date alone: both of the year, only G's of March.
    EXPECT_EQ(overdue.paymentCount, 2);
    EXPECT_DOUBLE_EQ(overdue.collected, 15000);
    const pms::FinancialAggregate inMarch = runTask(m_repository->getReminderAggregate(march));
    EXPECT_EQ(inMarch.paymentCount, 1);
    EXPECT_DOUBLE_EQ(inMarch.collected, 12000);
    EXPECT_EQ(inMarch.dueCount, 5);

    // A window of 40 days counts as 15, of 0 as 1.
    pms::ReminderReadRequest soon = reminderRequest(ReminderViewType::dueSoon);
    // Counted from 10 March, 15 days reach 25 March and take in the terms of the 15th, which the
    // default window left out; one day reaches 11 March, short of E on the 12th.
    soon.dueSoonDays = 40;
    EXPECT_EQ(reminderKeys(allReminders(soon)),
        (QStringList {"E@2024-03-12", "A@2024-03-15", "B@2024-03-15", "C@2024-03-15"}));
    soon.dueSoonDays = 0;
    EXPECT_TRUE(allReminders(soon).empty());
}
