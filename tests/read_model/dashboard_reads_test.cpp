/*
 * Checks the dashboard's figures, tenant counters, cover images and financial periods against one
 * small portfolio whose totals can be worked out by hand. buildPortfolio writes the rows, settles
 * them and grants a member one building, after which tests read as the landlord, as that member or
 * as a user without grants. The reads are compared with fixed numbers, with a second repository
 * held to the main connection, or with the rows that the kept rollups summarise. One test issues
 * raw aggregate statements to check their queueing.
 */
#include "read_repository_fixture.h"

#include "read_model/pms_due_terms.h"
#include "read_model/pms_read_model_schema.h"

namespace pms {

// Makes a repository run its aggregate statements on the main connection, as it does without WAL.
struct PmsAggregatePathProbe {
    // Call this before the repository's first read: it presets the answer to no worker, and the
    // readiness below is what keeps that answer in place.
    static void useMainConnection(pms::PmsReadRepository &repository)
    {
        *repository.m_aggregateAnswer = false;
        // An already completed operation leaves nothing to wait for, so the preset answer is not
        // worked out again.
        repository.m_aggregateReadiness = pms::PmsSharedOperation::completed();
    }
    // Not a coroutine itself: it hands over the arguments and returns the repository's own task,
    // so awaiting it is awaiting aggregateQuery.
    static QCoro::Task<std::vector<pms::Row>> run(pms::PmsReadRepository &repository, core::Database &db,
        QString sql, std::vector<core::SqlValue> values)
    {
        return repository.aggregateQuery(db, std::move(sql), std::move(values));
    }
};

} // namespace pms

using namespace readmodeltest;

namespace {

const QString dashOwner = QStringLiteral("owner-1");
const QString dashMember = QStringLiteral("member-1");

} // namespace

