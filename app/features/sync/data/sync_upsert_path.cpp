// Upsert path of the sync: every queued insert or update is uploaded as the entity's current local
// row in its backend form, table by table, in adaptive batches (properties parent first).

#include "features/sync/data/sync_upsert_path.h"

#include "features/sync/data/adaptive_batch.h"
#include "features/sync/data/sync_media.h"
#include "features/sync/data/sync_run.h"

#include "features/sync/data/sync_internal.h"

#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/logger.h"
#include "store/backend_client.h"
#include "store/vadar_repository.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <deque>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace store {

namespace {

using sync_internal::report;

constexpr int maxBatchSize = 50;
constexpr int minBatchSize = 5;
// Operations left after the failures that are still tried one by one.
constexpr std::size_t maxIndividualLeftovers = 4;
// Rows of the property passes read ahead at a time.
constexpr std::size_t rowsPerPrefetch = 100;
// A hierarchy pass goes up in one request while its rows' JSON text stays within this size (a quarter
// of the stand-in backend's default body limit); a wider level is split into requests of about it.
constexpr std::size_t propertyBytesPerRequest = 2 * 1024 * 1024;

const QString checkMark = QStringLiteral("✅");
const QString crossMark = QStringLiteral("❌");
const QString warningSign = QStringLiteral("⚠️");
const QString pauseSign = QStringLiteral("⏸️");

using sync_internal::breadcrumb;

// About the length of the value's JSON text: strings counted as they are, each value with its
// punctuation.
std::size_t approximateJsonSize(const core::OrderedJson &value)
{
    switch (value.type()) {
    case core::OrderedJson::value_t::object: {
        std::size_t size = 2;
        for (auto it = value.begin(); it != value.end(); ++it)
            size += it.key().size() + 4 + approximateJsonSize(it.value());
        return size;
    }
    case core::OrderedJson::value_t::array: {
        std::size_t size = 2;
        for (const core::OrderedJson &item : value)
            size += 1 + approximateJsonSize(item);
        return size;
    }
    case core::OrderedJson::value_t::string:
        return value.get_ref<const std::string &>().size() + 2;
    default:
        return 24;
    }
}

// The run of ids from `from` on whose payloads are about `bytes` long at most (one id at least):
// the end of the run. A wide level is cut run by run, as its requests go.
qsizetype payloadRunEnd(const QStringList &ids, qsizetype from,
    const std::unordered_map<QString, std::size_t> &payloadSizes, std::size_t bytes)
{
    std::size_t size = 0;
    qsizetype end = from;
    for (; end < ids.size(); ++end) {
        const std::size_t rowSize = payloadSizes.at(ids[end]) + 1;
        if (end > from && size + rowSize > bytes)
            break;
        size += rowSize;
    }
    return end;
}

using Gap = SyncUpsertPass::LocalPayload::Gap;

// A list built here rather than from braces: GCC 12 miscompiles initializer lists in coroutines.
std::vector<SyncOperation> onlyOperation(const SyncOperation &operation)
{
    return std::vector<SyncOperation>(1, operation);
}

template<class Operations>
QStringList entityIdsOf(const Operations &operations, std::size_t from = 0,
    std::size_t count = std::numeric_limits<std::size_t>::max())
{
    QStringList ids;
    for (std::size_t i = from; i < operations.size() && i - from < count; ++i)
        ids.append(operations[i].entityId);
    return ids;
}

void eraseByQueueId(std::deque<SyncOperation> &pending, qint64 queueId)
{
    const auto found = std::ranges::find(pending, queueId, &SyncOperation::queueId);
    if (found != pending.end())
        pending.erase(found);
}

} // namespace

QCoro::Task<> SyncUpsertPass::processUpsertBatch(QString table, std::vector<SyncOperation> operations)
{
    if (operations.empty())
        co_return;
    std::exception_ptr failure;
    try {
        if (table == QLatin1String("properties"))
            co_await processHierarchicalUpsertBatch(std::move(operations));
        else
            co_await processStandardUpsertBatchAdaptive(std::move(table), std::move(operations));
    } catch (...) {
        failure = std::current_exception();
    }
    clearPrefetchedRows();
    // What went up leaves the queue, also when the table's run ended early.
    if (!failure) {
        m_run.finishTable();
        co_return;
    }
    try {
        m_run.flushCompletions();
    } catch (...) {
        // The rows stay queued and go up again at the next sync; the run's own error is the one told.
    }
    std::rethrow_exception(failure);
}

