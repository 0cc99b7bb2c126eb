#include "read_model/pms_loading_data.h"

#include <gtest/gtest.h>

namespace {

// Expected shape of one level's row. A row counts only the levels beneath it: the site has 2
// buildings, 4 floors and 8 rooms, a floor keeps only the 8 rooms, and a room counts nothing.
struct LoadingCardCase {
    core::PropertyType level;
    qint64 buildings;
    qint64 floors;
    qint64 rooms;
    bool hasParent;
};

} // namespace

TEST(PmsLoadingDataTest, CataloguePlaceholdersHaveTheShapeOfTheirLevel)
{
    const LoadingCardCase cases[] = {
        {core::PropertyType::site, 2, 4, 8, false},
        {core::PropertyType::building, 0, 4, 8, true},
        {core::PropertyType::floor, 0, 0, 8, true},
        {core::PropertyType::room, 0, 0, 0, true},
    };
    for (const LoadingCardCase &c : cases) {
        SCOPED_TRACE(core::enumName(c.level).toStdString());
        const pms::PropertyCatalogueReadRow row = pms::PmsLoadingData::property(3, c.level);
        EXPECT_EQ(row.property.propertyId, QStringLiteral("loading-property-3"));
        EXPECT_EQ(row.property.propertyType, core::enumName(c.level));
        EXPECT_EQ(row.descendantBuildings, c.buildings);
        EXPECT_EQ(row.descendantFloors, c.floors);
        EXPECT_EQ(row.descendantRooms, c.rooms);
        EXPECT_EQ(row.property.parentId.has_value(), c.hasParent);
        if (c.hasParent) {
            EXPECT_EQ(row.property.parentId, QStringLiteral("loading-parent"));
        }
        // Asserted rather than expected, because the next line dereferences the optional.
        ASSERT_TRUE(row.tenant.has_value());
        EXPECT_EQ(row.tenant->tenantId, QStringLiteral("loading-tenant-3"));
        EXPECT_EQ(row.subtreeActiveContracts, 1);
    }
}

TEST(PmsLoadingDataTest, TenantAndReminderPlaceholdersAlternateTheBusinessName)
{
    EXPECT_EQ(pms::PmsLoadingData::tenant(0).tenant.businessName, QStringLiteral("Business name"));
    EXPECT_FALSE(pms::PmsLoadingData::tenant(1).tenant.businessName.has_value());
    EXPECT_EQ(pms::PmsLoadingData::tenant(2).tenant.businessName, QStringLiteral("Business name"));
    const pms::ReminderReadRow reminder = pms::PmsLoadingData::reminder(5);
    EXPECT_EQ(reminder.termId, QStringLiteral("loading-term-5"));
    EXPECT_EQ(reminder.termIndex, 5);
    EXPECT_DOUBLE_EQ(reminder.amount, 12500.0);
    // The same index gives the same tenant in both functions, so a reminder agrees with the tenant
    // list.
    EXPECT_EQ(reminder.tenant, pms::PmsLoadingData::tenant(5).tenant);
    ASSERT_EQ(reminder.hierarchy.size(), 1u);
    EXPECT_EQ(reminder.property.propertyName, QStringLiteral("Room"));
}

TEST(PmsLoadingDataTest, TheLedgerPlaceholderAnswersItsLookups)
{
    // The ledger is built around the id passed in, so B1 must come back both as a property and as
    // the owner of one contract.
    const std::shared_ptr<const pms::PMSDataStore> store
        = pms::PmsLoadingData::ledger(QStringLiteral("B1"), core::PropertyType::building);
    const lease::AgreementModel *latest
        = store->getLatestAgreementForContract(QStringLiteral("loading-contract-0"));
    // Stops here on null, since the agreement is read through the pointer next.
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->agreementId, QStringLiteral("loading-agreement-0"));
    const auto &paid = store->getPaidPaymentsForAgreement(QStringLiteral("loading-agreement-0"));
    ASSERT_EQ(paid.size(), 1);
    EXPECT_EQ(paid.front()->paymentId, QStringLiteral("loading-payment-0"));
    ASSERT_NE(store->getProperty(QStringLiteral("B1")), nullptr);
    EXPECT_EQ(store->getProperty(QStringLiteral("B1"))->propertyType, QStringLiteral("building"));
    EXPECT_EQ(store->getContractsForProperty(QStringLiteral("B1")).size(), 1);
}
