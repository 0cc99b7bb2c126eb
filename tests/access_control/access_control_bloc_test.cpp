/*
 * Drives an AccessControlBloc with events and checks the states it shows, the ids it announces
 * through changeApplied and the calls that reach the repository. The fixture places the use cases
 * between the bloc and a scripted repository, so a test fills the repository's tables, adds
 * events, lets the event loop run until the bloc is idle and compares what was recorded. A gate
 * can hold back a chosen grant, which makes it possible to look at the state while one change
 * still waits and another has finished.
 */
#include "core/local_crash_reporter.h"
#include "features/access_control/presentation/controllers/access_control_bloc.h"
#include "lease/lease_fixture.h"
#include "support/event_loop.h"
#include "support/printers.h"

#include <gtest/gtest.h>

// Inside the namespace rather than a using-directive, so that a batched build keeps it to this file.
namespace access_control {
namespace {

// Answers from the test's tables; a grant or revoke waits for its gate when one is set.
class ScriptedAccessRepository final : public AccessControlRepository {
public:
    QCoro::Task<core::Result<QStringList>> getUserAccessRights(QString userId) override
    {
        calls << QStringLiteral("rights ") + userId;
        // Copied into a const local, so that co_return copies it and the table keeps its value for
        // a second load in the same test.
        const core::Result<QStringList> answer = rights;
        co_return answer;
    }
    QCoro::Task<core::Result<void>> grantUserAccess(QString propertyId, QString userId) override
    {
        // Logged before the gate, so the list gives the order in which requests were made, not the
        // order in which they ended.
        calls << QStringLiteral("grant %1 %2").arg(userId, propertyId);
        if (gate && gated.contains(propertyId))
            co_await gate->wait();
        // Looked up after the wait: the outcome is decided when the gate opens, not when the grant
        // was asked for.
        co_return failing.contains(propertyId)
            ? core::Result<void>(core::fail(core::Failure::server(QStringLiteral("disk full"))))
            : core::Result<void> {};
    }
    QCoro::Task<core::Result<void>> revokeUserAccess(QString propertyId, QString userId) override
    {
        calls << QStringLiteral("revoke %1 %2").arg(userId, propertyId);
        co_return failing.contains(propertyId)
            ? core::Result<void>(core::fail(core::Failure::server(QStringLiteral("disk full"))))
            : core::Result<void> {};
    }
    QCoro::Task<core::Result<std::vector<UserPropertyAccess>>> getAllAccessGrantsForTeam(
        QString landlordId) override
    {
        calls << QStringLiteral("team ") + landlordId;
        const core::Result<std::vector<UserPropertyAccess>> answer = team;
        co_return answer;
    }

    QStringList calls;
    core::Result<QStringList> rights = QStringList {};
    core::Result<std::vector<UserPropertyAccess>> team = std::vector<UserPropertyAccess> {};
    QSet<QString> failing;
    QSet<QString> gated;
    // Borrowed from the test. While it is null no grant waits, and when it is set it holds back
    // just the ids in `gated`.
    leasetest::Gate *gate = nullptr;
};

class AccessControlBlocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reporter is installed for the whole process, so TearDown has to take it out again or
        // later tests would report into this one's.
        core::CrashReporter::install(m_reporter);
        m_session.updateUser(leasetest::landlord(QStringLiteral("owner-1")));
        // Connected after the bloc was built, so m_states begins with the first change and does
        // not hold the initial state.
        QObject::connect(
            &m_bloc, &core::ControllerBase::stateChanged, [this] { m_states.push_back(m_bloc.state()); });
    }
    void TearDown() override { core::CrashReporter::install(nullptr); }

    QSet<QString> shownRights() const
    {
        const auto *loaded = std::get_if<UserAccessRightsLoaded>(&m_bloc.state());
        // In another state the set holds a marker text, so a comparison fails with a readable
        // value where std::get would throw.
        return loaded ? loaded->propertyIds : QSet<QString> {QStringLiteral("<not loaded>")};
    }
    void settle()
    {
        // Limited to 50 rounds: a bloc that stays busy, for example behind a closed gate, makes
        // the expectations fail instead of hanging the run.
        for (int i = 0; i < 50 && !m_bloc.isIdle(); ++i)
            QCoreApplication::processEvents();
    }