SyncUpsertPass::SyncUpsertPass(SyncRun &run, SyncMedia &media) : m_run(run), m_media(media) { }

QCoro::Task<std::vector<SyncOperation>> SyncUpsertPass::dedupeUpserts(std::vector<SyncOperation> operations)
{
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    std::vector<SyncOperation> kept;
    kept.reserve(operations.size());
    std::unordered_map<QString, std::size_t> indexOfEntity;
    indexOfEntity.reserve(operations.size());
    for (std::size_t index = 0; index < operations.size(); ++index) {
        if (index > 0 && m_run.turnIsDue(sinceTurn)) {
            QCoro::Task<> turn = m_run.letEventLoopTurn(sinceTurn);
            co_await std::move(turn);
        }
        SyncOperation &operation = operations[index];
        const auto [found, added] = indexOfEntity.try_emplace(operation.entityId, kept.size());
        if (added)
            kept.push_back(std::move(operation));
        else if (operation.queueId > kept[found->second].queueId)
            kept[found->second] = std::move(operation);
    }
    // An entry per operation in each.
    QCoro::Task<> releasing
        = m_run.releaseGivingWay(sinceTurn, std::move(indexOfEntity), std::move(operations));
    co_await std::move(releasing);
    co_return kept;
}

QCoro::Task<> SyncUpsertPass::upsertRows(QString table, const core::OrderedJson &rows, QStringList readAhead)
{
    // Building the payloads awaited lookups and uploads: the run may have stopped meanwhile.
    m_run.ensureMayContinue();
    TableQuery query = m_run.mainClient().from(table);
    query.timeout(m_run.settings().requestTimeout);
    QCoro::Task<> upload = m_run.step(query.upsertMergingColumns(rows));
    // While the request is on its way: the previous batch's sent marks are committed and the next
    // batch's rows read. A failed commit fails this upload once it has ended (its rows go up again).
    std::exception_ptr marksFailure;
    try {
        m_run.writeHeldMarks();
    } catch (...) {
        marksFailure = std::current_exception();
    }
    if (!marksFailure && !readAhead.isEmpty())
        prefetchLocalRows(table, readAhead);
    co_await std::move(upload);
    if (marksFailure)
        std::rethrow_exception(marksFailure);
}

