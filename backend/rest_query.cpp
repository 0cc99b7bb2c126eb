/*
 * Turns the key and value pairs of a REST query string into a RestQuery and applies its parts to
 * JSON rows in memory. parseRestQuery splits the pairs into select, order, limit, offset and
 * filters, and throws an HttpError with status 400 on bad syntax or a column the table lacks.
 * rowMatches then tests a row against the filters, sortRows orders rows and projectRow cuts them
 * down to the selected columns. Sorting has to come before projection, because a sort column that
 * was projected away reads as null. MemberTextMatcher answers "in" filters from the JSON text of
 * single members and gives no answer where the parsed value is needed.
 */
#include "rest_query.h"

#include <QRegularExpression>

#include <algorithm>
#include <type_traits>

namespace backend {

namespace {

// The position in the message is fixed text, not the place of the error. Both strings go through
// one arg() call, so a "%1" inside the request's own text is not substituted again.
HttpError parseError(const QString &what, const QString &text)
{
    return restError(
        400, "PGRST100", QStringLiteral("\"failed to parse %1 (%2)\" (line 1, column 1)").arg(what, text));
}

void requireColumn(const TableInfo &table, const QString &column)
{
    if (!table.hasColumn(column))
        throw restError(400, "42703", QStringLiteral("column %1.%2 does not exist").arg(table.name, column));
}

// A letter or an underscore, then letters, digits and underscores (ASCII only).
bool isPlainColumnName(const QString &name)
{
    // The ranges are spelled out because QChar::isLetter would also let letters beyond ASCII
    // through.
    const auto startChar
        = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; };
    return !name.isEmpty() && startChar(name.front())
        && std::all_of(
            name.begin() + 1, name.end(), [&](QChar c) { return startChar(c) || (c >= u'0' && c <= u'9'); });
}

// Names are matched with their case, so "EQ" finds nothing and the caller reports a parse error.
std::optional<FilterOp> operatorNamed(const QString &name)
{
    static const QList<QPair<QString, FilterOp>> names = {{"eq", FilterOp::eq}, {"neq", FilterOp::neq},
        {"gt", FilterOp::gt}, {"gte", FilterOp::gte}, {"lt", FilterOp::lt}, {"lte", FilterOp::lte},
        {"in", FilterOp::in}, {"is", FilterOp::is}, {"like", FilterOp::like}, {"ilike", FilterOp::ilike}};
    for (const auto &[text, op] : names) {
        if (text == name)
            return op;
    }
    return std::nullopt;
}

// Reads "[not.]operator.value". For example "not.in.(1,2)" sets negated, leaves "in.(1,2)", splits
// at the first dot into "in" and "(1,2)", and stores the items 1 and 2. Syntax is checked before
// the column, so a text with both faults is reported as a parse error.
Filter parseFilter(const TableInfo &table, const QString &column, const QString &text)
{
    Filter filter;
    filter.column = column;
    QString rest = text;
    if (rest.startsWith(u"not.")) {
        filter.negated = true;
        rest = rest.mid(4);
    }
    const qsizetype dot = rest.indexOf(u'.');
    const auto op = dot < 0 ? std::nullopt : operatorNamed(rest.left(dot));
    if (!op)
        throw parseError("filter", text);
    filter.op = *op;
    // Only the first dot separates, so "eq.1.5" keeps the value "1.5".
    filter.value = rest.mid(dot + 1);
    if (filter.op == FilterOp::in) {
        const auto items = parseInList(filter.value);
        if (!items)
            throw parseError("filter", text);
        filter.values = *items;
    }
    // "is" takes these words alone, in either case; filterHolds relies on that when it treats what
    // is left after the null words as true or false.
    if (filter.op == FilterOp::is) {
        static const QStringList allowed = {"null", "not_null", "true", "false", "unknown"};
        if (!allowed.contains(filter.value.toLower()))
            throw parseError("filter", text);
    }
    requireColumn(table, column);
    return filter;
}

// Reads comma-separated terms of a column with up to two modifiers, such as
// "name.desc.nullslast,id". An empty text splits into one empty part and so fails, as does a
// trailing comma.
std::vector<OrderTerm> parseOrder(const TableInfo &table, const QString &text)
{
    std::vector<OrderTerm> terms;
    for (const QString &part : text.split(u',')) {
        const QStringList pieces = part.split(u'.');
        OrderTerm term;
        term.column = pieces.value(0);
        if (term.column.isEmpty() || pieces.size() > 3)
            throw parseError("order", text);
        // Records that null placement was named, since term.nullsFirst alone cannot tell a chosen
        // value from the initial one. "a.desc" ends with nulls first, "a.desc.nullslast" with
        // nulls last.
        bool nullsGiven = false;
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            if (pieces[i] == u"asc")
                term.descending = false;
            else if (pieces[i] == u"desc")
                term.descending = true;
            else if (pieces[i] == u"nullsfirst")
                term.nullsFirst = nullsGiven = true;
            else if (pieces[i] == u"nullslast")
                nullsGiven = !(term.nullsFirst = false);
            else
                throw parseError("order", text);
        }
        // The database's default: nulls sort as the largest value.
        if (!nullsGiven)
            term.nullsFirst = term.descending;
        requireColumn(table, term.column);
        terms.push_back(term);
    }
    return terms;
}

