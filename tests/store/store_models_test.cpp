/*
 * Checks how store models are turned into SQLite rows and backend JSON objects and read back
 * again, against an in-memory database and exact expected text. One Samples specialisation per
 * model supplies a filled instance, a sparse one, the fixed column orders and the required
 * columns, and the typed StoreAdapterContract tests run the same rules over each model with them.
 * A small ProbeAdapter drives the row readers without a model, so kinds, leniency and error
 * messages are tested on single columns. The remaining tests pin down exceptions of single models,
 * the copy operations and the two registries. Tables are created from an adapter's own column
 * list, so a wrong list shows up as a failing insert or round trip.
 */
#include "core/database.h"
#include "core/date_time.h"
#include "core/json_utils.h"
#include "core/statement.h"
#include "store/store_conversions.h"
#include "store/store_registry.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include "support/printers.h"
#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <stdexcept>

using namespace store;
using nlohmann::ordered_json;
using ::testing::HasSubstr;

// Readable failure output for the values compared below.
namespace store {
// GoogleTest finds PrintTo by argument-dependent lookup, so these functions have to sit in the
// models' own namespace. The row goes through the SQLite writer and is dumped as JSON. The local
// key is printed apart from it, because toSqlite does not write "_vadar_id".
#define TAVENOR_PRINT_MODEL(Model)                                                                           \
    [[maybe_unused]] static void PrintTo(const Model &model, std::ostream *os)                               \
    {                                                                                                        \
        const auto &adapter = sqliteMappings().adapterFor<Model>();                                          \
        *os << #Model << " key " << (model.primaryKey ? std::to_string(*model.primaryKey) : "none") << " "   \
            << remoteObjectFromLocalRow(adapter.toSqlite(model)).dump();                                     \
    }
// A model left off this list still compiles in EXPECT_EQ, but a failure would then show it as raw
// bytes.
TAVENOR_PRINT_MODEL(Property)
TAVENOR_PRINT_MODEL(PropertyLog)
TAVENOR_PRINT_MODEL(UserPropertyAccess)
TAVENOR_PRINT_MODEL(Tenant)
TAVENOR_PRINT_MODEL(Contract)
TAVENOR_PRINT_MODEL(Agreement)
TAVENOR_PRINT_MODEL(Payment)
TAVENOR_PRINT_MODEL(BackupData)
TAVENOR_PRINT_MODEL(SummaryCount)
TAVENOR_PRINT_MODEL(SummaryCountTotal)
TAVENOR_PRINT_MODEL(IndexedCacheEntry)
#undef TAVENOR_PRINT_MODEL
} // namespace store

