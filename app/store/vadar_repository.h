#pragma once

#include "core/async_lock.h"
#include "core/database.h"
#include "core/failure.h"
#include "core/json_utils.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "store/conditional_http_client.h"
#include "store/entity_schema.h"
#include "store/http_jobs_queue.h"
#include "store/migration.h"
#include "store/models/property.h"
#include "store/queue_intent_log.h"
#include "store/queued_request_url.h"
#include "store/remote_copies.h"
#include "store/schema_migrations.h"
#include "store/statement_cache.h"
#include "store/store_adapter.h"
#include "store/store_query.h"
#include "store/store_registry.h"
#include "store/synced_entities.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace core {
class Clock;
}

namespace store {

class BackendClient;

// Fixed in the build, not user-editable.
struct StoreSettings {
    QString backendBaseUrl;
    // Sent as "apikey".
    QString publicKey;
    // The folder of tavenor.db and the queue file; empty: the Documents folder joined with "Tavenor".
    QString storeFolder;
    // The transport that really sends; null: a NetworkHttpTransport.
    std::shared_ptr<HttpTransport> transport;
    // The main backend client's session; null: requests carry no bearer token.
    std::shared_ptr<const SessionTokenSource> sessionClient;
    // For the queue's time stamps; null: the system clock.
    const core::Clock *clock = nullptr;
    // The main backend client: its session names the user whose data a requeue queues, and it asks
    // the backend about restored requests. Also the session client when sessionClient is null.
    std::shared_ptr<BackendClient> mainClient;
    // Where quarantined queues are parked; empty: "quarantine" in the Documents folder.
    QString quarantineFolder;
};

// The adapter the local side uses for a model; tests may hand their own to the overloads below.
template<class M>
const StoreAdapter<M> &localAdapterFor()
{
    return sqliteMappings().adapterFor<M>();
}
template<class M>
const StoreAdapter<M> &remoteAdapterFor()
{
    return supabaseMappings().adapterFor<M>();
}

// The queue's deletes as read once, so that a write of many chunks cancels those of the records it
// writes without reading the queue again for each chunk. Made by VadarRepository::listQueuedDeletes.
class QueuedDeletes {
private:
    friend class VadarRepository;
    struct Listed {
        qint64 id = 0;
        QUrl url;
    };
    std::vector<Listed> m_rows;
    // By table, then by the key value the request names: the queue rows, made on a table's first use.
    QHash<QString, QHash<QString, std::vector<qint64>>> m_byTable;
};

// The process's one object store: every record lives in tavenor.db and every write also records
// its backend request in the offline queue, in the same transaction. A write never sends, in any
// client mode; only the sync run uploads the queue. Reads come from the local tables only.
//
// Reads and writes throw (SqliteError, StoreConversionError); the feature repositories map them.
class VadarRepository {
public:
    static QString queueSchema() { return QStringLiteral("queue"); }

    // The page settings of the store's connection, for the main and the queue file alike. A sync run
    // reads every queued row, uploads the rows and removes them, over files many times SQLite's 2 MB
    // default cache: pages written a moment before were read back through the files, and the queue's
    // WAL was copied into its file every thousand pages. The cache grows only as pages are used; the
    // mapped pages are the system's file cache, not the heap. Synchronous writes and WAL stay as they
    // are. Only a matter of speed: a setting that cannot be applied is logged and leaves SQLite's own.
    static constexpr qint64 pageCacheKiB = 65536;
    static constexpr qint64 mappedBytes = qint64(256) << 20;
    static constexpr int autoCheckpointPages = 16384;
    static void applyPageSettings(core::Database &db);

    // Builds the process-wide store once. An invalid base URL fails with "Invalid Supabase URL: " +
    // the URL; a second call is reported to the crash reporter and changes nothing.
    [[nodiscard]] static core::Result<void> configure(StoreSettings settings);
    // The configured store; throws AppException when configure has not run.
    static VadarRepository &instance();
    // The configured store, kept open for as long as the pointer is held; throws as instance().
    static std::shared_ptr<VadarRepository> shared();
    static bool isConfigured();
    // The configured store's client and base URL; null and nothing before configure.
    static std::shared_ptr<ConditionalHttpClient> httpClient();
    static std::optional<QString> backendBaseUrl();
    // Forgets the configured store, so that tests can configure again; it closes once no holder of
    // shared() is left.
    static void resetForTesting();

