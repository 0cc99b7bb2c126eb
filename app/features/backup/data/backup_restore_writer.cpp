#include "features/backup/data/backup_restore_writer.h"

#include "core/app_exception.h"
#include "core/async_lock.h"
#include "core/crash_reporter.h"
#include "core/database.h"
#include "core/event_loop_turn.h"
#include "core/held_transaction.h"
#include "core/logger.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "core/triggers_off.h"
#include "core/wal_checkpoint.h"
#include "features/lease/data/models/agreement_model_mapper.h"
#include "features/lease/data/models/contract_model_mapper.h"
#include "features/lease/data/models/payment_model_mapper.h"
#include "features/lease/data/models/tenant_model_mapper.h"
#include "features/properties/data/models/property_log_model_mapper.h"
#include "features/properties/data/models/property_model_mapper.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property.h"
#include "store/models/property_log.h"
#include "store/models/tenant.h"
#include "store/stored_field_slice.h"
#include "store/vadar_repository.h"

#include <QSet>

#include <functional>

namespace backup {
namespace {

// One record kind of a backup: its store model, the field and backend column of its id, and how
// a backup record becomes a re-owned store row.
struct RestoreKindFacts {
    ImportStage stage;
    const char *name; // in progress texts
    const char *idField; // the store model's field
    const char *remoteKey; // the backend column of queued requests
};

std::optional<QString> restoreRowId(const store::Property &row)
{
    return row.propertyId;
}
std::optional<QString> restoreRowId(const store::Tenant &row)
{
    return row.tenantId;
}
std::optional<QString> restoreRowId(const store::Contract &row)
{
    return row.contractId;
}
std::optional<QString> restoreRowId(const store::Agreement &row)
{
    return row.agreementId;
}
std::optional<QString> restoreRowId(const store::Payment &row)
{
    return row.paymentId;
}
std::optional<QString> restoreRowId(const store::PropertyLog &row)
{
    return row.logId;
}

std::optional<QString> restoreRecordId(const properties::PropertyModel &record)
{
    return record.propertyId;
}
std::optional<QString> restoreRecordId(const lease::TenantModel &record)
{
    return record.tenantId;
}
std::optional<QString> restoreRecordId(const lease::ContractModel &record)
{
    return record.contractId;
}
std::optional<QString> restoreRecordId(const lease::AgreementModel &record)
{
    return record.agreementId;
}
std::optional<QString> restoreRecordId(const lease::PaymentModel &record)
{
    return record.paymentId;
}
std::optional<QString> restoreRecordId(const properties::PropertyLogModel &record)
{
    return record.id.isEmpty() ? std::nullopt : std::optional<QString>(record.id);
}

store::Property restoredRow(const properties::PropertyModel &record, const QString &owner,
    core::DateTime start, const core::Clock &clock)
{
    properties::PropertyModel::Changes changes;
    changes.userId = owner;
    changes.updatedAt = start;
    return properties::PropertyModelMapper::toStoreModel(record.copyWith(changes), clock);
}
store::Tenant restoredRow(
    const lease::TenantModel &record, const QString &owner, core::DateTime start, const core::Clock &clock)
{
    lease::TenantModel::Changes changes;
    changes.userId = owner;
    changes.updatedAt = start;
    return lease::TenantModelMapper::toStoreModel(record.copyWith(changes), clock);
}
store::Contract restoredRow(
    const lease::ContractModel &record, const QString &owner, core::DateTime start, const core::Clock &clock)
{
    lease::ContractModel::Changes changes;
    changes.userId = owner;
    changes.updatedAt = start;
    return lease::ContractModelMapper::toStoreModel(record.copyWith(changes), clock);
}
store::Agreement restoredRow(
    const lease::AgreementModel &record, const QString &owner, core::DateTime start, const core::Clock &clock)
{
    lease::AgreementModel::Changes changes;
    changes.userId = owner;
    changes.updatedAt = start;
    return lease::AgreementModelMapper::toStoreModel(record.copyWith(changes), true, clock);
}
store::Payment restoredRow(
    const lease::PaymentModel &record, const QString &owner, core::DateTime start, const core::Clock &clock)
{
    lease::PaymentModel::Changes changes;
    changes.userId = owner;
    changes.updatedAt = start;
    return lease::PaymentModelMapper::toStoreModel(record.copyWith(changes), clock);
}
store::PropertyLog restoredRow(const properties::PropertyLogModel &record, const QString &owner,
    core::DateTime start, const core::Clock &clock)
{
    properties::PropertyLog::Changes changes;
    changes.userId = owner;
    changes.updatedAt = start;
    return properties::PropertyLogModelMapper::toStoreModel(record.copyWith(changes), clock);
}

// One record kind of a backup, taken chunk by chunk.
struct RestoreKind {
    const RestoreKindFacts *facts = nullptr;
    std::size_t count = 0;
    // Throws when a record of [start, end) names another owner's local row.
    std::function<void(std::size_t start, std::size_t end)> refuseOtherOwners;
    // Writes [start, end) with their queued upserts and cancels their queued deletions, in the
    // caller's transaction.
    std::function<void(std::size_t start, std::size_t end)> write;
    int *written = nullptr;
};

class RestoreRun {
public:
    // Stored rows whose keys the clear reads in one slice.
    static constexpr int doomedKeySlice = 4000;

