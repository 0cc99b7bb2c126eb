/*
 * Builds the query string of a PostgREST request. The chained builder calls check column names and
 * store operands as plain text; percent-encoding waits until toQueryString joins the parts, so
 * nothing is encoded twice. Filters and sort columns add up over repeated calls, while the other
 * settings keep the last value given. Bad input throws std::invalid_argument in the call that
 * receives it, before the query is changed.
 */
#include "store/postgrest_filter.h"

#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace store {

namespace {

// Compares ranges instead of using QChar::isLetter, which would also let in letters outside ASCII.
bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// RFC 3986's unreserved characters, which percent-encoding leaves as they are.
bool isUnreserved(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == QLatin1Char('-') || c == QLatin1Char('.')
        || c == QLatin1Char('_') || c == QLatin1Char('~');
}

// Characters that PostgREST reads as in.(...) list syntax, so that an element holding one is quoted.
bool isListSyntax(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('"')
        || c == QLatin1Char('\\') || c.isSpace();
}

// Without a format or precision, std::to_chars writes the shortest text that reads back as the
// same double, whatever the locale: 0.1 gives "0.1" and 2.0 gives "2".
QString shortestDouble(double number)
{
    // A filter on NaN or infinity is never what our code means.
    if (!std::isfinite(number))
        throw std::invalid_argument("Filter value is not a finite number");
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    if (error != std::errc())
        throw std::invalid_argument("Filter value cannot be written");
    // std::to_chars writes no terminating zero, so the length has to be passed along.
    return QString::fromLatin1(buffer, end - buffer);
}

} // namespace

// The text is raw: inListOperand adds the quotes a list element needs, and toQueryString does the
// percent-encoding.
QString FilterValue::text() const
{
    if (const auto *text = std::get_if<QString>(&m_value))
        return *text;
    if (const auto *number = std::get_if<qint64>(&m_value))
        return QString::number(*number);
    if (const auto *number = std::get_if<double>(&m_value))
        return shortestDouble(*number);
    return std::get<bool>(m_value) ? QStringLiteral("true") : QStringLiteral("false");
}

