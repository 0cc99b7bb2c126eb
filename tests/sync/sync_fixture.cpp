/*
 * Runs a backend server, a store and a sync engine in one process, and gives a test the means to
 * steer and inspect what passes between them. The signed-in client and the store share one
 * transport, so their requests land in the same recorded list, where they can be held or answered
 * by a script before reaching the server. A test builds models, puts them in the store or its
 * queue, then runs either the whole engine or a single pass over the queued operations. Results
 * are read back from the backend rows, the remaining queue, the file call logs and the crash
 * reporter. Setup order matters: server, client with its user, store, then engine, as each is
 * built from the ones before it.
 */
#include "sync/sync_fixture.h"
#include "store/queued_request_url.h"

#include "store/network_http_transport.h"
#include "support/event_loop.h"

#include <QUrlQuery>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <stdexcept>

using namespace std::chrono_literals;

namespace synctest {

namespace {

const QString testPublicKey = QStringLiteral("sync-test-public-key");
// One fixed stamp for the model builders below, so two models built with the same arguments carry
// the same updatedAt. It has a fraction of 250 ms, so a comparison also covers the sub-second
// part.
const core::DateTime modelStamp = core::DateTime::utc(2026, 3, 1, 8, 0, 0, 250);

// Joins the parts as they are, without percent-encoding. With bucket "property-files" and parts
// "properties", "p1", "a.jpg" the result is base + "/property-files/properties/p1/a.jpg".
QString storageUrl(const QString &base, const QString &bucket, const QStringList &parts)
{
    return base + QLatin1Char('/') + bucket + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QString unquoted(QString text)
{
    // The size check keeps a text of one lone quote from counting as both the opening and the
    // closing one. Text without surrounding quotes is returned unchanged, backslashes included.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        text = text.mid(1, text.size() - 2);
        text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    return text;
}

} // namespace

// ---- RecordingTransport -------------------------------------------------------------------------

RecordingTransport::RecordingTransport(std::shared_ptr<store::HttpTransport> inner)
    : m_inner(std::move(inner))
{
}

QCoro::Task<store::HttpResponse> RecordingTransport::send(store::HttpRequest request)
{
    // Recorded before any hold, script or sending, so a held, scripted or failed request is in the
    // list too. The copy also lets the request be moved into the inner transport at the end.
    sent.push_back(request);
    if (hold && hold(request)) {
        // heldCount goes up once per held request, not once per poll, so a test can wait for it to
        // reach the number of requests it expects to be stuck.
        ++heldCount;
        // The predicate is looked up again on each 5 ms round, because a test may replace it or
        // set it to nullptr while the request waits. Either change takes effect at the next check.
        while (hold && hold(request))
            co_await QCoro::sleepFor(5ms);
        --heldCount;
    }
    // Asked after the hold ends, so a script installed while the request was waiting still
    // applies. An empty optional falls through to the inner transport.
    if (script) {
        if (std::optional<store::HttpResponse> answer = script(request))
            co_return *answer;
    }
    // Without an inner transport, a request the script leaves open gets a failed response, so a
    // test can run on scripted answers alone.
    if (!m_inner)
        co_return store::HttpResponse::failed(QStringLiteral("no answer scripted"));
    co_return co_await m_inner->send(std::move(request));
}

std::vector<store::HttpRequest> RecordingTransport::requests(
    const QString &method, const QString &pathPrefix) const
{
    std::vector<store::HttpRequest> matching;
    for (const store::HttpRequest &request : sent) {
        // The prefix is compared with the path only, not the query. An empty method or an empty
        // prefix matches any request.
        if ((method.isEmpty() || request.method == method) && request.url.path().startsWith(pathPrefix))
            matching.push_back(request);
    }
    return matching;
}

std::vector<store::HttpRequest> RecordingTransport::tableRequests(
    const QString &method, const QString &table) const
{
    std::vector<store::HttpRequest> matching;
    for (const store::HttpRequest &request : requests(method, QStringLiteral("/rest/v1/") + table)) {
        // The prefix search would also return longer names: asking for "property" would bring in a
        // path ending in "property_logs". Comparing the whole path drops those.
        if (request.url.path() == QStringLiteral("/rest/v1/") + table)
            matching.push_back(request);
    }
    return matching;
}

store::HttpResponse jsonResponse(int status, const core::OrderedJson &body)
{
    store::HttpResponse response;
    response.status = status;
    response.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    response.body = core::dumpCompact(body).toUtf8();
    return response;
}

QString queryValue(const store::HttpRequest &request, const QString &name)
{
    // Full decoding turns escapes such as %2C and %22 back into a comma and a quote, which
    // filterIds() needs to split the list.
    return QUrlQuery(request.url).queryItemValue(name, QUrl::FullyDecoded);
}

QStringList filterIds(const store::HttpRequest &request, const QString &column)
{
    const QString value = queryValue(request, column);
    if (value.startsWith(QLatin1String("eq.")))
        return {value.mid(3)};
    // Any other operator, or an absent column, gives an empty list, the same result as an empty
    // "in.()".
    if (!value.startsWith(QLatin1String("in.(")) || !value.endsWith(QLatin1Char(')')))
        return {};
    // Elements are separated by commas outside double quotes.
    const QString list = value.mid(4, value.size() - 5);
    QStringList ids;
    QString current;
    // Tracks whether the scan is inside a quoted element, where a comma is part of the id. For
    // in.("a,b",c) the list is "a,b",c and the result is the two ids a,b and c.
    bool inQuotes = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list[i];
        // Inside quotes a backslash and the character after it are copied together, so an escaped
        // quote does not end the element. The backslashes stay in until unquoted() removes them.
        if (c == QLatin1Char('\\') && inQuotes && i + 1 < list.size()) {
            current += c;
            current += list[++i];
        } else if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            current += c;
        } else if (c == QLatin1Char(',') && !inQuotes) {
            ids.append(unquoted(current));
            current.clear();
        } else {
            current += c;
        }
    }
    // The last element has no comma after it and is added here. The check on the list keeps
    // "in.()" from yielding one empty id.
    if (!list.isEmpty())
        ids.append(unquoted(current));
    return ids;
}

