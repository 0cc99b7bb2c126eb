/*
 * Accepts connections on the loopback address and carries each request to the service that answers
 * it. A request first meets the fault switches; then a plain table read goes to a worker thread,
 * and the rest is routed on the event loop. Exceptions from the services become error responses on
 * both ways. Workers share a pool of reader stores behind a mutex and hand their answers back to
 * the event loop. Upgraded sockets go to the realtime service, which also receives the committed
 * row changes.
 */
#include "backend_server.h"

#include "account_functions.h"
#include "account_rules.h"
#include "google_sign_in.h"
#include "guest_procedures.h"
#include "json_body.h"
#include "listing_procedures.h"

#include <QDir>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <map>

namespace backend {

namespace {

// Decides which body limit a request gets. The "public" and "list" paths lie under the same prefix
// but are not uploads, so a POST to "list" keeps the ordinary body limit.
bool isStorageUpload(const HttpRequest &request)
{
    return (request.method == u"POST" || request.method == u"PUT")
        && request.path.startsWith(u"/storage/v1/object/")
        && !request.path.startsWith(u"/storage/v1/object/public/")
        && !request.path.startsWith(u"/storage/v1/object/list/");
}

// Refusals of the connection layer, in the form the hosted gateway and storage service give them.
HttpResponse refusal(int status, const QString &path)
{
    // The storage form must be tested before the general 413 below, which would otherwise take
    // storage paths too.
    if (status == 413 && path.startsWith(u"/storage/v1/"))
        return storageError(413, "Payload too large", "The object exceeded the maximum allowed size")
            .response;
    if (status == 413)
        return HttpResponse::json(413, Json {{"message", "Request size limit exceeded"}});
    static const std::map<int, const char *> messages = {{400, "Bad request"}, {408, "Request timed out"},
        {431, "Request header fields too large"}, {500, "An unexpected error occurred"},
        {501, "Transfer encoding not supported"}, {505, "HTTP version not supported"}};
    // A status outside the table keeps its number and gets the text "Bad request".
    const auto message = messages.find(status);
    return HttpResponse::json(
        status, Json {{"message", message == messages.end() ? "Bad request" : message->second}});
}

// The row of the build's own release; it keeps its first publication time, so a release put in
// later is newer.
void publishRelease(DocumentStore &store, const BackendOptions::Release &release)
{
    // The key is fixed, so each start with a release overwrites this one row instead of adding
    // another.
    const QString key = QStringLiteral("local-build-windows");
    const std::optional<Json> before = store.row(QStringLiteral("app_versions"), key);
    const Json createdAt
        = before && before->contains("created_at") ? (*before)["created_at"] : Json(toStd(nowText()));
    const Json row = {{"id", toStd(key)}, {"platform", "windows"}, {"version_code", release.buildNumber},
        {"version_name", toStd(release.versionText)}, {"min_supported_version_code", 0},
        {"is_force_update", false}, {"is_kill_switch_active", false}, {"update_message", nullptr},
        {"download_url", nullptr}, {"created_at", createdAt}};
    store.putRow(*findTable(QStringLiteral("app_versions")), key, row, QString());
}

} // namespace

BackendServer::BackendServer(BackendOptions options, QObject *parent)
    : QObject(parent), m_context(std::move(options)), m_auth(m_context), m_rest(m_context, m_handlers),
      m_storage(m_context), m_webSockets(QStringLiteral("tavenor-backend"), QWebSocketServer::NonSecureMode),
      m_realtime(m_context), m_drive(m_context)
{
    // m_rest was given m_handlers by the initialiser list while it was still empty; the registry
    // is filled here, before start() lets requests in.
    registerBuiltInProcedures(m_handlers);
    registerAccountFunctions(m_handlers);
    registerGuestProcedures(m_handlers);
    registerGoogleProcedures(m_handlers);
    registerListingProcedures(m_handlers);
    m_drive.registerFunction(m_handlers);
    connect(&m_listener, &QTcpServer::newConnection, this, &BackendServer::accept);
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, &BackendServer::newWebSocketConnection);
    // The second function lets a writer skip building row changes while no realtime client is
    // connected.
    m_context.setRowChangeListener(
        [this](const std::vector<RowChange> &changes) { m_realtime.publish(changes); },
        [this] { return m_realtime.connectionCount() > 0; });
    connect(this, &BackendServer::newWebSocketConnection, this, [this] {
        // One signal may stand for several waiting sockets, so all are taken. The unique_ptr
        // passes the ownership of each to the realtime service.
        while (hasPendingWebSocketConnections())
            m_realtime.accept(std::unique_ptr<QWebSocket>(nextPendingWebSocketConnection()));
    });
    // At least 2 threads even on a single core, and at most 8 however many cores there are.
    m_workers.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 8));
}

