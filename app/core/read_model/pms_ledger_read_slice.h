#pragma once

#include "core/json_utils.h"
#include "core/sql_value.h"
#include "features/lease/data/models/agreement_model.h"
#include "features/lease/data/models/contract_model.h"
#include "features/lease/data/models/payment_model.h"
#include "features/lease/data/models/tenant_model.h"
#include "features/properties/data/models/property_log_model.h"
#include "features/properties/data/models/property_model.h"
#include "store/store_adapter.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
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

// Statements bind at most this many ids besides the owner.
inline constexpr qsizetype ledgerIdChunkSize = 350;

// The non-empty ids without repeats (first occurrence kept), in lists of at most 350.
QList<QStringList> idChunks(const QStringList &ids);

// A store row in the form the models' JSON readers take: no internal row id, the duration flag as a
// boolean under "duration_preferred", date columns ("_at", "_date", "contract_ended_on") as ISO-8601
// texts of the decoded moment (null when nothing decodes), every other column unchanged.
// Columns are visited in order, so a later duration column wins.
core::OrderedJson normalizeModelRow(const store::LocalRow &row);
// The same with the ISO-8601 text of each date column's value given by dateText (nothing: null).
using ModelDateText = std::function<std::optional<QString>(const core::SqlValue &)>;
core::OrderedJson normalizeModelRow(const store::LocalRow &row, const ModelDateText &dateText);
// Whether a column holds a date by its name.
bool isModelDateColumn(const QString &column);
// The row's value of a column; NULL when the row lacks it.
const core::SqlValue &cell(const store::LocalRow &row, const QString &column);
// The value's text form for sorting: the empty text for NULL.
QString sortText(const core::SqlValue &value);

} // namespace pms