class DashboardReadsTest : public ReadRepositoryTest {
protected:
    // Now is 2024-03-10 09:00 UTC. Site S1 with building B1 (rooms R1, R2) and room R3; site S2 with
    // room R4. R1 is let to TA, TB is placed in R2 without a contract, R3 has two open contracts,
    // R4 is empty, TC has no property.
    void buildPortfolio()
    {
        addProperty(dashOwner, QStringLiteral("S1"), QStringLiteral("Bole"), QStringLiteral("site"));
        addProperty(dashOwner, QStringLiteral("B1"), QStringLiteral("Tower"), QStringLiteral("building"),
            QStringLiteral("S1"));
        addProperty(dashOwner, QStringLiteral("R1"), QStringLiteral("R1"), QStringLiteral("room"),
            QStringLiteral("B1"));
        addProperty(dashOwner, QStringLiteral("R2"), QStringLiteral("R2"), QStringLiteral("room"),
            QStringLiteral("B1"));
        addProperty(dashOwner, QStringLiteral("R3"), QStringLiteral("R3"), QStringLiteral("room"),
            QStringLiteral("S1"));
        addProperty(dashOwner, QStringLiteral("S2"), QStringLiteral("Piassa"), QStringLiteral("site"));
        addProperty(dashOwner, QStringLiteral("R4"), QStringLiteral("R4"), QStringLiteral("room"),
            QStringLiteral("S2"));
        addTenant(dashOwner, QStringLiteral("TA"), QStringLiteral("R1"));
        addTenant(dashOwner, QStringLiteral("TB"), QStringLiteral("R2"));
        addTenant(dashOwner, QStringLiteral("T3a"), QStringLiteral("R3"));
        // T3b has no property on its own row but gets contract C3b on R3 below, so its status can
        // only come from the contract.
        addTenant(dashOwner, QStringLiteral("T3b"), std::nullopt);
        addTenant(dashOwner, QStringLiteral("TC"), std::nullopt);
        // Monthly from 12 January: the March term is due on the 12th, within the due-soon window.
        addContract(dashOwner, QStringLiteral("CA"), QStringLiteral("TA"), QStringLiteral("R1"),
            QStringLiteral("2024-01-12T00:00:00.000000"), QStringLiteral("2024-12-12T00:00:00.000000"));
        // 1000 for each one-month cycle, so the 2000 of payment pA covers the terms of 12 January
        // and 12 February and leaves 12 March as the first open one.
        addAgreement(dashOwner, QStringLiteral("gA"), QStringLiteral("CA"), QStringLiteral("R1"), 1000, 1);
        addContract(dashOwner, QStringLiteral("C3a"), QStringLiteral("T3a"), QStringLiteral("R3"),
            QStringLiteral("2024-06-01T00:00:00.000000"), QStringLiteral("2024-12-01T00:00:00.000000"));
        // The second contract on R3 would make a plain join count the room twice. Both start in
        // June, after the test's present day, so they add no due term in March.
        addContract(dashOwner, QStringLiteral("C3b"), QStringLiteral("T3b"), QStringLiteral("R3"),
            QStringLiteral("2024-06-01T00:00:00.000000"), QStringLiteral("2024-12-01T00:00:00.000000"));
        addAgreement(dashOwner, QStringLiteral("g3a"), QStringLiteral("C3a"), QStringLiteral("R3"), 800, 1);
        addAgreement(dashOwner, QStringLiteral("g3b"), QStringLiteral("C3b"), QStringLiteral("R3"), 800, 1);
        // January and February paid in March; another payment in February on R3.
        addPayment(dashOwner, QStringLiteral("pA"), QStringLiteral("gA"), QStringLiteral("R1"),
            QStringLiteral("2024-03-05T00:00:00.000000"), 2000, 2);
        // Falls outside March but inside the year, which separates the monthly total from the
        // yearly one; being on R3, it is also outside the member's building.
        addPayment(dashOwner, QStringLiteral("p3"), QStringLiteral("g3a"), QStringLiteral("R3"),
            QStringLiteral("2024-02-01T00:00:00.000000"), 500, 1);
        // Expenses: landlord-funded resolved, tenant-funded resolved, tenant-funded unresolved,
        // resolved with unreadable metadata, resolved in January.
        expense(QStringLiteral("L1"), QStringLiteral("R1"), 200, QStringLiteral("2024-03-02T10:00:00.000000"),
            {});
        expense(QStringLiteral("L2"), QStringLiteral("R1"), 300, QStringLiteral("2024-03-03T10:00:00.000000"),
            QStringLiteral("{\"rental_settlement\":{\"funding\":\"tenant\"}}"));
        // The only expense without a resolved date, and so the only one in the unresolved figures.
        expense(QStringLiteral("L3"), QStringLiteral("R3"), 50, std::nullopt,
            QStringLiteral("{\"rental_settlement\":{\"funding\":\"deposit\"}}"));
        expense(QStringLiteral("L4"), QStringLiteral("R3"), 70, QStringLiteral("2024-03-04T10:00:00.000000"),
            QStringLiteral("not json"));
        // Created in March like the others but resolved in January, so it shows that resolved
        // expenses are dated by resolved_at and not by created_at.
        expense(
            QStringLiteral("L5"), QStringLiteral("R2"), 40, QStringLiteral("2024-01-20T10:00:00.000000"), {});
        setColumn(QStringLiteral("Property"), QStringLiteral("property_id"), QStringLiteral("R1"),
            QStringLiteral("property_picture_urls"), QStringLiteral("[\"r1-a.jpg\", \"  \", \"r1-b.jpg\"]"));
        setColumn(QStringLiteral("Property"), QStringLiteral("property_id"), QStringLiteral("R2"),
            QStringLiteral("property_picture_urls"), QStringLiteral("[]"));
        setColumn(QStringLiteral("Property"), QStringLiteral("property_id"), QStringLiteral("R3"),
            QStringLiteral("property_picture_urls"), QStringLiteral("not json"));
        // Twenty pictures on one property go past the limit of twelve. The index is padded to two
        // digits, so 3 gives s1-03.jpg.
        QStringList many;
        for (int i = 0; i < 20; ++i)
            many << QStringLiteral("\"s1-%1.jpg\"").arg(i, 2, 10, QLatin1Char('0'));
        setColumn(QStringLiteral("Property"), QStringLiteral("property_id"), QStringLiteral("S1"),
            QStringLiteral("property_picture_urls"),
            QLatin1Char('[') + many.join(QLatin1Char(',')) + QLatin1Char(']'));
        settle();
        // The grant on B1 reaches down to R1 and R2 but not up to site S1 or across to R3, which
        // is what the member's smaller figures rest on.
        grant(dashMember, QStringLiteral("B1"));
    }

