/*
 * Runs complete syncs, from local writes through the queue to the test backend, and compares what
 * the backend holds with what stays queued. The first tests call the engine's run directly and
 * cover success, a lost connection, a refusal and deletes. The last two go through the controller,
 * which adds parking a user's queue, progress counts and stopping. The controller's work is
 * finished asynchronously, so those tests wait for a queue size or a state before they check
 * anything. Faults remain active until they are cleared, which is how a failed first run is
 * followed by a good second one.
 */
#include "core/data_change_notifier.h"
#include "features/sync/data/repositories/sync_repository_impl.h"
#include "features/sync/presentation/controllers/sync_bloc.h"
#include "i18n/translations.h"
#include "support/event_loop.h"
#include "sync_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace synctest;
using namespace std::chrono_literals;

namespace {

// The sync controller over the real repository and engine.
struct ControllerOverTheStore {
    ControllerOverTheStore(store::VadarRepository &store, store::VadarSyncEngine &engine)
        : repository(store, engine)
    {
    }

    // The order of these members matters. The use cases inside bloc refer to repository, and bloc
    // also takes notifier, which in turn uses clock. Members are built from top to bottom and
    // destroyed in reverse, so bloc is made last and goes first.
    SyncRepositoryImpl repository;
    core::FakeClock clock;
    core::DataChangeNotifier notifier {clock};
    SyncBloc bloc {SyncAllUseCase {repository}, ClearQueueUseCase {repository},
        RequeueAllDataUseCase {repository}, QuarantineQueueUseCase {repository},
        RestoreQueueUseCase {repository}, notifier};
};

// Offline writes of every synced table, uploaded by the real run against the stand-in.
class SyncEndToEndTest : public SyncFixture {
protected:
    // A site with a building, a log, a tenant, an access grant and a lease with one payment.
    void writeWorkspaceOffline()
    {
        // Parents are written before the rows that refer to them, giving nine operations: two
        // properties, one log, two tenants, one grant, one contract, one agreement and one
        // payment. No lease uses tenant-2, so it can be deleted later without breaking a
        // reference.
        storeLocally(property(QStringLiteral("site-1")));
        storeLocally(property(QStringLiteral("building-1"), QStringLiteral("site-1")));
        storeLocally(propertyLog(QStringLiteral("log-1"), QStringLiteral("site-1")));
        storeLocally(tenant(QStringLiteral("tenant-1"), QStringLiteral("building-1")));
        storeLocally(tenant(QStringLiteral("tenant-2"), QStringLiteral("building-1")));
        storeLocally(grant(userId() + QStringLiteral("_site-1"), QStringLiteral("site-1")));
        storeLocally(
            contract(QStringLiteral("contract-1"), QStringLiteral("tenant-1"), QStringLiteral("building-1")));
        storeLocally(agreement(QStringLiteral("agreement-1"), QStringLiteral("contract-1")));
        storeLocally(payment(QStringLiteral("payment-1"), QStringLiteral("agreement-1")));
    }

