#pragma once

#include "features/lease/domain/rental_finance_entry.h"
#include "features/leasing/presentation/widgets/rental_labels.h"
#include "features/ledger/presentation/widgets/payments/payment_workflow.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

namespace lease {

QString rentalFundingLabel(const RentalViewContext &context, RentalFunding funding);
QString rentalFinanceKindLabel(const RentalViewContext &context, RentalFinanceKind kind);

// One chip per funding offered, in order; a tap on a chip reports its funding (a chip is never
// deselected by a tap). Keeps no state: the owner holds the choice and builds it again.
class RentalFundingChoices : public QWidget {
    Q_OBJECT
public:
    RentalFundingChoices(const RentalViewContext &context, std::optional<RentalFunding> selected,
        const QList<RentalFunding> &options, std::function<void(RentalFunding)> onChanged,
        QWidget *parent = nullptr);
};

// "The landlord and tenant agreed to this charge and funding source.", ticked while agreed.
PaymentChoiceCard *rentalAgreementChoiceCard(
    const RentalViewContext &context, bool agreed, std::function<void(bool)> onChanged);

} // namespace lease
