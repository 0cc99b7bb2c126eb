#pragma once

#include "http_message.h"
#include "table_catalog.h"

#include <QSet>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace backend {

enum class FilterOp { eq, neq, gt, gte, lt, lte, in, is, like, ilike };

struct Filter {
    QString column;
    FilterOp op = FilterOp::eq;
    bool negated = false;
    QString value;
    QStringList values; // the items of `in`
    // The same, for text lookups on parsed values; made at the first such lookup, as a read answered
    // from stored texts needs none.
    mutable std::optional<QSet<QString>> valueSet;
};

struct OrderTerm {
    QString column;
    bool descending = false;
    bool nullsFirst = false;
};

// The query part of a REST request: filters, order, window and column list.
struct RestQuery {
    std::vector<Filter> filters;
    std::vector<OrderTerm> order;
    std::optional<qint64> limit;
    qint64 offset = 0;
    QStringList select; // empty: every column
    std::optional<QString> onConflict;
};

// Throws HttpError (400, "PGRST100" or "42703") for a malformed filter or a column outside the table.
RestQuery parseRestQuery(const TableInfo &table, const QList<QPair<QString, QString>> &query);
// Items of an `in.(...)` list: commas separate, double quotes keep commas, a backslash escapes.
std::optional<QStringList> parseInList(const QString &text);

// Whether the filter text compares with any stored value as text does: it reads as neither a number
// nor a truth value.
bool comparesAsText(const QString &text);

bool rowMatches(const Json &row, const std::vector<Filter> &filters);

// The filters of a query checked on a row's stored member texts, one text per filter (empty where the
// row has no such member). An `in` list meets a JSON string without escapes by its UTF-8 bytes; any
// other filter or value leaves the row to rowMatches on its parsed values.
class MemberTextMatcher {
public:
    explicit MemberTextMatcher(const std::vector<Filter> &filters);

    // Whether the row meets every filter; none when the texts alone do not tell.
    std::optional<bool> matches(const std::vector<std::string_view> &texts) const;

private:
    // A filter's items as UTF-8 texts back to back, with the start and size of each in byte order.
    struct ItemTexts {
        std::string bytes;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sorted;

        std::string_view item(const std::pair<std::uint32_t, std::uint32_t> &span) const
        {
            return std::string_view(bytes).substr(span.first, span.second);
        }
    };
    // Per filter: its items, or none when it is checked on parsed values.
    std::vector<std::optional<ItemTexts>> m_items;
    std::vector<bool> m_negated;
};
void sortRows(std::vector<Json> &rows, const std::vector<OrderTerm> &order);
// The row with the selected columns (null where it has none), or whole when none are selected.
Json projectRow(const Json &row, const TableInfo &table, const QStringList &select);
Json projectRow(Json &&row, const TableInfo &table, const QStringList &select);

} // namespace backend