QCoro::Task<> SyncUpsertPass::processStandardUpsertBatchAdaptive(
    QString table, std::vector<SyncOperation> operations)
{
    core::Logger::log(QStringLiteral("Executing adaptive UPSERT batch for %1 with %2 items.")
                          .arg(table)
                          .arg(operations.size()),
        core::LogLevel::debug);
    QCoro::Task<std::vector<SyncOperation>> deduping = dedupeUpserts(std::move(operations));
    std::vector<SyncOperation> work = co_await std::move(deduping);
    const QStringList entityIds = entityIdsOf(work);
    co_await m_media.prefetchRemoteFileState(table, entityIds);

    std::deque<SyncOperation> pending(
        std::make_move_iterator(work.begin()), std::make_move_iterator(work.end()));
    work.clear();
    AdaptiveBatch batch(maxBatchSize, minBatchSize);
    QString lastFailure;
    while (!pending.empty()) {
        m_run.ensureMayStartBatch();
        const std::vector<SyncOperation> chunk(
            pending.begin(), pending.begin() + std::min<std::ptrdiff_t>(batch.size(), pending.size()));
        core::OrderedJson payloads = core::OrderedJson::array();
        std::vector<SyncOperation> uploads;
        std::vector<SyncOperation> vanished;
        const QStringList chunkIds = entityIdsOf(chunk);
        if (!holdsPrefetchedRows(table, chunkIds))
            prefetchLocalRows(table, chunkIds);
        for (const SyncOperation &operation : chunk) {
            LocalPayload built;
            std::optional<DeferSyncException> deferral;
            if (std::optional<LocalPayload> ready = readyLocalPayload(table, operation.entityId)) {
                built = std::move(*ready);
            } else {
                try {
                    built = co_await getCompleteLocalModelAsPayload(table, operation.entityId);
                } catch (const DeferSyncException &exception) {
                    deferral = exception;
                }
            }
            if (deferral) {
                breadcrumb(pauseSign + QStringLiteral(" Deferring ") + operation.entityType + QLatin1Char('/')
                        + operation.entityId + QStringLiteral(": ") + deferral->message(),
                    core::LogLevel::info);
                m_run.noteUnsynced(operation, deferral->message());
                eraseByQueueId(pending, operation.queueId);
            } else if (built.payload) {
                payloads.push_back(std::move(*built.payload));
                uploads.push_back(operation);
            } else {
                eraseByQueueId(pending, operation.queueId);
                // Only an entity that is gone leaves the queue; a payment always stays.
                if (built.gap == Gap::entityMissing && table != QLatin1String("lease_payments"))
                    vanished.push_back(operation);
                else
                    m_run.noteUnsynced(operation, built.reason);
            }
        }

        if (!vanished.empty())
            m_run.completeLater(vanished);
        if (payloads.empty())
            continue;

        std::exception_ptr failure;
        try {
            // The next chunk should this one go up: its operations follow the uploads in the list.
            QCoro::Task<> upload = upsertRows(
                table, payloads, entityIdsOf(pending, uploads.size(), std::size_t(batch.sizeAfterSuccess())));
            co_await std::move(upload);
            for (std::size_t i = 0; i < uploads.size(); ++i) {
                if (m_media.needsFinalizing(table, uploads[i].entityId, payloads[i]))
                    co_await m_media.finalizeMediaSync(table, uploads[i].entityId, payloads[i]);
            }
            m_run.completeAfterNextSend(uploads);
        } catch (const SyncStoppedException &) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }

        if (!failure) {
            for (const SyncOperation &operation : uploads)
                eraseByQueueId(pending, operation.queueId);
            breadcrumb(QStringLiteral("Batch of %1 items synced for %2").arg(uploads.size()).arg(table),
                core::LogLevel::info);
            batch.succeeded();
            continue;
        }

        const QString errorText = syncErrorText(failure);
        if (SyncErrorAnalyzer::analyzeError(failure) == SyncErrorType::permanent) {
            // One bad row must not drop the others: each goes up alone, and one that still fails
            // stays queued.
            for (const SyncOperation &operation : uploads) {
                eraseByQueueId(pending, operation.queueId);
                co_await processSingleEntityIndividually(table, operation.entityId, operation);
            }
            continue;
        }
        lastFailure = errorText;
        const bool goOn = batch.failed();
        report(QStringLiteral("Batch sync failed (%1): %2").arg(batch.failures()).arg(errorText));
        if (!goOn)
            break;
    }

    if (pending.empty())
        co_return;
    if (pending.size() <= maxIndividualLeftovers) {
        const std::vector<SyncOperation> leftovers(pending.begin(), pending.end());
        for (const SyncOperation &operation : leftovers)
            co_await processSingleEntityIndividually(table, operation.entityId, operation);
        co_return;
    }
    for (const SyncOperation &operation : pending)
        m_run.noteUnsynced(operation,
            QStringLiteral("Batch sync failed %1 times: %2")
                .arg(AdaptiveBatch::failuresThatEndTheLoop)
                .arg(lastFailure));
}

