#pragma once

#include "core/date_time.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace lease {

// One receipt of money against an agreement: rent, or a late or overstay fee.
struct Payment {
    std::optional<QString> paymentId;
    std::optional<QString> agreementId;
    std::optional<core::DateTime> actualPayedDate;
    std::optional<double> paidAmount;
    // Months a receipt without an allocation pays; 0 for fees.
    std::optional<qint64> paidForCycle;
    std::optional<QString> userId;
    std::optional<QString> propertyId;
    std::optional<core::DateTime> updatedAt;
    std::optional<QString> createdBy;
    // Allocation JSON text of a rent receipt, or an overstay fee's funding decision.
    std::optional<QString> allocationJson;
    // Absent for a rent receipt; "late_fee", "late_fee_deposit", "overstay_fee" or
    // "overstay_fee_deposit" for fees.
    std::optional<QString> paymentKind;

    // Exact, case-sensitive kind names; any other kind is a rent receipt.
    bool isOverstayFee() const
    {
        return paymentKind == QStringLiteral("overstay_fee")
            || paymentKind == QStringLiteral("overstay_fee_deposit");
    }
    bool isNonRent() const
    {
        return isOverstayFee() || paymentKind == QStringLiteral("late_fee")
            || paymentKind == QStringLiteral("late_fee_deposit");
    }
    bool isDepositFundedFee() const
    {
        return paymentKind == QStringLiteral("overstay_fee_deposit")
            || paymentKind == QStringLiteral("late_fee_deposit");
    }

    bool operator==(const Payment &) const = default;
};

} // namespace lease
