/*
 * Sends queued deletes to the backend in batches and settles each operation as completed or as
 * noted unsynced. File URLs are gathered by handleFileDeletionsForBatch() into
 * m_filesOfDeletedRecords, which has to happen while the local rows still exist;
 * processDeleteBatch() then uses them up once the backend rows are gone. Properties take a path of
 * their own that deletes children before parents. In both paths the batch size shrinks on failure,
 * and three failures in a row end the loop.
 */
#include "features/sync/data/sync_delete_path.h"
#include "store/queued_request_url.h"

#include "features/sync/data/adaptive_batch.h"
#include "features/sync/data/sync_media.h"
#include "features/sync/data/sync_run.h"

#include "features/sync/data/sync_internal.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/logger.h"
#include "store/backend_client.h"
#include "store/models/contract.h"
#include "store/models/property.h"
#include "store/models/tenant.h"
#include "store/vadar_repository.h"

#include <QSet>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace store {

namespace {

using namespace std::chrono_literals;

// Without a success in between, ordinary tables try 30, 15 and then 8 rows, and the third failure
// ends the loop. The minimum also decides below whether the leftovers are tried one by one.
constexpr int standardStartSize = 30;
constexpr int standardMinSize = 5;
// Properties try 10, 5 and then 3 rows before the loop ends.
constexpr int propertyStartSize = 10;
constexpr int propertyMinSize = 3;
constexpr auto propertyBatchPause = 100ms;

using sync_internal::breadcrumb;
using sync_internal::report;
using sync_internal::reportException;
using sync_internal::whileAlive;

// The backend refused the delete (a row still referenced, a violated rule): it did not happen.
bool isRefusedDelete(const QString &errorText)
{
    // Lower case makes the match independent of how the backend writes its message.
    const QString text = errorText.toLower();
    return text.contains(QLatin1String("foreign key constraint")) || text.contains(QLatin1String("violates"))
        || text.contains(QLatin1String("23503")) || text.contains(QLatin1String("23505"));
}

// Only the backend's answer can tell that the rows are gone: status 404, or an error saying that
// what was to be deleted is not found or does not exist. An error without an answer (its text comes
// from the network stack: "Host … not found") never does.
bool isAlreadyDeleted(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        if (backendError.isNetworkError())
            return false;
        const QString text = backendError.description();
        // A refusal wins over the tests below: a text with both "violates" and "does not exist"
        // counts as not deleted, even with status 404. Otherwise the operation would leave the
        // queue while the row still stands.
        if (isRefusedDelete(text))
            return false;
        const QString lower = text.toLower();
        return backendError.status() == 404 || lower.contains(QLatin1String("not found"))
            || lower.contains(QLatin1String("does not exist"));
    } catch (...) {
        return false;
    }
}

// The id of a queued delete: its key parameter without the operator; nothing when absent or empty.
std::optional<QString> deleteId(const SyncOperation &operation, const QString &keyColumn)
{
    // An empty id is treated like a missing one, so no delete is sent with an empty key filter.
    std::optional<QString> id = requestKeyValue(QUrl(operation.request.url), keyColumn);
    if (id && id->isEmpty())
        return std::nullopt;
    return id;
}

QString idList(const QStringList &ids)
{
    return QLatin1Char('[') + ids.join(QStringLiteral(", ")) + QLatin1Char(']');
}

std::vector<FilterValue> filterValues(const QStringList &ids)
{
    std::vector<FilterValue> values;
    values.reserve(std::size_t(ids.size()));
    for (const QString &id : ids)
        values.emplace_back(id);
    return values;
}

std::vector<core::SqlValue> sqlValues(const QStringList &ids)
{
    std::vector<core::SqlValue> values;
    values.reserve(std::size_t(ids.size()));
    for (const QString &id : ids)
        values.emplace_back(id);
    return values;
}

// Keeps what starts with "http", which includes https; empty strings and local paths drop out.
QStringList remoteUrls(const QStringList &urls)
{
    QStringList kept;
    for (const QString &url : urls) {
        if (url.startsWith(QLatin1String("http")))
            kept.append(url);
    }
    return kept;
}

const QString noIdReason = QStringLiteral("the queued delete names no id");

} // namespace

