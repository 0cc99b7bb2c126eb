#pragma once

#include "core/json_utils.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace core {
class ClockTimer;
}

namespace store {

class RealtimeClient;

// Which row changes a channel asks for: event "INSERT", "UPDATE", "DELETE" or "*", and an optional
// PostgREST-style filter such as "user_id=eq.42".
struct PostgresChangeFilter {
    QString event = QStringLiteral("*");
    QString schema = QStringLiteral("public");
    QString table;
    QString filter;

    bool operator==(const PostgresChangeFilter &) const = default;
};

// One row change as the realtime service sends it.
struct PostgresChange {
    QString schema;
    QString table;
    QString eventType;
    QString commitTimestamp;
    core::OrderedJson newRecord = core::OrderedJson::object();
    core::OrderedJson oldRecord = core::OrderedJson::object();

    bool operator==(const PostgresChange &) const = default;
};

// A channel on the realtime socket ("realtime:" + name). Made and owned by RealtimeClient.
class RealtimeChannel final : public QObject {
    Q_OBJECT

public:
    enum class Status { closed, joining, subscribed, channelError, timedOut };
    Q_ENUM(Status)

    ~RealtimeChannel() override;

    const QString &name() const { return m_name; }
    QString topic() const { return QStringLiteral("realtime:") + m_name; }
    Status status() const { return m_status; }

    // Before subscribe(): adds one kind of row change to listen to.
    void onPostgresChanges(PostgresChangeFilter filter) { m_filters.push_back(std::move(filter)); }
    // Joins now, or as soon as the socket is open; after a lost socket the channel joins again by itself.
    void subscribe();

signals:
    void statusChanged(store::RealtimeChannel::Status status, const QString &error);
    void postgresChange(const store::PostgresChange &change);

private:
    friend class RealtimeClient;
    RealtimeChannel(RealtimeClient &client, QString name);

    void sendJoin();
    void handle(const QString &event, const core::OrderedJson &payload, const QString &ref);
    void setStatus(Status status, const QString &error = {});
    void socketLost();

    RealtimeClient &m_client;
    QString m_name;
    std::vector<PostgresChangeFilter> m_filters;
    std::vector<qint64> m_bindingIds;
    Status m_status = Status::closed;
    bool m_wanted = false; // subscribe() was called and the channel was not left
    QString m_joinRef;
    std::unique_ptr<core::ClockTimer> m_joinTimer;
};

} // namespace store
