/*
 * Checks how a dashboard service turns stored rent and room data into figures for whoever is
 * signed in. One group of tests reads a seeded portfolio through the fixture's repository, so the
 * sums and due windows themselves are under test. The other puts a recording query in the
 * repository's place and looks only at the session: which owner id is asked for, and what comes
 * back when nobody is signed in or the account changes during a read. The session must hold a user
 * before a call that should return figures.
 */
#include "dashboard_portfolio.h"

#include "core/session/user_session.h"
#include "features/dashboard/presentation/controllers/dashboard_service.h"

using namespace readmodeltest;

namespace {

// Leaving out createdBy makes a user without an inviter, which the scope tests tell apart from an
// invited member.
core::User dashboardPerson(
    const QString &id, core::UserRole role, std::optional<QString> createdBy = std::nullopt)
{
    core::User user;
    user.userId = id;
    user.role = role;
    user.createdBy = std::move(createdBy);
    return user;
}

// Answers fixed figures, notes whom it was asked for and can switch the account while it reads.
class RecordingDashboardQuery : public lease::DashboardQuery {
public:
    // Runs after the call is counted and before the answer is returned, so a test can change the
    // session in the middle of a read. It may stay empty, hence the check before each call.
    std::function<void()> duringRead;
    QString askedOwner;
    bool askedLandlord = false;
    // Shared by all three reads, so zero proves that none of them was reached.
    int reads = 0;
    pms::DashboardReadAggregate aggregate;

    QCoro::Task<pms::DashboardReadAggregate> getDashboardAggregate(
        int, bool isLandlord, QString ownerId, core::DateTime, core::DateTime, QString) override
    {
        ++reads;
        askedOwner = ownerId;
        askedLandlord = isLandlord;
        if (duringRead)
            duringRead();
        co_return aggregate;
    }
    QCoro::Task<QStringList> getDashboardCoverImages(bool, QString, QString) override
    {
        ++reads;
        if (duringRead)
            duringRead();
        co_return QStringList {QStringLiteral("a.jpg")};
    }
    QCoro::Task<std::vector<pms::DashboardFinancialPeriod>> getDashboardFinancialPeriods(
        bool, QString, std::vector<std::pair<core::DateTime, core::DateTime>> periods, QString) override
    {
        ++reads;
        if (duringRead)
            duringRead();
        // Gives one row for each requested period, with non-zero values that can't be mistaken for
        // a default row.
        co_return std::vector<pms::DashboardFinancialPeriod>(periods.size(), {1, 2, 3, 4});
    }
};

} // namespace

class DashboardServiceTest : public DashboardPortfolioTest {
protected:
    // The session has to be filled first. Both dates only pick a month and a year, and the
    // due-soon window is fixed at 3 days.
    lease::DashboardMetrics metrics(core::DateTime month, core::DateTime year)
    {
        // The service is a local, so the coroutine has to finish before this method returns;
        // runTask hands back the finished metrics rather than a task.
        lease::DashboardService service(m_session, *m_repository);
        return runTask(service.getCurrentDashboardMetrics(month, year, 3));
    }

    core::UserSession m_session;
};

TEST_F(DashboardServiceTest, FiguresOfTheSeededPortfolioForMonthAndYear)
{
    seed();
    m_session.updateUser(dashboardPerson(dashboardPortfolioOwner, core::UserRole::landlord));
    lease::DashboardMetrics expected;
    expected.totalRooms = 4;
    expected.occupiedRooms = 2;
    expected.pendingRooms = 1;
    expected.vacantRooms = 1;
    // March: R4's term of the 1st is overdue, R1's of the 12th due soon.
    expected.monthOutstanding = 500;
    expected.monthCollected = 2000;
    expected.monthResolvedExpenses = 200;
    expected.monthUnresolvedExpenses = 50;
    expected.monthOverdue = 1;
    expected.monthDueSoon = 1;
    expected.monthUnresolvedCount = 1;
    // The year adds R4's February term.
    expected.yearOutstanding = 1000;
    // 500 for March plus the 500 that the February check below finds; the overdue count goes from
    // 1 to 2 in the same way.
    expected.yearCollected = 2000;
    expected.yearResolvedExpenses = 200;
    expected.yearUnresolvedExpenses = 50;
    expected.yearOverdue = 2;
    expected.yearDueSoon = 1;
    expected.yearUnresolvedCount = 1;
    // Neither date is a boundary: 20 March selects the whole of March, and 1 June the whole of
    // 2024.
    EXPECT_EQ(metrics(core::DateTime::local(2024, 3, 20), core::DateTime::local(2024, 6, 1)), expected);

    // A month of one year beside another year: February's figures, nothing of 2023.
    const lease::DashboardMetrics february
        = metrics(core::DateTime::local(2024, 2, 3), core::DateTime::local(2023, 5, 1));
    EXPECT_EQ(february.monthOverdue, 1);
    EXPECT_DOUBLE_EQ(february.monthOutstanding, 500);
    EXPECT_EQ(february.monthDueSoon, 0);
    EXPECT_EQ(february.monthDueToday, 0);
    EXPECT_EQ(february.yearOverdue, 0);
    EXPECT_DOUBLE_EQ(february.yearCollected, 0);
    // A month after today owes nothing yet.
    const lease::DashboardMetrics may
        = metrics(core::DateTime::local(2024, 5, 1), core::DateTime::local(2024, 5, 1));
    EXPECT_EQ(may.monthOverdue, 0);
    EXPECT_DOUBLE_EQ(may.monthOutstanding, 0);
}