// Deletes the rows whose key is in the list, or equals its first entry when single is set, so the
// list must not be empty. The response is not looked at: callers take a normal return as success
// and an exception as failure.
QCoro::Task<> SyncDeletePass::sendDelete(QString table, QString keyColumn, QStringList ids, bool single)
{
    TableQuery query = m_run.storeClient().from(table);
    if (single)
        query.eq(keyColumn, ids.front());
    else
        query.in(keyColumn, filterValues(ids));
    // No Prefer header: the backend answers without the deleted rows.
    HttpRequest request = query.buildRequest(QStringLiteral("DELETE"));
    QCoro::Task<HttpResponse> sending = m_run.step(
        m_run.storeClient().send(std::move(request), BackendService::rest, m_run.settings().requestTimeout));
    (void)co_await std::move(sending);
}

SyncDeletePass::SyncDeletePass(SyncRun &run, SyncMedia &media) : m_run(run), m_media(media) { }

QCoro::Task<> SyncDeletePass::handleFileDeletionsForBatch(
    QString table, std::vector<SyncOperation> operations)
{
    // The files are gathered now, while the local rows may still be read, and deleted only once
    // their record's backend row is gone (_deleteFilesOfDeletedRecords).
    std::map<QString, QStringList> &gathered = m_filesOfDeletedRecords[table];
    // Drops what an earlier batch of this table left behind, so its files cannot be deleted along
    // with this one.
    gathered.clear();
    try {
        const QString keyColumn = keyColumnForTable(table);
        QStringList ids;
        for (const SyncOperation &operation : operations) {
            // Several queued deletes of one record add its id once.
            if (std::optional<QString> id = deleteId(operation, keyColumn); id && !ids.contains(*id))
                ids.append(*id);
        }
        // Tables other than the three below gather nothing, and their later file step finds no
        // entries.
        if (ids.isEmpty())
            co_return;

        if (table == QLatin1String("properties")) {
            for (const Property &record : m_run.repository().get<Property>(
                     StoreQuery::whereIn(QStringLiteral("propertyId"), sqlValues(ids)))) {
                const QStringList urls = remoteUrls(record.propertyPictureUrls.value_or(QStringList()));
                // A property with pictures is entered even when none is remote. The empty list is
                // what later makes deleteFilesOfDeletedRecords() still issue its call for that
                // property.
                if (record.propertyId && !record.propertyPictureUrls.value_or(QStringList()).isEmpty())
                    gathered[*record.propertyId] = urls;
            }
        } else if (table == QLatin1String("lease_contracts")) {
            for (const Contract &record : m_run.repository().get<Contract>(
                     StoreQuery::whereIn(QStringLiteral("contractId"), sqlValues(ids)))) {
                const QString url = record.governmentContractUrl.value_or(QString());
                // One URL at most belongs to a contract, so the prefix is tested directly.
                if (record.contractId && url.startsWith(QLatin1String("http")))
                    gathered[*record.contractId] = QStringList {url};
            }
        } else if (table == QLatin1String("tenants")) {
            for (const Tenant &record : m_run.repository().get<Tenant>(
                     StoreQuery::whereIn(QStringLiteral("tenantId"), sqlValues(ids)))) {
                const QStringList urls = remoteUrls(
                    {record.tenantPictureUrl.value_or(QString()), record.tenantIdUrl.value_or(QString())});
                if (record.tenantId && !urls.isEmpty())
                    gathered[*record.tenantId] = urls;
            }
        }
    } catch (const SyncStoppedException &) {
        // A stop must end the whole pass, so it is not handled as a failed gathering.
        throw;
    } catch (const std::exception &error) {
        // A half-filled list is discarded. The deletes themselves still go out afterwards, but
        // without removing files for this batch.
        gathered.clear();
        core::Logger::log(QStringLiteral("❌ Error during file cleanup for entity deletion: ")
                + QString::fromUtf8(error.what()),
            core::LogLevel::error, QString::fromUtf8(error.what()));
    }
}