// Zero is accepted; a negative number, an empty text or one too large for 64 bits is a parse
// error.
qint64 parseCount(const QString &what, const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 0)
        throw parseError(what, text);
    return value;
}

std::optional<double> asNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<bool> asBool(const QString &text)
{
    if (text.size() > 5)
        return std::nullopt; // longer than "false"
    const QString lower = text.toLower();
    if (lower == u"true" || lower == u"t")
        return true;
    if (lower == u"false" || lower == u"f")
        return false;
    return std::nullopt;
}

// Gives -1, 0 or 1 and needs only operator< of the type.
template<class T>
int threeWay(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// How a stored value compares with a filter's text; none when they cannot be compared (or it is null).
std::optional<int> compareWithText(const Json &value, const QString &text)
{
    // An empty result makes each comparison operator in filterHolds false, so a null column
    // satisfies neither eq nor neq before negation.
    if (value.is_null())
        return std::nullopt;
    // The type of the stored value decides how the text is read. The number 10 against "9"
    // compares as numbers and gives 1, while the string "10" against "9" compares as text and is
    // lower.
    if (value.is_number()) {
        const auto number = asNumber(text);
        return number ? std::optional(threeWay(value.get<double>(), *number)) : std::nullopt;
    }
    if (value.is_boolean()) {
        const auto flag = asBool(text);
        return flag ? std::optional(threeWay(int(value.get<bool>()), int(*flag))) : std::nullopt;
    }
    if (value.is_string())
        return QString::compare(fromStd(value.get<std::string>()), text);
    return QString::compare(fromStd(value.dump()), text);
}

// Strings come without their JSON quotes; other values give their JSON text, so the number 12 is
// matched by the pattern "1*".
QString textOf(const Json &value)
{
    return value.is_string() ? fromStd(value.get<std::string>()) : fromStd(value.dump());
}

// Translates the pattern one character at a time: "*" and "%" become ".*", "_" becomes "." and the
// rest is escaped, so "a.c%" becomes "a\.c.*" and its dot matches only a dot. The pattern is
// anchored, so the whole value has to match.
bool likeMatches(const Json &value, const QString &pattern, bool caseInsensitive)
{
    if (value.is_null())
        return false;
    QString expression;
    for (const QChar c : pattern) {
        if (c == u'*' || c == u'%')
            expression += QStringLiteral(".*");
        else if (c == u'_')
            expression += u'.';
        else
            expression += QRegularExpression::escape(QString(c));
    }
    QRegularExpression regex(QRegularExpression::anchoredPattern(expression),
        caseInsensitive ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption);
    // Without this option "." would stop at a line break and "%" would miss values of several
    // lines.
    regex.setPatternOptions(regex.patternOptions() | QRegularExpression::DotMatchesEverythingOption);
    return regex.match(textOf(value)).hasMatch();
}

// Evaluates the operator alone; negated is applied by rowMatches. A column missing from the row is
// treated as null.
bool filterHolds(const Json &row, const Filter &filter)
{
    const auto found = row.find(toStd(filter.column));
    const Json value = found == row.end() ? Json(nullptr) : *found;
    const auto order = [&] { return compareWithText(value, filter.value); };
    switch (filter.op) {
    case FilterOp::eq:
        return order() == 0;
    case FilterOp::neq: {
        const auto c = order();
        return c && *c != 0;
    }
    case FilterOp::gt: {
        const auto c = order();
        return c && *c > 0;
    }
    case FilterOp::gte: {
        const auto c = order();
        return c && *c >= 0;
    }
    case FilterOp::lt: {
        const auto c = order();
        return c && *c < 0;
    }
    case FilterOp::lte: {
        const auto c = order();
        return c && *c <= 0;
    }
    case FilterOp::in:
        // Strings need an exact match, so a hash or tree lookup can replace the item-by-item
        // comparison. The set is built at the first string value and kept in the filter, so
        // filter.values must not change after that.
        if (value.is_string()) {
            if (!filter.valueSet)
                filter.valueSet.emplace(filter.values.begin(), filter.values.end());
            return filter.valueSet->contains(fromStd(value.get<std::string>()));
        }
        // Other types go through compareWithText, which lets the number 1 match an item written
        // "1.0". A null matches no item.
        return std::ranges::any_of(
            filter.values, [&](const QString &item) { return compareWithText(value, item) == 0; });
    case FilterOp::is: {
        const QString what = filter.value.toLower();
        if (what == u"null" || what == u"unknown")
            return value.is_null();
        if (what == u"not_null")
            return !value.is_null();
        return value.is_boolean() && value.get<bool>() == (what == u"true");
    }
    case FilterOp::like:
        return likeMatches(value, filter.value, false);
    case FilterOp::ilike:
        return likeMatches(value, filter.value, true);
    }
    return false;
}

// Gives values of different types a fixed order: booleans, numbers, strings, then arrays and
// objects. Without it a column of mixed types would have no consistent sort order.
int typeRank(const Json &value)
{
    if (value.is_boolean())
        return 0;
    if (value.is_number())
        return 1;
    if (value.is_string())
        return 2;
    return 3;
}

// Expects both values to be non-null, which sortRows sees to first. Past the rank check both have
// the same type, so testing a alone is enough for the get calls on b.
int compareValues(const Json &a, const Json &b)
{
    if (typeRank(a) != typeRank(b))
        return threeWay(typeRank(a), typeRank(b));
    if (a.is_number())
        return threeWay(a.get<double>(), b.get<double>());
    if (a.is_boolean())
        return threeWay(int(a.get<bool>()), int(b.get<bool>()));
    if (a.is_string())
        return QString::compare(fromStd(a.get<std::string>()), fromStd(b.get<std::string>()));
    return threeWay(a.dump(), b.dump());
}

} // namespace