// ---- file fakes ---------------------------------------------------------------------------------

void FileCallLog::record(FileCall call)
{
    // Stored before the throw, so a test of a failing upload or delete can still see that the call
    // was made and with what arguments.
    calls.push_back(std::move(call));
    if (failWith)
        throw std::runtime_error(failWith->toStdString());
}

QCoro::Task<QString> FakePropertyFiles::uploadPropertyFile(
    QByteArray bytes, QString fileName, QString propertyId)
{
    // The values follow the field order of FileCall: operation, urls, entityId, fileName,
    // fileType, bytes. A throw from record() happens inside the coroutine, so the caller meets it
    // when awaiting the task, as with a real failed upload.
    record({QStringLiteral("uploadPropertyFile"), {}, propertyId, fileName, {}, bytes});
    co_return storageUrl(
        baseUrl, QStringLiteral("property-files"), {QStringLiteral("properties"), propertyId, fileName});
}

QCoro::Task<> FakePropertyFiles::deletePropertyFiles(QStringList urls)
{
    record({QStringLiteral("deletePropertyFiles"), urls, {}, {}, {}, {}});
    co_return;
}

QCoro::Task<QString> FakeLeaseFiles::uploadTenantFile(
    QByteArray bytes, QString fileName, QString fileType, QString tenantId)
{
    record({QStringLiteral("uploadTenantFile"), {}, tenantId, fileName, fileType, bytes});
    // The file type is a folder of its own between the tenant and the name, so equal file names of
    // different types get different URLs.
    co_return storageUrl(
        baseUrl, QStringLiteral("tenant-files"), {QStringLiteral("tenants"), tenantId, fileType, fileName});
}

QCoro::Task<QString> FakeLeaseFiles::uploadContractFile(
    QString contractId, QByteArray bytes, QString fileName)
{
    record({QStringLiteral("uploadContractFile"), {}, contractId, fileName, {}, bytes});
    // Contract files have no type argument; the fixed "doc" folder takes that place in the path.
    co_return storageUrl(baseUrl, QStringLiteral("contract-files"),
        {QStringLiteral("contracts"), contractId, QStringLiteral("doc"), fileName});
}

