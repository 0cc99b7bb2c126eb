#pragma once

#include "read_model/rows/pms_property_records.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace properties {

// What the records pages read: owners, expenses and issues kept on properties, their totals, and
// the record editor's property picker.
class PropertyRecordsQuery {
public:
    virtual ~PropertyRecordsQuery() = default;

    virtual QCoro::Task<pms::PropertyRecordPage> getPropertyRecords(bool isLandlord, PropertyRecordKind kind,
        QString ownerId, QString userId, pms::PropertyRecordFilter filter = {})
        = 0;
    virtual QCoro::Task<pms::PropertyRecordSummary> getPropertyRecordSummary(bool isLandlord,
        PropertyRecordKind kind, QString ownerId, QString userId, pms::PropertyRecordFilter filter = {})
        = 0;
    // One level while browsing, every level for a search.
    virtual QCoro::Task<std::vector<pms::PropertyRecordRow>> getRecordProperties(bool browse, bool isLandlord,
        int limit, int offset, QString ownerId, std::optional<QString> parentId, QString search,
        QString userId)
        = 0;
    virtual QCoro::Task<QHash<QString, std::vector<pms::PropertyRecordBreadcrumb>>>
    getRecordPropertyHierarchies(bool isLandlord, QString ownerId, QStringList propertyIds, QString userId)
        = 0;
};

} // namespace properties
