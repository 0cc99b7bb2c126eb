#pragma once

#include "core/date_time.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace store {

// One receipt on an agreement: a rent payment or a fee payment.
struct Payment {
    std::optional<qint64> primaryKey;

    std::optional<QString> paymentId;
    std::optional<QString> agreementId;
    std::optional<core::DateTime> actualPayedDate;
    std::optional<double> paidAmount;
    // 0 on fee receipts.
    std::optional<qint64> paidForCycle;
    std::optional<QString> userId;
    std::optional<QString> propertyId;
    std::optional<core::DateTime> updatedAt;
    std::optional<QString> createdBy;
    // The lease domain's allocation document and kind text, kept without looking inside.
    std::optional<QString> allocationJson;
    std::optional<QString> paymentKind;

    // The same values with an empty primaryKey: written back, it updates the row with the same
    // paymentId if one is left, and inserts a fresh row otherwise.
    Payment copyWith() const
    {
        Payment copy = *this;
        copy.primaryKey.reset();
        return copy;
    }

    bool operator==(const Payment &) const = default;
};

} // namespace store