// Run where the clocks move: on 10 March 2024 New York's day has 23 hours.
TEST_F(DashboardServiceTest, DueWindowsStepByCalendarDaysInLocalTime)
{
    // Noon is compared with noon because the clocks move at night. Equal offsets mean that the
    // local zone has no change on this day, and the test would then prove nothing.
    if (QDateTime(QDate(2024, 3, 10), QTime(12, 0)).offsetFromUtc()
        == QDateTime(QDate(2024, 3, 9), QTime(12, 0)).offsetFromUtc())
        GTEST_SKIP() << "no clock change on 10 March here";
    // Now is 10 March, 12:00 local; the terms fall on the 11th, 13th and 14th at local midnight.
    m_clock.setNow(core::DateTime::local(2024, 3, 10, 12));
    addProperty(dashboardPortfolioOwner, QStringLiteral("R"), QStringLiteral("R"), QStringLiteral("room"));
    // The day of the January start sets the day of the March term, so these give the 11th, 13th
    // and 14th.
    const char *starts[]
        = {"2024-01-11T00:00:00.000000", "2024-01-13T00:00:00.000000", "2024-01-14T00:00:00.000000"};
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i);
        addTenant(dashboardPortfolioOwner, QStringLiteral("T") + n, QStringLiteral("R"));
        addContract(dashboardPortfolioOwner, QStringLiteral("C") + n, QStringLiteral("T") + n,
            QStringLiteral("R"), QString::fromLatin1(starts[i]),
            QStringLiteral("2024-12-31T00:00:00.000000"));
        addAgreement(dashboardPortfolioOwner, QStringLiteral("g") + n, QStringLiteral("C") + n,
            QStringLiteral("R"), 100, 1);
    }
    settle();
    m_session.updateUser(dashboardPerson(dashboardPortfolioOwner, core::UserRole::landlord));
    const lease::DashboardMetrics m
        = metrics(core::DateTime::local(2024, 3, 10), core::DateTime::local(2024, 3, 10));
    // The 11th is tomorrow, not today; the 13th is the third day, the 14th beyond the window of 3.
    EXPECT_EQ(m.monthDueToday, 0);
    // Steps of 24 hours from midnight on the 10th would end at 01:00 on the 11th and on the 14th.
    // The 11th would then count as today and the 14th as soon, which still makes 2 here, so it is
    // the zero for today that exposes such a mistake.
    EXPECT_EQ(m.monthDueSoon, 2);
}

TEST(DashboardMetricsTest, VacantRoomsAreWhatIsNeitherLetNorPromisedAndNeverBelowZero)
{
    struct Case {
        qint64 total, occupied, pending, vacant;
    };
    // 10 - 6 - 3 leaves 1 and 4 - 4 - 0 leaves 0, while 3 - 2 - 4 would be -3 and is held at 0.
    for (const Case &c : {Case {10, 6, 3, 1}, Case {4, 4, 0, 0}, Case {3, 2, 4, 0}, Case {0, 0, 0, 0}}) {
        pms::DashboardReadAggregate aggregate;
        aggregate.totalRooms = c.total;
        aggregate.occupiedRooms = c.occupied;
        aggregate.pendingRooms = c.pending;
        EXPECT_EQ(lease::DashboardMetrics::fromAggregate(aggregate).vacantRooms, c.vacant) << c.total;
    }
}