namespace {

// --- fixtures: a local table built from an adapter's own column list ---

QString sqlType(const LocalColumn &column)
{
    // The list check has to come before the switch: a list is stored as one JSON text such as
    // "[]", whatever kind the column carries.
    if (column.isList)
        return QStringLiteral("TEXT");
    // SQLite takes a column's affinity from the declared type name, so these words decide what a
    // select hands back, not merely how the schema reads.
    switch (column.kind) {
    case ValueKind::wholeNumber:
        return QStringLiteral("INTEGER");
    // DOUBLE gives real affinity: a whole number such as 1500 put into this column comes back as
    // the floating number 1500.0.
    case ValueKind::floatingNumber:
        return QStringLiteral("DOUBLE");
    // BOOLEAN gives numeric affinity, so the bound integers 0 and 1 come back as integers and NULL
    // stays NULL, which keeps the three states of an optional flag apart.
    case ValueKind::boolean:
        return QStringLiteral("BOOLEAN");
    // DATETIME also gives numeric affinity. ISO text with dashes and colons is not a number and
    // stays text, whereas digit-only text like "20250314" is changed into an integer.
    case ValueKind::timeStamp:
        return QStringLiteral("DATETIME");
    case ValueKind::map:
        return QStringLiteral("TEXT");
    // VARCHAR gives text affinity, so a text value that looks like a number, such as the version
    // "7", is not turned into one.
    default:
        return QStringLiteral("VARCHAR");
    }
}

// Builds the table from the adapter's localColumns, so the order of the list becomes the order in
// which SELECT * returns the columns. There are no unique constraints; tests can therefore insert
// several rows that share an identity value.
void createTable(core::Database &db, const StoreAdapterBase &adapter)
{
    // An INTEGER PRIMARY KEY is SQLite's alias for the rowid. Rows inserted without it get a key
    // assigned, and that key is what lastInsertRowId returns. The loop skips the column because it
    // is already defined here.
    QStringList definitions {QStringLiteral("\"_vadar_id\" INTEGER PRIMARY KEY")};
    for (const LocalColumn &column : adapter.localColumns()) {
        if (column.column != QLatin1String("_vadar_id"))
            definitions << QStringLiteral("\"%1\" %2").arg(column.column, sqlType(column));
    }
    db.exec(QStringLiteral("CREATE TABLE \"%1\" (%2)").arg(adapter.localTableName(), definitions.join(", ")));
}

// Inserts the row under the column names it carries and returns the new local key. The row needs
// at least one column, as an empty one would give the invalid text "() VALUES ()".
qint64 insertRow(core::Database &db, const QString &table, const LocalRow &row)
{
    QStringList columns;
    QStringList marks;
    for (const auto &[column, value] : row) {
        columns << QStringLiteral("\"%1\"").arg(column);
        marks << QStringLiteral("?");
    }
    core::Statement statement = db.prepare(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                                         .arg(table, columns.join(", "), marks.join(", ")));
    // Parameters are numbered from 1, hence the increment before the bind. This loop has to walk
    // the row in the same order as the one that collected the names, or values would land in the
    // wrong columns.
    int index = 0;
    for (const auto &[column, value] : row)
        statement.bind(++index, value);
    statement.exec();
    return db.lastInsertRowId();
}

// The row as a select of all columns returns it.
LocalRow selectRow(core::Database &db, const QString &table, qint64 key)
{
    core::Statement statement
        = db.prepare(QStringLiteral("SELECT * FROM \"%1\" WHERE \"_vadar_id\" = ?").arg(table));
    statement.bind(1, key);
    LocalRow row;
    // No row under the key gives an empty LocalRow rather than an error, so a caller's next
    // comparison is what fails.
    if (!statement.step())
        return row;
    // The columns come in table order with "_vadar_id" first, not in the order toSqlite writes
    // them. Comparisons with a written row therefore sort both sides.
    for (int column = 0; column < statement.columnCount(); ++column)
        row.emplace_back(statement.columnName(column), statement.columnValue(column));
    return row;
}

// Keeps the row's order, since the write-order test compares the resulting list position by
// position.
QStringList columnNames(const LocalRow &row)
{
    QStringList names;
    for (const auto &[column, value] : row)
        names << column;
    return names;
}

QStringList modelKeyNames(const ordered_json &object)
{
    // ordered_json iterates in insertion order, which is what makes the backend write order
    // testable; the default nlohmann::json would hand out its keys sorted.
    QStringList names;
    for (const auto &[key, value] : object.items())
        names << QString::fromStdString(key);
    return names;
}

// Returns a reference into the row, or to the static fallback. A temporary row passed in lives
// only to the end of the full expression, so use the result there and do not keep it.
const core::SqlValue &columnValue(const LocalRow &row, const QString &column)
{
    // The fallback is a text and not NULL, so a column that was not written cannot pass a test
    // that expects NULL.
    static const core::SqlValue missing = QStringLiteral("<missing column>");
    for (const auto &[name, value] : row) {
        if (name == column)
            return value;
    }
    return missing;
}

// Takes the row by value, so callers can derive several variants from one base row. An existing
// column is replaced at its place; an unknown one is appended.
LocalRow withColumn(LocalRow row, const QString &column, core::SqlValue value)
{
    for (auto &[name, stored] : row) {
        if (name == column) {
            stored = std::move(value);
            // Returning at once matters: the value has been moved from, and the append below would
            // otherwise add the column a second time.
            return row;
        }
    }
    row.emplace_back(column, std::move(value));
    return row;
}

// Gives the "column is absent" variant of a row, as opposed to withColumn with nullptr, which
// gives the "column is NULL" variant. Readers are expected to treat both as no value.
LocalRow withoutColumn(LocalRow row, const QString &column)
{
    std::erase_if(row, [&](const auto &entry) { return entry.first == column; });
    return row;
}

// Keeps the row's own order. A name the row does not have is passed over silently, so a wrong
// entry in a required list only shows when the read fails.
LocalRow onlyColumns(const LocalRow &row, const QStringList &columns)
{
    LocalRow kept;
    for (const auto &entry : row) {
        if (columns.contains(entry.first))
            kept.push_back(entry);
    }
    return kept;
}

LocalRow sortedByColumn(LocalRow row)
{
    // The projection compares column names alone, so the stored values need no ordering of their
    // own.
    std::ranges::sort(row, {}, &LocalRow::value_type::first);
    return row;
}

ordered_json onlyKeys(const ordered_json &object, const QStringList &keys)
{
    // Starts as an explicit object because a default-constructed JSON value is null. Models with
    // no required columns would otherwise hand a null row to the reader, which accepts objects
    // only.
    ordered_json kept = ordered_json::object();
    for (const auto &[key, value] : object.items()) {
        if (keys.contains(QString::fromStdString(key)))
            kept[key] = value;
    }
    return kept;
}

// What travels over the wire is text; read it back as the backend's answer would be.
ordered_json viaWire(const ordered_json &row)
{
    // Dumping and parsing brings out the number forms a real answer has: 1500.0 is written with
    // its fraction and read as floating, whereas 42 is read as an unsigned integer even if it was
    // built from a signed one.
    return ordered_json::parse(row.dump());
}

// The message of the StoreConversionError that the call throws, or a note that it threw none.
QString conversionError(const std::function<void()> &call)
{
    // Only StoreConversionError is caught. Another exception type leaves this function and fails
    // the test, so a reader cannot get away with throwing something else.
    try {
        call();
    } catch (const StoreConversionError &error) {
        return QString::fromUtf8(error.what());
    }
    // This note contains none of the texts the tests look for, so a call that wrongly succeeds
    // fails the comparison and says why.
    return QStringLiteral("<no StoreConversionError>");
}

template<class Model>
const StoreAdapter<Model> &adapter()
{
    return sqliteMappings().adapterFor<Model>();
}

// The milliseconds 589 and microseconds 793 give the fraction ".589793", so a conversion that
// keeps only milliseconds changes the value and is noticed.
const core::DateTime stamp = core::DateTime::utc(2025, 3, 14, 9, 26, 53, 589, 793);
// A local time with a single microsecond. Its text ends in ".000001" without a zone suffix, which
// tests both the leading zeros of the fraction and that local times are not marked as UTC.
const core::DateTime localStamp = core::DateTime::local(2024, 11, 2, 18, 5, 0, 0, 1);

// --- samples per model: a model with every field set, one with the required fields only, the
// fixed write orders and the columns without which a row cannot be read ---

template<class Model>
struct Samples;

// The kinds are the special part here: the hierarchy kind is kept in two fields, and the market
// kind travels to the backend under the column name that holds the hierarchy kind locally.
template<>
struct Samples<Property> {
    static Property full()
    {
        Property p;
        p.propertyId = "prop-1";
        p.parentId = "site-1";
        p.userId = "owner-1";
        p.propertyName = "Bole Tower";
        p.propertyArea = 120.0;
        p.bedroomCount = 3.0;
        p.bathroomCount = 1.5;
        p.propertyAddress = "Bole Road 12, Addis Ababa";
        p.propertyType = core::PropertyType::building;
        p.serverHierarchyType = core::PropertyType::building;
        // Differs from the hierarchy kind on purpose of the column crossing: with equal words, a
        // writer that mixed up "property_type" and "hierarchy_type" would still pass.
        p.marketPropertyType = core::MarketPropertyType::mixedUse;
        p.propertyCondition = core::AssetCondition::moveInReady;
        p.listingPurpose = core::PropertyListingPurpose::rent;
        p.listingPrice = 1500.0;
        p.listingCurrencyCode = "ETB";
        p.rentPeriod = core::RentPeriod::month;
        p.isPubliclyListed = true;
        // The terms are kept as text, so the nested null has to come back as written and not be
        // dropped as an empty entry.
        p.rentalTermsJson = R"({"deposit":{"months":2},"lateFee":null})";
        // One owner has every value and the other leaves out the contact data and the share, so
        // both the filled and the empty form of the optional owner fields go through the round
        // trips.
        p.owners = std::vector<PropertyOwner> {
            {"owner-a", "Abebe Kebede", "abebe@example.com", "+251911000000", 62.5, true},
            {"owner-b", "Almaz", std::nullopt, std::nullopt, std::nullopt, false},
        };
        p.propertyPictureUrls = QStringList {"/home/u/Pictures/front.jpg", "https://cdn.example.com/p/1.jpg"};
        p.createdBy = "member-7";
        p.updatedAt = stamp;
        return p;
    }
    static Property bare()
    {
        // Only the name is set, because it is the one column a local row cannot do without. The
        // listing flag keeps its default, which has to be false to match a row lacking that
        // column.
        Property p;
        p.propertyName = "Bole Tower";
        return p;
    }
    static void changeIdentity(Property &p, const QString &value) { p.propertyId = value; }
    static inline const QStringList localOrder {"property_id", "rental_terms_json", "parent_id", "user_id",
        "property_name", "property_area", "bedroom_count", "bathroom_count", "property_address",
        "property_type", "hierarchy_type", "market_property_type", "property_condition", "listing_purpose",
        "listing_price", "listing_currency_code", "rent_period", "is_publicly_listed", "owners",
        "property_picture_urls", "created_by", "updated_at"};
    // The backend list is one shorter than the local one, 21 against 22, as "market_property_type"
    // is not sent under that name. "hierarchy_type" also comes before "property_type" here, the
    // reverse of the local order.
    static inline const QStringList remoteOrder {"property_id", "rental_terms_json", "parent_id", "user_id",
        "property_name", "property_area", "bedroom_count", "bathroom_count", "property_address",
        "hierarchy_type", "property_type", "property_condition", "listing_purpose", "listing_price",
        "listing_currency_code", "rent_period", "is_publicly_listed", "owners", "property_picture_urls",
        "created_by", "updated_at"};
    static inline const QStringList requiredLocal {"property_name"};
    // The listing flag is required from the backend only. A local row without it reads as false.
    static inline const QStringList requiredRemote {"property_name", "is_publicly_listed"};
    static constexpr bool sameWriteMaps = false;
};

template<>
struct Samples<PropertyLog> {
    static PropertyLog full()
    {
        PropertyLog log;
        log.logId = "log-1";
        log.propertyId = "prop-1";
        log.userId = "owner-1";
        log.logType = "expense";
        log.title = "Roof repair";
        log.description = "Replaced two sheets";
        log.amount = 2500.0;
        log.createdAt = stamp;
        // A local time in a field other than updatedAt. The backend round trip expects it back
        // unconverted, so a writer that turned each time stamp into UTC would be caught here.
        log.resolvedAt = localStamp;
        // Mixes text, a whole number, a fraction and a boolean inside nested values, so a change
        // of any JSON type on the way shows in the comparison.
        log.metadata = ordered_json::parse(R"({"vendor":"Kality","items":[1,2.5],"paid":true})");
        log.updatedAt = stamp;
        return log;
    }
    static PropertyLog bare() { return {}; }
    static void changeIdentity(PropertyLog &log, const QString &value) { log.logId = value; }
    static inline const QStringList localOrder {"log_id", "property_id", "user_id", "log_type", "title",
        "description", "amount", "created_at", "resolved_at", "metadata", "updated_at"};
    // Copies the list above, so it has to stay declared after it; static members here are
    // initialised in the order of their definition.
    static inline const QStringList remoteOrder = localOrder;
    static inline const QStringList requiredLocal {};
    static inline const QStringList requiredRemote {};
    // The columns agree, yet the two writers differ: empty metadata is stored as "{}" locally and
    // sent as null.
    static constexpr bool sameWriteMaps = false;
};

template<>
struct Samples<UserPropertyAccess> {
    static UserPropertyAccess full()
    {
        // The id "grant-1" is not the derived "member-7_prop-1", so a read that rebuilt the id
        // from the two other columns instead of reading it would fail.
        return UserPropertyAccess::grant("member-7", "prop-1", stamp, QStringLiteral("grant-1"));
    }
    // Without an id, as a backend row without "id" reads.
    static UserPropertyAccess bare() { return UserPropertyAccess::grant("member-7", "prop-1", std::nullopt); }
    static void changeIdentity(UserPropertyAccess &access, const QString &value) { access.id = value; }
    static inline const QStringList localOrder {"id", "user_id", "property_id", "updated_at"};
    static inline const QStringList remoteOrder = localOrder;
    // "id" is required locally but not from the backend, where a row without it gets the id
    // derived from user and property.
    static inline const QStringList requiredLocal {"id", "user_id", "property_id"};
    static inline const QStringList requiredRemote {"user_id", "property_id"};
    static constexpr bool sameWriteMaps = true;
};

template<>
struct Samples<Tenant> {
    static Tenant full()
    {
        Tenant t;
        t.tenantId = "tenant-1";
        t.userId = "owner-1";
        t.tenantFirstName = "Meron";
        t.tenantLastName = "Tesfaye";
        // The accented letter makes sure text passes through both stores as UTF-8.
        t.businessName = "Meron Café";
        t.tenantPhone = "+251922000000";
        t.tenantPictureUrl = "/home/u/Pictures/meron.png";
        t.tenantIdUrl = "https://cdn.example.com/ids/meron.pdf";
        t.propertyId = "prop-1";
        t.createdBy = "member-7";
        // A local time on updatedAt, so the backend round trip has to convert it to UTC; with a
        // stamp already in UTC that step would go untested.
        t.updatedAt = localStamp;
        return t;
    }
    static Tenant bare()
    {
        Tenant t;
        t.tenantFirstName = "Meron";
        return t;
    }
    static void changeIdentity(Tenant &t, const QString &value) { t.tenantId = value; }
    static inline const QStringList localOrder {"tenant_id", "user_id", "tenant_first_name",
        "tenant_last_name", "business_name", "tenant_phone", "tenant_picture_url", "tenant_id_url",
        "property_id", "created_by", "updated_at"};
    static inline const QStringList remoteOrder = localOrder;
    static inline const QStringList requiredLocal {"tenant_first_name"};
    static inline const QStringList requiredRemote {"tenant_first_name"};
    // True means the backend object is exactly the local row rewritten as JSON, which
    // OneRoutineModelsSendWhatTheyStore then checks.
    static constexpr bool sameWriteMaps = true;
};

template<>
struct Samples<Contract> {
    static Contract full()
    {
        Contract c;
        c.contractId = "contract-1";
        c.userId = "owner-1";
        c.tenantId = "tenant-1";
        c.propertyId = "prop-1";
        c.propertyType = core::PropertyType::room;
        c.serverHierarchyType = core::PropertyType::room;
        c.contractStartDate = core::DateTime::utc(2025, 1, 1);
        c.isDurationPreferred = true;
        c.contractEndDate = core::DateTime::utc(2025, 12, 31);
        // One end date in UTC and one end in local time sit side by side, so a conversion applied
        // to the wrong one is visible.
        c.contractEndedOn = localStamp;
        c.createdBy = "member-7";
        c.updatedAt = stamp;
        c.governmentContractUrl = "https://cdn.example.com/contracts/1.pdf";
        // The uneven spaces are deliberate test data: the text has to come back character for
        // character, and parsing it and dumping it again would remove them.
        c.rentalTermsJson = R"({"grace": 5 ,"x":"ü"})";
        return c;
    }
    static Contract bare() { return {}; }
    static void changeIdentity(Contract &c, const QString &value) { c.contractId = value; }
    static inline const QStringList localOrder {"contract_id", "user_id", "tenant_id", "property_id",
        "rental_terms_json", "property_type", "hierarchy_type", "contract_start_date",
        "is_duration_preferred", "contract_end_date", "contract_ended_on", "created_by", "updated_at",
        "government_contract_url"};
    // "property_type" is absent, as the backend keeps one kind entry for a contract,
    // "hierarchy_type". A local row has both.
    static inline const QStringList remoteOrder {"contract_id", "user_id", "tenant_id", "property_id",
        "rental_terms_json", "hierarchy_type", "contract_start_date", "is_duration_preferred",
        "contract_end_date", "contract_ended_on", "created_by", "updated_at", "government_contract_url"};
    static inline const QStringList requiredLocal {};
    static inline const QStringList requiredRemote {};
    static constexpr bool sameWriteMaps = false;
};

template<>
struct Samples<Agreement> {
    static Agreement full()
    {
        Agreement a;
        a.agreementId = "agreement-1";
        a.contractId = "contract-1";
        a.paymentCycle = 3;
        a.rentPrice = 1500.0;
        a.userId = "owner-1";
        a.propertyId = "prop-1";
        a.createdBy = "member-7";
        // Holds 1200 next to 1500.0 and a space after the comma. As the history is compared as
        // text, a rewrite through a JSON library would already change it.
        a.termsHistoryJson = R"([{"from":"2025-01-01","rent":1200}, {"from":"2025-06-01","rent":1500.0}])";
        a.updatedAt = stamp;
        return a;
    }
    static Agreement bare() { return {}; }
    static void changeIdentity(Agreement &a, const QString &value) { a.agreementId = value; }
    static inline const QStringList localOrder {"agreement_id", "contract_id", "payment_cycle", "rent_price",
        "user_id", "property_id", "created_by", "terms_history_json", "updated_at"};
    static inline const QStringList remoteOrder = localOrder;
    static inline const QStringList requiredLocal {};
    static inline const QStringList requiredRemote {};
    static constexpr bool sameWriteMaps = true;
};

template<>
struct Samples<Payment> {
    static Payment full()
    {
        Payment p;
        p.paymentId = "payment-1";
        p.agreementId = "agreement-1";
        p.actualPayedDate = core::DateTime::utc(2025, 2, 3);
        p.paidAmount = 250.75;
        // Zero is a value of its own and must not be read back as an empty field.
        p.paidForCycle = 0;
        p.userId = "owner-1";
        p.propertyId = "prop-1";
        p.updatedAt = stamp;
        p.createdBy = "member-7";
        // The double space serves the same purpose as in the other JSON texts: it is lost as soon
        // as the text is parsed and dumped instead of being passed through.
        p.allocationJson = R"({"2025-02":25075,  "fees":[]})";
        p.paymentKind = "late_fee";
        return p;
    }
    static Payment bare() { return {}; }
    static void changeIdentity(Payment &p, const QString &value) { p.paymentId = value; }
    static inline const QStringList localOrder {"payment_id", "agreement_id", "actual_payed_date",
        "paid_amount", "paid_for_cycle", "user_id", "property_id", "updated_at", "created_by",
        "allocation_json", "payment_kind"};
    static inline const QStringList remoteOrder = localOrder;
    static inline const QStringList requiredLocal {};
    static inline const QStringList requiredRemote {};
    static constexpr bool sameWriteMaps = true;
};

template<>
struct Samples<BackupData> {
    static BackupData full()
    {
        BackupData b;
        b.id = "backup-1";
        b.userId = "owner-1";
        b.userEmail = "owner@example.com";
        b.version = "2.1";
        b.exportedAt = stamp;
        b.updatedAt = localStamp;
        b.content = R"({"properties":[]})";
        b.recordCount = 42;
        b.filePath = "/home/u/Documents/Tavenor/backup.json";
        b.checksum = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
        return b;
    }
    // Version, export time and record count are set because a row without one of them cannot be
    // read; the rest stays at its defaults.
    static BackupData bare()
    {
        BackupData b;
        b.version = "2.1";
        b.exportedAt = stamp;
        b.recordCount = 42;
        return b;
    }
    static void changeIdentity(BackupData &b, const QString &value) { b.id = value; }
    static inline const QStringList localOrder {"id", "user_id", "user_email", "version", "exported_at",
        "updated_at", "content", "record_count", "file_path", "checksum"};
    static inline const QStringList remoteOrder = localOrder;
    static inline const QStringList requiredLocal {"version", "exported_at", "record_count"};
    static inline const QStringList requiredRemote {"version", "exported_at", "record_count"};
    static constexpr bool sameWriteMaps = true;
};

template<>
struct Samples<SummaryCount> {
    static SummaryCount full()
    {
        // The second kind is left out, so make fills it from the first and both are floor. The
        // zero count has to survive as an entry of the object.
        return SummaryCount::make("prop-1", "owner-1", QStringLiteral("site-1"), core::PropertyType::floor,
            ordered_json::parse(R"({"buildings":0,"floors":1,"rooms":12})"));
    }
    static SummaryCount bare()
    {
        // The kind is site because that is what a row without a kind reads as. With another kind,
        // the test that reads rows with only the required columns could not get this model back.
        return SummaryCount::make("prop-1", "owner-1", std::nullopt, core::PropertyType::site, {});
    }
    // Changes the property id, the single unique field of this model, which is also why a second
    // row for the same user is a different one.
    static void changeIdentity(SummaryCount &s, const QString &value) { s.propertyId = value; }
    static inline const QStringList localOrder {
        "property_id", "user_id", "parent_id", "property_type", "hierarchy_type", "property_counts"};
    static inline const QStringList remoteOrder {
        "property_id", "user_id", "parent_id", "hierarchy_type", "property_counts"};
    static inline const QStringList requiredLocal {"property_id", "user_id"};
    static inline const QStringList requiredRemote {"property_id", "user_id"};
    static constexpr bool sameWriteMaps = false;
};

template<>
struct Samples<SummaryCountTotal> {
    static SummaryCountTotal full()
    {
        // The first value is the local key, left empty. The five totals are all different, so two
        // swapped columns cannot cancel each other out.
        return {std::nullopt, QStringLiteral("owner-1"), "ASSETS", 1, 2, 3, 4, 5};
    }
    static SummaryCountTotal bare() { return {std::nullopt, std::nullopt, "ASSETS", 1, 2, 3, 4, 5}; }
    static void changeIdentity(SummaryCountTotal &s, const QString &value) { s.userId = value; }
    static inline const QStringList localOrder {"user_id", "total_count_type", "total_sites",
        "total_buildings", "total_floors", "total_rooms", "total_tenants"};
    static inline const QStringList remoteOrder = localOrder;
    // The owner is not required: totals may exist without one, and their row then holds NULL in
    // "user_id".
    static inline const QStringList requiredLocal {
        "total_count_type", "total_sites", "total_buildings", "total_floors", "total_rooms", "total_tenants"};
    static inline const QStringList requiredRemote = requiredLocal;
    static constexpr bool sameWriteMaps = true;
};

template<>
struct Samples<IndexedCacheEntry> {
    static IndexedCacheEntry full()
    {
        return {std::nullopt, "catalogue:owner-1", "7", stamp, R"({"ids":["a","b"]})"};
    }
    // There is no sparser form, as all four columns are required.
    static IndexedCacheEntry bare() { return full(); }
    static void changeIdentity(IndexedCacheEntry &e, const QString &value) { e.id = value; }
    static inline const QStringList localOrder {"id", "version", "updated_at", "json"};
    static inline const QStringList remoteOrder = localOrder;
    static inline const QStringList requiredLocal = localOrder;
    static inline const QStringList requiredRemote = localOrder;
    static constexpr bool sameWriteMaps = true;
};

// Typed fixture with the rules each adapter has to keep. GoogleTest builds a new fixture per test,
// so each one starts with an empty in-memory database and no rows leak from one test or model to
// another.
template<class Model>
class StoreAdapterContract : public ::testing::Test {
protected:
    using S = Samples<Model>;
    const StoreAdapter<Model> &m_adapter = adapter<Model>();
    core::Database m_db = core::Database::openInMemory();