BackendServer::~BackendServer()
{
    // Running reads use the context, the REST service and the reader pool through `this`, so they
    // must end before those members are destroyed.
    m_workers.waitForDone();
}

QString BackendServer::spoolFolder() const
{
    return QDir(m_context.storageFolder()).filePath(".incoming");
}

// The order matters: the spool folder is emptied before any new upload can write to it, and the
// release row is in place before the first client can ask for it. False means that the port could
// not be opened.
bool BackendServer::start()
{
    // Bodies of uploads cut off by a crash are of no use.
    QDir(spoolFolder()).removeRecursively();
    if (const std::optional<BackendOptions::Release> &release = m_context.options().release)
        publishRelease(m_context.store(), *release);
    if (!m_listener.listen(QHostAddress::LocalHost, m_context.options().port))
        return false;
    // Read back from the listener, because a configured port of 0 lets the system choose one.
    m_port = m_listener.serverPort();
    return true;
}

void BackendServer::accept()
{
    while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
        // A connection over the limit is closed without an answer. The loop goes on, so that later
        // sockets do not stay pending.
        if (m_connections >= m_context.options().http.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        HttpConnection::Hooks hooks;
        // Chooses the limit and the place of the body from the request: uploads are spooled to a
        // file, other bodies stay in memory.
        hooks.plan = [this](const HttpRequest &request) {
            const HttpLimits &limits = m_context.options().http;
            return isStorageUpload(request) ? BodyPlan {limits.maxUploadBytes, true}
                                            : BodyPlan {limits.maxBodyBytes, false};
        };
        hooks.request
            = [this](HttpConnection *connection, const HttpRequest &request) { handle(connection, request); };
        hooks.refusal = refusal;
        // The WebSocket server takes over sockets that m_listener accepted, so HTTP and WebSocket
        // clients use the same port.
        hooks.upgrade = [this](QTcpSocket *upgraded) { m_webSockets.handleConnection(upgraded); };
        // Keeps the highest value reported so far, not the current use.
        hooks.buffered
            = [this](qint64 bytes) { m_largestRequestInMemory = std::max(m_largestRequestInMemory, bytes); };
        ++m_connections;
        auto *connection
            = new HttpConnection(socket, m_context.options().http, spoolFolder(), std::move(hooks), this);
        // The count follows the life of the object: it rises before the connection is made and
        // falls when it is destroyed, however it ended.
        connect(connection, &QObject::destroyed, this, [this] { --m_connections; });
    }
}

void BackendServer::handle(HttpConnection *connection, const HttpRequest &request)
{
    std::optional<Fault> fault;
    // The admin path is exempt, so that a fault can't block the requests that manage faults.
    if (!request.path.startsWith(u"/__faults"))
        fault = m_faults.take(request);
    if (fault && fault->delayMs > 0) {
        // The client may leave during the delay, which deletes the connection; the guard then
        // reads null and nothing is answered. The request is captured by copy, since the reference
        // may not last that long. The timer leaves the event loop free for other connections.
        QPointer<HttpConnection> guard(connection);
        QTimer::singleShot(fault->delayMs, this, [this, guard, request, fault] {
            if (guard)
                answer(guard, request, fault);
        });
        return;
    }
    answer(connection, request, fault);
}

void BackendServer::answer(
    HttpConnection *connection, const HttpRequest &request, const std::optional<Fault> &fault)
{
    // Only a request without a fault may go to a worker; true means that the answer will come
    // later from there.
    if (!fault && answerOnWorker(connection, request))
        return;
    HttpResponse response;
    // Dropping wins over a status. A fault with neither, such as a delay alone, still gets the
    // normal answer once its time has passed.
    if (fault && fault->drop)
        response.drop = true;
    else
        response = fault && fault->status > 0 ? faultResponse(*fault, request.path) : respond(request);
    connection->answer(response, request.method == u"HEAD");
}

