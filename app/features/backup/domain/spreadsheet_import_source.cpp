/*
 * Builds the progress text for saving an import; the overload for rows only counts them and calls
 * the other.
 */
#include "features/backup/domain/spreadsheet_import_source.h"

namespace backup {

QString savingProgressText(const BulkImportRows &rows)
{
    return savingProgressText(qsizetype(rows.units.size()),
        rows.payments ? std::optional<qsizetype>(qsizetype(rows.payments->size())) : std::nullopt);
}

QString savingProgressText(qsizetype units, std::optional<qsizetype> payments)
{
    // Mapped but empty payments still count as present: "Saving 12 units and 0 payments...".
    if (!payments)
        return QStringLiteral("Saving %1 units to database...").arg(units);
    return QStringLiteral("Saving %1 units and %2 payments...").arg(units).arg(*payments);
}

} // namespace backup