QCoro::Task<> FakeLeaseFiles::deleteTenantFiles(QStringList urls)
{
    record({QStringLiteral("deleteTenantFiles"), urls, {}, {}, {}, {}});
    co_return;
}

QCoro::Task<> FakeLeaseFiles::deleteContractFiles(QStringList urls)
{
    record({QStringLiteral("deleteContractFiles"), urls, {}, {}, {}, {}});
    co_return;
}

// ---- ReporterScope ------------------------------------------------------------------------------

ReporterScope::ReporterScope()
{
    core::LocalCrashReporterOptions options;
    // Breadcrumbs, messages, errors and transactions share this one event list, so the capacity
    // has to leave room for the debug and info logs of a whole test.
    options.capacity = 20000;
    // A rate of 1.0 samples all transactions, so transactions() does not depend on chance.
    options.sentry.tracesSampleRate = 1.0;
    m_reporter = std::make_shared<core::LocalCrashReporter>(options);
    // The installed reporter is process-wide. The fixture holds this scope as a member declared
    // ahead of the server, store and engine, so it is in place before SetUp() and is removed only
    // after they are destroyed.
    core::CrashReporter::install(m_reporter);
}

ReporterScope::~ReporterScope()
{
    core::CrashReporter::install(nullptr);
}

QStringList ReporterScope::messages() const
{
    QStringList texts;
    for (const core::CrashEvent &event : m_reporter->events()) {
        if (event.kind == core::CrashEventKind::message && event.message)
            texts.append(*event.message);
    }
    return texts;
}

QStringList ReporterScope::breadcrumbs() const
{
    QStringList texts;
    for (const core::CrashEvent &event : m_reporter->events()) {
        if (event.kind == core::CrashEventKind::breadcrumb) {
            for (const core::Breadcrumb &crumb : event.breadcrumbs)
                texts.append(crumb.message);
        }
    }
    return texts;
}

QStringList ReporterScope::errors() const
{
    QStringList texts;
    for (const core::CrashEvent &event : m_reporter->events()) {
        if (event.kind != core::CrashEventKind::exception)
            continue;
        // An error log carries its text in the extra field "log_message", which is preferred.
        // Otherwise the first exception's value is used, and an event with neither adds nothing.
        if (std::optional<QString> logged = core::jsonString(event.extra, "log_message"))
            texts.append(*logged);
        else if (!event.exceptions.isEmpty())
            texts.append(event.exceptions.front().value);
    }
    return texts;
}

std::vector<core::CrashTransactionRecord> ReporterScope::transactions() const
{
    std::vector<core::CrashTransactionRecord> records;
    for (const core::CrashEvent &event : m_reporter->events()) {
        if (event.kind == core::CrashEventKind::transaction && event.transaction)
            records.push_back(*event.transaction);
    }
    return records;
}

QStringList ReporterScope::containing(const QString &part) const
{
    // The result is grouped by kind: messages, then breadcrumbs, then errors. It therefore can't
    // be used to check the order in time between texts of different kinds.
    QStringList all = messages() + breadcrumbs() + errors();
    QStringList matching;
    for (const QString &text : all) {
        if (text.contains(part))
            matching.append(text);
    }
    return matching;
}

// ---- SyncFixture --------------------------------------------------------------------------------

