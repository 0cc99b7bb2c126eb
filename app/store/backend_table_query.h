#pragma once

#include "core/json_utils.h"
#include "store/answer_rows.h"
#include "store/http_request.h"
#include "store/postgrest_filter.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace store {

class BackendClient;

// Keys per in(...) filter: a request line naming 100 ids stays far below the 8 KB a backend reads.
inline constexpr qsizetype keysPerInFilter = 100;

// `keys` cut into consecutive runs of at most `size` keys.
std::vector<QStringList> keyRuns(const QStringList &keys, qsizetype size = keysPerInFilter);

// The longest request line a read cut by its length is built to: a clear margin below the 8 KB a
// backend reads of one.
inline constexpr qsizetype requestLineBudget = 6 * 1024;

// One request on a REST table: filters and modifiers are chained, then one of the operations at the
// bottom sends it. The client must outlive the returned task.
class TableQuery {
public:
    TableQuery(BackendClient &client, const QString &table);

    const QString &table() const { return m_table; }

    TableQuery &select(const QString &columns)
    {
        m_query.select(columns);
        return *this;
    }
    TableQuery &eq(const QString &column, const FilterValue &value)
    {
        m_query.eq(column, value);
        return *this;
    }
    TableQuery &neq(const QString &column, const FilterValue &value)
    {
        m_query.neq(column, value);
        return *this;
    }
    TableQuery &gt(const QString &column, const FilterValue &value)
    {
        m_query.gt(column, value);
        return *this;
    }
    TableQuery &gte(const QString &column, const FilterValue &value)
    {
        m_query.gte(column, value);
        return *this;
    }
    TableQuery &lt(const QString &column, const FilterValue &value)
    {
        m_query.lt(column, value);
        return *this;
    }
    TableQuery &lte(const QString &column, const FilterValue &value)
    {
        m_query.lte(column, value);
        return *this;
    }
    TableQuery &in(const QString &column, const std::vector<FilterValue> &values)
    {
        m_query.in(column, values);
        return *this;
    }
    TableQuery &isNull(const QString &column)
    {
        m_query.isNull(column);
        return *this;
    }
    TableQuery &is(const QString &column, bool value)
    {
        m_query.is(column, value);
        return *this;
    }
    TableQuery &like(const QString &column, const QString &pattern)
    {
        m_query.like(column, pattern);
        return *this;
    }
    TableQuery &ilike(const QString &column, const QString &pattern)
    {
        m_query.ilike(column, pattern);
        return *this;
    }
    TableQuery &order(const QString &column, bool ascending = true)
    {
        m_query.order(column, ascending);
        return *this;
    }
    TableQuery &limit(int count)
    {
        m_query.limit(count);
        return *this;
    }
    TableQuery &offset(int count)
    {
        m_query.offset(count);
        return *this;
    }
    // Asks for one object instead of an array (Accept: application/vnd.pgrst.object+json); the
    // backend answers 406 PGRST116 unless exactly one row matches.
    TableQuery &expectSingle()
    {
        m_single = true;
        return *this;
    }
    TableQuery &timeout(std::chrono::milliseconds timeout)
    {
        m_timeout = timeout;
        return *this;
    }

    const PostgrestQuery &query() const { return m_query; }
    // The request as it would be sent, before the client's credentials are added.
    // The body is written out where it stands, never copied as a document.
    HttpRequest buildRequest(
        const QString &method, const core::OrderedJson *body = nullptr, const QString &prefer = {}) const;

    // GET: the rows as an array, or the object after expectSingle().
    QCoro::Task<core::OrderedJson> fetch() const;
    // GET: the named members of each row the answer holds (what iterating fetch()'s answer gives),
    // read without the whole document.
    QCoro::Task<AnswerRows> fetchMembers(std::vector<std::string> names) const;
    // GET of exactly one row.
    QCoro::Task<core::OrderedJson> single() const;
    // GET of at most one row: null when none matches, the object for one; more throws PGRST116.
    QCoro::Task<core::OrderedJson> maybeSingle() const;
    // The write operations answer with the written rows (Prefer: return=representation).
    QCoro::Task<core::OrderedJson> insert(const core::OrderedJson &rows) const;
    // Prefer: resolution=merge-duplicates; on_conflict names the columns that identify a row.
    QCoro::Task<core::OrderedJson> upsert(
        const core::OrderedJson &rows, const QString &onConflict = {}) const;
    // The sync's upload: Prefer: resolution=merge-duplicates alone, "columns" naming the union of the
    // rows' keys in first-seen order and no on_conflict, so a row merges into the one with its key and
    // any other row is inserted. The answer's body is not read.
    QCoro::Task<> upsertMergingColumns(const core::OrderedJson &rows) const;
    // update and remove refuse to run without a filter, so a slip never touches a whole table.
    QCoro::Task<core::OrderedJson> update(const core::OrderedJson &values) const;
    QCoro::Task<core::OrderedJson> remove() const;

    // `keys` cut into consecutive runs, each as long as the GET request line of this query with
    // in(column, run) added ("GET <path>?<query> HTTP/1.1", as sent) stays within `budget` bytes;
    // a key too long for that still gets a run of its own.
    std::vector<QStringList> keyRunsWithinRequestLine(
        const QString &column, const QStringList &keys, qsizetype budget = requestLineBudget) const;

private:
    void requireFilters(const char *operation) const;

    BackendClient *m_client;
    QString m_table;
    PostgrestQuery m_query;
    bool m_single = false;
    std::optional<std::chrono::milliseconds> m_timeout;
};

} // namespace store
