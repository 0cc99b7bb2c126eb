#pragma once

#include "backend_context.h"
#include "rest_query.h"

#include <QObject>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

class QTimer;
class QWebSocket;

namespace backend {

// /realtime/v1/websocket: channels of the Phoenix kind carrying row changes ("postgres_changes") of
// committed REST writes to the subscribers whose row rules let them read the row.
class RealtimeService : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultIdleTimeout {60000};

    explicit RealtimeService(BackendContext &context, QObject *parent = nullptr);
    ~RealtimeService() override;

    // Takes a socket upgraded by the HTTP server; a wrong path or API key closes it.
    void accept(std::unique_ptr<QWebSocket> socket);
    // A socket that sends nothing (not even a heartbeat) for this long is closed.
    void setIdleTimeout(std::chrono::milliseconds timeout);

    int connectionCount() const { return int(m_connections.size()); }
    // Closes every socket, as a restart of the server would.
    void dropAllConnections();

    void publish(const std::vector<RowChange> &changes);

private:
    struct Binding {
        int id = 0;
        QString event; // INSERT, UPDATE, DELETE or *
        QString schema;
        QString table;
        QString filterText;
        std::vector<Filter> filters;
    };
    struct Channel {
        QString topic;
        QString accessToken;
        Json joinRef; // the ref of the join, repeated in the channel's messages of serializer 2.0.0
        std::vector<Binding> bindings;
    };
    struct Connection {
        std::unique_ptr<QWebSocket> socket;
        std::map<QString, Channel> channels; // by topic
        qint64 lastSeenMs = 0;
        // Serializer 2.0.0 (vsn=2.0.0): every message is the array [join_ref, ref, topic, event,
        // payload]; 1.0.0: the object {"topic", "event", "payload", "ref"}.
        bool arrayFrames = false;
    };

    void receive(QWebSocket *socket, const QString &text);
    void join(Connection &connection, const Json &message);
    void updateToken(Connection &connection, const Json &message);
    void deliver(Connection &connection, const RowChange &change);
    void closeChannel(Connection &connection, const QString &topic, const QString &message);
    void send(Connection &connection, const QString &topic, const QString &event, const Json &payload,
        const Json &ref, const Json &joinRef = nullptr);
    void reply(Connection &connection, const Json &message, const QString &status, const Json &response);
    void closeIdle();
    Connection *find(QWebSocket *socket);
    TokenResult readToken(const QString &token) const;

    BackendContext &m_context;
    std::vector<std::unique_ptr<Connection>> m_connections;
    QTimer *m_idleTimer = nullptr;
    std::chrono::milliseconds m_idleTimeout = defaultIdleTimeout;
    int m_nextBindingId = 1;
};

} // namespace backend
