#pragma once

#include "features/backup/domain/import_result.h"

#include <QString>
#include <QStringView>

namespace core {
struct ToastOptions;
}

namespace routing {
class PageContext;
}

namespace backup {

// What a spreadsheet import made, in the user's language: where the units went, the floors,
// tenants and leases it made, the payments, and the rooms that were there already. The
// writer's own sentence when the result carries no summary (a backup file).
QString importResultText(const ImportResult &result, const routing::PageContext &context);

// The translation key of the title of the toast that tells an import's end: done, stopped by the
// user (an information), or ended by a failure after some chunks were written (an error), marked
// in `toast`.
QString importOutcomeTitle(const ImportResult &result, core::ToastOptions &toast);

// A count with its noun, one or many ("1 floor", "3 floors"): `noun` names the pair of keys
// importCount<noun>One and importCount<noun>Many.
QString importCount(int count, QStringView noun, const routing::PageContext &context);

// A text of the pair `key` and `key` + "One", the latter for a count of one, with the count filled in.
QString importCountedText(const QString &key, int count, const routing::PageContext &context);

// One rejected row ("Contracts: Row 7: Rent amount is not a number") in the user's language; the
// sheet's name stays as it is.
QString rejectedRowText(const QString &line, const routing::PageContext &context);

} // namespace backup
