/*
 * Turns rental funding and finance values into translated labels, and builds the two controls with
 * which a user settles how a fee is paid. The chips take their captions from the same funding
 * labels, so a wording change reaches both. Both controls are given their current value when built
 * and pass a tap to a callback without changing that value themselves.
 */
#include "features/ledger/presentation/widgets/payments/rental_finance_components.h"

#include "features/ledger/presentation/widgets/payments/payment_icons.h"

#include "core/kit/flow_layout.h"
#include "core/kit/small_controls.h"

namespace lease {

QString rentalFundingLabel(const RentalViewContext &context, RentalFunding funding)
{
    switch (funding) {
    case RentalFunding::tenant:
        return context.text(QStringLiteral("tenantPaidDirectly"));
    case RentalFunding::deposit:
        return context.text(QStringLiteral("fromSecurityDeposit"));
    case RentalFunding::landlord:
        return context.text(QStringLiteral("landlordPaid"));
    case RentalFunding::unpaid:
        return context.text(QStringLiteral("feeUnpaid"));
    case RentalFunding::waived:
        return context.text(QStringLiteral("feeWaived"));
    }
    // No default case above, so a compiler's switch warning can name a funding without a label;
    // only a value outside the enum gets here, and its label is empty.
    return {};
}

QString rentalFinanceKindLabel(const RentalViewContext &context, RentalFinanceKind kind)
{
    switch (kind) {
    case RentalFinanceKind::depositReceived:
        return context.text(QStringLiteral("depositReceived"));
    case RentalFinanceKind::depositRefunded:
        return context.text(QStringLiteral("depositRefunded"));
    case RentalFinanceKind::lateFee:
        return context.text(QStringLiteral("rentalLateFee"));
    case RentalFinanceKind::overstayFee:
        return context.text(QStringLiteral("proRatedCost"));
    }
    return {};
}

RentalFundingChoices::RentalFundingChoices(const RentalViewContext &context,
    std::optional<RentalFunding> selected, const QList<RentalFunding> &options,
    std::function<void(RentalFunding)> onChanged, QWidget *parent)
    : QWidget(parent)
{
    auto *flow = new core::FlowLayout(this, 6, 4, false);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const RentalFunding funding : options) {
        auto *chip = new core::CraftedChip(rentalFundingLabel(context, funding), 0, this);
        chip->setObjectName(QStringLiteral("funding-") + rentalFundingName(funding));
        chip->setAccessibleName(chip->text());
        chip->setCheckable(true);
        // With nothing selected, the empty optional equals no funding, so every chip starts
        // unticked.
        chip->setChecked(selected == funding);
        chip->setSelected(selected == funding);
        // The lambda holds its own copies of the callback and funding, since the loop variable and
        // the parameter are gone by the time of a click.
        connect(chip, &QAbstractButton::clicked, this, [onChanged, funding] { onChanged(funding); });
        flow->addWidget(chip);
    }
}

PaymentChoiceCard *rentalAgreementChoiceCard(
    const RentalViewContext &context, bool agreed, std::function<void(bool)> onChanged)
{
    // The tap reports the opposite of the value the card was built with: a card built with agreed
    // false reports true on each tap until it is built again.
    return new PaymentChoiceCard({.title = context.text(QStringLiteral("tenantLandlordAgreed")),
        .icon = PaymentIcon::handshake,
        .selected = agreed,
        .onTap = [onChanged, agreed] { onChanged(!agreed); },
        .alwaysShowIndicator = true,
        .identityKey = QStringLiteral("rental-agreement-choice")});
}

} // namespace lease