// Splits "(a,b)" into items and returns none when the parentheses or quotes do not pair up. "()"
// is an empty list, while "(a,)" holds "a" and an empty item.
std::optional<QStringList> parseInList(const QString &text)
{
    if (!text.startsWith(u'(') || !text.endsWith(u')') || text.size() < 2)
        return std::nullopt;
    const QStringView inner = QStringView(text).mid(1, text.size() - 2);
    QStringList items;
    if (inner.isEmpty())
        return items;
    // An upper bound, as commas inside quotes do not separate items.
    items.reserve(inner.count(u',') + 1);
    qsizetype i = 0;
    for (;;) {
        // A quoted item may hold commas, and a backslash takes the next character as it is. For
        // ("a,b",c) the loop ends at index 5, just past the closing quote, finds the comma there
        // and goes on with c at index 6.
        if (i < inner.size() && inner[i] == u'"') {
            QString item;
            bool closed = false;
            for (++i; i < inner.size(); ++i) {
                if (inner[i] == u'\\' && i + 1 < inner.size()) {
                    item += inner[++i];
                } else if (inner[i] == u'"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    item += inner[i];
                }
            }
            if (!closed)
                return std::nullopt;
            items << item;
            if (i == inner.size())
                return items;
            if (inner[i] != u',')
                return std::nullopt; // text after a closing quote
            ++i;
            continue;
        }
        // An unquoted item runs to the next comma as it is.
        const qsizetype comma = inner.indexOf(u',', i);
        items << inner.mid(i, (comma < 0 ? inner.size() : comma) - i).toString();
        if (comma < 0)
            return items;
        i = comma + 1;
    }
}

