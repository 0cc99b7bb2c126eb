/*
 * Carries out the page's actions that reach beyond its list: preparing and recording a term's
 * payment, opening a place of the term's chain, and starting the reports asked for from the title
 * bar. A payment is tracked by key, first in m_preparingPayments, then in m_paymentSheets, then in
 * the busy rows of m_adjustments, and isPaymentBusy reads all three. The payment coroutine can
 * outlast the page or a change of owner, so it checks both again after waiting. A report request
 * is held in m_desktopReport and run from the event loop.
 */
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_menu.h"
#include "core/logger.h"
#include "core/service/desktop_header_controller.h"
#include "core/session/user_session.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/leasing/presentation/widgets/lease_action_toasts.h"
#include "features/ledger/presentation/widgets/payments/record_payment_sheet.h"
#include "features/reminders/presentation/pages/reminder_page.h"

#include <QElapsedTimer>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace lease {

namespace {

// A term's payment key: its contract, else the term itself.
QString paymentKey(const pms::ReminderReadRow &row)
{
    // Terms of one contract share a key, so a payment under way on one of them makes the others
    // busy too. A contract id of only spaces trims to empty, and the term's own id is used.
    const QString contract = row.contract.contractId.value_or(QString()).trimmed();
    return contract.isEmpty() ? row.termId : contract;
}

} // namespace

// Compares keys, not row numbers, because a new read can move the term. When no row matches, the
// selection is left alone and m_chosenTerm is kept, so a later call can still find the term.
void ReminderPage::restoreChosenTerm()
{
    if (m_chosenTerm.isEmpty())
        return;
    const QModelIndex current = m_list->currentIndex();
    // The bound is tested before rowAt, since the current index may lie past the rows the model
    // now has.
    if (current.isValid() && current.row() < m_model->rowCount()
        && reminderTermKey(m_model->rowAt(current.row())) == m_chosenTerm)
        return;
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (reminderTermKey(m_model->rowAt(row)) == m_chosenTerm) {
            m_list->selectionModel()->setCurrentIndex(
                m_model->index(row), QItemSelectionModel::ClearAndSelect);
            return;
        }
}

bool ReminderPage::isPaymentBusy(const pms::ReminderReadRow &row) const
{
    const QString key = paymentKey(row);
    return m_preparingPayments.contains(key) || m_paymentSheets.contains(key)
        || m_adjustments.busyRows().isBusy(key);
}

void ReminderPage::updateActions()
{
    // The cards' payment buttons follow the payments under way.
    m_cardKeys->place();
    // The payment sets live outside the list model, so the repaint has to be asked for here.
    m_list->viewport()->update();
}

leasing::ContractActionHost ReminderPage::actionHost()
{
    return {this, m_context, m_services.leases, m_settings, {}};
}

// The row is taken by value because the list may be read again while this waits, which would leave
// a reference into the model dangling.
QCoro::Task<> ReminderPage::recordPayment(pms::ReminderReadRow row)
{
    const QString key = paymentKey(row);
    // The check and the insert below both run before the first wait, so a second press already
    // finds the key. A row with neither a contract id nor a term id has no key and is ignored.
    if (key.isEmpty() || !m_services.leases || isPaymentBusy(row))
        co_return;
    QPointer<ReminderPage> self(this);
    m_preparingPayments.insert(key);
    updateActions();
    // Holds the owner as it was at the start. If buildRequest names another owner after a wait,
    // what was read or entered belongs to the former one and is dropped.
    const pms::ReminderReadRequest scope = buildRequest();
    const auto sameWorkspace
        = [self, scope] { return self && self->buildRequest().ownerId == scope.ownerId; };
    try {
        const QString contractId = row.contract.contractId.value_or(QString()).trimmed();
        std::optional<pms::LedgerReadSlice> slice;
        QElapsedTimer clock;
        clock.start();
        // Without a contract id or a reader the slice stays empty, the block below is skipped and
        // the key is released at the end.
        if (!contractId.isEmpty() && m_services.contractSlice) {
            auto reading
                = m_services.contractSlice(contractId, scope.isLandlord, scope.ownerId, scope.userId);
            slice = co_await std::move(reading);
        }
        const qint64 sourceMs = clock.elapsed();
        // self is tested first, as the page may be gone after the wait and m_visible with it. A
        // page hidden meanwhile opens no sheet.
        if (self && self->m_visible && slice && sameWorkspace()) {
            QList<Agreement> agreements;
            for (const AgreementModel &agreement : slice->agreements)
                agreements.append(agreement);
            QList<Payment> payments;
            for (const PaymentModel &payment : slice->payments)
                payments.append(payment);
            const core::DateTime now = core::EthiopianCalendarService::clock().now();
            const auto ledger = RentalPaymentLedger::calculate(agreements, row.contract, payments,
                {core::EthiopianCalendarService::isEthiopianCalendar(), now});
            // Thrown so that a refused calculation ends like a failed read: logged, with a toast
            // below.
            if (!ledger)
                throw std::runtime_error(ledger.error().message.toStdString());
            // The row's agreement is only the fallback; the one the ledger settled on replaces it
            // when the slice holds it.
            AgreementModel agreement = row.agreement;
            for (const AgreementModel &candidate : slice->agreements)
                if (candidate.agreementId == ledger->agreement().agreementId)
                    agreement = candidate;
            // Only preparations of 300 ms or more are logged. A read of 250 ms within 320 ms in
            // all gives derived_ms=70.
            if (clock.elapsed() >= 300)
                core::Logger::log(QStringLiteral("Reminder payment preparation: source_ms=%1 derived_ms=%2 "
                                                 "total_ms=%3")
                                      .arg(sourceMs)
                                      .arg(clock.elapsed() - sourceMs)
                                      .arg(clock.elapsed()));
            if (ledger->outstanding().isEmpty()) {
                // Paid in full: the landlord chooses how the contract goes on.
                m_adjustments.showContractCompletionDialog(actionHost(), row.contract, agreement,
                    QList<PaymentModel>(slice->payments.begin(), slice->payments.end()),
                    [self, contract = row.contract] {
                        // The dialog may answer after the page is gone, hence the guarded pointer
                        // and the copied contract.
                        if (self)
                            self->openNextTenancy(contract);
                    });
            } else {
                // The key changes sets before updateActions runs, so the card stays busy
                // throughout.
                m_paymentSheets.insert(key);
                m_preparingPayments.remove(key);
                updateActions();
                // Named first: GCC 12 destroys temporaries of a co_await expression twice.
                RecordPaymentRequest request {.ledger = *ledger, .preferredDueDate = row.dueDate};
                auto opening = showRecordRentalPayment(this,
                    RentalViewContext {m_context.translations(), m_settings ? &*m_settings : nullptr},
                    std::move(request), financeLedgerLoader(m_services.finance));
                const auto payment = co_await std::move(opening);
                // The sheet can stay open for long, so the page and owner are checked again.
                // Visibility is not: a payment entered is still recorded when the tab was hidden
                // meanwhile.
                if (self && payment && sameWorkspace()) {
                    // Marked busy before the event is sent, so the card stays busy when the key
                    // leaves m_paymentSheets below. Nothing in this method lifts that mark.
                    self->m_adjustments.busyRows().start(key);
                    self->m_services.leases->add(
                        leasing::LeaseRecordPayment {row.contract, agreement, *payment, contractId});
                }
            }
        }
    } catch (const std::exception &error) {
        core::Logger::log(QStringLiteral("Reminder payment preparation failed: %1").arg(error.what()));
        if (self && self->m_visible)
            leasing::LeaseActionToasts::showErrorToast(
                self, m_context, m_context.text(QStringLiteral("anUnknownErrorOccurred")));
    }
    // Success, an empty slice and a caught failure all end here. Removing a key that is in neither
    // set does nothing.
    if (self) {
        m_paymentSheets.remove(key);
        m_preparingPayments.remove(key);
        updateActions();
    }
}

