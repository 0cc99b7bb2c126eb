#pragma once

#include "core/date_time.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace store {

// The money side of a contract: rent price, payment cycle and the history of term changes.
struct Agreement {
    std::optional<qint64> primaryKey;

    std::optional<QString> agreementId;
    std::optional<QString> contractId;
    // The rent cycle in months.
    std::optional<qint64> paymentCycle;
    std::optional<double> rentPrice;
    std::optional<QString> userId;
    std::optional<QString> propertyId;
    std::optional<QString> createdBy;
    // The lease domain's JSON text, kept without looking inside.
    std::optional<QString> termsHistoryJson;
    std::optional<core::DateTime> updatedAt;

    bool operator==(const Agreement &) const = default;
};

} // namespace store
