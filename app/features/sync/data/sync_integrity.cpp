/*
 * Compares the local store with the request queue and with the backend, and queues again the
 * records the backend lacks or holds in an older state. Reconciliation drops queued upserts whose
 * record is gone and leaves its listing of the queue with the run. The integrity check takes that
 * listing if there is one, gathers issues from the queue, from the tables one by one and from the
 * property tree, and then hands them to the repairs. Long loops let the event loop turn, with
 * their own read transaction ended first, so what was read before a turn may be outdated after it.
 */
#include "features/sync/data/sync_integrity.h"
#include "store/queued_request_url.h"

#include "features/sync/data/sync_requests.h"
#include "features/sync/data/sync_run.h"
#include "features/sync/data/sync_stored_fields.h"

#include "features/sync/data/sync_internal.h"

#include "core/app_exception.h"
#include "core/database.h"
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

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <type_traits>
#include <unordered_set>
#include <utility>

namespace store {

namespace {

using sync_internal::breadcrumb;
using sync_internal::existsLocally;
using sync_internal::findLocal;
using sync_internal::LocalReadSnapshot;
using sync_internal::report;
using sync_internal::reportException;
using sync_internal::visitStoredFields;
using sync_internal::visitStoredFieldsGivingWay;
using sync_internal::whileAlive;

// An absent value and an empty one are both no member, so a record without a reference does not
// match even if the set held an empty string.
bool inSet(const std::optional<QString> &value, const QSet<QString> &set)
{
    return value && !value->isEmpty() && set.contains(*value);
}

} // namespace

SyncIntegrityCheck::SyncIntegrityCheck(SyncRun &run) : m_run(run) { }

// Lists the queue, looks up the record of each upsert and removes the rows whose record is no
// longer stored. DELETE rows and rows of an "Unknown" entity type count as validated without a
// lookup, since a missing record says nothing against them. With four rows, one a DELETE and one
// an upsert of a vanished tenant, the result is three validated and one removed, and the three are
// kept for the next step.
QCoro::Task<> SyncIntegrityCheck::reconcileQueueWithLocalState()
{
    core::Logger::log(
        QStringLiteral("🔄 Starting queue reconciliation with local DB state..."), core::LogLevel::info);
    core::Database &db = m_run.repository().database();
    HttpJobsQueue &queue = m_run.repository().queue();
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    // Held in an optional and lent by reference, so that a turn can end this read and put a new
    // one in its place while the callers go on using the same variable.
    Snapshot snapshot(std::in_place, db);
    QCoro::Task<std::vector<HttpJobRow>> listing = listQueue(snapshot, sinceTurn);
    std::vector<HttpJobRow> rows = co_await std::move(listing);
    if (rows.empty()) {
        core::Logger::log(
            QStringLiteral("✅ Queue is empty. No reconciliation needed."), core::LogLevel::info);
        co_return;
    }

    int validated = 0;
    int removed = 0;
    // Rows no longer queued once the loop is done.
    std::set<qint64> gone;
    // Rows whose record was found stored.
    std::unordered_set<qint64> present;
    present.reserve(rows.size());
    // The lookups give the event loop a turn now and then, each stretch in a read transaction of its
    // own (never inside a caller's). A write made during a turn may change what the listing holds:
    // the listing is then not kept for the steps after.
    bool listingHolds = true;
    for (const HttpJobRow &row : rows) {
        // False inside a caller's transaction: the loop then runs through without a turn, because
        // ending that transaction is not its business.
        if (snapshot->ownsTransaction() && m_run.turnIsDue(sinceTurn)) {
            QCoro::Task<bool> turn = turnBetweenReads(snapshot, sinceTurn);
            if (!co_await std::move(turn))
                listingHolds = false;
        }
        std::exception_ptr failure;
        try {
            const auto &[url, encodedUrl, entityId, entityType, table] = m_run.queuedEntity(row);
            if (!table)
                continue;
            // A request the sync would never send (another backend, another path) is left alone.
            const bool checked = isUpsertMethod(row.requestMethod) && entityType != QLatin1String("Unknown");
            // The lookup also answers true when it fails, so a row is removed only on a clear "not
            // stored".
            if (checked && !verifyEntityExistsLocally(*table, entityId)) {
                report(QStringLiteral(
                    "⚠️ Found UPSERT queued for %1/%2 but entity no longer exists locally. "
                    "Removing stale job from queue.")
                           .arg(*table, entityId));
                (void)queue.remove(row.id);
                // Only noted here; erasing from the rows now would invalidate the loop that walks
                // them.
                gone.insert(row.id);
                ++removed;
            } else {
                if (checked)
                    present.insert(row.id);
                ++validated;
            }
        } catch (...) {
            // Kept for reporting after the handler; the loop then goes on, so one unreadable row
            // does not end the pass.
            failure = std::current_exception();
        }
        if (failure)
            reportException(
                QStringLiteral("Error during single item reconciliation: ") + syncErrorText(failure));
    }
    snapshot->commit();
    // The loop wrote nothing but its removals: the rest is the queue as it is now.
    std::erase_if(rows, [&gone](const HttpJobRow &row) { return gone.contains(row.id); });
    if (listingHolds)
        m_run.keepListedQueue({std::move(rows), std::move(present)});
    core::Logger::log(
        QStringLiteral("✅ Queue reconciliation complete: %1 jobs validated, %2 stale jobs removed.")
            .arg(validated)
            .arg(removed),
        core::LogLevel::info);
}

// Reads the queue in slices by ascending id and sorts the whole at the end. With a slice of 2 and
// ids 3, 5, 9 it reads 3 and 5, then asks for ids after 5 and gets 9; one row is fewer than 2, so
// the read is over. A change of the queue during a turn throws away what was gathered and starts
// over. The first three reads may give way, the fourth may not, so the fourth is the last at the
// latest.
QCoro::Task<std::vector<HttpJobRow>> SyncIntegrityCheck::listQueue(
    Snapshot &snapshot, QElapsedTimer &sinceTurn)
{
    HttpJobsQueue &queue = m_run.repository().queue();
    // At least one row: with a slice of zero no part could ever be smaller than the slice, and the
    // inner loop would not end.
    const std::size_t slice = std::max<std::size_t>(1, m_run.settings().queueListingSlice);
    // A queue written during every turn is read whole at last rather than again and again.
    constexpr int readsGivingWay = 3;
    for (int read = 0;; ++read) {
        const bool mayTurn = snapshot->ownsTransaction() && read < readsGivingWay;
        std::vector<HttpJobRow> rows;
        bool held = true;
        // The lowest value there is, so that the first slice starts before the smallest id.
        qint64 lastId = std::numeric_limits<qint64>::min();
        for (;;) {
            std::optional<std::vector<HttpJobRow>> part = queue.rowsWithoutBodiesAfter(lastId, slice);
            // Without a slice the whole listing is read in one call, and the slices gathered so
            // far are dropped.
            if (!part)
                co_return queue.rowsWithoutBodies();
            const bool last = part->size() < slice;
            // The final slice is empty when the row count is a multiple of the slice size, and
            // back() must not be called on an empty vector.
            if (!part->empty())
                lastId = part->back().id;
            rows.insert(
                rows.end(), std::make_move_iterator(part->begin()), std::make_move_iterator(part->end()));
            if (last)
                break;
            // Without a turn the next slice comes from the same open read, so it fits the ones
            // before it.
            if (!mayTurn || !m_run.turnIsDue(sinceTurn))
                continue;
            QCoro::Task<bool> turn = turnBetweenReads(snapshot, sinceTurn);
            held = co_await std::move(turn);
            // The slices before and after the change would not show one state: a row removed
            // during the turn could still be among those already gathered.
            if (!held)
                break;
        }
        if (held) {
            HttpJobsQueue::sortOldestFirst(rows);
            co_return rows;
        }
    }
}

// Ends the current read, lets the event loop turn and opens a new read; the result tells whether
// the queue stayed the same meanwhile. The snapshot must be set on entry and is set again on
// return. Callers ask ownsTransaction() first, so that a caller's transaction is not cut in two.
QCoro::Task<bool> SyncIntegrityCheck::turnBetweenReads(Snapshot &snapshot, QElapsedTimer &sinceTurn)
{
    core::Database &db = m_run.repository().database();
    HttpJobsQueue &queue = m_run.repository().queue();
    // The read has to be over before the turn, or it would stay open while other code runs on the
    // same database.
    snapshot->commit();
    snapshot.reset();
    // Taken before anything else reads the queue: commits the ended read did not see move it.
    const std::optional<HttpJobsQueue::ChangeMark> before = queue.listingMark();
    QCoro::Task<> turn = m_run.letEventLoopTurn(sinceTurn);
    co_await std::move(turn);
    // Without a mark from before the turn nothing can be compared, and that counts as a change:
    // the caller then drops or rereads its listing.
    const bool held = before && queue.currentMark() == before;
    snapshot.emplace(db);
    co_return held;
}

// Answers false only when the lookup in one of the tables below succeeds and finds no record. A
// table not named here and a lookup that throws both answer true, because the callers take false
// as leave to remove a queue row or to raise an issue.
bool SyncIntegrityCheck::verifyEntityExistsLocally(const QString &table, const QString &entityId)
{
    try {
        if (table == QLatin1String("properties"))
            return existsLocally<Property>(m_run.statements(), entityId);
        if (table == QLatin1String("property_logs"))
            return existsLocally<PropertyLog>(m_run.statements(), entityId);
        if (table == QLatin1String("tenants"))
            return existsLocally<Tenant>(m_run.statements(), entityId);
        if (table == QLatin1String("lease_contracts"))
            return existsLocally<Contract>(m_run.statements(), entityId);
        if (table == QLatin1String("lease_agreements"))
            return existsLocally<Agreement>(m_run.statements(), entityId);
        if (table == QLatin1String("lease_payments"))
            return existsLocally<Payment>(m_run.statements(), entityId);
        if (table == QLatin1String("user_property_access"))
            return existsLocally<UserPropertyAccess>(m_run.statements(), entityId);
    } catch (...) {
        // A failing lookup never removes anything.
        const QString text = syncErrorText(std::current_exception());
        core::Logger::log(
            QStringLiteral("Error verifying entity existence for %1/%2: %3").arg(table, entityId, text),
            core::LogLevel::error, text);
    }
    return true;
}

// Runs the checks in a fixed order: the queue first, then the properties read once for two uses,
// the comparison with the backend, the parent links, and the repairs last. A stop passes through
// without an error entry; any other failure is logged and thrown on to the caller.
QCoro::Task<IntegrityCheckResult> SyncIntegrityCheck::checkDataIntegrity(QString userId)
{
    report(QStringLiteral("🔍 Starting comprehensive data integrity check for user %1...").arg(userId));
    std::exception_ptr failure;
    try {
        // Each piece below reads or compares a whole table: the event loop turns between them.
        QElapsedTimer sinceTurn;
        sinceTurn.start();
        std::vector<IntegrityIssue> issues = co_await checkQueueIntegrity();
        QCoro::Task<> turn = turnBetweenPieces(sinceTurn);
        co_await std::move(turn);
        std::vector<StoredProperty> properties;
        // Names the stored fields that the visitor below uses; a field added there has to be added
        // here too.
        const std::vector<const char *> propertyFields {"propertyId", "userId", "parentId", "updatedAt"};
        // The second callback empties what the first one gathered, for a read that has to start
        // over; without it the records read before the restart would be in the list twice.
        QCoro::Task<> reading = visitStoredFieldsGivingWay<Property>(
            m_run, propertyFields,
            [&properties](const Property &record) {
                // The values follow the order of StoredProperty, with the parent before the user,
                // which is not the order of the field list above.
                properties.push_back({record.propertyId, record.parentId, record.userId, record.updatedAt});
            },
            [&properties] { properties.clear(); }, sinceTurn);
        co_await std::move(reading);
        turn = turnBetweenPieces(sinceTurn);
        co_await std::move(turn);
        // The same property list serves this comparison and the parent check after it, so the
        // table is read only once.
        RemoteComparison remote = co_await detectUnsyncedChanges(userId, properties);
        issues.insert(issues.end(), std::make_move_iterator(remote.issues.begin()),
            std::make_move_iterator(remote.issues.end()));
        QCoro::Task<std::vector<IntegrityIssue>> relating = checkRelationshipIntegrity(properties);
        std::vector<IntegrityIssue> relationships = co_await std::move(relating);
        issues.insert(issues.end(), std::make_move_iterator(relationships.begin()),
            std::make_move_iterator(relationships.end()));

        if (!issues.empty()) {
            report(QStringLiteral("🔧 Auto-repair enabled: fixing %1 issues...").arg(issues.size()));
            // Asked once more before the first repair writes, so that a run that may not go on
            // leaves the queue as it is.
            m_run.ensureMayContinue();
            QCoro::Task<> repairing = repairIntegrityIssues(issues);
            co_await std::move(repairing);
        }
        // A run's batch takes the listing while the queue is unchanged; outside a run nothing does.
        if (!m_run.isRunning())
            (void)m_run.takeListedQueue();
        IntegrityCheckResult result;
        // Counts the records the backend gave an answer for, not all the records stored.
        result.entityCount = remote.compared;
        // Has to be read before the next line moves the vector away. It counts the issues found,
        // whether or not a repair settled them.
        result.issueCount = int(issues.size());
        result.issues = std::move(issues);
        report(result.getSummary());
        co_return result;
    } catch (const SyncStoppedException &) {
        // Let through as it is: a stop is no failed check and must not be logged as one.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only after a failure, since the try block otherwise returns or throws on.
    const QString text = syncErrorText(failure);
    core::Logger::log(QStringLiteral("❌ Integrity check failed: ") + text, core::LogLevel::error, text);
    std::rethrow_exception(failure);
}

QCoro::Task<> SyncIntegrityCheck::turnBetweenPieces(QElapsedTimer &sinceTurn)
{
    // Never inside a caller's transaction.
    if (m_run.repository().database().inTransaction() || !m_run.turnIsDue(sinceTurn))
        co_return;
    QCoro::Task<> turn = m_run.letEventLoopTurn(sinceTurn);
    co_await std::move(turn);
}

// Raises an issue for each queued request, DELETEs aside, whose record is not stored. It does not
// suspend, so the listing and all lookups fall into one read, and no other code on this thread can
// change the queue between them.
QCoro::Task<std::vector<IntegrityIssue>> SyncIntegrityCheck::checkQueueIntegrity()
{
    std::vector<IntegrityIssue> issues;
    LocalReadSnapshot snapshot(m_run.repository().database());
    // Taking the listing removes it from the run; it is handed back at the end, together with the
    // records found here.
    std::optional<SyncRun::ListedQueue> kept = m_run.takeListedQueue();
    // The listing made here has no record marked as present, so each of its upserts is looked up.
    SyncRun::ListedQueue listed
        = kept ? std::move(*kept) : SyncRun::ListedQueue {m_run.repository().queue().rowsWithoutBodies(), {}};
    for (const HttpJobRow &row : listed.rows) {
        const auto &[url, encodedUrl, entityId, entityType, table] = m_run.queuedEntity(row);
        // A queued DELETE is expected to have no local record, so its absence is no issue.
        if (!table || row.requestMethod == QLatin1String("DELETE"))
            continue;
        if (entityType == QLatin1String("Unknown"))
            continue;
        // Found by the reconciliation, and nothing written since.
        if (listed.present.contains(row.id))
            continue;
        if (verifyEntityExistsLocally(*table, entityId)) {
            // Remembered in the listing, so that a later check on the same listing can skip this
            // lookup.
            listed.present.insert(row.id);
            continue;
        }
        issues.push_back({entityType, entityId, IntegrityIssueType::queueMismatch,
            QStringLiteral("Queued %1 operation for deleted local entity").arg(row.requestMethod)});
    }
    snapshot.commit();
    // For the repairs, unless the store writes to the queue meanwhile.
    m_run.keepListedQueue(std::move(listed));
    co_return issues;
}

// Picks the records that concern the user from each table and has compareWithRemote judge them. A
// record belongs by its user or by an accessible property; agreements belong through their
// contract, payments through their agreement or property. The order of the tables therefore
// matters: contracts yield the ids that select agreements, and those yield the ids that select
// payments.
QCoro::Task<SyncIntegrityCheck::RemoteComparison> SyncIntegrityCheck::detectUnsyncedChanges(
    QString userId, const std::vector<StoredProperty> &properties)
{
    ConditionalHttpClient &client = m_run.repository().client();
    // A sync run that owns the client keeps it; otherwise the backend is opened for reads only, so
    // that the repairs that follow land in the queue.
    const bool openForReads = client.mode() != ClientMode::sync;
    if (openForReads)
        client.enableRemoteReadMode();

    RemoteComparison found;
    std::exception_ptr failure;
    try {
        // Read once, so all tables are judged by the same access rights even when the event loop
        // turns between them.
        const QSet<QString> accessible = m_run.repository().accessiblePropertyIds(userId);
        std::vector<LocalStamp> stamps;
        // A record without an id gets an empty key, which compareWithRemote neither asks for nor
        // counts.
        for (const StoredProperty &record : properties) {
            if (record.userId == userId || inSet(record.propertyId, accessible))
                stamps.push_back({record.propertyId.value_or(QString()), record.updatedAt});
        }
        auto add = [&found](RemoteComparison &&comparison) {
            found.issues.insert(found.issues.end(), std::make_move_iterator(comparison.issues.begin()),
                std::make_move_iterator(comparison.issues.end()));
            found.compared += comparison.compared;
        };
        RemoteComparison comparison = co_await compareWithRemote(QStringLiteral("Property"),
            QStringLiteral("properties"), QStringLiteral("property_id"), std::move(stamps));
        add(std::move(comparison));

        // Each table's keys are read in slices, the event loop turning between them and between the
        // tables' comparisons.
        QElapsedTimer sinceTurn;
        sinceTurn.start();
        const auto clearStamps = [&stamps] { stamps.clear(); };
        // The vector was moved into the comparison, which leaves its content unspecified; clearing
        // makes it empty for the next table. The same holds before each read below.
        stamps.clear();
        const std::vector<const char *> tenantFields {"tenantId", "userId", "propertyId", "updatedAt"};
        QCoro::Task<> reading = visitStoredFieldsGivingWay<Tenant>(
            m_run, tenantFields,
            [&](const Tenant &record) {
                if (record.userId == userId || inSet(record.propertyId, accessible))
                    stamps.push_back({record.tenantId.value_or(QString()), record.updatedAt});
            },
            clearStamps, sinceTurn);
        co_await std::move(reading);
        comparison = co_await compareWithRemote(QStringLiteral("Tenant"), QStringLiteral("tenants"),
            QStringLiteral("tenant_id"), std::move(stamps));
        add(std::move(comparison));

        stamps.clear();
        // Filled by the contract read and used to select the agreements afterwards.
        QSet<QString> contractIds;
        const std::vector<const char *> contractFields {"contractId", "userId", "propertyId", "updatedAt"};
        reading = visitStoredFieldsGivingWay<Contract>(
            m_run, contractFields,
            [&](const Contract &record) {
                if (record.userId == userId || inSet(record.propertyId, accessible)) {
                    stamps.push_back({record.contractId.value_or(QString()), record.updatedAt});
                    if (record.contractId && !record.contractId->isEmpty())
                        contractIds.insert(*record.contractId);
                }
            },
            [&] {
                // Both lists belong to one read and are emptied together; an id left from the
                // abandoned read could draw in agreements of a contract that is no longer there.
                stamps.clear();
                contractIds.clear();
            },
            sinceTurn);
        co_await std::move(reading);
        comparison = co_await compareWithRemote(QStringLiteral("Contract"), QStringLiteral("lease_contracts"),
            QStringLiteral("contract_id"), std::move(stamps));
        add(std::move(comparison));

        stamps.clear();
        QSet<QString> agreementIds;
        const std::vector<const char *> agreementFields {"agreementId", "contractId", "updatedAt"};
        reading = visitStoredFieldsGivingWay<Agreement>(
            m_run, agreementFields,
            [&](const Agreement &record) {
                // Agreements are chosen only by their contract: one whose contract was not
                // selected above is not compared at all.
                if (inSet(record.contractId, contractIds)) {
                    stamps.push_back({record.agreementId.value_or(QString()), record.updatedAt});
                    if (record.agreementId && !record.agreementId->isEmpty())
                        agreementIds.insert(*record.agreementId);
                }
            },
            [&] {
                stamps.clear();
                agreementIds.clear();
            },
            sinceTurn);
        co_await std::move(reading);
        comparison = co_await compareWithRemote(QStringLiteral("Agreement"),
            QStringLiteral("lease_agreements"), QStringLiteral("agreement_id"), std::move(stamps));
        add(std::move(comparison));

        stamps.clear();
        const std::vector<const char *> paymentFields {"paymentId", "agreementId", "propertyId", "updatedAt"};
        reading = visitStoredFieldsGivingWay<Payment>(
            m_run, paymentFields,
            [&](const Payment &record) {
                // Either link is enough: a payment without an agreement is still compared when its
                // property is accessible.
                if (inSet(record.agreementId, agreementIds) || inSet(record.propertyId, accessible))
                    stamps.push_back({record.paymentId.value_or(QString()), record.updatedAt});
            },
            clearStamps, sinceTurn);
        co_await std::move(reading);
        comparison = co_await compareWithRemote(QStringLiteral("Payment"), QStringLiteral("lease_payments"),
            QStringLiteral("payment_id"), std::move(stamps));
        add(std::move(comparison));

        stamps.clear();
        const std::vector<const char *> accessFields {"id", "userId", "propertyId", "updatedAt"};
        reading = visitStoredFieldsGivingWay<UserPropertyAccess>(
            m_run, accessFields,
            [&](const UserPropertyAccess &record) {
                // The id and the property id are plain strings in this record, so neither value_or
                // nor inSet is needed.
                if (record.userId == userId || accessible.contains(record.propertyId))
                    stamps.push_back({record.id, record.updatedAt});
            },
            clearStamps, sinceTurn);
        co_await std::move(reading);
        comparison = co_await compareWithRemote(QStringLiteral("UserPropertyAccess"),
            QStringLiteral("user_property_access"), QStringLiteral("id"), std::move(stamps));
        add(std::move(comparison));
    } catch (...) {
        // Held back until the client has been closed again below; leaving from here would keep
        // remote reads switched on. Rethrowing it afterwards keeps its type, so a stop is still
        // recognised by checkDataIntegrity.
        failure = std::current_exception();
    }
    if (openForReads)
        client.disableRequests();
    if (failure)
        std::rethrow_exception(failure);

    core::Logger::log(
        QStringLiteral("🔍 Detected %1 unsynced changes across all entity types").arg(found.issues.size()),
        core::LogLevel::info);
    co_return found;
}

// Works in four steps: gather the distinct keys, ask the backend for them in chunks, note the rows
// it holds as seen copies, then judge each local record. A record is an issue when the backend
// does not show it or shows an older time. An unchanged copy that an answered chunk lacks is
// passed over as deleted elsewhere.
QCoro::Task<SyncIntegrityCheck::RemoteComparison> SyncIntegrityCheck::compareWithRemote(
    QString entityType, QString table, QString keyColumn, std::vector<LocalStamp> records)
{
    RemoteComparison comparison;
    // Per key, in one table: whether its chunk was answered, whether the backend holds it, and its
    // backend time.
    struct KeyState {
        // Kept apart from "seen" because only both together tell the cases: answered but not seen
        // means the backend lacks the row, while not answered means nothing is known about it.
        bool answered = false;
        bool seen = false;
        std::optional<core::DateTime> remoteTime;
    };
    // Every step below over all the records gives the event loop a turn now and then (never inside a
    // caller's transaction): they work on this call's own values, the lookups each in a read of
    // their own.
    core::Database &db = m_run.repository().database();
    // Settled once on entry: inside a caller's transaction the loops below run without a turn.
    const bool mayTurn = !db.inTransaction();
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    QHash<QString, KeyState> states;
    states.reserve(qsizetype(records.size()));
    QStringList keys;
    for (std::size_t index = 0; index < records.size(); ++index) {
        if (mayTurn && m_run.turnIsDue(sinceTurn)) {
            QCoro::Task<> turn = m_run.letEventLoopTurn(sinceTurn);
            co_await std::move(turn);
        }
        const LocalStamp &record = records[index];
        // Each key is asked for once, but each record is judged later. Records with the keys A, A
        // and an empty one give one key to ask for and, once answered, a compared count of 2.
        if (!record.key.isEmpty() && !states.contains(record.key)) {
            states.insert(record.key, KeyState());
            keys.append(record.key);
        }
    }
    // Nothing to ask for, so no request goes out with an empty list of keys.
    if (keys.isEmpty())
        co_return comparison;

    // Keys the backend answered with that were not asked for.
    QStringList extraKeys;
    const std::string keyName = core::toStdString(keyColumn);
    for (const QStringList &chunk : keyRuns(keys)) {
        m_run.ensureMayContinue();
        std::vector<FilterValue> values(chunk.begin(), chunk.end());
        std::exception_ptr failure;
        try {
            TableQuery query = m_run.storeClient().from(table);
            query.select(keyColumn + QStringLiteral(", updated_at")).in(keyColumn, values);
            // The key and the backend time of each row, read without the whole answer's document.
            std::vector<std::string> members;
            // The order sets the positions used below: 0 is the key, 1 is the backend time.
            members.push_back(keyName);
            members.push_back("updated_at");
            QCoro::Task<AnswerRows> read = m_run.step(query.fetchMembers(members));
            const AnswerRows rows = co_await std::move(read);
            for (qsizetype row = 0; row < rows.size(); ++row) {
                const AnswerRows::Member &key = rows.member(row, 0);
                // Local keys are texts, so a row whose key is anything else cannot be matched to a
                // record.
                if (key.kind != AnswerRows::Member::Kind::text)
                    continue;
                auto state = states.find(key.text);
                // Such a row is noted as a copy below, but raises no issue, since no local record
                // carries its key.
                if (state == states.end()) {
                    state = states.insert(key.text, KeyState());
                    extraKeys.append(key.text);
                }
                state->seen = true;
                // A time that is not text leaves remoteTime empty, and a local record that has a
                // time then counts as newer.
                if (const AnswerRows::Member &updated = rows.member(row, 1);
                    updated.kind == AnswerRows::Member::Kind::text)
                    state->remoteTime = core::DateTime::parseIso(updated.text);
            }
            // Marked only after all rows were read, and for the whole chunk, including keys
            // without a row: a missing row means "not on the backend" only in a complete answer.
            for (const QString &key : chunk)
                states[key].answered = true;
        } catch (const SyncStoppedException &) {
            throw;
        } catch (...) {
            // One failed chunk does not end the comparison; the remaining chunks are still asked
            // for.
            failure = std::current_exception();
        }
        // The records of an unread chunk count as not seen on the backend: they are queued again.
        if (failure)
            report(QStringLiteral("⚠️ Failed to fetch remote batch for %1: %2")
                       .arg(table, syncErrorText(failure)));
    }

    // The time spent on the requests is left out, since the event loop was already running while
    // they were awaited.
    sinceTurn.restart();
    // What the backend holds now is its copy as this store last saw it.
    std::vector<std::pair<QString, std::optional<core::DateTime>>> seenCopies;
    seenCopies.reserve(size_t(keys.size() + extraKeys.size()));
    const std::array<const QStringList *, 2> answeredLists {&keys, &extraKeys};
    for (const QStringList *list : answeredLists) {
        for (qsizetype index = 0; index < list->size(); ++index) {
            if (mayTurn && m_run.turnIsDue(sinceTurn)) {
                QCoro::Task<> turn = m_run.letEventLoopTurn(sinceTurn);
                co_await std::move(turn);
            }
            const QString &key = list->at(index);
            // Found in every case: the keys of both lists were inserted into the map when they
            // were appended.
            const KeyState &state = states.find(key).value();
            if (state.seen)
                seenCopies.emplace_back(key, state.remoteTime);
        }
    }
    RemoteCopies &copies = m_run.repository().remoteCopies();
    // Must be read before the copies are noted. The pair around note() marks exactly its writes as
    // not touching the queue, so that they do not cost the run its kept listing. Nothing else may
    // write, and nothing may suspend, between the two calls.
    const qint64 changesBefore = db.totalChanges();
    copies.note(table, seenCopies);
    m_run.passOverWritesOutsideQueue(changesBefore);
    seenCopies = {};
    // Without any copy of the table noted, no record is one (an empty account's first sync).
    const bool copiesNoted = copies.holdsAny(table);

    // The lookups share a read transaction for each stretch between turns.
    Snapshot snapshot(std::in_place, db);
    // One text for every issue of the kind.
    QString missingMessage;
    for (std::size_t index = 0; index < records.size(); ++index) {
        if (snapshot->ownsTransaction() && index > 0 && m_run.turnIsDue(sinceTurn)) {
            snapshot->commit();
            snapshot.reset();
            QCoro::Task<> turn = m_run.letEventLoopTurn(sinceTurn);
            co_await std::move(turn);
            snapshot.emplace(db);
        }
        const LocalStamp &record = records[index];
        if (record.key.isEmpty())
            continue;
        // Each key that is not empty was inserted by the first loop, so the lookup does not miss.
        const KeyState &state = states.find(record.key).value();
        // Records of an unread chunk are not counted, though they still become issues: with 300
        // records answered and 200 in a failed chunk, compared grows by 300 and up to 200 issues
        // are added.
        if (state.answered)
            ++comparison.compared;
        // A copy of a backend row, unchanged here since, that the backend answered without is a
        // deletion made elsewhere: uploading it again would bring the row back. The next refresh
        // purges it.
        if (!state.seen && state.answered && copiesNoted
            && copies.isUnchangedCopy(table, record.key, record.updatedAt)) {
            core::Logger::log(
                QStringLiteral("🗑️ %1/%2 was deleted on the server; its unchanged local copy is not "
                               "uploaded again")
                    .arg(entityType, record.key),
                core::LogLevel::info);
            continue;
        }
        // Also reached by records of an unread chunk, and by those the backend lacks that were
        // changed here or are not known as copies of a backend row.
        if (!state.seen) {
            // Built at the first need; the copies in the issues share its text, as QString copies
            // do.
            if (missingMessage.isNull())
                missingMessage = entityType + QStringLiteral(" exists locally but not on server");
            comparison.issues.push_back(
                {entityType, record.key, IntegrityIssueType::missingFromRemote, missingMessage});
            continue;
        }
        // Without a local time nothing shows that the local record is newer, so the backend's row
        // is left to stand.
        if (!record.updatedAt)
            continue;
        // Equal times are no issue. A local time of 10:05 against 10:00 on the backend raises one,
        // 10:00 against 10:00 does not, and a backend row without a readable time does.
        if (!state.remoteTime || record.updatedAt->isAfter(*state.remoteTime))
            comparison.issues.push_back({entityType, record.key, IntegrityIssueType::queueMismatch,
                QStringLiteral("Local changes newer than remote")});
    }
    snapshot->commit();
    co_return comparison;
}

// Collects all property ids first and tests the parents in a second pass, because a parent may
// come after its child in the list. With A as a root, B under A and C under an unstored X, only C
// is reported. An absent or empty parent id marks a root.
QCoro::Task<std::vector<IntegrityIssue>> SyncIntegrityCheck::checkRelationshipIntegrity(
    const std::vector<StoredProperty> &properties)
{
    const bool mayTurn = !m_run.repository().database().inTransaction();
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    // Not before the first element, so each loop makes some progress before it gives way.
    const auto giveWay
        = [&](std::size_t index) { return mayTurn && index > 0 && m_run.turnIsDue(sinceTurn); };
    std::vector<IntegrityIssue> issues;
    QSet<QString> known;
    known.reserve(qsizetype(properties.size()));
    for (std::size_t index = 0; index < properties.size(); ++index) {
        if (giveWay(index)) {
            QCoro::Task<> turn = m_run.letEventLoopTurn(sinceTurn);
            co_await std::move(turn);
        }
        if (properties[index].propertyId)
            known.insert(*properties[index].propertyId);
    }
    for (std::size_t index = 0; index < properties.size(); ++index) {
        if (giveWay(index)) {
            QCoro::Task<> turn = m_run.letEventLoopTurn(sinceTurn);
            co_await std::move(turn);
        }
        const StoredProperty &record = properties[index];
        if (!record.parentId || record.parentId->isEmpty() || known.contains(*record.parentId))
            continue;
        // The placeholder keeps the issue readable for a record without an id; repairs only report
        // this kind and look nothing up by it.
        issues.push_back({QStringLiteral("Property"), record.propertyId.value_or(QStringLiteral("unknown")),
            IntegrityIssueType::orphanedChild,
            QStringLiteral("References non-existent parent: ") + *record.parentId});
    }
    // Hands the set over to be freed with turns in between, instead of all at once when the
    // coroutine ends.
    QCoro::Task<> releasing = m_run.releaseGivingWay(sinceTurn, std::move(known));
    co_await std::move(releasing);
    co_return issues;
}

// First gathers the records that already have a queued upsert, then goes through the issues and
// queues the others again. An issue whose repair throws is reported and the next one follows. The
// final count holds the settled issues only, so it can be lower than the number found.
QCoro::Task<> SyncIntegrityCheck::repairIntegrityIssues(std::vector<IntegrityIssue> issues)
{
    // Records with a queued upsert need nothing: the upload reads their current row.
    QSet<std::pair<QString, QString>> queuedUpserts;
    const bool mayTurn = !m_run.repository().database().inTransaction();
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    {
        // Left kept: when the repairs write nothing, it is still the queue the run's batch lists.
        const SyncRun::ListedQueue *listed = m_run.keptListedQueue();
        std::vector<HttpJobRow> listedHere;
        // Used when the run keeps no listing, and again when the kept one is let go during a turn.
        auto listHere = [&] {
            LocalReadSnapshot snapshot(m_run.repository().database());
            listedHere = m_run.repository().queue().rowsWithoutBodies();
            snapshot.commit();
        };
        if (!listed)
            listHere();
        for (std::size_t index = 0;; ++index) {
            if (mayTurn && index > 0 && m_run.turnIsDue(sinceTurn)) {
                QCoro::Task<> turn = m_run.letEventLoopTurn(sinceTurn);
                co_await std::move(turn);
                // A write to the queue during the turn let the kept listing go: the rest is read anew.
                if (listed && m_run.keptListedQueue() != listed) {
                    // The pointer refers to a listing owned by the run, which may be gone after a
                    // turn; it is dropped before any row is read through it.
                    listed = nullptr;
                    listHere();
                    // Set before the row is read in this same pass, so the new listing is walked
                    // from its first row. Pairs already gathered stay in the set, and repeats
                    // change nothing.
                    index = 0;
                }
            }
            // Chosen anew in each pass, since the source may have switched during the turn above.
            const std::vector<HttpJobRow> &rows = listed ? listed->rows : listedHere;
            if (index >= rows.size())
                break;
            const HttpJobRow &row = rows[index];
            // Only a queued POST will upload the record; a row with another method does not make a
            // repair needless.
            if (row.requestMethod != QLatin1String("POST"))
                continue;
            const SyncRun::QueuedEntity &queued = m_run.queuedEntity(row);
            queuedUpserts.insert({queued.entityType, queued.entityId});
        }
    }
    // The upserts were listed before the first turn: one that leaves the queue meanwhile went with
    // its record's deletion (only a run removes uploaded rows), so passing its record over as queued
    // writes nothing wrong.
    int repaired = 0;
    sinceTurn.restart();
    for (const IntegrityIssue &issue : issues) {
        // Kept outside the try block below, so that an exception from the turn, such as a stop,
        // ends the repairs instead of being reported as one failed issue.
        if (mayTurn && m_run.turnIsDue(sinceTurn)) {
            QCoro::Task<> turn = m_run.letEventLoopTurn(sinceTurn);
            co_await std::move(turn);
        }
        try {
            switch (issue.kind) {
            case IntegrityIssueType::missingFromRemote:
            case IntegrityIssueType::queueMismatch:
                // Counted only when a stored record is queued.
                if (queuedUpserts.contains({issue.entityType, issue.entityId})
                    || requeueEntity(issue.entityType, issue.entityId)) {
                    breadcrumb(QStringLiteral("🔧 Repaired: ") + issue.message);
                    ++repaired;
                }
                break;
            case IntegrityIssueType::orphanedChild:
                // Nothing here can supply the missing parent, so the issue is reported and not
                // counted as repaired.
                report(QStringLiteral("⚠️ Cannot auto-repair orphaned child: ") + issue.message);
                break;
            case IntegrityIssueType::staleDeletion:
                removeStaleDeletion(issue.entityType, issue.entityId);
                ++repaired;
                break;
            }
        } catch (...) {
            reportException(QStringLiteral("❌ Failed to repair issue %1: %2")
                                .arg(issue.entityId, syncErrorText(std::current_exception())));
        }
    }
    core::Logger::log(
        QStringLiteral("✅ Repaired %1 of %2 issues").arg(repaired).arg(issues.size()), core::LogLevel::info);
}

// Answers whether an upsert for the record is queued when it returns. It is false for an entity
// type that is not synced, for a record no longer stored, and for a property whose parent is not
// stored.
bool SyncIntegrityCheck::requeueEntity(const QString &entityType, const QString &entityId)
{
    // The store's upsert writes the row again and queues a fresh upsert. A record whose upsert is
    // already queued needs nothing: the upload reads its current row.
    auto requeue = [&]<class M>() {
        // Looked up now rather than taken from the issue, since the record may have changed or
        // gone during the turns since it was compared.
        std::optional<M> record = findLocal<M>(m_run.repository(), entityId);
        if (!record)
            return false;
        // A property whose parent is not stored here would wait in the queue for good: the upload
        // refuses it until the parent is stored, and a later check queues it then.
        if constexpr (std::is_same_v<M, Property>) {
            if (record->parentId && !record->parentId->isEmpty()
                && !existsLocally<Property>(m_run.statements(), *record->parentId)) {
                report(
                    QStringLiteral("⚠️ Not queued again: Property/%1 references non-existent parent %2")
                        .arg(entityId, *record->parentId));
                return false;
            }
        }
        const StoreAdapter<M> &remote = remoteAdapterFor<M>();
        // Built only to learn the method and address the upsert would have in the queue; this
        // request itself is not sent.
        const HttpRequest pending = VadarRepository::upsertRequest(
            m_run.repository().baseUrl(), remote, remote.toSupabase(*record));
        // Catches an upsert queued after the repairs listed the queue, for instance by an earlier
        // issue of the same record. The record is moved away here and must not be used afterwards.
        if (!m_run.repository().queue().contains(pending.method, pending.url))
            (void)m_run.repository().upsert(std::move(*record));
        return true;
    };
    bool requeued = false;
    // The model type appears in no parameter, so it has to be passed through an explicit call of
    // the operator. For a type that is not visited the result stays false.
    visitSyncedEntity(entityType, [&]<class M>() { requeued = requeue.template operator()<M>(); });
    return requeued;
}

// Removes every queued DELETE of the record, not just the first. Type and id must both match,
// because an id alone does not name the table. An entity type without a synced table changes
// nothing.
void SyncIntegrityCheck::removeStaleDeletion(const QString &entityType, const QString &entityId)
{
    const std::optional<SyncedTable> table = syncedTableForEntityType(entityType);
    if (!table)
        return;
    for (const HttpJobRow &row : m_run.repository().queue().rowsWithoutBodies()) {
        if (row.requestMethod != QLatin1String("DELETE"))
            continue;
        const SyncRun::QueuedEntity &queued = m_run.queuedEntity(row);
        if (queued.entityId != entityId || queued.entityType != entityType)
            continue;
        (void)m_run.repository().queue().remove(row.id);
        breadcrumb(QStringLiteral("🗑️ Removed stale DELETE for %1/%2").arg(entityType, entityId));
    }
}

} // namespace store
