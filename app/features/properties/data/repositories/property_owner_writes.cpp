// The owner writes of PropertyRepositoryImpl: read the workspace's row, change its owner list, check
// the shares and write the whole property back.

#include "features/properties/data/repositories/property_repository_impl.h"

#include "core/logger.h"
#include "features/properties/data/models/property_model_mapper.h"
#include "features/properties/data/models/store_property_mapper.h"
#include "features/properties/domain/property_error.h"
#include "store/vadar_repository.h"

#include <cmath>

namespace properties {

namespace {

// The share total may pass 100 by this much, so that shares such as three thirds still fit.
constexpr double ownerShareTolerance = 100.000001;

} // namespace

// Common start of the three owner writes. It reads the row afresh, so the change is applied to the
// stored property and not to a copy the caller may have held for a while. A property outside the
// workspace is reported as not found, before the edit right is looked at.
PropertyModel PropertyRepositoryImpl::ownerWriteTarget(const QString &propertyId) const
{
    const QString owner = m_guard.workspaceOwnerOrThrow();
    const std::optional<store::Property> row = m_guard.ownedProperty(owner, propertyId);
    if (!row)
        throw PropertyError::plain(QStringLiteral("Property not found"));
    m_guard.requireEditRight(owner, propertyId);
    return StorePropertyMapper::toModel(*row);
}

// Checks the complete list as it would be written, so callers must apply their change first. A
// total below 100 is accepted.
void PropertyRepositoryImpl::validateOwnershipShares(const std::vector<PropertyOwner> &owners)
{
    double sum = 0;
    for (const PropertyOwner &owner : owners) {
        // An owner without a percentage is left out of both the range check and the total.
        if (!owner.ownershipPercentage)
            continue;
        const double share = *owner.ownershipPercentage;
        // NaN needs the explicit test: it compares false with both bounds and would make the total
        // NaN, which also passes the comparison below.
        if (!std::isfinite(share) || share < 0 || share > 100)
            throw PropertyError::plain(QStringLiteral("Ownership percentage must be between 0 and 100."));
        sum += share;
    }
    // Three shares of 33.33333334 add up to 100.00000002 and pass, while 60 and 40.5 add up to
    // 100.5 and are refused.
    if (sum > ownerShareTolerance)
        throw PropertyError::plain(QStringLiteral("Combined ownership cannot exceed 100%."));
}

// Does not check the shares itself; adding and updating call validateOwnershipShares beforehand.
// The model returned is the one handed to the store, so the caller sees the new updatedAt.
PropertyModel PropertyRepositoryImpl::writeOwners(
    const PropertyModel &model, std::vector<PropertyOwner> owners)
{
    const PropertyModel written = model.copyWith({.owners = std::move(owners), .updatedAt = m_clock.now()});
    m_store.upsert(PropertyModelMapper::toStoreModel(written, m_clock));
    return written;
}

QCoro::Task<core::Result<Property>> PropertyRepositoryImpl::addOwnerToProperty(
    PropertyOwner newOwner, QString propertyId)
{
    // The arguments are moved into the lambda because this function is not a coroutine: its
    // parameters are gone once it returns the task, and references to them would dangle. The
    // repository is captured as a plain pointer and must outlive the task.
    return safeCall<Property>(
        [this, newOwner = std::move(newOwner),
            propertyId = std::move(propertyId)]() -> QCoro::Task<Property> {
            const PropertyModel model = ownerWriteTarget(propertyId);
            // A property with no owner list yet starts from an empty one.
            std::vector<PropertyOwner> owners = model.owners.value_or(std::vector<PropertyOwner>());
            if (newOwner.isPrimary) {
                for (PropertyOwner &owner : owners)
                    owner = owner.copyWith();
            }
            owners.push_back(newOwner);
            // Runs after the new owner is appended, so that share counts too: 70 stored plus 40
            // added makes 110, which throws before anything is written.
            validateOwnershipShares(owners);
            const PropertyModel written = writeOwners(model, std::move(owners));
            core::Logger::log(QStringLiteral("Added owner to property ") + propertyId
                + QStringLiteral(" and queued for sync."));
            co_return written;
        },
        QStringLiteral("Failed to add owner to property"));
}

QCoro::Task<core::Result<Property>> PropertyRepositoryImpl::updateOwnerInProperty(
    QString propertyId, PropertyOwner updatedOwner)
{
    return safeCall<Property>(
        [this, propertyId = std::move(propertyId),
            updatedOwner = std::move(updatedOwner)]() -> QCoro::Task<Property> {
            const PropertyModel model = ownerWriteTarget(propertyId);
            std::vector<PropertyOwner> owners = model.owners.value_or(std::vector<PropertyOwner>());
            // The id decides which entry is replaced; if several share it, the first one is taken.
            const auto found = std::ranges::find(owners, updatedOwner.id, &PropertyOwner::id);
            // An unknown id is an error here and is not turned into an addition, since the owner
            // may have been removed since the caller loaded the property.
            if (found == owners.end())
                throw PropertyError::plain(
                    QStringLiteral("Owner not found. Refresh the property before editing."));
            const auto position = found - owners.begin();
            if (updatedOwner.isPrimary) {
                for (PropertyOwner &owner : owners) {
                    if (owner.id != updatedOwner.id)
                        owner = owner.copyWith();
                }
            }
            // The entry is replaced at its old position, which keeps the order of the list. The
            // whole entry is taken from the caller, so fields left unset there are not filled from
            // the stored one.
            owners[std::size_t(position)] = updatedOwner;
            // The old share is already gone from the list: with 60 and 40, changing the second to
            // 30 is checked as 90, and changing it to 50 is refused as 110.
            validateOwnershipShares(owners);
            const PropertyModel written = writeOwners(model, std::move(owners));
            core::Logger::log(QStringLiteral("Updated owner ") + updatedOwner.id + QStringLiteral(" for property ")
                + propertyId + QStringLiteral("."));
            co_return written;
        },
        QStringLiteral("Failed to update owner in property"));
}

QCoro::Task<core::Result<Property>> PropertyRepositoryImpl::removeOwnerFromProperty(
    QString ownerId, QString propertyId)
{
    return safeCall<Property>(
        [this, ownerId = std::move(ownerId), propertyId = std::move(propertyId)]() -> QCoro::Task<Property> {
            const PropertyModel model = ownerWriteTarget(propertyId);
            std::vector<PropertyOwner> owners = model.owners.value_or(std::vector<PropertyOwner>());
            // Removes every entry with this id. If none matches, the list stays as it was, and the
            // property is still written with a new updatedAt and returned as a success.
            std::erase_if(owners, [&](const PropertyOwner &owner) { return owner.id == ownerId; });
            // There is no share check on this path, as taking an owner out adds no share to the
            // total.
            const PropertyModel written = writeOwners(model, std::move(owners));
            core::Logger::log(QStringLiteral("Removed owner ") + ownerId + QStringLiteral(" from property ")
                + propertyId + QStringLiteral(" and queued for sync."));
            co_return written;
        },
        QStringLiteral("Failed to remove owner from property"));
}

} // namespace properties