    // Adds a log and then overwrites its dates and metadata. Created on 1 March in every case; an
    // absent resolved date or metadata is stored as NULL, which is different from the unreadable
    // text given to L4.
    void expense(const QString &id, const QString &property, double amount,
        const std::optional<QString> &resolved, const std::optional<QString> &metadata)
    {
        addLog(dashOwner, id, property, QStringLiteral("expense"), amount);
        setColumn(QStringLiteral("PropertyLog"), QStringLiteral("log_id"), id, QStringLiteral("created_at"),
            QStringLiteral("2024-03-01T08:00:00.000000"));
        setColumn(QStringLiteral("PropertyLog"), QStringLiteral("log_id"), id, QStringLiteral("resolved_at"),
            resolved ? core::SqlValue(*resolved) : core::SqlValue(nullptr));
        setColumn(QStringLiteral("PropertyLog"), QStringLiteral("log_id"), id, QStringLiteral("metadata"),
            metadata ? core::SqlValue(*metadata) : core::SqlValue(nullptr));
    }

    // Keeps the dates and the owner fixed so that tests vary only the repository, the role and the
    // reader. The owner stays dashOwner for a member too, because the member reads the owner's
    // data.
    pms::DashboardReadAggregate aggregate(
        pms::PmsReadRepository &repository, bool landlord, const QString &user)
    {
        return runTask(repository.getDashboardAggregate(3, landlord, dashOwner,
            core::DateTime::local(2024, 3, 20), core::DateTime::local(2024, 6, 1), user));
    }
};

TEST_F(DashboardReadsTest, WorkerResultsEqualTheMainConnectionsOnTheSameData)
{
    buildPortfolio();
    // Shares the service, and so the data, with the default repository; only the path of the
    // aggregate statements differs.
    pms::PmsReadRepository onMain(*m_service);
    pms::PmsAggregatePathProbe::useMainConnection(onMain);
    const std::vector<std::pair<core::DateTime, core::DateTime>> periods {
        {core::DateTime::local(2024, 3, 1), core::DateTime::local(2024, 4, 1)},
        {core::DateTime::local(2024, 1, 1), core::DateTime::local(2025, 1, 1)},
    };
    // The landlord and a member are both compared, since what a member sees is limited by grants
    // and the landlord's view is not.
    for (const auto &[landlord, user] : {std::pair {true, dashOwner}, std::pair {false, dashMember}}) {
        SCOPED_TRACE(user.toStdString());
        EXPECT_EQ(aggregate(*m_repository, landlord, user), aggregate(onMain, landlord, user));
        EXPECT_EQ(runTask(m_repository->getTenantDashboardCounts(landlord, dashOwner, user)),
            runTask(onMain.getTenantDashboardCounts(landlord, dashOwner, user)));
        EXPECT_EQ(runTask(m_repository->getDashboardFinancialPeriods(landlord, dashOwner, periods, user)),
            runTask(onMain.getDashboardFinancialPeriods(landlord, dashOwner, periods, user)));
    }
    // The default repository did read on workers: the file is in WAL mode now.
    EXPECT_EQ(db().journalMode().toLower(), QStringLiteral("wal"));
}