TEST(DashboardServiceScopeTest, AnswersOfAnotherAccountOrNoneAreEmpty)
{
    core::UserSession session;
    RecordingDashboardQuery query;
    // Non-zero figures, so that an empty answer can't be confused with the query's own.
    query.aggregate.totalRooms = 5;
    query.aggregate.collectedMonth = 900;
    lease::DashboardService service(session, query);
    const std::vector<lease::DashboardPeriod> periods {
        {core::DateTime::local(2024, 1, 1), core::DateTime::local(2024, 2, 1)}};
    const auto day = core::DateTime::local(2024, 3, 1);

    // Nobody signed in: nothing is read.
    EXPECT_EQ(runTask(service.getCurrentDashboardMetrics(day, day, 3)), lease::DashboardMetrics::empty());
    EXPECT_TRUE(runTask(service.getDashboardCoverImages()).isEmpty());
    // Even without a user the result keeps one default row per requested period instead of
    // becoming an empty list.
    EXPECT_EQ(runTask(service.getFinancialPeriods(periods)), std::vector<pms::DashboardFinancialPeriod>(1));
    EXPECT_EQ(query.reads, 0);

    // The same service object now answers, so it looks at the session on each call and not just
    // when it is built.
    session.updateUser(dashboardPerson(dashboardPortfolioOwner, core::UserRole::landlord));
    EXPECT_EQ(runTask(service.getCurrentDashboardMetrics(day, day, 3)).totalRooms, 5);
    EXPECT_EQ(runTask(service.getDashboardCoverImages()), QStringList {QStringLiteral("a.jpg")});

    // Signed into another account while the read ran: the old workspace's figures are dropped.
    query.duringRead = [&] {
        session.updateUser(
            dashboardPerson(QStringLiteral("dashboardPortfolioOwner-2"), core::UserRole::landlord));
    };
    EXPECT_EQ(runTask(service.getCurrentDashboardMetrics(day, day, 3)), lease::DashboardMetrics::empty());
    // The session is on the second account by now, so the hook has to switch back to the first;
    // repeating the earlier one would change nothing, and the pictures would be returned.
    query.duringRead
        = [&] { session.updateUser(dashboardPerson(dashboardPortfolioOwner, core::UserRole::landlord)); };
    EXPECT_TRUE(runTask(service.getDashboardCoverImages()).isEmpty());
    query.duringRead = [&] {
        session.updateUser(
            dashboardPerson(QStringLiteral("dashboardPortfolioOwner-3"), core::UserRole::landlord));
    };
    EXPECT_EQ(runTask(service.getFinancialPeriods(periods)), std::vector<pms::DashboardFinancialPeriod>(1));
}

TEST(DashboardServiceScopeTest, ATeamMembersFiguresAreTheirInvitersOrTheirOwn)
{
    struct Case {
        core::User user;
        // The owner id the query should be asked for. Inside this struct the name hides the
        // constant that the cases below use.
        QString dashboardPortfolioOwner;
        bool landlord;
        // Also decides whether financial periods are expected, as both follow the same rule.
        bool pictures;
    };
    const std::vector<Case> cases {
        {dashboardPerson(dashboardPortfolioOwner, core::UserRole::landlord), dashboardPortfolioOwner, true,
            true},
        {dashboardPerson(QStringLiteral("m1"), core::UserRole::manager, dashboardPortfolioOwner),
            dashboardPortfolioOwner, false, true},
        // No inviter: the member's own id, and no pictures or periods of any workspace.
        {dashboardPerson(QStringLiteral("m2"), core::UserRole::assistant), QStringLiteral("m2"), false,
            false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user.userId.toStdString());
        // A new session and query for each case keep recorded arguments from carrying over.
        core::UserSession session;
        session.updateUser(c.user);
        RecordingDashboardQuery query;
        lease::DashboardService service(session, query);
        // The result is dropped; the call is made so that the query records the owner and the
        // landlord flag, which the other two reads don't store.
        runTask(service.getCurrentDashboardMetrics(
            core::DateTime::local(2024, 3, 1), core::DateTime::local(2024, 3, 1), 3));
        EXPECT_EQ(query.askedOwner, c.dashboardPortfolioOwner);
        EXPECT_EQ(query.askedLandlord, c.landlord);
        EXPECT_EQ(runTask(service.getDashboardCoverImages()).isEmpty(), !c.pictures);
        const std::vector<pms::DashboardFinancialPeriod> rows = runTask(service.getFinancialPeriods(
            {{core::DateTime::local(2024, 1, 1), core::DateTime::local(2024, 2, 1)}}));
        // The size is 1 with or without a workspace, so only the value tells them apart: 1 comes
        // from the query's row, 0 from a default one. The assert stops the test before an empty
        // list is indexed.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].collected, c.pictures ? 1 : 0);
    }
}
