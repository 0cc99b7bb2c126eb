#include "features/backup/domain/spreadsheet_import_source.h"

namespace backup {

QString savingProgressText(const BulkImportRows &rows)
{
    if (!rows.payments)
        return QStringLiteral("Saving %1 units to database...").arg(rows.units.size());
    return QStringLiteral("Saving %1 units and %2 payments...")
        .arg(rows.units.size())
        .arg(rows.payments->size());
}

} // namespace backup
