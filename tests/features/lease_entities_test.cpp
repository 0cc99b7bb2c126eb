/*
 * Checks the value semantics of the lease entities: which differences make two of them unequal,
 * and how a policy changes one setting at a time. The equality tests start from one entity, change
 * a field and compare again, so a failure points at the field that was left out. Amounts in rental
 * terms are compared through sameAs, which is looser than comparing doubles.
 */
#include "features/lease/domain/entities/agreement.h"
#include "features/lease/domain/entities/contract.h"
#include "features/lease/domain/entities/payment.h"
#include "features/lease/domain/entities/rental_policy.h"
#include "features/lease/domain/entities/rental_terms.h"
#include "features/lease/domain/entities/tenant.h"

#include <gtest/gtest.h>

using namespace lease;

TEST(LeaseEntities, PaymentsDifferingOnlyInKindAreNotEqual)
{
    const Payment rent {.paymentId = QStringLiteral("p1"), .paidAmount = 500.0};
    Payment fee = rent;
    fee.paymentKind = QStringLiteral("late_fee");
    EXPECT_NE(rent, fee);
    // Going back to an absent kind must restore equality, which shows that the kind alone made the
    // two differ.
    fee.paymentKind.reset();
    EXPECT_EQ(rent, fee);
}

TEST(LeaseEntities, DateTimesCompareByInstantAndZoneFlag)
{
    // The second argument is the UTC flag. toUtc() keeps the instant and changes only that flag,
    // yet the contracts must then differ.
    const core::DateTime local = core::DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000, false);
    const Contract a {.contractId = QStringLiteral("c1"), .contractStartDate = local};
    Contract b = a;
    EXPECT_EQ(a, b);
    b.contractStartDate = local.toUtc();
    EXPECT_NE(a, b);
    b.contractStartDate = local.addMicroseconds(1);
    EXPECT_NE(a, b);
}

TEST(LeaseEntities, EveryTenantFieldTakesPartInEquality)
{
    const Tenant base {.tenantId = QStringLiteral("t1"), .tenantFirstName = QStringLiteral("Abebe")};
    // Each variant departs from base in one field. The third has a last name that is present but
    // empty, which must not equal an absent one.
    const std::vector<Tenant> variants {
        {.tenantId = QStringLiteral("t2"), .tenantFirstName = QStringLiteral("Abebe")},
        {.tenantId = QStringLiteral("t1"), .tenantFirstName = QStringLiteral("Kebede")},
        {.tenantId = QStringLiteral("t1"),
            .tenantFirstName = QStringLiteral("Abebe"),
            .tenantLastName = QString()},
        {.tenantId = QStringLiteral("t1"),
            .tenantFirstName = QStringLiteral("Abebe"),
            .propertyId = QStringLiteral("p1")},
        {.tenantId = QStringLiteral("t1"),
            .tenantFirstName = QStringLiteral("Abebe"),
            .createdBy = QStringLiteral("u1")},
    };
    for (const Tenant &variant : variants)
        EXPECT_NE(base, variant);
}

TEST(LeaseEntities, RentalTermsSameAsComparesMinorUnitsAndMonths)
{
    struct Case {
        RentalTerms a;
        RentalTerms b;
        bool same;
    };
    // Amounts are rounded to hundredths first: 1500.001 gives 150000 units and matches 1500.0,
    // while 0.125 gives 12.5, which rounds up to 13 and matches 0.13.
    const Case cases[] = {
        {{1500.0, 1}, {1500.0, 1}, true},
        {{1500.001, 1}, {1500.0, 1}, true},
        {{1500.01, 1}, {1500.0, 1}, false},
        {{0.125, 1}, {0.13, 1}, true},
        {{1500.0, 1}, {1500.0, 3}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.a.sameAs(c.b), c.same) << c.a.amount << " vs " << c.b.amount;
}

TEST(LeaseEntities, RentalPolicyIndexingAndWithSetting)
{
    const RentalPolicy defaults;
    for (RentalTermKind kind : RentalPolicy::kinds)
        EXPECT_EQ(defaults[kind], RentalTermSetting::inherited());

    const RentalTermSetting fee {
        .mode = RentalTermMode::custom, .value = 200.0, .currency = QStringLiteral("ETB")};
    // withSetting returns a changed copy, so defaults must still read as inherited afterwards.
    const RentalPolicy changed = defaults.withSetting(RentalTermKind::lateFee, fee);
    EXPECT_EQ(changed[RentalTermKind::lateFee], fee);
    EXPECT_EQ(changed[RentalTermKind::gracePeriod], RentalTermSetting::inherited());
    EXPECT_EQ(changed[RentalTermKind::securityDeposit], RentalTermSetting::inherited());
    EXPECT_EQ(defaults[RentalTermKind::lateFee], RentalTermSetting::inherited());
    EXPECT_NE(changed, defaults);
}
