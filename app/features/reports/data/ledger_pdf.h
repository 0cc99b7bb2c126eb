#pragma once

#include "features/reports/data/ledger_report_data.h"
#include "features/reports/data/report_render_context.h"

#include <QByteArray>
#include <QFuture>
#include <QStringList>

namespace reports {

// The keys the ledger documents read beside the report keys; capture them as extra keys.
const QStringList &ledgerReportKeys();

// The rental ledger of each contract as one PDF, a section per contract from a new page: header,
// contract and financial summaries, payments, contract finances and property expenses. Uses the
// calendar and locale of the calling thread; now is today.
[[nodiscard]] lease::RentalResult<QByteArray> renderLedgerPdf(const LedgerReportJob &job);
// The same on the report worker, in the job's calendar and locale; the calling thread keeps its own.
QFuture<lease::RentalResult<QByteArray>> generateLedgerPdf(LedgerReportJob job);

} // namespace reports