QCoro::Task<> SyncUpsertPass::processHierarchicalUpsertBatch(std::vector<SyncOperation> operations)
{
    const QString table = QStringLiteral("properties");
    core::Logger::log(
        QStringLiteral("Executing hierarchical UPSERT for properties with %1 items.").arg(operations.size()),
        core::LogLevel::debug);
    QCoro::Task<std::vector<SyncOperation>> deduping = dedupeUpserts(std::move(operations));
    std::vector<SyncOperation> work = co_await std::move(deduping);
    QStringList entityIds = entityIdsOf(work);
    co_await m_media.prefetchRemoteFileState(table, entityIds);
    core::Logger::log(
        checkMark + QStringLiteral(" Prefetched file state for %1 properties").arg(entityIds.size()));

    // Insertion order of the payloads is the order of the passes; the maps are only looked up, several
    // times for each property.
    QStringList payloadIds;
    std::unordered_map<QString, core::OrderedJson> payloads;
    payloads.reserve(work.size());
    // Into `work`, which outlives the passes.
    std::unordered_map<QString, const SyncOperation *> operationOf;
    operationOf.reserve(work.size());
    // Read once from each payload, for every pass and request that follows.
    std::unordered_map<QString, std::optional<QString>> parentOf;
    parentOf.reserve(work.size());
    std::unordered_map<QString, std::size_t> payloadSizes;
    payloadSizes.reserve(work.size());
    QStringList parents;
    QSet<QString> parentSet;
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    for (std::size_t index = 0; index < work.size(); ++index) {
        const SyncOperation &operation = work[index];
        m_run.ensureMayStartBatch();
        const QString &id = operation.entityId;
        if (index % rowsPerPrefetch == 0) {
            // Each read ahead is about a millisecond of work; the window paints between them.
            if (index > 0 && m_run.turnIsDue(sinceTurn)) {
                QCoro::Task<> turn = m_run.letEventLoopTurn(sinceTurn);
                co_await std::move(turn);
                m_run.ensureMayStartBatch();
            }
            prefetchLocalRows(table, entityIdsOf(work, index, rowsPerPrefetch));
        }
        LocalPayload built;
        std::optional<DeferSyncException> deferral;
        if (std::optional<LocalPayload> ready = readyLocalPayload(table, id)) {
            built = std::move(*ready);
        } else {
            try {
                built = co_await getCompleteLocalModelAsPayload(table, id);
            } catch (const DeferSyncException &exception) {
                deferral = exception;
            }
        }
        if (deferral) {
            breadcrumb(pauseSign + QStringLiteral(" Deferring property ") + id + QStringLiteral(": ")
                    + deferral->message(),
                core::LogLevel::info);
            m_run.noteUnsynced(operation, deferral->message());
            continue;
        }
        if (!built.payload) {
            if (built.gap == Gap::entityMissing) {
                report(warningSign + QStringLiteral(" Local property model not found for ") + id
                    + QStringLiteral(", removing from queue"));
                m_run.completeLater(onlyOperation(operation));
            } else {
                // The user's write waits until its parent is stored (or the row reads again).
                m_run.noteUnsynced(operation, built.reason);
            }
            continue;
        }
        if (!payloads.contains(id))
            payloadIds.append(id);
        std::optional<QString> parent = core::jsonString(*built.payload, "parent_id");
        if (parent && !parentSet.contains(*parent)) {
            parentSet.insert(*parent);
            parents.append(*parent);
        }
        parentOf.insert_or_assign(id, std::move(parent));
        payloadSizes.insert_or_assign(id, approximateJsonSize(*built.payload));
        payloads[id] = std::move(*built.payload);
        operationOf.insert_or_assign(id, &operation);
        breadcrumb(checkMark + QStringLiteral(" Prepared payload for property ") + id, core::LogLevel::debug);
    }

    if (payloads.empty()) {
        core::Logger::log(QStringLiteral("No valid local property models found for hierarchical sync"),
            core::LogLevel::warning);
        co_return;
    }

    // Sized at once: grown part by part, a rehash of the whole set holds the loop for tens of
    // milliseconds.
    std::unordered_set<QString> synced;
    synced.reserve(work.size());
    if (!parents.isEmpty()) {
        std::exception_ptr failure;
        try {
            for (const QStringList &run : keyRuns(parents)) {
                std::vector<FilterValue> ids(run.begin(), run.end());
                TableQuery query = m_run.mainClient().from(table);
                query.select(QStringLiteral("property_id")).in(QStringLiteral("property_id"), ids);
                query.timeout(m_run.settings().requestTimeout);
                QCoro::Task<core::OrderedJson> read = m_run.step(query.fetch());
                const core::OrderedJson rows = co_await std::move(read);
                for (const core::OrderedJson &row : rows) {
                    if (const std::optional<QString> id = core::jsonString(row, "property_id"))
                        synced.insert(*id);
                }
            }
        } catch (const SyncStoppedException &) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            core::Logger::log(
                QStringLiteral("Could not pre-fetch parent statuses: ") + syncErrorText(failure),
                core::LogLevel::warning);
    }

    QStringList remaining = payloadIds;
    int pass = 1;
    while (!remaining.isEmpty()) {
        m_run.ensureMayContinue();
        QStringList ready;
        QStringList waiting;
        // A wide level is told apart in pieces, the event loop turning between them: nothing but this
        // pass changes what that reads.
        sinceTurn.restart();
        for (qsizetype index = 0; index < remaining.size(); ++index) {
            if (index % rowsPerPrefetch == 0 && m_run.turnIsDue(sinceTurn)) {
                QCoro::Task<> turn = m_run.letEventLoopTurn(sinceTurn);
                co_await std::move(turn);
            }
            const QString &id = remaining.at(index);
            const std::optional<QString> &parent = parentOf.at(id);
            if (!parent || synced.contains(*parent))
                ready.append(id);
            else
                waiting.append(id);
        }
        if (ready.isEmpty())
            break;

        breadcrumb(QStringLiteral("Pass %1: Syncing %2 properties...").arg(pass).arg(ready.size()),
            core::LogLevel::debug);
        // A wide level goes up in several requests, each small enough for the backend to take.
        for (qsizetype from = 0; from < ready.size();) {
            const qsizetype end = payloadRunEnd(ready, from, payloadSizes, propertyBytesPerRequest);
            const QStringList part = ready.mid(from, end - from);
            from = end;
            m_run.ensureMayStartBatch();
            core::OrderedJson rows = core::OrderedJson::array();
            std::vector<SyncOperation> partOperations;
            for (const QString &id : part) {
                // Only the waiting ids' payloads are read in later passes.
                rows.push_back(std::move(payloads.at(id)));
                partOperations.push_back(*operationOf.at(id));
            }
            std::exception_ptr failure;
            try {
                co_await upsertRows(table, rows);
                for (qsizetype i = 0; i < part.size(); ++i) {
                    if (m_media.needsFinalizing(table, part[i], rows[std::size_t(i)]))
                        co_await m_media.finalizeMediaSync(table, part[i], rows[std::size_t(i)]);
                }
                m_run.completeAfterNextSend(partOperations);
            } catch (const SyncStoppedException &) {
                throw;
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) {
                synced.insert(part.begin(), part.end());
                breadcrumb(checkMark
                        + QStringLiteral(" Pass %1 successful (%2 properties)").arg(pass).arg(part.size()),
                    core::LogLevel::info);
            } else {
                report(crossMark
                    + QStringLiteral(" Pass %1 batch failed: %2. Falling back to individual processing.")
                          .arg(pass)
                          .arg(syncErrorText(failure)));
                for (const QString &id : part) {
                    co_await processSingleEntityIndividually(table, id, *operationOf.at(id));
                    synced.insert(id);
                }
            }
            // Thousands of payloads of many members each.
            sinceTurn.restart();
            QCoro::Task<> releasing = m_run.releaseGivingWay(sinceTurn,
                std::move(rows.get_ref<core::OrderedJson::array_t &>()), std::move(partOperations));
            co_await std::move(releasing);
        }
        remaining = waiting;
        ++pass;
    }

    if (remaining.isEmpty()) {
        // Several containers of an entry per property: freed at once they would hold the event loop
        // for a quarter of a second on a large portfolio.
        sinceTurn.restart();
        QCoro::Task<> releasing = m_run.releaseGivingWay(sinceTurn, std::move(payloads), std::move(parentOf),
            std::move(payloadSizes), std::move(operationOf), std::move(synced), std::move(parentSet),
            std::move(parents), std::move(payloadIds), std::move(work), std::move(entityIds));
        co_await std::move(releasing);
        co_return;
    }
    const QString circular = QStringLiteral(" Circular dependency or missing parent detected.")
        + QStringLiteral(" Processing remaining %1 items individually.").arg(remaining.size());
    core::Logger::log(warningSign + circular, core::LogLevel::warning);
    for (const QString &id : remaining)
        co_await processSingleEntityIndividually(table, id, *operationOf.at(id));
}

