#pragma once

#include "core/date_time.h"
#include "core/sql_value.h"
#include "features/lease/models/agreement_model.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/models/payment_model.h"
#include "features/lease/models/tenant_model.h"
#include "features/properties/models/property_log_model.h"
#include "features/properties/models/property_model.h"

#include "core/statement.h"
#include "store/synced_entities.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Models decoded straight from a statement's current row, by column position, with the same result
// (and the same errors) as the generic road: the row as a name/value list, made into the JSON map
// of normalizeModelRow, then read by the model's fromJson. The positions are found once per
// statement from the local column names that each entity's schema declares.
namespace pms {

// The moments of stored date values as readDate gives them, each distinct text decoded once.
class StoredDates {
public:
    static constexpr qsizetype capacity = 16384;

    std::optional<core::DateTime> operator()(const core::SqlValue &value);

private:
    QHash<QString, std::optional<core::DateTime>> m_texts;
};

// A column of a statement: its local name and its position, -1 when the statement lacks it.
struct ModelColumn {
    const char *name = "";
    int position = -1;
};

// The statement's columns of an entity's schema fields, found by the local names its schema
// declares. A field without a local column there is a programming error and throws.
template<class StoreModel>
class SchemaPositions {
public:
    explicit SchemaPositions(const core::Statement &statement);
    ModelColumn operator[](const char *field) const;

private:
    std::vector<std::pair<const char *, ModelColumn>> m_columns;
};

class ContractColumns {
public:
    explicit ContractColumns(const core::Statement &statement);
    lease::ContractModel decode(const core::Statement &statement, StoredDates &dates) const;

private:
    ModelColumn m_contractId, m_userId, m_tenantId, m_propertyId, m_propertyType, m_hierarchyType, m_start,
        m_durationPreferred, m_end, m_endedOn, m_createdBy, m_updatedAt, m_contractUrl, m_rentalTerms;
};

class AgreementColumns {
public:
    explicit AgreementColumns(const core::Statement &statement);
    lease::AgreementModel decode(const core::Statement &statement, StoredDates &dates) const;

private:
    ModelColumn m_agreementId, m_contractId, m_paymentCycle, m_rentPrice, m_userId, m_propertyId, m_updatedAt,
        m_createdBy, m_termsHistory;
};

class PaymentColumns {
public:
    explicit PaymentColumns(const core::Statement &statement);
    lease::PaymentModel decode(const core::Statement &statement, StoredDates &dates) const;

private:
    ModelColumn m_paymentId, m_agreementId, m_paidDate, m_paidAmount, m_paidForCycle, m_userId, m_propertyId,
        m_updatedAt, m_createdBy, m_allocation, m_paymentKind;
};

class TenantColumns {
public:
    explicit TenantColumns(const core::Statement &statement);
    lease::TenantModel decode(const core::Statement &statement, StoredDates &dates) const;

private:
    ModelColumn m_tenantId, m_userId, m_firstName, m_lastName, m_businessName, m_phone, m_pictureUrl, m_idUrl,
        m_propertyId, m_updatedAt, m_createdBy;
};

// A log's metadata text reads as its JSON object; blank text, other JSON and invalid JSON as none.
class PropertyLogColumns {
public:
    explicit PropertyLogColumns(const core::Statement &statement);
    properties::PropertyLogModel decode(const core::Statement &statement, StoredDates &dates) const;

private:
    ModelColumn m_logId, m_propertyId, m_userId, m_logType, m_title, m_description, m_amount, m_createdAt,
        m_resolvedAt, m_metadata, m_updatedAt;
};

// As the raw-property decoder (read::propertyFromRaw) reads the columns the statement selects.
class PropertyColumns {
public:
    explicit PropertyColumns(const core::Statement &statement);
    properties::PropertyModel decode(const core::Statement &statement) const;

private:
    ModelColumn m_propertyId, m_userId, m_name, m_area, m_bedrooms, m_bathrooms, m_address, m_parentId,
        m_propertyType, m_owners, m_pictures, m_updatedAt,
        m_createdBy; // The few level texts of a portfolio, each read once.
    mutable std::vector<std::pair<QString, std::optional<QString>>> m_levels;
};

// The column's value in the statement's row; NULL where the statement lacks the column.
core::SqlValue columnAt(const core::Statement &statement, ModelColumn column);

template<class StoreModel>
SchemaPositions<StoreModel>::SchemaPositions(const core::Statement &statement)
{
    const int count = statement.columnCount();
    std::vector<QString> names;
    names.reserve(std::size_t(count));
    for (int c = 0; c < count; ++c)
        names.push_back(statement.columnName(c));
    for (const store::SchemaColumn<StoreModel> &column : store::schemaOf<StoreModel>().columns()) {
        if (!column.local)
            continue;
        const auto found = std::find(names.begin(), names.end(), QLatin1String(column.local));
        m_columns.emplace_back(
            column.field, ModelColumn {column.local, found == names.end() ? -1 : int(found - names.begin())});
    }
}

template<class StoreModel>
ModelColumn SchemaPositions<StoreModel>::operator[](const char *field) const
{
    for (const auto &[name, column] : m_columns) {
        if (std::strcmp(name, field) == 0)
            return column;
    }
    throw std::logic_error(std::string("no local column of the field ") + field);
}

} // namespace pms
