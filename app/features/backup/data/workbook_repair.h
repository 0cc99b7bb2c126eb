#pragma once

#include "features/backup/data/zip_archive.h"

#include <QByteArray>

namespace backup {

// Repairs XLSX files from tools that bind the SpreadsheetML namespace to the prefix "x" or leave
// out the stylesheet. Returns the very same byte array when nothing needs repair (also for
// anything that does not begin with "PK"), else a new archive. Throws WorkbookError when bytes
// that begin with "PK" are no readable archive.
QByteArray repairXlsxIfNeeded(const QByteArray &bytes, const ArchiveLimits &limits = {});

// The stylesheet added to a workbook that has none.
QByteArray minimalStylesheet();

} // namespace backup