// Expects ids whose backend rows are already gone. A failed file deletion is logged and the next
// record goes on, since the record's own delete is settled and does not depend on it.
QCoro::Task<> SyncDeletePass::deleteFilesOfDeletedRecords(QString table, QStringList ids)
{
    const auto tableFiles = m_filesOfDeletedRecords.find(table);
    if (tableFiles == m_filesOfDeletedRecords.end())
        co_return;
    for (const QString &id : ids) {
        const auto entry = tableFiles->second.find(id);
        if (entry == tableFiles->second.end())
            continue;
        const QStringList urls = m_media.ownFileUrls(table, id, entry->second);
        // Taken out before the wait, so an id that occurs twice has its files deleted once, and no
        // iterator into the map is held while the coroutine is suspended.
        tableFiles->second.erase(entry);
        if (urls.isEmpty() && table != QLatin1String("properties"))
            continue;
        // Gives a stop the chance to take effect between two records rather than after the whole
        // list.
        m_run.ensureMayContinue();
        std::exception_ptr failure;
        try {
            // A property whose pictures are all local still gets its call, with no URL.
            co_await m_media.deleteRemoteFiles(table, urls);
        } catch (const SyncStoppedException &) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            const QString text = syncErrorText(failure);
            core::Logger::log(QStringLiteral("❌ Error during file cleanup for entity deletion: ") + text,
                core::LogLevel::error, text);
        }
    }
}