void SyncFixture::SetUp()
{
    // A failed ASSERT returns from SetUp() at once. GoogleTest still calls TearDown() then, which
    // is why that method checks its pointers.
    ASSERT_TRUE(m_backendFolder.isValid());
    ASSERT_TRUE(m_storeFolder.isValid());

    backend::BackendOptions options
        = standInOptions(m_backendFolder.path(), testPublicKey.toUtf8(), "sync-test-secret-sync-test-secret");
    // The last point at which a subclass can change the options, since the server is constructed
    // from them on the next line.
    adjustServer(options);
    m_server = std::make_unique<backend::BackendServer>(options);
    ASSERT_TRUE(m_server->start());

    // Both the main client and the store get this same transport, so their requests appear in one
    // list in the order they were sent.
    m_transport = std::make_shared<RecordingTransport>(std::make_shared<store::NetworkHttpTransport>(10s));
    m_mainClient = std::make_shared<store::BackendClient>(
        *m_transport, store::BackendSettings {baseUrl(), testPublicKey, 10s});
    // The sign-up gives the client its session and supplies the user id that the model builders
    // and the session stub use, so it has to succeed before anything else is built.
    const store::AuthResponse signedUp
        = runTask(m_mainClient->signUp(QStringLiteral("owner@example.com"), QStringLiteral("Secret-pass-1")));
    ASSERT_TRUE(signedUp.session.has_value());
    m_userId = signedUp.session->user.id;
    m_session.userId = m_userId;

    store::StoreSettings settings;
    settings.backendBaseUrl = baseUrl();
    settings.publicKey = testPublicKey;
    settings.storeFolder = m_storeFolder.path();
    settings.quarantineFolder = m_storeFolder.filePath(QStringLiteral("quarantine"));
    settings.transport = m_transport;
    settings.sessionClient = m_mainClient;
    settings.mainClient = m_mainClient;
    core::Result<std::unique_ptr<store::VadarRepository>> created = store::VadarRepository::create(settings);
    // The streamed text is evaluated only if the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(created.has_value()) << created.error().customErrorMessage.toStdString();
    m_store = std::move(*created);
    m_store->initialize();
    // The same prefix that SyncFixture::storageUrl() uses, so a test can compare a fake's upload
    // answer with the URL it builds itself.
    m_propertyFiles.baseUrl = baseUrl() + QStringLiteral("/storage/v1/object/public");
    m_leaseFiles.baseUrl = m_propertyFiles.baseUrl;

    rebuildEngine(core::Clock::system(), testSettings());
    // Drops the requests made during setup, such as the sign-up, so a test's list starts with its
    // own requests.
    m_transport->clear();
}

void SyncFixture::TearDown()
{
    // Must come before the wait below: a request still held would keep polling, and the sync run
    // waiting for it could not finish and release the lock.
    if (m_transport)
        m_transport->hold = nullptr;
    if (m_store) {
        // EXPECT rather than ASSERT, so that the engine and passes are still torn down after a
        // time-out.
        EXPECT_TRUE(waitForIdleLock()) << "a sync run still holds the lock";
    }
    drainEvents();
    m_engine.reset();
    m_passes.reset();
}

void SyncFixture::rebuildEngine(core::Clock &clock, store::SyncEngineSettings settings)
{
    // The engine and the passes are dropped together, so the next passes() call picks up the new
    // clock and settings. Operations they had noted as unsynced are lost with them.
    m_engine.reset();
    m_passes.reset();
    // Only the address is kept, so the clock must live at least as long as the passes may still be
    // made from it.
    m_clock = &clock;
    // Copied before the settings are moved into the engine, because passes() needs them later.
    m_settings = settings;
    m_engine = std::make_unique<store::VadarSyncEngine>(
        *m_store, *m_mainClient, m_session, m_propertyFiles, m_leaseFiles, clock, std::move(settings));
}

store::SyncPasses &SyncFixture::passes()
{
    // Kept after the first use, so that unsynced() can still read what an earlier pass noted.
    if (!m_passes)
        m_passes = std::make_unique<store::SyncPasses>(
            *m_store, *m_mainClient, m_session, m_propertyFiles, m_leaseFiles, *m_clock, m_settings);
    return *m_passes;
}

std::vector<store::UnsyncedOperation> SyncFixture::unsynced() const
{
    std::vector<store::UnsyncedOperation> all = m_engine->unsyncedOperations();
    // Passes are read only if they already exist; asking for the list does not create them. The
    // engine's entries come first.
    if (m_passes)
        all.insert(all.end(), m_passes->run.unsynced().begin(), m_passes->run.unsynced().end());
    return all;
}

store::SyncEngineSettings SyncFixture::testSettings()
{
    store::SyncEngineSettings settings;
    // The request and connectivity limits, 5 s and 3 s, are well below the 60 s of the run, so a
    // single stuck request times out long before the run does.
    settings.runTimeout = 60s;
    settings.requestTimeout = 5s;
    settings.connectivityTimeout = 3s;
    return settings;
}

QString SyncFixture::baseUrl() const
{
    return standInUrl(*m_server);
}

