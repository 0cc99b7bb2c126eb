// The document store's reads of many rows: windowed and ordered queries, and members cut from stored texts.
#include "document_store.h"
#include "document_store_detail.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace backend {

namespace {

constexpr std::size_t notJson = std::string_view::npos;

bool isJsonBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipJsonBlanks(std::string_view text, std::size_t at)
{
    while (at < text.size() && isJsonBlank(text[at]))
        ++at;
    return at;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Per byte of the eight, its high bit set when it is a quote, a backslash or a control character;
// the lowest bit set is that of the first such byte (a borrow runs only upwards from one).
std::uint64_t lookMask(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto hasZeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    // A byte below 0x20 (ASCII only: bytes from 0x80 up have their high bit set and are passed over).
    const std::uint64_t control = (word - ones * 0x20) & ~word & highs;
    return hasZeroByte(word ^ (ones * '"')) | hasZeroByte(word ^ (ones * '\\')) | control;
}

// Past the closing quote of the JSON string whose opening quote is at `at`; notJson when it is none.
std::size_t jsonStringEnd(std::string_view text, std::size_t at)
{
    std::size_t i = at + 1;
    while (i < text.size()) {
        // Runs of plain bytes are passed over eight at a time, up to the first byte to look at.
        if (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            const std::uint64_t mask = lookMask(word);
            if (mask == 0) {
                i += 8;
                continue;
            }
            i += std::size_t(std::countr_zero(mask) / 8);
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"')
            return i + 1;
        if (c < 0x20)
            return notJson;
        if (c != '\\') {
            ++i;
            continue;
        }
        if (++i >= text.size())
            return notJson;
        if (text[i] == 'u') {
            if (i + 4 >= text.size() || !std::all_of(text.begin() + i + 1, text.begin() + i + 5, isHexDigit))
                return notJson;
            i += 4;
        } else if (!std::string_view("\"\\/bfnrt").contains(text[i])) {
            return notJson;
        }
        ++i;
    }
    return notJson;
}

bool isJsonNumber(std::string_view text)
{
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i > start;
    };
    if (i < text.size() && text[i] == '-')
        ++i;
    if (i < text.size() && text[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == text.size();
}

// Past the JSON value that starts at `at`; notJson when it is none. An object or an array is only
// delimited here (`container` tells), not checked inside.
std::size_t jsonValueEnd(std::string_view text, std::size_t at, bool &container)
{
    container = false;
    if (at >= text.size())
        return notJson;
    if (text[at] == '"')
        return jsonStringEnd(text, at);
    if (text[at] == '{' || text[at] == '[') {
        container = true;
        int depth = 0;
        for (std::size_t i = at; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                i = jsonStringEnd(text, i);
                if (i == notJson)
                    return notJson;
                --i;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
            }
        }
        return notJson;
    }
    std::size_t end = at;
    while (end < text.size() && !isJsonBlank(text[end]) && text[end] != ',' && text[end] != '}'
        && text[end] != ']')
        ++end;
    const std::string_view token = text.substr(at, end - at);
    return token == "true" || token == "false" || token == "null" || isJsonNumber(token) ? end : notJson;
}

// The start and size in `doc` of each named top-level member's value (size 0 when absent). False when
// the text is not one JSON object, names a member with escapes in its name, or has a named member
// twice.
bool cutMembers(
    std::string_view doc, const std::vector<std::string> &names, std::pair<std::size_t, std::size_t> *spans)
{
    std::size_t i = skipJsonBlanks(doc, 0);
    if (i >= doc.size() || doc[i] != '{')
        return false;
    i = skipJsonBlanks(doc, i + 1);
    if (i < doc.size() && doc[i] == '}')
        return skipJsonBlanks(doc, i + 1) == doc.size();
    while (i < doc.size() && doc[i] == '"') {
        const std::size_t nameEnd = jsonStringEnd(doc, i);
        if (nameEnd == notJson)
            return false;
        const std::string_view name = doc.substr(i + 1, nameEnd - i - 2);
        i = skipJsonBlanks(doc, nameEnd);
        if (i >= doc.size() || doc[i] != ':')
            return false;
        const std::size_t start = skipJsonBlanks(doc, i + 1);
        bool container = false;
        const std::size_t end = jsonValueEnd(doc, start, container);
        if (end == notJson)
            return false;
        if (name.contains('\\'))
            return false;
        for (std::size_t n = 0; n < names.size(); ++n) {
            if (names[n] != name)
                continue;
            if (spans[n].second != 0)
                return false;
            const std::string_view value = doc.substr(start, end - start);
            if (container && !Json::accept(value.begin(), value.end()))
                return false;
            spans[n] = {start, end - start};
        }
        i = skipJsonBlanks(doc, end);
        if (i < doc.size() && doc[i] == ',') {
            i = skipJsonBlanks(doc, i + 1);
            continue;
        }
        if (i < doc.size() && doc[i] == '}')
            return skipJsonBlanks(doc, i + 1) == doc.size();
        return false;
    }
    return false;
}

} // namespace

std::optional<QString> DocumentStore::singleText(const QString &sql, const std::vector<QString> &values)
{
    core::Statement &query = statement(sql);
    for (std::size_t i = 0; i < values.size(); ++i)
        query.bind(int(i) + 1, values[i]);
    std::optional<QString> result;
    if (query.step())
        result = query.columnOptionalText(0);
    query.reset();
    return result;
}

core::Statement &DocumentStore::rowQuery(const QString &selected, const std::vector<QString> &selectedValues,
    const TableInfo &table, const std::vector<RowCondition> &conditions, std::optional<qint64> limit,
    qint64 offset, bool ordered, const QString &order)
{
    // Joined by appending: this text is built for every request.
    QString sql = QStringLiteral("SELECT ") + selected + QStringLiteral(" FROM rows r WHERE r.tbl = ?");
    for (const RowCondition &condition : conditions)
        sql += QStringLiteral(" AND (") + condition.sql + QLatin1Char(')');
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order + QStringLiteral(", r.rowid");
    else if (ordered || limit || offset > 0)
        sql += QStringLiteral(" ORDER BY r.rowid");
    if (limit || offset > 0)
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
    core::Statement &query = statement(sql);
    int index = 0;
    for (const QString &value : selectedValues)
        query.bind(++index, value);
    query.bind(++index, table.name);
    for (const RowCondition &condition : conditions) {
        for (const QString &value : condition.values)
            query.bind(++index, value);
    }
    if (limit || offset > 0) {
        query.bind(++index, limit.value_or(-1));
        query.bind(++index, offset);
    }
    return query;
}

std::vector<Json> DocumentStore::findRows(const TableInfo &table, const std::vector<RowCondition> &conditions,
    std::optional<qint64> limit, qint64 offset)
{
    core::Statement &query = rowQuery(QStringLiteral("r.doc"), {}, table, conditions, limit, offset);
    std::vector<Json> result;
    while (query.step()) {
        // The stored UTF-8 text as it is, without a round trip through UTF-16.
        const QByteArray doc = query.columnBlob(0);
        result.push_back(Json::parse(doc.begin(), doc.end()));
    }
    query.reset();
    return result;
}

std::vector<Json> DocumentStore::findRowColumns(const TableInfo &table,
    const std::vector<RowCondition> &conditions, const QStringList &columns, std::optional<qint64> limit,
    qint64 offset)
{
    // Each column's JSON text is taken out by SQLite, so the documents are not parsed here whole.
    QStringList selected;
    std::vector<QString> paths;
    std::vector<std::string> keys;
    for (const QString &column : columns) {
        selected.append(QStringLiteral("r.doc -> ?"));
        paths.push_back(QStringLiteral("$.\"%1\"").arg(column));
        keys.push_back(toStd(column));
    }
    core::Statement &query
        = rowQuery(selected.join(QStringLiteral(", ")), paths, table, conditions, limit, offset);
    std::vector<Json> result;
    while (query.step()) {
        Json row = Json::object();
        for (int i = 0; i < int(keys.size()); ++i) {
            if (query.isNull(i))
                continue;
            const QByteArray value = query.columnBlob(i);
            row[keys[std::size_t(i)]] = Json::parse(value.begin(), value.end());
        }
        result.push_back(std::move(row));
    }
    query.reset();
    return result;
}

void DocumentStore::scanOrdered(const TableInfo &table, const std::vector<RowCondition> &conditions,
    const std::vector<RowOrder> &order, const QStringList &columns, std::optional<qint64> limit,
    qint64 offset, const std::function<bool(Json &&)> &take)
{
    // A null's key is the greatest, so ascending puts nulls last and descending first, as the order
    // does by default; only the other placement needs a term of its own (and no index serves it).
    QStringList terms;
    for (const RowOrder &term : order) {
        const QString key = sortKeySql(term.column);
        const char *direction = term.descending ? " DESC" : "";
        if (term.nullsFirst != term.descending)
            terms.append(
                QStringLiteral("(%1 = x'ff')%2").arg(key, QLatin1String(term.nullsFirst ? " DESC" : "")));
        terms.append(key + QLatin1String(direction));
    }
    QStringList selected;
    std::vector<QString> paths;
    std::vector<std::string> keys;
    if (columns.isEmpty()) {
        selected.append(QStringLiteral("r.doc"));
    } else {
        for (const QString &column : columns) {
            selected.append(QStringLiteral("r.doc -> ?"));
            paths.push_back(QStringLiteral("$.\"%1\"").arg(column));
            keys.push_back(toStd(column));
        }
    }
    core::Statement &query = rowQuery(selected.join(QStringLiteral(", ")), paths, table, conditions, limit,
        offset, true, terms.join(QStringLiteral(", ")));
    while (query.step()) {
        Json row;
        if (columns.isEmpty()) {
            const QByteArray doc = query.columnBlob(0);
            row = Json::parse(doc.begin(), doc.end());
        } else {
            row = Json::object();
            for (int i = 0; i < int(keys.size()); ++i) {
                if (query.isNull(i))
                    continue;
                const QByteArray value = query.columnBlob(i);
                row[keys[std::size_t(i)]] = Json::parse(value.begin(), value.end());
            }
        }
        if (!take(std::move(row)))
            break;
    }
    query.reset();
}

std::optional<MemberTexts> DocumentStore::findRowMemberTexts(const TableInfo &table,
    const std::vector<RowCondition> &conditions, const QStringList &columns, std::optional<qint64> limit,
    qint64 offset)
{
    std::vector<std::string> names;
    for (const QString &column : columns)
        names.push_back(toStd(column));
    MemberTexts texts;
    texts.columns = names.size();
    std::vector<std::pair<std::size_t, std::size_t>> spans(names.size());
    bool plain = true;
    // Without a window the rows are put in storage order here, so that SQLite copies no document
    // into a sorter.
    const bool window = limit || offset > 0;
    core::Statement &query
        = rowQuery(QStringLiteral("r.doc, r.rowid"), {}, table, conditions, limit, offset, window);
    std::vector<std::pair<qint64, std::size_t>> order;
    while (plain && query.step()) {
        const QByteArray doc = query.columnBlob(0);
        order.emplace_back(query.columnInt64(1), order.size());
        std::ranges::fill(spans, std::pair<std::size_t, std::size_t>());
        plain = cutMembers(std::string_view(doc.constData(), std::size_t(doc.size())), names, spans.data());
        for (const auto &[start, size] : spans) {
            texts.spans.emplace_back(texts.text.size(), size);
            texts.text.append(doc.constData() + start, size);
        }
    }
    query.reset();
    if (!plain)
        return std::nullopt;
    if (!std::ranges::is_sorted(order)) {
        std::ranges::sort(order);
        std::vector<std::pair<std::size_t, std::size_t>> sorted;
        sorted.reserve(texts.spans.size());
        for (const auto &[rowid, row] : order) {
            const auto first = texts.spans.begin() + qsizetype(row * texts.columns);
            sorted.insert(sorted.end(), first, first + qsizetype(texts.columns));
        }
        texts.spans = std::move(sorted);
    }
    return texts;
}

} // namespace backend