    RestoreRun(store::VadarRepository &store, const core::Clock &clock, const QString &owner, int total,
        const ImportProgressReceiver &onProgress)
        : m_store(store), m_clock(clock), m_owner(owner), m_start(clock.now()), m_total(total),
          m_onProgress(onProgress)
    {
    }

    void report(ImportStage stage, const QString &message, int current)
    {
        if (m_onProgress)
            m_onProgress({stage, message, current, m_total});
    }

    // The ids the backup holds of one kind.
    template<class Record>
    static QSet<QString> backupIds(const std::vector<Record> &records)
    {
        QSet<QString> ids;
        for (const Record &record : records) {
            if (const std::optional<QString> id = restoreRecordId(record))
                ids.insert(*id);
        }
        return ids;
    }

    // The keys of the owner's rows of the kind that the backup does not hold, read in slices with
    // a turn after each; the rows it holds are overwritten in place, so their backend rows are
    // never deleted.
    template<class M>
    QCoro::Task<std::vector<qint64>> doomedKeys(
        const RestoreKindFacts &facts, QSet<QString> kept, std::function<QCoro::Task<>()> turn)
    {
        const QStringList fields {
            QStringLiteral("primaryKey"), QStringLiteral("userId"), QString::fromLatin1(facts.idField)};
        std::vector<qint64> keys;
        std::optional<qint64> after = 0;
        while (after) {
            after = store::readFieldSlice<M>(
                m_store.database(), fields, *after, doomedKeySlice, [&](const QStringList &row) {
                    if (row[1] == m_owner && (row[2].isEmpty() || !kept.contains(row[2])))
                        keys.push_back(row[0].toLongLong());
                });
            if (after) {
                QCoro::Task<> turning = turn();
                co_await std::move(turning);
            }
        }
        co_return keys;
    }

    // Deletes the rows of the keys, their backend deletions queued.
    template<class M>
    void removeKeys(std::vector<qint64>::const_iterator begin, std::vector<qint64>::const_iterator end)
    {
        std::vector<core::SqlValue> keys(begin, end);
        m_store.removeBatch(
            m_store.get<M>(store::StoreQuery::whereIn(QStringLiteral("primaryKey"), std::move(keys))));
    }

    template<class M, class Record>
    RestoreKind kind(const std::vector<Record> &records, const RestoreKindFacts &facts, int &written)
    {
        RestoreKind kind;
        kind.facts = &facts;
        kind.count = records.size();
        kind.written = &written;
        kind.refuseOtherOwners = [this, &records, &facts](std::size_t start, std::size_t end) {
            std::vector<core::SqlValue> ids;
            for (std::size_t index = start; index < end; ++index) {
                if (const std::optional<QString> id = restoreRecordId(records[index]))
                    ids.emplace_back(*id);
            }
            refuseOtherOwnersRows<M>(facts, std::move(ids));
        };
        kind.write = [this, &records, &facts](std::size_t start, std::size_t end) {
            std::vector<M> rows;
            rows.reserve(end - start);
            QStringList ids;
            for (std::size_t index = start; index < end; ++index) {
                rows.push_back(restoredRow(records[index], m_owner, m_start, m_clock));
                if (const std::optional<QString> id = restoreRowId(rows.back()))
                    ids.append(*id);
            }
            // One batch a chunk: the same rows and queued requests as an upsert each, with the
            // statements prepared once.
            (void)m_store.upsertBatch(std::move(rows));
            if (!m_listedDeletes)
                m_listedDeletes = m_store.listQueuedDeletes();
            m_store.cancelQueuedDeletes<M>(*m_listedDeletes, ids, QString::fromLatin1(facts.remoteKey));
        };
        return kind;
    }