    // A store that is not the process-wide one (tests, tools), opened on the settings' folder.
    [[nodiscard]] static core::Result<std::unique_ptr<VadarRepository>> create(
        StoreSettings settings, std::vector<Migration> migrations = allMigrations());

    VadarRepository(const VadarRepository &) = delete;
    VadarRepository &operator=(const VadarRepository &) = delete;
    ~VadarRepository();

    // Runs the pending schema migrations, gives each store table an index on its key column(s)
    // unless one already leads with it, and creates or migrates HttpJobs. Throws on failure.
    void initialize();
    // "idx_<table>_key_<column>".
    static QString keyIndexName(const QString &table, const QString &column);

    core::Database &database() { return m_db; }
    HttpJobsQueue &queue() { return m_queue; }
    RemoteCopies &remoteCopies() { return m_remoteCopies; }
    ConditionalHttpClient &client() { return *m_client; }
    const std::shared_ptr<ConditionalHttpClient> &clientPointer() const { return m_client; }
    const QString &baseUrl() const { return m_baseUrl; }
    // Null when the settings named none.
    BackendClient *mainClient() const { return m_mainClient.get(); }

    template<class M>
    std::vector<M> get(StoreQuery query = {})
    {
        return get(localAdapterFor<M>(), query);
    }
    // A row that cannot become a model is skipped and reported, so one bad row does not hide the rest.
    template<class M>
    std::vector<M> get(const StoreAdapter<M> &adapter, const StoreQuery &query)
    {
        std::vector<M> models;
        if (query.limit && *query.limit <= 0)
            return models;
        visitRows(adapter, query, [&](const LocalRow &row) {
            try {
                models.push_back(adapter.fromSqlite(row));
            } catch (const std::exception &error) {
                reportUnreadableRow(adapter, row, error);
            }
            return !query.limit || qsizetype(models.size()) < *query.limit;
        });
        return models;
    }

    // Writes the local row and records the backend upsert in one transaction; returns the model
    // with its primaryKey. Nothing is sent, whatever the client's mode.
    template<class M>
    M upsert(M model)
    {
        return upsert(localAdapterFor<M>(), remoteAdapterFor<M>(), std::move(model));
    }
    template<class M>
    M upsert(const StoreAdapter<M> &local, const StoreAdapter<M> &remote, M model)
    {
        const LocalRow row = local.toSqlite(model);
        const HttpRequest request = upsertRequest(m_baseUrl, remote, remote.toSupabase(model));
        model.primaryKey = writeLocal(
            local, [&](core::Database &db) { return local.primaryKeyByUniqueColumns(model, db); },
            model.primaryKey, row, &request);
        return model;
    }

    // Upserts the models one after the other in one savepoint (inside the caller's transaction, when
    // there is one): the same rows, queued requests and intents as one upsert per model, with the
    // statements prepared once for all. Returns the models with their primaryKey.
    template<class M>
    std::vector<M> upsertBatch(std::vector<M> models)
    {
        return upsertBatch(localAdapterFor<M>(), remoteAdapterFor<M>(), std::move(models));
    }
    template<class M>
    std::vector<M> upsertBatch(
        const StoreAdapter<M> &local, const StoreAdapter<M> &remote, std::vector<M> models)
    {
        if (models.empty())
            return models;
        // A schema's key lookup runs on a statement of the batch; other adapters look up their own way.
        const auto *schemaAdapter = dynamic_cast<const SchemaAdapter<M> *>(&local);
        std::vector<HttpJobTexts> requests;
        requests.reserve(models.size());
        UpsertRows upserts(m_baseUrl, remote);
        const BatchPageCache cache(m_db, models.size());
        // Alone, the batch is a transaction of its own. In a caller's transaction it is written
        // straight into it: a savepoint held over the batch's hundreds of statements made SQLite
        // walk its in-memory statement journal (temp_store is MEMORY) at the end of each, so a
        // batch cost the square of the pages it touched. A failure reaches the caller, whose
        // transaction then ends without the batch.
        std::optional<core::Transaction> transaction;
        if (!m_db.inTransaction())
            transaction.emplace(m_db, core::Transaction::Mode::deferred);
        {
            RowBatch batch(m_db, local,
                schemaAdapter ? std::optional<QString>(schemaAdapter->schema().keyCondition())
                              : std::nullopt);
            for (M &model : models) {
                const LocalRow row = local.toSqlite(model);
                requests.push_back(upserts.rowOf(remote.toSupabase(model)));
                std::optional<qint64> key = schemaAdapter
                    ? batch.keyOf(schemaAdapter->schema().keyValue(model))
                    : local.primaryKeyByUniqueColumns(model, m_db);
                model.primaryKey = batch.write(key ? key : model.primaryKey, row);
            }
        }
        m_intents.recordAll(requests);
        if (transaction)
            transaction->commit();
        noteWriteEnded();
        return models;
    }