namespace {

// The answer of `work`, or of what it threw.
template<class Work>
HttpResponse guarded(Work &&work)
{
    // An HttpError already carries its whole response, so it is passed on unchanged. Other
    // standard exceptions become a 500 with their text as the message.
    try {
        return work();
    } catch (const HttpError &error) {
        return error.response;
    } catch (const std::exception &error) {
        // The database and the JSON library can fail; the client still gets an answer.
        return restError(500, "XX000", QString::fromUtf8(error.what())).response;
    }
}

} // namespace

bool BackendServer::answerOnWorker(HttpConnection *connection, const HttpRequest &request)
{
    static const QString prefix = QStringLiteral("/rest/v1/");
    if ((request.method != u"GET" && request.method != u"HEAD") || !request.path.startsWith(prefix))
        return false;
    // All that follows the prefix must be a known table. Otherwise false sends the request through
    // route(), which gives the answer or the error.
    const TableInfo *table = findTable(request.path.mid(prefix.size()));
    if (!table)
        return false;
    // Reads go on side by side, each on a connection of its own; writes stay on the event loop's one
    // connection, one after another.
    QPointer<HttpConnection> guard(connection);
    // The lambda owns a copy of the request, as this method returns before the read is done. The
    // guard is carried along but tested only on the event loop, where connections live.
    m_workers.start([this, guard, request, table] {
        std::unique_ptr<DocumentStore> reader;
        {
            const std::lock_guard lock(m_readersMutex);
            // A new reader is made only when none is idle, and a worker holds one at a time, so
            // there are never more readers than pool threads.
            if (!m_idleReaders.empty()) {
                reader = std::move(m_idleReaders.back());
                m_idleReaders.pop_back();
            }
        }
        HttpResponse response = guarded([&] {
            // Opening happens inside guarded(), so a failure here becomes a 500 response instead
            // of leaving the worker thread.
            if (!reader) {
                reader = std::make_unique<DocumentStore>(
                    QDir(m_context.options().dataFolder).filePath("backend.db"), DocumentStore::Role::reader);
            }
            // This path bypasses route(), so the key has to be checked here as well.
            checkApiKey(request);
            return m_rest.read(request, *table, *reader);
        });
        // The reader goes back even after a failed read; it is null only if it could not be made.
        if (reader) {
            const std::lock_guard lock(m_readersMutex);
            m_idleReaders.push_back(std::move(reader));
        }
        const bool headOnly = request.method == u"HEAD";
        // The socket belongs to the event loop's thread, so the answer is queued to run there. By
        // then the connection may be gone, hence the test of the guard.
        QMetaObject::invokeMethod(
            this,
            [guard, response = std::move(response), headOnly] {
                if (guard)
                    guard->answer(response, headOnly);
            },
            Qt::QueuedConnection);
    });
    return true;
}

HttpResponse BackendServer::respond(const HttpRequest &request)
{
    return guarded([&] { return route(request); });
}

void BackendServer::checkApiKey(const HttpRequest &request) const
{
    // The header comes first and the query parameter counts only when the header is empty: a wrong
    // header is refused even if the parameter is right.
    const QByteArray key = request.header("apikey").isEmpty()
        ? request.queryValue("apikey").value_or(QString()).toUtf8()
        : request.header("apikey");
    if (key.isEmpty())
        throw HttpError {HttpResponse::json(401,
            Json {{"message", "No API key found in request"},
                {"hint", "No `apikey` request header or url param was found."}})};
    if (key != m_context.options().publicKey)
        throw HttpError {HttpResponse::json(401,
            Json {{"message", "Invalid API key"},
                {"hint", "Double check your Supabase `anon` or `service_role` API key."}})};
}

