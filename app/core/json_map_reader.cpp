/*
 * Turns the members of one JSON object into typed values. The typed readers look a member up
 * through value(), which folds missing and null into nullptr, then check its kind and either
 * convert it or throw a JsonReadError. The reader keeps only a reference to the document, and the
 * pointers from value() and array() point into it, so the document has to outlive them all.
 */
#include "core/json_map_reader.h"

#include <limits>

namespace core {

namespace {

// Names the kind for error messages. The integer test has to come before is_number(), which is
// true for integers as well; with the order swapped, 1500 would be reported as real.
const char *kindName(const core::OrderedJson &value)
{
    if (value.is_null())
        return "null";
    if (value.is_string())
        return "text";
    if (value.is_boolean())
        return "boolean";
    if (value.is_number_integer())
        return "integer";
    if (value.is_number())
        return "real";
    if (value.is_array())
        return "list";
    return "map";
}

} // namespace

core::DateTime readIsoDate(const QString &text)
{
    if (const std::optional<core::DateTime> parsed = core::DateTime::parseIso(text))
        return *parsed;
    throw JsonReadError(JsonReadError::Kind::format, QStringLiteral("Invalid date format: ") + text);
}

// Texts are returned directly because dump() would add quotes and escapes. Other values give their
// JSON text, so 1500.0 keeps its decimal part.
QString jsonTextForm(const core::OrderedJson &value)
{
    if (value.is_string())
        return core::fromStdString(value.get_ref<const std::string &>());
    return core::fromStdString(value.dump());
}

JsonMapReader::JsonMapReader(const core::OrderedJson &json) : m_json(json)
{
    if (!json.is_object())
        throw JsonReadError(JsonReadError::Kind::type,
            QStringLiteral("Expected a map, got %1").arg(QLatin1String(kindName(json))));
}

// True also for a member that holds null, where value() gives nullptr; this is how a caller tells
// an explicit null from a missing member.
bool JsonMapReader::has(std::string_view key) const
{
    return m_json.find(key) != m_json.end();
}

const core::OrderedJson *JsonMapReader::value(std::string_view key) const
{
    const auto it = m_json.find(key);
    if (it == m_json.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Looks the member up again to name the kind it has. Missing and null are both reported as null,
// so requiredText() can call it without a member.
void JsonMapReader::failType(std::string_view key, const char *expected) const
{
    const core::OrderedJson *found = value(key);
    throw JsonReadError(JsonReadError::Kind::type,
        QStringLiteral("%1: expected %2, got %3")
            .arg(core::fromStdString(key), QLatin1String(expected),
                QLatin1String(found ? kindName(*found) : "null")));
}

std::optional<QString> JsonMapReader::text(std::string_view key) const
{
    const core::OrderedJson *v = value(key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        failType(key, "text");
    return core::fromStdString(v->get_ref<const std::string &>());
}

QString JsonMapReader::requiredText(std::string_view key) const
{
    if (!value(key))
        failType(key, "text");
    return *text(key);
}

std::optional<QString> JsonMapReader::textForm(std::string_view key) const
{
    const core::OrderedJson *v = value(key);
    if (!v)
        return std::nullopt;
    return jsonTextForm(*v);
}

std::optional<double> JsonMapReader::number(std::string_view key) const
{
    const core::OrderedJson *v = value(key);
    if (!v)
        return std::nullopt;
    if (!v->is_number())
        failType(key, "number");
    return v->get<double>();
}

std::optional<double> JsonMapReader::numberOrNumericText(std::string_view key) const
{
    const core::OrderedJson *v = value(key);
    if (!v)
        return std::nullopt;
    if (v->is_number())
        return v->get<double>();
    // A boolean, list or map gets here too and ends as a format error, not a type error, because
    // its text form, such as true, does not parse.
    const QString textForm = jsonTextForm(*v);
    bool ok = false;
    const double parsed = textForm.trimmed().toDouble(&ok);
    if (!ok)
        throw JsonReadError(JsonReadError::Kind::format,
            QStringLiteral("%1: invalid number: %2").arg(core::fromStdString(key), textForm));
    return parsed;
}

std::optional<qint64> JsonMapReader::integer(std::string_view key) const
{
    const core::OrderedJson *v = value(key);
    if (!v)
        return std::nullopt;
    // The parser stores non-negative whole numbers as unsigned, so the range is tested before the
    // cast: 9223372036854775807 passes, while 9223372036854775808 is a type error and does not
    // wrap to a negative value.
    if (v->is_number_unsigned()) {
        if (v->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            failType(key, "integer");
        return qint64(v->get<quint64>());
    }
    if (!v->is_number_integer())
        failType(key, "integer");
    return v->get<qint64>();
}

std::optional<bool> JsonMapReader::boolean(std::string_view key) const
{
    const core::OrderedJson *v = value(key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        failType(key, "boolean");
    return v->get<bool>();
}

std::optional<core::DateTime> JsonMapReader::date(std::string_view key, const DateReader &parseDate) const
{
    const std::optional<QString> stored = text(key);
    if (!stored)
        return std::nullopt;
    // An empty DateReader selects the ISO reader; calling it would throw std::bad_function_call.
    return parseDate ? parseDate(*stored) : readIsoDate(*stored);
}

std::optional<core::OrderedJson> JsonMapReader::object(std::string_view key) const
{
    const core::OrderedJson *v = value(key);
    if (!v)
        return std::nullopt;
    if (!v->is_object())
        failType(key, "map");
    return *v;
}

const core::OrderedJson *JsonMapReader::array(std::string_view key) const
{
    const core::OrderedJson *v = value(key);
    if (v && !v->is_array())
        failType(key, "list");
    return v;
}

} // namespace core