TEST_F(DashboardReadsTest, AggregateCountsRoomsMoneyAndExpensesOfMonthAndYear)
{
    buildPortfolio();
    const pms::DashboardReadAggregate landlord = aggregate(*m_repository, true, dashOwner);
    // R1 to R4; the two sites and the building are not rooms.
    EXPECT_EQ(landlord.totalRooms, 4);
    // R3 has two open contracts and counts once; R2 has a tenant but no contract.
    EXPECT_EQ(landlord.occupiedRooms, 2);
    EXPECT_EQ(landlord.pendingRooms, 1);
    EXPECT_DOUBLE_EQ(landlord.collectedMonth, 2000);
    // pA's 2000 from March plus p3's 500 from February.
    EXPECT_DOUBLE_EQ(landlord.collectedYear, 2500);
    // L1 and L4 (unreadable metadata counts as the landlord's); L2 was paid by the tenant.
    EXPECT_DOUBLE_EQ(landlord.resolvedExpensesMonth, 270);
    // March's 270 is L1's 200 plus L4's 70; L5's 40 from January brings the year to 310.
    EXPECT_DOUBLE_EQ(landlord.resolvedExpensesYear, 310);
    // The deposit-funded L3 is still unresolved.
    EXPECT_DOUBLE_EQ(landlord.unresolvedExpensesMonth, 50);
    EXPECT_EQ(landlord.unresolvedCountMonth, 1);
    EXPECT_EQ(landlord.unresolvedCountYear, 1);
    // CA's March term falls on the 12th: due soon, not yet outstanding; nothing overdue.
    EXPECT_EQ(landlord.dueSoonMonth, 1);
    EXPECT_EQ(landlord.dueTodayMonth, 0);
    EXPECT_EQ(landlord.overdueMonth, 0);
    EXPECT_DOUBLE_EQ(landlord.outstandingMonth, 0);

    const pms::DashboardReadAggregate member = aggregate(*m_repository, false, dashMember);
    // Only R1 and R2 lie in the granted building: R1 is let, R2 has a tenant without a contract.
    EXPECT_EQ(member.totalRooms, 2);
    EXPECT_EQ(member.occupiedRooms, 1);
    EXPECT_EQ(member.pendingRooms, 1);
    EXPECT_DOUBLE_EQ(member.collectedYear, 2000);
    // L1's 200 plus L5's 40. L4 is on R3, out of the member's sight, and L2 was paid by the
    // tenant.
    EXPECT_DOUBLE_EQ(member.resolvedExpensesYear, 240);
    EXPECT_DOUBLE_EQ(member.unresolvedExpensesMonth, 0);

    // A reader without grants gets the default value, with no error and none of the owner's
    // figures.
    EXPECT_EQ(aggregate(*m_repository, false, QStringLiteral("nobody")), pms::DashboardReadAggregate {});
}

// Terms the projection has not caught up with: only a running contract's term in a property the
// reader may see counts, also when it names another property than its contract.
TEST_F(DashboardReadsTest, DueTermsCountOnlyForRunningContractsInVisibleProperties)
{
    buildPortfolio();
    // The first read makes the projection ready; the rows below come after it.
    aggregate(*m_repository, true, dashOwner);
    // Writes straight into the projection table, past the code that normally fills it, so that a
    // term can name a contract or property the projection would not give it.
    const auto term = [this](const QString &id, const QString &contract, const QString &property, int day,
                          double amount) {
        exec(QStringLiteral(
                 "INSERT INTO PmsDueTerm(owner_id, term_id, contract_id, agreement_id, property_id, "
                 "tenant_id, term_index, due_date, amount, cycle_months, projected_at) "
                 "VALUES (?, ?, ?, 'gA', ?, 'TA', 0, ?, ?, 1, '2024-03-10T00:00:00.000Z')"),
            {dashOwner, id, contract, property, pms::dueDateText(core::DateTime::local(2024, 3, day)),
                amount});
    };
    // The three amounts differ, so a wrong total shows which term slipped in: 999 has no such
    // contract, 777 no such property, and only 111 may count.
    term(QStringLiteral("gone-contract"), QStringLiteral("CX"), QStringLiteral("R1"), 1, 999);
    term(QStringLiteral("gone-property"), QStringLiteral("CA"), QStringLiteral("R9"), 5, 777);
    // C3a is a contract on R3, but the term names R1. The term's own property decides who sees it,
    // so the member, who cannot see R3, counts it as well.
    term(QStringLiteral("moved"), QStringLiteral("C3a"), QStringLiteral("R1"), 6, 111);
    const std::vector<std::pair<core::DateTime, core::DateTime>> march {
        {core::DateTime::local(2024, 3, 1), core::DateTime::local(2024, 4, 1)}};
    for (const auto &[landlord, user] : {std::pair {true, dashOwner}, std::pair {false, dashMember}}) {
        SCOPED_TRACE(user.toStdString());
        const pms::DashboardReadAggregate figures = aggregate(*m_repository, landlord, user);
        // Only the moved term of 6 March lies before the 10th; CA's own term of 12 March stays the
        // one that is due soon.
        EXPECT_EQ(figures.overdueMonth, 1);
        EXPECT_DOUBLE_EQ(figures.outstandingMonth, 111);
        EXPECT_DOUBLE_EQ(figures.outstandingYear, 111);
        EXPECT_EQ(figures.dueSoonMonth, 1);
        const std::vector<pms::DashboardFinancialPeriod> periods
            = runTask(m_repository->getDashboardFinancialPeriods(landlord, dashOwner, march, user));
        ASSERT_EQ(periods.size(), 1u);
        EXPECT_DOUBLE_EQ(periods[0].outstanding, 111);
    }
    // Outside the member's building the moved term is not theirs.
    exec(QStringLiteral("UPDATE PmsDueTerm SET property_id = 'R4' WHERE term_id = 'moved'"));
    EXPECT_DOUBLE_EQ(aggregate(*m_repository, false, dashMember).outstandingMonth, 0);
    EXPECT_DOUBLE_EQ(aggregate(*m_repository, true, dashOwner).outstandingMonth, 111);
}

