/*
 * Carries one topic through the join exchange and turns the server's messages into signals.
 * subscribe() marks the channel as wanted, and sendJoin() sends the filters and remembers the
 * message's ref. handle() matches the reply to that ref, then lets row changes through while the
 * channel is subscribed. When the socket goes, socketLost() reports it but keeps m_wanted, by
 * which RealtimeClient::onConnected knows to call sendJoin() again.
 */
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
    // m_wanted stays set after a refused or timed-out join, so calling again does nothing; the
    // next join goes out when the socket opens anew.
    if (m_wanted)
        return;
    // Set before connecting, because onConnected joins just the channels that are wanted.
    m_wanted = true;
    if (m_client.isConnected())
        sendJoin();
    else
        m_client.ensureConnected();
}

void RealtimeChannel::sendJoin()
{
    core::OrderedJson changes = core::OrderedJson::array();
    for (const PostgresChangeFilter &filter : m_filters) {
        core::OrderedJson entry = {{"event", core::toStdString(filter.event)}, {"schema", core::toStdString(filter.schema)},
            {"table", core::toStdString(filter.table)}};
        // Without a filter text the key is left out altogether, not sent as an empty string.
        if (!filter.filter.isEmpty())
            entry["filter"] = core::toStdString(filter.filter);
        changes.push_back(entry);
    }
    const core::OrderedJson payload
        = {{"config",
               {{"broadcast", {{"ack", false}, {"self", false}}}, {"presence", {{"key", ""}}},
                   {"postgres_changes", changes}, {"private", false}}},
            {"access_token", core::toStdString(m_client.accessTokenForJoin())}};
    setStatus(Status::joining);
    // Kept to recognise the reply. A timeout does not clear it, so a late "ok" can still move the
    // channel to subscribed.
    m_joinRef = m_client.push(topic(), QStringLiteral("phx_join"), payload);
    m_joinTimer = m_client.clock().start(RealtimeClient::joinTimeout, [this] {
        m_joinTimer.reset();
        if (m_status == Status::joining)
            setStatus(Status::timedOut);
    });
}

void RealtimeChannel::handle(const QString &event, const core::OrderedJson &payload, const QString &ref)
{
    if (event == u"phx_reply") {
        // Replies to other pushes, such as a new access token, carry other refs and are passed
        // over. The empty check matters because m_joinRef is itself empty when no join is waiting.
        if (ref.isEmpty() || ref != m_joinRef)
            return;
        m_joinRef.clear();
        m_joinTimer.reset();
        const QString status = core::jsonString(payload, "status").value_or(QString());
        const core::OrderedJson *response = core::jsonObject(payload, "response");
        // A reply without a status counts as a refusal too.
        if (status != u"ok") {
            const QString reason = response ? core::jsonString(*response, "reason").value_or(QString()) : QString();
            setStatus(Status::channelError, reason.isEmpty() ? QStringLiteral("join refused") : reason);
            return;
        }
        // The ids belong to this join; those of an earlier one must not let changes through.
        m_bindingIds.clear();
        if (const core::OrderedJson *bindings = response ? core::jsonArray(*response, "postgres_changes") : nullptr) {
            for (const core::OrderedJson &binding : *bindings) {
                if (const auto id = core::jsonInt64(binding, "id"))
                    m_bindingIds.push_back(*id);
            }
        }
        setStatus(Status::subscribed);
    } else if (event == u"system") {
        if (core::jsonString(payload, "status").value_or(QString()) == u"error")
            setStatus(Status::channelError, core::jsonString(payload, "message").value_or(QString()));
    } else if (event == u"phx_error") {
        setStatus(Status::channelError, QStringLiteral("channel error"));
    } else if (event == u"phx_close") {
        if (m_status != Status::closed)
            setStatus(Status::channelError, QStringLiteral("channel closed by the server"));
    } else if (event == u"postgres_changes") {
        // Before the join is confirmed the binding ids are not known, so changes cannot be matched
        // yet.
        if (m_status != Status::subscribed)
            return;
        // With bindings 11 and 12, ids [12] passes and [13] is dropped. An empty list is dropped
        // as well, while a message without the list passes.
        const core::OrderedJson *ids = core::jsonArray(payload, "ids");
        if (ids && !std::ranges::any_of(*ids, [&](const core::OrderedJson &id) {
                return id.is_number_integer() && std::ranges::count(m_bindingIds, id.get<qint64>()) > 0;
            }))
            return;
        const core::OrderedJson *data = core::jsonObject(payload, "data");
        if (!data)
            return;
        PostgresChange change;
        change.schema = core::jsonString(*data, "schema").value_or(QString());
        change.table = core::jsonString(*data, "table").value_or(QString());
        // Two spellings of the fields are accepted, here and for the records below; the first one
        // present wins. A record found under neither name stays an empty object.
        change.eventType
            = core::jsonString(*data, "eventType").value_or(core::jsonString(*data, "type").value_or(QString()));
        change.commitTimestamp = core::jsonString(*data, "commit_timestamp").value_or(QString());
        if (const core::OrderedJson *record = core::jsonObject(*data, "new"))
            change.newRecord = *record;
        else if (const core::OrderedJson *record = core::jsonObject(*data, "record"))
            change.newRecord = *record;
        if (const core::OrderedJson *record = core::jsonObject(*data, "old"))
            change.oldRecord = *record;
        else if (const core::OrderedJson *record = core::jsonObject(*data, "old_record"))
            change.oldRecord = *record;
        // Sent once per message, even when several of the channel's bindings match.
        emit postgresChange(change);
    }
}

void RealtimeChannel::socketLost()
{
    // The reply to a join sent on the lost socket can no longer come, so neither its ref nor its
    // timeout may stay.
    m_joinRef.clear();
    m_joinTimer.reset();
    // Reconnect attempts that fail one after another end up here each time; a channel already in
    // channelError does not repeat the signal.
    if (m_wanted && m_status != Status::channelError)
        setStatus(Status::channelError, QStringLiteral("realtime connection lost"));
}

void RealtimeChannel::setStatus(Status status, const QString &error)
{
    // Stored before the signal, so a slot that asks status() gets the new value.
    m_status = status;
    emit statusChanged(status, error);
}

} // namespace store