    // Reports the chunk [start, end) of the kind written; returns the records written of all kinds.
    int chunkWritten(const RestoreKind &kind, std::size_t start, std::size_t end)
    {
        *kind.written += int(end - start);
        m_done += int(end - start);
        const QString name = QString::fromLatin1(kind.facts->name);
        report(kind.facts->stage, QStringLiteral("Importing ") + name + QStringLiteral("…"), m_done);
        core::Logger::log(QStringLiteral("📦 Imported %1: +%2 (%3/%4)")
                              .arg(name)
                              .arg(end - start)
                              .arg(*kind.written)
                              .arg(kind.count),
            core::LogLevel::debug);
        return m_done;
    }
    void reportEmpty(const RestoreKind &kind)
    {
        report(kind.facts->stage,
            QStringLiteral("No ") + QString::fromLatin1(kind.facts->name) + QStringLiteral(" to import"),
            m_done);
    }
    int done() const { return m_done; }
    // The queued deletes listed now, before the clear: it queues deletes of records the backup
    // lacks only, which no chunk cancels, and listing its 100,000 took the first chunk half a second.
    void listQueuedDeletesNow() { m_listedDeletes = m_store.listQueuedDeletes(); }

private:
    // Ids are matched without an owner filter by the store's unique indexes, so a record whose id
    // names another account's local row would overwrite and re-own it.
    template<class M>
    void refuseOtherOwnersRows(const RestoreKindFacts &facts, std::vector<core::SqlValue> ids)
    {
        if (ids.empty())
            return;
        for (const M &existing :
            m_store.get<M>(store::StoreQuery::whereIn(QString::fromLatin1(facts.idField), std::move(ids)))) {
            if (existing.userId && !existing.userId->isEmpty() && *existing.userId != m_owner)
                throw core::AppException(
                    QStringLiteral("The backup holds %1 that belong to another account on this device")
                        .arg(QString::fromLatin1(facts.name)));
        }
    }

    store::VadarRepository &m_store;
    const core::Clock &m_clock;
    QString m_owner;
    core::DateTime m_start;
    int m_total;
    const ImportProgressReceiver &m_onProgress;
    int m_done = 0;
    // Read once, at the first chunk: the queue is not read again for each.
    std::optional<store::QueuedDeletes> m_listedDeletes;
};

// Puts a setting of the connection back from a destructor, where a failure can only be logged.
void putBack(const QString &setting, const std::function<void()> &step) noexcept
{
    try {
        step();
    } catch (const std::exception &error) {
        core::Logger::log(
            setting + QStringLiteral(" could not be put back: ") + QString::fromUtf8(error.what()),
            core::LogLevel::error);
    }
}

// The connection's automatic checkpoint off for as long as it lives, and as it was after: the
// commit that passed its mark copied the logs into the files on the event loop's thread.
class AutomaticCheckpointsOff {
public:
    explicit AutomaticCheckpointsOff(core::Database &db) : m_db(db)
    {
        core::Statement read = m_db.prepare(QStringLiteral("PRAGMA wal_autocheckpoint"));
        m_pages = read.step() ? read.columnInt64(0) : 0;
        if (m_pages > 0)
            m_db.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
    }
    ~AutomaticCheckpointsOff()
    {
        if (m_pages <= 0)
            return;
        putBack(QStringLiteral("The store's automatic checkpoint"),
            [this] { m_db.exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(m_pages)); });
    }
    AutomaticCheckpointsOff(const AutomaticCheckpointsOff &) = delete;
    AutomaticCheckpointsOff &operator=(const AutomaticCheckpointsOff &) = delete;

private:
    core::Database &m_db;
    qint64 m_pages = 0;
};

// The chunks of a kind: [start, end) pairs of at most chunkSize records.
std::vector<std::pair<std::size_t, std::size_t>> chunksOf(std::size_t count)
{
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    for (std::size_t start = 0; start < count; start += BackupRestoreWriter::chunkSize)
        chunks.emplace_back(start, std::min(count, start + std::size_t(BackupRestoreWriter::chunkSize)));
    return chunks;
}

const RestoreKindFacts propertyFacts {ImportStage::properties, "properties", "propertyId", "property_id"};
const RestoreKindFacts tenantFacts {ImportStage::tenants, "tenants", "tenantId", "tenant_id"};
const RestoreKindFacts contractFacts {ImportStage::contracts, "contracts", "contractId", "contract_id"};
const RestoreKindFacts agreementFacts {ImportStage::agreements, "agreements", "agreementId", "agreement_id"};
const RestoreKindFacts paymentFacts {ImportStage::payments, "payments", "paymentId", "payment_id"};
const RestoreKindFacts logFacts {ImportStage::logs, "logs", "logId", "log_id"};

std::vector<RestoreKind> restoreKinds(RestoreRun &run, const BackupDataModel &backup, ImportResult &result)
{
    std::vector<RestoreKind> kinds;
    kinds.push_back(run.kind<store::Property>(backup.propertyModels(), propertyFacts, result.properties));
    kinds.push_back(run.kind<store::Tenant>(backup.tenantModels(), tenantFacts, result.tenants));
    kinds.push_back(run.kind<store::Contract>(backup.contractModels(), contractFacts, result.contracts));
    kinds.push_back(run.kind<store::Agreement>(backup.agreementModels(), agreementFacts, result.agreements));
    kinds.push_back(run.kind<store::Payment>(backup.paymentModels(), paymentFacts, result.payments));
    kinds.push_back(run.kind<store::PropertyLog>(backup.propertyLogModels(), logFacts, result.logs));
    return kinds;
}

void logDone(const ImportResult &result)
{
    core::CrashReporter::instance().captureMessage(QStringLiteral(
        "✅ Fast import done. properties=%1 tenants=%2 contracts=%3 agreements=%4 payments=%5 logs=%6")
                                                       .arg(result.properties)
                                                       .arg(result.tenants)
                                                       .arg(result.contracts)
                                                       .arg(result.agreements)
                                                       .arg(result.payments)
                                                       .arg(result.logs));
}

} // namespace