// The landlord's due figures come from rollups kept as terms are written; after every kind of
// change they hold what the terms themselves add up to, and give the figures that checking each
// term gives (a member granted every site reads the terms one by one).
TEST_F(DashboardReadsTest, KeptDueRollupsFollowWritesDeletesAndACalendarRebuild)
{
    buildPortfolio();
    const QString everything = QStringLiteral("member-all");
    // The two sites cover the whole portfolio, so this member should reach the landlord's figures
    // by the slower path and can serve to check them.
    grant(everything, QStringLiteral("S1"));
    grant(everything, QStringLiteral("S2"));
    aggregate(*m_repository, true, dashOwner);
    // Compares the rollup tables with fresh sums over the open terms, then the landlord's figures
    // with the all-sites member's. It returns the landlord's aggregate so that a step can also
    // check how far a total moved.
    const auto expectKept = [&](const char *step) {
        SCOPED_TRACE(step);
        // Sums are kept as whole millionths, so adding and later subtracting a term cancels
        // exactly: 1000 / 3 becomes 333333333. A pro-rated amount takes precedence over the full
        // one.
        const QString micros
            = QStringLiteral("CAST(ROUND(COALESCE(pro_rated_amount, amount) * 1000000) AS INTEGER)");
        // Grouping yields no row for a date without open terms, so a rollup row left behind at
        // zero would show up as a difference.
        const QString dates = QStringLiteral("SELECT owner_id, due_date, COUNT(*), SUM(%1) FROM PmsDueTerm "
                                             "WHERE is_finished = 0 GROUP BY 1, 2")
                                  .arg(micros);
        const QString contracts = QStringLiteral("SELECT owner_id, contract_id, property_id, COUNT(*) FROM "
                                                 "PmsDueTerm WHERE is_finished = 0 GROUP BY 1, 2, 3");
        const QString kept = QStringLiteral("SELECT owner_id, due_date, open_terms, open_micros FROM "
                                            "PmsDueDateRollup");
        const QString keptContracts = QStringLiteral(
            "SELECT owner_id, contract_id, property_id, open_terms FROM PmsDueContractRollup");
        // EXCEPT finds only rows missing from its right side, so each pair is run both ways to
        // catch missing and surplus rollup rows.
        for (const auto &[left, right] : {std::pair {dates, kept}, std::pair {kept, dates},
                 std::pair {contracts, keptContracts}, std::pair {keptContracts, contracts}})
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM (%1 EXCEPT %2)").arg(left, right)), 0)
                << left.toStdString();
        // Two empty tables would pass the comparison above, so at least one rollup row must exist.
        EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM PmsDueDateRollup")), 0);
        const pms::DashboardReadAggregate landlord = aggregate(*m_repository, true, dashOwner);
        const pms::DashboardReadAggregate checked = aggregate(*m_repository, false, everything);
        // One side adds rounded millionths and the other may add the amounts as stored, hence a
        // tolerance instead of equality.
        EXPECT_NEAR(landlord.outstandingMonth, checked.outstandingMonth, 1e-6);
        EXPECT_NEAR(landlord.outstandingYear, checked.outstandingYear, 1e-6);
        // Within this loop, kept is the landlord's count and hides the SQL text of the same name.
        for (const auto &[kept, each] : {std::pair {landlord.overdueMonth, checked.overdueMonth},
                 std::pair {landlord.dueTodayMonth, checked.dueTodayMonth},
                 std::pair {landlord.dueSoonMonth, checked.dueSoonMonth},
                 std::pair {landlord.overdueYear, checked.overdueYear},
                 std::pair {landlord.dueTodayYear, checked.dueTodayYear},
                 std::pair {landlord.dueSoonYear, checked.dueSoonYear}})
            EXPECT_EQ(kept, each);
        return landlord;
    };
    expectKept("projected");
    // A store from before the rollups has its terms counted in when the read model is installed.
    for (const char *trigger : {"bi", "ai", "ad", "au_old", "au_new"})
        exec(QStringLiteral("DROP TRIGGER pms_due_rollup_%1").arg(QLatin1String(trigger)));
    exec(QStringLiteral("DELETE FROM PmsDueDateRollup"));
    exec(QStringLiteral("DELETE FROM PmsDueContractRollup"));
    ASSERT_TRUE(pms::PmsReadModelSchema::install(db()));
    expectKept("installed over old terms");

    // A payment projects the contract's terms again; a term written over another, or changed in
    // place, moves its amount, date and property.
    addPayment(dashOwner, QStringLiteral("pA2"), QStringLiteral("gA"), QStringLiteral("R1"),
        QStringLiteral("2024-03-06T00:00:00.000000"), 1000, 1);
    settle();
    expectKept("paid");
    // SQLite fires delete triggers for a replaced row only when recursive triggers are on, so
    // overwriting a term is a case of its own: the old row's share has to leave the rollups too.
    const auto term = [this](const QString &id, const QString &contract, const QString &property, int day,
                          const core::SqlValue &proRated) {
        exec(QStringLiteral(
                 "INSERT OR REPLACE INTO PmsDueTerm(owner_id, term_id, contract_id, agreement_id, "
                 "property_id, tenant_id, term_index, due_date, amount, pro_rated_amount, cycle_months, "
                 "projected_at) VALUES (?, ?, ?, 'gA', ?, 'TA', 0, ?, 1000, ?, 1, "
                 "'2024-03-10T00:00:00.000Z')"),
            {dashOwner, id, contract, property, pms::dueDateText(core::DateTime::local(2024, 3, day)),
                proRated});
    };
    // A third of 1000 has no exact decimal form, so this term tests the rounding to millionths.
    term(QStringLiteral("CA:extra"), QStringLiteral("CA"), QStringLiteral("R1"), 2, 1000.0 / 3);
    const pms::DashboardReadAggregate written = expectKept("written");
    term(QStringLiteral("CA:extra"), QStringLiteral("CA"), QStringLiteral("R1"), 3, core::SqlValue(nullptr));
    // The replacement has no pro-rated amount, so the full 1000 counts: the total loses 333.33 and
    // gains 1000. Had the old row stayed counted, the total would be 333.33 too high.
    EXPECT_NEAR(expectKept("replaced").outstandingMonth, written.outstandingMonth - 1000.0 / 3 + 1000, 1e-6);
    // Changes both rollup keys, date and property, along with the amount, so the old groups must
    // shrink as the new ones grow. The pro-rated amount is NULL by now, which is why 250.25 takes
    // effect.
    exec(QStringLiteral("UPDATE PmsDueTerm SET due_date = ?, amount = 250.25, property_id = 'R3' "
                        "WHERE term_id = 'CA:extra'"),
        {pms::dueDateText(core::DateTime::local(2024, 3, 4))});
    expectKept("changed");
    // A finished term keeps its row but must leave the rollups, and reopening it below must put
    // the same share back.
    exec(QStringLiteral("UPDATE PmsDueTerm SET is_finished = 1 WHERE term_id = 'CA:extra'"));
    expectKept("finished");
    exec(QStringLiteral("UPDATE PmsDueTerm SET is_finished = 0 WHERE term_id = 'CA:extra'"));
    expectKept("opened");

    // Terms of an ended contract or a gone property count no more, before and after the
    // projection removes them.
    term(QStringLiteral("CX:gone"), QStringLiteral("CX"), QStringLiteral("R1"), 1, 999.0);
    term(QStringLiteral("CA:away"), QStringLiteral("CA"), QStringLiteral("R9"), 1, 777.0);
    // The rollups do hold these two terms, since they summarise whatever is open in the table;
    // leaving them out is up to the read, which must agree with the term-by-term path.
    expectKept("excluded");
    exec(QStringLiteral("DELETE FROM PmsDueTerm WHERE term_id = 'CA:extra'"));
    expectKept("deleted");
    // Checked before and after settle, because until the projection runs, an ended contract can
    // still have open terms in the table.
    setColumn(QStringLiteral("Contract"), QStringLiteral("contract_id"), QStringLiteral("C3a"),
        QStringLiteral("contract_ended_on"), QStringLiteral("2024-03-01T00:00:00.000000"));
    expectKept("ended");
    settle();
    expectKept("ended and projected");
    // The same two checks for a property: CA's terms on R1 first remain without their property,
    // then the projection catches up.
    exec(QStringLiteral("DELETE FROM Property WHERE property_id = 'R1'"));
    expectKept("property deleted");
    settle();
    expectKept("property deleted and projected");

    // Another calendar writes every term anew.
    core::EthiopianCalendarService::setCalendarType(true);
    // Changing the calendar setting does not by itself rewrite stored terms, so the rebuild and
    // the settle come before the check.
    runTask(m_repository->rebuildReminderSchedule(dashOwner));
    settle();
    expectKept("Ethiopian");
    // The setting is static and outlives this test, so going back to Gregorian also restores it
    // for the tests that follow in the same process.
    core::EthiopianCalendarService::setCalendarType(false);
    runTask(m_repository->rebuildReminderSchedule(dashOwner));
    settle();
    expectKept("Gregorian");
}