// Works through the queued deletes of one table. A batch from the front of the remaining list is
// completed, set aside as refused, or left in place to be retried with fewer rows. What the loop
// leaves behind is tried singly if it is short, and otherwise noted as unsynced.
QCoro::Task<> SyncDeletePass::processDeleteBatch(QString table, std::vector<SyncOperation> operations)
{
    if (operations.empty())
        co_return;
    core::Logger::log(QStringLiteral("Executing adaptive DELETE batch for %1 with %2 items.")
                          .arg(table)
                          .arg(operations.size()),
        core::LogLevel::debug);
    // Rows of this table can be parents of each other, so they need an order that the plain loop
    // does not give.
    if (table == QLatin1String("properties")) {
        co_await processHierarchicalDeleteBatchAdaptive(std::move(operations));
        co_return;
    }

    const QString keyColumn = keyColumnForTable(table);
    struct Pending {
        SyncOperation operation;
        QString id;
    };
    std::vector<Pending> remaining;
    for (const SyncOperation &operation : operations) {
        // Without an id there is nothing to filter on, so the operation is noted and never reaches
        // a batch.
        if (std::optional<QString> id = deleteId(operation, keyColumn))
            remaining.push_back({operation, *id});
        else
            m_run.noteUnsynced(operation, noIdReason);
    }
    if (remaining.empty())
        co_return;

    auto operationsOf = [](const std::vector<Pending> &pending) {
        std::vector<SyncOperation> list;
        for (const Pending &entry : pending)
            list.push_back(entry.operation);
        return list;
    };
    auto idsOf = [](const std::vector<Pending> &pending) {
        QStringList ids;
        for (const Pending &entry : pending)
            ids.append(entry.id);
        return ids;
    };

    // A delete cancelled since the batch was read (its queue row removed) is not sent.
    auto dropCancelled = [this](std::vector<Pending> &pending, std::size_t upTo) {
        // Looks only as far as the next batch needs. With a size of 30 and two cancelled entries
        // among the first 30, both are erased and the next two are checked, until 30 queued ones
        // stand at the front.
        std::size_t kept = 0;
        for (auto entry = pending.begin(); entry != pending.end() && kept < upTo;) {
            if (m_run.isStillQueued(entry->operation)) {
                ++entry;
                ++kept;
            } else {
                entry = pending.erase(entry);
            }
        }
    };

    AdaptiveBatch sizing(standardStartSize, standardMinSize);
    int cleaned = 0;
    QString lastError;
    while (!remaining.empty()) {
        // Checked in each round before anything is sent, and again by the single deletes further
        // down.
        m_run.ensureMayStartBatch();
        dropCancelled(remaining, std::size_t(sizing.size()));
        if (remaining.empty())
            break;
        const std::size_t count = std::min<std::size_t>(std::size_t(sizing.size()), remaining.size());
        // A copy, because the entries are erased from the remaining list while the batch is still
        // in use.
        const std::vector<Pending> batch(remaining.begin(), remaining.begin() + std::ptrdiff_t(count));
        const QStringList ids = idsOf(batch);

        // The error is carried out of the catch block because C++ allows no co_await inside a
        // handler, and the branches below await the file cleanup.
        std::exception_ptr error;
        try {
            co_await sendDelete(table, keyColumn, ids, false);
        } catch (...) {
            error = std::current_exception();
        }

        if (!error) {
            // The operations are completed before the stop check and the file cleanup, so neither
            // can leave rows queued that the backend has already deleted.
            m_run.complete(operationsOf(batch));
            remaining.erase(remaining.begin(), remaining.begin() + std::ptrdiff_t(count));
            breadcrumb(QStringLiteral("✅ Delete batch of %1 items succeeded for %2").arg(count).arg(table));
            // Resets the failure count and lets the size recover: after a drop to 15 the next
            // batch takes 18, then 21, up to 30.
            sizing.succeeded();
            m_run.ensureMayContinue();
            co_await deleteFilesOfDeletedRecords(table, ids);
            continue;
        }

        const QString text = syncErrorText(error);
        lastError = text;
        const SyncErrorType type = SyncErrorAnalyzer::analyzeError(error);
        // Asked before the permanent test, so rows reported as gone complete instead of being
        // noted as unsynced. The failure count and the size stay as they are.
        if (isAlreadyDeleted(error)) {
            breadcrumb(QStringLiteral("🗑️ Items already deleted or never existed, removing from queue: ")
                + idList(ids));
            m_run.complete(operationsOf(batch));
            remaining.erase(remaining.begin(), remaining.begin() + std::ptrdiff_t(count));
            cleaned += int(count);
            m_run.ensureMayContinue();
            co_await deleteFilesOfDeletedRecords(table, ids);
            continue;
        }
        if (type == SyncErrorType::permanent) {
            // A refused delete (a row still referenced, a violated rule) did not happen: the operations
            // stay queued and the next batch goes on.
            report(QStringLiteral("❌ Delete batch refused for %1 (permanent error, kept queued): %2")
                       .arg(table, text));
            for (const Pending &entry : batch)
                m_run.noteUnsynced(entry.operation, text);
            // The refused rows leave the list but not the queue, so the next batch starts behind
            // them. A refusal does not count towards the three failures.
            remaining.erase(remaining.begin(), remaining.begin() + std::ptrdiff_t(count));
            continue;
        }

        // The failed batch stays at the front, so the next round sends the same rows again in a
        // smaller group.
        const bool goOn = sizing.failed();
        report(QStringLiteral("❌ Delete batch failed for %1 (%2 error, attempt %3): %4")
                   .arg(table, syncErrorTypeName(type))
                   .arg(sizing.failures())
                   .arg(text));
        if (!goOn) {
            core::Logger::log(
                QStringLiteral("❌ Too many consecutive delete failures for %1, aborting").arg(table),
                core::LogLevel::error, text);
            break;
        }
    }

    // Rows are left here only when the loop gave up. With four left each gets a request of its
    // own, so one bad row no longer holds back the others; with five or more all are noted with
    // the last error.
    if (!remaining.empty() && remaining.size() < std::size_t(standardMinSize)) {
        for (const Pending &entry : remaining) {
            m_run.ensureMayStartBatch();
            if (!m_run.isStillQueued(entry.operation))
                continue;
            // Named lists: GCC 12 cannot keep a braced list alive across co_await.
            const QStringList single {entry.id};
            const std::vector<SyncOperation> done {entry.operation};
            std::exception_ptr error;
            try {
                co_await sendDelete(table, keyColumn, single, true);
            } catch (...) {
                error = std::current_exception();
            }
            if (!error) {
                m_run.complete(done);
                m_run.ensureMayContinue();
                co_await deleteFilesOfDeletedRecords(table, single);
                continue;
            }
            const QString text = syncErrorText(error);
            if (isAlreadyDeleted(error)) {
                m_run.complete(done);
                breadcrumb(QStringLiteral("🗑️ Skipped delete for non-existent item: ") + entry.id);
                // Counts rows that the backend reported as gone, in batches and singly, for the
                // closing log line.
                ++cleaned;
                m_run.ensureMayContinue();
                co_await deleteFilesOfDeletedRecords(table, single);
            } else {
                reportException(QStringLiteral("❌ Individual delete failed for %1: %2").arg(entry.id, text));
                // A single delete gets no second try in this pass.
                m_run.noteUnsynced(entry.operation, text);
            }
        }
    } else {
        for (const Pending &entry : remaining)
            m_run.noteUnsynced(entry.operation, lastError);
    }

    if (cleaned > 0)
        core::Logger::log(QStringLiteral("🗑️ Cleaned up %1 permanently failed delete operations for %2")
                              .arg(cleaned)
                              .arg(table),
            core::LogLevel::info);
    // URLs of records that were not deleted are dropped with the table's entry, and their files
    // stay.
    m_filesOfDeletedRecords.erase(table);
}

