#pragma once

#include "http_message.h"
#include "table_catalog.h"

#include <QSet>
#include <QStringList>

#include <optional>
#include <vector>

namespace backend {

enum class FilterOp { eq, neq, gt, gte, lt, lte, in, is, like, ilike };

struct Filter {
    QString column;
    FilterOp op = FilterOp::eq;
    bool negated = false;
    QString value;
    QStringList values; // the items of `in`
    QSet<QString> valueSet; // the same, for text lookups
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
void sortRows(std::vector<Json> &rows, const std::vector<OrderTerm> &order);
// The row with the selected columns (null where it has none), or whole when none are selected.
Json projectRow(const Json &row, const TableInfo &table, const QStringList &select);
Json projectRow(Json &&row, const TableInfo &table, const QStringList &select);

} // namespace backend
