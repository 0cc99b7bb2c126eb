#pragma once

#include "core/broadcast.h"
#include "read_model/rows/pms_cursor_page.h"
#include "read_model/rows/pms_property_catalogue_row.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace properties {

// Each asked property id with its chain from the top-level property down to the property itself.
using PropertyHierarchyList = std::vector<std::pair<QString, std::vector<PropertyModel>>>;

// What the catalogue pages read: keyset pages of one level, a scope or a search, and one row.
class PropertyCatalogueQuery {
public:
    virtual ~PropertyCatalogueQuery() = default;

    virtual QCoro::Task<pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor>>
    getPropertyPage(
        pms::PropertyPageRequest request, std::optional<pms::PropertyPageCursor> after = std::nullopt)
        = 0;
    // Nothing when the property is not the owner's or a team member may not see it.
    virtual QCoro::Task<std::optional<pms::PropertyCatalogueReadRow>> getPropertyById(
        bool isLandlord, QString ownerId, QString propertyId, QString userId)
        = 0;
    // Failures are thrown.
    virtual QCoro::Task<PropertyHierarchyList> getPropertyHierarchies(
        QString ownerId, QStringList propertyIds, bool preferSourceImmediately = false)
        = 0;
    // Re-projects those rows at once; failures are thrown.
    virtual QCoro::Task<> refreshPropertyRowsNow(QString ownerId, QStringList propertyIds) = 0;
    // The data owners whose projected property rows changed, once the projection has written them
    // (a write reaches the pages' reads only then). None by default.
    virtual core::Stream<QSet<QString>> propertyUpdates() const { return {}; }
    // Runs several deletions of the owner's properties with the owner's projection paused, and
    // brings the read rows in line once at the end instead of after each one.
    virtual QCoro::Task<> runDeletions(QString ownerId, std::function<QCoro::Task<>()> deletions)
    {
        Q_UNUSED(ownerId);
        co_await deletions();
    }
};

} // namespace properties
