#pragma once

// The shared fixture of the sync tests: the stand-in backend in-process on 127.0.0.1 with a signed-in
// user, a store in a temporary folder wired to it, and a VadarSyncEngine over both.
//
//   * Every request of the store and of the signed-in main client goes through one RecordingTransport,
//     so a test can read the exact request sequence (transport().sent), answer some requests itself
//     (transport().script) or hold them back (transport().hold).
//   * The file data sources are fakes that record their calls (propertyFiles(), leaseFiles()).
//   * The engine uses the system clock and short settings by default; rebuildEngine() makes it
//     again with another clock (a FakeClock) or other settings.
//   * The crash reporter is an in-memory one; reporter() reads what the sync logged and reported.
//
// Helpers build store models owned by the signed-in user, write them locally (queueing their
// requests as the application would), seed backend rows directly and read the queue.

#include "core/app_lifecycle_handler.h"
#include "core/clock.h"
#include "core/crash_event.h"
#include "core/json_utils.h"
#include "core/local_crash_reporter.h"
#include "features/sync/data/sync_passes.h"
#include "features/sync/data/sync_requests.h"
#include "features/sync/data/vadar_sync_engine.h"
#include "store/backend_client.h"
#include "store/http_jobs_queue.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property.h"
#include "store/models/property_log.h"
#include "store/models/tenant.h"
#include "store/models/user_property_access.h"
#include "store/vadar_repository.h"

#include "support/stand_in_backend.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace synctest {

// Sends through an inner transport and keeps every request in order. A script may answer a request
// instead (return a response) or let it through (return nothing); a hold predicate keeps matching
// requests waiting until it no longer matches.
class RecordingTransport final : public store::HttpTransport {
public:
    using Script = std::function<std::optional<store::HttpResponse>(const store::HttpRequest &)>;
    using Predicate = std::function<bool(const store::HttpRequest &)>;

    explicit RecordingTransport(std::shared_ptr<store::HttpTransport> inner = nullptr);

    QCoro::Task<store::HttpResponse> send(store::HttpRequest request) override;

    // Requests of the method (any when empty) whose URL path starts with the prefix, in order.
    std::vector<store::HttpRequest> requests(const QString &method, const QString &pathPrefix = {}) const;
    // The same for one REST table ("/rest/v1/<table>").
    std::vector<store::HttpRequest> tableRequests(const QString &method, const QString &table) const;
    void clear() { sent.clear(); }

    std::vector<store::HttpRequest> sent;
    Script script;
    Predicate hold;
    // Requests that are being held right now.
    int heldCount = 0;

private:
    std::shared_ptr<store::HttpTransport> m_inner;
};

// An answer a script can give.
store::HttpResponse jsonResponse(int status, const core::OrderedJson &body = core::OrderedJson::array());

// The decoded value of one query parameter of a request URL ("in.(a,b)", "eq.x"); empty when absent.
QString queryValue(const store::HttpRequest &request, const QString &name);
// The ids of an "in.(…)" or "eq.…" filter on the column, unquoted, in order.
QStringList filterIds(const store::HttpRequest &request, const QString &column);

struct FileCall {
    // "uploadPropertyFile", "deletePropertyFiles", "uploadTenantFile", "uploadContractFile",
    // "deleteTenantFiles", "deleteContractFiles".
    QString operation;
    QStringList urls;
    QString entityId;
    QString fileName;
    QString fileType;
    QByteArray bytes;

    bool operator==(const FileCall &) const = default;
};

// What the file fakes keep: the calls in order; an upload answers the public URL under baseUrl that
// the data sources would (bucket, then "properties/<id>/<name>", "tenants/<id>/<type>/<name>" or
// "contracts/<id>/doc/<name>"); failWith makes every call throw a std::runtime_error with it.
struct FileCallLog {
    // Keeps the call, then throws when failWith is set.
    void record(FileCall call);

    // The stand-in's storage ("<backend>/storage/v1/object/public"), set by the fixture.
    QString baseUrl;
    std::optional<QString> failWith;
    std::vector<FileCall> calls;
};

class FakePropertyFiles final : public store::SyncPropertyFiles, public FileCallLog {
public:
    QCoro::Task<QString> uploadPropertyFile(QByteArray bytes, QString fileName, QString propertyId) override;
    QCoro::Task<> deletePropertyFiles(QStringList urls) override;
};

class FakeLeaseFiles final : public store::SyncLeaseFiles, public FileCallLog {
public:
    QCoro::Task<QString> uploadTenantFile(
        QByteArray bytes, QString fileName, QString fileType, QString tenantId) override;
    QCoro::Task<QString> uploadContractFile(QString contractId, QByteArray bytes, QString fileName) override;
    QCoro::Task<> deleteTenantFiles(QStringList urls) override;
    QCoro::Task<> deleteContractFiles(QStringList urls) override;
};

class SessionUserStub final : public core::SessionUserSource {
public:
    QString currentUserId() const override { return userId; }
    QString userId;
};

// An in-memory crash reporter installed for the test's length, with readers of what was recorded.
class ReporterScope {
public:
    ReporterScope();
    ~ReporterScope();
    ReporterScope(const ReporterScope &) = delete;
    ReporterScope &operator=(const ReporterScope &) = delete;

    QList<core::CrashEvent> events() const { return m_reporter->events(); }
    // Captured messages (reports and warning logs), oldest first.
    QStringList messages() const;
    // Breadcrumbs (debug and info logs included).
    QStringList breadcrumbs() const;
    // The log message of each error log, or the text of a reported exception.
    QStringList errors() const;
    std::vector<core::CrashTransactionRecord> transactions() const;
    // Every recorded text that contains the part, of any kind.
    QStringList containing(const QString &part) const;
    bool has(const QString &part) const { return !containing(part).isEmpty(); }
    void clear() { m_reporter->clear(); }

private:
    std::shared_ptr<core::LocalCrashReporter> m_reporter;
};

class SyncFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Lets a test set the stand-in's limits before it starts.
    virtual void adjustServer(backend::BackendOptions &) { }
    // Makes the engine again, e.g. with a FakeClock or other time-outs.
    void rebuildEngine(core::Clock &clock, store::SyncEngineSettings settings);
    // Short time-outs for tests on the system clock.
    static store::SyncEngineSettings testSettings();

    QString baseUrl() const;
    // The public URL of a stored object: "<backend>/storage/v1/object/public/<bucket>/<path>".
    QString storageUrl(const QString &bucket, const QString &objectPath) const;
    backend::BackendServer &server() { return *m_server; }
    store::VadarRepository &store() { return *m_store; }
    store::BackendClient &mainClient() { return *m_mainClient; }
    store::VadarSyncEngine &engine() { return *m_engine; }
    RecordingTransport &transport() { return *m_transport; }
    SessionUserStub &session() { return m_session; }
    FakePropertyFiles &propertyFiles() { return m_propertyFiles; }
    FakeLeaseFiles &leaseFiles() { return m_leaseFiles; }
    ReporterScope &reporter() { return m_reporter; }
    const QString &userId() const { return m_userId; }

    // Injects a REST fault on the table (method empty: any) for the given number of requests.
    void addFault(const QString &table, const QString &method, int status, const QString &code,
        const QString &message, int times = -1, int delayMs = 0);

    // Models of the signed-in user with the given key and links, updatedAt set.
    store::Property property(const QString &id, const std::optional<QString> &parentId = std::nullopt) const;
    store::PropertyLog propertyLog(const QString &id, const QString &propertyId) const;
    store::Tenant tenant(const QString &id, const std::optional<QString> &propertyId = std::nullopt) const;
    store::UserPropertyAccess grant(const QString &id, const QString &propertyId) const;
    store::Contract contract(const QString &id, const QString &tenantId, const QString &propertyId) const;
    store::Agreement agreement(const QString &id, const QString &contractId) const;
    store::Payment payment(const QString &id, const QString &agreementId) const;

    // Writes the model locally and records its queued upsert, as the application does.
    template<class M>
    M storeLocally(M model)
    {
        return m_store->upsert(std::move(model));
    }
    // Writes the model locally only; nothing is queued.
    template<class M>
    M storeLocalOnly(M model)
    {
        return m_store->upsertLocalOnly(std::move(model));
    }
    // Deletes the model locally and records its queued delete.
    template<class M>
    void deleteLocally(const M &model)
    {
        m_store->remove(model);
    }
    // Queues a DELETE of the table's row with the id without touching the local tables.
    void queueDelete(const QString &table, const QString &id);
    // Queues a raw request (any method and URL path after the base URL).
    void queueRaw(const QString &method, const QString &pathAndQuery, const QByteArray &body = {});

    // Upserts backend rows of the table directly with the main client.
    void seedRemote(const QString &table, const core::OrderedJson &rows);
    template<class M>
    void seedRemoteModels(const QString &table, const std::vector<M> &models)
    {
        core::OrderedJson rows = core::OrderedJson::array();
        for (const M &model : models)
            rows.push_back(store::remoteAdapterFor<M>().toSupabase(model));
        seedRemote(table, rows);
    }
    // The keys of the backend rows of the table the user sees, sorted.
    QStringList remoteKeys(const QString &table);

    std::vector<store::HttpJobRow> queueRows() { return m_store->queue().rows(); }
    // "METHOD table/id" of each queued row, oldest first.
    QStringList queueSummary();

    // Runs a sync to the end and returns its result; progress calls are kept in progress().
    store::SyncResult runSync();
    const std::vector<std::pair<int, int>> &progress() const { return m_progress; }
    store::VadarSyncEngine::ProgressCallback progressRecorder();

    // The queued operations of one group ("tenants", "DELETE" or "UPSERT"), as the run groups them.
    std::vector<store::SyncOperation> queuedGroup(const QString &table, const QString &kind);
    // The passes of a sync over the fixture's store and clients, apart from the engine's, for tests
    // of one pass; made on first use with the engine's clock and settings.
    store::SyncPasses &passes();
    // Runs the upsert pass of one table on its queued upserts.
    void uploadQueued(const QString &table);
    // Runs the delete pass of one table on its queued deletes, with the client in sync mode.
    void runDeleteGroup(const QString &table);
    // The operations the engine's last run and the passes() noted as staying queued.
    std::vector<store::UnsyncedOperation> unsynced() const;
    // "EntityType/id: reason" of each of them.
    QStringList unsyncedSummary() const;

    // Waits until no run holds the sync lock.
    bool waitForIdleLock(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

private:
    QTemporaryDir m_backendFolder;
    QTemporaryDir m_storeFolder;
    ReporterScope m_reporter;
    std::unique_ptr<backend::BackendServer> m_server;
    std::shared_ptr<RecordingTransport> m_transport;
    std::shared_ptr<store::BackendClient> m_mainClient;
    std::unique_ptr<store::VadarRepository> m_store;
    SessionUserStub m_session;
    FakePropertyFiles m_propertyFiles;
    FakeLeaseFiles m_leaseFiles;
    std::unique_ptr<store::VadarSyncEngine> m_engine;
    core::Clock *m_clock = nullptr;
    store::SyncEngineSettings m_settings;
    std::unique_ptr<store::SyncPasses> m_passes;
    QString m_userId;
    std::vector<std::pair<int, int>> m_progress;
};

} // namespace synctest
