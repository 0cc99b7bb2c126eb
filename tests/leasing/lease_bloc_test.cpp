// The lease controller: every lease, payment and tenant command on its one road, the cached list of
// leases and the account's scope.

#include "core/data_change_notifier.h"
#include "core/session/user_session.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "lease/lease_fixture.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace leaseblocs {

using namespace leasing;
using leasetest::landlord;
using namespace std::chrono_literals;

// Holds a fake call half-way, so that a test can act while a command is still running. With the
// gate open, pass goes straight through; closed, it looks again every millisecond until the test
// opens it. The gate has to outlive each task waiting on it.
struct Gate {
    bool open = true;
    QCoro::Task<> pass() const
    {
        // Waiting with co_await gives control back to the event loop. A plain loop would block the
        // test that has to open the gate.
        while (!open)
            co_await QCoro::sleepFor(1ms);
    }
};

// Plays the write side without a store. Methods that keep a log add their entry before they reach
// the gate, so a test sees that a command has started even while it is held. Those without a gate
// finish at once.
class FakeWrites final : public LeaseWriteRepository {
public:
    QStringList calls;
    Gate gate;
    bool assignmentAllowed = true;
    // Ids listed here fail on deletion with a message that names them; other ids succeed.
    QStringList failingPayments;

    QCoro::Task<core::Result<bool>> validateLeaseAssignment(
        std::optional<QString> propertyId, std::optional<QString>) override
    {
        // A missing property is logged as "-", so an empty create gives "validate -".
        calls << "validate " + propertyId.value_or("-");
        co_return assignmentAllowed;
    }
    QCoro::Task<core::Result<void>> recordPayment(ContractModel, AgreementModel, PaymentModel) override
    {
        calls << "record";
        co_await gate.pass();
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<void>> deletePayment(QString paymentId) override
    {
        calls << "delete payment " + paymentId;
        co_await gate.pass();
        // Checked after the gate, so a held deletion fails only once it is let through.
        if (failingPayments.contains(paymentId))
            co_return std::unexpected(core::Failure::server("payment " + paymentId + " is locked"));
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<void>> updatePaymentTerms(QString, double, qint64) override
    {
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<void>> updatePaymentDate(QString, core::DateTime) override
    {
        co_await gate.pass();
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<void>> adjustPayment(PaymentModel, PaymentModel) override
    {
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<CreatedLease>> createLease(AgreementModel agreement, ContractModel contract,
        std::optional<QByteArray>, core::User creator, std::optional<PaymentModel>,
        std::optional<ContractModel> renewing) override
    {
        // The suffix depends on whether a contract to renew was passed, which gives "create by
        // owner-1 renewing" for a renewal.
        calls << QStringLiteral("create by %1%2").arg(creator.userId, renewing ? " renewing" : "");
        co_await gate.pass();
        // The fixed id lets a test see that the contract in the final state is the one returned
        // here and not the one sent.
        contract.contractId = "c-new";
        co_return CreatedLease {agreement, contract};
    }
    QCoro::Task<core::Result<EditedLease>> editLease(Contract, AgreementModel, Payment,
        std::optional<QByteArray>, std::optional<QString>, bool, bool) override
    {
        // No test in this suite edits a lease, so a call that strays here ends as an error.
        co_return std::unexpected(core::Failure::generic("not here"));
    }
    QCoro::Task<core::Result<void>> terminateContract(AgreementModel, ContractModel, PaymentModel) override
    {
        calls << "terminate";
        co_await gate.pass();
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<void>> deleteLease(QString) override { co_return core::Result<void> {}; }
    QCoro::Task<core::Result<TenantModel>> createTenant(
        core::User, std::optional<QByteArray>, std::optional<QByteArray>, TenantModel tenant) override
    {
        calls << "create tenant on " + tenant.propertyId.value_or("-");
        co_await gate.pass();
        co_return tenant;
    }
    QCoro::Task<core::Result<TenantModel>> updateTenant(
        Tenant tenant, std::optional<QByteArray>, std::optional<QByteArray>, bool, bool) override
    {
        co_return TenantModel {tenant};
    }
    QCoro::Task<core::Result<void>> removeTenant(QString) override
    {
        co_await gate.pass();
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<std::optional<TenantModel>>> reassignTenantPropertyId(
        std::optional<QString>, std::optional<QString>, QString) override
    {
        // Succeeds without a tenant, so the reassignment test also covers a result that has
        // nothing to show.
        co_return std::optional<TenantModel> {};
    }
};

class FakeReads final : public LeaseReadRepository {
public:
    // Counted before the gate, so a load that is held, or whose result is dropped later, still
    // counts as a read.
    int loads = 0;
    Gate gate;
    // Starts with one empty record, so a loaded list can be told from an empty one by its size.
    std::vector<LeaseRecord> leases {LeaseRecord {}};
    std::function<void()> onLoad;
    QCoro::Task<core::Result<std::vector<LeaseRecord>>> getLease(bool) override
    {
        ++loads;
        if (onLoad)
            onLoad();
        co_await gate.pass();
        // The list is copied after the gate, so a change made while the load is held would be
        // returned, and the fake keeps its own list for the next load.
        co_return std::vector<LeaseRecord>(leases);
    }
    QCoro::Task<core::Result<std::vector<Tenant>>> getAvailableTenants() override
    {
        co_return std::vector<Tenant> {};
    }
};

// Signs in a landlord, builds the controller on the fakes and records the states it announces.
// Tests then send events and look at the final state, the recorded states and the fakes' logs.
class LeaseBlocTest : public ::testing::Test {
protected:
    LeaseBlocTest()
    {
        // The user is set before the controller is built, so it starts in the scope of owner-1.
        session.updateUser(landlord(QStringLiteral("owner-1")));
        bloc = std::make_unique<LeaseBloc>(session, writes, reads, notifier);
        // Connected after construction, so the state the controller starts with is not in the
        // list.
        QObject::connect(
            bloc.get(), &core::ControllerBase::stateChanged, [this] { states.push_back(bloc->state()); });
    }
    // Runs the event loop until the controller is idle, which covers earlier commands still under
    // way as well as this event.
    void send(LeaseEvent event)
    {
        bloc->add(std::move(event));
        waitUntil([&] { return bloc->isIdle(); });
    }
    template<class S>
    int count() const
    {
        // Counts over the recorded states since the start of the test or the last clear.
        return int(std::count_if(
            states.begin(), states.end(), [](const LeaseState &s) { return std::holds_alternative<S>(s); }));
    }

    core::UserSession session;
    core::DataChangeNotifier notifier;
    FakeWrites writes;
    FakeReads reads;
    // Declared after the session, the notifier and the fakes, so it is destroyed before the
    // objects it was built on.
    std::unique_ptr<LeaseBloc> bloc;
    std::vector<LeaseState> states;
};

TEST_F(LeaseBlocTest, LeaseListComesFromTheCacheUntilLeasesOrTenantsChange)
{
    send(LeaseGet {});
    send(LeaseGet {});
    // Two requests give one read and one loading state, so the second was answered from the cache
    // without announcing a load.
    EXPECT_EQ(reads.loads, 1);
    EXPECT_EQ(count<LeaseLoading>(), 1);
    ASSERT_TRUE(std::holds_alternative<LeaseLoaded>(bloc->state()));
    EXPECT_EQ(std::get<LeaseLoaded>(bloc->state()).leases.size(), 1u);
    // A remote load always reads and is announced as such; a plain one after it is served again.
    send(LeaseGet {.fromRemote = true});
    EXPECT_EQ(reads.loads, 2);
    send(LeaseGet {});
    // The count stays at 2 because the remote load has refreshed the cache that the plain load
    // uses.
    EXPECT_EQ(reads.loads, 2);
    // A payment changes the lease data: the next load reads again, showing the previous list meanwhile.
    send(LeaseRecordPayment {.contractId = "c-1"});
    // Cleared so that the first recorded state belongs to the coming load.
    states.clear();
    send(LeaseGet {});
    EXPECT_EQ(reads.loads, 3);
    ASSERT_FALSE(states.empty());
    ASSERT_TRUE(std::holds_alternative<LeaseLoading>(states.front()));
    // The loading state carries the one record from the load before, so a page has something to
    // show while it waits.
    EXPECT_EQ(std::get<LeaseLoading>(states.front()).leases.size(), 1u);
}

TEST_F(LeaseBlocTest, ALoadForAnEarlierWorkspaceIsDropped)
{
    reads.gate.open = false;
    bloc->add(LeaseGet {});
    // Lets the load start and reach the closed gate under owner-1. Without this step the user
    // could change before the read had begun, and nothing would be out of date.
    drainEvents();
    session.updateUser(landlord(QStringLiteral("owner-2")));
    reads.gate.open = true;
    waitUntil([&] { return bloc->isIdle(); });
    // The read did finish after the gate opened, but its list belongs to owner-1 and must not be
    // shown to owner-2.
    EXPECT_EQ(count<LeaseLoaded>(), 0);
    EXPECT_TRUE(std::holds_alternative<LeaseInitial>(bloc->state()));
    // Signed out, a load resets to the initial state without reading.
    session.updateUser(std::nullopt);
    send(LeaseGet {});
    // The one read is the dropped load; neither the change of workspace nor the signed-out load
    // added another.
    EXPECT_EQ(reads.loads, 1);
    EXPECT_TRUE(std::holds_alternative<LeaseInitial>(bloc->state()));
}

TEST_F(LeaseBlocTest, CreateChecksTheAssignmentButARenewalDoesNot)
{
    // Stays false for the whole test, so the renewal below can succeed only by skipping the check.
    writes.assignmentAllowed = false;
    send(LeaseCreate {});
    ASSERT_TRUE(std::holds_alternative<leasing::LeaseError>(bloc->state()));
    EXPECT_EQ(std::get<leasing::LeaseError>(bloc->state()).message, LeaseBloc::assignmentRefused);
    send(LeaseRenew {{.renewingContract = ContractModel {}}});
    ASSERT_TRUE(std::holds_alternative<LeaseDone>(bloc->state()));
    const LeaseDone &done = std::get<LeaseDone>(bloc->state());
    EXPECT_EQ(done.action, LeaseAction::createLease);
    EXPECT_EQ(done.contract->contractId, "c-new");
    // The log shows both halves: the refused create stopped after its check and the renewal went
    // straight to the write.
    EXPECT_EQ(writes.calls, QStringList({"validate -", "create by owner-1 renewing"}));

    session.updateUser(std::nullopt);
    send(LeaseCreate {});
    ASSERT_TRUE(std::holds_alternative<leasing::LeaseError>(bloc->state()));
    EXPECT_EQ(std::get<leasing::LeaseError>(bloc->state()).message, "User not authenticated");
    send(LeaseCreateTenant {.propertyId = "room-1"});
    ASSERT_TRUE(std::holds_alternative<leasing::LeaseError>(bloc->state()));
    // The error names the command that failed, so a page can tell a tenant error from a lease
    // error.
    EXPECT_EQ(std::get<leasing::LeaseError>(bloc->state()).action, LeaseAction::createTenant);
}

TEST_F(LeaseBlocTest, GroupDeletionStopsAtTheFirstFailureAfterOneNotice)
{
    // Repeated ids are dropped and the first order is kept: a, b, a becomes a, b. The single id is
    // the first of the group.
    const LeaseDeletePayment group = LeaseDeletePayment::group({"a", "b", "a"});
    EXPECT_EQ(group.paymentId, "a");
    EXPECT_EQ(group.paymentIds, QStringList({"a", "b"}));
    writes.failingPayments = {"b"};
    const int before = notifier.generationForTypes({core::DataType::lease});
    send(LeaseDeletePayment::group({"a", "b", "c"}));
    // Payment a is deleted, b fails and c is not tried.
    EXPECT_EQ(writes.calls, QStringList({"delete payment a", "delete payment b"}));
    // The deletion of a stands although the group ended in an error, so pages must still reload.
    // The generation rises by exactly one, not once per payment.
    EXPECT_EQ(notifier.generationForTypes({core::DataType::lease}), before + 1);
    ASSERT_TRUE(std::holds_alternative<leasing::LeaseError>(bloc->state()));
    EXPECT_EQ(std::get<leasing::LeaseError>(bloc->state()).message, "payment b is locked");
    EXPECT_EQ(std::get<leasing::LeaseError>(bloc->state()).action, LeaseAction::deletePayment);
}

TEST_F(LeaseBlocTest, TwoPaymentsRecordedAtOnceEachEndNamingTheirOwnRow)
{
    // The first receipt waits while the second finishes: its result names only its own contract.
    writes.gate.open = false;
    bloc->add(LeaseRecordPayment {.contractId = "c-1"});
    drainEvents();
    // The first receipt is asleep in the gate, and no events run between here and the next add, so
    // it cannot wake before the second is sent. The second finds the gate open and does not sleep.
    writes.gate.open = true;
    send(LeaseRecordPayment {.contractId = "c-2"});
    // Collects the target of each finished command, leaving out the loading and other states
    // between them.
    std::vector<std::optional<QString>> done;
    for (const LeaseState &s : states)
        if (const auto *d = std::get_if<LeaseDone>(&s))
            done.push_back(d->targetId);
    // In the order they finished, the later one first.
    EXPECT_EQ(done, (std::vector<std::optional<QString>> {QString("c-2"), QString("c-1")}));
}

TEST_F(LeaseBlocTest, ReassignNamesItsActionAndTerminationDropsAnOverstayFee)
{
    struct Case {
        std::optional<QString> oldTenant, newTenant;
        LeaseAction action;
    };
    // Only an old tenant without a new one is an unassignment. With neither, the action is still
    // named as an assignment.
    for (const Case &c : {Case {"t-1", std::nullopt, LeaseAction::unassignTenant},
             Case {std::nullopt, std::nullopt, LeaseAction::assignTenant},
             Case {"t-1", "t-2", LeaseAction::assignTenant},
             Case {std::nullopt, "t-2", LeaseAction::assignTenant}}) {
        send(LeaseReassignTenant {
            .propertyId = "room-1", .oldTenantId = c.oldTenant, .newTenantId = c.newTenant});
        ASSERT_TRUE(std::holds_alternative<LeaseDone>(bloc->state()));
        EXPECT_EQ(std::get<LeaseDone>(bloc->state()).action, c.action);
    }
    PaymentModel fee;
    // This kind of payment must not come back in the final state as if it were an ordinary
    // receipt, while the default payment sent further down is kept.
    fee.paymentKind = "overstay_fee_deposit";
    send(LeaseTerminateContract {.payment = fee});
    ASSERT_TRUE(std::holds_alternative<LeaseDone>(bloc->state()));
    EXPECT_FALSE(std::get<LeaseDone>(bloc->state()).payment.has_value());
    // The contract sent had no end date set here, so the controller has to fill it in.
    EXPECT_TRUE(std::get<LeaseDone>(bloc->state()).contract->contractEndedOn.has_value());
    send(LeaseTerminateContract {});
    ASSERT_TRUE(std::holds_alternative<LeaseDone>(bloc->state()));
    EXPECT_EQ(std::get<LeaseDone>(bloc->state()).payment, PaymentModel {});
}

TEST_F(LeaseBlocTest, ACommandStillRunningWhenItsControllerIsLetGoIsAnnounced)
{
    // A page's own controller goes with the page; what it sent is stored all the same, and the
    // other pages hear of it.
    struct Case {
        // The event is stored as a function that builds it, so each case gets a fresh one to hand
        // over. The list holds the data types whose change must be announced once the command is
        // through.
        const char *name;
        std::function<LeaseEvent()> event;
        std::vector<core::DataType> changed;
    };
    // Termination is expected to announce tenants as well as leases, and a remote read counts as a
    // change of leases although it writes nothing.
    const std::vector<Case> cases {
        {"record payment", [] { return LeaseEvent(LeaseRecordPayment {.contractId = "c-1"}); },
            {core::DataType::lease}},
        {"create lease", [] { return LeaseEvent(LeaseRenew {{.renewingContract = ContractModel {}}}); },
            {core::DataType::lease}},
        {"terminate", [] { return LeaseEvent(LeaseTerminateContract {}); },
            {core::DataType::lease, core::DataType::tenant}},
        {"delete payments",
            [] {
                return LeaseEvent(LeaseDeletePayment::group({"a", "b"}));
            },
            {core::DataType::lease}},
        {"payment date", [] { return LeaseEvent(LeaseUpdatePaymentDate {.paymentId = "p-1"}); },
            {core::DataType::lease}},
        {"create tenant", [] { return LeaseEvent(LeaseCreateTenant {}); }, {core::DataType::tenant}},
        {"remove tenant", [] { return LeaseEvent(LeaseRemoveTenant {.tenantId = "t-1"}); },
            {core::DataType::tenant}},
        {"remote read", [] { return LeaseEvent(LeaseGet {.fromRemote = true}); }, {core::DataType::lease}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A second controller beside the fixture's own, sharing its session, fakes and notifier,
        // so it can be destroyed while these live on.
        auto own = std::make_unique<LeaseBloc>(session, writes, reads, notifier);
        // Both gates are closed because the table mixes writes with a read; each case closes them
        // again after the one before opened them.
        writes.gate.open = false;
        reads.gate.open = false;
        own->add(c.event());
        // The command has to be waiting inside the fake before its controller goes, or there would
        // be nothing left running to announce.
        drainEvents();
        std::vector<int> before;
        // Noted per type after the command has started, so only an announcement made from here on
        // can satisfy the wait below.
        for (core::DataType type : c.changed)
            before.push_back(notifier.generationForTypes({type}));
        // Destroys the controller while its command is held at the gate. The rest of the command
        // then runs without it.
        own.reset();
        writes.gate.open = true;
        reads.gate.open = true;
        // Each listed type must have moved on from its earlier generation; for a termination,
        // leases alone are not enough.
        EXPECT_TRUE(waitUntil([&] {
            for (std::size_t i = 0; i < c.changed.size(); ++i)
                if (notifier.generationForTypes({c.changed[i]}) == before[i])
                    return false;
            return true;
        }));
    }
}

TEST(LeaseValues, EqualityCoversTheirFields)
{
    // The two events are of the same kind and differ only in the flag, so comparing the kind alone
    // would call them equal.
    EXPECT_NE(LeaseEvent(LeaseGet {.fromRemote = true}), LeaseEvent(LeaseGet {}));
    EXPECT_EQ(LeaseEvent(LeaseGet {}), LeaseEvent(LeaseGet {}));
    ContractModel a, b;
    a.contractId = "a";
    b.contractId = "b";
    // Action and kind of state agree and only the id inside the contract differs, so equality has
    // to reach into the contract.
    EXPECT_NE(LeaseState(LeaseDone {.action = LeaseAction::updateLease, .contract = a}),
        LeaseState(LeaseDone {.action = LeaseAction::updateLease, .contract = b}));
}

} // namespace leaseblocs