    // Queues an upsert of each model as it is stored, without writing its row again: the requests
    // and intents of upsertBatch, in one savepoint.
    template<class M>
    void queueUpsertsOf(const std::vector<M> &models)
    {
        if (models.empty())
            return;
        const StoreAdapter<M> &remote = remoteAdapterFor<M>();
        std::vector<HttpJobTexts> requests;
        requests.reserve(models.size());
        UpsertRows upserts(m_baseUrl, remote);
        for (const M &model : models)
            requests.push_back(upserts.rowOf(remote.toSupabase(model)));
        core::Savepoint savepoint(m_db, QStringLiteral("store_queue_batch"));
        m_intents.recordAll(requests);
        savepoint.release();
        noteWriteEnded();
    }

    // Writes the local row only and queues nothing (the sync's own bookkeeping).
    template<class M>
    M upsertLocalOnly(M model)
    {
        return upsertLocalOnly(localAdapterFor<M>(), std::move(model));
    }
    template<class M>
    M upsertLocalOnly(const StoreAdapter<M> &local, M model)
    {
        const LocalRow row = local.toSqlite(model);
        model.primaryKey = writeLocal(
            local, [&](core::Database &db) { return local.primaryKeyByUniqueColumns(model, db); },
            model.primaryKey, row, nullptr);
        return model;
    }

    // Writes rows read from the backend (a remote refresh) locally only, and records them as the
    // backend's copies with the change time the rows carry, in one savepoint.
    template<class M>
    void upsertRemoteCopies(const std::vector<M> &models)
    {
        if (models.empty())
            return;
        const std::optional<QString> table = syncedRemoteTable<M>();
        std::vector<std::pair<QString, std::optional<core::DateTime>>> copies;
        core::Savepoint savepoint(m_db, QStringLiteral("store_remote_copies"));
        for (const M &model : models) {
            (void)upsertLocalOnly(model);
            if constexpr (isSyncedModel<M>) {
                const core::SqlValue key = schemaOf<M>().keyValue(model);
                if (const QString *text = std::get_if<QString>(&key))
                    copies.emplace_back(*text, model.updatedAt);
            }
        }
        if (table)
            m_remoteCopies.note(*table, copies);
        savepoint.release();
    }
    template<class M>
    void upsertRemoteCopy(const M &model)
    {
        upsertRemoteCopies(std::vector<M> {model});
    }

    // Runs the writes of body in one transaction, so that all of them and their queued requests
    // are stored or none. Rethrows what body or the commit throws, after rolling back.
    void inOneTransaction(const std::function<void()> &body);
    // A caller that runs its own Transaction (a coroutine cannot wait inside the body above) calls
    // this once that transaction has committed or rolled back, as inOneTransaction does.
    void ownTransactionEnded() { noteWriteEnded(); }
    // As inOneTransaction, its commit on a worker while the event loop turns (every other use of
    // the connection waits for it): for a commit that syncs both files, longer than a frame on a
    // busy disk.
    QCoro::Task<> inOneTransactionCommittedOnWorker(std::function<void()> body);
    // After a large transaction: drops the queue intents it leaves (each write drops a slice of
    // them at most) slice by slice, the event loop turning between slices. Stops when a
    // transaction is open.
    QCoro::Task<> dropEndedIntentsGivingWay();
    // Commits a transaction of many writes (one held across turns of the event loop) on a worker,
    // the event loop turning meanwhile (every other use of the connection waits for it), and
    // without the copy of its log into the files at the commit, which the automatic checkpoint
    // would make: the copy runs on a worker too, passive, and the task ends once it has. Throws as
    // Transaction::commit.
    QCoro::Task<> commitLarge(core::Transaction &transaction);

    // The local columns of the fields named, of the rows that match, in storage order, without
    // making models: what a long job reads up front to take the rows in chunks.
    template<class M>
    std::vector<LocalRow> fieldsOf(const StoreQuery &query, const QStringList &fields)
    {
        std::vector<LocalRow> rows;
        visitRows(
            localAdapterFor<M>(), query,
            [&rows](const LocalRow &row) {
                rows.push_back(row);
                return true;
            },
            &fields);
        return rows;
    }

