#include "backend_server.h"

#include "json_body.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace backend {

namespace {

HttpRequest plainRequest(const QHttpServerRequest &request)
{
    HttpRequest plain;
    using Method = QHttpServerRequest::Method;
    static const QList<QPair<Method, QString>> methods
        = {{Method::Get, "GET"}, {Method::Post, "POST"}, {Method::Put, "PUT"}, {Method::Patch, "PATCH"},
            {Method::Delete, "DELETE"}, {Method::Head, "HEAD"}, {Method::Options, "OPTIONS"}};
    for (const auto &[method, name] : methods) {
        if (request.method() == method)
            plain.method = name;
    }
    plain.path = request.url().path(QUrl::FullyDecoded);
    for (const auto &[key, value] : request.query().queryItems(QUrl::FullyDecoded))
        plain.query.append({key, value});
    for (const auto &[name, value] : request.headers())
        plain.headers.insert(name.toLower(), value);
    plain.body = request.body();
    return plain;
}

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 406:
        return "Not Acceptable";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

void writeResponse(QTcpSocket *socket, const HttpResponse &response, bool headOnly = false)
{
    QByteArray out
        = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    // The answer to HEAD has the headers of the answer to GET and no body.
    if (!headOnly)
        out += response.body;
    socket->write(out);
}

} // namespace

BackendServer::BackendServer(BackendOptions options, QObject *parent)
    : QAbstractHttpServer(parent), m_context(std::move(options)), m_auth(m_context),
      m_rest(m_context, m_handlers), m_storage(m_context)
{
    registerBuiltInProcedures(m_handlers);
}

bool BackendServer::start()
{
    m_port = listen(QHostAddress::LocalHost, m_context.options().port);
    return m_port != 0;
}

bool BackendServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const HttpRequest plain = plainRequest(request);
    std::optional<Fault> fault;
    if (!plain.path.startsWith(u"/__faults"))
        fault = m_faults.take(plain);
    if (fault && fault->delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(fault->delayMs, this, [this, guard, plain, fault] {
            if (guard)
                answer(guard, plain, fault);
        });
        return true;
    }
    answer(socket, plain, fault);
    return true;
}

void BackendServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    writeResponse(socket, restError(404, "PGRST000", "Not Found").response);
}

void BackendServer::answer(QTcpSocket *socket, const HttpRequest &request, const std::optional<Fault> &fault)
{
    if (fault && fault->drop) {
        socket->abort();
        return;
    }
    const HttpResponse response
        = fault && fault->status > 0 ? faultResponse(*fault, request.path) : respond(request);
    writeResponse(socket, response, request.method == u"HEAD");
}

HttpResponse BackendServer::respond(const HttpRequest &request)
{
    try {
        return route(request);
    } catch (const HttpError &error) {
        return error.response;
    } catch (const std::exception &error) {
        // The database and the JSON library can fail; the client still gets an answer.
        return restError(500, "XX000", QString::fromUtf8(error.what())).response;
    }
}

HttpResponse BackendServer::route(const HttpRequest &request)
{
    const bool publicObject = (request.method == u"GET" || request.method == u"HEAD")
        && request.path.startsWith(u"/storage/v1/object/public/");
    if (!publicObject) {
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

    if (request.path == u"/__faults" && m_context.options().faultSwitches)
        return adminFaults(request);

    const auto below = [&](const QString &prefix) -> std::optional<QString> {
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
        if (token.status == TokenStatus::invalid || token.status == TokenStatus::expired)
            throw HttpError {HttpResponse::json(401, Json {{"code", 401}, {"message", "Invalid JWT"}})};
        // A body that is not JSON reaches the function as an empty object; one nested too deeply is refused.
        if (!jsonNestingWithin(request.body))
            throw HttpError {HttpResponse::json(400, Json {{"code", 400}, {"message", "Invalid JSON body"}})};
        const Json body = parseJson(request.body).value_or(Json::object());
        return handler->second(CallContext {m_context, token.caller, request}, body);
    }
    throw restError(404, "PGRST000", "Not Found");
}

HttpResponse BackendServer::adminFaults(const HttpRequest &request)
{
    if (request.method == u"DELETE") {
        m_faults.clear();
        return HttpResponse::empty(204);
    }
    if (request.method != u"POST")
        throw restError(405, "PGRST117", "Unsupported HTTP method");
    const auto fault = Fault::fromJson(parseJson(request.body).value_or(Json()));
    if (!fault)
        throw restError(
            400, "PGRST102", "A fault needs \"table\" or \"path\" and a status between 0 and 599");
    m_faults.add(*fault);
    return HttpResponse::empty(201);
}

} // namespace backend
