// Bulk creation of PropertyRepositoryImpl: a parent-first list of members written in one
// transaction, temporary ids turned into real ones, and the context of an existing parent.

#include "features/properties/data/repositories/property_repository_impl.h"

#include "core/ascending_ids.h"
#include "core/event_loop_turn.h"
#include "core/held_transaction.h"
#include "core/logger.h"
#include "core/statement.h"
#include "core/triggers_off.h"
#include "core/worker_commit.h"
#include "features/properties/data/models/property_model_mapper.h"
#include "features/properties/domain/property_error.h"
#include "store/maintenance/inserted_property_counts.h"
#include "store/vadar_repository.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <exception>

namespace properties {

namespace {

bool isBulkTemporaryId(const std::optional<QString> &id)
{
    return id && id->startsWith(QStringLiteral("bulk-"));
}

// The real id and parent of each member, worked out before anything is written.
struct BulkMemberPlan {
    QString id;
    std::optional<QString> parent;
};

std::vector<BulkMemberPlan> planBulkMembers(const std::vector<Property> &members)
{
    QHash<QString, QString> byTemporaryId;
    QHash<QString, QString> byNameKey;
    std::vector<BulkMemberPlan> plans;
    plans.reserve(members.size());
    // In ascending order, so that the members sit side by side in the indexes that hold their ids.
    core::AscendingIds ids(members.size());
    for (const Property &member : members) {
        BulkMemberPlan plan {ids.next(), std::nullopt};
        const QString nameKey = member.parentId ? *member.parentId + QLatin1Char('_') + member.propertyName
                                                : member.propertyName;
        byNameKey.insert(nameKey, plan.id);
        if (isBulkTemporaryId(member.propertyId))
            byTemporaryId.insert(*member.propertyId, plan.id);
        if (member.parentId) {
            const QString &reference = *member.parentId;
            if (const auto temporary = byTemporaryId.constFind(reference);
                temporary != byTemporaryId.constEnd())
                plan.parent = *temporary;
            else if (const auto named = byNameKey.constFind(reference);
                     !isBulkTemporaryId(member.propertyId) && named != byNameKey.constEnd())
                plan.parent = *named;
            else
                plan.parent = reference;
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

void checkBulkOrder(const std::vector<Property> &members)
{
    QSet<QString> seen;
    for (const Property &member : members) {
        if (!isBulkTemporaryId(member.propertyId))
            continue;
        if (isBulkTemporaryId(member.parentId) && !seen.contains(*member.parentId))
            throw PropertyError::state(QStringLiteral("Invalid or out-of-order bulk parent reference."));
        if (seen.contains(*member.propertyId))
            throw PropertyError::state(QStringLiteral("Duplicate bulk reference."));
        seen.insert(*member.propertyId);
    }
}

} // namespace

QCoro::Task<core::Result<void>> PropertyRepositoryImpl::bulkCreateProperties(
    core::User creator, std::vector<Property> properties)
{
    return safeCall<void>([this, creator = std::move(creator), properties = std::move(properties)]() mutable {
        return bulkCreateNow(std::move(creator), std::move(properties));
    });
}

QCoro::Task<> PropertyRepositoryImpl::bulkCreateNow(core::User creator, std::vector<Property> members)
{
    // The order and the new ids need nothing of the store: worked out first, with a turn after them.
    checkBulkOrder(members);
    const std::vector<BulkMemberPlan> plans = planBulkMembers(members);
    QCoro::Task<> planned = core::letEventLoopTurn();
    co_await std::move(planned);
    // A sync, which would send queued requests that a rollback takes back, and another held write
    // end first; nothing turns the event loop from the checks below to the write.
    core::AsyncLock::Awaiter waitingForSync = m_store.syncLock.acquire();
    const core::AsyncLock::Guard syncing = co_await std::move(waitingForSync);
    // Where the read model can project inside the transaction, the members are written with the
    // store's triggers off and what the triggers keep is written in the same transaction, worked
    // out for the batch as a whole: the summary rows slice by slice, the read rows in pages before
    // the commit (the triggers' queue would have had them projected again after it).
    QCoro::Task<bool> asking = m_readSide.projectsWithinHeldWrites();
    const bool derivedWithin = co_await std::move(asking);
    QCoro::Task<> writable = core::HeldTransaction::writesAllowed(m_store.database());
    co_await std::move(writable);
    const QString owner = m_guard.dataOwnerFor(creator);

    // Every parent outside the batch must be the workspace's and editable, before anything is written.
    QSet<QString> newIds;
    for (const BulkMemberPlan &plan : plans)
        newIds.insert(plan.id);
    QSet<QString> checkedParents;
    for (const BulkMemberPlan &plan : plans) {
        if (!plan.parent || newIds.contains(*plan.parent) || checkedParents.contains(*plan.parent))
            continue;
        m_guard.requireUsableParent(owner, *plan.parent);
        checkedParents.insert(*plan.parent);
    }

    const bool landlord = creator.role.value_or(core::UserRole::landlord) == core::UserRole::landlord;
    const core::DateTime now = m_clock.now();
    QStringList written;
    written.reserve(qsizetype(plans.size()));
    const auto storeModelOf = [&](std::size_t i) {
        PropertyModel model {members[i]};
        model.propertyId = plans[i].id;
        model.parentId = plans[i].parent;
        model.userId = owner;
        model.createdBy = creator.userId;
        model.updatedAt = now;
        return PropertyModelMapper::toStoreModel(model, m_clock);
    };
    std::optional<store::InsertedPropertyCounts> counts;
    if (derivedWithin) {
        std::vector<store::InsertedPropertyCounts::Member> counted;
        counted.reserve(members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            // The level as the store model gets it.
            const std::optional<core::PropertyType> level = members[i].propertyType
                ? core::propertyTypeFromStoredValue(*members[i].propertyType)
                : std::nullopt;
            counted.push_back({plans[i].id, plans[i].parent,
                level ? std::optional(core::enumName(*level)) : std::nullopt, owner});
        }
        counts.emplace(m_store.database(), std::move(counted));
    }
    // All members or none, in one transaction held across turns of the event loop: the members are
    // written in slices of about a frame with a turn after each, and the commit, which writes every
    // page they touched, runs on a worker. Meanwhile other writes on the connection are refused or
    // wait.
    std::exception_ptr failure;
    {
        core::HeldTransaction held(m_store.database(), bulkCreationHoldsWritesMessage());
        try {
            constexpr std::size_t membersPerStep = 128;
            constexpr qint64 sliceMs = 8;
            QElapsedTimer slice;
            slice.start();
            for (std::size_t start = 0; start < members.size(); start += membersPerStep) {
                const std::size_t end = std::min(members.size(), start + membersPerStep);
                held.ownWrites([&] {
                    {
                        const core::TriggersOff triggers(m_store.database(), derivedWithin);
                        if (landlord) {
                            // Nothing between the members: one batch writes the step's.
                            std::vector<store::Property> rows;
                            rows.reserve(end - start);
                            for (std::size_t i = start; i < end; ++i)
                                rows.push_back(storeModelOf(i));
                            (void)m_store.upsertBatch(std::move(rows));
                        } else {
                            // Each member's grant follows it.
                            for (std::size_t i = start; i < end; ++i) {
                                m_store.upsert(storeModelOf(i));
                                grantCreator(creator, plans[i].id);
                            }
                        }
                    }
                    if (counts)
                        counts->writeRows(start, end);
                });
                if (end < members.size() && slice.elapsed() >= sliceMs) {
                    QCoro::Task<> turning = core::letEventLoopTurn();
                    co_await std::move(turning);
                    slice.restart();
                }
            }
            for (const BulkMemberPlan &plan : plans)
                written.append(plan.id);
            if (counts) {
                held.ownWrites([&] { counts->writeAbove(); });
                try {
                    QCoro::Task<> projecting = m_readSide.projectCreatedWithin(held, owner, written);
                    co_await std::move(projecting);
                } catch (...) {
                    // The members stand; their rows were queued for the projection instead.
                    reportCatalogueRowsFailure(written, std::current_exception());
                }
            }
            QCoro::Task<> committing = core::commitOnWorker(held.transaction());
            co_await std::move(committing);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    m_store.ownTransactionEnded();
    if (failure)
        std::rethrow_exception(failure);
    // Every member is written: a failed refresh is reported and the projection queue catches up,
    // so a retry never duplicates the building.
    if (!derivedWithin)
        co_await refreshCatalogueRows(owner, written);
    core::Logger::log(
        QStringLiteral("Successfully queued %1 properties for bulk creation.").arg(written.size()));
}

QCoro::Task<core::Result<BulkCreationContext>> PropertyRepositoryImpl::getBulkCreationContext(
    QString parentId)
{
    return safeCall<BulkCreationContext>(
        [this, parentId = std::move(parentId)]() { return bulkCreationContextNow(parentId); });
}

QCoro::Task<BulkCreationContext> PropertyRepositoryImpl::bulkCreationContextNow(QString parentId)
{
    const QString signature = m_session.scopeSignature();
    const QString owner = m_guard.workspaceOwnerOrThrow();
    const auto rowJson = [](const core::Statement &row) {
        core::OrderedJson json = core::OrderedJson::object();
        for (int column = 0; column < row.columnCount(); ++column) {
            const std::optional<QString> value = row.columnOptionalText(column);
            json[row.columnName(column).toStdString()]
                = value ? core::OrderedJson(value->toStdString()) : core::OrderedJson(nullptr);
        }
        return json;
    };
    core::Statement parentQuery = m_store.database().prepare(QStringLiteral(
        "SELECT property_id, parent_id, property_name, property_type, market_property_type, user_id"
        " FROM Property WHERE property_id = ? AND user_id = ? LIMIT 1"));
    parentQuery.bindAll(parentId, owner);
    if (!parentQuery.step())
        throw PropertyError::state(QStringLiteral("The selected parent no longer exists."));
    const PropertyModel parent = PropertyModel::fromJson(rowJson(parentQuery));
    if (!m_guard.isLandlord() && !m_guard.hasGrantOnOrAbove(owner, parentId, m_guard.currentUserId()))
        throw PropertyError::state(PropertyWriteGuard::accessUnavailableMessage());

    core::Statement childQuery = m_store.database().prepare(
        QStringLiteral("SELECT property_id, parent_id, property_name, property_type, user_id FROM Property"
                       " WHERE parent_id = ? AND user_id = ?"));
    childQuery.bindAll(parentId, owner);
    BulkCreationContext context;
    while (childQuery.step())
        context.children.push_back(PropertyModel::fromJson(rowJson(childQuery)));
    if (m_session.scopeSignature() != signature)
        throw PropertyError::state(QStringLiteral("Account changed. Creation stopped."));
    context.parent = parent;
    co_return context;
}

} // namespace properties