QCoro::Task<> SyncUpsertPass::processSingleEntityIndividually(
    QString table, QString entityId, SyncOperation operation)
{
    // A run stopped by its time-out, the user or a change of account sends nothing more.
    m_run.ensureMayStartBatch();
    std::exception_ptr failure;
    try {
        LocalPayload built = co_await getCompleteLocalModelAsPayload(table, entityId);
        if (!built.payload) {
            m_run.noteUnsynced(operation, built.reason);
            co_return;
        }
        core::OrderedJson rows = core::OrderedJson::array();
        rows.push_back(*built.payload);
        co_await upsertRows(table, rows);
        co_await m_media.finalizeMediaSync(table, entityId, *built.payload);
        m_run.completeAfterNextSend(onlyOperation(operation));
        core::Logger::log(checkMark + QStringLiteral(" Individual sync for ") + table + QLatin1Char('/')
            + entityId + QStringLiteral(" succeeded"));
    } catch (const SyncStoppedException &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const QString error = syncErrorText(failure);
    core::Logger::log(crossMark + QStringLiteral(" Individual sync failed for ") + table + QLatin1Char('/')
            + entityId + QStringLiteral(": ") + error,
        core::LogLevel::error, error);
    QString reason = error;
    try {
        std::rethrow_exception(failure);
    } catch (const DeferSyncException &deferral) {
        reason = deferral.message();
    } catch (...) {
    }
    m_run.noteUnsynced(operation, reason);
}

} // namespace store
