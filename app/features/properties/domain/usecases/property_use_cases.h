/*
 * Gives each property or log operation its own class, whose call method passes the arguments on to
 * a repository. The returned task is the repository's own, with its result or failure untouched.
 * Each class keeps a reference without owning it, so the repository must outlive the use case.
 * Some call methods take their arguments in another order than the repository does.
 */
#pragma once

#include "features/properties/domain/repositories/property_log_repository.h"
#include "features/properties/domain/repositories/property_repository.h"

namespace properties {

// Thin forwarders to the repositories: one repository, one call, no logic of their own.

class CreatePropertyUseCase {
public:
    explicit CreatePropertyUseCase(PropertyRepository &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<QString>> call(
        Property newProperty, core::User creator, std::optional<QList<QByteArray>> pictureFiles = std::nullopt)
    {
        // call takes the property first, the repository the creator. The arguments are moved on,
        // so none may be used after this.
        return m_repository.createProperty(
            std::move(creator), std::move(newProperty), std::move(pictureFiles));
    }

private:
    PropertyRepository &m_repository;
};

class EditPropertyUseCase {
public:
    explicit EditPropertyUseCase(PropertyRepository &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<Property>> call(Property property,
        std::optional<QList<QByteArray>> pictureFiles = std::nullopt,
        std::optional<QStringList> removePictureUrls = std::nullopt)
    {
        // An absent pictureFiles or removePictureUrls is handed on as absent, not as an empty
        // list, so the repository can tell the two apart.
        return m_repository.editProperty(
            std::move(property), std::move(pictureFiles), std::move(removePictureUrls));
    }

private:
    PropertyRepository &m_repository;
};

class AddOwnerToPropertyUseCase {
public:
    explicit AddOwnerToPropertyUseCase(PropertyRepository &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<Property>> call(QString propertyId, PropertyOwner newOwner)
    {
        // The repository wants the owner before the property id, the reverse of call.
        return m_repository.addOwnerToProperty(std::move(newOwner), std::move(propertyId));
    }

private:
    PropertyRepository &m_repository;
};

class UpdateOwnerInPropertyUseCase {
public:
    explicit UpdateOwnerInPropertyUseCase(PropertyRepository &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<Property>> call(QString propertyId, PropertyOwner updatedOwner)
    {
        return m_repository.updateOwnerInProperty(std::move(propertyId), std::move(updatedOwner));
    }

private:
    PropertyRepository &m_repository;
};

class RemoveOwnerFromPropertyUseCase {
public:
    explicit RemoveOwnerFromPropertyUseCase(PropertyRepository &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<Property>> call(QString propertyId, QString ownerId)
    {
        // Both arguments are text, so the compiler would not notice a swap: call takes the
        // property id first, the repository the owner id.
        return m_repository.removeOwnerFromProperty(std::move(ownerId), std::move(propertyId));
    }

private:
    PropertyRepository &m_repository;
};

class BulkCreatePropertiesUseCase {
public:
    explicit BulkCreatePropertiesUseCase(PropertyRepository &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<void>> call(std::vector<Property> properties, core::User creator)
    {
        // The vector's order is kept, so the caller must already have put parents before their
        // children.
        return m_repository.bulkCreateProperties(std::move(creator), std::move(properties));
    }

private:
    PropertyRepository &m_repository;
};

class DeletePropertyUseCase {
public:
    explicit DeletePropertyUseCase(PropertyRepository &repository) : m_repository(repository) { }
    // Leaving preserveTenants out asks for the tenants to be deleted too.
    QCoro::Task<core::Result<void>> call(QString propertyId, bool preserveTenants = false)
    {
        return m_repository.deleteProperty(std::move(propertyId), preserveTenants);
    }

private:
    PropertyRepository &m_repository;
};

// parentId and propertyType are accepted for the callers' sake and do not change the read.
class GetPropertiesByUserIdUseCase {
public:
    explicit GetPropertiesByUserIdUseCase(PropertyRepository &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<std::vector<Property>>> call(core::User currentUser, bool fromRemote = false,
        std::optional<QString> parentId = std::nullopt,
        std::optional<core::PropertyType> propertyType = std::nullopt)
    {
        Q_UNUSED(parentId);
        Q_UNUSED(propertyType);
        // A caller that wants one parent's children or one level must filter the returned list
        // itself. Without fromRemote no refresh from the backend is asked for.
        return m_repository.getPropertiesByUserId(std::move(currentUser), fromRemote);
    }

private:
    PropertyRepository &m_repository;
};

class ClearPropertiesCacheUseCase {
public:
    explicit ClearPropertiesCacheUseCase(PropertyRepository &repository) : m_repository(repository) { }
    // Takes no user because the clearing is not limited to one workspace.
    QCoro::Task<core::Result<void>> call() { return m_repository.clearPropertiesCache(); }

private:
    PropertyRepository &m_repository;
};

class GetPropertyLogsUseCase {
public:
    explicit GetPropertyLogsUseCase(PropertyLogRepository &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<std::vector<PropertyLog>>> call(std::optional<QString> propertyId = std::nullopt)
    {
        // Only an absent id asks for the whole workspace's logs; empty text is a present value and
        // goes on as an id.
        return m_repository.getLogs(std::move(propertyId));
    }

private:
    PropertyLogRepository &m_repository;
};

class CreatePropertyLogUseCase {
public:
    explicit CreatePropertyLogUseCase(PropertyLogRepository &repository) : m_repository(repository) { }
    // The log comes back unchanged, so the caller must set its id beforehand.
    QCoro::Task<core::Result<PropertyLog>> call(PropertyLog log) { return m_repository.createLog(std::move(log)); }

private:
    PropertyLogRepository &m_repository;
};

class UpdatePropertyLogUseCase {
public:
    explicit UpdatePropertyLogUseCase(PropertyLogRepository &repository) : m_repository(repository) { }
    // Work on with the returned log, since it carries the new time stamp and the one passed in
    // does not.
    QCoro::Task<core::Result<PropertyLog>> call(PropertyLog log) { return m_repository.updateLog(std::move(log)); }

private:
    PropertyLogRepository &m_repository;
};

class DeletePropertyLogUseCase {
public:
    explicit DeletePropertyLogUseCase(PropertyLogRepository &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<void>> call(QString logId) { return m_repository.deleteLog(std::move(logId)); }

private:
    PropertyLogRepository &m_repository;
};

} // namespace properties