    // The table has to exist before a test body inserts, and it is made from the adapter under
    // test rather than from a schema written by hand.
    void SetUp() override { createTable(m_db, m_adapter); }
};

using AllModels = ::testing::Types<Agreement, BackupData, Contract, IndexedCacheEntry, Payment, Property,
    PropertyLog, SummaryCount, SummaryCountTotal, Tenant, UserPropertyAccess>;
// Runs each TYPED_TEST below once per type in the list, eleven times in all. A new model needs a
// Samples specialisation and an entry in the list, or none of these rules is checked for it.
TYPED_TEST_SUITE(StoreAdapterContract, AllModels);

} // namespace

// --- what every adapter must do ---

TYPED_TEST(StoreAdapterContract, WritesColumnsInTheirFixedOrder)
{
    using S = typename TestFixture::S;
    // Members need "this->" here since the fixture is a template and its base depends on the type
    // under test. The order is compared exactly, not as a set.
    EXPECT_EQ(columnNames(this->m_adapter.toSqlite(S::full())), S::localOrder);
    EXPECT_EQ(modelKeyNames(this->m_adapter.toSupabase(S::full())), S::remoteOrder);
    // The empty model writes every column too, as NULL where it has no value.
    EXPECT_EQ(columnNames(this->m_adapter.toSqlite(S::bare())), S::localOrder);
    // The key list equals that of the full model, so fields without a value are sent as null
    // entries and not left out. On an update this is what lets a cleared field reach the backend.
    EXPECT_EQ(modelKeyNames(this->m_adapter.toSupabase(S::bare())), S::remoteOrder);
}

TYPED_TEST(StoreAdapterContract, ColumnDescriptionsMatchWhatIsWritten)
{
    using S = typename TestFixture::S;
    QStringList local;
    for (const LocalColumn &column : this->m_adapter.localColumns())
        local << column.column;
    // Has to be an ASSERT: with an empty list the front() below would be undefined behaviour.
    ASSERT_FALSE(local.isEmpty());
    // The local key leads the list and is the one column that toSqlite leaves out, hence the
    // offset of one in the two checks that follow.
    EXPECT_EQ(local.front(), "_vadar_id");
    // Compared as sets, because the description may list columns in another order than the writer
    // uses.
    EXPECT_EQ(QSet<QString>(local.begin() + 1, local.end()),
        QSet<QString>(S::localOrder.begin(), S::localOrder.end()));
    // Sets swallow duplicates, so the size is compared as well. For Property this means 23
    // described columns against 22 written ones.
    EXPECT_EQ(local.size(), S::localOrder.size() + 1) << "a local column is listed twice";

    QStringList remote;
    for (const RemoteColumn &column : this->m_adapter.remoteColumns()) {
        // The local key means nothing to the backend, where each device would have its own, so it
        // must not be offered as a remote column.
        EXPECT_NE(column.field, "primaryKey");
        remote << column.column;
    }
    EXPECT_EQ(QSet<QString>(remote.begin(), remote.end()),
        QSet<QString>(S::remoteOrder.begin(), S::remoteOrder.end()));
    EXPECT_EQ(remote.size(), S::remoteOrder.size()) << "a remote column is listed twice";
}

TYPED_TEST(StoreAdapterContract, LocalRoundTripThroughSqliteKeepsEveryValue)
{
    using S = typename TestFixture::S;
    // The loop covers both extremes: the full model shows that values survive and the sparse one
    // that empty fields stay empty.
    for (const auto &model : {S::full(), S::bare()}) {
        const qint64 key
            = insertRow(this->m_db, this->m_adapter.localTableName(), this->m_adapter.toSqlite(model));
        // The written model has no key yet; the database assigns it, so the expected copy takes it
        // over before the comparison.
        auto expected = model;
        expected.primaryKey = key;
        const LocalRow stored = selectRow(this->m_db, this->m_adapter.localTableName(), key);
        const auto read = this->m_adapter.fromSqlite(stored);
        // Compiled for Property only, since the other models have no such members and would not
        // compile with these lines.
        if constexpr (std::is_same_v<TypeParam, Property>) {
            // Empty lists are stored as "[]" and so come back as lists without elements.
            if (!model.owners)
                expected.owners = std::vector<PropertyOwner>();
            if (!model.propertyPictureUrls)
                expected.propertyPictureUrls = QStringList();
        }
        // Empty metadata is stored as "{}", so it comes back as an object without entries and no
        // longer as an empty field.
        if constexpr (std::is_same_v<TypeParam, PropertyLog>) {
            if (!model.metadata)
                expected.metadata = ordered_json::object();
        }
        EXPECT_EQ(read, expected);
        // Written again, the row is the same, value for value.
        EXPECT_EQ(sortedByColumn(withoutColumn(stored, "_vadar_id")),
            sortedByColumn(this->m_adapter.toSqlite(read)));
    }
}

// The backend gets "updated_at" in UTC, so it comes back as the same instant in UTC.
template<class M>
M withUpdatedAtInUtc(M model)
{
    // Picks the form at compile time: "->" works for an optional time, the second branch takes a
    // plain one, and a model without updatedAt, such as SummaryCount, is returned unchanged.
    if constexpr (requires { model.updatedAt->toUtc(); }) {
        if (model.updatedAt)
            model.updatedAt = model.updatedAt->toUtc();
    } else if constexpr (requires { model.updatedAt.toUtc(); }) {
        model.updatedAt = model.updatedAt.toUtc();
    }
    return model;
}

TYPED_TEST(StoreAdapterContract, BackendRoundTripKeepsEveryValue)
{
    using S = typename TestFixture::S;
    for (const auto &model : {S::full(), S::bare()}) {
        // Unlike the local test there is no replacement of empty lists or metadata here: empty
        // fields are sent as null and so come back as empty fields.
        const ordered_json sent = this->m_adapter.toSupabase(model);
        const auto read = this->m_adapter.fromSupabase(viaWire(sent));
        EXPECT_EQ(read, withUpdatedAtInUtc(model));
        // The local key is not part of the backend row, so a model read from there has none until
        // its row is looked up.
        EXPECT_EQ(read.primaryKey, std::nullopt);
        // Comparing the dumped text is stricter than comparing values: it also catches another key
        // order and 1500 in place of 1500.0.
        EXPECT_EQ(this->m_adapter.toSupabase(read).dump(), sent.dump());
    }
}

TYPED_TEST(StoreAdapterContract, OneRoutineModelsSendWhatTheyStore)
{
    using S = typename TestFixture::S;
    // Models whose two sides differ have nothing to compare here, so the test passes for them
    // without a check. Setting their flag to true would make it fail.
    if constexpr (S::sameWriteMaps) {
        for (const auto &model : {S::full(), S::bare()}) {
            EXPECT_EQ(this->m_adapter.toSupabase(model).dump(),
                remoteObjectFromLocalRow(this->m_adapter.toSqlite(model)).dump());
        }
    }
}

TYPED_TEST(StoreAdapterContract, RowsWithOnlyTheRequiredColumnsGiveEmptyFields)
{
    using S = typename TestFixture::S;
    const auto bare = S::bare();

    // The values come from the sparse model's own row, so what is read has to equal that model:
    // each absent column must give the same as the model's default.
    LocalRow local = onlyColumns(this->m_adapter.toSqlite(bare), S::requiredLocal);
    local.emplace_back("_vadar_id", qint64(7));
    // Columns the model does not know are ignored.
    local.emplace_back("legacy_column", QStringLiteral("left over by an old version"));
    auto expectedLocal = bare;
    // The local read takes the key from "_vadar_id"; the backend half below expects none.
    expectedLocal.primaryKey = 7;
    EXPECT_EQ(this->m_adapter.fromSqlite(local), expectedLocal);

    ordered_json remote = onlyKeys(this->m_adapter.toSupabase(bare), S::requiredRemote);
    // An unknown key in a backend answer has to be ignored as well, so the backend can gain
    // columns without breaking reads.
    remote["legacy_column"] = 1;
    EXPECT_EQ(this->m_adapter.fromSupabase(remote), bare);
}

