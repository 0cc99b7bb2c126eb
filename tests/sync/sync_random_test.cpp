/*
 * Applies seeded random stores and deletes to the local store and syncs after every round of
 * twelve steps while the backend has faults planted in it. Once the rounds are over, the faults
 * are cleared, syncs repeat until the queue is empty, and the backend's keys and tenant names are
 * compared with the local ones. One generator drives both the edits and the faults, so the order
 * of the calls to it decides what a seed means: an extra draw anywhere changes every later step.
 */
#include "support/event_loop.h"
#include "sync_fixture.h"

#include <gtest/gtest.h>

#include <QSet>

#include <map>
#include <random>

using namespace synctest;

namespace {

// Random offline edits and deletes, synced between them through random backend faults: once the
// faults stop, one more sync leaves the backend holding exactly the local rows, in their last form.
class SyncRandomTest : public SyncFixture, public ::testing::WithParamInterface<unsigned> {
protected:
    // The keys are sorted because they are compared as a list, where a different order would count
    // as a difference.
    template<class M>
    QStringList localKeys(QString (*keyOf)(const M &))
    {
        QStringList keys;
        for (const M &model : store().get<M>())
            keys.append(keyOf(model));
        keys.sort();
        return keys;
    }

    // Tenant id → first name on the backend.
    std::map<QString, QString> remoteTenantNames()
    {
        const core::OrderedJson rows = runTask(mainClient()
                                             .from(QStringLiteral("tenants"))
                                             .select(QStringLiteral("tenant_id,tenant_first_name"))
                                             .fetch());
        std::map<QString, QString> names;
        for (const core::OrderedJson &row : rows)
            names[core::jsonString(row, "tenant_id").value_or(QString())]
                = core::jsonString(row, "tenant_first_name").value_or(QString());
        return names;
    }

    // Each fault hits one table and one method for one to three requests: a draw of 5 gives 1 + 5
    // % 3 = 3. Half of them drop the request and the others answer 503, so both a missing answer
    // and a refusal are met.
    void addRandomFault(std::mt19937 &random)
    {
        static const QStringList tables {
            QStringLiteral("properties"), QStringLiteral("tenants"), QStringLiteral("lease_contracts")};
        static const QStringList methods {
            QStringLiteral("POST"), QStringLiteral("DELETE"), QStringLiteral("GET")};
        backend::Fault fault;
        fault.table = tables[int(random() % tables.size())];
        fault.method = methods[int(random() % methods.size())];
        fault.times = 1 + int(random() % 3);
        if (random() % 2) {
            fault.drop = true;
        } else {
            fault.status = 503;
            fault.code = QStringLiteral("PGRST000");
            fault.message = QStringLiteral("Service unavailable");
        }
        server().faults().add(fault);
    }
};

QString tenantKey(const store::Tenant &tenant)
{
    return tenant.tenantId.value_or(QString());
}
QString propertyKey(const store::Property &property)
{
    return property.propertyId.value_or(QString());
}
QString contractKey(const store::Contract &contract)
{
    return contract.contractId.value_or(QString());
}

TEST_P(SyncRandomTest, EveryLocalChangeEndsUpOnTheBackendOnce)
{
    std::mt19937 random(GetParam());
    // Tenants refer to p-0, p-1 or p-2, so these three must be stored before the first step.
    for (int i = 0; i < 3; ++i)
        storeLocally(property(QStringLiteral("p-%1").arg(i)));

    // An id is never taken out again, since no step deletes a contract.
    QSet<QString> tenantsWithContracts;
    for (int round = 0; round < 4; ++round) {
        for (int step = 0; step < 12; ++step) {
            // Only eight ids for 48 steps, so that the same tenant is often edited, deleted and
            // stored again while older writes of it are still queued.
            const QString tenantId = QStringLiteral("t-%1").arg(random() % 8);
            const auto stored
                = store().get<store::Tenant>(store::StoreQuery::where(QStringLiteral("tenantId"), tenantId));
            switch (random() % 4) {
            case 0:
            case 1: {
                store::Tenant model = tenant(tenantId, QStringLiteral("p-%1").arg(random() % 3));
                // Round and step make each name unique, for instance "Name 2.7", so a stale upload
                // that wins shows up in the final comparison.
                model.tenantFirstName = QStringLiteral("Name %1.%2").arg(round).arg(step);
                storeLocally(model);
                break;
            }
            case 2:
                // A tenant with a lease is never deleted by the application.
                if (!stored.empty() && !tenantsWithContracts.contains(tenantId))
                    deleteLocally(stored.front());
                break;
            default:
                if (!stored.empty()) {
                    // The contract's id follows from the tenant's, so a second draw for t-3 writes
                    // c-t-3 again instead of adding a row.
                    storeLocally(contract(QStringLiteral("c-") + tenantId, tenantId, QStringLiteral("p-0")));
                    tenantsWithContracts.insert(tenantId);
                }
                break;
            }
        }
        // Faults not used up in the last round go first, which leaves at most two for each sync.
        // That sync may fail, so its result is ignored.
        server().faults().clear();
        for (int f = 0; f < 2; ++f)
            addRandomFault(random);
        (void)runSync();
    }

    server().faults().clear();
    store::SyncResult last = runSync();
    if (!last.isSuccess())
        last = runSync();
    EXPECT_TRUE(last.isSuccess()) << last.toString().toStdString();
    // Each sync completes the newest queued write of a record; its older writes wait for the
    // following syncs, which upload the then-current row again.
    for (int more = 0; more < 20 && !queueRows().empty(); ++more) {
        last = runSync();
        EXPECT_TRUE(last.isSuccess()) << last.toString().toStdString();
    }
    EXPECT_TRUE(queueRows().empty()) << queueSummary().join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(remoteKeys(QStringLiteral("properties")), localKeys<store::Property>(propertyKey));
    EXPECT_EQ(remoteKeys(QStringLiteral("tenants")), localKeys<store::Tenant>(tenantKey));
    EXPECT_EQ(remoteKeys(QStringLiteral("lease_contracts")), localKeys<store::Contract>(contractKey));
    std::map<QString, QString> localNames;
    for (const store::Tenant &model : store().get<store::Tenant>())
        localNames[tenantKey(model)] = model.tenantFirstName;
    EXPECT_EQ(remoteTenantNames(), localNames);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncRandomTest, ::testing::Values(1u, 2u, 3u, 4u, 5u));

} // namespace
