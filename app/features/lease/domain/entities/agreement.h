#pragma once

#include "core/date_time.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace lease {

// The money terms of a contract; the newest agreement of a contract is its current one.
struct Agreement {
    std::optional<QString> agreementId;
    std::optional<QString> contractId;
    // Cycle length in months.
    std::optional<qint64> paymentCycle;
    // Rent for one cycle.
    std::optional<double> rentPrice;
    std::optional<QString> userId;
    std::optional<QString> propertyId;
    std::optional<core::DateTime> updatedAt;
    std::optional<QString> createdBy;
    // History of rent and cycle changes, as JSON text.
    std::optional<QString> termsHistoryJson;

    bool operator==(const Agreement &) const = default;
};

} // namespace lease