QString SyncFixture::storageUrl(const QString &bucket, const QString &objectPath) const
{
    return baseUrl() + QStringLiteral("/storage/v1/object/public/") + bucket + QLatin1Char('/') + objectPath;
}

void SyncFixture::addFault(const QString &table, const QString &method, int status, const QString &code,
    const QString &message, int times, int delayMs)
{
    // The fault sits in the backend, so the request still goes out over HTTP and is recorded,
    // whereas a scripted answer stops in the transport.
    backend::Fault fault;
    fault.table = table;
    fault.method = method;
    fault.status = status;
    fault.code = code;
    fault.message = message;
    fault.times = times;
    fault.delayMs = delayMs;
    m_server->faults().add(fault);
}

store::Property SyncFixture::property(const QString &id, const std::optional<QString> &parentId) const
{
    store::Property model;
    model.propertyId = id;
    model.parentId = parentId;
    model.userId = m_userId;
    model.propertyName = QStringLiteral("Property ") + id;
    // The parent decides the type: without one the property is a site, with one it is a building.
    // The hierarchy type copies the result, so the two agree.
    model.propertyType = parentId ? core::PropertyType::building : core::PropertyType::site;
    model.serverHierarchyType = model.propertyType;
    model.owners = std::vector<store::PropertyOwner>();
    model.propertyPictureUrls = QStringList();
    model.updatedAt = modelStamp;
    return model;
}

store::PropertyLog SyncFixture::propertyLog(const QString &id, const QString &propertyId) const
{
    store::PropertyLog model;
    model.logId = id;
    model.propertyId = propertyId;
    model.userId = m_userId;
    model.logType = QStringLiteral("note");
    model.title = QStringLiteral("Note ") + id;
    model.updatedAt = modelStamp;
    return model;
}

store::Tenant SyncFixture::tenant(const QString &id, const std::optional<QString> &propertyId) const
{
    store::Tenant model;
    model.tenantId = id;
    model.userId = m_userId;
    model.tenantFirstName = QStringLiteral("Tenant ") + id;
    model.propertyId = propertyId;
    model.updatedAt = modelStamp;
    return model;
}

store::UserPropertyAccess SyncFixture::grant(const QString &id, const QString &propertyId) const
{
    return store::UserPropertyAccess::grant(m_userId, propertyId, modelStamp, id);
}

store::Contract SyncFixture::contract(
    const QString &id, const QString &tenantId, const QString &propertyId) const
{
    store::Contract model;
    model.contractId = id;
    model.userId = m_userId;
    model.tenantId = tenantId;
    model.propertyId = propertyId;
    // Set to building without looking at the property that propertyId names, so a test that links
    // a site has to change both type fields itself.
    model.propertyType = core::PropertyType::building;
    model.serverHierarchyType = core::PropertyType::building;
    model.contractStartDate = core::DateTime::utc(2026, 1, 1);
    model.updatedAt = modelStamp;
    return model;
}

store::Agreement SyncFixture::agreement(const QString &id, const QString &contractId) const
{
    store::Agreement model;
    model.agreementId = id;
    model.contractId = contractId;
    model.userId = m_userId;
    model.paymentCycle = 1;
    model.rentPrice = 1000.0;
    model.updatedAt = modelStamp;
    return model;
}

store::Payment SyncFixture::payment(const QString &id, const QString &agreementId) const
{
    store::Payment model;
    model.paymentId = id;
    model.agreementId = agreementId;
    model.userId = m_userId;
    // Equal to the rentPrice of agreement() above, and booked on cycle 1, so the two defaults fit
    // together.
    model.paidAmount = 1000.0;
    model.paidForCycle = 1;
    model.updatedAt = modelStamp;
    return model;
}

void SyncFixture::queueDelete(const QString &table, const QString &id)
{
    // The key column differs by table, so it is looked up. The id is percent-encoded because
    // queueRaw() expects an encoded URL: "a&b" becomes "a%26b", where a bare "&" would start a new
    // query parameter.
    const QString key = store::keyColumnForTable(table);
    queueRaw(QStringLiteral("DELETE"),
        QStringLiteral("/rest/v1/") + table + QLatin1Char('?') + key + QStringLiteral("=eq.")
            + QString::fromLatin1(QUrl::toPercentEncoding(id)));
}

