/*
 * Runs the store's initialization and, if it fails because a listing column already exists,
 * repairs the Property table and runs it again. The repair copies the listing values into memory,
 * drops those columns, lets the initialization add them itself, and writes the values back by
 * property id. Other errors pass through untouched. The steps depend on their order, as the
 * snapshot is the only thing that carries the values across the drop.
 */
#include "store/maintenance/listing_migration_recovery.h"

#include "core/app_exception.h"
#include "core/crash_reporter.h"
#include "core/database.h"
#include "core/logger.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "store/maintenance/local_maintenance.h"

namespace store {

namespace {

const QString listingPropertyTable = QStringLiteral("Property");
const QString propertyIdColumn = QStringLiteral("property_id");

QStringList existingListingColumns(core::Database &db)
{
    const QSet<QString> columns = LocalMaintenance::columnSet(db, listingPropertyTable);
    QStringList existing;
    for (const QString &column : VadarListingMigrationRecovery::listingColumns()) {
        if (columns.contains(column))
            existing.append(column);
    }
    return existing;
}

QString errorText(const std::exception &error)
{
    // An AppException is read through message(), any other exception through what(), so that the
    // search for the column name sees the text of both.
    if (const auto *appError = dynamic_cast<const core::AppException *>(&error))
        return appError->message();
    return QString::fromUtf8(error.what());
}

} // namespace

const QStringList &VadarListingMigrationRecovery::listingColumns()
{
    // The names must stay in lower case, since they are searched for in an error text that has
    // been lowered.
    static const QStringList columns {QStringLiteral("listing_purpose"), QStringLiteral("listing_price"),
        QStringLiteral("listing_currency_code"), QStringLiteral("rent_period"),
        QStringLiteral("is_publicly_listed")};
    return columns;
}

bool VadarListingMigrationRecovery::isRecoverableDuplicateColumnError(const std::exception &error)
{
    // Both parts are required: "duplicate column name: listing_price" is recoverable, while the
    // same error about a column outside the list is not.
    const QString text = errorText(error).toLower();
    if (!text.contains(QStringLiteral("duplicate column name")))
        return false;
    for (const QString &column : listingColumns()) {
        if (text.contains(column))
            return true;
    }
    return false;
}

// The callback has to bear a second call after a failed first one, because a recovery runs it
// twice.
void VadarListingMigrationRecovery::initialize(core::Database &db, const std::function<void()> &initializeStore)
{
    try {
        initializeStore();
        return;
    } catch (const std::exception &error) {
        if (!isRecoverableDuplicateColumnError(error))
            throw;
    }

    core::CrashReporter::instance().captureMessage(QStringLiteral(
        "Detected the public-listing Vadar migration after the same columns were added by the "
        "temporary startup hotfix. Repairing the local schema without deleting the database."));
    // Values are read before the drop and written back after the second run, as
    // restoreListingValues only fills columns that exist by then.
    const std::vector<ListingRow> snapshot = snapshotListingValues(db);
    removePrematureListingColumns(db);
    // This call is outside the try, so a second failure goes straight to the caller instead of
    // starting another recovery.
    initializeStore();
    restoreListingValues(db, snapshot);
    core::Logger::log(
        QStringLiteral("Public-listing Vadar migration recovery completed successfully."), core::LogLevel::info);
}

std::vector<VadarListingMigrationRecovery::ListingRow> VadarListingMigrationRecovery::snapshotListingValues(
    core::Database &db)
{
    const QStringList existing = existingListingColumns(db);
    // Without property_id there would be no key to find a row by when the values are restored.
    if (existing.isEmpty() || !LocalMaintenance::columnSet(db, listingPropertyTable).contains(propertyIdColumn))
        return {};

    QStringList selected {propertyIdColumn};
    selected.append(existing);
    QStringList quotedColumns;
    for (const QString &column : selected)
        quotedColumns.append(LocalMaintenance::quoted(column));
    // Rows with a null id are left out, because "property_id = ?" could not match them later.
    core::Statement statement = db.prepare(
        QStringLiteral("SELECT %1 FROM %2 WHERE property_id IS NOT NULL")
            .arg(quotedColumns.join(QStringLiteral(", ")), LocalMaintenance::quoted(listingPropertyTable)));
    std::vector<ListingRow> rows;
    while (statement.step()) {
        ListingRow row;
        // Result columns come in the order of selected, so the index gives the name under which
        // the value is kept.
        for (int column = 0; column < selected.size(); ++column)
            row[selected[column]] = statement.columnValue(column);
        rows.push_back(std::move(row));
    }
    return rows;
}

void VadarListingMigrationRecovery::removePrematureListingColumns(core::Database &db)
{
    const QStringList existing = existingListingColumns(db);
    if (existing.isEmpty())
        return;
    // SQLite's schema changes are transactional: if one drop fails, the columns dropped before it
    // come back too.
    core::withTransaction(db, [&] {
        for (const QString &column : existing) {
            db.exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
                        .arg(LocalMaintenance::quoted(listingPropertyTable), LocalMaintenance::quoted(column)));
        }
    });
}

void VadarListingMigrationRecovery::restoreListingValues(
    core::Database &db, const std::vector<ListingRow> &snapshot)
{
    if (snapshot.empty())
        return;
    // The columns are read afresh, since the initialization has rebuilt them after the snapshot
    // was taken.
    const QStringList existing = existingListingColumns(db);
    if (existing.isEmpty())
        return;

    QStringList assignments;
    for (const QString &column : existing)
        assignments.append(LocalMaintenance::quoted(column) + QStringLiteral(" = ?"));
    core::withTransaction(db, [&] {
        core::Statement update = db.prepare(
            QStringLiteral("UPDATE %1 SET %2 WHERE property_id = ?")
                .arg(LocalMaintenance::quoted(listingPropertyTable), assignments.join(QStringLiteral(", "))));
        for (const ListingRow &row : snapshot) {
            const auto id = row.find(propertyIdColumn);
            if (id == row.end() || core::isSqlNull(id->second))
                continue;
            update.reset();
            // Placeholders count from 1 and follow the order of assignments, with the id last:
            // five columns take 1 to 5 and the id takes 6.
            int index = 0;
            for (const QString &column : existing) {
                const auto value = row.find(column);
                update.bind(++index, value == row.end() ? core::SqlValue(nullptr) : value->second);
            }
            update.bind(++index, id->second);
            update.exec();
        }
    });
}

} // namespace store