TEST_F(DashboardReadsTest, TenantCountersFollowTheStatusOfEachTenant)
{
    // Read before the portfolio exists: an empty store gives zeros, not an error.
    EXPECT_EQ(runTask(m_repository->getTenantDashboardCounts(true, dashOwner, dashOwner)),
        (pms::TenantDashboardCounts {0, 0, 0, 0}));
    buildPortfolio();
    // Five tenants: TA, T3a and T3b have contracts, TB is placed without one, and TC has neither.
    EXPECT_EQ(runTask(m_repository->getTenantDashboardCounts(true, dashOwner, dashOwner)),
        (pms::TenantDashboardCounts {5, 3, 1, 1}));
    // The member sees only TA in R1 and TB in R2; TC has no property and so belongs to no granted
    // building.
    EXPECT_EQ(runTask(m_repository->getTenantDashboardCounts(false, dashOwner, dashMember)),
        (pms::TenantDashboardCounts {2, 1, 1, 0}));
}

TEST_F(DashboardReadsTest, CoverImagesTakeTwelvePicturesInPropertyOrder)
{
    buildPortfolio();
    const QStringList landlord = runTask(m_repository->getDashboardCoverImages(true, dashOwner, dashOwner));
    // R1 comes before S1; the blank entry, "[]" and the unreadable list are skipped.
    ASSERT_EQ(landlord.size(), 12);
    EXPECT_EQ(landlord.mid(0, 3),
        (QStringList {QStringLiteral("r1-a.jpg"), QStringLiteral("r1-b.jpg"), QStringLiteral("s1-00.jpg")}));
    // R1's two readable pictures leave ten of the twelve places for S1, so the list ends at index
    // 09.
    EXPECT_EQ(landlord.back(), QStringLiteral("s1-09.jpg"));
    // S1's pictures are missing here because a grant on a building does not open the site above
    // it.
    EXPECT_EQ(runTask(m_repository->getDashboardCoverImages(false, dashOwner, dashMember)),
        (QStringList {QStringLiteral("r1-a.jpg"), QStringLiteral("r1-b.jpg")}));
    EXPECT_TRUE(
        runTask(m_repository->getDashboardCoverImages(false, dashOwner, QStringLiteral("nobody"))).isEmpty());
}

