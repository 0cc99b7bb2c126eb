/*
 * Sends row changes to WebSocket clients that speak the Phoenix channel protocol. Each accepted
 * socket gets a connection holding channels by topic, and each channel holds its bindings and
 * access token. Incoming text passes through receive, which decodes it and hands it to the join,
 * leave or token step. Changes enter through publish, and deliver tests bindings, token and row
 * rules in that order before sending. A connection leaves the shared list when its socket
 * disconnects or when all are dropped.
 */
#include "realtime_service.h"

#include "rest_service.h"

#include <QDateTime>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

namespace backend {

namespace {

constexpr char socketPath[] = "/realtime/v1/websocket";
constexpr char topicPrefix[] = "realtime:";

// A message that is no object, a missing field and a field that is not text all give an empty
// string, so callers can read client input without checking its form first.
QString messageField(const Json &object, const char *name)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? fromStd(found->get<std::string>()) : QString();
}

const char *typeName(RowChange::Type type)
{
    switch (type) {
    case RowChange::Type::insert:
        return "INSERT";
    case RowChange::Type::update:
        return "UPDATE";
    case RowChange::Type::remove:
        return "DELETE";
    }
    return "";
}

// The type is read off the value, not the table's definition: 3 is int8, 3.5 is float8, and both
// text and null are text. Integers have to be tested first because is_number accepts them too.
const char *columnType(const Json &value)
{
    if (value.is_boolean())
        return "bool";
    if (value.is_number_integer())
        return "int8";
    if (value.is_number())
        return "float8";
    if (value.is_object() || value.is_array())
        return "jsonb";
    return "text";
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

RealtimeService::RealtimeService(BackendContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_idleTimer(new QTimer(this))
{
    m_idleTimer->setInterval(1000);
    // The timer is a child of this object and looks at all connections, so they need no timers of
    // their own.
    connect(m_idleTimer, &QTimer::timeout, this, &RealtimeService::closeIdle);
    m_idleTimer->start();
}

RealtimeService::~RealtimeService()
{
    dropAllConnections();
}

void RealtimeService::setIdleTimeout(std::chrono::milliseconds timeout)
{
    m_idleTimeout = timeout;
    // Looking four times per timeout closes a silent connection at most about a quarter late:
    // 20000 ms gives a look every 5000 ms. The floor of 10 ms keeps a tiny timeout from making the
    // timer spin.
    m_idleTimer->setInterval(std::max<qint64>(10, qint64(timeout.count()) / 4));
}

// Takes over the socket. A wrong path or key closes it before a connection exists, so it receives
// no messages through this service.
void RealtimeService::accept(std::unique_ptr<QWebSocket> socket)
{
    const QUrl url = socket->requestUrl();
    const QString key = QUrlQuery(url).queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded);
    if (url.path() != QLatin1String(socketPath) || key.toUtf8() != m_context.options().publicKey) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Invalid API key or path"));
        // Deletion is left to the event loop, so the socket is not destroyed right after being
        // asked to close.
        socket.release()->deleteLater();
        return;
    }
    auto connection = std::make_unique<Connection>();
    // A vsn such as "2.0.0" selects array frames for sending; "1.0.0" or none selects objects.
    // Received frames may take either form whatever was chosen.
    connection->arrayFrames
        = QUrlQuery(url).queryItemValue(QStringLiteral("vsn"), QUrl::FullyDecoded).startsWith(u"2.");
    // The plain pointer is taken before ownership moves and then serves as the socket's identity
    // in both handlers. They look the connection up again because it may be gone by the time they
    // run.
    QWebSocket *raw = socket.get();
    connection->socket = std::move(socket);
    connection->lastSeenMs = nowMs();
    connect(raw, &QWebSocket::textMessageReceived, this,
        [this, raw](const QString &text) { receive(raw, text); });
    connect(raw, &QWebSocket::disconnected, this, [this, raw] {
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            if ((*it)->socket.get() == raw) {
                (*it)->socket.release()->deleteLater(); // still inside its own signal
                m_connections.erase(it);
                return;
            }
        }
    });
    m_connections.push_back(std::move(connection));
}

void RealtimeService::dropAllConnections()
{
    // The list is emptied before any socket is touched, so code that runs during the teardown
    // finds no connections.
    std::vector<std::unique_ptr<Connection>> connections = std::move(m_connections);
    m_connections.clear();
    for (auto &connection : connections) {
        // Cutting the signals first keeps abort from running the disconnected handler, which would
        // otherwise search for and release the same socket.
        connection->socket->disconnect(this);
        connection->socket->abort();
        connection->socket.release()->deleteLater();
    }
}

