#pragma once

#include "core/json_utils.h"
#include "features/lease/models/agreement_model.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/models/payment_model.h"
#include "features/lease/models/tenant_model.h"
#include "features/properties/models/property_log_model.h"
#include "features/properties/models/property_model.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Lease records read straight from the store tables for the ledger screens, the reports and the
// tenant editor.
namespace pms {

// One property's ledger records, or the records of a report selection.
struct LedgerReadSlice {
    std::vector<properties::PropertyModel> properties;
    std::vector<lease::TenantModel> tenants;
    std::vector<lease::ContractModel> contracts;
    std::vector<lease::AgreementModel> agreements;
    std::vector<lease::PaymentModel> payments;

    // The slice with all five lists empty.
    static const LedgerReadSlice &empty();
    bool operator==(const LedgerReadSlice &) const = default;
};

// The records of the picked properties (with their ancestors) and their property logs.
struct PmsReportReadSnapshot {
    LedgerReadSlice slice;
    std::vector<properties::PropertyLogModel> logs;

    bool isEmpty() const { return slice.properties.empty(); }
    static const PmsReportReadSnapshot &empty();
    bool operator==(const PmsReportReadSnapshot &) const = default;
};

// The properties a tenant may be placed in, with what the editor shows about them.
struct TenantEditorContext {
    // Ids of the offered properties, in query order.
    QStringList assignablePropertyIds;
    std::vector<lease::ContractModel> contracts;
    std::vector<properties::PropertyModel> properties;
    std::vector<lease::TenantModel> tenants;

    bool operator==(const TenantEditorContext &) const = default;
};

} // namespace pms
