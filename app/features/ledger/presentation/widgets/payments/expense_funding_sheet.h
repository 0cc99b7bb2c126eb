#pragma once

#include "features/lease/domain/queries/contract_finance_query.h"
#include "features/leasing/presentation/widgets/rental_labels.h"
#include "features/properties/domain/entities/property_log.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QWidget;

namespace lease {

// Who paid for an expense or issue of the property: the landlord, or for the one tenancy it
// belongs to the tenant or the deposit (as agreed, within what the deposit holds). None when
// dismissed or the view went; writes nothing. A failed look-up of the tenancy is raised.
QCoro::Task<std::optional<RentalExpenseSettlement>> showExpenseFunding(QWidget *context,
    RentalViewContext texts, std::shared_ptr<ContractFinanceQuery> finance, properties::PropertyLog expense);

} // namespace lease
