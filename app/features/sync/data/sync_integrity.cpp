#include "features/sync/data/vadar_sync_engine.h"

#include "features/sync/data/sync_internal.h"

#include "core/logger.h"
#include "store/backend_client.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property.h"
#include "store/models/property_log.h"
#include "store/models/tenant.h"
#include "store/models/user_property_access.h"
#include "store/vadar_repository.h"

#include <QSet>
#include <QUrl>

#include <map>

namespace store {

namespace {

constexpr int remoteChunkSize = 100;

using sync_internal::breadcrumb;
using sync_internal::existsLocally;
using sync_internal::findLocal;
using sync_internal::report;
using sync_internal::reportException;
using sync_internal::whileAlive;

bool isUpsertMethod(const QString &method)
{
    return method == QLatin1String("POST") || method == QLatin1String("PATCH");
}

bool inSet(const std::optional<QString> &value, const QSet<QString> &set)
{
    return value && !value->isEmpty() && set.contains(*value);
}

} // namespace

QCoro::Task<> VadarSyncEngine::reconcileQueueWithLocalState()
{
    Logger::log(QStringLiteral("🔄 Starting queue reconciliation with local DB state..."), LogLevel::info);
    const std::vector<HttpJobRow> rows = m_repository.queue().rows();
    if (rows.empty()) {
        Logger::log(QStringLiteral("✅ Queue is empty. No reconciliation needed."), LogLevel::info);
        co_return;
    }

    int validated = 0;
    int removed = 0;
    for (const HttpJobRow &row : rows) {
        std::exception_ptr failure;
        try {
            const HttpRequest request = HttpJobsQueue::toRequest(row);
            const QString url = request.url.toString(QUrl::FullyEncoded);
            const auto [entityId, entityType] = _extractEntityInfo(url);
            const std::optional<QString> table = requestTableName(url);
            if (!table)
                continue;
            // A request the sync would never send (another backend, another path) is left alone.
            if (isUpsertMethod(request.method) && entityType != QLatin1String("Unknown")
                && !(co_await _verifyEntityExistsLocally(*table, entityId))) {
                report(QStringLiteral(
                    "⚠️ Found UPSERT queued for %1/%2 but entity no longer exists locally. "
                    "Removing stale job from queue.")
                           .arg(*table, entityId));
                (void)m_repository.queue().remove(row.id);
                ++removed;
            } else {
                ++validated;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            reportException(
                QStringLiteral("Error during single item reconciliation: ") + syncErrorText(failure));
    }
    Logger::log(QStringLiteral("✅ Queue reconciliation complete: %1 jobs validated, %2 stale jobs removed.")
                    .arg(validated)
                    .arg(removed),
        LogLevel::info);
}

QCoro::Task<bool> VadarSyncEngine::_verifyEntityExistsLocally(QString table, QString entityId)
{
    try {
        bool exists = true;
        visitSyncedTable(table, [&]<class M>() { exists = existsLocally<M>(m_repository, entityId); });
        co_return exists;
    } catch (...) {
        // A failing lookup never removes anything.
        const QString text = syncErrorText(std::current_exception());
        Logger::log(
            QStringLiteral("Error verifying entity existence for %1/%2: %3").arg(table, entityId, text),
            LogLevel::error, text);
    }
    co_return true;
}

QCoro::Task<IntegrityCheckResult> VadarSyncEngine::checkDataIntegrity(QString userId)
{
    report(QStringLiteral("🔍 Starting comprehensive data integrity check for user %1...").arg(userId));
    std::exception_ptr failure;
    try {
        std::vector<IntegrityIssue> issues = co_await _checkQueueIntegrity();
        const std::vector<IntegrityIssue> remote = co_await _detectUnsyncedChanges(userId);
        issues.insert(issues.end(), remote.begin(), remote.end());
        const std::vector<IntegrityIssue> relationships = co_await _checkRelationshipIntegrity();
        issues.insert(issues.end(), relationships.begin(), relationships.end());

        if (!issues.empty()) {
            report(QStringLiteral("🔧 Auto-repair enabled: fixing %1 issues...").arg(issues.size()));
            _ensureRunMayContinue();
            co_await _repairIntegrityIssues(issues);
        }
        IntegrityCheckResult result;
        result.entityCount = m_comparedEntityCount;
        result.issueCount = int(issues.size());
        report(result.getSummary());
        co_return result;
    } catch (const SyncStoppedException &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    const QString text = syncErrorText(failure);
    Logger::log(QStringLiteral("❌ Integrity check failed: ") + text, LogLevel::error, text);
    std::rethrow_exception(failure);
}

QCoro::Task<std::vector<IntegrityIssue>> VadarSyncEngine::_checkQueueIntegrity()
{
    std::vector<IntegrityIssue> issues;
    for (const HttpJobRow &row : m_repository.queue().rows()) {
        const HttpRequest request = HttpJobsQueue::toRequest(row);
        const QString url = request.url.toString(QUrl::FullyEncoded);
        const std::optional<QString> table = requestTableName(url);
        if (!table || request.method == QLatin1String("DELETE"))
            continue;
        const auto [entityId, entityType] = _extractEntityInfo(url);
        if (entityType == QLatin1String("Unknown"))
            continue;
        if (co_await _verifyEntityExistsLocally(*table, entityId))
            continue;
        issues.push_back({entityType, entityId, IntegrityIssueType::queueMismatch,
            QStringLiteral("Queued %1 operation for deleted local entity").arg(request.method)});
    }
    co_return issues;
}

QCoro::Task<std::vector<IntegrityIssue>> VadarSyncEngine::_detectUnsyncedChanges(QString userId)
{
    m_comparedEntityCount = 0;
    ConditionalHttpClient &client = m_repository.client();
    // A sync run that owns the client keeps it; otherwise the backend is opened for reads only, so
    // that the repairs that follow land in the queue.
    const bool openForReads = client.mode() != ClientMode::sync;
    if (openForReads)
        client.enableRemoteReadMode();

    std::vector<IntegrityIssue> issues;
    std::exception_ptr failure;
    try {
        const QSet<QString> accessible = m_repository._getAccessiblePropertyIds(userId);
        std::vector<LocalStamp> stamps;
        for (const Property &record : m_repository.get<Property>()) {
            if (record.userId == userId || inSet(record.propertyId, accessible))
                stamps.push_back({record.propertyId.value_or(QString()), record.updatedAt});
        }
        RemoteComparison comparison = co_await _compareWithRemote(factsOf<Property>().entityName,
            factsOf<Property>().remoteTable, factsOf<Property>().keyColumn, std::move(stamps));
        issues.insert(issues.end(), comparison.issues.begin(), comparison.issues.end());
        m_comparedEntityCount += comparison.compared;

        stamps.clear();
        for (const Tenant &record : m_repository.get<Tenant>()) {
            if (record.userId == userId || inSet(record.propertyId, accessible))
                stamps.push_back({record.tenantId.value_or(QString()), record.updatedAt});
        }
        comparison = co_await _compareWithRemote(factsOf<Tenant>().entityName, factsOf<Tenant>().remoteTable,
            factsOf<Tenant>().keyColumn, std::move(stamps));
        issues.insert(issues.end(), comparison.issues.begin(), comparison.issues.end());
        m_comparedEntityCount += comparison.compared;

        stamps.clear();
        QSet<QString> contractIds;
        for (const Contract &record : m_repository.get<Contract>()) {
            if (record.userId == userId || inSet(record.propertyId, accessible)) {
                stamps.push_back({record.contractId.value_or(QString()), record.updatedAt});
                if (record.contractId && !record.contractId->isEmpty())
                    contractIds.insert(*record.contractId);
            }
        }
        comparison = co_await _compareWithRemote(factsOf<Contract>().entityName,
            factsOf<Contract>().remoteTable, factsOf<Contract>().keyColumn, std::move(stamps));
        issues.insert(issues.end(), comparison.issues.begin(), comparison.issues.end());
        m_comparedEntityCount += comparison.compared;

        stamps.clear();
        QSet<QString> agreementIds;
        for (const Agreement &record : m_repository.get<Agreement>()) {
            if (inSet(record.contractId, contractIds)) {
                stamps.push_back({record.agreementId.value_or(QString()), record.updatedAt});
                if (record.agreementId && !record.agreementId->isEmpty())
                    agreementIds.insert(*record.agreementId);
            }
        }
        comparison = co_await _compareWithRemote(factsOf<Agreement>().entityName,
            factsOf<Agreement>().remoteTable, factsOf<Agreement>().keyColumn, std::move(stamps));
        issues.insert(issues.end(), comparison.issues.begin(), comparison.issues.end());
        m_comparedEntityCount += comparison.compared;

        stamps.clear();
        for (const Payment &record : m_repository.get<Payment>()) {
            if (inSet(record.agreementId, agreementIds) || inSet(record.propertyId, accessible))
                stamps.push_back({record.paymentId.value_or(QString()), record.updatedAt});
        }
        comparison = co_await _compareWithRemote(factsOf<Payment>().entityName,
            factsOf<Payment>().remoteTable, factsOf<Payment>().keyColumn, std::move(stamps));
        issues.insert(issues.end(), comparison.issues.begin(), comparison.issues.end());
        m_comparedEntityCount += comparison.compared;

        stamps.clear();
        for (const UserPropertyAccess &record : m_repository.get<UserPropertyAccess>()) {
            if (record.userId == userId || accessible.contains(record.propertyId))
                stamps.push_back({record.id, record.updatedAt});
        }
        comparison = co_await _compareWithRemote(factsOf<UserPropertyAccess>().entityName,
            factsOf<UserPropertyAccess>().remoteTable, factsOf<UserPropertyAccess>().keyColumn,
            std::move(stamps));
        issues.insert(issues.end(), comparison.issues.begin(), comparison.issues.end());
        m_comparedEntityCount += comparison.compared;
    } catch (...) {
        failure = std::current_exception();
    }
    if (openForReads)
        client.disableRequests();
    if (failure)
        std::rethrow_exception(failure);

    Logger::log(QStringLiteral("🔍 Detected %1 unsynced changes across all entity types").arg(issues.size()),
        LogLevel::info);
    co_return issues;
}

QCoro::Task<VadarSyncEngine::RemoteComparison> VadarSyncEngine::_compareWithRemote(
    QString entityType, QString table, QString keyColumn, std::vector<LocalStamp> records)
{
    RemoteComparison comparison;
    QStringList keys;
    QSet<QString> distinct;
    for (const LocalStamp &record : records) {
        if (!record.key.isEmpty() && !distinct.contains(record.key)) {
            distinct.insert(record.key);
            keys.append(record.key);
        }
    }
    if (keys.isEmpty())
        co_return comparison;

    QSet<QString> answered;
    QSet<QString> seen;
    std::map<QString, std::optional<DateTime>> remoteTimes;
    for (qsizetype start = 0; start < keys.size(); start += remoteChunkSize) {
        _ensureRunMayContinue();
        const QStringList chunk = keys.mid(start, remoteChunkSize);
        std::vector<FilterValue> values(chunk.begin(), chunk.end());
        std::exception_ptr failure;
        try {
            TableQuery query = storeClient().from(table);
            query.select(keyColumn + QStringLiteral(", updated_at")).in(keyColumn, values);
            QCoro::Task<OrderedJson> read = whileAlive(m_life, query.fetch());
            const OrderedJson rows = co_await std::move(read);
            for (const OrderedJson &row : rows) {
                const std::optional<QString> key = jsonString(row, toStdString(keyColumn));
                if (!key)
                    continue;
                seen.insert(*key);
                if (const std::optional<QString> updated = jsonString(row, "updated_at"))
                    remoteTimes[*key] = DateTime::parseIso(*updated);
            }
            for (const QString &key : chunk)
                answered.insert(key);
        } catch (...) {
            failure = std::current_exception();
        }
        // An unread chunk tells nothing about its records: they are left out rather than queued again.
        if (failure)
            report(QStringLiteral("⚠️ Failed to fetch remote batch for %1: %2")
                       .arg(table, syncErrorText(failure)));
    }

    for (const LocalStamp &record : records) {
        if (record.key.isEmpty() || !answered.contains(record.key))
            continue;
        ++comparison.compared;
        if (!seen.contains(record.key)) {
            comparison.issues.push_back({entityType, record.key, IntegrityIssueType::missingFromRemote,
                entityType + QStringLiteral(" exists locally but not on server")});
            continue;
        }
        if (!record.updatedAt)
            continue;
        const auto remote = remoteTimes.find(record.key);
        const bool remoteMissing = remote == remoteTimes.end() || !remote->second;
        if (remoteMissing || record.updatedAt->isAfter(*remote->second))
            comparison.issues.push_back({entityType, record.key, IntegrityIssueType::queueMismatch,
                QStringLiteral("Local changes newer than remote")});
    }
    co_return comparison;
}

QCoro::Task<std::vector<IntegrityIssue>> VadarSyncEngine::_checkRelationshipIntegrity()
{
    std::vector<IntegrityIssue> issues;
    const std::vector<Property> properties = m_repository.get<Property>();
    QSet<QString> known;
    for (const Property &record : properties) {
        if (record.propertyId)
            known.insert(*record.propertyId);
    }
    for (const Property &record : properties) {
        if (!record.parentId || record.parentId->isEmpty() || known.contains(*record.parentId))
            continue;
        issues.push_back({QStringLiteral("Property"), record.propertyId.value_or(QStringLiteral("unknown")),
            IntegrityIssueType::orphanedChild,
            QStringLiteral("References non-existent parent: ") + *record.parentId});
    }
    co_return issues;
}

QCoro::Task<> VadarSyncEngine::_repairIntegrityIssues(std::vector<IntegrityIssue> issues)
{
    int repaired = 0;
    for (const IntegrityIssue &issue : issues) {
        try {
            switch (issue.kind) {
            case IntegrityIssueType::missingFromRemote:
            case IntegrityIssueType::queueMismatch:
                // Counted only when a stored record was written again.
                if (_requeueStoredEntity(issue.entityType, issue.entityId)) {
                    breadcrumb(QStringLiteral("🔧 Repaired: ") + issue.message);
                    ++repaired;
                }
                break;
            case IntegrityIssueType::orphanedChild:
                report(QStringLiteral("⚠️ Cannot auto-repair orphaned child: ") + issue.message);
                break;
            case IntegrityIssueType::staleDeletion:
                co_await _removeStaleDeletion(issue.entityType, issue.entityId);
                ++repaired;
                break;
            }
        } catch (...) {
            reportException(QStringLiteral("❌ Failed to repair issue %1: %2")
                                .arg(issue.entityId, syncErrorText(std::current_exception())));
        }
    }
    Logger::log(
        QStringLiteral("✅ Repaired %1 of %2 issues").arg(repaired).arg(issues.size()), LogLevel::info);
}

QCoro::Task<> VadarSyncEngine::_requeueEntity(QString entityType, QString entityId)
{
    (void)_requeueStoredEntity(entityType, entityId);
    co_return;
}

bool VadarSyncEngine::_requeueStoredEntity(const QString &entityType, const QString &entityId)
{
    // The store's upsert writes the row again and queues a fresh upsert. A record whose upsert is
    // already queued needs nothing: the upload reads its current row.
    auto requeue = [&]<class M>() {
        std::optional<M> record = findLocal<M>(m_repository, entityId);
        if (!record)
            return false;
        const StoreAdapter<M> &remote = remoteAdapterFor<M>();
        const HttpRequest pending
            = VadarRepository::upsertRequest(m_repository.baseUrl(), remote, remote.toSupabase(*record));
        if (!m_repository.queue().contains(pending.method, pending.url))
            (void)m_repository.upsert(std::move(*record));
        return true;
    };
    bool requeued = false;
    visitSyncedEntity(entityType, [&]<class M>() { requeued = requeue.template operator()<M>(); });
    return requeued;
}

QCoro::Task<> VadarSyncEngine::_removeStaleDeletion(QString entityType, QString entityId)
{
    const std::optional<SyncedTable> table = syncedTableForEntityType(entityType);
    if (!table)
        co_return;
    for (const HttpJobRow &row : m_repository.queue().rows()) {
        if (row.requestMethod != QLatin1String("DELETE"))
            continue;
        if (_extractEntityInfo(row.url) != std::pair(entityId, entityType))
            continue;
        (void)m_repository.queue().remove(row.id);
        breadcrumb(QStringLiteral("🗑️ Removed stale DELETE for %1/%2").arg(entityType, entityId));
    }
}

} // namespace store
