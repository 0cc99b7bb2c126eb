#pragma once

#include "features/properties/models/property_model.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace lease {

// Reads the ledger of a property, or of the whole workspace without one.
struct FetchLedger {
    std::optional<QString> propertyId;
    bool forceRefresh = false;
    bool operator==(const FetchLedger &) const = default;
};
// Sent by a page that opens a ledger; handled as FetchLedger.
struct NavigateToLedger {
    std::optional<QString> propertyId;
    bool forceRefresh = false;
    bool operator==(const NavigateToLedger &) const = default;
};
// The catalogue's loaded properties.
struct UpdateLedgerProperties {
    QList<properties::PropertyModel> properties;
    bool operator==(const UpdateLedgerProperties &) const = default;
};
struct UpdateLedgerPropertyLogs {
    bool operator==(const UpdateLedgerPropertyLogs &) const = default;
};
struct ClearLedgerCache {
    bool operator==(const ClearLedgerCache &) const = default;
};

// RebuildLedgerDerivedStore is added only by the controller's own timer.
struct RebuildLedgerDerivedStore {
    bool operator==(const RebuildLedgerDerivedStore &) const = default;
};

using LedgerEvent = std::variant<FetchLedger, NavigateToLedger, UpdateLedgerProperties,
    UpdateLedgerPropertyLogs, ClearLedgerCache, RebuildLedgerDerivedStore>;

} // namespace lease
