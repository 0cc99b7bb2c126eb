#pragma once

#include "features/properties/models/property_model.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace core {
class HeldTransaction;
}

namespace properties {

// What the property writes need of the read model: the property as for editing, the immediate
// re-projections, and the steps that keep its rows right around a deletion.
class PropertyReadSide {
public:
    virtual ~PropertyReadSide() = default;

    // The owner's property; for a team member only one granted to them or lying below such a one.
    virtual QCoro::Task<std::optional<PropertyModel>> getPropertyForEdit(
        bool isLandlord, QString ownerId, QString propertyId, QString userId)
        = 0;
    virtual QCoro::Task<> refreshPropertyRowsNow(QString ownerId, QStringList propertyIds) = 0;
    virtual QCoro::Task<> refreshLeaseRowsNow(
        QStringList contractIds, QString ownerId, QStringList propertyIds)
        = 0;
    // Whether projectCreatedWithin writes the read rows of new properties inside the writer's held
    // transaction; a writer told no keeps the store's triggers, which queue them for the projection.
    virtual QCoro::Task<bool> projectsWithinHeldWrites() { co_return false; }
    // The read rows of properties just inserted inside the held transaction with the store's
    // triggers off, with what they change above them, in pages with the event loop turning between
    // them; they commit or roll back with the properties. On a failure what is left is queued for
    // the projection, as the triggers would have queued it, and the failure is rethrown.
    virtual QCoro::Task<> projectCreatedWithin(
        core::HeldTransaction & /*held*/, QString /*ownerId*/, QStringList /*propertyIds*/)
    {
        co_return;
    }
    // Runs the job with the owner's projection work paused; resumes it also when the job fails.
    virtual QCoro::Task<> withOwnerWorkPaused(QString ownerId, std::function<QCoro::Task<>()> job) = 0;
    // Runs the deletion step of one property and lowers its ancestors' live counts, inside the
    // caller's transaction.
    virtual void deletePropertyWithLiveCounts(
        const std::function<void()> &deletionStep, const QString &ownerId, const QString &propertyId)
        = 0;
    // Removes the deleted properties' read rows and rebuilds what depended on them.
    virtual QCoro::Task<> reconcileAfterPropertyDeletion(QStringList propertyIds, QString ownerId) = 0;
};

} // namespace properties