    // Deletes the local row and records the backend delete in one transaction.
    template<class M>
    void remove(const M &model)
    {
        remove(localAdapterFor<M>(), remoteAdapterFor<M>(), model);
    }
    template<class M>
    void remove(const StoreAdapter<M> &local, const StoreAdapter<M> &remote, const M &model)
    {
        const HttpRequest request = deleteRequest(m_baseUrl, remote, remote.toSupabase(model));
        removeLocal(
            local, [&](core::Database &db) { return local.primaryKeyByUniqueColumns(model, db); },
            model.primaryKey, request);
    }

    // Removes the models one after the other, alone in a transaction of its own or straight in the
    // caller's (see upsertBatch): the same rows deleted and backend deletes queued as one remove per
    // model, with the statements prepared once for all.
    template<class M>
    void removeBatch(const std::vector<M> &models)
    {
        removeBatch(localAdapterFor<M>(), remoteAdapterFor<M>(), models);
    }
    template<class M>
    void removeBatch(
        const StoreAdapter<M> &local, const StoreAdapter<M> &remote, const std::vector<M> &models)
    {
        if (models.empty())
            return;
        const auto *schemaAdapter = dynamic_cast<const SchemaAdapter<M> *>(&local);
        std::vector<HttpJobTexts> requests;
        requests.reserve(models.size());
        std::optional<core::Transaction> transaction;
        if (!m_db.inTransaction())
            transaction.emplace(m_db, core::Transaction::Mode::deferred);
        {
            RowBatch batch(m_db, local,
                schemaAdapter ? std::optional<QString>(schemaAdapter->schema().keyCondition())
                              : std::nullopt);
            for (const M &model : models) {
                std::optional<qint64> key = schemaAdapter
                    ? batch.keyOf(schemaAdapter->schema().keyValue(model))
                    : local.primaryKeyByUniqueColumns(model, m_db);
                if (!key)
                    key = model.primaryKey;
                if (key)
                    batch.remove(*key);
                if (std::optional<HttpJobTexts> request
                    = recordableDelete(local, deleteRequest(m_baseUrl, remote, remote.toSupabase(model))))
                    requests.push_back(std::move(*request));
            }
        }
        m_intents.recordAll(requests);
        if (transaction)
            transaction->commit();
        noteWriteEnded();
    }

    // The property ids of the stored grants of the user.
    QSet<QString> accessiblePropertyIds(const QString &userId);

    // The backend requests a write records.
    static HttpHeaders upsertHeaders();
    static HttpRequest upsertRequest(
        const QString &baseUrl, const StoreAdapterBase &adapter, const core::OrderedJson &remoteRow);
    static HttpRequest deleteRequest(
        const QString &baseUrl, const StoreAdapterBase &adapter, const core::OrderedJson &remoteRow);

    // Queue tools. Clearing, quarantine, restore and requeue hold syncLock for their whole length, so
    // they never overlap a sync run or each other; none of them may be called while holding it.
    QCoro::Task<qint64> getPendingOperationsCount();
    // Empties the queue and forgets its owner.
    QCoro::Task<> clearPendingOperations();
    // Parks the queue in the user's quarantine file (after the rows an existing file holds) and
    // empties it, owner included. When the file cannot be written the queue stays as it is and,
    // when it had no owner, becomes the user's. Throws only when the queue cannot be read or cleared.
    QCoro::Task<> quarantineAndClearQueue(QString userId);
    // Puts the user's parked requests back into the queue, keeping those that still make sense,
    // makes the user the queue's owner and deletes the file. Restores nothing while the user is not
    // the one signed in on the main client or the non-empty queue belongs to another user. Never
    // throws; failures are logged and leave the file for the next attempt.
    QCoro::Task<> restoreQuarantinedQueue(QString userId);
    // Replaces the queued upserts of the records it queues again with an upsert of every stored
    // record the signed-in user owns or may access, parents first, and makes that user the queue's
    // owner; queued deletes and other rows stay. Written in chunks of records read as they are
    // stored then, each chunk in one transaction committed on a worker (meanwhile every other use of
    // the connection waits for it), with the event loop turning during the commit and between them: a
    // record keeps its earlier upserts or has them replaced by one, and a failure keeps the chunks
    // before it (a queued upsert sent twice does no harm). The records are read key by key in
    // slices, the event loop turning between them too; a stored row is not written again (it is
    // the same), only its upsert queued. Stops before the next chunk once `control` asks it to,
    // keeping the chunks queued so far. Throws AppException on failure, also when the queue belongs
    // to another user (then nothing changes).
    struct RequeueControl {
        // After each chunk: the records dealt with of all in scope.
        std::function<void(qsizetype done, qsizetype total)> onProgress;
        std::function<bool()> stopRequested;
    };
    struct RequeueEnd {
        bool stopped = false;
        qsizetype done = 0;
        qsizetype total = 0;
    };
    QCoro::Task<RequeueEnd> requeueAllLocalData(RequeueControl control = {});
    // Removes the queued deletes of the model's table whose key column holds one of the ids.
    template<class M>
    QCoro::Task<> cancelPendingDeletesForEntities(QStringList ids, QString keyColumn)
    {
        return cancelPendingDeletes(syncedRemoteTable<M>(), std::move(ids), std::move(keyColumn));
    }