// Repeated filter keys add up and all have to hold, as in "id=gt.1&id=lt.9", while a repeated
// order, limit, offset or on_conflict replaces the earlier one.
RestQuery parseRestQuery(const TableInfo &table, const QList<QPair<QString, QString>> &query)
{
    RestQuery result;
    for (const auto &[key, value] : query) {
        if (key == u"select") {
            // The selection stays empty here, which projectRow takes as every stored column.
            if (value.trimmed() == u"*" || value.isEmpty())
                continue;
            for (const QString &column : value.split(u',')) {
                const QString name = column.trimmed();
                if (!isPlainColumnName(name))
                    throw parseError("select", value);
                requireColumn(table, name);
                result.select << name;
            }
        } else if (key == u"order") {
            result.order = parseOrder(table, value);
        } else if (key == u"limit") {
            result.limit = parseCount("limit", value);
        } else if (key == u"offset") {
            result.offset = parseCount("offset", value);
        } else if (key == u"on_conflict") {
            requireColumn(table, value);
            result.onConflict = value;
        } else if (key == u"columns") {
            // The names are only checked against the table; the result does not carry them.
            for (const QString &column : value.split(u','))
                requireColumn(table, column.trimmed());
        } else if (key == u"apikey") {
            continue; // the public key may come in the query instead of a header
        } else if (key == u"or" || key == u"and" || key == u"not.or" || key == u"not.and") {
            // Refused by name; otherwise these keys would fall through to the last branch and be
            // parsed as column filters.
            throw parseError("logic tree", value);
        } else {
            result.filters.push_back(parseFilter(table, key, value));
        }
    }
    return result;
}

// True when the text reads as neither a number nor a boolean: "abc" and the empty text give true,
// "12" and "t" give false. compareWithText finds no number or boolean comparable with such a text.
bool comparesAsText(const QString &text)
{
    // A number starts, after blanks and a sign, with a digit, a point, "inf" or "nan": any other text
    // skips the full parse (anything beyond ASCII takes it).
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // The blank stands in for an empty text or a lone sign, so neither is taken for a number.
    const char16_t first = i < text.size() ? text[i].unicode() : u' ';
    const bool mayBeNumber = first >= 0x80 || (first >= u'0' && first <= u'9') || first == u'.'
        || first == u'i' || first == u'I' || first == u'n' || first == u'N';
    return (!mayBeNumber || !asNumber(text)) && !asBool(text);
}

// A row passes when every filter's result differs from its negated flag; with no filters every row
// passes.
bool rowMatches(const Json &row, const std::vector<Filter> &filters)
{
    return std::ranges::all_of(
        filters, [&](const Filter &filter) { return filterHolds(row, filter) != filter.negated; });
}

namespace {

// Appends the UTF-8 form of a text; false when the form does not read back as the same text (a lone
// surrogate).
bool appendExactUtf8(std::string &out, const QString &text)
{
    // Keys and ids are ASCII: copied byte for byte, with no round trip to check.
    const std::size_t start = out.size();
    // Assumes one byte for each character. At the first character beyond ASCII the guess is
    // dropped: the buffer is cut back to start and the whole text is appended as UTF-8.
    out.resize(start + std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            const std::string utf8 = text.toStdString();
            // On failure the buffer keeps the partly written bytes, so the caller has to discard
            // it, as the MemberTextMatcher constructor does.
            if (QString::fromStdString(utf8) != text)
                return false;
            out.resize(start);
            out += utf8;
            return true;
        }
        out[start + std::size_t(i)] = char(c);
    }
    return true;
}

} // namespace

