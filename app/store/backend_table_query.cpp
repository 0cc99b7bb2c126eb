/*
 * Builds REST requests for one table and sends them through the client. Requests come from
 * buildRequest, and small coroutines then send them and differ in how they treat the answer: as
 * JSON, as chosen members, as at most one row, or not at all. The sending methods are const and
 * put extra settings on a copy, so one query can be sent repeatedly. Changing and deleting rows
 * first require a filter.
 */
#include "store/backend_table_query.h"

#include "store/backend_client.h"

#include "core/compact_json.h"

#include <algorithm>
#include <string>

#include <stdexcept>

namespace store {

// Five keys with size 2 give runs of 2, 2 and 1; no keys give no runs. A size below 1 counts as 1,
// since the loop would otherwise not advance.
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

// The request is complete before this coroutine starts, and no parameter refers to the TableQuery,
// so a temporary query may be gone before the answer arrives.
QCoro::Task<core::OrderedJson> sendForJson(BackendClient *client, HttpRequest request,
    std::optional<std::chrono::milliseconds> timeout, bool expectArray)
{
    const HttpResponse response = co_await client->send(std::move(request), BackendService::rest, timeout);
    core::OrderedJson json = parseResponseJson(BackendService::rest, response);
    // A null answer becomes an empty list where rows are expected, so callers can loop over it; a
    // single-object request keeps the null.
    if (expectArray && json.is_null())
        json = core::OrderedJson::array();
    co_return json;
}

// The names are held by value because they are needed only after the wait.
QCoro::Task<AnswerRows> sendForMembers(BackendClient *client, HttpRequest request,
    std::optional<std::chrono::milliseconds> timeout, std::vector<std::string> names)
{
    const HttpResponse response = co_await client->send(std::move(request), BackendService::rest, timeout);
    co_return AnswerRows::read(BackendService::rest, response, names);
}

// No row gives null, one row gives that row, and more throw. An answer that is not a list is
// passed on unchanged.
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

// The name becomes part of the request path, so it goes through requireIdentifier before it is
// kept.
TableQuery::TableQuery(BackendClient &client, const QString &table)
    : m_client(&client), m_table(postgrest::requireIdentifier(table))
{
}

// The JSON is written out here, so the caller's rows need not live until the request is sent. A
// null body sets neither content nor Content-Type.
HttpRequest TableQuery::buildRequest(
    const QString &method, const core::OrderedJson *body, const QString &prefer) const
{
    HttpRequest request;
    request.method = method;
    request.url = m_client->endpointUrl(QStringLiteral("/rest/v1/") + m_table, m_query.toQueryString());
    // This media type makes PostgREST answer with one bare object, and with an error if the result
    // is not exactly one row.
    request.setHeader(QStringLiteral("Accept"),
        m_single ? QStringLiteral("application/vnd.pgrst.object+json") : QStringLiteral("application/json"));
    if (body) {
        request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        // The compact text's UTF-8 bytes as they are, without a round trip through UTF-16.
        request.body = QByteArray::fromStdString(core::dumpCompactUtf8(*body));
    }
    if (!prefer.isEmpty())
        request.setHeader(QStringLiteral("Prefer"), prefer);
    return request;
}

// Splits the keys greedily, in their order, so that the request line of each run fits the budget.
// With a fixed part of 100, a budget of 120 and elements of 8, two keys reach 100 + 8 + 3 + 8 =
// 119; a third would need 130 and starts a new run.
std::vector<QStringList> TableQuery::keyRunsWithinRequestLine(
    const QString &column, const QStringList &keys, qsizetype budget) const
{
    // Measuring a copy with an empty list gives the length of everything but the keys, including
    // the other filters already set.
    TableQuery empty = *this;
    empty.in(column, {});
    // The target as the transport writes it into "GET <target> HTTP/1.1".
    const QUrl url = empty.buildRequest(QStringLiteral("GET")).url;
    // sizeof counts the closing null character of a literal, hence the - 1: 4 for "GET " and 9 for
    // " HTTP/1.1".
    const qsizetype fixed = qsizetype(sizeof "GET " - 1)
        + url.toEncoded(
                 QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveUserInfo | QUrl::RemoveFragment)
              .size()
        + qsizetype(sizeof " HTTP/1.1" - 1);
    // An encoded "," between two elements.
    constexpr qsizetype separator = 3;

    std::vector<QStringList> runs;
    QStringList run;
    qsizetype length = fixed;
    for (const QString &key : keys) {
        const qsizetype element = postgrest::encodedListElementLength(key);
        // An empty run takes its first key whatever its length, so a key too long for the budget
        // gets a run of its own, over the budget, instead of being dropped.
        if (!run.isEmpty() && length + separator + element > budget) {
            runs.push_back(std::move(run));
            run = QStringList();
            length = fixed;
        }
        length += (run.isEmpty() ? 0 : separator) + element;
        run.append(key);
    }
    if (!run.isEmpty())
        runs.push_back(std::move(run));
    return runs;
}

// PostgREST applies a PATCH or DELETE without a filter to the whole table, so such a call is
// refused before a request is built.
void TableQuery::requireFilters(const char *operation) const
{
    if (!m_query.hasFilters())
        throw std::invalid_argument(std::string(operation) + " without a filter on " + m_table.toStdString());
}

QCoro::Task<core::OrderedJson> TableQuery::fetch() const
{
    return sendForJson(m_client, buildRequest(QStringLiteral("GET")), m_timeout, !m_single);
}

QCoro::Task<AnswerRows> TableQuery::fetchMembers(std::vector<std::string> names) const
{
    return sendForMembers(m_client, buildRequest(QStringLiteral("GET")), m_timeout, std::move(names));
}

QCoro::Task<core::OrderedJson> TableQuery::single() const
{
    // The setting goes on a copy, so this query still fetches lists afterwards.
    TableQuery query = *this;
    query.expectSingle();
    return query.fetch();
}

QCoro::Task<core::OrderedJson> TableQuery::maybeSingle() const
{
    TableQuery query = *this;
    // Even a query set to expect a single object is sent as a list request here, because no row
    // must come back as null and not as an error.
    query.m_single = false;
    return sendForAtMostOne(m_client, query.buildRequest(QStringLiteral("GET")), m_timeout);
}

QCoro::Task<core::OrderedJson> TableQuery::insert(const core::OrderedJson &rows) const
{
    return sendForJson(
        m_client, buildRequest(QStringLiteral("POST"), &rows, preferRepresentation), m_timeout, !m_single);
}

QCoro::Task<core::OrderedJson> TableQuery::upsert(const core::OrderedJson &rows, const QString &onConflict) const
{
    TableQuery query = *this;
    // With an empty onConflict the parameter is left out, and PostgREST matches rows by the
    // primary key.
    if (!onConflict.isEmpty())
        query.m_query.onConflict(onConflict);
    return sendForJson(m_client,
        query.buildRequest(QStringLiteral("POST"), &rows,
            QStringLiteral("resolution=merge-duplicates,") + preferRepresentation),
        m_timeout, !m_single);
}

namespace {

// The member names of the rows (or of the one object) in first-seen order. Rows of one shape name
// their members in the same order, so a name is first looked for at its own place.
QStringList unionOfMemberNames(const core::OrderedJson &rows)
{
    // The pointers refer to keys inside the rows, which saves copying them and holds because the
    // rows outlive this function.
    std::vector<const std::string *> names;
    const auto collect = [&names](const core::OrderedJson &row) {
        if (!row.is_object())
            return;
        // After {a, b}, the row {a, c} finds a at place 0; c differs from b at place 1, is
        // searched for in the whole list and then appended, giving a, b, c.
        std::size_t place = 0;
        for (auto it = row.begin(); it != row.end(); ++it, ++place) {
            const std::string &name = it.key();
            if (place < names.size() && *names[place] == name)
                continue;
            if (std::none_of(
                    names.begin(), names.end(), [&name](const std::string *seen) { return *seen == name; }))
                names.push_back(&name);
        }
    };
    if (rows.is_array()) {
        for (const core::OrderedJson &row : rows)
            collect(row);
    } else {
        collect(rows);
    }
    QStringList columns;
    columns.reserve(qsizetype(names.size()));
    for (const std::string *name : names)
        columns.append(core::fromStdString(*name));
    return columns;
}

// The answer's content is dropped, but the send is still awaited, so an exception from it reaches
// the caller.
QCoro::Task<> sendIgnoringBody(
    BackendClient *client, HttpRequest request, std::optional<std::chrono::milliseconds> timeout)
{
    co_await client->send(std::move(request), BackendService::rest, timeout);
}

} // namespace

QCoro::Task<> TableQuery::upsertMergingColumns(const core::OrderedJson &rows) const
{
    // PostgREST refuses a list whose objects have different keys unless the columns are named, so
    // the union of all member names is sent along.
    const QStringList columns = unionOfMemberNames(rows);
    TableQuery query = *this;
    if (!columns.isEmpty())
        query.m_query.columns(columns);
    return sendIgnoringBody(m_client,
        query.buildRequest(QStringLiteral("POST"), &rows, QStringLiteral("resolution=merge-duplicates")),
        m_timeout);
}

QCoro::Task<core::OrderedJson> TableQuery::update(const core::OrderedJson &values) const
{
    // This method is not a coroutine, so a missing filter throws from the call itself, not when
    // the task is awaited.
    requireFilters("update");
    return sendForJson(
        m_client, buildRequest(QStringLiteral("PATCH"), &values, preferRepresentation), m_timeout, !m_single);
}

QCoro::Task<core::OrderedJson> TableQuery::remove() const
{
    requireFilters("delete");
    // The deleted rows come back as the answer because of the Prefer header; the null pointer
    // means no body.
    return sendForJson(m_client, buildRequest(QStringLiteral("DELETE"), nullptr, preferRepresentation),
        m_timeout, !m_single);
}

} // namespace store
