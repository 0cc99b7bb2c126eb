/*
 * Reads, creates, updates and deletes property logs in the local store, with the access checks
 * done before each write. The public operations put their work into safeCall, so an exception from
 * the guard, a mapper or the store reaches failureFor and comes back as a failed result. Create
 * and update first pass requireWritableProperty with the property named by the caller's log, while
 * delete takes the property from the stored row. An update also compares the incoming metadata
 * with the stored one before it writes.
 */
#include "features/properties/data/repositories/property_log_repository_impl.h"

#include "core/error_text.h"
#include "core/logger.h"
#include "features/properties/models/property_log_model.h"
#include "features/properties/data/models/property_log_model_mapper.h"
#include "features/properties/data/models/store_property_log_mapper.h"
#include "features/properties/domain/property_error.h"
#include "store/vadar_repository.h"

#include <algorithm>

namespace properties {

// The store, the session and the clock are held by reference, so they must outlive this
// repository.
PropertyLogRepositoryImpl::PropertyLogRepositoryImpl(
    store::VadarRepository &store, core::UserSession &session, const core::Clock &clock)
    : m_store(store), m_session(session), m_clock(clock), m_guard(session, store)
{
}

// updateLog walks this list to decide which metadata entries it restores or strips, so a key added
// here becomes read-only for ordinary updates too.
QStringList PropertyLogRepositoryImpl::financeRecordKeys()
{
    return {QStringLiteral("rental_finance"), QStringLiteral("rental_settlement")};
}

core::Failure PropertyLogRepositoryImpl::failureFor(const std::exception_ptr &error)
{
    const QString text = core::errorText(error);
    core::Logger::log(QStringLiteral("PropertyLogRepo Error: ") + text + QStringLiteral("\n"), core::LogLevel::error);
    return core::Failure::server(text);
}

// The order matters: without a workspace owner there is nothing to look the property up under, and
// the edit right is asked only for a property found in that workspace. Callers compare the
// returned owner with the log's own userId.
QString PropertyLogRepositoryImpl::requireWritableProperty(const QString &propertyId) const
{
    const QString owner = m_guard.workspaceOwnerOrThrow();
    if (!m_guard.ownedProperty(owner, propertyId))
        throw PropertyError::state(PropertyWriteGuard::notInWorkspaceMessage());
    m_guard.requireEditRight(owner, propertyId);
    return owner;
}

QCoro::Task<core::Result<std::vector<PropertyLog>>> PropertyLogRepositoryImpl::getLogs(
    std::optional<QString> propertyId)
{
    // safeCall returns a finished result rather than a task, so the action runs to its end here
    // and may capture the coroutine's parameters by reference.
    co_return safeCall<std::vector<PropertyLog>>([&] {
        const QString owner = m_guard.workspaceOwnerOrThrow();
        const store::StoreQuery query = propertyId
            ? store::StoreQuery::where(QStringLiteral("userId"), owner)
                  .andEquals(QStringLiteral("propertyId"), *propertyId)
            : store::StoreQuery::where(QStringLiteral("userId"), owner);
        // A team member sees the logs of the properties they may open.
        std::optional<QSet<QString>> visible;
        // Unset means no filter, which is the landlord's case; an empty set means that no property
        // is open to the member, and then only an unset filter could let a row through.
        if (!m_guard.isLandlord())
            visible = m_guard.accessibleIds(owner, m_guard.currentUserId());
        std::vector<PropertyLog> logs;
        for (const store::PropertyLog &row : m_store.get<store::PropertyLog>(query)) {
            // A log without a propertyId is looked up as an empty string, so a member sees it only
            // if the set holds that entry.
            if (visible && !visible->contains(row.propertyId.value_or(QString())))
                continue;
            logs.push_back(StorePropertyLogMapper::toModel(row, m_clock));
        }
        // Newest first; logs created at the same instant keep the order in which the store
        // returned them.
        std::ranges::stable_sort(logs, [](const PropertyLog &a, const PropertyLog &b) {
            return a.createdAt.compareInstant(b.createdAt) > 0;
        });
        return logs;
    });
}

QCoro::Task<core::Result<PropertyLog>> PropertyLogRepositoryImpl::createLog(PropertyLog log)
{
    co_return safeCall<PropertyLog>([&] {
        const QString owner = requireWritableProperty(log.propertyId);
        // The property check covers only propertyId, so the log's userId is compared separately;
        // otherwise a log could be filed under another workspace's owner.
        if (log.userId != owner)
            throw PropertyError::state(PropertyWriteGuard::notInWorkspaceMessage());
        store::PropertyLog row
            = PropertyLogModelMapper::toStoreModel(PropertyLogModel::fromEntity(log), m_clock);
        // The caller sets the time stamps; an empty one stays empty.
        row.updatedAt = log.updatedAt;
        m_store.upsert(row);
        return log;
    });
}

QCoro::Task<core::Result<PropertyLog>> PropertyLogRepositoryImpl::updateLog(PropertyLog log)
{
    co_return safeCall<PropertyLog>([&] {
        const QString owner = requireWritableProperty(log.propertyId);
        const auto stored = m_store.get<store::PropertyLog>(
            store::StoreQuery::where(QStringLiteral("logId"), log.id).limitedTo(1));
        // An id already used by another workspace's row is refused before the upsert. With no
        // stored row the update goes on and writes the log as a new one.
        if (!stored.empty() && stored.front().userId.value_or(QString()) != owner)
            throw PropertyError::state(PropertyWriteGuard::notInWorkspaceMessage());
        if (log.userId != owner)
            throw PropertyError::state(PropertyWriteGuard::notInWorkspaceMessage());
        // The finance records stay as stored: only the finance store writes them.
        core::OrderedJson metadata = log.metadata.value_or(core::OrderedJson::object());
        // Without a stored row or stored metadata this is an empty object, so finance keys sent by
        // the caller are then removed below.
        const core::OrderedJson kept = stored.empty() ? core::OrderedJson::object()
                                                : stored.front().metadata.value_or(core::OrderedJson::object());
        bool touched = false;
        for (const QString &key : financeRecordKeys()) {
            const std::string name = key.toStdString();
            const bool had = kept.is_object() && kept.contains(name);
            const bool has = metadata.is_object() && metadata.contains(name);
            // A stored finance record wins whether the caller dropped it or changed it. For
            // example, stored {"rental_finance": A} and incoming {"rental_finance": B, "note": 1}
            // give {"rental_finance": A, "note": 1}.
            if (had && (!has || metadata[name] != kept[name])) {
                metadata[name] = kept[name];
                touched = true;
            } else if (!had && has) {
                metadata.erase(name);
                touched = true;
            }
        }
        PropertyLogModel model = PropertyLogModel::fromEntity(log);
        // A log that came without metadata and needed no restoring keeps it unset instead of
        // gaining an empty object. If a record was restored, the metadata holds just that record.
        if (touched || log.metadata)
            model.metadata = metadata;
        model.updatedAt = m_clock.now();
        m_store.upsert(PropertyLogModelMapper::toStoreModel(model, m_clock));
        // Built from the model, so the caller gets the restored metadata and the new updatedAt,
        // not the values passed in.
        return PropertyLog(model);
    });
}

QCoro::Task<core::Result<void>> PropertyLogRepositoryImpl::deleteLog(QString logId)
{
    co_return safeCall<void>([&] {
        const auto stored = m_store.get<store::PropertyLog>(
            store::StoreQuery::where(QStringLiteral("logId"), logId).limitedTo(1));
        // Deleting an unknown id succeeds without doing anything, even before the workspace owner
        // is asked for, so a repeated delete is harmless.
        if (stored.empty())
            return;
        const QString owner = m_guard.workspaceOwnerOrThrow();
        if (stored.front().userId.value_or(QString()) != owner)
            throw PropertyError::state(PropertyWriteGuard::notInWorkspaceMessage());
        // The right is checked against the property in the stored row, since the caller passes
        // nothing but the log's id.
        m_guard.requireEditRight(owner, stored.front().propertyId.value_or(QString()));
        m_store.remove(stored.front());
    });
}

} // namespace properties
