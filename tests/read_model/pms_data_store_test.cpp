/*
 * Tests the in-memory store that indexes a portfolio's properties, contracts, agreements,
 * payments, tenants and logs. Small builders make models with little more than their ids and
 * links, a store is built from lists of them, and results are mostly compared as lists of ids, so
 * their order counts too. The tests go from single lookups to walks of the property tree, then to
 * stores filtered to one property and how long those are kept, and end with the fingerprint.
 * Lookups hand out pointers, so a test holds its store in a local while it reads them.
 */
#include "read_model/pms_data_store.h"

#include <gtest/gtest.h>

using pms::PMSDataStore;

namespace {

// Left without a parent, the property is a root of the tree.
properties::PropertyModel dataStoreProperty(const QString &id, std::optional<QString> parent = std::nullopt)
{
    properties::PropertyModel property;
    property.propertyId = id;
    property.parentId = std::move(parent);
    return property;
}

lease::ContractModel dataStoreContract(const QString &id, const QString &property, const QString &tenant)
{
    lease::ContractModel contract;
    contract.contractId = id;
    contract.propertyId = property;
    contract.tenantId = tenant;
    return contract;
}

lease::AgreementModel dataStoreAgreement(const QString &id, const QString &contract)
{
    lease::AgreementModel agreement;
    agreement.agreementId = id;
    agreement.contractId = contract;
    return agreement;
}

// Without a date actualPayedDate stays unset, which is what makes a payment unpaid in these tests.
lease::PaymentModel dataStorePayment(const QString &id, const QString &agreement, std::optional<QDate> paid)
{
    lease::PaymentModel payment;
    payment.paymentId = id;
    payment.agreementId = agreement;
    if (paid)
        payment.actualPayedDate = core::DateTime::local(paid->year(), paid->month(), paid->day());
    return payment;
}

lease::TenantModel dataStoreTenant(const QString &id, std::optional<QString> property = std::nullopt)
{
    lease::TenantModel tenant;
    tenant.tenantId = id;
    tenant.propertyId = std::move(property);
    return tenant;
}

properties::PropertyLogModel dataStoreLog(const QString &id, const QString &property)
{
    properties::PropertyLogModel log;
    log.id = id;
    log.propertyId = property;
    return log;
}

// Base is deduced apart from M because a pointer to an inherited member has the type of the class
// that declares it; a single parameter would then be deduced in two ways. An unset id shows as ?,
// so it fails the comparison visibly.
template<class M, class Base>
QStringList dataStoreIds(const QList<const M *> &models, std::optional<QString> Base::*member)
{
    QStringList ids;
    for (const M *model : models)
        ids.append(((*model).*member).value_or(QStringLiteral("?")));
    return ids;
}

QStringList dataStorePropertyIds(const QList<const properties::PropertyModel *> &models)
{
    return dataStoreIds(models, &properties::PropertyModel::propertyId);
}

// A log's id is a plain string and not an optional one, so dataStoreIds does not fit it.
QStringList dataStoreLogIds(const QList<const properties::PropertyLogModel *> &logs)
{
    QStringList ids;
    for (const properties::PropertyLogModel *log : logs)
        ids.append(log->id);
    return ids;
}

// A site with a building (two floors, rooms on the first) and a second building.
class PMSDataStoreTest : public ::testing::Test {
protected:
    PMSDataStore::Inputs portfolio()
    {
        PMSDataStore::Inputs inputs;
        inputs.properties = {dataStoreProperty("site"), dataStoreProperty("b1", "site"),
            dataStoreProperty("f1", "b1"), dataStoreProperty("r1", "f1"), dataStoreProperty("r2", "f1"),
            dataStoreProperty("f2", "b1"), dataStoreProperty("b2", "site")};
        // One contract is on the building b1 and one on the room r1 inside it, which lets the
        // tests tell a property's own contracts from those further down.
        inputs.contracts = {dataStoreContract("c-b1", "b1", "t1"), dataStoreContract("c-r1", "r1", "t2")};
        inputs.agreements = {dataStoreAgreement("a1", "c-b1"), dataStoreAgreement("a2", "c-b1"),
            dataStoreAgreement("a-r1", "c-r1")};
        // Agreement a1 has an unpaid payment between two paid ones, and p-r1 hangs on the room's
        // agreement, outside the building's own contract.
        inputs.payments = {dataStorePayment("p1", "a1", QDate(2025, 1, 5)),
            dataStorePayment("p2", "a1", std::nullopt), dataStorePayment("p3", "a1", QDate(2025, 3, 5)),
            dataStorePayment("p4", "a2", QDate(2025, 2, 5)),
            dataStorePayment("p-r1", "a-r1", QDate(2025, 1, 1))};
        // t1 and t2 are tied to properties through contracts alone, while t-b1 names its property
        // directly.
        inputs.tenants = {dataStoreTenant("t1"), dataStoreTenant("t2"), dataStoreTenant("t-b1", "b1")};
        // The logs are listed in an order unlike the tree's, so a result in tree order cannot
        // simply be the input order.
        inputs.propertyLogs = {dataStoreLog("l-r2", "r2"), dataStoreLog("l-b1", "b1"),
            dataStoreLog("l-site", "site"), dataStoreLog("l-f2", "f2"), dataStoreLog("l-r1", "r1")};
        return inputs;
    }
};

TEST_F(PMSDataStoreTest, IndexesEveryLookup)
{
    const auto store = PMSDataStore::build(portfolio());
    ASSERT_NE(store->getProperty("r1"), nullptr);
    EXPECT_EQ(store->getProperty("missing"), nullptr);
    EXPECT_EQ(*store->getTenant("t2")->tenantId, "t2");
    // The contract on r1 is missing from the result although r1 lies within b1: this lookup does
    // not go down the tree.
    EXPECT_EQ(dataStoreIds(store->getContractsForProperty("b1"), &lease::ContractModel::contractId),
        QStringList {"c-b1"});
    EXPECT_EQ(dataStoreIds(store->getAgreementsForContract("c-b1"), &lease::AgreementModel::agreementId),
        (QStringList {"a1", "a2"}));
    // Paid only, newest first.
    EXPECT_EQ(dataStoreIds(store->getPaidPaymentsForAgreement("a1"), &lease::PaymentModel::paymentId),
        (QStringList {"p3", "p1"}));
    EXPECT_TRUE(store->getPaidPaymentsForAgreement("none").isEmpty());
    // t1 rents b1 through c-b1 but has no propertyId, so this lookup does not return it.
    EXPECT_EQ(dataStoreIds(store->getTenantsByPropertyId("b1"), &lease::TenantModel::tenantId),
        QStringList {"t-b1"});
    EXPECT_EQ(dataStoreLogIds(store->getPropertyLogs("b1")), QStringList {"l-b1"});
    EXPECT_EQ(store->properties().size(), 7);
}

TEST_F(PMSDataStoreTest, TheLatestAgreementHasTheLatestPaidPayment)
{
    struct Case {
        const char *name;
        QList<lease::PaymentModel> payments;
        const char *latest;
    };
    const QList<Case> cases {
        {"nothing paid: the first in input order", {dataStorePayment("x", "a1", std::nullopt)}, "a1"},
        {"a paid agreement displaces an unpaid one", {dataStorePayment("x", "a2", QDate(2025, 1, 1))}, "a2"},
        {"the same date: the earlier one stays",
            {dataStorePayment("x", "a1", QDate(2025, 1, 1)), dataStorePayment("y", "a2", QDate(2025, 1, 1))},
            "a1"},
        {"strictly later wins",
            {dataStorePayment("x", "a1", QDate(2025, 1, 1)), dataStorePayment("y", "a2", QDate(2025, 1, 2))},
            "a2"},
    };
    // Agreements a1 and a2 are given in that order in each case, and the payments alone decide
    // between them.
    for (const Case &c : cases) {
        PMSDataStore::Inputs inputs;
        inputs.agreements = {dataStoreAgreement("a1", "c"), dataStoreAgreement("a2", "c")};
        inputs.payments = c.payments;
        const auto store = PMSDataStore::build(inputs);
        // Asserted first because the next check dereferences the result.
        ASSERT_NE(store->getLatestAgreementForContract("c"), nullptr) << c.name;
        EXPECT_EQ(*store->getLatestAgreementForContract("c")->agreementId, QString::fromLatin1(c.latest))
            << c.name;
    }
}

TEST_F(PMSDataStoreTest, WalksTheTreeInOrderAndEndsParentLoops)
{
    const auto store = PMSDataStore::build(portfolio());
    // Ancestors run from the nearest parent up to the root and leave out the property itself.
    EXPECT_EQ(dataStorePropertyIds(store->getAncestors("r1")), (QStringList {"f1", "b1", "site"}));
    // Depth first, with a parent before its children: both rooms of f1 come before f2, and b2
    // comes last.
    EXPECT_EQ(dataStorePropertyIds(store->getAllDescendants("site")),
        (QStringList {"b1", "f1", "r1", "r2", "f2", "b2"}));
    EXPECT_TRUE(store->getAllDescendants("r2").isEmpty());
    EXPECT_TRUE(store->getAllDescendants("missing").isEmpty());
    EXPECT_TRUE(store->getAncestors("missing").isEmpty());
    // The property's own logs come first, then those of its descendants in tree order. l-site
    // belongs to the parent and stays out.
    EXPECT_EQ(
        dataStoreLogIds(store->getLogsWithDescendants("b1")), (QStringList {"l-b1", "l-r1", "l-r2", "l-f2"}));
    // A reference handed out stays valid while the caches grow.
    const auto &ancestors = store->getAncestors("r2");
    // These calls ask for other properties' ancestors while the reference is held. A cache that
    // moved its values as it grew would leave the reference dangling.
    for (const char *id : {"site", "b1", "f1", "r1", "f2", "b2"})
        store->getAncestors(id);
    EXPECT_EQ(dataStorePropertyIds(ancestors), (QStringList {"f1", "b1", "site"}));

    PMSDataStore::Inputs loop;
    // The parent of a is c, that of c is b, and that of b is a again. Going up from a gives c and
    // b, going down gives b and c, and both walks stop on meeting a, so the start is not listed
    // among its own relatives.
    loop.properties = {dataStoreProperty("a", "c"), dataStoreProperty("b", "a"), dataStoreProperty("c", "b")};
    const auto looped = PMSDataStore::build(loop);
    EXPECT_EQ(dataStorePropertyIds(looped->getAncestors("a")), (QStringList {"c", "b"}));
    EXPECT_EQ(dataStorePropertyIds(looped->getAllDescendants("a")), (QStringList {"b", "c"}));
}

TEST_F(PMSDataStoreTest, FilteringABuildingKeepsItsSubtreeAndOnlyItsOwnContracts)
{
    const auto store = PMSDataStore::build(portfolio());
    const auto building = store->filterByProperty("b1");
    QStringList properties;
    for (const properties::PropertyModel &property : building->properties())
        properties.append(*property.propertyId);
    // The filtered store holds b1 itself followed by its subtree in tree order, without site and
    // b2.
    EXPECT_EQ(properties, (QStringList {"b1", "f1", "r1", "r2", "f2"}));
    ASSERT_EQ(building->contracts().size(), 1);
    // c-r1 is left out although r1 is kept among the properties: a filtered store carries the
    // contracts of the chosen property itself.
    EXPECT_EQ(*building->contracts()[0].contractId, "c-b1");
    QStringList payments;
    // Payments follow the kept contract through its agreements: c-b1 leads to a1 and a2, and these
    // to p1 to p4. p-r1 falls away with c-r1.
    for (const lease::PaymentModel &payment : building->payments())
        payments.append(*payment.paymentId);
    // The unpaid one is listed too.
    EXPECT_EQ(payments, (QStringList {"p1", "p2", "p3", "p4"}));
    QStringList tenants;
    for (const lease::TenantModel &tenant : building->tenants())
        tenants.append(*tenant.tenantId);
    // t-b1 is kept for its propertyId and t1 for the contract c-b1. t2 is known through c-r1 alone
    // and drops out with it.
    EXPECT_EQ(tenants, (QStringList {"t-b1", "t1"}));
    EXPECT_EQ(dataStoreLogIds(building->getLogsWithDescendants("b1")),
        (QStringList {"l-b1", "l-r1", "l-r2", "l-f2"}));
    // A repeated filter returns the very store made before, not an equal copy.
    EXPECT_EQ(store->filterByProperty("b1"), building);
}

TEST_F(PMSDataStoreTest, KeepsTheLast24FilteredStores)
{
    PMSDataStore::Inputs inputs;
    // Thirty properties are more than the 24 stores kept, so there are enough different ids to
    // push one out.
    for (int i = 0; i < 30; ++i)
        inputs.properties.append(dataStoreProperty(QStringLiteral("p%1").arg(i)));
    const auto store = PMSDataStore::build(inputs);
    const auto first = store->filterByProperty("p0");
    // With p0 already made, p1 to p23 bring the count to exactly 24, and nothing has to go yet.
    for (int i = 1; i < PMSDataStore::filteredStoresKept; ++i)
        store->filterByProperty(QStringLiteral("p%1").arg(i));
    EXPECT_EQ(store->filterByProperty("p0"), first);
    // The 25th store pushes out p0, even though p0 was asked for just before. A repeated request
    // therefore does not renew a store's place: the one made first goes first, where dropping the
    // least recently used would have taken p1.
    store->filterByProperty("p24");
    EXPECT_NE(store->filterByProperty("p0"), first);
}

TEST_F(PMSDataStoreTest, TheFingerprintFollowsTheListsAndTheirSizes)
{
    const PMSDataStore::Inputs inputs = portfolio();
    const auto one = PMSDataStore::build(inputs);
    // Both builds receive the same lists, and copies of a QList share their data until one of them
    // is changed.
    const auto same = PMSDataStore::build(inputs);
    EXPECT_EQ(one->fingerprint(), same->fingerprint());
    PMSDataStore::Inputs changed = inputs;
    // Appending detaches this list from the one in inputs, which keeps its five payments while the
    // changed one has six.
    changed.payments.append(dataStorePayment("p-new", "a1", QDate(2025, 4, 5)));
    EXPECT_NE(PMSDataStore::build(changed)->fingerprint(), one->fingerprint());
    // Changing the caller's list afterwards leaves the store as it was.
    EXPECT_EQ(one->payments().size(), 5);
}

} // namespace
