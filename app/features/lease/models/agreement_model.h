#pragma once

#include "core/json_map_reader.h"
#include "features/lease/domain/entities/agreement.h"

#include <QMetaType>

namespace lease {

// The storage and wire form of an Agreement.
struct AgreementModel : Agreement {
    // An empty member keeps the field.
    struct Changes {
        std::optional<QString> agreementId;
        std::optional<QString> contractId;
        std::optional<qint64> paymentCycle;
        std::optional<double> rentPrice;
        std::optional<QString> userId;
        std::optional<QString> propertyId;
        std::optional<core::DateTime> updatedAt;
        std::optional<QString> createdBy;
        std::optional<QString> termsHistoryJson;
    };

    // rent_price may be a number or a numeric text; payment_cycle must be a whole number.
    // Throws core::JsonReadError.
    static AgreementModel fromJson(const core::OrderedJson &json, const core::DateReader &parseDate = {});
    core::OrderedJson toJson() const;
    [[nodiscard]] AgreementModel copyWith(const Changes &changes) const;
};

} // namespace lease

// Carried in a route's extra map.
Q_DECLARE_METATYPE(lease::AgreementModel)