// Deletes properties in an order that puts children before parents. It groups the operations by
// id, reads the parent links from the backend, sorts the ids and sends them in batches. A problem
// before or during the sending leaves the operations that are not yet done noted as unsynced.
QCoro::Task<> SyncDeletePass::processHierarchicalDeleteBatchAdaptive(std::vector<SyncOperation> operations)
{
    const QString table = QStringLiteral("properties");
    const QString keyColumn = QStringLiteral("property_id");
    core::Logger::log(QStringLiteral("Executing adaptive hierarchical DELETE for properties with %1 items.")
                          .arg(operations.size()),
        core::LogLevel::debug);

    // Each id with every queued delete of it, in queue order.
    QStringList ids;
    // Two queued deletes of one property become a single id in the request, and both operations
    // are completed by its success.
    std::map<QString, std::vector<SyncOperation>> operationsOf;
    for (const SyncOperation &operation : operations) {
        const std::optional<QString> id = deleteId(operation, keyColumn);
        if (!id) {
            m_run.noteUnsynced(operation, noIdReason);
            continue;
        }
        if (!operationsOf.contains(*id))
            ids.append(*id);
        operationsOf[*id].push_back(operation);
    }
    if (ids.isEmpty())
        co_return;

    // Goes by id, so each operation grouped under it gets the reason.
    auto noteAllUnsynced = [&](const QStringList &left, const QString &reason) {
        for (const QString &id : left) {
            for (const SyncOperation &operation : operationsOf[id])
                m_run.noteUnsynced(operation, reason);
        }
    };
    auto failAll = [&](const QStringList &left, const std::exception_ptr &error) {
        const QString text = syncErrorText(error);
        core::Logger::log(
            QStringLiteral("❌ Hierarchical DELETE failed: ") + text, core::LogLevel::error, text);
        noteAllUnsynced(left, text);
    };

    // A property the backend returned no row for has no entry here; the sort treats it like one
    // without a parent.
    std::map<QString, std::optional<QString>> parentOf;
    std::exception_ptr readError;
    try {
        // The rows of all runs land in one map, so a parent and child read in different runs are
        // still linked.
        for (const QStringList &run : keyRuns(ids)) {
            m_run.ensureMayContinue();
            TableQuery query = m_run.storeClient().from(table);
            query.select(QStringLiteral("property_id, parent_id")).in(keyColumn, filterValues(run));
            QCoro::Task<core::OrderedJson> read = m_run.step(query.fetch());
            const core::OrderedJson rows = co_await std::move(read);
            for (const core::OrderedJson &row : rows) {
                const std::optional<QString> id = core::jsonString(row, "property_id");
                if (id)
                    parentOf[*id] = core::jsonString(row, "parent_id");
            }
        }
    } catch (const SyncStoppedException &) {
        throw;
    } catch (...) {
        readError = std::current_exception();
    }
    // Without the parent links no order is known, so no delete is sent and every id is noted.
    if (readError) {
        failAll(ids, readError);
        co_return;
    }

    QStringList remaining = sortPropertiesForDeletion(ids, parentOf);
    std::exception_ptr unexpected;
    try {
        // Does not grow again: after a failure at 10 the size stays at 5 even when later batches
        // succeed. A success still resets the failure count.
        AdaptiveBatch sizing(propertyStartSize, propertyMinSize, AdaptiveBatch::Growth::none);
        QString lastError;
        while (!remaining.isEmpty()) {
            m_run.ensureMayStartBatch();
            // A delete cancelled since the batch was read is not sent; an id none of whose deletes
            // is still queued drops out.
            for (qsizetype i = 0; i < remaining.size() && i < sizing.size();) {
                std::vector<SyncOperation> &queued = operationsOf[remaining[i]];
                // The list is pruned in place, so completing or noting this id later covers only
                // operations that are still queued.
                std::erase_if(queued, [this](const SyncOperation &op) { return !m_run.isStillQueued(op); });
                if (queued.empty())
                    remaining.removeAt(i);
                else
                    ++i;
            }
            if (remaining.isEmpty())
                break;
            // Taken from the front, which keeps the sorted order across batches.
            const QStringList batch = remaining.mid(0, sizing.size());
            std::exception_ptr error;
            try {
                co_await sendDelete(table, keyColumn, batch, false);
            } catch (...) {
                error = std::current_exception();
            }
            if (!error) {
                // Shortened before the steps that may throw, so that an unexpected error further
                // down does not note deleted properties as unsynced.
                remaining.remove(0, batch.size());
                std::vector<SyncOperation> done;
                for (const QString &id : batch)
                    done.insert(done.end(), operationsOf[id].begin(), operationsOf[id].end());
                m_run.complete(std::move(done));
                breadcrumb(QStringLiteral("✅ Hierarchical delete batch of %1 succeeded").arg(batch.size()));
                m_run.ensureMayContinue();
                co_await deleteFilesOfDeletedRecords(table, batch);
                // Follows every successful batch, the last one included, and goes through step()
                // like the requests.
                QCoro::Task<> pause = m_run.step(m_run.clock().sleep(propertyBatchPause));
                co_await std::move(pause);
                sizing.succeeded();
                continue;
            }
            lastError = syncErrorText(error);
            // Each failed batch counts here, whatever the kind of error. The batch is retried and
            // not skipped, because ids further back may be parents of those in it.
            const bool goOn = sizing.failed();
            report(QStringLiteral("❌ Hierarchical delete batch failed (attempt %1): %2")
                       .arg(sizing.failures())
                       .arg(lastError));
            if (!goOn) {
                core::Logger::log(QStringLiteral("❌ Too many failures in hierarchical delete, aborting"),
                    core::LogLevel::error, lastError);
                break;
            }
        }

        // Only the deleted properties leave the queue; the others wait for the next sync.
        if (!remaining.isEmpty()) {
            report(QStringLiteral("⚠️ %1 properties remain undeleted").arg(remaining.size()));
            noteAllUnsynced(remaining, lastError);
        } else {
            core::Logger::log(
                QStringLiteral("✅ Hierarchical DELETE completed successfully"), core::LogLevel::info);
        }
    } catch (const SyncStoppedException &) {
        throw;
    } catch (...) {
        // The remaining list lives outside the try block so that exactly the ids not yet deleted
        // can be noted after it.
        unexpected = std::current_exception();
    }
    if (unexpected)
        failAll(remaining, unexpected);
    m_filesOfDeletedRecords.erase(table);
}