TYPED_TEST(StoreAdapterContract, EachRequiredColumnMissingOrNullFailsNamingIt)
{
    using S = typename TestFixture::S;
    // Starts from the full model, so the removed or emptied column is the only possible cause of
    // an error.
    const LocalRow local = this->m_adapter.toSqlite(S::full());
    for (const QString &column : S::requiredLocal) {
        // An absent column and a NULL one must fail alike. For models without required columns
        // both loops are empty and nothing is checked.
        for (const LocalRow &row : {withoutColumn(local, column), withColumn(local, column, nullptr)}) {
            const QString message = conversionError([&] { this->m_adapter.fromSqlite(row); });
            // The quotes are part of the search: looking for "id" with them does not match
            // "user_id", so the message has to name the right column.
            EXPECT_THAT(message.toStdString(), HasSubstr(QStringLiteral("\"%1\"").arg(column).toStdString()));
            EXPECT_THAT(message.toStdString(), HasSubstr(this->m_adapter.modelName().toStdString()));
        }
    }
    const ordered_json remote = this->m_adapter.toSupabase(S::full());
    for (const QString &column : S::requiredRemote) {
        ordered_json withNull = remote;
        withNull[column.toStdString()] = nullptr;
        ordered_json without = remote;
        // Erasing gives the absent variant and nullptr above the null one; in JSON these are
        // different rows, yet the reader reports both as no value.
        without.erase(column.toStdString());
        for (const ordered_json &row : {withNull, without}) {
            const QString message = conversionError([&] { this->m_adapter.fromSupabase(row); });
            EXPECT_THAT(message.toStdString(), HasSubstr(QStringLiteral("\"%1\"").arg(column).toStdString()));
            // Backend errors name the backend table, which differs from the model name, so the
            // message tells which side the bad row came from.
            EXPECT_THAT(message.toStdString(), HasSubstr(this->m_adapter.remoteTableName().toStdString()));
        }
    }
}

TYPED_TEST(StoreAdapterContract, PrimaryKeyLookupFindsTheRowWithTheSameUniqueValue)
{
    using S = typename TestFixture::S;
    const QString table = this->m_adapter.localTableName();
    // The decoy differs from the wanted row in its unique value alone and is inserted first. A
    // lookup that compared other columns, or simply took the first row, would return the decoy's
    // key.
    auto decoy = S::full();
    S::changeIdentity(decoy, "decoy");
    insertRow(this->m_db, table, this->m_adapter.toSqlite(decoy));
    const qint64 key = insertRow(this->m_db, table, this->m_adapter.toSqlite(S::full()));

    // A copy without a local key still finds its row, not the first one.
    EXPECT_EQ(this->m_adapter.primaryKeyByUniqueColumns(S::full(), this->m_db), key);
    auto unknown = S::full();
    // Contains quotes and an OR condition. Bound as a value it is one odd identity that matches no
    // row; pasted into the SQL text it would break the statement or match rows.
    S::changeIdentity(unknown, "it's' OR '1'='1");
    EXPECT_EQ(this->m_adapter.primaryKeyByUniqueColumns(unknown, this->m_db), std::nullopt);
}

// --- the shared conversion rules ---

namespace {

// A model-less adapter with one column of each kind, to drive the readers directly.
class ProbeAdapter final : public StoreAdapterBase {
public:
    QString modelName() const override { return QStringLiteral("Probe"); }
    QString localTableName() const override { return QStringLiteral("Probe"); }
    QString remoteTableName() const override { return QStringLiteral("probes"); }
    // The field "when" and its column "when_at" have different names, so messages can be checked
    // for naming both. The local key is not listed, as for the real adapters.
    std::vector<RemoteColumn> remoteColumns() const override
    {
        return {{"name", "name"}, {"when", "when_at"}, {"amount", "amount"}, {"count", "count"},
            {"flag", "flag"}};
    }
    const std::vector<LocalColumn> &localColumns() const override
    {
        // Static because the function returns a reference, which has to stay valid after the call,
        // and so that repeated calls give the same list.
        static const std::vector<LocalColumn> columns {{"primaryKey", "_vadar_id", ValueKind::wholeNumber},
            {"name", "name", ValueKind::text}, {"when", "when_at", ValueKind::timeStamp},
            {"amount", "amount", ValueKind::floatingNumber}, {"count", "count", ValueKind::wholeNumber},
            {"flag", "flag", ValueKind::boolean}};
        return columns;
    }
    QStringList uniqueFields() const override { return {QStringLiteral("name")}; }
};

const ProbeAdapter probe;

// Builds a row with a single column, so that a test can put a value of any kind under a column,
// also one that does not fit the column's described kind.
LocalRow probeRow(const char *column, core::SqlValue value)
{
    return {{QString::fromLatin1(column), std::move(value)}};
}

} // namespace

TEST(StoreConversions, LocalFlagIsTrueExactlyWhenTheValueIsOne)
{
    // The stored values include 2, -1 and 0.5 because the rule is "equal to one" and not "other
    // than zero". The floating 1.0 counts as one.
    const struct {
        core::SqlValue stored;
        std::optional<bool> expected;
    } cases[] = {
        {nullptr, std::nullopt},
        {qint64(1), true},
        {qint64(0), false},
        {qint64(2), false},
        {qint64(-1), false},
        {1.0, true},
        {0.5, false},
    };
    for (const auto &c : cases) {
        const LocalRow row = probeRow("flag", c.stored);
        // The optional reader keeps NULL apart as an empty result; the plain one below it folds
        // NULL into false.
        EXPECT_EQ(LocalRowReader(row, probe).optionalBoolean("flag"), c.expected);
        // A flag that always has a value reads NULL as false.
        EXPECT_EQ(LocalRowReader(row, probe).boolean("flag"), c.expected.value_or(false));
    }
}

