#include "store/realtime_channel.h"

#include "core/clock.h"
#include "store/realtime_client.h"

#include <algorithm>

namespace store {

RealtimeChannel::RealtimeChannel(RealtimeClient &client, QString name)
    : m_client(client), m_name(std::move(name))
{
}

RealtimeChannel::~RealtimeChannel() = default;

void RealtimeChannel::subscribe()
{
    if (m_wanted)
        return;
    m_wanted = true;
    if (m_client.isConnected())
        sendJoin();
    else
        m_client.ensureConnected();
}

void RealtimeChannel::sendJoin()
{
    OrderedJson changes = OrderedJson::array();
    for (const PostgresChangeFilter &filter : m_filters) {
        OrderedJson entry = {{"event", toStdString(filter.event)}, {"schema", toStdString(filter.schema)},
            {"table", toStdString(filter.table)}};
        if (!filter.filter.isEmpty())
            entry["filter"] = toStdString(filter.filter);
        changes.push_back(entry);
    }
    const OrderedJson payload
        = {{"config",
               {{"broadcast", {{"ack", false}, {"self", false}}}, {"presence", {{"key", ""}}},
                   {"postgres_changes", changes}, {"private", false}}},
            {"access_token", toStdString(m_client.accessTokenForJoin())}};
    setStatus(Status::joining);
    m_joinRef = m_client.push(topic(), QStringLiteral("phx_join"), payload);
    m_joinTimer = m_client.clock().start(RealtimeClient::joinTimeout, [this] {
        m_joinTimer.reset();
        if (m_status == Status::joining)
            setStatus(Status::timedOut);
    });
}

void RealtimeChannel::handle(const QString &event, const OrderedJson &payload, const QString &ref)
{
    if (event == u"phx_reply") {
        if (ref.isEmpty() || ref != m_joinRef)
            return;
        m_joinRef.clear();
        m_joinTimer.reset();
        const QString status = jsonString(payload, "status").value_or(QString());
        const OrderedJson *response = jsonObject(payload, "response");
        if (status != u"ok") {
            const QString reason = response ? jsonString(*response, "reason").value_or(QString()) : QString();
            setStatus(Status::channelError, reason.isEmpty() ? QStringLiteral("join refused") : reason);
            return;
        }
        m_bindingIds.clear();
        if (const OrderedJson *bindings = response ? jsonArray(*response, "postgres_changes") : nullptr) {
            for (const OrderedJson &binding : *bindings) {
                if (const auto id = jsonInt64(binding, "id"))
                    m_bindingIds.push_back(*id);
            }
        }
        setStatus(Status::subscribed);
    } else if (event == u"system") {
        if (jsonString(payload, "status").value_or(QString()) == u"error")
            setStatus(Status::channelError, jsonString(payload, "message").value_or(QString()));
    } else if (event == u"phx_error") {
        setStatus(Status::channelError, QStringLiteral("channel error"));
    } else if (event == u"phx_close") {
        if (m_status != Status::closed)
            setStatus(Status::channelError, QStringLiteral("channel closed by the server"));
    } else if (event == u"postgres_changes") {
        if (m_status != Status::subscribed)
            return;
        const OrderedJson *ids = jsonArray(payload, "ids");
        if (ids && !std::ranges::any_of(*ids, [&](const OrderedJson &id) {
                return id.is_number_integer() && std::ranges::count(m_bindingIds, id.get<qint64>()) > 0;
            }))
            return;
        const OrderedJson *data = jsonObject(payload, "data");
        if (!data)
            return;
        PostgresChange change;
        change.schema = jsonString(*data, "schema").value_or(QString());
        change.table = jsonString(*data, "table").value_or(QString());
        change.eventType
            = jsonString(*data, "eventType").value_or(jsonString(*data, "type").value_or(QString()));
        change.commitTimestamp = jsonString(*data, "commit_timestamp").value_or(QString());
        if (const OrderedJson *record = jsonObject(*data, "new"))
            change.newRecord = *record;
        else if (const OrderedJson *record = jsonObject(*data, "record"))
            change.newRecord = *record;
        if (const OrderedJson *record = jsonObject(*data, "old"))
            change.oldRecord = *record;
        else if (const OrderedJson *record = jsonObject(*data, "old_record"))
            change.oldRecord = *record;
        emit postgresChange(change);
    }
}

void RealtimeChannel::socketLost()
{
    m_joinRef.clear();
    m_joinTimer.reset();
    if (m_wanted && m_status != Status::channelError)
        setStatus(Status::channelError, QStringLiteral("realtime connection lost"));
}

void RealtimeChannel::setStatus(Status status, const QString &error)
{
    m_status = status;
    emit statusChanged(status, error);
}

} // namespace store