// Builds one entry per filter, in filter order, so that m_items, m_negated and the texts given to
// matches share an index. A filter other than "in" gets an empty entry and is left undecided
// there.
MemberTextMatcher::MemberTextMatcher(const std::vector<Filter> &filters)
{
    m_items.reserve(filters.size());
    for (const Filter &filter : filters) {
        m_negated.push_back(filter.negated);
        std::optional<ItemTexts> items;
        if (filter.op == FilterOp::in) {
            items.emplace();
            items->sorted.reserve(std::size_t(filter.values.size()));
            for (const QString &item : filter.values) {
                const std::size_t start = items->bytes.size();
                // A text that UTF-8 cannot hold as it is (a lone surrogate) is compared as filterHolds does.
                if (!appendExactUtf8(items->bytes, item)) {
                    items.reset();
                    break;
                }
                // Items are kept as offset and length because the byte buffer may move while it
                // grows, and again when the entry is moved into m_items; pointers into it would
                // dangle.
                items->sorted.emplace_back(std::uint32_t(start), std::uint32_t(items->bytes.size() - start));
            }
            if (items) {
                const auto text = [&items](const std::pair<std::uint32_t, std::uint32_t> &span) {
                    return items->item(span);
                };
                // Sorts the spans by the bytes they refer to, as the binary search in matches
                // requires. A list that arrives in order skips the sort.
                if (!std::ranges::is_sorted(items->sorted, std::less<>(), text))
                    std::ranges::sort(items->sorted, std::less<>(), text);
            }
        }
        m_items.push_back(std::move(items));
    }
}

// texts[i] is the JSON text of the member that filter i tests, so there must be at least as many
// texts as filters. One failed filter settles the answer as false even when others are undecided;
// true needs every filter decided.
std::optional<bool> MemberTextMatcher::matches(const std::vector<std::string_view> &texts) const
{
    bool undecided = false;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const std::string_view text = texts[i];
        // Only a quoted string without a backslash has its value spelled out between the quotes.
        // Escaped strings, numbers and null stay undecided, since their text may differ from an
        // equal item, as 1.0 does from 1.
        const bool plainString = text.size() >= 2 && text.front() == '"' && text.back() == '"'
            && text.find('\\') == std::string_view::npos;
        if (!m_items[i] || !plainString) {
            undecided = true;
            continue;
        }
        const std::string_view value = text.substr(1, text.size() - 2);
        const ItemTexts &items = *m_items[i];
        const auto item
            = [&items](const std::pair<std::uint32_t, std::uint32_t> &span) { return items.item(span); };
        // Found and negated, or not found and not negated, both mean that the filter fails.
        if (std::ranges::binary_search(items.sorted, value, std::less<>(), item) == m_negated[i])
            return false;
    }
    return undecided ? std::nullopt : std::optional(true);
}

// Terms are tried in order until one tells the rows apart. The sort is stable, so rows equal in
// all terms keep their earlier order.
void sortRows(std::vector<Json> &rows, const std::vector<OrderTerm> &order)
{
    if (order.empty())
        return;
    std::ranges::stable_sort(rows, [&](const Json &a, const Json &b) {
        for (const OrderTerm &term : order) {
            const std::string key = toStd(term.column);
            const Json left = a.contains(key) ? a[key] : Json(nullptr);
            const Json right = b.contains(key) ? b[key] : Json(nullptr);
            // Nulls are placed by nullsFirst alone, before descending is looked at. Two nulls
            // count as equal and pass the decision to the next term.
            if (left.is_null() || right.is_null()) {
                if (left.is_null() == right.is_null())
                    continue;
                return left.is_null() == term.nullsFirst;
            }
            const int c = compareValues(left, right);
            if (c != 0)
                return term.descending ? c > 0 : c < 0;
        }
        return false;
    });
}

namespace {

// The selected columns of a row, taken from it when it is given up; every stored column, in the
// order it was written, when none is selected.
template<class Row>
Json projectedColumns(Row &&row, const QStringList &select)
{
    if (select.isEmpty())
        return std::forward<Row>(row);
    Json out = Json::object();
    for (const QString &column : select) {
        const std::string key = toStd(column);
        // When the row is given up, its value was already moved out the first time, and a second
        // pass would overwrite the result with what the move left behind.
        if (out.contains(key))
            continue; // named twice
        const auto found = row.find(key);
        // A selected column the row does not store still appears in the result, as null.
        if (found == row.end())
            out[key] = nullptr;
        else if constexpr (std::is_rvalue_reference_v<Row &&>)
            out[key] = std::move(*found);
        else
            out[key] = *found;
    }
    return out;
}

} // namespace

Json projectRow(const Json &row, const TableInfo &, const QStringList &select)
{
    return projectedColumns(row, select);
}

// Here row is a named variable and thus an lvalue, so std::move is what selects the moving branch
// of projectedColumns.
Json projectRow(Json &&row, const TableInfo &, const QStringList &select)
{
    return projectedColumns(std::move(row), select);
}

} // namespace backend
