#pragma once

#include "core/failure.h"
#include "core/session/user.h"
#include "features/properties/domain/entities/property.h"
#include "features/properties/domain/entities/property_owner.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace properties {

// The parent under which floors or rooms are added, with its present children.
struct BulkCreationContext {
    std::vector<Property> children;
    Property parent;
};

// The property side's writes. Every write lands in the local store at once and is queued for the
// manual sync; every outcome is an either-value.
class PropertyRepository {
public:
    virtual ~PropertyRepository() = default;

    // The new property's id.
    virtual QCoro::Task<core::Result<QString>> createProperty(
        core::User creator, Property newProperty, std::optional<QList<QByteArray>> pictureFiles = std::nullopt)
        = 0;
    virtual QCoro::Task<core::Result<Property>> editProperty(Property property,
        std::optional<QList<QByteArray>> pictureFiles = std::nullopt,
        std::optional<QStringList> removePictureUrls = std::nullopt)
        = 0;

    virtual QCoro::Task<core::Result<Property>> addOwnerToProperty(PropertyOwner newOwner, QString propertyId) = 0;
    virtual QCoro::Task<core::Result<Property>> updateOwnerInProperty(
        QString propertyId, PropertyOwner updatedOwner)
        = 0;
    virtual QCoro::Task<core::Result<Property>> removeOwnerFromProperty(QString ownerId, QString propertyId) = 0;

    // Members whose ids begin with "bulk-" are temporary: each gets a real id, and parent references
    // to it follow. Parents come before their children.
    virtual QCoro::Task<core::Result<void>> bulkCreateProperties(core::User creator, std::vector<Property> properties)
        = 0;
    virtual QCoro::Task<core::Result<BulkCreationContext>> getBulkCreationContext(QString parentId) = 0;

    // The property with its whole subtree, logs and leases; tenants too unless preserveTenants.
    virtual QCoro::Task<core::Result<void>> deleteProperty(QString propertyId, bool preserveTenants = false) = 0;

    // The properties of the user's workspace that the user may see, sorted for display. fromRemote:
    // the local store is first refreshed from the backend.
    virtual QCoro::Task<core::Result<std::vector<Property>>> getPropertiesByUserId(core::User currentUser, bool fromRemote)
        = 0;
    // Empties the local property rows of every workspace; nothing is queued.
    virtual QCoro::Task<core::Result<void>> clearPropertiesCache() = 0;
};

} // namespace properties
