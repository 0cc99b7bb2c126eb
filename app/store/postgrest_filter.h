#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace store {

// A value compared in a PostgREST filter. Texts are sent as they are; numbers and flags in their
// plain text form.
class FilterValue {
public:
    FilterValue(QString text) : m_value(std::move(text)) { }
    FilterValue(const char *text) : m_value(QString::fromUtf8(text)) { }
    FilterValue(int number) : m_value(qint64(number)) { }
    FilterValue(qint64 number) : m_value(number) { }
    FilterValue(double number) : m_value(number) { }
    FilterValue(bool flag) : m_value(flag) { }

    // The text PostgREST reads, before percent-encoding.
    QString text() const;
    bool isText() const { return std::holds_alternative<QString>(m_value); }

    bool operator==(const FilterValue &) const = default;

private:
    std::variant<QString, qint64, double, bool> m_value;
};

namespace postgrest {

// Table, column and procedure names come from our own code; anything but a plain identifier is a
// programming error and is refused with std::invalid_argument.
bool isPlainIdentifier(const QString &name);
const QString &requireIdentifier(const QString &name);
// Server function and storage bucket names may also hold hyphens.
bool isPlainName(const QString &name);
const QString &requireName(const QString &name);

// Percent-encodes everything but the unreserved characters of RFC 3986, as UTF-8.
QString percentEncode(const QString &text);

// One element of an in.(...) list: double-quoted, with quotes and backslashes escaped, when it holds
// a character that PostgREST would otherwise read as list syntax, or is empty.
QString quoteListElement(const QString &text);

// The length of the element in a percent-encoded in.(...) list: percentEncode(quoteListElement(text)).size().
qsizetype encodedListElementLength(const QString &text);

// "in.(a,\"b,c\")" before percent-encoding.
QString inListOperand(const std::vector<FilterValue> &values);

} // namespace postgrest

// The query part of a PostgREST request: select, filters, order, limit and offset, kept in the order
// they were given so that the same calls always give the same URL text.
class PostgrestQuery {
public:
    PostgrestQuery &select(const QString &columns);
    PostgrestQuery &eq(const QString &column, const FilterValue &value);
    PostgrestQuery &neq(const QString &column, const FilterValue &value);
    PostgrestQuery &gt(const QString &column, const FilterValue &value);
    PostgrestQuery &gte(const QString &column, const FilterValue &value);
    PostgrestQuery &lt(const QString &column, const FilterValue &value);
    PostgrestQuery &lte(const QString &column, const FilterValue &value);
    PostgrestQuery &in(const QString &column, const std::vector<FilterValue> &values);
    PostgrestQuery &isNull(const QString &column);
    PostgrestQuery &is(const QString &column, bool value);
    PostgrestQuery &like(const QString &column, const QString &pattern);
    PostgrestQuery &ilike(const QString &column, const QString &pattern);
    PostgrestQuery &order(const QString &column, bool ascending = true);
    PostgrestQuery &limit(int count);
    PostgrestQuery &offset(int count);
    PostgrestQuery &onConflict(const QString &columns);
    // The "columns" parameter of an insert: the columns the body's rows are read for.
    PostgrestQuery &columns(const QStringList &names);

    bool hasFilters() const { return !m_filters.empty(); }
    const std::optional<QString> &selectedColumns() const { return m_select; }

    // "select=...&col=op.value&...&order=...&limit=..&offset=..", percent-encoded; empty when nothing
    // was set.
    QString toQueryString() const;

    bool operator==(const PostgrestQuery &) const = default;

private:
    PostgrestQuery &addFilter(const QString &column, const QString &op, const QString &operand);
    static QString normalizeColumnList(const QString &columns, bool allowStar);

    std::optional<QString> m_select;
    std::optional<QString> m_onConflict;
    std::optional<QString> m_columns;
    // Column and the operand text ("eq.x"), not yet encoded.
    std::vector<std::pair<QString, QString>> m_filters;
    QStringList m_order;
    std::optional<int> m_limit;
    std::optional<int> m_offset;
};

} // namespace store