HttpResponse BackendServer::route(const HttpRequest &request)
{
    // The drive API answers its own bearer tokens, not the backend's key.
    if (DriveStandIn::handles(request.path))
        return m_drive.handle(request);
    // The public exchange-rate service's one path; it takes no key.
    if (request.method == u"GET" && request.path.startsWith(u"/v4/latest/"))
        return exchangeRates(request.path.mid(11));
    // The browser opens the Google authorisation page without the key, as the hosted service allows.
    const bool publicObject = ((request.method == u"GET" || request.method == u"HEAD")
                                  && request.path.startsWith(u"/storage/v1/object/public/"))
        || (request.method == u"GET" && request.path == u"/auth/v1/authorize");
    // From here on a key is required, except for reading public objects and opening the
    // authorisation page. The branches above have returned already.
    if (!publicObject)
        checkApiKey(request);

    // With the switches off the path matches nothing below and ends in the 404, as if it did not
    // exist.
    if (request.path == u"/__faults" && m_context.options().faultSwitches)
        return adminFaults(request);

    const auto below = [&](const QString &prefix) -> std::optional<QString> {
        // The slash is part of the match: "/auth/v1/token" gives "token", while "/auth/v1" alone
        // or "/auth/v1x" gives nothing.
        if (request.path.startsWith(prefix + u'/'))
            return request.path.mid(prefix.size() + 1);
        return std::nullopt;
    };
    if (const auto rest = below("/auth/v1"))
        return m_auth.handle(request, *rest);
    if (const auto rest = below("/rest/v1"))
        return m_rest.handle(request, *rest);
    if (const auto rest = below("/storage/v1"))
        return m_storage.handle(request, *rest);
    if (const auto name = below("/functions/v1")) {
        const auto handler = m_handlers.functions.find(*name);
        if (handler == m_handlers.functions.end())
            throw HttpError {HttpResponse::json(
                404, Json {{"code", "NOT_FOUND"}, {"message", "Requested function was not found"}})};
        const TokenResult token = m_context.readBearer(request);
        // A missing or anonymous token passes with an empty caller, so a function that needs a
        // user must test signedIn() itself.
        if (token.status == TokenStatus::invalid || token.status == TokenStatus::expired)
            throw HttpError {HttpResponse::json(401, Json {{"code", 401}, {"message", "Invalid JWT"}})};
        // A body that is not JSON reaches the function as an empty object; one nested too deeply is refused.
        if (!jsonNestingWithin(request.body))
            throw HttpError {HttpResponse::json(400, Json {{"code", 400}, {"message", "Invalid JSON body"}})};
        const Json body = parseJson(request.body).value_or(Json::object());
        // The CallContext holds references to the local token and the request, so a handler must
        // not keep it after returning.
        return handler->second(CallContext {m_context, token.caller, request}, body);
    }
    throw restError(404, "PGRST000", "Not Found");
}

HttpResponse BackendServer::exchangeRates(const QString &base)
{
    // Units per US dollar; the rates of another base are divided through.
    static const std::pair<const char *, double> perDollar[]
        = {{"USD", 1.0}, {"ETB", 120.0}, {"EUR", 0.92}, {"ZIG", 13.5}, {"TZS", 2600.0}, {"KES", 129.0}};
    // Zero marks an unknown base, which works because no rate in the table is zero. Codes are
    // compared with case, so "eur" gets the 404.
    double baseRate = 0;
    for (const auto &[code, rate] : perDollar) {
        if (base == QLatin1String(code))
            baseRate = rate;
    }
    if (baseRate == 0)
        return HttpResponse::json(404, Json {{"result", "error"}, {"error-type", "unsupported-code"}});
    Json rates = Json::object();
    // With base EUR, USD becomes 1 / 0.92, about 1.087, ETB becomes 120 / 0.92, about 130.43, and
    // EUR itself 1.
    for (const auto &[code, rate] : perDollar)
        rates[code] = rate / baseRate;
    return HttpResponse::json(200, Json {{"base", base.toStdString()}, {"rates", rates}});
}

HttpResponse BackendServer::adminFaults(const HttpRequest &request)
{
    if (request.method == u"DELETE") {
        m_faults.clear();
        return HttpResponse::empty(204);
    }
    if (request.method != u"POST")
        throw restError(405, "PGRST117", "Unsupported HTTP method");
    // A body that does not parse is passed on as JSON null, so Fault::fromJson alone decides what
    // is refused.
    const auto fault = Fault::fromJson(parseJson(request.body).value_or(Json()));
    if (!fault)
        throw restError(
            400, "PGRST102", "A fault needs \"table\" or \"path\" and a status between 0 and 599");
    m_faults.add(*fault);
    return HttpResponse::empty(201);
}

} // namespace backend
