#pragma once

#include "features/leasing/presentation/widgets/lease_workspace_state.h"
#include "features/ledger/presentation/widgets/actions/contract_action_handler.h"

#include <functional>

namespace leasing {

// What the ledger, reminder and lease screens share around rent payments: the sheet of a contract
// whose term is fulfilled (finish, extend, renew or a new lease), and the reaction to the lease
// controller's outcomes, which frees only the row of the command that ended.
class PaymentAdjustmentDialogs {
public:
    // `onNewLease` runs once the termination of a "new lease" succeeded; `onDismissed` whenever the
    // sheet closed.
    void showContractCompletionDialog(const ContractActionHost &host, const lease::ContractModel &contract,
        const lease::AgreementModel &agreement, const QList<lease::PaymentModel> &payments,
        std::function<void()> onNewLease, std::function<void()> onDismissed = {});

    // The rows marked busy by the host (payment or contract ids).
    LeaseBusyRows &busyRows() { return m_busy; }
    const LeaseBusyRows &busyRows() const { return m_busy; }
    // Frees the row the outcome names and shows its toast when the host may speak.
    void handleLeaseStateChanges(QWidget *screen, const routing::PageContext &context,
        const LeaseState &state, bool mayGiveFeedback = true);

private:
    LeaseBusyRows m_busy;
};

} // namespace leasing