    void expectBackendHoldsTheWorkspace()
    {
        // The keys are compared as whole lists, so a missing, extra or repeated row fails the
        // check. They are expected in key order, not in the order of writing: building-1 comes
        // before site-1.
        EXPECT_EQ(remoteKeys(QStringLiteral("properties")),
            (QStringList {QStringLiteral("building-1"), QStringLiteral("site-1")}));
        EXPECT_EQ(remoteKeys(QStringLiteral("property_logs")), QStringList {QStringLiteral("log-1")});
        EXPECT_EQ(remoteKeys(QStringLiteral("tenants")),
            (QStringList {QStringLiteral("tenant-1"), QStringLiteral("tenant-2")}));
        EXPECT_EQ(remoteKeys(QStringLiteral("user_property_access")),
            QStringList {userId() + QStringLiteral("_site-1")});
        EXPECT_EQ(remoteKeys(QStringLiteral("lease_contracts")), QStringList {QStringLiteral("contract-1")});
        EXPECT_EQ(
            remoteKeys(QStringLiteral("lease_agreements")), QStringList {QStringLiteral("agreement-1")});
        EXPECT_EQ(remoteKeys(QStringLiteral("lease_payments")), QStringList {QStringLiteral("payment-1")});
    }
};

TEST_F(SyncEndToEndTest, OfflineWritesOfEveryTableReachTheBackendAndLeaveTheQueue)
{
    writeWorkspaceOffline();
    ASSERT_EQ(queueRows().size(), 9u);

    const store::SyncResult result = runSync();

    EXPECT_TRUE(result.isSuccess()) << result.toString().toStdString();
    EXPECT_EQ(result.message(), QStringLiteral("Batch sync finished."));
    EXPECT_TRUE(queueRows().empty()) << queueSummary().join(QStringLiteral(", ")).toStdString();
    expectBackendHoldsTheWorkspace();
    // A second run finds nothing to do, which shows that the first one left no operation behind.
    EXPECT_EQ(runSync().message(), QStringLiteral("No pending operations."));
}

// A sync cut off halfway must be repeatable. Rows that arrived in the first run may not appear
// twice, and those that didn't arrive must still be queued for the second.
TEST_F(SyncEndToEndTest, ADroppedConnectionThenASecondSyncGivesTheSameRowsOnce)
{
    writeWorkspaceOffline();
    // The tenants' uploads find no connection during the first run.
    backend::Fault drop;
    // The fault hits the uploads of one table, so the other tables still get answers during the
    // same run.
    drop.table = QStringLiteral("tenants");
    drop.method = QStringLiteral("POST");
    drop.drop = true;
    server().faults().add(drop);

    const store::SyncResult first = runSync();
    EXPECT_FALSE(first.isSuccess());
    // The message must name the record that failed, so the user can tell what is missing.
    EXPECT_TRUE(first.message().contains(QStringLiteral("Tenant/tenant-1")))
        << first.toString().toStdString();
    EXPECT_TRUE(queueSummary().join(QLatin1Char(' ')).contains(QStringLiteral("tenants/tenant-1")))
        << queueSummary().join(QStringLiteral(", ")).toStdString();

    // The connection has to work again before the second run, or the tenants would fail once more.
    server().faults().clear();
    const store::SyncResult second = runSync();
    EXPECT_TRUE(second.isSuccess()) << second.toString().toStdString();
    EXPECT_TRUE(queueRows().empty()) << queueSummary().join(QStringLiteral(", ")).toStdString();
    expectBackendHoldsTheWorkspace();
}

TEST_F(SyncEndToEndTest, APermanentRefusalKeepsTheOperationQueuedAndReportsIt)
{
    writeWorkspaceOffline();
    addFault(QStringLiteral("lease_agreements"), QStringLiteral("POST"), 409, QStringLiteral("23503"),
        QStringLiteral("insert or update on table \"lease_agreements\" violates foreign key constraint"));

    const store::SyncResult first = runSync();
    EXPECT_FALSE(first.isSuccess());
    // The backend also refuses the payment of the missing agreement.
    EXPECT_TRUE(first.message().startsWith(QStringLiteral("Sync incomplete: 2 operations stay queued")))
        << first.toString().toStdString();
    EXPECT_TRUE(first.message().contains(QStringLiteral("Agreement/agreement-1")));
    EXPECT_TRUE(first.message().contains(QStringLiteral("23503")));
    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("POST lease_agreements/agreement-1"),
            QStringLiteral("POST lease_payments/payment-1")}));
    // The counter goes up by one per failed run, not per operation, so two queued operations still
    // give 1.
    EXPECT_EQ(engine().syncStats().failedSyncs, 1);

    server().faults().clear();
    // A refused operation is not lost. Once the cause is gone, the same queue goes through without
    // any new local write.
    EXPECT_TRUE(runSync().isSuccess());
    EXPECT_TRUE(queueRows().empty());
    expectBackendHoldsTheWorkspace();
}

