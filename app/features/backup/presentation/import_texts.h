#pragma once

#include "features/backup/domain/import_result.h"

#include <QString>

namespace routing {
class PageContext;
}

namespace backup {

// What a spreadsheet import made, in the user's language: where the units went, the floors,
// tenants and leases it made, the payments, and the rooms that were there already. The
// writer's own sentence when the result carries no summary (a backup file).
QString importResultText(const ImportResult &result, const routing::PageContext &context);

// One rejected row ("Contracts: Row 7: Rent amount is not a number") in the user's language; the
// sheet's name stays as it is.
QString rejectedRowText(const QString &line, const routing::PageContext &context);

} // namespace backup
