#pragma once

#include "core/sql_value.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <map>
#include <vector>

namespace core {
class Database;
}

namespace store {

// Runs the store's initialisation (its schema migrations) and mends one case left by earlier
// versions of the application: public-listing columns of Property that were added at start-up
// before the migration that adds them ran. Their values are kept, the columns dropped, the
// initialisation run again, and the values written back.
class VadarListingMigrationRecovery {
public:
    // listing_purpose, listing_price, listing_currency_code, rent_period, is_publicly_listed.
    static const QStringList &listingColumns();

    // initializeStore runs the migrations on db. Any failure other than the duplicate listing
    // columns, and any failure of the recovery itself, is rethrown unchanged.
    static void initialize(core::Database &db, const std::function<void()> &initializeStore);

    // Whether the failure is SQLite's "duplicate column name" for one of the listing columns.
    static bool isRecoverableDuplicateColumnError(const std::exception &error);

private:
    using ListingRow = std::map<QString, core::SqlValue>;

    static std::vector<ListingRow> snapshotListingValues(core::Database &db);
    static void removePrematureListingColumns(core::Database &db);
    static void restoreListingValues(core::Database &db, const std::vector<ListingRow> &snapshot);
};

} // namespace store