TEST(StoreConversions, TimeStampsParseLenientlyAndUnreadableTextIsEmpty)
{
    // The third text names 12:26 at an offset of three hours, which is 09:26 in UTC and thus the
    // same stamp. A text without a zone, also a bare date, is taken as local time, the date at
    // midnight.
    const struct {
        core::SqlValue stored;
        std::optional<core::DateTime> expected;
    } cases[] = {
        {QStringLiteral("2025-03-14T09:26:53.589793Z"), stamp},
        {QStringLiteral("2025-03-14"), core::DateTime::local(2025, 3, 14)},
        {QStringLiteral("2025-03-14 12:26:53.589793+03:00"), stamp},
        {QStringLiteral("2024-11-02T18:05:00.000001"), localStamp},
        {QStringLiteral("14/03/2025"), std::nullopt},
        {QStringLiteral("soon"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        // Beyond the supported days, never wrapped into another date.
        {QStringLiteral("294247-01-10T04:00:55Z"), std::nullopt},
        {QStringLiteral("10000-01-01T00:00:00Z"), std::nullopt},
        // A DATETIME column turns digit-only text into a number.
        {qint64(20250314), std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto &c : cases) {
        const LocalRow row = probeRow("when_at", c.stored);
        EXPECT_EQ(LocalRowReader(row, probe).lenientTimeStamp("when_at"), c.expected);
        // The same value is put into a JSON row, so both readers have to agree. For the NULL case
        // nothing is added, and the backend reader is tested with an absent key.
        ordered_json remote = ordered_json::object();
        if (const QString *text = std::get_if<QString>(&c.stored))
            remote["when_at"] = text->toStdString();
        else if (const qint64 *number = std::get_if<qint64>(&c.stored))
            remote["when_at"] = *number;
        // A JSON number is not an error for the lenient reader but gives an empty time, like the
        // digit-only text that SQLite turned into a number.
        EXPECT_EQ(RemoteRowReader(remote, probe).lenientTimeStamp("when_at"), c.expected);
    }
}

TEST(StoreConversions, OneReaderFindsEveryColumnInAnyOrder)
{
    const LocalRow row {{QStringLiteral("a"), QStringLiteral("first")}, {QStringLiteral("b"), qint64(2)},
        {QStringLiteral("c"), QStringLiteral("third")}, {QStringLiteral("d"), nullptr}};
    // One reader serves many lookups, as when a whole model is read. No lookup may depend on those
    // before it, so the order below jumps about on purpose.
    const LocalRowReader reader(row, probe);
    // Forwards, backwards, the same column twice and a column the row lacks, from one reader.
    EXPECT_EQ(reader.optionalText("a"), QStringLiteral("first"));
    EXPECT_EQ(reader.optionalWholeNumber("b"), 2);
    EXPECT_EQ(reader.optionalText("c"), QStringLiteral("third"));
    EXPECT_EQ(reader.optionalText("a"), QStringLiteral("first"));
    // A lookup that finds nothing stands between successful ones, so that it cannot leave the
    // reader in a state where the next column is missed.
    EXPECT_EQ(reader.optionalText("missing"), std::nullopt);
    EXPECT_EQ(reader.optionalText("c"), QStringLiteral("third"));
    EXPECT_EQ(reader.optionalText("c"), QStringLiteral("third"));
    EXPECT_EQ(reader.optionalWholeNumber("b"), 2);
    // The column exists but holds NULL, which gives the same empty result as the absent column
    // above.
    EXPECT_EQ(reader.optionalText("d"), std::nullopt);
    EXPECT_EQ(reader.optionalText("a"), QStringLiteral("first"));
    // With no columns at all the search must end at once instead of touching a first entry.
    const LocalRow empty;
    EXPECT_EQ(LocalRowReader(empty, probe).optionalText("a"), std::nullopt);
}

TEST(StoreConversions, StrictTimeStampsFailOnUnreadableText)
{
    EXPECT_EQ(LocalRowReader(probeRow("when_at", QStringLiteral("2025-03-14T09:26:53.589793Z")), probe)
                  .strictTimeStamp("when_at"),
        stamp);
    const LocalRow bad = probeRow("when_at", QStringLiteral("yesterday"));
    // The message is compared in full because it carries all that is needed to find the bad row:
    // model, table, column, field and the value itself.
    EXPECT_EQ(conversionError([&] { LocalRowReader(bad, probe).strictTimeStamp("when_at"); }),
        "Cannot read Probe from local table \"Probe\": column \"when_at\" (Probe.when) holds \"yesterday\", "
        "which is no ISO-8601 time stamp");
    // For a strict time, null is an error of its own and reported as such, not as unreadable text.
    const ordered_json remote = {{"when_at", nullptr}};
    EXPECT_THAT(
        conversionError([&] { RemoteRowReader(remote, probe).strictTimeStamp("when_at"); }).toStdString(),
        HasSubstr("is missing or null"));
}

TEST(StoreConversions, FloatingNumbersAcceptWholeNumbers)
{
    // An integer is widened, 250 to 250.0, so a column that holds whole amounts needs no special
    // care.
    EXPECT_EQ(LocalRowReader(probeRow("amount", qint64(250)), probe).optionalFloatingNumber("amount"), 250.0);
    EXPECT_EQ(LocalRowReader(probeRow("amount", 250.25), probe).optionalFloatingNumber("amount"), 250.25);
    // The backend writes 1500 for 1500.0; both are the same amount.
    for (const char *text : {R"({"amount":1500})", R"({"amount":1500.0})", R"({"amount":1.5e3})"})
        EXPECT_EQ(RemoteRowReader(ordered_json::parse(text), probe).optionalFloatingNumber("amount"), 1500.0)
            << text;
    // There is no conversion from other kinds: the text "1500" and true are refused, even though
    // many readers would turn them into 1500 and 1.
    for (const char *text : {R"({"amount":"1500"})", R"({"amount":true})", R"({"amount":[1]})"}) {
        const ordered_json row = ordered_json::parse(text);
        EXPECT_THAT(conversionError([&] {
            RemoteRowReader(row, probe).optionalFloatingNumber("amount");
        }).toStdString(),
            HasSubstr("not a number"))
            << text;
    }
    // The local reader follows the same rule: text is refused even when it spells a number.
    const LocalRow textual = probeRow("amount", QStringLiteral("12"));
    EXPECT_THAT(conversionError([&] {
        LocalRowReader(textual, probe).optionalFloatingNumber("amount");
    }).toStdString(),
        HasSubstr("not a number"));
}

TEST(StoreConversions, WholeNumbersRefuseFractionsAndOverflow)
{
    EXPECT_EQ(
        RemoteRowReader(ordered_json::parse(R"({"count":-3})"), probe).optionalWholeNumber("count"), -3);
    // This is 2 to the power of 63 minus 1, the largest value that fits a qint64, and it must be
    // read exactly. A detour through a double would round it.
    EXPECT_EQ(RemoteRowReader(ordered_json::parse(R"({"count":9223372036854775807})"), probe)
                  .optionalWholeNumber("count"),
        std::numeric_limits<qint64>::max());
    // The second number is 2 to the power of 64 minus 1. The JSON library still reads it as an
    // unsigned integer, so without a range check it would turn into -1 as a qint64.
    for (const char *text : {R"({"count":3.5})", R"({"count":18446744073709551615})", R"({"count":"3"})"}) {
        const ordered_json row = ordered_json::parse(text);
        EXPECT_THAT(
            conversionError([&] { RemoteRowReader(row, probe).optionalWholeNumber("count"); }).toStdString(),
            HasSubstr("not a whole number"))
            << text;
    }
    // Locally a fraction is refused too, and the message states the number, so 2.5 is neither cut
    // to 2 nor rounded.
    const LocalRow fraction = probeRow("count", 2.5);
    EXPECT_THAT(
        conversionError([&] { LocalRowReader(fraction, probe).requiredWholeNumber("count"); }).toStdString(),
        HasSubstr("holds the floating number 2.5, not a whole number"));
}

TEST(StoreConversions, EnumerationsMatchTheDeclaredNameExactly)
{
    // Another letter case, a longer word, a leading blank and a type prefix all fail: the stored
    // word has to be the declared name, character for character.
    const struct {
        const char *stored;
        std::optional<core::RentPeriod> expected;
    } cases[] = {{"month", core::RentPeriod::month}, {"year", core::RentPeriod::year}, {"Month", std::nullopt},
        {"monthly", std::nullopt}, {" month", std::nullopt}, {"RentPeriod.month", std::nullopt}};
    for (const auto &c : cases) {
        const LocalRow row = probeRow("name", QString::fromLatin1(c.stored));
        if (c.expected) {
            EXPECT_EQ(LocalRowReader(row, probe).optionalEnum<core::RentPeriod>("name"), c.expected);
            // Words that are read correctly end here; the rest of the loop body expects an error
            // from both readers.
            continue;
        }
        // The message names the table, the column and the value, so a skipped row can be reported.
        EXPECT_EQ(conversionError([&] { LocalRowReader(row, probe).optionalEnum<core::RentPeriod>("name"); }),
            QStringLiteral("Cannot read Probe from local table \"Probe\": column \"name\" (Probe.name) holds "
                           "\"%1\", which is no RentPeriod name")
                .arg(QString::fromLatin1(c.stored)));
        // The backend message differs in the table part only, so the two readers can be checked
        // with one list of words.
        const ordered_json remote = {{"name", c.stored}};
        EXPECT_EQ(conversionError([&] { RemoteRowReader(remote, probe).optionalEnum<core::RentPeriod>("name"); }),
            QStringLiteral("Cannot read Probe from backend table \"probes\": column \"name\" (Probe.name) "
                           "holds \"%1\", which is no RentPeriod name")
                .arg(QString::fromLatin1(c.stored)));
    }
    // NULL is no unknown word: it gives an empty result and no error.
    EXPECT_EQ(
        LocalRowReader(probeRow("name", nullptr), probe).optionalEnum<core::RentPeriod>("name"), std::nullopt);
}

TEST(StoreConversions, WrongKindsAndNonObjectRowsFailWithTheirDescription)
{
    const struct {
        const char *row;
        const char *message;
    } cases[] = {
        {R"({"name":12})",
            "Cannot read Probe from backend table \"probes\": column \"name\" (Probe.name) holds "
            "the JSON value \"12\", not a string"},
        {R"({"name":"x","flag":1})",
            "Cannot read Probe from backend table \"probes\": column \"flag\" (Probe.flag) holds the "
            "JSON value \"1\", not a boolean"},
        {R"({"name":null})",
            "Cannot read Probe from backend table \"probes\": column \"name\" (Probe.name) is "
            "missing or null, but its string is required"},
        {R"({"other":1})",
            "Cannot read Probe from backend table \"probes\": column \"name\" (Probe.name) is "
            "missing or null, but its string is required"},
    };
    // The name is read before the flag, so the case with the wrong flag needs a proper name, "x",
    // or the error would be about the name.
    for (const auto &c : cases) {
        const ordered_json row = ordered_json::parse(c.row);
        EXPECT_EQ(conversionError([&] {
            const RemoteRowReader reader(row, probe);
            reader.requiredText("name");
            reader.optionalBoolean("flag");
        }),
            QString::fromUtf8(c.message))
            << c.row;
    }
    // A row that is no object is refused by the constructor already, before a column is asked for.
    // The cast to void marks the unused object as intended.
    EXPECT_EQ(conversionError([] { (void)RemoteRowReader(ordered_json::array(), probe); }),
        "Cannot read Probe from backend table \"probes\": the row is a JSON array, not a JSON object");
    // SQLite may hold any kind of value in a column, so an integer where text belongs is reported
    // rather than turned into "5".
    const LocalRow number = probeRow("name", qint64(5));
    EXPECT_EQ(conversionError([&] { LocalRowReader(number, probe).optionalText("name"); }),
        "Cannot read Probe from local table \"Probe\": column \"name\" (Probe.name) holds the integer 5, not "
        "text");
}

TEST(StoreConversions, WritersUseTheStoredForms)
{
    // Flags are stored as the integers 1 and 0, matching the reader, which takes exactly 1 as
    // true; no value becomes NULL and not 0.
    EXPECT_EQ(localBoolean(true), core::SqlValue(qint64(1)));
    EXPECT_EQ(localBoolean(false), core::SqlValue(qint64(0)));
    EXPECT_EQ(localBoolean(std::nullopt), core::SqlValue(nullptr));
    // A UTC time ends in "Z" and a local one has no suffix. That suffix is all the stored text has
    // to tell the two apart when it is read again.
    EXPECT_EQ(localTimeStamp(stamp), core::SqlValue(QStringLiteral("2025-03-14T09:26:53.589793Z")));
    EXPECT_EQ(localTimeStamp(localStamp), core::SqlValue(QStringLiteral("2024-11-02T18:05:00.000001")));
    EXPECT_EQ(localEnum(std::optional(core::AssetCondition::underMaintenance)),
        core::SqlValue(QStringLiteral("underMaintenance")));
    EXPECT_EQ(localEnum<core::PropertyType>(std::nullopt), core::SqlValue(nullptr));
    // The output drops the blanks but keeps the key order, the ".0" of 1.0 and the unescaped
    // letter, so writing a value that was read does not change it again.
    EXPECT_EQ(localJson(ordered_json::parse(R"({ "b" : 1, "a" : [1.0, "ü"] })")),
        core::SqlValue(QStringLiteral(R"({"b":1,"a":[1.0,"ü"]})")));
    // An empty text stays an empty text and only a value that is not there becomes NULL; mixing
    // them up would lose the difference on the next read.
    EXPECT_EQ(localText(QString()), core::SqlValue(QString()));
    EXPECT_EQ(localText(std::nullopt), core::SqlValue(nullptr));

    EXPECT_EQ(remoteBoolean(false).dump(), "false");
    EXPECT_EQ(remoteTimeStamp(stamp).dump(), R"("2025-03-14T09:26:53.589793Z")");
    // The fraction is written even when it is zero, so an amount keeps its floating kind on the
    // wire.
    EXPECT_EQ(remoteFloatingNumber(1500.0).dump(), "1500.0");
    EXPECT_EQ(remoteEnum(std::optional(core::RentPeriod::week)).dump(), R"("week")");
    EXPECT_EQ(remoteText(std::nullopt).dump(), "null");

    // One entry per kind of value: NULL becomes null, the integer stays without a fraction, 2.0
    // keeps it, and the column order is the key order.
    const LocalRow row {{"a", nullptr}, {"b", qint64(3)}, {"c", 2.0}, {"d", QStringLiteral("x")}};
    EXPECT_EQ(remoteObjectFromLocalRow(row).dump(), R"({"a":null,"b":3,"c":2.0,"d":"x"})");
}

TEST(StoreConversions, PrimaryKeyLookupBindsItsValues)
{
    core::Database db = core::Database::openInMemory();
    createTable(db, probe);
    // The apostrophe would end a quoted SQL literal, so the lookup finds this row only if the
    // value is bound.
    const qint64 quoted = insertRow(db, "Probe", {{"name", QStringLiteral("o'brien")}});
    insertRow(db, "Probe", {{"name", QStringLiteral("other")}});

    EXPECT_EQ(selectPrimaryKey(db, "Probe", "name = ?", {QStringLiteral("o'brien")}), quoted);
    EXPECT_EQ(selectPrimaryKey(db, "Probe", "name = ?", {QStringLiteral("x' OR '1'='1")}), std::nullopt);
    // In SQL "name = NULL" is not true for any row, so binding NULL finds nothing; a condition for
    // empty values has to be written differently.
    EXPECT_EQ(selectPrimaryKey(db, "Probe", "name = ?", {nullptr}), std::nullopt);
    // One placeholder and no value is a mistake of the caller and throws. SQLite on its own would
    // treat the unbound parameter as NULL and just find no row.
    EXPECT_THROW(selectPrimaryKey(db, "Probe", "name = ?", {}), std::logic_error);
}

// --- per-model rules and exceptions ---

TEST(StoreAdapters, PropertyCrossesItsKindColumnsBetweenTheTwoSides)
{
    Property building = Samples<Property>::bare();
    building.propertyType = core::PropertyType::building;
    building.marketPropertyType = core::MarketPropertyType::mixedUse;
    // Only propertyType was set by hand; this step supplies the second copy that is written to
    // "hierarchy_type" below.
    building.fillHierarchyKinds();

    const LocalRow local = adapter<Property>().toSqlite(building);
    EXPECT_EQ(columnValue(local, "property_type"), core::SqlValue(QStringLiteral("building")));
    EXPECT_EQ(columnValue(local, "hierarchy_type"), core::SqlValue(QStringLiteral("building")));
    // The stored word is "mixed_use", not the declared name mixedUse: market kinds have their own
    // spelling in both stores.
    EXPECT_EQ(columnValue(local, "market_property_type"), core::SqlValue(QStringLiteral("mixed_use")));

    const ordered_json remote = adapter<Property>().toSupabase(building);
    // The crossing itself: the backend's "hierarchy_type" gets the local "property_type" value,
    // and its "property_type" gets the market kind. Reading has to undo this in the same way.
    EXPECT_EQ(remote["hierarchy_type"], "building");
    EXPECT_EQ(remote["property_type"], "mixed_use");

    // Only the hierarchy kind's second copy: the local read fills the first from it.
    const LocalRow onlyServerKind {
        {"property_name", QStringLiteral("Floor 2")}, {"hierarchy_type", QStringLiteral("floor")}};
    const Property floor = adapter<Property>().fromSqlite(onlyServerKind);
    EXPECT_EQ(floor.propertyType, core::PropertyType::floor);
    EXPECT_EQ(floor.serverHierarchyType, core::PropertyType::floor);
}

TEST(StoreAdapters, PropertyReadsMarketTypesTolerantlyAndOtherKindsExactly)
{
    // Letter case, blanks, dashes and a type prefix are evened out before the comparison, so
    // "MIXED-USE" and "Mixed Use" both give mixedUse. An unknown word such as "villa" gives an
    // empty field and no error.
    const struct {
        const char *stored;
        std::optional<core::MarketPropertyType> expected;
    } marketCases[] = {{"mixed_use", core::MarketPropertyType::mixedUse},
        {"Mixed Use", core::MarketPropertyType::mixedUse}, {"MIXED-USE", core::MarketPropertyType::mixedUse},
        {"MarketPropertyType.office", core::MarketPropertyType::office}, {" House ", core::MarketPropertyType::house},
        {"villa", std::nullopt}};
    for (const auto &c : marketCases) {
        const LocalRow local {
            {"property_name", QStringLiteral("A")}, {"market_property_type", QString::fromLatin1(c.stored)}};
        EXPECT_EQ(adapter<Property>().fromSqlite(local).marketPropertyType, c.expected) << c.stored;
        // The same word goes under "property_type" here, since that is where the backend keeps the
        // market kind. The listing flag has to be present or the read would fail for that reason.
        const ordered_json remote
            = {{"property_name", "A"}, {"is_publicly_listed", false}, {"property_type", c.stored}};
        EXPECT_EQ(adapter<Property>().fromSupabase(remote).marketPropertyType, c.expected) << c.stored;
    }

    // Here the tolerance ends: "Building" with a capital already fails, as do near misses like
    // "monthly". The field name is listed because the message contains it.
    const struct {
        const char *column;
        const char *field;
        const char *stored;
        const char *typeName;
    } exactCases[] = {
        {"property_type", "propertyType", "Building", "PropertyType"},
        {"hierarchy_type", "serverHierarchyType", "unit", "PropertyType"},
        {"property_condition", "propertyCondition", "needsRenovation", "AssetCondition"},
        {"listing_purpose", "listingPurpose", "forSale", "PropertyListingPurpose"},
        {"rent_period", "rentPeriod", "monthly", "RentPeriod"},
    };
    for (const auto &c : exactCases) {
        const LocalRow local {
            {"property_name", QStringLiteral("A")}, {c.column, QString::fromLatin1(c.stored)}};
        EXPECT_EQ(conversionError([&] { adapter<Property>().fromSqlite(local); }),
            QStringLiteral("Cannot read Property from local table \"Property\": column \"%1\" (Property.%2) "
                           "holds \"%3\", which is no %4 name")
                .arg(QString::fromLatin1(c.column), QString::fromLatin1(c.field),
                    QString::fromLatin1(c.stored), QString::fromLatin1(c.typeName)));
    }
    // The backend's "hierarchy_type" fills propertyType, so the message names that field; the same
    // column in a local row is reported as serverHierarchyType.
    const ordered_json remote
        = {{"property_name", "A"}, {"is_publicly_listed", false}, {"hierarchy_type", "Room"}};
    EXPECT_THAT(conversionError([&] { adapter<Property>().fromSupabase(remote); }).toStdString(),
        HasSubstr(
            R"(column "hierarchy_type" (Property.propertyType) holds "Room", which is no PropertyType name)"));
}

TEST(StoreAdapters, PropertyListsAreStoredAsEmptyArraysAndSentAsNull)
{
    const Property bare = Samples<Property>::bare();
    const LocalRow local = adapter<Property>().toSqlite(bare);
    // Locally an absent list is written as "[]", so after one round trip it is a list without
    // elements and the difference to an empty field is gone.
    EXPECT_EQ(columnValue(local, "owners"), core::SqlValue(QStringLiteral("[]")));
    EXPECT_EQ(columnValue(local, "property_picture_urls"), core::SqlValue(QStringLiteral("[]")));
    const ordered_json remote = adapter<Property>().toSupabase(bare);
    // The backend gets null for the same field, which keeps "no list" apart from "an empty list"
    // there.
    EXPECT_TRUE(remote["owners"].is_null());
    EXPECT_TRUE(remote["property_picture_urls"].is_null());

    const Property readBack = adapter<Property>().fromSqlite(local);
    EXPECT_EQ(readBack.owners, std::vector<PropertyOwner>());
    EXPECT_EQ(readBack.propertyPictureUrls, QStringList());

    // NULL columns are empty fields, not empty lists.
    const Property nulls = adapter<Property>().fromSqlite(
        withColumn(withColumn(local, "owners", nullptr), "property_picture_urls", nullptr));
    EXPECT_EQ(nulls.owners, std::nullopt);
    EXPECT_EQ(nulls.propertyPictureUrls, std::nullopt);
}

TEST(StoreAdapters, PropertyOwnersAndPicturesMustBeArraysOfTheirKind)
{
    // The sparse row is valid by itself, so each case below fails only through the one column it
    // replaces.
    const LocalRow base = adapter<Property>().toSqlite(Samples<Property>::bare());
    const struct {
        const char *column;
        const char *stored;
        const char *problem;
    } cases[] = {
        {"owners", "not json", "holds text that is not a JSON array"},
        {"owners", R"({"id":"a"})", "holds a JSON object, not a JSON array"},
        {"owners", R"([1])", "holds an owner that cannot be read: an owner is not a JSON object"},
        {"owners", R"([{"name":"A","ownershipPercentage":"50"}])",
            R"(holds an owner that cannot be read: the owner's "ownershipPercentage" is not a number)"},
        {"owners", R"([{"name":"A","isPrimary":1}])",
            R"(holds an owner that cannot be read: the owner's "isPrimary" is not a boolean)"},
        {"property_picture_urls", R"(["a.jpg", 3])", "holds an element that is not a string"},
        {"property_picture_urls", R"("a.jpg")", "not a JSON array"},
    };
    // The cases go from text that is no JSON, over JSON of the wrong shape, to single entries of
    // the wrong kind. One bad element fails the whole row instead of being left out.
    for (const auto &c : cases) {
        const LocalRow row = withColumn(base, c.column, QString::fromUtf8(c.stored));
        EXPECT_THAT(
            conversionError([&] { adapter<Property>().fromSqlite(row); }).toStdString(), HasSubstr(c.problem))
            << c.stored;
    }

    // An owner written without id, name or flag gets a fresh id, an empty name and false.
    const LocalRow sparse = withColumn(base, "owners", QStringLiteral(R"([{"ownershipPercentage":25}])"));
    // The share 25 is stored without a fraction and still read, as numbers inside an owner follow
    // the same rule as number columns.
    const std::vector<PropertyOwner> owners = adapter<Property>().fromSqlite(sparse).owners.value();
    // An ASSERT because the lines below index the first element.
    ASSERT_EQ(owners.size(), 1u);
    // The id is made up during the read and cannot be known beforehand, so only its length is
    // checked.
    EXPECT_EQ(owners[0].id.size(), 36);
    EXPECT_EQ(owners[0].name, "");
    EXPECT_EQ(owners[0].ownershipPercentage, 25.0);
    EXPECT_FALSE(owners[0].isPrimary);
    // All six keys are written, with null for the contact data that was not there. The share now
    // has its fraction, and the generated id is written along with it.
    EXPECT_EQ(owners[0].toJson().dump(),
        QStringLiteral(R"({"id":"%1","name":"","email":null,"phone":null,)"
                       R"("ownershipPercentage":25.0,"isPrimary":false})")
            .arg(owners[0].id)
            .toStdString());
}

TEST(StoreAdapters, PropertyNeedsABackendFlagAndAcceptsWholeNumberAreas)
{
    ordered_json remote = adapter<Property>().toSupabase(Samples<Property>::full());
    // Overwrites 120.0 and 1500.0 with whole numbers, the form in which a backend may answer for
    // the same amounts.
    remote["property_area"] = 120;
    remote["listing_price"] = 1500;
    const Property read = adapter<Property>().fromSupabase(viaWire(remote));
    EXPECT_EQ(read.propertyArea, 120.0);
    EXPECT_EQ(read.listingPrice, 1500.0);

    // Null, the number 1 and the text "true" are all refused: the backend flag has to be a real
    // JSON boolean.
    for (const ordered_json &flag : {ordered_json(nullptr), ordered_json(1), ordered_json("true")}) {
        remote["is_publicly_listed"] = flag;
        EXPECT_THAT(conversionError([&] { adapter<Property>().fromSupabase(remote); }).toStdString(),
            HasSubstr(R"(column "is_publicly_listed" (Property.isPubliclyListed))"))
            << flag.dump();
    }

    // Locally the flag is true only for 1.
    const LocalRow local = adapter<Property>().toSqlite(Samples<Property>::full());
    // Unlike the backend side, NULL and 2 are no errors here but read as false.
    for (const core::SqlValue &stored : {core::SqlValue(nullptr), core::SqlValue(qint64(0)), core::SqlValue(qint64(2))})
        EXPECT_FALSE(
            adapter<Property>().fromSqlite(withColumn(local, "is_publicly_listed", stored)).isPubliclyListed);
}

TEST(StoreAdapters, PropertyLogMetadataIsStoredAsAnEmptyObjectWhenItHasNone)
{
    const PropertyLog none = Samples<PropertyLog>::bare();
    const LocalRow local = adapter<PropertyLog>().toSqlite(none);
    EXPECT_EQ(columnValue(local, "metadata"), core::SqlValue(QStringLiteral("{}")));
    // Sent as null although "{}" is stored. This is the difference that keeps the model's two
    // writers apart.
    EXPECT_TRUE(adapter<PropertyLog>().toSupabase(none)["metadata"].is_null());
    EXPECT_EQ(adapter<PropertyLog>().fromSqlite(local).metadata, ordered_json::object());
    EXPECT_EQ(
        adapter<PropertyLog>().fromSqlite(withColumn(local, "metadata", nullptr)).metadata, std::nullopt);

    // An array and a plain string are sound JSON but no objects, and the last text is no JSON at
    // all; the message has to name the column in each case.
    for (const char *stored : {"[1,2]", "\"text\"", "{broken"}) {
        const LocalRow row = withColumn(local, "metadata", QString::fromLatin1(stored));
        EXPECT_THAT(conversionError([&] { adapter<PropertyLog>().fromSqlite(row); }).toStdString(),
            HasSubstr(R"(column "metadata" (PropertyLog.metadata))"))
            << stored;
    }
    // The backend delivers metadata as a JSON value and not as text, so here only its kind can be
    // wrong.
    const ordered_json listMetadata = {{"metadata", ordered_json::array()}};
    EXPECT_THAT(conversionError([&] { adapter<PropertyLog>().fromSupabase(listMetadata); }).toStdString(),
        HasSubstr("not a JSON object"));
    // A whole-number amount from the backend is the same amount.
    EXPECT_EQ(adapter<PropertyLog>().fromSupabase(ordered_json::parse(R"({"amount":2500})")).amount, 2500.0);
}

TEST(StoreAdapters, AccessGrantsDefaultTheirIdOnlyWhenBuiltOrReadFromTheBackend)
{
    const UserPropertyAccess grant = UserPropertyAccess::grant("member-7", "prop-1", std::nullopt);
    // The default id is the user id, an underscore and the property id. Two devices that grant the
    // same access thus arrive at the same id.
    EXPECT_EQ(grant.id, "member-7_prop-1");
    // The conflict column lets a repeated grant meet the existing backend row by its id.
    EXPECT_EQ(adapter<UserPropertyAccess>().onConflictColumn(), QStringLiteral("id"));

    const ordered_json withoutId = {{"user_id", "member-7"}, {"property_id", "prop-1"}};
    EXPECT_EQ(adapter<UserPropertyAccess>().fromSupabase(withoutId).id, "member-7_prop-1");
    // A null id counts as absent and gets the same default.
    const ordered_json nullId = {{"id", nullptr}, {"user_id", "member-7"}, {"property_id", "prop-1"}};
    EXPECT_EQ(adapter<UserPropertyAccess>().fromSupabase(nullId).id, "member-7_prop-1");

    // A local row is expected to have its id already, so an empty one is an error and is not
    // filled in quietly.
    const LocalRow local = withColumn(adapter<UserPropertyAccess>().toSqlite(grant), "id", nullptr);
    EXPECT_THAT(conversionError([&] { adapter<UserPropertyAccess>().fromSqlite(local); }).toStdString(),
        HasSubstr(R"(column "id" (UserPropertyAccess.id) is missing or NULL)"));
}

TEST(StoreAdapters, TenantWithUnreadableTimeIsWrittenBackWithoutOne)
{
    // Puts a text without any date into an otherwise complete row.
    const LocalRow stored = withColumn(
        adapter<Tenant>().toSqlite(Samples<Tenant>::full()), "updated_at", QStringLiteral("last week"));
    const Tenant read = adapter<Tenant>().fromSqlite(stored);
    EXPECT_EQ(read.updatedAt, std::nullopt);
    // The unreadable text is gone after a read and a write: the field was empty, so NULL is
    // written in its place.
    EXPECT_EQ(columnValue(adapter<Tenant>().toSqlite(read), "updated_at"), core::SqlValue(nullptr));
    // One bad time does not cost the row its other values.
    EXPECT_EQ(read.tenantPictureUrl, Samples<Tenant>::full().tenantPictureUrl);
}

TEST(StoreAdapters, ContractKindsFlagsAndEndDates)
{
    // The local read applies the kinds' fallback both ways.
    const struct {
        // The first two rows show the fallback, where the empty kind takes the value of the other.
        // In the third the two differ and both are kept, so the fallback must not overwrite. With
        // neither given, both stay empty.
        core::SqlValue propertyType;
        core::SqlValue hierarchyType;
        std::optional<core::PropertyType> expectedFirst;
        std::optional<core::PropertyType> expectedSecond;
    } kindCases[] = {
        {nullptr, QStringLiteral("room"), core::PropertyType::room, core::PropertyType::room},
        {QStringLiteral("building"), nullptr, core::PropertyType::building, core::PropertyType::building},
        {QStringLiteral("floor"), QStringLiteral("room"), core::PropertyType::floor, core::PropertyType::room},
        {nullptr, nullptr, std::nullopt, std::nullopt},
    };
    for (const auto &c : kindCases) {
        // No other column is given; a contract has no required ones.
        const Contract read = adapter<Contract>().fromSqlite(
            {{"property_type", c.propertyType}, {"hierarchy_type", c.hierarchyType}});
        EXPECT_EQ(read.propertyType, c.expectedFirst);
        EXPECT_EQ(read.serverHierarchyType, c.expectedSecond);
    }

    EXPECT_EQ(adapter<Contract>().fromSupabase({{"hierarchy_type", "floor"}}).serverHierarchyType,
        core::PropertyType::floor);
    // Contract kinds are matched exactly on the backend side too, where summary counts would
    // accept both words.
    for (const char *word : {"Floor", "FLOOR"}) {
        const ordered_json row = {{"hierarchy_type", word}};
        EXPECT_THAT(conversionError([&] { adapter<Contract>().fromSupabase(row); }).toStdString(),
            HasSubstr("which is no PropertyType name"));
    }
    // The backend has one kind entry and ignores a stray local one.
    const ordered_json sent = adapter<Contract>().toSupabase(Samples<Contract>::full());
    // The sample has its first kind set, so this shows that the value is held back and not merely
    // empty.
    EXPECT_FALSE(sent.contains("property_type"));

    // This flag has three states, and NULL must come back as "not set". A reader that folded NULL
    // into false, as the listing flag's does, would fail the last case.
    const struct {
        std::optional<bool> flag;
        core::SqlValue stored;
    } flagCases[] = {{true, qint64(1)}, {false, qint64(0)}, {std::nullopt, nullptr}};
    // Goes through a real table, so the BOOLEAN column's own conversion is part of what is tested.
    core::Database db = core::Database::openInMemory();
    createTable(db, adapter<Contract>());
    // The three contracts share one id. The table has no unique constraint, so each gets its own
    // key and is selected by that.
    for (const auto &c : flagCases) {
        Contract contract = Samples<Contract>::full();
        contract.isDurationPreferred = c.flag;
        const qint64 key = insertRow(db, "Contract", adapter<Contract>().toSqlite(contract));
        const LocalRow stored = selectRow(db, "Contract", key);
        EXPECT_EQ(columnValue(stored, "is_duration_preferred"), c.stored);
        EXPECT_EQ(adapter<Contract>().fromSqlite(stored).isDurationPreferred, c.flag);
    }

    // The end date is read leniently: a text that is no date leaves it empty instead of failing
    // the contract.
    const LocalRow ended = withColumn(adapter<Contract>().toSqlite(Samples<Contract>::full()),
        "contract_ended_on", QStringLiteral("not yet"));
    EXPECT_EQ(adapter<Contract>().fromSqlite(ended).contractEndedOn, std::nullopt);
}

TEST(StoreAdapters, MoneyFromTheBackendMayComeWithoutAFraction)
{
    EXPECT_EQ(
        adapter<Agreement>().fromSupabase(ordered_json::parse(R"({"rent_price":1500})")).rentPrice, 1500.0);
    EXPECT_EQ(
        adapter<Payment>().fromSupabase(ordered_json::parse(R"({"paid_amount":250})")).paidAmount, 250.0);
    // Local rows are built by hand with integers, as the REAL affinity of a table column would
    // have turned them into floating numbers first.
    EXPECT_EQ(adapter<Agreement>().fromSqlite({{"rent_price", qint64(1500)}}).rentPrice, 1500.0);
    EXPECT_EQ(adapter<Payment>().fromSqlite({{"paid_amount", qint64(250)}}).paidAmount, 250.0);
    // The cycle is a whole number; a fraction there is not silently cut.
    EXPECT_THAT(conversionError([] {
        // A cycle of 1.5 is refused, while a price of 1500 is accepted: widening a whole number
        // loses nothing, cutting a fraction does.
        adapter<Agreement>().fromSupabase(ordered_json::parse(R"({"payment_cycle":1.5})"));
    }).toStdString(),
        HasSubstr(R"(column "payment_cycle" (Agreement.paymentCycle))"));
}

TEST(StoreAdapters, SummaryCountKindsAreWrittenInUpperCaseAndReadTolerantly)
{
    // Summary kinds are more forgiving than those of a property: case, blanks and prefix are
    // ignored, and an empty or unknown first kind, like "unit", becomes site. There is no fallback
    // from one kind to the other, as the second case shows.
    const struct {
        core::SqlValue propertyType;
        core::SqlValue hierarchyType;
        core::PropertyType expectedFirst;
        core::PropertyType expectedSecond;
    } cases[] = {
        {QStringLiteral("BUILDING"), QStringLiteral("building"), core::PropertyType::building,
            core::PropertyType::building},
        {nullptr, QStringLiteral("ROOM"), core::PropertyType::site, core::PropertyType::room},
        {QStringLiteral("unit"), QStringLiteral(" PropertyType.floor "), core::PropertyType::site,
            core::PropertyType::floor},
    };
    for (const auto &c : cases) {
        const LocalRow row {{"property_id", QStringLiteral("p")}, {"user_id", QStringLiteral("u")},
            {"property_type", c.propertyType}, {"hierarchy_type", c.hierarchyType}};
        const SummaryCount read = adapter<SummaryCount>().fromSqlite(row);
        EXPECT_EQ(read.propertyType, c.expectedFirst);
        EXPECT_EQ(read.serverHierarchyType, c.expectedSecond);
        // Writing back evens out the spelling: " PropertyType.floor " becomes "FLOOR", and the
        // unknown "unit" is replaced by "SITE" for good.
        const LocalRow written = adapter<SummaryCount>().toSqlite(read);
        EXPECT_EQ(columnValue(written, "property_type"), core::SqlValue(core::enumName(c.expectedFirst).toUpper()));
        EXPECT_EQ(columnValue(written, "hierarchy_type"), core::SqlValue(core::enumName(c.expectedSecond).toUpper()));
    }
    // The backend gets one kind entry, in the same upper case as the local columns.
    const ordered_json sent = adapter<SummaryCount>().toSupabase(Samples<SummaryCount>::full());
    EXPECT_EQ(sent["hierarchy_type"], "FLOOR");
    EXPECT_FALSE(sent.contains("property_type"));
}

TEST(StoreAdapters, SummaryCountsBecomeWholeNumbers)
{
    const LocalRow nullCounts {
        {"property_id", QStringLiteral("p")}, {"user_id", QStringLiteral("u")}, {"property_counts", nullptr}};
    // NULL counts read as an object without entries and not as an empty field, so they are written
    // back as "{}".
    const SummaryCount empty = adapter<SummaryCount>().fromSqlite(nullCounts);
    EXPECT_EQ(empty.propertyCounts, ordered_json::object());
    EXPECT_EQ(columnValue(adapter<SummaryCount>().toSqlite(empty), "property_counts"),
        core::SqlValue(QStringLiteral("{}")));

    // Fractions are cut towards zero and not rounded: 2.9 gives 2 and -3.7 gives -3, where
    // rounding down would give -4. A null count becomes 0 and keeps its key.
    const ordered_json expected = ordered_json::parse(R"({"buildings":2,"floors":0,"rooms":-3})");
    const char *counts = R"({"buildings":2.9,"floors":null,"rooms":-3.7})";
    const ordered_json asObject
        = {{"property_id", "p"}, {"user_id", "u"}, {"property_counts", ordered_json::parse(counts)}};
    // The same counts as a JSON text inside the JSON row. The reader has to accept both forms and
    // give the same result.
    const ordered_json asText = {{"property_id", "p"}, {"user_id", "u"}, {"property_counts", counts}};
    EXPECT_EQ(adapter<SummaryCount>().fromSupabase(asObject).propertyCounts, expected);
    EXPECT_EQ(adapter<SummaryCount>().fromSupabase(asText).propertyCounts, expected);
    EXPECT_EQ(adapter<SummaryCount>()
                  .fromSqlite({{"property_id", QStringLiteral("p")}, {"user_id", QStringLiteral("u")},
                      {"property_counts", QString::fromLatin1(counts)}})
                  .propertyCounts,
        expected);

    // Two of the values are texts, which are parsed first: "[1]" fails by its shape and "{oops" by
    // its syntax. The number 1e30 lies far beyond the range of a qint64, so it is refused before
    // it could be converted.
    const struct {
        ordered_json stored;
        const char *problem;
    } failures[] = {
        {ordered_json::array({1}), "not a JSON object"},
        {"[1]", "not a JSON object"},
        {"{oops", "not JSON"},
        {ordered_json::parse(R"({"rooms":"3"})"), R"(a count for "rooms" that is not a number)"},
        {ordered_json::parse(R"({"rooms":1e30})"), "out of range"},
    };
    for (const auto &f : failures) {
        const ordered_json row = {{"property_id", "p"}, {"user_id", "u"}, {"property_counts", f.stored}};
        EXPECT_THAT(conversionError([&] { adapter<SummaryCount>().fromSupabase(row); }).toStdString(),
            HasSubstr(f.problem))
            << f.stored.dump();
    }
    // A local column has to hold the counts as text; a bare number is refused by its kind before
    // any parsing.
    const LocalRow numberInColumn {{"property_id", QStringLiteral("p")}, {"user_id", QStringLiteral("u")},
        {"property_counts", qint64(3)}};
    EXPECT_THAT(conversionError([&] { adapter<SummaryCount>().fromSqlite(numberInColumn); }).toStdString(),
        HasSubstr("not text"));
}

TEST(StoreAdapters, SummaryTotalsOfTwoOwnersKeepTheirOwnRows)
{
    core::Database db = core::Database::openInMemory();
    createTable(db, adapter<SummaryCountTotal>());
    const auto &totals = adapter<SummaryCountTotal>();
    SummaryCountTotal first = Samples<SummaryCountTotal>::full();
    SummaryCountTotal second = first;
    second.userId = "owner-2";
    SummaryCountTotal ownerless = first;
    // The owner is half of this model's two-part identity, so an empty one needs a lookup of its
    // own.
    ownerless.userId = std::nullopt;
    const qint64 firstKey = insertRow(db, "SummaryCountTotal", totals.toSqlite(first));
    const qint64 secondKey = insertRow(db, "SummaryCountTotal", totals.toSqlite(second));

    EXPECT_EQ(totals.primaryKeyByUniqueColumns(first, db), firstKey);
    EXPECT_EQ(totals.primaryKeyByUniqueColumns(second, db), secondKey);
    SummaryCountTotal third = first;
    third.userId = "owner-3";
    EXPECT_EQ(totals.primaryKeyByUniqueColumns(third, db), std::nullopt);
    // Same owner but another type: both columns have to match, so the existing row of the first
    // owner must not be found.
    SummaryCountTotal otherType = first;
    otherType.totalCountType = "TENANTS";
    EXPECT_EQ(totals.primaryKeyByUniqueColumns(otherType, db), std::nullopt);
    // A row without an owner is found again rather than duplicated.
    EXPECT_EQ(totals.primaryKeyByUniqueColumns(ownerless, db), std::nullopt);
    // "user_id = NULL" matches no row in SQL, so a lookup built from plain equality would miss
    // this one and each save would add another. The two rows that do have an owner must not be
    // taken for it either.
    const qint64 ownerlessKey = insertRow(db, "SummaryCountTotal", totals.toSqlite(ownerless));
    EXPECT_EQ(totals.primaryKeyByUniqueColumns(ownerless, db), ownerlessKey);
}

TEST(StoreAdapters, BackupAndCacheTimesAreStrictWhereRequired)
{
    const LocalRow backup = withColumn(adapter<BackupData>().toSqlite(Samples<BackupData>::full()),
        "updated_at", QStringLiteral("not a date"));
    // The time of the last change is optional and read leniently, so the bad text leaves it empty.
    EXPECT_EQ(adapter<BackupData>().fromSqlite(backup).updatedAt, std::nullopt);
    // Builds on the row above, so both times are bad now. The error has to come from the export
    // time, the strict one of the two.
    const LocalRow badExport = withColumn(backup, "exported_at", QStringLiteral("not a date"));
    EXPECT_THAT(conversionError([&] { adapter<BackupData>().fromSqlite(badExport); }).toStdString(),
        HasSubstr(
            R"(column "exported_at" (BackupData.exportedAt) holds "not a date", which is no ISO-8601 time stamp)"));

    // For a cache entry the same column is strict, since the entry has no empty form of its time.
    const LocalRow entry
        = withColumn(adapter<IndexedCacheEntry>().toSqlite(Samples<IndexedCacheEntry>::full()), "updated_at",
            QStringLiteral("not a date"));
    EXPECT_THAT(conversionError([&] { adapter<IndexedCacheEntry>().fromSqlite(entry); }).toStdString(),
        HasSubstr(R"(column "updated_at" (IndexedCacheEntry.updatedAt) holds "not a date")"));
    ordered_json remoteEntry = adapter<IndexedCacheEntry>().toSupabase(Samples<IndexedCacheEntry>::full());
    // Has the shape of a date, but month 13 does not exist; it must be refused and not be carried
    // over into the next year.
    remoteEntry["updated_at"] = "2025-13-01";
    EXPECT_THAT(
        conversionError([&] { adapter<IndexedCacheEntry>().fromSupabase(remoteEntry); }).toStdString(),
        HasSubstr("no ISO-8601 time stamp"));

    // Content that is missing reads as the empty text and is written back as such.
    const BackupData noContent = adapter<BackupData>().fromSqlite(withColumn(backup, "content", nullptr));
    EXPECT_EQ(noContent.content, "");
    // NULL is replaced by an empty text on the way back, so the column is not NULL any more after
    // one round trip.
    EXPECT_EQ(columnValue(adapter<BackupData>().toSqlite(noContent), "content"), core::SqlValue(QString()));
}

// --- the models' own operations ---

TEST(StoreModels, PropertyCopyReplacesOrClearsFieldsAsDeclared)
{
    const Property source = [] {
        Property p = Samples<Property>::full();
        // A key is set so the test can show that the copy does not take it over.
        p.primaryKey = 9;
        return p;
    }();
    // One day after the sample's own time, so a copy that kept the old updatedAt would be noticed.
    const core::DateTime later = stamp.addMicroseconds(core::DateTime::microsPerDay);

    Property expectedKeep = source;
    // The copy carries no local key; its row has to be found again through the unique value.
    expectedKeep.primaryKey.reset();
    expectedKeep.updatedAt = later;
    EXPECT_EQ(source.copyWith(later), expectedKeep);

    // Clearing and keeping are written differently: an empty std::optional<double> given for the
    // price clears it, whereas std::nullopt for the area means "no change". The difference matters
    // when a form passes on a field the user emptied.
    const struct {
        const char *name;
        Property::Changes changes;
        std::function<void(Property &)> expect;
    } cases[] = {
        {"empty listing price clears it", {.listingPrice = std::optional<double>()},
            [](Property &p) { p.listingPrice.reset(); }},
        {"empty area keeps it", {.propertyArea = std::nullopt}, [](Property &) {}},
        {"new area", {.propertyArea = 80.5}, [](Property &p) { p.propertyArea = 80.5; }},
        {"condition cleared, purpose changed",
            {.propertyCondition = std::optional<core::AssetCondition>(),
                .listingPurpose = std::optional(core::PropertyListingPurpose::sale)},
            [](Property &p) {
                p.propertyCondition.reset();
                p.listingPurpose = core::PropertyListingPurpose::sale;
            }},
        {"listing switched off", {.isPubliclyListed = false},
            [](Property &p) { p.isPubliclyListed = false; }},
        {"new kind sets both copies", {.propertyType = core::PropertyType::floor},
            [](Property &p) {
                // Both copies have to change together, or the old kind would remain in
                // "hierarchy_type" and win or lose depending on who reads it.
                p.propertyType = core::PropertyType::floor;
                p.serverHierarchyType = core::PropertyType::floor;
            }},
        {"rental terms replaced", {.rentalTermsJson = QStringLiteral("{}")},
            [](Property &p) { p.rentalTermsJson = "{}"; }},
    };
    for (const auto &c : cases) {
        // Each case starts from the unchanged copy, so fields that a change did not name are
        // checked as well.
        Property expected = expectedKeep;
        c.expect(expected);
        EXPECT_EQ(source.copyWith(later, c.changes), expected) << c.name;
    }

    Property floorOnServer = Samples<Property>::bare();
    // Only the second kind is set; the copy has to fill the first from it, just as a local read
    // does.
    floorOnServer.serverHierarchyType = core::PropertyType::floor;
    const Property copy = floorOnServer.copyWith(std::nullopt);
    EXPECT_EQ(copy.propertyType, core::PropertyType::floor);
    EXPECT_EQ(copy.serverHierarchyType, core::PropertyType::floor);
    EXPECT_EQ(copy.updatedAt, std::nullopt);
}

TEST(StoreModels, PaymentCopyUpdatesItsRowOrInsertsAfterADelete)
{
    core::Database db = core::Database::openInMemory();
    const auto &payments = adapter<Payment>();
    createTable(db, payments);
    const qint64 key = insertRow(db, "Payment", payments.toSqlite(Samples<Payment>::full()));
    // Read from the table rather than built by hand, so that it has the key the copy is expected
    // to drop.
    const Payment stored = payments.fromSqlite(selectRow(db, "Payment", key));
    const Payment copy = stored.copyWith();

    Payment expected = stored;
    expected.primaryKey.reset();
    EXPECT_EQ(copy, expected);
    // The copy still has its payment id, and the lookup leads from that to the old row, so a save
    // can update instead of adding a second payment.
    EXPECT_EQ(payments.primaryKeyByUniqueColumns(copy, db), key);
    // Once the row is gone the lookup gives nothing and no stale key, since the copy did not carry
    // one along.
    db.exec("DELETE FROM Payment");
    EXPECT_EQ(payments.primaryKeyByUniqueColumns(copy, db), std::nullopt);
}

TEST(StoreModels, SummaryCountTakesItsSecondKindFromTheFirstWhenLeftOut)
{
    EXPECT_EQ(SummaryCount::make("p", "u", std::nullopt, core::PropertyType::room, {}).serverHierarchyType,
        core::PropertyType::room);
    // A kind passed as the last argument wins over the default taken from the first, so the two
    // may differ.
    EXPECT_EQ(SummaryCount::make("p", "u", std::nullopt, core::PropertyType::room, {}, core::PropertyType::floor)
                  .serverHierarchyType,
        core::PropertyType::floor);
}

// --- the registry ---

TEST(StoreRegistry, HoldsTheElevenModelsInOrder)
{
    // The order is part of the expectation: the adapters are compared by position, here sorted by
    // model name. A new model has to be put in at the same place in this list and in both
    // registries.
    const struct {
        const char *model;
        const char *remote;
        QStringList unique;
    } expected[] = {
        {"Agreement", "lease_agreements", {"agreementId"}},
        {"BackupData", "backups", {"id"}},
        {"Contract", "lease_contracts", {"contractId"}},
        {"IndexedCacheEntry", "indexed_cache_entries", {"id"}},
        {"Payment", "lease_payments", {"paymentId"}},
        {"Property", "properties", {"propertyId"}},
        {"PropertyLog", "property_logs", {"logId"}},
        {"SummaryCount", "summary_counts", {"propertyId"}},
        {"SummaryCountTotal", "summary_count_totals", {"userId", "totalCountType"}},
        {"Tenant", "tenants", {"tenantId"}},
        {"UserPropertyAccess", "user_property_access", {"id"}},
    };
    // The two registries have to hold the same models in the same order, so one list serves both.
    for (const StoreMappings *mappings : {&sqliteMappings(), &supabaseMappings()}) {
        const auto &adapters = mappings->adapters();
        // Stops the test on a different count, because the loop uses the same index for both
        // lists.
        ASSERT_EQ(adapters.size(), std::size(expected));
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            const StoreAdapterBase &a = *adapters[i];
            EXPECT_EQ(a.modelName(), expected[i].model);
            EXPECT_EQ(a.localTableName(), expected[i].model);
            EXPECT_EQ(a.remoteTableName(), expected[i].remote);
            EXPECT_EQ(a.uniqueFields(), expected[i].unique);
            // Access grants are the only model with a conflict column; the others report none.
            EXPECT_EQ(a.onConflictColumn(),
                a.modelName() == "UserPropertyAccess" ? std::optional<QString>(QStringLiteral("id"))
                                                      : std::nullopt);
            // Compares addresses and not names: the lookup has to give the registry's own adapter,
            // not an equal one.
            EXPECT_EQ(mappings->findByLocalTable(expected[i].model), &a);
            EXPECT_EQ(mappings->findByRemoteTable(expected[i].remote), &a);
            // Each unique field is a column on both sides.
            for (const QString &field : a.uniqueFields()) {
                const auto local = a.localColumns();
                const auto remote = a.remoteColumns();
                // The field is searched, not the column, since the unique fields are named after
                // the model's members. Without a column on each side, a lookup or an upsert by
                // that field could not be built.
                EXPECT_TRUE(std::ranges::any_of(local, [&](const LocalColumn &c) {
                    return c.field == field;
                })) << field.toStdString();
                EXPECT_TRUE(std::ranges::any_of(remote, [&](const RemoteColumn &c) {
                    return c.field == field;
                })) << field.toStdString();
            }
        }
    }
    // The name belongs to the backend; the local lookup must not accept it and answers an unknown
    // table with nullptr.
    EXPECT_EQ(sqliteMappings().findByLocalTable("properties"), nullptr);
}

TEST(StoreRegistry, TypedAccessAndTheTwoMapsAgree)
{
    const StoreMappings &local = sqliteMappings();
    const StoreMappings &remote = supabaseMappings();
    // Each call returns the same registry, so adapter references taken from it remain usable
    // between calls.
    EXPECT_EQ(&local, &sqliteMappings());
    EXPECT_NE(&local, &remote);
    // Index 5 is Property, counted from zero in the sorted list above. Both sides are compared as
    // base pointers, so a cast to the wrong model type would show.
    EXPECT_EQ(static_cast<const StoreAdapterBase *>(&local.adapterFor<Property>()), local.adapters()[5]);
    EXPECT_EQ(local.adapterFor<UserPropertyAccess>().modelName(), "UserPropertyAccess");
    // Separate instances, equal in content.
    EXPECT_NE(static_cast<const StoreAdapterBase *>(&remote.adapterFor<Tenant>()),
        static_cast<const StoreAdapterBase *>(&local.adapterFor<Tenant>()));
    // The adapters differ as objects, so their content is compared through the names and the
    // column counts.
    for (std::size_t i = 0; i < local.adapters().size(); ++i) {
        const StoreAdapterBase &a = *local.adapters()[i];
        const StoreAdapterBase &b = *remote.adapters()[i];
        EXPECT_EQ(a.modelName(), b.modelName());
        EXPECT_EQ(a.localColumns().size(), b.localColumns().size());
        EXPECT_EQ(a.remoteColumns().size(), b.remoteColumns().size());
        // Callers on the write path read the one list, not a copy made per call.
        EXPECT_EQ(&a.localColumns(), &a.localColumns()) << a.modelName().toStdString();
    }
}

TEST(StoreConversions, UpdatedAtGoesToTheBackendInUtc)
{
    // A local time whose offset from UTC depends on the machine that runs the test, so no fixed
    // text can be expected below.
    const core::DateTime local = core::DateTime::local(2024, 9, 11, 8, 30);
    const auto row = adapter<Tenant>().toSupabase([&] {
        Tenant tenant = Samples<Tenant>::full();
        tenant.updatedAt = local;
        return tenant;
    }());
    const QString sent = QString::fromStdString(row["updated_at"].get<std::string>());
    // The suffix alone would also be there if the local clock time were simply marked as UTC,
    // which is why the next check compares the instants.
    EXPECT_TRUE(sent.endsWith(QLatin1Char('Z'))) << sent.toStdString();
    EXPECT_TRUE(core::DateTime::parseIso(sent)->isAtSameMomentAs(local));
}
