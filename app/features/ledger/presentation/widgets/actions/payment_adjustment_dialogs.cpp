/*
 * Opens the sheet offered for a contract whose term is fulfilled, and turns lease outcomes into a
 * freed row and a toast. The sheet is a content widget holding one ContractCompletionCard. Its
 * choices pop the modal and then hand over to ContractActionHandler, with the host, contract,
 * agreement and payments captured by copy. The outcome of such a flow does not return through the
 * sheet: it arrives separately in handleLeaseStateChanges, which works on the busy rows this
 * object keeps.
 */
#include "features/ledger/presentation/widgets/actions/payment_adjustment_dialogs.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_theme.h"
#include "features/ads/presentation/widgets/interstitial_ad_viewer.h"
#include "features/lease/domain/contract_utils.h"
#include "features/leasing/presentation/widgets/lease_action_toasts.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/ledger/presentation/widgets/payments/contract_completion_card.h"

#include <QPointer>
#include <QVBoxLayout>

namespace leasing {

void PaymentAdjustmentDialogs::showContractCompletionDialog(const ContractActionHost &host,
    const lease::ContractModel &contract, const lease::AgreementModel &agreement,
    const QList<lease::PaymentModel> &payments, std::function<void()> onNewLease,
    std::function<void()> onDismissed)
{
    // With the screen gone nothing is opened, and onDismissed is not called either.
    if (!host.screen)
        return;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("contractCompletionSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // Each choice closes the sheet before its action starts.
    const auto closing = [content](std::function<void()> action) {
        return [content, action = std::move(action)] {
            // Looked up on the click, because content enters its modal only at the end of this
            // method. When no modal is found the pop is skipped and the action still runs.
            if (core::CraftedModal *modal = core::CraftedModal::of(content))
                modal->pop();
            action();
        };
    };
    lease::ContractCompletionCard::Options card;
    card.durationPreferred = contract.isDurationPreferred;
    card.totalMonths = lease::ContractUtils::calculateTotalContractMonths(contract);
    card.startDate = contract.contractStartDate;
    card.endDate = contract.contractEndDate;
    card.showHeader = true;
    card.durationFulfilled = card.totalMonths > 0;
    card.onFinish = closing(
        [=] { ContractActionHandler::terminateWithConfirmation(host, agreement, payments, contract); });
    card.onExtend = closing([=] {
        // The paid-through day is worked out on the click, so a sheet left open past midnight
        // counts from the new day.
        ContractActionHandler::showExtendSheet(
            host, agreement, contract, paidThrough(contract, agreement, payments, host.now()));
    });
    card.onRenew
        = closing([=] { ContractActionHandler::renewWithConfirmation(host, agreement, payments, contract); });
    card.onNewLease = closing([=] {
        ContractActionHandler::createNewLeaseWithConfirmation(
            host, agreement, payments, contract, onNewLease);
    });
    // The card reads the settings for as long as the sheet lives.
    auto kept = std::make_shared<const std::optional<settings::AppSettings>>(host.settings);
    // The empty slot exists for its capture: the connection holds a reference to kept until
    // content is destroyed. The card below gets a raw pointer into kept, which would dangle once
    // this method returned if nothing else shared it.
    QObject::connect(content, &QObject::destroyed, [kept] {});
    column->addWidget(new lease::ContractCompletionCard(
        lease::RentalViewContext {host.context.translations(), *kept ? &**kept : nullptr}, std::move(card),
        content));
    core::CraftedModalOptions options;
    options.title = host.context.text(QStringLiteral("contractCompleted"));
    options.titleIcon = core::ModalTitleIcon {0xe862};
    options.onDismissed = std::move(onDismissed);
    core::CraftedModal *modal = core::showCraftedModalBottomSheet(host.screen, content, options);
    // The card follows a language chosen while it is shown; the header with it.
    host.context.onAppearanceChanged(content, [modal = QPointer(modal), context = host.context] {
        leaseRetitleModal(modal, context.text(QStringLiteral("contractCompleted")));
    });
}

void PaymentAdjustmentDialogs::handleLeaseStateChanges(
    QWidget *screen, const routing::PageContext &context, const LeaseState &state, bool mayGiveFeedback)
{
    if (const auto *done = std::get_if<LeaseDone>(&state)) {
        // Freed before the feedback check, so a host that must stay silent still gets its row
        // back.
        m_busy.finish(done->targetId);
        if (!mayGiveFeedback)
            return;
        LeaseActionToasts::showToast(screen, context, done->action);
        // A recorded payment may be followed by a full-window ad.
        if (done->action == LeaseAction::recordPayment || done->action == LeaseAction::bulkRecord)
            ads::afterInterstitial(screen, [] {});
    } else if (const auto *error = std::get_if<LeaseError>(&state)) {
        m_busy.finish(error->targetId);
        if (mayGiveFeedback)
            LeaseActionToasts::showErrorToast(screen, context, error->message);
    }
}

} // namespace leasing
