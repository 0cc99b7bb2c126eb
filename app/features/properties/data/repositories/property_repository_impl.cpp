/*
 * Creates and edits properties in the local store and turns thrown errors into a core::Failure.
 * The public calls wrap their Now coroutine in safeCall, so the coroutines can throw freely and
 * failureFor sorts the errors. Both writes keep one order: rights and parent are checked, picture
 * files are stored, the row is written, and the files just stored are deleted again if the row
 * could not be. An edit then refreshes the read rows through m_readSide, where a failure is
 * reported but leaves the write standing.
 */
#include "features/properties/data/repositories/property_repository_impl.h"

#include "core/crash_reporter.h"
#include "core/logger.h"
#include "features/properties/data/models/property_model_mapper.h"
#include "features/properties/data/models/store_property_mapper.h"
#include "features/properties/domain/property_error.h"
#include "store/backend_error.h"
#include "store/models/user_property_access.h"
#include "store/vadar_repository.h"

#include <QSet>
#include <QUuid>

namespace properties {

namespace {

QString newPropertyUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A case-sensitive prefix test that matches http and https alike; whatever does not match is
// treated as a local file.
bool isRemoteReference(const QString &reference)
{
    return reference.startsWith(QStringLiteral("http"));
}

} // namespace

// The remote source may be null: the refresh checks for that before it uses it. The guard works on
// the same session and store as the repository.
PropertyRepositoryImpl::PropertyRepositoryImpl(store::VadarRepository &store, PropertyDataSource *remote,
    core::UserSession &session, PropertyReadSide &readSide, PropertyMediaFiles media,
    const core::Clock &clock)
    : m_store(store), m_remote(remote), m_session(session), m_readSide(readSide), m_media(std::move(media)),
      m_clock(clock), m_guard(session, store)
{
}

// The type of failure comes from the exception, the text from the custom message if there is one.
// The log then holds the custom message too, not the error's own text.
core::Failure PropertyRepositoryImpl::failureFor(
    const std::exception_ptr &error, const std::optional<QString> &customErrorMessage)
{
    const QString text = customErrorMessage ? *customErrorMessage : core::errorText(error);
    core::Logger::log(QStringLiteral("Error in PropertyRepositoryImpl: ") + text + QStringLiteral("\n"),
        core::LogLevel::error);
    // A backend that gave no answer is a network failure, which the screens tell in the user's words.
    try {
        // Rethrowing is how the type behind the exception_ptr is found. A BackendError that is no
        // network error leaves the try block without returning, and other types are swallowed
        // below, so both end as a server failure.
        std::rethrow_exception(error);
    } catch (const store::BackendError &unanswered) {
        if (unanswered.isNetworkError())
            return core::Failure::network(text);
    } catch (...) {
    }
    return core::Failure::server(text);
}

// The signature is one taken earlier; a mismatch means the session's scope has changed since, and
// the exception stops the work before it touches another account's rows.
void PropertyRepositoryImpl::checkScope(const QString &signature) const
{
    if (m_session.scopeSignature() != signature)
        throw PropertyError::state(QStringLiteral("Account changed. Deletion stopped."));
}

void PropertyRepositoryImpl::grantCreator(const core::User &creator, const QString &propertyId)
{
    // The id is the member's id, "_" and the property id; the time stays empty.
    m_store.upsert(store::UserPropertyAccess::grant(creator.userId, propertyId, std::nullopt));
}

// Needs at least one id, since first() is read unchecked; refreshCatalogueRows returns early on an
// empty list. Three ids p1, p2, p3 are reported as "p1 and 2 more".
void PropertyRepositoryImpl::reportCatalogueRowsFailure(
    const QStringList &propertyIds, const std::exception_ptr &error)
{
    core::CrashReporter::instance().captureMessage(
        QStringLiteral("Catalogue projection refresh failed for property ") + propertyIds.first()
            + (propertyIds.size() > 1 ? QStringLiteral(" and %1 more").arg(propertyIds.size() - 1)
                                      : QString())
            + QStringLiteral(": ") + core::errorText(error) + QStringLiteral("\n"),
        core::LogLevel::warning);
}

// Never passes on a failed refresh, so a caller that has already written its row can await this
// without its own result turning into a failure.
QCoro::Task<> PropertyRepositoryImpl::refreshCatalogueRows(QString ownerId, QStringList propertyIds)
{
    const QString owner = ownerId.trimmed();
    if (owner.isEmpty() || propertyIds.isEmpty())
        co_return;
    std::exception_ptr error;
    try {
        co_await m_readSide.refreshPropertyRowsNow(owner, propertyIds);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // The projection queue catches up later; the write itself stands.
        reportCatalogueRowsFailure(propertyIds, error);
        co_return;
    }
    if (propertyIds.size() == 1)
        core::Logger::log(QStringLiteral("Catalogue projection committed for property ") + propertyIds.first()
                + QStringLiteral("."),
            core::LogLevel::debug);
}

QCoro::Task<core::Result<QString>> PropertyRepositoryImpl::createProperty(
    core::User creator, Property newProperty, std::optional<QList<QByteArray>> pictureFiles)
{
    // The captures are moved out when the action runs, so it can run just once. createPropertyNow
    // takes its arguments by value and so keeps them in its own frame after the lambda has
    // returned.
    return safeCall<QString>([this, creator = std::move(creator), newProperty = std::move(newProperty),
                                 pictureFiles = std::move(pictureFiles)]() mutable {
        return createPropertyNow(std::move(creator), std::move(newProperty), std::move(pictureFiles));
    });
}

QCoro::Task<QString> PropertyRepositoryImpl::createPropertyNow(
    core::User creator, Property newProperty, std::optional<QList<QByteArray>> pictures)
{
    const QString owner = m_guard.dataOwnerFor(creator);
    const QString given = newProperty.propertyId.value_or(QString()).trimmed();
    // A given id of " p1 " is used as "p1"; a missing or blank one gets a new UUID and needs no
    // lookup for an existing row.
    const QString id = given.isEmpty() ? newPropertyUuid() : given;
    if (!given.isEmpty()) {
        // A given id must not take over a row of another workspace.
        const auto existing = m_store.get<store::Property>(
            store::StoreQuery::where(QStringLiteral("propertyId"), id).limitedTo(1));
        if (!existing.empty()) {
            // A row without a user id compares as an empty owner and is refused as well. If the
            // row belongs to this owner, the edit right is required, because the upsert below
            // writes over it.
            if (existing.front().userId.value_or(QString()) != owner)
                throw PropertyError::state(PropertyWriteGuard::notInWorkspaceMessage());
            m_guard.requireEditRight(owner, id);
        }
    }
    const QString parent = newProperty.parentId.value_or(QString()).trimmed();
    if (!parent.isEmpty())
        m_guard.requireUsableParent(owner, parent);

    // Id, owner, time and creator are set here, over whatever the caller filled in.
    PropertyModel model = PropertyModel {newProperty}.copyWith({
        .propertyId = id,
        .userId = owner,
        .updatedAt = m_clock.now(),
        .createdBy = creator.userId,
    });
    // Declared outside the try block so that the handler can delete the files. It stays empty
    // until storeFilesLocally has returned.
    QStringList staged;
    try {
        if (pictures && !pictures->isEmpty()) {
            staged = m_media.storeFilesLocally(*pictures, id);
            // New pictures replace the list the caller sent; without any, that list is stored as
            // it came.
            model = model.copyWith({.propertyPictureUrls = staged});
        }
        const bool landlord = creator.role.value_or(core::UserRole::landlord) == core::UserRole::landlord;
        // Row and grant are written together: with the row alone, a team member could create a
        // property and then have no access to it.
        m_store.inOneTransaction([&] {
            m_store.upsert(PropertyModelMapper::toStoreModel(model, m_clock));
            if (!landlord)
                grantCreator(creator, id);
        });
        core::Logger::log(
            QStringLiteral("Property ") + id + QStringLiteral(" created locally and queued for sync."));
        if (!landlord)
            core::Logger::log(QStringLiteral("Automatically granted access for user ") + creator.userId
                + QStringLiteral(" to new property ") + id + QStringLiteral("."));
    } catch (...) {
        m_media.deleteLocalFiles(staged);
        throw;
    }
    co_return id;
}

QCoro::Task<core::Result<Property>> PropertyRepositoryImpl::editProperty(Property property,
    std::optional<QList<QByteArray>> pictureFiles, std::optional<QStringList> removePictureUrls)
{
    // The fixed message replaces the specific texts thrown below, such as the one for a missing
    // property, in both the failure and the log.
    return safeCall<Property>(
        [this, property = std::move(property), pictureFiles = std::move(pictureFiles),
            removePictureUrls = std::move(removePictureUrls)]() mutable {
            return editPropertyNow(
                std::move(property), std::move(pictureFiles), std::move(removePictureUrls));
        },
        QStringLiteral("Failed to update property locally"));
}

QCoro::Task<Property> PropertyRepositoryImpl::editPropertyNow(
    Property property, std::optional<QList<QByteArray>> pictures, std::optional<QStringList> removeUrls)
{
    const QString id = property.propertyId.value_or(QString());
    if (id.isEmpty())
        throw PropertyError::plain(QStringLiteral("Property ID is required for updates"));
    const QString owner = m_guard.workspaceOwnerOrThrow();
    // The stored row is needed beyond the existence check: it supplies the old parent, the picture
    // files held and the rental terms.
    const std::optional<store::Property> stored = m_guard.ownedProperty(owner, id);
    if (!stored)
        throw PropertyError::state(QStringLiteral("Property no longer exists in this workspace."));
    m_guard.requireEditRight(owner, id);
    const QString parent = property.parentId.value_or(QString()).trimmed();
    // An unchanged parent is not checked again, so a property can still be edited where it already
    // lies.
    if (!parent.isEmpty() && parent != stored->parentId.value_or(QString())) {
        m_guard.requireUsableParent(owner, parent);
        // Prevents a cycle: with A above B above C, moving A below C is refused because C is in
        // the subtree of A.
        if (m_guard.subtreeIds(owner, id).contains(parent))
            throw PropertyError::state(QStringLiteral("A property cannot be moved below itself."));
    }

    const QStringList removed = removeUrls.value_or(QStringList());
    QStringList kept;
    // The new list starts from the caller's pictures, not the stored ones. With a and b sent and a
    // removed, b is kept; a's file is deleted later if it is local and the stored row held it.
    for (const QString &reference : property.propertyPictureUrls.value_or(QStringList())) {
        if (!removed.contains(reference))
            kept.append(reference);
    }
    // Only files this property held are deleted, whatever the caller names.
    const QStringList held = stored->propertyPictureUrls.value_or(QStringList());
    QStringList filesToDelete;
    for (const QString &reference : removed) {
        if (!isRemoteReference(reference) && held.contains(reference))
            filesToDelete.append(reference);
    }

    QStringList staged;
    PropertyModel written;
    try {
        if (pictures && !pictures->isEmpty()) {
            staged = m_media.storeFilesLocally(*pictures, id);
            kept.append(staged);
        }
        // The rental terms are carried over from the stored row, so this edit cannot change them.
        // The outer optional marks the field as given even when the stored value is null.
        written = PropertyModel {property}.copyWith({
            .userId = owner,
            .propertyPictureUrls = kept,
            .updatedAt = m_clock.now(),
            .rentalTermsJson = std::optional<std::optional<QString>>(stored->rentalTermsJson),
        });
        m_store.upsert(PropertyModelMapper::toStoreModel(written, m_clock));
    } catch (...) {
        // Removes just the files added by this call. The old ones are still on disk, so the
        // unchanged row keeps its pictures.
        m_media.deleteLocalFiles(staged);
        throw;
    }
    const QStringList editedIds {id};
    const QString catalogueOwner = written.userId.value_or(owner);
    co_await refreshCatalogueRows(catalogueOwner, editedIds);
    // Comes after the upsert because until then the stored row still names these files; deleting
    // them earlier would leave it with dead paths if the write failed.
    m_media.deleteLocalFiles(filesToDelete);
    core::Logger::log(
        QStringLiteral("Property ") + id + QStringLiteral(" updated locally and queued for sync."));
    co_return written;
}

} // namespace properties