    std::shared_ptr<core::LocalCrashReporter> m_reporter = std::make_shared<core::LocalCrashReporter>();
    // Declaration order matters from here to the bloc: the use cases are built on the repository,
    // and the bloc on the use cases and the session. Destruction runs the other way, so the bloc
    // goes before what it was given.
    core::UserSession m_session;
    ScriptedAccessRepository m_repository;
    GetUserAccessRightsUseCase m_rights {m_repository};
    GrantUserAccessUseCase m_grant {m_repository};
    RevokeUserAccessUseCase m_revoke {m_repository};
    GetAllAccessGrantsForTeamUseCase m_team {m_repository};
    AccessControlBloc m_bloc {m_rights, m_grant, m_revoke, m_team, m_session};
    std::vector<AccessControlState> m_states;
};

TEST_F(AccessControlBlocTest, GrantsAndRevokesShowAtOnceAndAFailureRollsBackOnlyItsOwnId)
{
    m_repository.rights = QStringList {QStringLiteral("p1")};
    m_bloc.add(LoadUserAccessRights {QStringLiteral("m1")});
    settle();
    ASSERT_EQ(m_states.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<AccessControlLoading>(m_states[0]));
    EXPECT_EQ(shownRights(), QSet<QString> {QStringLiteral("p1")});

    leasetest::Gate gate;
    m_repository.gate = &gate;
    m_repository.gated = {QStringLiteral("p2")};
    m_repository.failing = {QStringLiteral("p2")};
    QStringList applied;
    QObject::connect(&m_bloc, &AccessControlBloc::changeApplied, [&](const QString &id) { applied << id; });
    m_bloc.add(GrantAccess {QStringLiteral("m1"), QStringLiteral("p2")});
    // Shown before the store has answered; the next grant builds on it while the first still waits.
    EXPECT_EQ(shownRights(), (QSet<QString> {QStringLiteral("p1"), QStringLiteral("p2")}));
    // p3 is not gated, so its grant runs to its end inside add, without a turn of the event loop.
    // That is why `applied` already holds p3 below while p2 is missing.
    m_bloc.add(GrantAccess {QStringLiteral("m1"), QStringLiteral("p3")});
    EXPECT_EQ(
        shownRights(), (QSet<QString> {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")}));
    EXPECT_EQ(applied, QStringList {QStringLiteral("p3")}) << "p2 still waits for the store";
    gate.open();
    settle();
    EXPECT_EQ(applied, (QStringList {QStringLiteral("p3"), QStringLiteral("p2")})) << "a failure is over too";

    // p2 failed: its id alone is taken back, then the failure is shown.
    ASSERT_EQ(m_states.size(), 6u);
    // The six states are loading, {p1}, {p1, p2}, {p1, p2, p3}, the rollback {p1, p3} and the
    // failure. The rollback takes p2 out of the current set; putting back the set from before the
    // grant, {p1}, would lose p3.
    EXPECT_EQ(std::get<UserAccessRightsLoaded>(m_states[4]).propertyIds,
        (QSet<QString> {QStringLiteral("p1"), QStringLiteral("p3")}));
    EXPECT_EQ(std::get<AccessControlFailure>(m_states[5]).message, QStringLiteral("disk full"));
    EXPECT_EQ(m_repository.calls, (QStringList {"rights m1", "grant m1 p2", "grant m1 p3"}));
}

TEST_F(AccessControlBlocTest, ARevokeThatFailsPutsThePropertyBack)
{
    m_repository.rights = QStringList {QStringLiteral("p1"), QStringLiteral("p2")};
    m_bloc.add(LoadUserAccessRights {QStringLiteral("m1")});
    m_repository.failing = {QStringLiteral("p1")};
    // No settle is needed after the load: the scripted answer does not suspend, so the rights are
    // loaded when add returns and the revoke has a set to work on.
    m_bloc.add(RevokeAccess {QStringLiteral("m1"), QStringLiteral("p1")});
    settle();
    EXPECT_EQ(std::get<AccessControlFailure>(m_bloc.state()).message, QStringLiteral("disk full"));
    // The failure is the last state, so the restored set is the one before it.
    EXPECT_EQ(std::get<UserAccessRightsLoaded>(m_states[m_states.size() - 2]).propertyIds,
        (QSet<QString> {QStringLiteral("p1"), QStringLiteral("p2")}));

    // Revoking what is not granted, or granting what is, asks nothing.
    m_repository.failing.clear();
    // The bloc was left in the failure state, and a change needs loaded rights to be compared
    // with. The calls are cleared after this load, so that its own request does not count below.
    m_bloc.add(LoadUserAccessRights {QStringLiteral("m1")});
    m_repository.calls.clear();
    QStringList applied;
    QObject::connect(&m_bloc, &AccessControlBloc::changeApplied, [&](const QString &id) { applied << id; });
    // The loaded set is {p1, p2}: p9 is not in it and p2 already is, so neither change has
    // anything to do. Both are still announced, so a listener waiting for the id is released.
    m_bloc.add(RevokeAccess {QStringLiteral("m1"), QStringLiteral("p9")});
    m_bloc.add(GrantAccess {QStringLiteral("m1"), QStringLiteral("p2")});
    settle();
    EXPECT_TRUE(m_repository.calls.isEmpty()) << m_repository.calls.join(", ").toStdString();
    EXPECT_EQ(applied, (QStringList {QStringLiteral("p9"), QStringLiteral("p2")}))
        << "dropped changes are over";
}

TEST_F(AccessControlBlocTest, AGrantOutsideLoadedRightsIsReportedAndDropped)
{
    // No rights were loaded, so there is no set to change: the bloc stays in its initial state,
    // emits nothing and leaves a message with the crash reporter for each of the two events.
    m_bloc.add(GrantAccess {QStringLiteral("m1"), QStringLiteral("p1")});
    m_bloc.add(RevokeAccess {QStringLiteral("m1"), QStringLiteral("p1")});
    settle();
    EXPECT_TRUE(m_states.empty());
    EXPECT_TRUE(m_repository.calls.isEmpty());
    QStringList reported;
    for (const core::CrashEvent &event : m_reporter->events()) {
        if (event.kind == core::CrashEventKind::message)
            reported << event.message.value_or(QString());
    }
    EXPECT_EQ(reported,
        (QStringList {"⚠️ Cannot grant access: invalid state AccessControlInitial",
            "⚠️ Cannot revoke access: invalid state AccessControlInitial"}));
}

TEST_F(AccessControlBlocTest, TeamGrantsAreFetchedForTheLandlordOfTheSignedInUser)
{
    const UserPropertyAccess grant {QStringLiteral("m1_p1"), QStringLiteral("m1"), QStringLiteral("p1"), {}};
    m_repository.team = std::vector<UserPropertyAccess> {grant};
    m_bloc.add(FetchAllAccessGrantsForTeam {});
    // The first fetch ran as the landlord, whose own id is asked for. A member leads to the id of
    // the landlord behind the account, so both requests name owner-1.
    m_session.updateUser(leasetest::member(QStringLiteral("m1"), QStringLiteral("owner-1")));
    m_bloc.add(FetchAllAccessGrantsForTeam {});
    settle();
    EXPECT_EQ(m_repository.calls, (QStringList {"team owner-1", "team owner-1"}));
    EXPECT_EQ(
        std::get<AllAccessGrantsLoaded>(m_bloc.state()).grants, std::vector<UserPropertyAccess> {grant});

    // Without a user no landlord id can be found, and the fetch ends in a failure state instead of
    // showing the grants loaded before.
    m_session.updateUser(std::nullopt);
    m_bloc.add(FetchAllAccessGrantsForTeam {});
    settle();
    EXPECT_EQ(std::get<AccessControlFailure>(m_bloc.state()).message,
        QStringLiteral("Could not identify the current user."));
}

} // namespace
} // namespace access_control