ImportCancelled::ImportCancelled() : std::runtime_error("the restore was cancelled") { }

QCoro::Task<ImportResult> BackupRestoreWriter::write(
    const BackupDataModel &backup, QString ownerId, bool replaceExisting, ImportWriteControl control)
{
    if (replaceExisting) {
        QCoro::Task<ImportResult> replacing = replace(backup, ownerId, control);
        co_return co_await std::move(replacing);
    }
    const int total = backup.totalRecords();
    RestoreRun run(m_store, m_clock, ownerId, total, control.onProgress);
    ImportResult result;
    std::vector<RestoreKind> kinds = restoreKinds(run, backup, result);
    // A refused backup writes nothing: every id is checked first, giving way between slices.
    for (const RestoreKind &kind : kinds) {
        for (const auto &[start, end] : chunksOf(kind.count)) {
            kind.refuseOtherOwners(start, end);
            QCoro::Task<> turn = core::letEventLoopTurn();
            co_await std::move(turn);
        }
    }
    const auto cancelled = [&control] { return control.cancelled && control.cancelled(); };
    // Every few chunks the logs are copied into the files on a worker, the event loop turning
    // meanwhile; a copy that fails is left to the next.
    constexpr int chunksPerCopy = 8;
    int chunksSinceCopy = 0;
    const AutomaticCheckpointsOff checkpoints(m_store.database());
    for (const RestoreKind &kind : kinds) {
        if (kind.count == 0)
            run.reportEmpty(kind);
        for (const auto &[start, end] : chunksOf(kind.count)) {
            std::optional<QString> failure;
            try {
                // No turn of the event loop inside, so no other write runs without them.
                const core::TriggersOff triggers(m_store.database(), m_derivedRowsRebuiltAfter);
                m_store.inOneTransaction([&] { kind.write(start, end); });
            } catch (const std::exception &error) {
                // Nothing written yet: the restore's own failure.
                if (run.done() == 0)
                    throw;
                failure = QString::fromUtf8(error.what());
            }
            if (failure) {
                core::Logger::log(QStringLiteral("Import failed: ") + *failure, core::LogLevel::error);
                result.stopped
                    = ImportStopped {run.done(), total, QStringLiteral("Failed to import data: ") + *failure};
                co_return result;
            }
            if (run.chunkWritten(kind, start, end) >= total)
                break;
            if (++chunksSinceCopy == chunksPerCopy) {
                chunksSinceCopy = 0;
                try {
                    QCoro::Task<> copying = core::checkpointFilesOffThread(m_store.database());
                    co_await std::move(copying);
                } catch (const std::exception &) {
                }
            } else {
                QCoro::Task<> turn = core::letEventLoopTurn();
                co_await std::move(turn);
            }
            if (cancelled()) {
                result.stopped = ImportStopped {run.done(), total, std::nullopt};
                co_return result;
            }
        }
    }
    logDone(result);
    co_return result;
}

namespace {

// One kind the replace clears, children before their parents.
struct ClearedKind {
    const RestoreKindFacts *facts;
    std::function<QCoro::Task<std::vector<qint64>>()> keys;
    std::function<void(std::vector<qint64>::const_iterator, std::vector<qint64>::const_iterator)> remove;
};

template<class M, class Record>
ClearedKind clearedKind(RestoreRun &run, const std::vector<Record> &records, const RestoreKindFacts &facts,
    std::function<QCoro::Task<>()> turn)
{
    return ClearedKind {&facts,
        [&run, &records, &facts, turn] {
            return run.doomedKeys<M>(facts, RestoreRun::backupIds(records), turn);
        },
        [&run](auto begin, auto end) { run.removeKeys<M>(begin, end); }};
}

} // namespace

