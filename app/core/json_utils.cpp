/*
 * Converts between Qt text and JSON and reads single members leniently. Both parseJson() forms go
 * through parseUtf8(), which checks the nesting depth before it parses and turns the parser's
 * exceptions into a Failure. The member readers share member(), so a value that is no object, a
 * missing key and a wrong type all end as nothing.
 */
#include "core/json_utils.h"

#include "core/compact_json.h"

#include <cmath>
#include <limits>

namespace core {

namespace {

// Parsing is iterative, but dumping and comparing recurse; deeper documents than this would risk the
// stack later on, and none of ours comes close.
constexpr int maxDepth = 512;

// Finds the largest number of brackets open at once, without checking that they match, which is
// left to the parser. Brackets inside strings do not count: {"a":[1]} gives 2 and {"a":"[["} gives
// 1. Going byte by byte works for UTF-8, as no byte of a multi-byte character equals a bracket,
// quote or backslash.
int nestingDepth(std::string_view text)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string, while a quote after two backslashes does.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            deepest = std::max(deepest, ++depth);
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

Result<OrderedJson> parseUtf8(std::string_view text)
{
    if (nestingDepth(text) > maxDepth)
        return fail(
            Failure::generic(QStringLiteral("Invalid JSON: nested deeper than %1 levels").arg(maxDepth)));
    try {
        return OrderedJson::parse(text);
    } catch (const OrderedJson::exception &error) {
        // Drop nlohmann's "[json.exception.parse_error.101] " prefix; the rest says what and where.
        std::string_view message = error.what();
        if (const auto end = message.find("] "); message.starts_with('[') && end != std::string_view::npos)
            message.remove_prefix(end + 2);
        return fail(Failure::generic(QStringLiteral("Invalid JSON: ") + fromStdString(message)));
    }
}

// The pointer leads into obj. An ordered_json object keeps its members in a vector, so adding or
// erasing members can invalidate it.
const OrderedJson *member(const OrderedJson &obj, std::string_view key)
{
    if (!obj.is_object())
        return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

} // namespace

std::string toStdString(const QString &text)
{
    return text.toStdString();
}

QString fromStdString(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

Result<OrderedJson> parseJson(const QString &text)
{
    return parseUtf8(toStdString(text));
}

Result<OrderedJson> parseJson(const QByteArray &utf8)
{
    return parseUtf8(std::string_view(utf8.constData(), size_t(utf8.size())));
}

QString dumpCompact(const OrderedJson &json)
{
    return fromStdString(dumpCompactUtf8(json));
}

std::optional<QString> jsonString(const OrderedJson &obj, std::string_view key)
{
    const OrderedJson *value = member(obj, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return fromStdString(value->get_ref<const std::string &>());
}

std::optional<qint64> jsonInt64(const OrderedJson &obj, std::string_view key)
{
    const OrderedJson *value = member(obj, key);
    if (!value)
        return std::nullopt;
    // An unsigned value above the qint64 maximum would wrap in a signed read, so it is
    // range-checked first and gives nothing.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        return std::in_range<qint64>(number) ? std::optional<qint64>(qint64(number)) : std::nullopt;
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // 2^63 is exactly representable and already out of range.
        constexpr double limit = 9223372036854775808.0;
        // 1500.0 gives 1500 and 1500.5 gives nothing. The bounds are uneven because -2^63 fits a
        // qint64 and 2^63 does not. The test has to come before the cast, which is undefined for a
        // double out of range.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -limit && number < limit)
            return qint64(number);
    }
    return std::nullopt;
}

std::optional<double> jsonDouble(const OrderedJson &obj, std::string_view key)
{
    const OrderedJson *value = member(obj, key);
    if (!value || !value->is_number())
        return std::nullopt;
    // Integers beyond 2^53 may be rounded to a nearby double.
    return value->get<double>();
}

std::optional<bool> jsonBool(const OrderedJson &obj, std::string_view key)
{
    const OrderedJson *value = member(obj, key);
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    // A float such as 1.0 is not accepted here, unlike in jsonInt64().
    if (value->is_number_integer()) {
        // Covers signed and unsigned integers; 2 or -1 are not booleans.
        const auto number = value->get<std::int64_t>();
        if (number == 0 || number == 1)
            return number == 1;
    }
    return std::nullopt;
}

const OrderedJson *jsonObject(const OrderedJson &obj, std::string_view key)
{
    const OrderedJson *value = member(obj, key);
    return value && value->is_object() ? value : nullptr;
}

const OrderedJson *jsonArray(const OrderedJson &obj, std::string_view key)
{
    const OrderedJson *value = member(obj, key);
    return value && value->is_array() ? value : nullptr;
}

// The text becomes a JSON string and is not parsed, so the text null is stored as four letters and
// not as a JSON null.
OrderedJson toJson(const QString &text)
{
    return toStdString(text);
}

OrderedJson toJson(const std::optional<QString> &text)
{
    return text ? toJson(*text) : OrderedJson(nullptr);
}

} // namespace core