// Orders ids so that a property follows its descendants in the list, by placing an id only after
// its children have been visited. For A, B and C, with B under A and C under B, the visit starts
// at A, goes down to C and yields C, B, A.
QStringList sortPropertiesForDeletion(
    const QStringList &ids, const std::map<QString, std::optional<QString>> &parentOf)
{
    const QSet<QString> inSet(ids.begin(), ids.end());
    // Gives the same empty answer for an unknown id and for one known to have no parent.
    auto parent = [&](const QString &id) -> std::optional<QString> {
        const auto found = parentOf.find(id);
        return found == parentOf.end() ? std::nullopt : found->second;
    };

    QStringList result;
    QSet<QString> placed;
    QSet<QString> onPath;
    std::function<void(const QString &)> visit = [&](const QString &id) {
        if (placed.contains(id) || onPath.contains(id))
            return;
        onPath.insert(id);
        // Children are found by scanning the given ids, so siblings keep the order in which they
        // were queued. The cost grows with the square of the number of ids.
        for (const QString &child : ids) {
            if (child != id && parent(child) == id)
                visit(child);
        }
        onPath.remove(id);
        placed.insert(id);
        result.append(id);
    };
    // Starts from the ids whose parent is missing or not being deleted here; ids below them are
    // reached through the visit.
    for (const QString &id : ids) {
        const std::optional<QString> up = parent(id);
        if (!up || !inSet.contains(*up))
            visit(id);
    }
    // Ids in a loop of parent links are not reached from any starting point. With A under B and B
    // under A, both are added here in their given order, so no id is lost.
    for (const QString &id : ids) {
        if (!placed.contains(id)) {
            placed.insert(id);
            result.append(id);
        }
    }
    return result;
}

} // namespace store