QCoro::Task<ImportResult> BackupRestoreWriter::replace(
    const BackupDataModel &backup, QString ownerId, ImportWriteControl control)
{
    // A sync reads the queue and sends it: none may send requests that a rollback takes back, nor
    // change the queue under the open transaction. The queue tools wait likewise.
    core::AsyncLock::Awaiter waiting = m_store.syncLock.acquire();
    core::AsyncLock::Guard syncing = co_await std::move(waiting);

    const int total = backup.totalRecords();
    RestoreRun run(m_store, m_clock, ownerId, total, control.onProgress);
    ImportResult result;
    std::vector<RestoreKind> kinds = restoreKinds(run, backup, result);
    const auto turn = [this, &control]() -> QCoro::Task<> {
        // The chunk's pages go to the log now, so that the commit does not write them all at once.
        m_store.database().flushCache();
        QCoro::Task<> turning = core::letEventLoopTurn();
        co_await std::move(turning);
        if (control.cancelled && control.cancelled())
            throw ImportCancelled();
    };

    // One transaction across the turns of the event loop, so that a failure or a Cancel leaves
    // everything as it was; the intents are told once it has ended, as inOneTransaction does.
    // Meanwhile another write on the connection would join it and go with a rollback: it is
    // refused, and writers that can wait do so until the hold ends after the transaction.
    struct Ended {
        store::VadarRepository &store;
        ~Ended() { store.ownTransactionEnded(); }
    } ended {m_store};
    core::HeldTransaction held(m_store.database(), restoreHoldsWritesMessage());
    held.ownWrites([&] { run.listQueuedDeletesNow(); });
    run.report(ImportStage::clearingExisting, QStringLiteral("Clearing existing local data…"), 0);
    core::CrashReporter::instance().captureMessage(
        QStringLiteral("Clearing existing data for user: ") + ownerId);
    std::vector<ClearedKind> cleared;
    cleared.push_back(clearedKind<store::Payment>(run, backup.paymentModels(), paymentFacts, turn));
    cleared.push_back(clearedKind<store::Agreement>(run, backup.agreementModels(), agreementFacts, turn));
    cleared.push_back(clearedKind<store::Contract>(run, backup.contractModels(), contractFacts, turn));
    cleared.push_back(clearedKind<store::PropertyLog>(run, backup.propertyLogModels(), logFacts, turn));
    cleared.push_back(clearedKind<store::Tenant>(run, backup.tenantModels(), tenantFacts, turn));
    cleared.push_back(clearedKind<store::Property>(run, backup.propertyModels(), propertyFacts, turn));
    // Each chunk without the triggers, as a merge's (the finish rebuilds what they keep, and a
    // restart after a cut before it does); on again for the turns, where other writes may run.
    // A kind's keys are listed once the kinds below it are cleared: the same keys, as those
    // depend on the backup alone.
    for (const ClearedKind &kind : cleared) {
        QCoro::Task<std::vector<qint64>> listing = kind.keys();
        const std::vector<qint64> keys = co_await std::move(listing);
        for (const auto &[start, end] : chunksOf(keys.size())) {
            held.ownWrites([&] {
                const core::TriggersOff triggers(m_store.database(), m_derivedRowsRebuiltAfter);
                kind.remove(keys.begin() + qsizetype(start), keys.begin() + qsizetype(end));
            });
            QCoro::Task<> turning = turn();
            co_await std::move(turning);
        }
    }
    for (const RestoreKind &kind : kinds) {
        if (kind.count == 0)
            run.reportEmpty(kind);
        for (const auto &[start, end] : chunksOf(kind.count)) {
            kind.refuseOtherOwners(start, end);
            held.ownWrites([&] {
                const core::TriggersOff triggers(m_store.database(), m_derivedRowsRebuiltAfter);
                kind.write(start, end);
            });
            run.chunkWritten(kind, start, end);
            QCoro::Task<> turning = turn();
            co_await std::move(turning);
        }
    }
    QCoro::Task<> committing = m_store.commitLarge(held.transaction());
    co_await std::move(committing);
    held.release();
    m_store.ownTransactionEnded();
    // Its queue intents go slice by slice here rather than a slice with each of the next edits.
    QCoro::Task<> trimming = m_store.dropEndedIntentsGivingWay();
    co_await std::move(trimming);
    logDone(result);
    co_return result;
}

} // namespace backup
