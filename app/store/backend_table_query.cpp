#include "store/backend_table_query.h"

#include "store/backend_client.h"

#include <stdexcept>

namespace store {

std::vector<QStringList> keyRuns(const QStringList &keys, qsizetype size)
{
    std::vector<QStringList> runs;
    if (size < 1)
        size = 1;
    for (qsizetype start = 0; start < keys.size(); start += size)
        runs.push_back(keys.mid(start, size));
    return runs;
}

namespace {

const QString preferRepresentation = QStringLiteral("return=representation");

QCoro::Task<core::OrderedJson> sendForJson(BackendClient *client, HttpRequest request,
    std::optional<std::chrono::milliseconds> timeout, bool expectArray)
{
    const HttpResponse response = co_await client->send(std::move(request), BackendService::rest, timeout);
    core::OrderedJson json = parseResponseJson(BackendService::rest, response);
    if (expectArray && json.is_null())
        json = core::OrderedJson::array();
    co_return json;
}

QCoro::Task<core::OrderedJson> sendForAtMostOne(
    BackendClient *client, HttpRequest request, std::optional<std::chrono::milliseconds> timeout)
{
    const core::OrderedJson rows = co_await sendForJson(client, std::move(request), timeout, true);
    if (!rows.is_array())
        co_return rows;
    if (rows.empty())
        co_return core::OrderedJson();
    if (rows.size() > 1) {
        // The backend's own answer when more than one row meets a single-object request.
        throw BackendError(BackendService::rest, 406, QStringLiteral("PGRST116"),
            QStringLiteral("JSON object requested, multiple (or no) rows returned"),
            QStringLiteral("The result contains %1 rows").arg(rows.size()));
    }
    co_return rows.front();
}

} // namespace

TableQuery::TableQuery(BackendClient &client, const QString &table)
    : m_client(&client), m_table(postgrest::requireIdentifier(table))
{
}

HttpRequest TableQuery::buildRequest(
    const QString &method, const std::optional<core::OrderedJson> &body, const QString &prefer) const
{
    HttpRequest request;
    request.method = method;
    request.url = m_client->endpointUrl(QStringLiteral("/rest/v1/") + m_table, m_query.toQueryString());
    request.setHeader(QStringLiteral("Accept"),
        m_single ? QStringLiteral("application/vnd.pgrst.object+json") : QStringLiteral("application/json"));
    if (body) {
        request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        request.body = core::dumpCompact(*body).toUtf8();
    }
    if (!prefer.isEmpty())
        request.setHeader(QStringLiteral("Prefer"), prefer);
    return request;
}

void TableQuery::requireFilters(const char *operation) const
{
    if (!m_query.hasFilters())
        throw std::invalid_argument(std::string(operation) + " without a filter on " + m_table.toStdString());
}

QCoro::Task<core::OrderedJson> TableQuery::fetch() const
{
    return sendForJson(m_client, buildRequest(QStringLiteral("GET")), m_timeout, !m_single);
}

QCoro::Task<core::OrderedJson> TableQuery::single() const
{
    TableQuery query = *this;
    query.expectSingle();
    return query.fetch();
}

QCoro::Task<core::OrderedJson> TableQuery::maybeSingle() const
{
    TableQuery query = *this;
    query.m_single = false;
    return sendForAtMostOne(m_client, query.buildRequest(QStringLiteral("GET")), m_timeout);
}

QCoro::Task<core::OrderedJson> TableQuery::insert(const core::OrderedJson &rows) const
{
    return sendForJson(
        m_client, buildRequest(QStringLiteral("POST"), rows, preferRepresentation), m_timeout, !m_single);
}

QCoro::Task<core::OrderedJson> TableQuery::upsert(const core::OrderedJson &rows, const QString &onConflict) const
{
    TableQuery query = *this;
    if (!onConflict.isEmpty())
        query.m_query.onConflict(onConflict);
    return sendForJson(m_client,
        query.buildRequest(QStringLiteral("POST"), rows,
            QStringLiteral("resolution=merge-duplicates,") + preferRepresentation),
        m_timeout, !m_single);
}

namespace {

QCoro::Task<> sendIgnoringBody(
    BackendClient *client, HttpRequest request, std::optional<std::chrono::milliseconds> timeout)
{
    co_await client->send(std::move(request), BackendService::rest, timeout);
}

} // namespace

QCoro::Task<> TableQuery::upsertMergingColumns(const core::OrderedJson &rows) const
{
    QStringList columns;
    const auto collect = [&columns](const core::OrderedJson &row) {
        if (!row.is_object())
            return;
        for (auto it = row.begin(); it != row.end(); ++it) {
            const QString name = core::fromStdString(it.key());
            if (!columns.contains(name))
                columns.append(name);
        }
    };
    if (rows.is_array()) {
        for (const core::OrderedJson &row : rows)
            collect(row);
    } else {
        collect(rows);
    }
    TableQuery query = *this;
    if (!columns.isEmpty())
        query.m_query.columns(columns);
    return sendIgnoringBody(m_client,
        query.buildRequest(QStringLiteral("POST"), rows, QStringLiteral("resolution=merge-duplicates")),
        m_timeout);
}

QCoro::Task<core::OrderedJson> TableQuery::update(const core::OrderedJson &values) const
{
    requireFilters("update");
    return sendForJson(
        m_client, buildRequest(QStringLiteral("PATCH"), values, preferRepresentation), m_timeout, !m_single);
}

QCoro::Task<core::OrderedJson> TableQuery::remove() const
{
    requireFilters("delete");
    return sendForJson(m_client, buildRequest(QStringLiteral("DELETE"), std::nullopt, preferRepresentation),
        m_timeout, !m_single);
}

} // namespace store
