// The cascade delete of PropertyRepositoryImpl: the subtree, deepest first, with each property's
// logs, leases and tenants, in one transaction; local files go once the rows are gone.

#include "features/properties/data/repositories/property_repository_impl.h"

#include "core/logger.h"
#include "features/properties/domain/property_error.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property_log.h"
#include "store/models/tenant.h"
#include "store/vadar_repository.h"

#include <QSet>

namespace properties {

namespace {

// Keeps a reference only if it is present, non-empty and does not start with "http", which covers
// https as well. A path such as "pictures/a.jpg" is collected for deletion from disk, while a web
// address names nothing on this device and is passed over.
void appendLocalFile(QStringList &files, const std::optional<QString> &reference)
{
    if (reference && !reference->isEmpty() && !reference->startsWith(QStringLiteral("http")))
        files.append(*reference);
}

// What one cascade walks: the owner, the recorded scope and the properties already entered, so that
// a parent cycle in damaged data ends instead of recursing for ever.
struct CascadeWalk {
    // Each query of the walk is limited to this owner's rows through ownerIs.
    QString owner;
    // The session scope recorded when the deletion was asked for; it is checked again at each
    // property and before the removals.
    QString signature;
    bool preserveTenants = false;
    QSet<QString> entered;
    // Paths are only gathered during the walk. The caller deletes them after the transaction,
    // because a file, unlike a row, cannot be brought back by a rollback.
    QStringList files;
};

} // namespace

QCoro::Task<core::Result<void>> PropertyRepositoryImpl::deleteProperty(QString propertyId, bool preserveTenants)
{
    // deletePropertyNow takes the id by value, so its coroutine frame holds its own copy and does
    // not depend on how long this lambda lives.
    return safeCall<void>([this, propertyId = std::move(propertyId),
                              preserveTenants]() { return deletePropertyNow(propertyId, preserveTenants); },
        QStringLiteral("Failed to delete property locally"));
}

QCoro::Task<> PropertyRepositoryImpl::deletePropertyNow(QString propertyId, bool preserveTenants)
{
    const auto rows = m_store.get<store::Property>(
        store::StoreQuery::where(QStringLiteral("propertyId"), propertyId).limitedTo(1));
    // The row may be missing already. The owner then falls back to the workspace, so the request
    // passes the owner check below and the cascade can still clear children that name the missing
    // id as their parent.
    const std::optional<store::Property> row = rows.empty() ? std::nullopt : std::optional(rows.front());
    const QString workspace = m_session.workspaceOwnerId().value_or(QString()).trimmed();
    const QString owner = row && row->userId ? *row->userId : workspace;
    const QString signature = m_session.scopeSignature();
    if (owner.isEmpty() || owner != workspace || !m_session.isLoggedIn())
        throw PropertyError::state(PropertyWriteGuard::notInWorkspaceMessage());
    if (!m_guard.isLandlord() && !m_guard.hasGrantOnOrAbove(owner, propertyId, m_guard.currentUserId()))
        throw PropertyError::state(PropertyWriteGuard::accessUnavailableMessage());
    // Read before anything is deleted: the parent links that lead to these ids go with the rows,
    // and the read side needs the full list afterwards.
    const QStringList cascadeIds = m_guard.subtreeIds(owner, propertyId);

    // Everything is captured by value because the work may start later. The captures live in the
    // function object and not in the coroutine frame, so that object has to exist until its task
    // has finished.
    std::function<QCoro::Task<>()> cascade
        = [this, owner, propertyId, signature, preserveTenants, cascadeIds]() -> QCoro::Task<> {
        // The pause may have waited: the account must still be the one that asked.
        checkScope(signature);
        QStringList files;
        // An exception from the cascade leaves this task here, before a file is deleted or the
        // read models are reconciled.
        m_store.inOneTransaction(
            [&] { files = cascadeDeleteProperty(propertyId, signature, preserveTenants); });
        if (!files.isEmpty()) {
            m_media.deleteLocalFiles(files);
            core::Logger::log(QStringLiteral("Deleted local files of %1 records under property ").arg(files.size())
                + propertyId);
        }
        co_await m_readSide.reconcileAfterPropertyDeletion(cascadeIds, owner);
    };
    co_await m_readSide.withOwnerWorkPaused(owner, std::move(cascade));
    core::Logger::log(QStringLiteral("Property ") + propertyId
        + QStringLiteral(" cascade deletion completed locally and read models were reconciled."));
}

// Runs inside the caller's transaction and returns the local files to delete after it. For a
// building with one floor and one room, the calls enter building, floor, room, and the rows go in
// the order room, floor, building.
QStringList PropertyRepositoryImpl::cascadeDeleteProperty(
    const QString &propertyId, const QString &signature, bool preserveTenants)
{
    CascadeWalk walk {m_guard.workspaceOwnerOrThrow(), signature, preserveTenants, {}, {}};
    const auto ownerIs = [&](QString field, const QString &value) {
        return store::StoreQuery::where(std::move(field), value)
            .andEquals(QStringLiteral("userId"), walk.owner);
    };
    // A std::function, so that the lambda can call itself. Capturing by reference is enough, since
    // it runs only within this method.
    std::function<void(const QString &)> deleteOne = [&](const QString &id) {
        checkScope(walk.signature);
        if (walk.entered.contains(id))
            return;
        // Marked before the children are visited. If A is the parent of B and B of A, the second
        // visit to A returns at once, then B is removed and then A.
        walk.entered.insert(id);
        for (const store::Property &child :
            m_store.get<store::Property>(ownerIs(QStringLiteral("parentId"), id))) {
            if (child.propertyId && !child.propertyId->isEmpty())
                deleteOne(*child.propertyId);
        }
        const auto found
            = m_store.get<store::Property>(ownerIs(QStringLiteral("propertyId"), id).limitedTo(1));
        if (found.empty())
            return;
        const store::Property &property = found.front();

        for (const store::PropertyLog &log :
            m_store.get<store::PropertyLog>(ownerIs(QStringLiteral("propertyId"), id))) {
            checkScope(walk.signature);
            m_store.remove(log);
            core::Logger::log(QStringLiteral("Deleted property log ") + log.logId.value_or(QString())
                + QStringLiteral(" for property ") + id);
        }

        // Read once and kept, because the leases are needed twice: for their tenant ids here and
        // for their removal below.
        const auto contracts = m_store.get<store::Contract>(ownerIs(QStringLiteral("propertyId"), id));
        // Tenants are reached both through the leases and through their own property link, and
        // listed once. A lease naming T1 and tenant rows T1 and T2 give T1, T2.
        QStringList tenantIds;
        for (const store::Contract &contract : contracts) {
            if (contract.tenantId && !contract.tenantId->isEmpty() && !tenantIds.contains(*contract.tenantId))
                tenantIds.append(*contract.tenantId);
        }
        for (const store::Tenant &tenant :
            m_store.get<store::Tenant>(ownerIs(QStringLiteral("propertyId"), id))) {
            if (tenant.tenantId && !tenant.tenantId->isEmpty() && !tenantIds.contains(*tenant.tenantId))
                tenantIds.append(*tenant.tenantId);
        }

        for (const store::Contract &contract : contracts) {
            appendLocalFile(walk.files, contract.governmentContractUrl);
            // Works upwards from payments to agreement to lease, since each lower row is found
            // through the id of the one above it.
            for (const store::Agreement &agreement : m_store.get<store::Agreement>(
                     ownerIs(QStringLiteral("contractId"), contract.contractId.value_or(QString())))) {
                for (const store::Payment &payment : m_store.get<store::Payment>(
                         ownerIs(QStringLiteral("agreementId"), agreement.agreementId.value_or(QString())))) {
                    checkScope(walk.signature);
                    m_store.remove(payment);
                }
                checkScope(walk.signature);
                m_store.remove(agreement);
            }
            checkScope(walk.signature);
            m_store.remove(contract);
        }

        for (const QString &tenantId : tenantIds) {
            const auto tenants
                = m_store.get<store::Tenant>(ownerIs(QStringLiteral("tenantId"), tenantId).limitedTo(1));
            if (tenants.empty())
                continue;
            checkScope(walk.signature);
            store::Tenant tenant = tenants.front();
            const QString assigned = tenant.propertyId.value_or(QString());
            if (!walk.preserveTenants) {
                // A tenant now assigned to another property keeps its leases there.
                if (assigned != id && !assigned.isEmpty())
                    continue;
                appendLocalFile(walk.files, tenant.tenantPictureUrl);
                appendLocalFile(walk.files, tenant.tenantIdUrl);
                m_store.remove(tenant);
                core::Logger::log(QStringLiteral("Deleted tenant ") + tenantId
                    + QStringLiteral(" associated with property ") + id);
            } else if (assigned == id) {
                // A preserved tenant loses only its link to this property. One that is assigned
                // elsewhere, or to nothing, is left unchanged.
                tenant.primaryKey.reset();
                tenant.propertyId.reset();
                tenant.updatedAt = m_clock.now();
                m_store.upsert(tenant);
            }
        }

        checkScope(walk.signature);
        for (const QString &picture : property.propertyPictureUrls.value_or(QStringList()))
            appendLocalFile(walk.files, picture);
        // The property goes last, once its dependants are handled. The removal is passed as a
        // callback, so the read side runs it as part of its own count update.
        m_readSide.deletePropertyWithLiveCounts(
            [&] { m_store.remove(property); }, property.userId.value_or(QString()), id);
    };
    deleteOne(propertyId);
    return walk.files;
}

} // namespace properties