RealtimeService::Connection *RealtimeService::find(QWebSocket *socket)
{
    for (auto &connection : m_connections) {
        if (connection->socket.get() == socket)
            return connection.get();
    }
    return nullptr;
}

// Only asks silent sockets to close. Their entries are removed by the disconnected handler set up
// in accept.
void RealtimeService::closeIdle()
{
    const qint64 now = nowMs();
    for (auto &connection : m_connections) {
        if (now - connection->lastSeenMs > qint64(m_idleTimeout.count()))
            connection->socket->close(
                QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("heartbeat timeout"));
    }
}

void RealtimeService::send(Connection &connection, const QString &topic, const QString &event,
    const Json &payload, const Json &ref, const Json &joinRef)
{
    // The array order is join_ref, ref, topic, event, payload, the same order messageOf reads. The
    // object form has no place for the join reference, so it is dropped there.
    const Json message = connection.arrayFrames
        ? Json::array({joinRef, ref, toStd(topic), toStd(event), payload})
        : Json {{"topic", toStd(topic)}, {"event", toStd(event)}, {"payload", payload}, {"ref", ref}};
    connection.socket->sendTextMessage(fromStd(message.dump()));
}

// Echoes the request's topic and references so the client can match the answer to its request. A
// missing reference goes back as null.
void RealtimeService::reply(
    Connection &connection, const Json &message, const QString &status, const Json &response)
{
    send(connection, messageField(message, "topic"), QStringLiteral("phx_reply"),
        Json {{"status", toStd(status)}, {"response", response}}, message.value("ref", Json()),
        message.value("join_ref", Json()));
}

namespace {

// A received frame as the object of serializer 1.0.0 (with "join_ref"); null when it is neither form.
Json messageOf(const QString &text)
{
    // Text that is not JSON gives a discarded value, which is neither object nor array and so ends
    // as null below.
    Json frame = Json::parse(text.toStdString(), nullptr, false);
    if (frame.is_object())
        return frame;
    if (frame.is_array() && frame.size() == 5)
        return Json {{"join_ref", frame[0]}, {"ref", frame[1]}, {"topic", frame[2]}, {"event", frame[3]},
            {"payload", frame[4]}};
    return nullptr;
}

} // namespace

void RealtimeService::receive(QWebSocket *socket, const QString &text)
{
    Connection *connection = find(socket);
    if (!connection)
        return;
    // Noted before the text is parsed, so even a malformed message counts as a sign of life.
    connection->lastSeenMs = nowMs();
    const Json message = messageOf(text);
    if (!message.is_object())
        return;
    const QString topic = messageField(message, "topic");
    const QString event = messageField(message, "event");
    // Heartbeats use a topic that is not joined, so they have to be answered before the channel
    // lookup. Other events on it get no reply.
    if (topic == u"phoenix") {
        if (event == u"heartbeat")
            reply(*connection, message, QStringLiteral("ok"), Json::object());
        return;
    }
    // A join comes ahead of the lookup too, since its topic is normally not there yet.
    if (event == u"phx_join") {
        join(*connection, message);
        return;
    }
    // The steps after this rely on the channel existing: updateToken and closeChannel index the
    // map by topic, which would create an empty channel for an unknown one.
    if (!connection->channels.contains(topic)) {
        reply(*connection, message, QStringLiteral("error"), Json {{"reason", "unmatched topic"}});
        return;
    }
    if (event == u"phx_leave") {
        connection->channels.erase(topic);
        reply(*connection, message, QStringLiteral("ok"), Json::object());
    } else if (event == u"access_token") {
        updateToken(*connection, message);
    }
}

// Dresses the token as an HTTP request so that sockets and HTTP calls are judged by the same
// readBearer. An empty token gives a request without the header.
TokenResult RealtimeService::readToken(const QString &token) const
{
    HttpRequest request;
    if (!token.isEmpty())
        request.headers.insert("authorization", "Bearer " + token.toUtf8());
    return m_context.readBearer(request);
}