TEST_F(SyncEndToEndTest, LocalDeletesRemoveTheBackendRowsChildrenFirst)
{
    writeWorkspaceOffline();
    // The rows must exist on the backend first, otherwise the later checks for their absence would
    // prove nothing.
    ASSERT_TRUE(runSync().isSuccess());

    deleteLocally(store()
                      .get<store::Payment>(
                          store::StoreQuery::where(QStringLiteral("paymentId"), QStringLiteral("payment-1")))
                      .at(0));
    deleteLocally(store()
                      .get<store::Tenant>(
                          store::StoreQuery::where(QStringLiteral("tenantId"), QStringLiteral("tenant-2")))
                      .at(0));
    // Forgets the requests of the upload run, so the counts below belong to the deletes.
    transport().clear();

    const store::SyncResult result = runSync();
    EXPECT_TRUE(result.isSuccess()) << result.toString().toStdString();
    EXPECT_TRUE(queueRows().empty());
    EXPECT_TRUE(remoteKeys(QStringLiteral("lease_payments")).isEmpty());
    EXPECT_EQ(remoteKeys(QStringLiteral("tenants")), QStringList {QStringLiteral("tenant-1")});
    const auto paymentDeletes
        = transport().tableRequests(QStringLiteral("DELETE"), QStringLiteral("lease_payments"));
    const auto tenantDeletes = transport().tableRequests(QStringLiteral("DELETE"), QStringLiteral("tenants"));
    // Each table gets one request, and no delete is sent twice.
    ASSERT_EQ(paymentDeletes.size(), 1u);
    ASSERT_EQ(tenantDeletes.size(), 1u);
}

// The controller over the real repository: a sign-in by another user parks the first user's queue,
// and it comes back, intact, when the first user signs in again.
TEST_F(SyncEndToEndTest, TheControllerSyncsAndParksQueuesAcrossUsers)
{
    ControllerOverTheStore controller(store(), engine());
    SyncRepositoryImpl &repository = controller.repository;
    SyncBloc &bloc = controller.bloc;

    storeLocally(property(QStringLiteral("site-1")));
    storeLocally(tenant(QStringLiteral("tenant-1"), QStringLiteral("site-1")));
    // Asks through the use case rather than the queue itself, so the path that the controller's
    // screens rely on is covered too.
    const int pending = runTask(GetPendingSyncCountUseCase(repository).call()).value();
    ASSERT_EQ(pending, 2);

    bloc.add(QuarantineQueueRequested {userId()});
    // Adding an event doesn't finish its work, so the test waits until the queue has been emptied.
    ASSERT_TRUE(waitUntil([&] { return queueRows().empty(); }, 10s));
    EXPECT_FALSE(runTask(HasPendingSyncUseCase(repository).call()).value());

    bloc.add(RestoreQueueRequested {userId()});
    ASSERT_TRUE(waitUntil([&] { return queueRows().size() == 2u; }, 10s));
    // Parking and restoring are background steps and must not leave the controller showing a
    // success or a failure.
    EXPECT_TRUE(std::holds_alternative<SyncInitial>(bloc.state()));

    bloc.add(SyncAllRequested {});
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<SyncSuccess>(bloc.state()); }, 30s));
    // The success state is shared by several actions; this tells that it came from the sync.
    EXPECT_EQ(std::get<SyncSuccess>(bloc.state()).action, SyncAction::sync);
    EXPECT_EQ(remoteKeys(QStringLiteral("tenants")), QStringList {QStringLiteral("tenant-1")});
    EXPECT_TRUE(queueRows().empty());
}

// The tenant ids of the tenants' upload requests, in order.
QStringList uploadedTenantIds(const std::vector<store::HttpRequest> &requests)
{
    QStringList ids;
    for (const store::HttpRequest &request : requests) {
        // An upload body is an array with one object per row. A row without an id adds an empty
        // entry instead of being skipped, so the length of the result is still the number of rows
        // sent.
        for (const core::OrderedJson &row : core::OrderedJson::parse(request.body.toStdString()))
            ids.append(core::jsonString(row, "tenant_id").value_or(QString()));
    }
    return ids;
}

