#pragma once

#include "core/date_time.h"
#include "features/properties/models/property_log_model.h"
#include "features/properties/models/property_model.h"
#include "features/properties/domain/property_record_kind.h"
#include "read_model/rows/pms_sql.h"

#include <QString>

#include <optional>
#include <vector>

namespace pms {

// One step of a record's property path, and whether the user may open it.
struct PropertyRecordBreadcrumb {
    properties::PropertyModel property;
    bool canNavigate = false;

    bool operator==(const PropertyRecordBreadcrumb &) const = default;
};

// An owner entry, an expense or an issue with its property.
struct PropertyRecordRow {
    properties::PropertyModel property;
    std::optional<QString> parentName;
    std::optional<properties::PropertyLogModel> log;
    std::optional<properties::PropertyOwner> owner;
    std::vector<PropertyRecordBreadcrumb> hierarchy;

    [[nodiscard]] PropertyRecordRow withHierarchy(std::vector<PropertyRecordBreadcrumb> crumbs) const;
    // The path's names joined with " / "; without a path the parent's name and the property's.
    QString propertyLabel() const;

    bool operator==(const PropertyRecordRow &) const = default;
};

struct PropertyRecordPage {
    std::vector<PropertyRecordRow> rows;
    bool hasMore = false;

    bool operator==(const PropertyRecordPage &) const = default;
};

struct PropertyRecordSummary {
    qint64 total = 0;
    qint64 unresolved = 0;
    qint64 resolved = 0;
    qint64 properties = 0;
    qint64 primaryOwners = 0;
    double unresolvedAmount = 0;
    double resolvedAmount = 0;

    bool operator==(const PropertyRecordSummary &) const = default;
};

// What narrows a record read; the neutral values narrow nothing.
struct PropertyRecordFilter {
    std::optional<core::DateTime> createdBefore;
    std::optional<core::DateTime> createdFrom;
    std::optional<QString> propertyId;
    QString search;
    // Pages only.
    int limit = 50;
    int offset = 0;
    std::optional<bool> primaryOwner;
    std::optional<QString> recordId;
    std::optional<bool> resolved;
};

// The statement of a record page or of its summary, with its arguments.
struct PropertyRecordQuery {
    QString sql;
    std::vector<core::SqlValue> arguments;

    static PropertyRecordQuery page(bool isLandlord, PropertyRecordKind kind, const QString &ownerId,
        const QString &userId, const PropertyRecordFilter &filter);
    // Counts and sums without paging, resolution, primary-owner or single-record filters.
    static PropertyRecordQuery summary(bool isLandlord, PropertyRecordKind kind, const QString &ownerId,
        const QString &userId, const PropertyRecordFilter &filter);

private:
    static PropertyRecordQuery build(bool isLandlord, PropertyRecordKind kind, const QString &ownerId,
        const QString &userId, const PropertyRecordFilter &filter, bool summarize);
};

} // namespace pms
namespace pms::read {

// The log of a stored row: dates as ISO-8601 texts, the metadata as an object or nothing.
properties::PropertyLogModel recordLogFromRaw(const Row &row);

} // namespace pms::read