// Builds the channel aside and stores it only once the token and every requested binding have
// passed. A refused join therefore leaves an earlier channel of the same topic untouched, while a
// successful one replaces it.
void RealtimeService::join(Connection &connection, const Json &message)
{
    const QString topic = messageField(message, "topic");
    const Json payload = message.value("payload", Json::object());
    const auto refuse = [&](const QString &reason) {
        reply(connection, message, QStringLiteral("error"), Json {{"reason", toStd(reason)}});
    };
    if (!topic.startsWith(QLatin1String(topicPrefix)) || !payload.is_object()) {
        refuse(QStringLiteral("Invalid topic"));
        return;
    }
    Channel channel;
    channel.topic = topic;
    // Object frames may come without a join_ref; the join's own ref then marks later messages of
    // the channel.
    channel.joinRef = message.value("join_ref", message.value("ref", Json()));
    channel.accessToken = messageField(payload, "access_token");
    // Only these two outcomes refuse the join. Others go on, because deliver reads the token again
    // and applies the row rules of its caller.
    const TokenResult token = readToken(channel.accessToken);
    if (token.status == TokenStatus::expired) {
        refuse(QStringLiteral("Token has expired"));
        return;
    }
    if (token.status == TokenStatus::invalid) {
        refuse(QStringLiteral("Invalid token"));
        return;
    }
    const Json config = payload.value("config", Json::object());
    // The type is checked first because value() throws on anything but an object. A join without
    // requested changes succeeds with no bindings.
    const Json requested
        = config.is_object() ? config.value("postgres_changes", Json::array()) : Json::array();
    Json accepted = Json::array();
    for (const Json &entry : requested.is_array() ? requested : Json::array()) {
        Binding binding;
        binding.event = messageField(entry, "event");
        binding.schema = messageField(entry, "schema");
        binding.table = messageField(entry, "table");
        binding.filterText = messageField(entry, "filter");
        const TableInfo *table = findTable(binding.table);
        if (binding.schema != u"public" || !table) {
            refuse(QStringLiteral(
                "Unable to subscribe to changes with given parameters. Please check Realtime is "
                "enabled for the given connect parameters: [event: %1, schema: %2, table: %3]")
                       .arg(binding.event, binding.schema, binding.table));
            return;
        }
        if (!QStringList {"INSERT", "UPDATE", "DELETE", "*"}.contains(binding.event)) {
            refuse(QStringLiteral("Invalid event: %1").arg(binding.event));
            return;
        }
        if (!binding.filterText.isEmpty()) {
            // A filter is split at its first "=": "price=eq.5" becomes column "price" and
            // condition "eq.5", the form of a REST query parameter, so parseRestQuery can read it.
            // Any later "=" stays in the condition. An index of 0 means the column name is empty,
            // and -1 that there is no "=".
            const qsizetype equals = binding.filterText.indexOf(u'=');
            try {
                if (equals <= 0)
                    throw restError(400, "PGRST100", "failed to parse filter");
                binding.filters = parseRestQuery(
                    *table, {{binding.filterText.left(equals), binding.filterText.mid(equals + 1)}})
                                      .filters;
            } catch (const HttpError &) {
                refuse(QStringLiteral("Invalid filter: %1").arg(binding.filterText));
                return;
            }
        }
        // Ids are counted across the whole service, so they are unique between connections as
        // well. The client gets them echoed here and finds them again in the "ids" of each change.
        // Numbers spent on a refused join are not reused.
        binding.id = m_nextBindingId++;
        Json echoed = {{"id", binding.id}, {"event", toStd(binding.event)}, {"schema", toStd(binding.schema)},
            {"table", toStd(binding.table)}};
        if (!binding.filterText.isEmpty())
            echoed["filter"] = toStd(binding.filterText);
        accepted.push_back(echoed);
        channel.bindings.push_back(std::move(binding));
    }
    connection.channels[topic] = std::move(channel);
    // The reply comes first and completes the join request; the system message after it reports
    // the subscription and answers no request, so its ref is null.
    reply(connection, message, QStringLiteral("ok"), Json {{"postgres_changes", accepted}});
    send(connection, topic, QStringLiteral("system"),
        Json {{"status", "ok"}, {"extension", "postgres_changes"}, {"message", "Subscribed to PostgreSQL"},
            {"channel", toStd(topic.mid(int(qstrlen(topicPrefix))))}},
        Json(), connection.channels[topic].joinRef);
}

