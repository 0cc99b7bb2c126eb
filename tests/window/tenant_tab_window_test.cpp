// The workspace's tenant tab.

#include "window/lease_workspace_fixture.h"

namespace windowtest {
namespace {

// A free room gets its tenant on the tenant tab: a blank first name refused beside its field, the
// tenant created with the room (the workspace moves on to the lease), unlinked at once, and chosen
// again from the tenants placed nowhere.
TEST_F(LeaseWorkspaceWindowTest, TheTenantTabCreatesUnlinksAndAssignsARoomsTenant)
{
    openRoom(QStringLiteral("102"));
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::noTenant));
    ASSERT_TRUE(click(QStringLiteral("Go to tenant details")));
    ASSERT_EQ(workspace()->selectedIndex(), 1);
    ASSERT_TRUE(tenantActionReads(QStringLiteral("Add Tenant")));
    screens(QStringLiteral("tenant-details-empty"));
    // Meron is stored with room 102, and the workspace went on to the lease tab.
    const auto placedAndLeasing = [&] {
        return waitUntil(
            [&] {
                const auto rows = tenantsNamed(QStringLiteral("Meron"));
                return rows.size() == 1 && rows.front().propertyId == m_room102
                    && workspace()->selectedIndex() == 2;
            },
            15s);
    };

    ASSERT_TRUE(click(QStringLiteral("Add Tenant")));
    auto *first = object<core::CraftedTextFormField>(QStringLiteral("tenantFirstName"));
    ASSERT_TRUE(waitUntil([&] {
        first = object<core::CraftedTextFormField>(QStringLiteral("tenantFirstName"));
        return first && first->errorText() == QStringLiteral("Tenant first name is required");
    }));
    EXPECT_TRUE(tenantsNamed(QStringLiteral("Meron")).empty());

    ASSERT_TRUE(type(QStringLiteral("First Name"), QStringLiteral("Meron")));
    ASSERT_TRUE(type(QStringLiteral("Phone"), QStringLiteral("0911223344")));
    ASSERT_TRUE(type(QStringLiteral("Business Name"), QStringLiteral("Meron Cafe")));
    ASSERT_TRUE(click(QStringLiteral("Add Tenant")));
    ASSERT_TRUE(placedAndLeasing());
    EXPECT_EQ(tenantsNamed(QStringLiteral("Meron")).front().tenantPhone, QStringLiteral("0911223344"));
    // The lease tab now has a tenant to lease to.
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::create));

    ASSERT_TRUE(click(QStringLiteral("Tenant")));
    ASSERT_TRUE(tenantActionReads(QStringLiteral("Save")));
    EXPECT_EQ(object<QWidget>(QStringLiteral("tenantBusinessChip"))->accessibleName(),
        QStringLiteral("Business Name Meron Cafe"));
    screens(QStringLiteral("tenant-details"));

    ASSERT_TRUE(click(QStringLiteral("Unlink")));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rows = tenantsNamed(QStringLiteral("Meron"));
            return rows.size() == 1 && !rows.front().propertyId;
        },
        15s));
    ASSERT_TRUE(tenantActionReads(QStringLiteral("Add Tenant")));

    // Meron stands among the tenants placed nowhere; chosen, the action assigns her.
    core::CraftedDropdownField *chooser = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            chooser = object<core::CraftedDropdownField>(QStringLiteral("leasing-select-tenant"));
            return chooser && chooser->options().enabled && chooser->optionList().size() >= 2;
        },
        15s));
    ASSERT_TRUE(pickDropdownEntry(chooser, QStringLiteral("Meron · Meron Cafe · 0911223344")));
    ASSERT_TRUE(tenantActionReads(QStringLiteral("Assign Tenant")));
    ASSERT_TRUE(click(QStringLiteral("Assign Tenant")));
    ASSERT_TRUE(placedAndLeasing());
}

} // namespace
} // namespace windowtest