void ReminderPage::openProperty(const pms::ReminderReadRow &row, int step)
{
    // The step is an index into the hierarchy, whose first place is the top: with three places 0
    // to 2 are accepted, and -1 or 3 does nothing.
    if (!m_services.openProperty || step < 0 || std::size_t(step) >= row.hierarchy.size())
        return;
    // The chain from the top down to the chosen step.
    QList<HierarchyStep> chain;
    // For a building, a floor and a room, step 1 gives the building and the floor. A missing id or
    // type becomes an empty string.
    for (std::size_t i = 0; i <= std::size_t(step); ++i) {
        const properties::PropertyModel &place = row.hierarchy[i];
        chain.append({place.propertyId.value_or(QString()), place.propertyName,
            place.propertyType.value_or(QString())});
    }
    m_services.openProperty(this, chain.back().propertyId, chain);
}

void ReminderPage::setDesktopReportRequest(std::shared_ptr<core::DesktopReportRequest> request)
{
    // Stored before scheduling: a timer still waiting for an earlier request sees that
    // m_desktopReport has changed and does nothing.
    m_desktopReport = std::move(request);
    scheduleDesktopReport();
}

void ReminderPage::scheduleDesktopReport()
{
    if (!m_desktopReport || m_desktopReport->isConsumed())
        return;
    // Held weakly so that a waiting timer does not keep a replaced request alive. With the page as
    // its context, the timer never fires after the page is destroyed.
    const std::weak_ptr<core::DesktopReportRequest> asked = m_desktopReport;
    QTimer::singleShot(0, this, [this, asked] {
        // consume() comes last in the test, so a request met while the page is hidden stays
        // unconsumed and can be scheduled again.
        const auto request = asked.lock();
        // Only the page on screen acts, and each request once.
        if (!request || request != m_desktopReport || !isVisible() || !m_services.reports.selectable
            || !request->consume())
            return;
        switch (request->action()) {
        case core::DesktopReportAction::tax:
            reports::startTaxReport(this, m_context, m_services.reports, m_selectedYear);
            break;
        case core::DesktopReportAction::yearlyPdf:
        case core::DesktopReportAction::yearlyExcel:
            // The first argument tells PDF from Excel, the second month from year: yearlyExcel
            // runs as false, false.
            runReport(request->action() == core::DesktopReportAction::yearlyPdf, false);
            break;
        case core::DesktopReportAction::monthlyPdf:
        case core::DesktopReportAction::monthlyExcel:
            runReport(request->action() == core::DesktopReportAction::monthlyPdf, true);
            break;
        }
    });
}

void ReminderPage::runReport(bool pdf, bool monthly)
{
    // The date comes from the chosen month or year, whichever view is on screen.
    reports::exportPeriodReport(
        this, m_context, m_services.reports, pdf, monthly ? m_selectedMonth : m_selectedYear, monthly);
}

} // namespace lease