    // The same, at once, inside the caller's transaction when one is open; returns how many went.
    template<class M>
    int cancelQueuedDeletes(const QStringList &ids, const QString &keyColumn)
    {
        return cancelQueuedDeletes(syncedRemoteTable<M>(), ids, keyColumn);
    }
    // The queued deletes as they are now, for the overload below.
    QueuedDeletes listQueuedDeletes();
    // The same, of the deletes listed: a delete queued since the listing is not cancelled, one
    // removed since is passed over.
    template<class M>
    int cancelQueuedDeletes(QueuedDeletes &listed, const QStringList &ids, const QString &keyColumn)
    {
        return cancelListedDeletes(listed, syncedRemoteTable<M>(), ids, keyColumn);
    }

    // The quarantined rows to restore, in table groups of first appearance: upserts and updates
    // always, deletes only while their record still exists on the backend (or its existence cannot
    // be checked). Nothing when the validation failed as a whole.
    QCoro::Task<std::optional<std::vector<core::OrderedJson>>> validateQuarantinedRequests(
        std::vector<core::OrderedJson> rows);
    // The properties with an id, each after its parent when the parent is among them.
    static std::vector<Property> sortPropertiesHierarchically(const std::vector<Property> &properties);
    // Letters, digits, "-", "_" and "." (not first), at most 128 characters: an id that names a
    // file inside the quarantine folder and nothing else.
    static bool isQuarantineUserId(const QString &userId);
    // "<user id>.json" in the quarantine folder; a failure for an id that cannot name a file.
    [[nodiscard]] core::Result<QString> quarantineFilePath(const QString &userId) const;

    // One sync run at a time.
    core::AsyncLock syncLock;

private:
    // The key lookup, update and insert of a batch of rows of one table, each prepared once.
    class RowBatch {
    public:
        // keyCondition: the "<column> = ?" that finds a row's key; nothing: keyOf is not used.
        RowBatch(
            core::Database &db, const StoreAdapterBase &adapter, const std::optional<QString> &keyCondition);
        std::optional<qint64> keyOf(const core::SqlValue &keyValue);
        // Updates the row of the key, or inserts the row when there is none; returns the row's key.
        qint64 write(std::optional<qint64> key, const LocalRow &row);
        void remove(qint64 key);

    private:
        void prepareWrites(const LocalRow &row);

        core::Database &m_db;
        const StoreAdapterBase &m_adapter;
        QString m_table;
        std::optional<core::Statement> m_find;
        std::optional<core::Statement> m_update;
        std::optional<core::Statement> m_insert;
        std::optional<core::Statement> m_delete;
        QStringList m_columns;
    };

    // A large batch's pages stay in memory until its commit instead of spilling to the WAL half-way
    // and being read back: both files' page caches are raised for its length, then put back.
    class BatchPageCache {
    public:
        // Fewer rows change nothing.
        static constexpr std::size_t minimumRows = 512;

        BatchPageCache(core::Database &db, std::size_t rows);
        ~BatchPageCache();
        BatchPageCache(const BatchPageCache &) = delete;
        BatchPageCache &operator=(const BatchPageCache &) = delete;

    private:
        core::Database &m_db;
        // Schema and the cache_size it had.
        std::vector<std::pair<QString, qint64>> m_raised;
    };