// The user watches the counts move and presses Cancel while a batch is on its way: that batch
// finishes and leaves the queue, nothing more is sent, and the next sync sends only the rest.
TEST_F(SyncEndToEndTest, TheControllerCountsWhatItSendsAndStopsBetweenBatchesKeepingTheRestQueued)
{
    ControllerOverTheStore controller(store(), engine());
    SyncBloc &bloc = controller.bloc;
    std::vector<SyncInProgress> seen;
    // Keeps a copy of each progress state as it is announced, because the controller holds just
    // the latest one and the counts are checked after the run.
    QObject::connect(&bloc, &core::ControllerBase::stateChanged, [&] {
        if (const auto *running = std::get_if<SyncInProgress>(&bloc.state()))
            seen.push_back(*running);
    });

    // Must be more than one upload batch, or nothing would be left to hold back. The check that
    // batch is below this number guards that.
    constexpr int tenants = 120;
    storeLocally(property(QStringLiteral("site-1")));
    for (int i = 0; i < tenants; ++i)
        storeLocally(
            tenant(QStringLiteral("tenant-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("site-1")));
    ASSERT_EQ(queueRows().size(), std::size_t(tenants + 1));
    const auto isTenantUpload = [](const store::HttpRequest &request) {
        return request.method == QLatin1String("POST")
            && request.url.path().endsWith(QLatin1String("/tenants"));
    };
    // Holding the first tenants' upload freezes the run at a known point, so the stop surely falls
    // while a batch is on its way and doesn't depend on timing.
    transport().hold = isTenantUpload;

    bloc.add(SyncAllRequested {});
    ASSERT_TRUE(waitUntil([&] { return transport().heldCount == 1; }, 30s));
    // The property went up; the first tenants are on their way.
    const auto *running = std::get_if<SyncInProgress>(&bloc.state());
    ASSERT_NE(running, nullptr);
    // The held batch doesn't count yet: of the 121 operations just the property has been answered.
    // The pointer refers to the controller's current state, so it is read before stopSync changes
    // it.
    EXPECT_EQ(running->sent, 1);
    EXPECT_EQ(running->toSend, tenants + 1);
    EXPECT_TRUE(running->stoppable);

    // The stop has to come before the hold is lifted. The other way round, the next batch could
    // leave before the controller knew of the stop.
    bloc.stopSync();
    EXPECT_TRUE(std::get<SyncInProgress>(bloc.state()).stopping);
    transport().hold = nullptr;
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<SyncFailure>(bloc.state()); }, 30s));

    const QStringList firstIds
        = uploadedTenantIds(transport().tableRequests(QStringLiteral("POST"), QStringLiteral("tenants")));
    // The held batch was allowed to finish, and no second one followed.
    ASSERT_EQ(transport().tableRequests(QStringLiteral("POST"), QStringLiteral("tenants")).size(), 1u);
    const int batch = int(firstIds.size());
    ASSERT_GT(batch, 0);
    ASSERT_LT(batch, tenants);
    const SyncFailure &stopped = std::get<SyncFailure>(bloc.state());
    // A stop ends in the failure state, and this flag sets it apart from a real error.
    EXPECT_TRUE(stopped.stopped);
    // The numbers count operations, the property included. If the first batch held 50 tenants, the
    // message would carry 51 and 121.
    EXPECT_EQ(stopped.message,
        SlangUtils::tr(
            QStringLiteral("cloudSendStopped"), {QString::number(1 + batch), QString::number(tenants + 1)}));
    // The counts moved up to what was sent, never back.
    std::vector<int> counts;
    for (const SyncInProgress &state : seen)
        counts.push_back(state.sent);
    EXPECT_TRUE(std::ranges::is_sorted(counts));
    // The first progress state is announced before anything has been sent, so the counter starts
    // at 0.
    EXPECT_EQ(counts.front(), 0);
    EXPECT_EQ(counts.back(), 1 + batch);
    // What was sent left the queue; the rest stays.
    EXPECT_EQ(remoteKeys(QStringLiteral("tenants")).size(), qsizetype(batch));
    EXPECT_EQ(queueRows().size(), std::size_t(tenants - batch));
    // A run stopped by the user is not counted as failed in the engine's statistics.
    EXPECT_EQ(engine().syncStats().failedSyncs, 0);

    // Drops the recorded requests of the stopped run, so that secondIds holds just what the second
    // run sent.
    transport().clear();
    bloc.add(SyncAllRequested {});
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<SyncSuccess>(bloc.state()); }, 30s));
    const QStringList secondIds
        = uploadedTenantIds(transport().tableRequests(QStringLiteral("POST"), QStringLiteral("tenants")));
    EXPECT_EQ(secondIds.size(), tenants - batch);
    const std::set<QString> sentBefore(firstIds.begin(), firstIds.end());
    // The sizes add up to 120 and the two sets share no id, so every tenant was uploaded in
    // exactly one of the two runs.
    EXPECT_TRUE(std::ranges::none_of(secondIds, [&](const QString &id) { return sentBefore.contains(id); }));
    EXPECT_EQ(remoteKeys(QStringLiteral("tenants")).size(), qsizetype(tenants));
    EXPECT_TRUE(queueRows().empty());
}

} // namespace