// A usable token replaces the old one and leaves the bindings alone, so the client need not join
// again. An expired or invalid one closes the channel at once.
void RealtimeService::updateToken(Connection &connection, const Json &message)
{
    const QString topic = messageField(message, "topic");
    const QString token = messageField(message.value("payload", Json::object()), "access_token");
    const TokenResult result = readToken(token);
    if (result.status == TokenStatus::invalid || result.status == TokenStatus::expired) {
        closeChannel(connection, topic,
            result.status == TokenStatus::expired ? QStringLiteral("Token has expired")
                                                  : QStringLiteral("Invalid token"));
        return;
    }
    connection.channels[topic].accessToken = token;
}

void RealtimeService::closeChannel(Connection &connection, const QString &topic, const QString &message)
{
    // Copied because erasing the channel at the end destroys the original. That erase also means
    // no caller may be looping over the channels of this connection.
    const Json joinRef = connection.channels[topic].joinRef;
    send(connection, topic, QStringLiteral("system"),
        Json {{"status", "error"}, {"extension", "system"}, {"message", toStd(message)},
            {"channel", toStd(topic.mid(int(qstrlen(topicPrefix))))}},
        Json(), joinRef);
    send(connection, topic, QStringLiteral("phx_close"), Json::object(), joinRef, joinRef);
    connection.channels.erase(topic);
}

// Changes form the outer loop, so each connection is offered them in the order they were made.
void RealtimeService::publish(const std::vector<RowChange> &changes)
{
    for (const RowChange &change : changes) {
        for (auto &connection : m_connections)
            deliver(*connection, change);
    }
}

void RealtimeService::deliver(Connection &connection, const RowChange &change)
{
    const TableInfo *table = findTable(change.table);
    if (!table)
        return;
    const QString type = QString::fromLatin1(typeName(change.type));
    // A removed row has no new state, so filters and row rules are tested on the old one.
    const Json &row = change.type == RowChange::Type::remove ? change.oldRow : change.newRow;
    // Expired topics are gathered here because closeChannel erases from the map that the loop
    // below is walking.
    std::vector<QString> expired;
    for (auto &[topic, channel] : connection.channels) {
        // A channel gets one message per change however many bindings match: if 3 and 5 both do,
        // its ids are [3, 5].
        Json ids = Json::array();
        for (const Binding &binding : channel.bindings) {
            if (binding.table == change.table && (binding.event == u"*" || binding.event == type)
                && rowMatches(row, binding.filters))
                ids.push_back(binding.id);
        }
        if (ids.empty())
            continue;
        // The token is read again for each matching change, so one that ran out after the join is
        // noticed here. A channel whose bindings do not match is skipped first and stays open even
        // with an expired token.
        const TokenResult token = readToken(channel.accessToken);
        if (token.status == TokenStatus::expired) {
            expired.push_back(topic);
            continue;
        }
        // Row rules of the subscriber, as the hosted backend applies them before sending.
        const RowRules rules(m_context.store(), token.caller);
        if (!m_context.store().rowMeets(
                *table, cellText(row, table->key), row, change.owner, {rules.visibility(*table)}))
            continue;
        Json columns = Json::array();
        // Follows the table's column order and leaves out columns the row does not hold.
        for (const QString &column : table->columns) {
            const auto value = row.find(toStd(column));
            if (value != row.end())
                columns.push_back({{"name", toStd(column)}, {"type", columnType(*value)}});
        }
        // As the hosted service sends it: the new row as "record" (inserts and updates), the old
        // one, of a table without full replica identity only its key, as "old_record" (updates and
        // deletes).
        Json data = {{"schema", "public"}, {"table", toStd(change.table)},
            {"commit_timestamp", toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))},
            {"type", toStd(type)}, {"columns", columns}, {"errors", nullptr}};
        if (change.type != RowChange::Type::remove)
            data["record"] = change.newRow;
        if (change.type != RowChange::Type::insert) {
            Json old = Json::object();
            // If the old row lacks its key, old_record is sent as an empty object rather than left
            // out.
            const auto key = change.oldRow.find(toStd(table->key));
            if (key != change.oldRow.end())
                old[toStd(table->key)] = *key;
            data["old_record"] = std::move(old);
        }
        // The ref is null because no request is being answered; the join reference ties the
        // message to the client's current join.
        send(connection, topic, QStringLiteral("postgres_changes"), Json {{"ids", ids}, {"data", data}},
            Json(), channel.joinRef);
    }
    // Runs after the loop over the channels, when erasing them can no longer upset it.
    for (const QString &topic : expired)
        closeChannel(connection, topic, QStringLiteral("Token has expired"));
}

} // namespace backend
