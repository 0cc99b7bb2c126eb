#pragma once

#include "read_model/rows/pms_property_records.h"

#include <QHash>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace properties {

// Properties a caller hands the property picker in place of the read model: indexed once by id, by
// parent and by name, each path worked out once. Reads nothing.
class PropertyRecordLocalProperties final {
public:
    explicit PropertyRecordLocalProperties(std::vector<PropertyModel> properties);

    // The rows the read model would give for the same request: a level's children (the top: the
    // properties whose parent is not listed), or every level when not browsing; a search matches its
    // text in a property's path names and address, on any level. Sorted by name, then id. Other work
    // runs between batches of 512 properties; `list` is kept alive by the call.
    static QCoro::Task<std::vector<pms::PropertyRecordRow>> rows(
        std::shared_ptr<PropertyRecordLocalProperties> list, bool browse, int limit, int offset,
        std::optional<QString> parent, QString search, std::optional<QSet<QString>> selectable);

    // From the top down to the property; stops at a parent not listed or met before.
    const std::vector<pms::PropertyRecordBreadcrumb> &path(const QString &id);
    // Whether some listed property stands under it.
    bool isParent(const QString &id) const { return m_parents.contains(id); }

private:
    pms::PropertyRecordRow rowOf(const PropertyModel &property);

    QHash<QString, PropertyModel> m_byId;
    QSet<QString> m_parents;
    std::vector<PropertyModel> m_sorted;
    QHash<QString, std::vector<pms::PropertyRecordBreadcrumb>> m_paths;
};

} // namespace properties