namespace postgrest {

// A name of 63 characters passes and one of 64 fails. Dots, spaces and quotes are refused, so a
// qualified name such as "a.b" does not pass.
bool isPlainIdentifier(const QString &name)
{
    if (name.isEmpty() || name.size() > 63 || isAsciiDigit(name.front()))
        return false;
    for (const QChar c : name) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

// Hands back its own argument so that the check can sit inside an expression; the reference lives
// only as long as that argument.
const QString &requireIdentifier(const QString &name)
{
    if (!isPlainIdentifier(name))
        throw std::invalid_argument("Not a plain identifier: " + name.toStdString());
    return name;
}

// Wider than isPlainIdentifier: hyphens and a leading digit are allowed, so "2-a" passes, but "-a"
// does not.
bool isPlainName(const QString &name)
{
    if (name.isEmpty() || name.size() > 100 || name.front() == QLatin1Char('-'))
        return false;
    for (const QChar c : name) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != QLatin1Char('_') && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

const QString &requireName(const QString &name)
{
    if (!isPlainName(name))
        throw std::invalid_argument("Not a plain name: " + name.toStdString());
    return name;
}

// The first pass computes the exact length, so the result is allocated once. "a,b" counts 1 + 3 +
// 1 = 5 and becomes "a%2Cb".
QString percentEncode(const QString &text)
{
    // ASCII text is written here directly, as toPercentEncoding would write its UTF-8 bytes, without
    // the UTF-8 copy and the Latin-1 conversion; other text goes the way of its UTF-8 bytes.
    qsizetype length = 0;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return QString::fromLatin1(QUrl::toPercentEncoding(text));
        length += isUnreserved(c) ? 1 : 3;
    }
    // An encoded character counts three, so equal lengths mean that nothing needs encoding.
    if (length == text.size())
        return text;
    static constexpr char hex[] = "0123456789ABCDEF";
    QString encoded(length, Qt::Uninitialized);
    QChar *out = encoded.data();
    for (const QChar c : text) {
        // Only ASCII gets this far, so two hex digits are enough: a comma is 0x2C, which gives '2'
        // and 'C'.
        if (isUnreserved(c)) {
            *out++ = c;
        } else {
            *out++ = QLatin1Char('%');
            *out++ = QLatin1Char(hex[c.unicode() >> 4]);
            *out++ = QLatin1Char(hex[c.unicode() & 0xF]);
        }
    }
    return encoded;
}

namespace {

// quoteListElement(text), written at the end of `out`.
void appendListElement(QString &out, const QString &text)
{
    // Empty text takes the quoted way, since a bare empty element would leave nothing between the
    // commas.
    if (!text.isEmpty() && std::none_of(text.begin(), text.end(), isListSyntax)) {
        out += text;
        return;
    }
    out += QLatin1Char('"');
    for (const QChar c : text) {
        // Without the backslash, a quote inside the text would end the element early: a"b is
        // written as "a\"b".
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
}

} // namespace

QString quoteListElement(const QString &text)
{
    QString quoted;
    appendListElement(quoted, text);
    return quoted;
}

// Gives the size an element takes in the URL, building the text only when it must. "a:b" is
// counted as 1 + 3 + 1 = 5; "a b" needs quotes, so it is really encoded, to "%22a%20b%22", which
// is 11.
qsizetype encodedListElementLength(const QString &text)
{
    qsizetype length = 0;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80 || isListSyntax(c))
            return percentEncode(quoteListElement(text)).size();
        length += isUnreserved(c) ? 1 : 3;
    }
    // The loop counts nothing for empty text, yet it is sent as two quotes, "%22%22", so its size
    // is 6.
    return text.isEmpty() ? percentEncode(quoteListElement(text)).size() : length;
}

// Only texts may need quotes, as numbers and booleans hold no list syntax: the text "a,b" and the
// number 5 give in.("a,b",5). No values give "in.()".
QString inListOperand(const std::vector<FilterValue> &values)
{
    // One text grown in place rather than a list of elements joined.
    QString operand = QStringLiteral("in.(");
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            operand += QLatin1Char(',');
        if (values[i].isText())
            appendListElement(operand, values[i].text());
        else
            operand += values[i].text();
    }
    operand += QLatin1Char(')');
    return operand;
}

} // namespace postgrest

// Spaces around names are dropped, so "id , name" becomes "id,name". The split keeps empty parts,
// so a trailing comma or an empty list yields an empty name and throws.
QString PostgrestQuery::normalizeColumnList(const QString &columns, bool allowStar)
{
    QStringList names;
    for (const QString &part : columns.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (allowStar && name == QLatin1String("*"))
            names.append(name);
        else
            names.append(postgrest::requireIdentifier(name));
    }
    return names.join(QLatin1Char(','));
}

PostgrestQuery &PostgrestQuery::select(const QString &columns)
{
    m_select = normalizeColumnList(columns, true);
    return *this;
}

// Only the column is checked here; the operand is taken as it is. Column "age" with "gte" and "18"
// is stored as "age" and "gte.18". Earlier filters on the same column stay, so gte and lt together
// form a range.
PostgrestQuery &PostgrestQuery::addFilter(const QString &column, const QString &op, const QString &operand)
{
    m_filters.emplace_back(postgrest::requireIdentifier(column), op + QLatin1Char('.') + operand);
    return *this;
}

PostgrestQuery &PostgrestQuery::eq(const QString &column, const FilterValue &value)
{
    return addFilter(column, QStringLiteral("eq"), value.text());
}

PostgrestQuery &PostgrestQuery::neq(const QString &column, const FilterValue &value)
{
    return addFilter(column, QStringLiteral("neq"), value.text());
}

PostgrestQuery &PostgrestQuery::gt(const QString &column, const FilterValue &value)
{
    return addFilter(column, QStringLiteral("gt"), value.text());
}