TEST_F(DashboardReadsTest, FinancialPeriodsComeBackInTheGivenOrder)
{
    // With no periods asked for, the result is empty, even before there is any data.
    EXPECT_TRUE(runTask(m_repository->getDashboardFinancialPeriods(true, dashOwner, {}, dashOwner)).empty());
    buildPortfolio();
    // Newest month first, so a result sorted by date would put the figures in the wrong places.
    const std::vector<std::pair<core::DateTime, core::DateTime>> periods {
        {core::DateTime::local(2024, 3, 1), core::DateTime::local(2024, 4, 1)},
        {core::DateTime::local(2024, 2, 1), core::DateTime::local(2024, 3, 1)},
        {core::DateTime::local(2024, 1, 1), core::DateTime::local(2024, 2, 1)},
    };
    const std::vector<pms::DashboardFinancialPeriod> result
        = runTask(m_repository->getDashboardFinancialPeriods(true, dashOwner, periods, dashOwner));
    ASSERT_EQ(result.size(), 3u);
    EXPECT_DOUBLE_EQ(result[0].collected, 2000);
    EXPECT_DOUBLE_EQ(result[0].expenses, 270);
    EXPECT_DOUBLE_EQ(result[0].unresolved, 50);
    // The March term on the 12th is not due before tomorrow.
    EXPECT_DOUBLE_EQ(result[0].outstanding, 0);
    // Only p3 was paid in February. pA covers the February term but was paid in March, so it
    // counts there.
    EXPECT_DOUBLE_EQ(result[1].collected, 500);
    EXPECT_DOUBLE_EQ(result[2].expenses, 40);
    // Money is counted on the day it was paid: January's term is covered by pA, yet January itself
    // collected nothing.
    EXPECT_DOUBLE_EQ(result[2].collected, 0);
}

