#pragma once

#include "core/clock.h"
#include "core/error_text.h"
#include "core/failure.h"
#include "core/safe_call.h"
#include "core/session/user_session.h"
#include "features/properties/data/datasources/property_data_source.h"
#include "features/properties/data/repositories/property_media_files.h"
#include "features/properties/data/repositories/property_read_side.h"
#include "features/properties/data/repositories/property_write_guard.h"
#include "features/properties/domain/repositories/property_repository.h"
#include "features/properties/models/property_model.h"

#include <QHash>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace store {
class VadarRepository;
struct Property;
struct HttpJobRow;
} // namespace store

namespace properties {

// The property side's repository over the local store. Every write checks the session's workspace
// and, for a team member, the edit right on the property before it writes anything; a write of
// several rows is one transaction, so a failure leaves the store as it was.
class PropertyRepositoryImpl final : public PropertyRepository {
public:
    // The remote data source serves only the workspace refresh. All references must outlive the
    // repository.
    PropertyRepositoryImpl(store::VadarRepository &store, PropertyDataSource *remote,
        core::UserSession &session, PropertyReadSide &readSide,
        PropertyMediaFiles media = PropertyMediaFiles(), const core::Clock &clock = core::Clock::system());

    QCoro::Task<core::Result<QString>> createProperty(core::User creator, Property newProperty,
        std::optional<QList<QByteArray>> pictureFiles = std::nullopt) override;
    QCoro::Task<core::Result<Property>> editProperty(Property property,
        std::optional<QList<QByteArray>> pictureFiles = std::nullopt,
        std::optional<QStringList> removePictureUrls = std::nullopt) override;

    QCoro::Task<core::Result<Property>> addOwnerToProperty(
        PropertyOwner newOwner, QString propertyId) override;
    QCoro::Task<core::Result<Property>> updateOwnerInProperty(
        QString propertyId, PropertyOwner updatedOwner) override;
    QCoro::Task<core::Result<Property>> removeOwnerFromProperty(QString ownerId, QString propertyId) override;

    QCoro::Task<core::Result<void>> bulkCreateProperties(
        core::User creator, std::vector<Property> properties) override;
    QCoro::Task<core::Result<BulkCreationContext>> getBulkCreationContext(QString parentId) override;

    QCoro::Task<core::Result<void>> deleteProperty(QString propertyId, bool preserveTenants = false) override;

    QCoro::Task<core::Result<std::vector<Property>>> getPropertiesByUserId(
        core::User currentUser, bool fromRemote) override;
    QCoro::Task<core::Result<void>> clearPropertiesCache() override;
    // The granted ids with their ancestors and descendants among the workspace owner's local rows.
    // Store errors are raised.
    QSet<QString> resolveAccessiblePropertyIds(const QString &userId);

private:
    // Every outcome as an either-value: the error is logged and becomes a ServerFailure whose text is
    // customErrorMessage when given, else the error's text.
    template<class T>
    static QCoro::Task<core::Result<T>> safeCall(
        std::function<QCoro::Task<T>()> action, std::optional<QString> customErrorMessage = std::nullopt)
    {
        return core::safeCall<T>(std::move(action), [customErrorMessage](const std::exception_ptr &error) {
            return failureFor(error, customErrorMessage);
        });
    }
    static core::Failure failureFor(
        const std::exception_ptr &error, const std::optional<QString> &customErrorMessage);

    QCoro::Task<QString> createPropertyNow(
        core::User creator, Property newProperty, std::optional<QList<QByteArray>> pictures);
    QCoro::Task<Property> editPropertyNow(
        Property property, std::optional<QList<QByteArray>> pictures, std::optional<QStringList> removeUrls);
    QCoro::Task<> bulkCreateNow(core::User creator, std::vector<Property> members);
    QCoro::Task<BulkCreationContext> bulkCreationContextNow(QString parentId);
    QCoro::Task<> deletePropertyNow(QString propertyId, bool preserveTenants);

    // The workspace's row of the property for an owner write, with the edit right checked;
    // "Property not found" when the workspace holds none.
    PropertyModel ownerWriteTarget(const QString &propertyId) const;
    PropertyModel writeOwners(const PropertyModel &model, std::vector<PropertyOwner> owners);
    static void validateOwnershipShares(const std::vector<PropertyOwner> &owners);

    // The grant a team member gets on a property they create.
    void grantCreator(const core::User &creator, const QString &propertyId);

    // The cascade inside one transaction; returns the local files to delete once it has committed.
    QStringList cascadeDeleteProperty(
        const QString &propertyId, const QString &signature, bool preserveTenants);
    void checkScope(const QString &signature) const;

    QCoro::Task<> refreshCatalogueRows(QString ownerId, QStringList propertyIds);
    // A failed refresh of read rows, which the projection queue catches up with later.
    static void reportCatalogueRowsFailure(const QStringList &propertyIds, const std::exception_ptr &error);

    // Workspace reads and the remote refresh.
    QCoro::Task<std::vector<Property>> readWorkspaceNow(core::User currentUser, bool fromRemote);
    std::vector<PropertyModel> readLocalWorkspace(const core::User &user, const QString &dataOwner);
    QCoro::Task<std::vector<PropertyModel>> refreshWorkspaceFromRemote(core::User user, QString dataOwner);
    QCoro::Task<> refreshPropertyLogs(QStringList propertyIds, QSet<QString> pendingIds);
    QCoro::Task<std::vector<PropertyModel>> downloadPropertyFiles(
        std::vector<PropertyModel> models, QHash<QString, QStringList> alsoKept);
    QCoro::Task<std::optional<QString>> downloadAndStorePropertyFile(
        std::optional<QString> entry, QString propertyId);
    void cleanupStaleFiles(const QStringList &keptPaths, const QString &propertyId);
    QCoro::Task<> clearPropertiesCacheNow();

    // Deletes the local row only; nothing is queued for the backend.
    void removeLocalPropertyRow(const store::Property &row);
    // Local purges after a refresh; rows that queued work names are kept.
    QCoro::Task<> purgeDeletedProperties(QString dataOwnerId, std::vector<PropertyModel> remote);
    QCoro::Task<> purgeLocalAccessiblePropertiesForInvitedUser(QString userId);
    static QSet<QString> extractPropertyIdsFromRequests(const std::vector<store::HttpJobRow> &requests);
    QSet<QString> pendingWorkIds();
    QCoro::Task<> batchCascadeDeleteProperties(QStringList rootIds);
    QStringList collectAllDescendants(const QStringList &rootIds);
    // nullopt when a lookup chunk failed, so that nothing hanging on the missed ids is deleted.
    QCoro::Task<std::optional<QStringList>> getContractIdsForProperties(QStringList propertyIds);
    // Whether queued work names a property below the root or a row hanging on one; a failed
    // lookup counts as named.
    bool subtreeHasPendingWork(const QString &rootId, const QSet<QString> &pending);
    // Whether every chunk was deleted.
    bool batchDeleteViaSql(const QString &table, const QStringList &ids, const QString &column);

    store::VadarRepository &m_store;
    PropertyDataSource *m_remote;
    core::UserSession &m_session;
    PropertyReadSide &m_readSide;
    PropertyMediaFiles m_media;
    const core::Clock &m_clock;
    PropertyWriteGuard m_guard;
};

} // namespace properties
