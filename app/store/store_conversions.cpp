/*
 * Moves model values between SQLite rows or backend JSON rows and typed C++ values. The two
 * readers look a column up through their value() method, which turns an absent column into null,
 * then check the stored type, and a mismatch ends in fail(), which throws StoreConversionError
 * naming table, column and model field. Optional reads give nothing for null, and required reads
 * are built on them and throw instead. The free functions go the other way, turning empty
 * optionals into SQL NULL or JSON null. The last function looks up the key of a row already
 * stored.
 */
#include "store/store_conversions.h"

#include "core/database.h"
#include "core/json_utils.h"
#include "core/statement.h"

#include <limits>
#include <stdexcept>

namespace store {

namespace {

// The value() methods return references, so an absent column needs a null object that outlives the
// call.
const core::SqlValue nullSqlValue = nullptr;
const nlohmann::ordered_json nullJson = nullptr;

// Stored values end up in messages that are logged and shown; keep them short.
QString quotedValue(const QString &text)
{
    // Counted in UTF-16 units: a text of 100 is shown as its first 80 plus the ellipsis, while one
    // of exactly 80 is shown whole.
    constexpr qsizetype maxLength = 80;
    const QString shown = text.size() > maxLength ? text.left(maxLength) + QStringLiteral("…") : text;
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// Words the value so that it fits after "holds" in a message. A blob's bytes are left out.
QString describe(const core::SqlValue &value)
{
    switch (core::sqlTypeOf(value)) {
    case core::SqlType::null:
        return QStringLiteral("NULL");
    case core::SqlType::integer:
        return QStringLiteral("the integer %1").arg(std::get<qint64>(value));
    case core::SqlType::real:
        return QStringLiteral("the floating number %1").arg(std::get<double>(value));
    case core::SqlType::text:
        return QStringLiteral("the text ") + quotedValue(std::get<QString>(value));
    case core::SqlType::blob:
        return QStringLiteral("a blob");
    }
    return {};
}

QString describe(const nlohmann::ordered_json &value)
{
    if (value.is_string())
        return QStringLiteral("the string ") + quotedValue(core::fromStdString(value.get_ref<const std::string &>()));
    // Objects and arrays are named by type alone, so their contents, which may be large, stay out
    // of the message.
    if (value.is_structured())
        return QStringLiteral("a JSON ") + QString::fromLatin1(value.type_name());
    return QStringLiteral("the JSON value ") + quotedValue(core::fromStdString(value.dump()));
}

// Builds the message from the adapter's own table and column lists. With local set, a bad
// "property_name" gives: Cannot read M from local table "t": column "property_name"
// (M.propertyName) holds the integer 5, not text. The problem must therefore start with a verb. A
// column the adapter does not list still gets a message, without the part in brackets.
[[noreturn]] void throwConversionError(
    const StoreAdapterBase &adapter, bool local, const char *column, const QString &problem)
{
    const QString columnName = QString::fromLatin1(column);
    QString field;
    if (local) {
        for (const LocalColumn &entry : adapter.localColumns()) {
            if (entry.column == columnName)
                field = entry.field;
        }
    } else {
        for (const RemoteColumn &entry : adapter.remoteColumns()) {
            if (entry.column == columnName)
                field = entry.field;
        }
    }
    const QString table = local ? adapter.localTableName() : adapter.remoteTableName();
    QString message = QStringLiteral("Cannot read %1 from %2 table \"%3\": column \"%4\"")
                          .arg(adapter.modelName(),
                              local ? QStringLiteral("local") : QStringLiteral("backend"), table, columnName);
    if (!field.isEmpty())
        message += QStringLiteral(" (%1.%2)").arg(adapter.modelName(), field);
    // Appended after the last arg() call, because the problem may quote stored data and a "%1"
    // inside it must not be taken for a placeholder.
    message += QLatin1Char(' ') + problem;
    throw StoreConversionError(message.toStdString());
}

// Writes to error only when parsing fails, and error must not be null then.
std::optional<nlohmann::ordered_json> decodeJson(const QString &text, QString *error)
{
    const core::Result<core::OrderedJson> parsed = core::parseJson(text);
    if (!parsed) {
        *error = parsed.error().customErrorMessage;
        return std::nullopt;
    }
    return *parsed;
}

} // namespace

// --- LocalRowReader ---

const core::SqlValue &LocalRowReader::value(const char *column) const
{
    // Searches from just after the last column found and wraps round once, so reading columns in
    // row order finds each at the first step. In a row of 10, after column 9 is read m_next is 10,
    // and (10 + 0) % 10 starts again at 0. An absent column costs a full round and leaves m_next
    // alone. An empty row skips the loop, so the modulo never divides by zero. Since m_next
    // changes in a const method, one reader must not be used from two threads at once.
    const QLatin1String name(column);
    const std::size_t count = m_row.size();
    for (std::size_t step = 0; step < count; ++step) {
        const std::size_t at = (m_next + step) % count;
        if (m_row[at].first == name) {
            m_next = at + 1;
            return m_row[at].second;
        }
    }
    return nullSqlValue;
}

std::optional<qint64> LocalRowReader::primaryKey() const
{
    return optionalWholeNumber("_vadar_id");
}

// Absent and NULL both give nothing, while an empty text is returned as a value. A number is not
// converted but refused, and no return follows fail() because it throws.
std::optional<QString> LocalRowReader::optionalText(const char *column) const
{
    const core::SqlValue &stored = value(column);
    if (core::isSqlNull(stored))
        return std::nullopt;
    if (const QString *text = std::get_if<QString>(&stored))
        return *text;
    fail(column, QStringLiteral("holds %1, not text").arg(describe(stored)));
}

QString LocalRowReader::requiredText(const char *column) const
{
    // Moves the string out of the temporary optional instead of copying it.
    if (std::optional<QString> text = optionalText(column))
        return *std::move(text);
    fail(column, QStringLiteral("is missing or NULL, but its text is required"));
}

std::optional<qint64> LocalRowReader::optionalWholeNumber(const char *column) const
{
    const core::SqlValue &stored = value(column);
    if (core::isSqlNull(stored))
        return std::nullopt;
    if (const qint64 *number = std::get_if<qint64>(&stored))
        return *number;
    fail(column, QStringLiteral("holds %1, not a whole number").arg(describe(stored)));
}

qint64 LocalRowReader::requiredWholeNumber(const char *column) const
{
    if (const std::optional<qint64> number = optionalWholeNumber(column))
        return *number;
    fail(column, QStringLiteral("is missing or NULL, but its whole number is required"));
}

std::optional<double> LocalRowReader::optionalFloatingNumber(const char *column) const
{
    const core::SqlValue &stored = value(column);
    if (core::isSqlNull(stored))
        return std::nullopt;
    if (const double *number = std::get_if<double>(&stored))
        return *number;
    // SQLite may keep a whole value as an integer, so a stored 3 is accepted and read as 3.0.
    // Above 2^53 the conversion can round.
    if (const qint64 *number = std::get_if<qint64>(&stored))
        return double(*number);
    fail(column, QStringLiteral("holds %1, not a number").arg(describe(stored)));
}

// Accepts any stored type without throwing: 1 and 1.0 are true, while 0, 2, a blob and even the
// text "true" are false. The backend reader is stricter and refuses whatever is not a JSON
// boolean.
std::optional<bool> LocalRowReader::optionalBoolean(const char *column) const
{
    const core::SqlValue &stored = value(column);
    if (core::isSqlNull(stored))
        return std::nullopt;
    if (const qint64 *number = std::get_if<qint64>(&stored))
        return *number == 1;
    if (const double *number = std::get_if<double>(&stored))
        return *number == 1.0;
    return false;
}

// For columns where a bad stamp may count as none: NULL, a non-text value and unparsable text all
// give nothing. Use strictTimeStamp where the model cannot do without the value.
std::optional<core::DateTime> LocalRowReader::lenientTimeStamp(const char *column) const
{
    const core::SqlValue &stored = value(column);
    if (const QString *text = std::get_if<QString>(&stored))
        return core::DateTime::parseIso(*text);
    return std::nullopt;
}

core::DateTime LocalRowReader::strictTimeStamp(const char *column) const
{
    const QString text = requiredText(column);
    if (const std::optional<core::DateTime> parsed = core::DateTime::parseIso(text))
        return *parsed;
    fail(column, QStringLiteral("holds %1, which is no ISO-8601 time stamp").arg(quotedValue(text)));
}

std::optional<QString> LocalRowReader::anyValueAsText(const char *column) const
{
    const core::SqlValue &stored = value(column);
    switch (core::sqlTypeOf(stored)) {
    case core::SqlType::null:
        return std::nullopt;
    case core::SqlType::integer:
        return QString::number(std::get<qint64>(stored));
    case core::SqlType::real:
        return QString::number(std::get<double>(stored));
    case core::SqlType::text:
        return std::get<QString>(stored);
    case core::SqlType::blob:
        // Bytes that are not valid UTF-8 turn into replacement characters, so the blob cannot be
        // recovered from this text.
        return QString::fromUtf8(std::get<QByteArray>(stored));
    }
    return std::nullopt;
}

std::optional<nlohmann::ordered_json> LocalRowReader::optionalJsonObject(const char *column) const
{
    return optionalJson(column, true);
}

std::optional<nlohmann::ordered_json> LocalRowReader::optionalJsonArray(const char *column) const
{
    return optionalJson(column, false);
}

// Fails in two separate ways: the text does not parse, or it parses to the wrong kind, such as
// "[1]" when an object is wanted. SQL NULL gives nothing, but the stored text "null" throws, being
// neither object nor array.
std::optional<nlohmann::ordered_json> LocalRowReader::optionalJson(const char *column, bool wantObject) const
{
    const std::optional<QString> text = optionalText(column);
    if (!text)
        return std::nullopt;
    const QString wanted = wantObject ? QStringLiteral("a JSON object") : QStringLiteral("a JSON array");
    QString error;
    std::optional<nlohmann::ordered_json> decoded = decodeJson(*text, &error);
    if (!decoded)
        fail(column, QStringLiteral("holds text that is not %1 (%2)").arg(wanted, error));
    if (wantObject ? !decoded->is_object() : !decoded->is_array())
        fail(column, QStringLiteral("holds %1, not %2").arg(describe(*decoded), wanted));
    return decoded;
}

void LocalRowReader::fail(const char *column, const QString &problem) const
{
    throwConversionError(m_adapter, true, column, problem);
}

// For callers that look an enumeration value up by name and find no match; the name is quoted
// through the same length limit as other stored text.
void LocalRowReader::failUnknownName(const char *column, const QString &name, const QString &typeName) const
{
    fail(column, QStringLiteral("holds %1, which is no %2 name").arg(quotedValue(name), typeName));
}

// --- RemoteRowReader ---

RemoteRowReader::RemoteRowReader(const nlohmann::ordered_json &row, const StoreAdapterBase &adapter)
    : m_row(row), m_adapter(adapter)
{
    if (!row.is_object()) {
        // Checked once here, so that value() can look members up by key without testing the row
        // again.
        throw StoreConversionError(
            QStringLiteral("Cannot read %1 from backend table \"%2\": the row is %3, not a "
                           "JSON object")
                .arg(adapter.modelName(), adapter.remoteTableName(), describe(row))
                .toStdString());
    }
}

// Absent members and explicit nulls look the same to the callers. The reference points into m_row
// or to the shared null, so it must not be kept beyond the row.
const nlohmann::ordered_json &RemoteRowReader::value(const char *column) const
{
    const auto it = m_row.find(column);
    return it == m_row.end() ? nullJson : *it;
}

std::optional<QString> RemoteRowReader::optionalText(const char *column) const
{
    const nlohmann::ordered_json &member = value(column);
    if (member.is_null())
        return std::nullopt;
    if (member.is_string())
        return core::fromStdString(member.get_ref<const std::string &>());
    fail(column, QStringLiteral("holds %1, not a string").arg(describe(member)));
}

QString RemoteRowReader::requiredText(const char *column) const
{
    if (std::optional<QString> text = optionalText(column))
        return *std::move(text);
    fail(column, QStringLiteral("is missing or null, but its string is required"));
}

std::optional<qint64> RemoteRowReader::optionalWholeNumber(const char *column) const
{
    const nlohmann::ordered_json &member = value(column);
    if (member.is_null())
        return std::nullopt;
    // Must come before the signed test, because is_number_integer() is also true for unsigned
    // numbers. 9223372036854775807 still fits; 9223372036854775808 falls through to fail() instead
    // of wrapping to a negative number. A floating 3.0 is refused too.
    if (member.is_number_unsigned()) {
        const auto number = member.get<std::uint64_t>();
        if (number <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(number);
    } else if (member.is_number_integer()) {
        return member.get<std::int64_t>();
    }
    fail(column, QStringLiteral("holds %1, not a whole number").arg(describe(member)));
}

qint64 RemoteRowReader::requiredWholeNumber(const char *column) const
{
    if (const std::optional<qint64> number = optionalWholeNumber(column))
        return *number;
    fail(column, QStringLiteral("is missing or null, but its whole number is required"));
}

std::optional<double> RemoteRowReader::optionalFloatingNumber(const char *column) const
{
    const nlohmann::ordered_json &member = value(column);
    if (member.is_null())
        return std::nullopt;
    // True for integers as well, so a JSON 5 is read as 5.0.
    if (member.is_number())
        return member.get<double>();
    fail(column, QStringLiteral("holds %1, not a number").arg(describe(member)));
}

std::optional<bool> RemoteRowReader::optionalBoolean(const char *column) const
{
    const nlohmann::ordered_json &member = value(column);
    if (member.is_null())
        return std::nullopt;
    if (member.is_boolean())
        return member.get<bool>();
    // Numbers and strings such as 1 or "true" end here; there is no conversion to boolean as in
    // the local reader.
    fail(column, QStringLiteral("holds %1, not a boolean").arg(describe(member)));
}

bool RemoteRowReader::requiredBoolean(const char *column) const
{
    if (const std::optional<bool> flag = optionalBoolean(column))
        return *flag;
    fail(column, QStringLiteral("is missing or null, but its boolean is required"));
}

// Null, a non-string member and an unparsable string all give nothing instead of throwing.
std::optional<core::DateTime> RemoteRowReader::lenientTimeStamp(const char *column) const
{
    const nlohmann::ordered_json &member = value(column);
    if (member.is_string())
        return core::DateTime::parseIso(core::fromStdString(member.get_ref<const std::string &>()));
    return std::nullopt;
}

core::DateTime RemoteRowReader::strictTimeStamp(const char *column) const
{
    const QString text = requiredText(column);
    if (const std::optional<core::DateTime> parsed = core::DateTime::parseIso(text))
        return *parsed;
    fail(column, QStringLiteral("holds %1, which is no ISO-8601 time stamp").arg(quotedValue(text)));
}

std::optional<QString> RemoteRowReader::anyValueAsText(const char *column) const
{
    const nlohmann::ordered_json &member = value(column);
    if (member.is_null())
        return std::nullopt;
    if (member.is_string())
        return core::fromStdString(member.get_ref<const std::string &>());
    // Everything but a string is given as its JSON text: 5 becomes "5", true becomes "true", and
    // an object becomes its serialized form.
    return core::fromStdString(member.dump());
}

// A null pointer means absent or null. Otherwise the pointer leads into m_row and is valid only as
// long as that row is; copy the object to keep it longer.
const nlohmann::ordered_json *RemoteRowReader::optionalJsonObject(const char *column) const
{
    const nlohmann::ordered_json &member = value(column);
    if (member.is_null())
        return nullptr;
    if (member.is_object())
        return &member;
    fail(column, QStringLiteral("holds %1, not a JSON object").arg(describe(member)));
}

const nlohmann::ordered_json *RemoteRowReader::optionalJsonArray(const char *column) const
{
    const nlohmann::ordered_json &member = value(column);
    if (member.is_null())
        return nullptr;
    if (member.is_array())
        return &member;
    fail(column, QStringLiteral("holds %1, not a JSON array").arg(describe(member)));
}

void RemoteRowReader::fail(const char *column, const QString &problem) const
{
    throwConversionError(m_adapter, false, column, problem);
}

void RemoteRowReader::failUnknownName(const char *column, const QString &name, const QString &typeName) const
{
    fail(column, QStringLiteral("holds %1, which is no %2 name").arg(quotedValue(name), typeName));
}

// --- writers ---

core::SqlValue localText(const std::optional<QString> &value)
{
    // An empty string is stored as empty text; only an empty optional becomes NULL.
    return value ? core::SqlValue(*value) : core::SqlValue(nullptr);
}

core::SqlValue localWholeNumber(std::optional<qint64> value)
{
    return value ? core::SqlValue(*value) : core::SqlValue(nullptr);
}

core::SqlValue localFloatingNumber(std::optional<double> value)
{
    return value ? core::SqlValue(*value) : core::SqlValue(nullptr);
}

core::SqlValue localBoolean(std::optional<bool> value)
{
    // Written as the integer 1 or 0, matching LocalRowReader::optionalBoolean, which takes 1 as
    // true.
    return value ? core::SqlValue(qint64(*value ? 1 : 0)) : core::SqlValue(nullptr);
}

core::SqlValue localTimeStamp(const std::optional<core::DateTime> &value)
{
    return value ? core::SqlValue(value->toIso8601String()) : core::SqlValue(nullptr);
}

core::SqlValue localJson(const std::optional<nlohmann::ordered_json> &value)
{
    // To store SQL NULL pass an empty optional. An optional that holds a JSON null is written as
    // text, which optionalJson refuses on reading.
    return value ? core::SqlValue(core::dumpCompact(*value)) : core::SqlValue(nullptr);
}

nlohmann::ordered_json remoteText(const std::optional<QString> &value)
{
    return value ? nlohmann::ordered_json(core::toStdString(*value)) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json remoteWholeNumber(std::optional<qint64> value)
{
    // qint64 and std::int64_t can be different types of the same width, so the cast selects the
    // library's own integer type.
    return value ? nlohmann::ordered_json(std::int64_t(*value)) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json remoteFloatingNumber(std::optional<double> value)
{
    // NaN and infinity have no JSON form, and the library writes them as null when the value is
    // dumped.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json remoteBoolean(std::optional<bool> value)
{
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json remoteTimeStamp(const std::optional<core::DateTime> &value)
{
    return remoteText(value ? std::optional<QString>(value->toIso8601String()) : std::nullopt);
}

// Converts to UTC first, unlike remoteTimeStamp, so a stamp of 12:00 at +02:00 is sent as 10:00
// UTC.
nlohmann::ordered_json remoteUpdatedAt(const std::optional<core::DateTime> &value)
{
    return remoteTimeStamp(value ? std::optional<core::DateTime>(value->toUtc()) : std::nullopt);
}

// Copies the row under its local column names and goes by the SQL type alone. Booleans therefore
// go out as 1 or 0 and JSON columns as strings, so it suits tables whose backend columns accept
// those names and forms. Should a column occur twice, the later value replaces the earlier one.
nlohmann::ordered_json remoteObjectFromLocalRow(const LocalRow &row)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto &[column, value] : row) {
        // Inserts the member and keeps insertion order. The next insertion may move the members,
        // so the reference is taken anew for each column.
        nlohmann::ordered_json &member = object[core::toStdString(column)];
        switch (core::sqlTypeOf(value)) {
        case core::SqlType::null:
            member = nullptr;
            break;
        case core::SqlType::integer:
            member = std::int64_t(std::get<qint64>(value));
            break;
        case core::SqlType::real:
            member = std::get<double>(value);
            break;
        case core::SqlType::text:
            // Recognized by column name, since the row carries no ValueKind. A stamp that does not
            // parse is sent unchanged rather than dropped.
            if (column == QLatin1String("updated_at")) {
                const std::optional<core::DateTime> stamp = core::DateTime::parseIso(std::get<QString>(value));
                member = stamp ? remoteUpdatedAt(stamp)
                               : nlohmann::ordered_json(core::toStdString(std::get<QString>(value)));
            } else {
                member = core::toStdString(std::get<QString>(value));
            }
            break;
        case core::SqlType::blob:
            // No model writes blobs; keep the bytes readable rather than dropping them.
            member = std::get<QByteArray>(value).toBase64().toStdString();
            break;
        }
    }
    return object;
}

// The condition is put into the SQL as it stands, so it must be constant text with one placeholder
// per value, such as "email" = ?, and the values are bound. A NULL bound to = matches no row; use
// IS where NULL should match. If several rows match, which one is returned is not defined.
std::optional<qint64> selectPrimaryKey(
    core::Database &db, const QString &table, const QString &condition, std::initializer_list<core::SqlValue> values)
{
    // A table name cannot be bound as a parameter, so it is checked before being spliced into the
    // SQL.
    core::requirePlainSqlIdentifier(table);
    core::Statement statement = db.prepare(
        QStringLiteral("SELECT \"_vadar_id\" FROM \"%1\" WHERE %2 LIMIT 1").arg(table, condition));
    // The count is known only once the SQL is prepared. SQLite treats an unbound parameter as
    // NULL, so without this check a forgotten value would look like a row that does not exist.
    if (statement.parameterCount() != int(values.size()))
        throw std::logic_error("selectPrimaryKey: the condition and its values do not match");
    // SQLite numbers parameters from 1, hence the increment before use, but result columns from 0,
    // as in the read below.
    int index = 0;
    for (const core::SqlValue &value : values)
        statement.bind(++index, value);
    if (!statement.step())
        return std::nullopt;
    return statement.columnOptionalInt64(0);
}

} // namespace store
