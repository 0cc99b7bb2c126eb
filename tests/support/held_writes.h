#pragma once

// Writes that come from elsewhere while a long job holds the store's transaction open.

#include "core/held_transaction.h"
#include "store/models/property.h"
#include "store/vadar_repository.h"

#include <qcoro/qcorotask.h>

namespace testsupport {

// A site of another workspace: a row no job of the test's own workspace writes.
inline store::Property otherWorkspaceSite(const QString &id)
{
    store::Property property;
    property.propertyId = id;
    property.userId = QStringLiteral("owner-2");
    property.propertyName = id;
    property.propertyType = property.serverHierarchyType = core::PropertyType::site;
    return property;
}

// A writer that waits for the hold to end before it writes, as the refreshes do.
inline QCoro::Task<> writeOnceAllowed(store::VadarRepository &store, store::Property property, bool &written)
{
    QCoro::Task<> writable = core::HeldTransaction::writesAllowed(store.database());
    co_await std::move(writable);
    store.upsert(std::move(property));
    written = true;
}

} // namespace testsupport
