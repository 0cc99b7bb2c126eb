#pragma once

#include "config/router/page_context.h"
#include "features/lease/domain/rent_payment_ledger.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/settings/domain/app_settings.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace leasing {

// Where a contract flow runs: the screen that opened it (the flow ends when it is gone), its
// texts, the lease controller that gets the one event at the end, and the settings in force.
struct ContractActionHost {
    QPointer<QWidget> screen;
    routing::PageContext context;
    LeaseBloc *bloc = nullptr;
    std::optional<settings::AppSettings> settings;
    // The calendar day the flow counts from; the clock's today when empty.
    std::function<core::DateTime()> today;
    core::DateTime now() const;
};

// The rent periods of the contract still owed by today, from its rent schedule.
QList<lease::RentalPeriod> dueOutstandingPeriods(const lease::ContractModel &contract,
    const lease::AgreementModel &agreement, const QList<lease::PaymentModel> &payments,
    const core::DateTime &today);
// The last day paid for on the contract's schedule (the end of the last paid period), if any.
std::optional<core::DateTime> paidThrough(const lease::ContractModel &contract,
    const QList<lease::AgreementModel> &agreements, const QList<lease::PaymentModel> &payments,
    const core::DateTime &today);
// The same from the current agreement alone: the receipts of the contract's earlier agreements
// count too, as the review of rent still owed reads them.
std::optional<core::DateTime> paidThrough(const lease::ContractModel &contract,
    const lease::AgreementModel &agreement, const QList<lease::PaymentModel> &payments,
    const core::DateTime &today);

// The flows that end or continue a contract. Each asks first, has the landlord look at rent still
// owed, settles an overstay fee when the tenant stayed past the planned end and sends one event to
// the lease controller; a dismissed step ends the flow without one.
namespace ContractActionHandler {
void terminateWithConfirmation(const ContractActionHost &host, const lease::AgreementModel &agreement,
    const QList<lease::PaymentModel> &payments, const lease::ContractModel &contract);
void renewWithConfirmation(const ContractActionHost &host, const lease::AgreementModel &agreement,
    const QList<lease::PaymentModel> &payments, const lease::ContractModel &contract);
// The continuation runs once the termination succeeded, never after a failure.
void createNewLeaseWithConfirmation(const ContractActionHost &host, const lease::AgreementModel &agreement,
    const QList<lease::PaymentModel> &payments, const lease::ContractModel &contract,
    std::function<void()> continuation);
// Extensions checked against the start, the 60-month limit and the paid period; the key of the
// refusal's message when refused (the caller shows it), else the edit is sent.
std::optional<QString> extendToDate(const ContractActionHost &host, const lease::AgreementModel &agreement,
    const lease::ContractModel &contract, const core::DateTime &newEnd,
    const std::optional<core::DateTime> &paidThroughDay);
std::optional<QString> extendByMonths(const ContractActionHost &host, const lease::AgreementModel &agreement,
    const lease::ContractModel &contract, int months, const std::optional<core::DateTime> &paidThroughDay);
// The sheet that asks how many months in total (or to which date) the contract runs.
void showExtendSheet(const ContractActionHost &host, const lease::AgreementModel &agreement,
    const lease::ContractModel &contract, const std::optional<core::DateTime> &paidThroughDay);
} // namespace ContractActionHandler

} // namespace leasing
