/*
 * Works out the key by which properties are ordered and reduces loosely typed flags to 0 or 1, for
 * C++ callers and, through two functions registered on a SQLite connection, for statements. The
 * SQL functions call sortingFor and toSqliteBool themselves, so a row built in SQL gets the same
 * values as one built in C++.
 */
#include "read_model/pms_sorting.h"

#include "core/database.h"
#include "core/floor_sorting_utils.h"
#include "core/sqlite_error.h"

#include <QRegularExpression>

#include <sqlite3.h>

namespace pms {

pms::PmsSortKey sortingFor(const QString &name, const QString &kind)
{
    pms::PmsSortKey key;
    const QString lowerKind = kind.toLower();
    if (lowerKind == QLatin1String("site"))
        key.bucket = 0;
    else if (lowerKind == QLatin1String("building"))
        key.bucket = 1;
    else if (lowerKind == QLatin1String("floor"))
        key.bucket = 2;
    else if (lowerKind == QLatin1String("room"))
        key.bucket = 3;
    key.name = name.trimmed().toLower();
    // Floors take their number from the floor name parser, given the name as written, and skip the
    // digit search below. An unknown kind keeps bucket 9 and sorts after the four known ones.
    if (key.bucket == 2) {
        key.number = double(core::FloorSortingUtils::parseFloorName(name).order);
        return key;
    }
    // The first number anywhere in the name counts, with a minus sign directly before it: "block
    // 12.5 b" gives 12.5 and "a-3" gives -3. A name without digits keeps 0.
    static const QRegularExpression number(QStringLiteral(R"(-?\d+(?:\.\d+)?)"));
    const QRegularExpressionMatch match = number.match(key.name);
    if (match.hasMatch())
        key.number = match.captured(0).toDouble();
    return key;
}

int toSqliteBool(const core::SqlValue &value)
{
    if (const auto *integer = std::get_if<qint64>(&value))
        return *integer == 1 ? 1 : 0;
    if (const auto *real = std::get_if<double>(&value))
        return *real == 1.0 ? 1 : 0;
    if (const auto *text = std::get_if<QString>(&value))
        return (*text == QLatin1String("1") || text->toLower() == QLatin1String("true")) ? 1 : 0;
    return 0;
}

namespace {

QString pmsSortFunctionText(sqlite3_value *value)
{
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return {};
    // The text is asked for before its length, because sqlite3_value_text may convert the value
    // and the byte count has to be that of the converted UTF-8.
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return QString::fromUtf8(text, sqlite3_value_bytes(value));
}

// The last key worked out: the three parts of one row are asked for one after the other.
struct PmsSortFunctionCache {
    QString name;
    QString kind;
    pms::PmsSortKey key;
    bool valid = false;
};

void pmsSortKeyFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    auto *cache = static_cast<PmsSortFunctionCache *>(sqlite3_user_data(context));
    const QString name = pmsSortFunctionText(arguments[0]);
    const QString kind = pmsSortFunctionText(arguments[1]);
    // Name and kind are both compared, as the kind alone can change bucket and number; valid keeps
    // the very first call from matching the empty cache.
    if (!cache->valid || cache->name != name || cache->kind != kind) {
        cache->key = sortingFor(name, kind);
        cache->name = name;
        cache->kind = kind;
        cache->valid = true;
    }
    switch (sqlite3_value_int(arguments[2])) {
    case 0:
        sqlite3_result_int(context, cache->key.bucket);
        break;
    case 1:
        sqlite3_result_double(context, cache->key.number);
        break;
    default: {
        // The UTF-8 bytes die with this block, so SQLITE_TRANSIENT makes SQLite take its own copy.
        const QByteArray text = cache->key.name.toUtf8();
        sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    }
}

void pmsBoolFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    sqlite3_value *value = arguments[0];
    core::SqlValue read = nullptr;
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        read = qint64(sqlite3_value_int64(value));
        break;
    case SQLITE_FLOAT:
        read = sqlite3_value_double(value);
        break;
    case SQLITE_TEXT:
        read = pmsSortFunctionText(value);
        break;
    default:
        break;
    }
    sqlite3_result_int(context, toSqliteBool(read));
}

void pmsDeleteSortFunctionCache(void *cache)
{
    delete static_cast<PmsSortFunctionCache *>(cache);
}

} // namespace

void registerSortFunctions(core::Database &db)
{
    // Direct only: the schema's triggers and views can never call them.
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    // SQLite owns the cache from here on: it calls the delete function when the function is
    // replaced, when the connection closes and also when this registration fails.
    int rc = sqlite3_create_function_v2(db.handle(), "pms_sort_key", 3, flags, new PmsSortFunctionCache,
        pmsSortKeyFunction, nullptr, nullptr, pmsDeleteSortFunctionCache);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(
            db.handle(), "pms_bool", 1, flags, nullptr, pmsBoolFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw core::SqliteError::fromConnection(db.handle(), rc);
}

} // namespace pms
