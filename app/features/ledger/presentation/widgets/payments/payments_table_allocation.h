// The share of a period a receipt paid, used both by the table's rows and by their breakdowns.
#pragma once

#include "features/ledger/presentation/widgets/payments/payments_table.h"

namespace lease {

qint64 allocatedTo(const Payment &receipt, const RentalPeriod &period);

} // namespace lease