TEST_F(DashboardReadsTest, QueuedStatementsRunInOrderAndAFailureStopsOnlyItsOwn)
{
    buildPortfolio();
    // Back to a rollback journal, so that the first statement has to wait for the switch while the
    // other two queue up behind it.
    exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    std::vector<QString> finished;
    // The captures live in the lambda object and not in the coroutine's frame, so issue must
    // outlive its tasks. The text parameters are taken by value so that they survive suspension.
    const auto issue = [this, &finished](QString sql, QString name) -> QCoro::Task<qint64> {
        const std::vector<core::SqlValue> none;
        const std::vector<pms::Row> rows
            = co_await pms::PmsAggregatePathProbe::run(*m_repository, db(), sql, none);
        // Reached only if the await did not throw, so a failed statement leaves no name in the
        // list.
        finished.push_back(name);
        // -1 stands for an empty result, which no COUNT can return.
        co_return rows.empty() ? -1 : pms::readInteger(rows.front().value(QStringLiteral("n")));
    };
    // A QCoro task starts running when it is created, so the three statements are issued in this
    // order before runTask waits for the first.
    QCoro::Task<qint64> first
        = issue(QStringLiteral("SELECT COUNT(*) AS n FROM \"Property\""), QStringLiteral("first"));
    QCoro::Task<qint64> second
        = issue(QStringLiteral("SELECT n FROM no_such_table"), QStringLiteral("second"));
    QCoro::Task<qint64> third
        = issue(QStringLiteral("SELECT COUNT(*) AS n FROM \"Tenant\""), QStringLiteral("third"));
    // Two sites, one building and four rooms make 7 properties; the third statement finds the 5
    // tenants.
    EXPECT_EQ(runTask(std::move(first)), 7);
    // The error surfaces only in the task that caused it, and the third statement, already queued
    // behind it, still completes.
    EXPECT_THROW(runTask(std::move(second)), std::runtime_error);
    EXPECT_EQ(runTask(std::move(third)), 5);
    EXPECT_EQ(finished, (std::vector<QString> {QStringLiteral("first"), QStringLiteral("third")}));
    // The first statement switched the rollback journal to WAL; the later ones ran on workers.
    EXPECT_EQ(db().journalMode().toLower(), QStringLiteral("wal"));
}
