#pragma once

#include "core/json_map_reader.h"
#include "features/lease/domain/entities/payment.h"

#include <QMetaType>

namespace lease {

// The storage and wire form of a Payment.
struct PaymentModel : Payment {
    // An empty member keeps the field; paymentKind is always kept.
    struct Changes {
        std::optional<QString> paymentId;
        std::optional<QString> agreementId;
        std::optional<core::DateTime> actualPayedDate;
        std::optional<double> paidAmount;
        std::optional<qint64> paidForCycle;
        std::optional<QString> userId;
        std::optional<QString> propertyId;
        std::optional<core::DateTime> updatedAt;
        std::optional<QString> createdBy;
        std::optional<QString> allocationJson;
    };

    // paid_amount must be a number (a numeric text fails). Throws core::JsonReadError.
    static PaymentModel fromJson(const core::OrderedJson &json, const core::DateReader &parseDate = {});
    core::OrderedJson toJson() const;
    [[nodiscard]] PaymentModel copyWith(const Changes &changes) const;
};

} // namespace lease

// Carried in a route's extra map.
Q_DECLARE_METATYPE(lease::PaymentModel)