    // The queue texts of the upserts of one table, as HttpJobsQueue::rowOf makes them of
    // upsertRequest, with the URL's table, conflict and select parts and the headers made once, in
    // UTF-8 from the start.
    class UpsertRows {
    public:
        UpsertRows(const QString &baseUrl, const StoreAdapterBase &adapter);
        HttpJobTexts rowOf(const core::OrderedJson &remoteRow);

    private:
        const QString &m_baseUrl;
        const StoreAdapterBase &m_adapter;
        QByteArray m_head; // up to the key filters
        QByteArray m_select;
        std::vector<std::pair<std::string, QByteArray>> m_keys; // remote column, "<column>=eq."
        QByteArray m_method;
        QByteArray m_headers;
        QByteArray m_encoding;
        bool m_checked = false;
        bool m_sameAsSingle = true;
    };

    using KeyFinder = std::function<std::optional<qint64>(core::Database &)>;

    VadarRepository(core::Database db, QString baseUrl, std::shared_ptr<ConditionalHttpClient> client,
        std::vector<Migration> migrations, const core::Clock &clock);

    // Calls onRow for each matching row, in storage order, until it returns false; with fields, the
    // rows hold only their columns.
    void visitRows(const StoreAdapterBase &adapter, const StoreQuery &query,
        const std::function<bool(const LocalRow &)> &onRow, const QStringList *fields = nullptr);
    static void reportUnreadableRow(
        const StoreAdapterBase &adapter, const LocalRow &row, const std::exception &error);

    // Returns the row's key. request null: nothing is recorded.
    qint64 writeLocal(const StoreAdapterBase &adapter, const KeyFinder &findKey, std::optional<qint64> ownKey,
        const LocalRow &row, const HttpRequest *request);
    void removeLocal(const StoreAdapterBase &adapter, const KeyFinder &findKey, std::optional<qint64> ownKey,
        const HttpRequest &request);
    // The queue texts of a backend delete; nothing, and a warning, when it names no row (without a
    // filter it would delete every row of the table).
    static std::optional<HttpJobTexts> recordableDelete(
        const StoreAdapterBase &adapter, const HttpRequest &request);
    // After a write's savepoint is released.
    void noteWriteEnded();
    void createKeyIndexes();
    // Whether a full (not partial) index of the table has the column first.
    bool hasIndexLeadingWith(const QString &table, const QString &column);

    // Queue tools without the lock.
    void removeQueuedRows(const std::vector<HttpJobRow> &rows);
    // Removes the rows and forgets the queue's owner, in one transaction.
    void clearQueueAndOwner(const std::vector<HttpJobRow> &rows);
    QCoro::Task<> restoreQuarantinedQueueLocked(QString userId);
    // The records a requeue writes, kind by kind, and the upserts queued for them before.
    struct Requeue;
    // Records a requeue writes in one transaction.
    static constexpr qsizetype requeueChunk = 500;
    // Stored rows whose keys a requeue reads in one slice.
    static constexpr int requeueReadSlice = 4000;
    std::unique_ptr<Requeue> requeuePlanOf(const QString &userId);
    // Reads the next slice of the records in scope; false once the plan is complete.
    bool requeuePlanNextSlice(Requeue &plan);
    // Queues the next chunk again, its commit on a worker; false once every record is (the
    // queue's owner then set).
    QCoro::Task<bool> requeueNextChunk(Requeue &plan);
    // The ids of the table's rows that exist on the backend; nothing when that cannot be told.
    QCoro::Task<std::optional<QSet<QString>>> existingRemoteIds(
        QString table, QString keyColumn, QStringList ids);
    QCoro::Task<> cancelPendingDeletes(std::optional<QString> table, QStringList ids, QString keyColumn);
    int cancelQueuedDeletes(
        const std::optional<QString> &table, const QStringList &ids, const QString &keyColumn);
    int cancelListedDeletes(QueuedDeletes &listed, const std::optional<QString> &table,
        const QStringList &ids, const QString &keyColumn);

    core::Database m_db;
    HttpJobsQueue m_queue;
    QueueIntentLog m_intents;
    RemoteCopies m_remoteCopies;
    StatementCache m_statements;
    QString m_baseUrl;
    std::shared_ptr<ConditionalHttpClient> m_client;
    std::vector<Migration> m_migrations;
    std::shared_ptr<BackendClient> m_mainClient;
    QString m_quarantineFolder;
};

} // namespace store