PostgrestQuery &PostgrestQuery::gte(const QString &column, const FilterValue &value)
{
    return addFilter(column, QStringLiteral("gte"), value.text());
}

PostgrestQuery &PostgrestQuery::lt(const QString &column, const FilterValue &value)
{
    return addFilter(column, QStringLiteral("lt"), value.text());
}

PostgrestQuery &PostgrestQuery::lte(const QString &column, const FilterValue &value)
{
    return addFilter(column, QStringLiteral("lte"), value.text());
}

// Stores the filter directly because inListOperand already writes the "in." that addFilter would
// put in front.
PostgrestQuery &PostgrestQuery::in(const QString &column, const std::vector<FilterValue> &values)
{
    m_filters.emplace_back(postgrest::requireIdentifier(column), postgrest::inListOperand(values));
    return *this;
}

// Needs its own operator, because in SQL a comparison with null by equality matches no row.
PostgrestQuery &PostgrestQuery::isNull(const QString &column)
{
    return addFilter(column, QStringLiteral("is"), QStringLiteral("null"));
}

PostgrestQuery &PostgrestQuery::is(const QString &column, bool value)
{
    return addFilter(column, QStringLiteral("is"), value ? QStringLiteral("true") : QStringLiteral("false"));
}

// The pattern is not escaped, so wildcard characters in it act as wildcards.
PostgrestQuery &PostgrestQuery::like(const QString &column, const QString &pattern)
{
    return addFilter(column, QStringLiteral("like"), pattern);
}

PostgrestQuery &PostgrestQuery::ilike(const QString &column, const QString &pattern)
{
    return addFilter(column, QStringLiteral("ilike"), pattern);
}

// The order of calls matters: the first column sorts first, and later ones only break ties.
PostgrestQuery &PostgrestQuery::order(const QString &column, bool ascending)
{
    m_order.append(postgrest::requireIdentifier(column)
        + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc")));
    return *this;
}

// Zero is accepted and sent as "limit=0", which differs from no limit having been set.
PostgrestQuery &PostgrestQuery::limit(int count)
{
    if (count < 0)
        throw std::invalid_argument("Negative limit");
    m_limit = count;
    return *this;
}

PostgrestQuery &PostgrestQuery::offset(int count)
{
    if (count < 0)
        throw std::invalid_argument("Negative offset");
    m_offset = count;
    return *this;
}

PostgrestQuery &PostgrestQuery::onConflict(const QString &columns)
{
    m_onConflict = normalizeColumnList(columns, false);
    return *this;
}

// Joining and splitting again sends each name through the same check. An empty list throws,
// because it joins to an empty text.
PostgrestQuery &PostgrestQuery::columns(const QStringList &names)
{
    m_columns = normalizeColumnList(names.join(QLatin1Char(',')), false);
    return *this;
}

// Parts that were not set are left out, and no leading "?" is written. A filter id = 5 with select
// "id,name" gives "id=eq.5&select=id%2Cname".
QString PostgrestQuery::toQueryString() const
{
    using postgrest::percentEncode;
    QStringList parts;
    if (m_columns)
        parts.append(QStringLiteral("columns=") + percentEncode(*m_columns));
    if (m_onConflict)
        parts.append(QStringLiteral("on_conflict=") + percentEncode(*m_onConflict));
    // The column needs no encoding: requireIdentifier let through only letters, digits and
    // underscores.
    for (const auto &[column, operand] : m_filters)
        parts.append(column + QLatin1Char('=') + percentEncode(operand));
    if (m_select)
        parts.append(QStringLiteral("select=") + percentEncode(*m_select));
    if (!m_order.isEmpty())
        parts.append(QStringLiteral("order=") + percentEncode(m_order.join(QLatin1Char(','))));
    if (m_limit)
        parts.append(QStringLiteral("limit=") + QString::number(*m_limit));
    if (m_offset)
        parts.append(QStringLiteral("offset=") + QString::number(*m_offset));
    return parts.join(QLatin1Char('&'));
}

} // namespace store
