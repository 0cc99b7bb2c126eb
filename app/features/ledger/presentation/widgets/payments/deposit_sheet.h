#pragma once

#include "core/date_time.h"
#include "features/lease/domain/contract_financial_ledger.h"
#include "features/leasing/presentation/widgets/rental_labels.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace lease {

// The deposit amount as typed ("1,250.5" is 1250.5); none unless a finite amount of at least one
// cent within the money limit.
std::optional<double> readDepositAmount(const QString &text);

// What the deposit sheet hands back: the amount, its day and the note.
struct DepositSheetEntry {
    double amount = 0;
    core::DateTime date;
    QString note;
};

// The sheet of a deposit received (or refunded) for the tenancy of the ledger: the required
// amount, what remains of it or what the deposit holds on the chosen day as choices beside a
// custom amount, the day and a note. A refund is held to what the deposit held that day. None when
// dismissed; writes nothing.
QCoro::Task<std::optional<DepositSheetEntry>> showDepositSheet(
    QWidget *context, RentalViewContext texts, ContractFinancialLedger ledger, QString code, bool refund);

} // namespace lease