void SyncFixture::queueRaw(const QString &method, const QString &pathAndQuery, const QByteArray &body)
{
    store::HttpRequest request;
    request.method = method;
    // The path and query must already be encoded. Strict mode does not repair bad input but yields
    // an invalid URL.
    request.url = QUrl::fromEncoded((baseUrl() + pathAndQuery).toUtf8(), QUrl::StrictMode);
    request.body = body;
    (void)m_store->queue().record(request, false);
}

void SyncFixture::seedRemote(const QString &table, const core::OrderedJson &rows)
{
    // Goes through the main client and so through the recording transport: the request is listed
    // in sent, and an active hold or script applies to it. Nothing enters the store's queue.
    runTask(m_mainClient->from(table).upsert(rows));
}

QStringList SyncFixture::remoteKeys(const QString &table)
{
    const QString key = store::keyColumnForTable(table);
    const core::OrderedJson rows = runTask(m_mainClient->from(table).select(key).fetch());
    QStringList keys;
    // A row whose key is missing or not a string shows up as an empty entry instead of being
    // skipped, so the count still matches the rows.
    for (const core::OrderedJson &row : rows)
        keys.append(core::jsonString(row, core::toStdString(key)).value_or(QString()));
    keys.sort();
    return keys;
}

QStringList SyncFixture::queueSummary()
{
    QStringList lines;
    for (const store::HttpJobRow &row : queueRows()) {
        const auto [id, type] = store::entityInfoFromUrl(row.url, m_store->baseUrl());
        // A URL from which no table name can be read is shown with "?", so the row still has its
        // line in the summary.
        const QString table = store::requestTableName(row.url).value_or(QStringLiteral("?"));
        lines.append(row.requestMethod + QLatin1Char(' ') + table + QLatin1Char('/') + id);
    }
    return lines;
}

store::VadarSyncEngine::ProgressCallback SyncFixture::progressRecorder()
{
    // The callback captures the fixture and must not outlive it. Pairs are appended and not
    // cleared between runs, so a second sync adds to those of the first.
    return [this](int processed, int total) { m_progress.emplace_back(processed, total); };
}

store::SyncResult SyncFixture::runSync()
{
    return runTask(m_engine->syncInBatches(progressRecorder()));
}

std::vector<store::SyncOperation> SyncFixture::queuedGroup(const QString &table, const QString &kind)
{
    // Built from the queue as it is at the time of the call; later changes to the queue do not
    // affect a list already returned.
    const store::SyncBatch batch = store::syncBatchOf(m_store->queue(), m_store->baseUrl());
    std::map<QString, std::vector<store::SyncOperation>> groups = store::groupOperationsForBatching(batch);
    // Group keys join table and kind, as in "tenants-UPSERT". A key that is not there gives an
    // empty list, since operator[] inserts one into this local map.
    return groups[table + QLatin1Char('-') + kind];
}

void SyncFixture::uploadQueued(const QString &table)
{
    runTask(passes().upserts.processUpsertBatch(table, queuedGroup(table, QStringLiteral("UPSERT"))));
}

void SyncFixture::runDeleteGroup(const QString &table)
{
    // Taken once, before either pass runs, so the file deletions and the row deletions work on the
    // same operations.
    const std::vector<store::SyncOperation> operations = queuedGroup(table, QStringLiteral("DELETE"));
    m_store->client().enableSyncMode();
    runTask(passes().deletes.handleFileDeletionsForBatch(table, operations));
    runTask(passes().deletes.processDeleteBatch(table, operations));
    m_store->client().disableRequests();
}

QStringList SyncFixture::unsyncedSummary() const
{
    QStringList lines;
    for (const store::UnsyncedOperation &entry : unsynced())
        lines.append(entry.operation.entityType + QLatin1Char('/') + entry.operation.entityId
            + QStringLiteral(": ") + entry.reason);
    return lines;
}

bool SyncFixture::waitForIdleLock(std::chrono::milliseconds timeout)
{
    // Returns false if the lock is still held when the timeout ends. The store must exist, which
    // TearDown() checks before calling this.
    return waitUntil([this] { return !m_store->syncLock.isLocked(); }, timeout);
}

} // namespace synctest
