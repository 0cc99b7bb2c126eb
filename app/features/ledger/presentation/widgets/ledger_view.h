#pragma once

#include "config/router/page_context.h"
#include "core/enums.h"
#include "core/failure.h"
#include "features/lease/domain/lease_action.h"
#include "features/leasing/presentation/controllers/lease_state.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/leasing/presentation/widgets/rental_labels.h"
#include "features/ledger/presentation/widgets/ledger_exports.h"
#include "features/ledger/presentation/widgets/payments/contract_ledger_sections.h"
#include "features/ledger/presentation/widgets/payments/payment_actions.h"
#include "features/ledger/presentation/widgets/payments/payments_table.h"
#include "features/properties/domain/entities/property_log.h"
#include "read_model/pms_data_store.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QScrollArea;

namespace core {
class BulkSelectionActions;
class BulkSelectionController;
class UserSession;
} // namespace core
class QBoxLayout;
class QVBoxLayout;

namespace leasing {
class LeaseBloc;
}

namespace lease {

// The control takes no press while the lease controller works on `action` for `subject` (a
// payment being recorded for the contract, the contract being deleted).
void disableWhileLeaseWorks(
    QWidget *control, leasing::LeaseBloc *bloc, LeaseAction action, const QString &subject);

// What the ledger keeps while it is drawn again: the contract sections' tabs and snapshots and the
// History scope's filters.
struct LedgerViewMemory {
    std::shared_ptr<ContractLedgerMemory> sections = std::make_shared<ContractLedgerMemory>();
    std::optional<int> historyYear;
    QString historySearch;
    // Back to Active: every year, no search.
    void clearHistoryFilters()
    {
        historyYear.reset();
        historySearch.clear();
    }
    // The ended contracts unfolded to their payments.
    QSet<QString> expanded;
    // The payment rows whose breakdowns are open.
    std::shared_ptr<QSet<QString>> openBreakdowns = std::make_shared<QSet<QString>>();
    // The host's contract to open, once scrolled to.
    std::optional<QString> shownInitialContract;
};

// The figures of one contract's card, as the rent schedule computes them.
struct LedgerContractSummary {
    QString contractId;
    int contractNumber = 0;
    QString tenantName;
    QString propertyName;
    // The start's year in the user's calendar.
    int startYear = 0;
    bool ended = false;
    // Everything the schedule still expects, and the part of it already due.
    double outstanding = 0;
    double dueNow = 0;
    double paid = 0;
    int overduePeriods = 0;
    // The contract's length (0 without an end date) and the months its receipts settled.
    int totalMonths = 0;
    int settledMonths = 0;
    // Its term is paid through: the landlord chooses what follows.
    bool complete = false;
    QList<RentalPeriod> periods;
    std::optional<RentalPaymentLedger> ledger;
    // The schedule could not be read from the contract's records.
    std::optional<QString> conflict;
};

// One summary per contract of the store, oldest start first; a contract whose records the schedule
// refuses gets its conflict and no figures, the others are unaffected.
QList<LedgerContractSummary> ledgerContractSummaries(
    const pms::PMSDataStore &store, const core::DateTime &now);
// Complete when the settled months reach the length, or, by date, when the start plus the settled
// months reaches the end date; never without an end date.
bool ledgerContractComplete(const ContractModel &contract, int totalMonths, int settledMonths);

// The start years of the ended contracts, each once, newest first.
QList<int> ledgerHistoryYears(const QList<LedgerContractSummary> &summaries);
// An ended contract of the year (any year when none) whose tenant or property name holds the
// trimmed search text, case aside.
bool ledgerHistoryMatches(
    const LedgerContractSummary &summary, std::optional<int> year, const QString &search);
// The year the arrows go to: the next older (newest when none is chosen) or the next newer
// (oldest when none is chosen) of the history years; none at the end.
std::optional<int> olderHistoryYear(const QList<int> &years, std::optional<int> selected);
std::optional<int> newerHistoryYear(const QList<int> &years, std::optional<int> selected);

// The contracts of a property (or a tenant) with their rent periods: one card per contract with
// its number, tenant, figures and periods, or the conflict card of a contract whose finance
// records cannot be read.
// A running contract's head and its payments: side by side (5 : 7, 12 px apart) from
// `sideBySideWidth`, else the head above the payments (8 px apart).
class LedgerContractColumns : public QWidget {
    Q_OBJECT
public:
    static constexpr int sideBySideWidth = 1120;
    LedgerContractColumns(QWidget *head, QWidget *payments, QWidget *parent = nullptr);
    bool sideBySide() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QBoxLayout *m_layout;
};

// The outcome of a command the ledger's actions send (a payment, a receipt, a contract) as a toast
// on `page`; true when such a command succeeded and the ledger is to be read again.
bool tellLedgerLeaseOutcome(
    QWidget *page, const routing::PageContext &context, const leasing::LeaseState &state);

class LedgerView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString propertyId;
        std::optional<QString> tenantId;
        core::PropertyType propertyType = core::PropertyType::room;
        std::shared_ptr<const pms::PMSDataStore> store;
        bool isRefreshing = false;
        bool isPreview = false;
        std::optional<QString> initialContractIdToExpand;
        const settings::AppSettings *settings = nullptr;
        // The currency the payments' amounts are shown in; none: the base currency.
        const RentalDisplayCurrency *display = nullptr;
        // The lease controller the payment actions send to; none: the ledger only shows.
        leasing::LeaseBloc *leaseBloc = nullptr;
        // Ended contracts (History) in place of the running ones (Active); the host keeps the choice.
        bool showingHistory = false;
        std::function<void(bool)> onScopeChanged;
        // The property's logs, the source of the contracts' deposit and fee records.
        QList<properties::PropertyLog> propertyLogs;
        // The page the contract flows run from; none: no completion card.
        const routing::PageContext *pageContext = nullptr;
        // Kept by the host across rebuilds; none: the view keeps its own.
        std::shared_ptr<LedgerViewMemory> memory;
        // The selection of ended contracts the History scope deletes, kept by the host; with
        // deleteContract, History offers bulk deletion.
        core::BulkSelectionController *selection = nullptr;
        std::function<QCoro::Task<core::Result<void>>(QString contractId)> deleteContract;
        // The deposit, fee and expense records of the contracts; none: the Expenses tab stays empty.
        std::shared_ptr<ContractFinanceQuery> finance;
        // Whose ledger it is; a change of its scope stops long work. None: no such check.
        core::UserSession *session = nullptr;
        // Reads the ledger again; none: an unreadable contract offers no retry.
        std::function<void()> onRetry;
    };
    LedgerView(const Options &options, const Translations &texts, QWidget *parent = nullptr);

    const QList<LedgerContractSummary> &summaries() const { return m_summaries; }
    // The contract whose record-payment button is pinned: the first ongoing one with something
    // outstanding; empty when none.
    const QString &pinnedContractId() const { return m_pinned; }
    PaymentActionsWidget *paymentActions(const QString &contractId) const
    {
        return m_actions.value(contractId);
    }
    PaymentsTableWidget *paymentsTable(const QString &contractId) const { return m_tables.value(contractId); }
    // A record sheet opened from the view is on screen: the view must stay until it closes.
    bool hasOpenSheet() const;
    // Every contract of the property or tenant, for the exports.
    LedgerExportScope exportScope() const;

    // The property's logs read after the view was made: the fee records of the cards made so far
    // are updated in place, the others take them when made.
    void setPropertyLogs(const QList<properties::PropertyLog> &logs);
    // Whether the rows shown are being read again: the note above the cards, shown or hidden in place.
    void setRefreshing(bool refreshing);

    // The History scope's filters, applied to the cards in place.
    void selectHistoryYear(std::optional<int> year);
    void setHistorySearch(const QString &text);
    void clearHistoryFilters();
    int visibleHistoryContracts() const;

    // Cards made so far; the first few at once, the others as their place nears the view.
    int builtCards() const;
    // Cards near the view are still to be made on a later turn of the event loop.
    bool buildPending() const { return m_buildQueued; }
    // A payments table still builds its later rows.
    bool rowsPending() const;
    // Makes the contract's card now; false when the view does not list it.
    bool buildContractCard(const QString &contractId);
    // Makes the contract's card and scrolls it into view.
    void scrollToContract(const QString &contractId);

    // Where the user is in the list: the scroll position, the cards made and the focused part.
    struct Place {
        // Below the note that the ledger reads, which the next view may not have.
        int scroll = 0;
        QStringList builtContracts;
        leasing::LeaseFocusMemory focus;
    };
    Place place() const;
    // Makes the cards of `place` and goes back to it once they are laid out; the focus returns to
    // its part.
    void restorePlace(const Place &place);

    // Account and workspace, the property or tenant, the scope and the History filters: a change of
    // any drops the selection.
    QString selectionScope() const;
    // Asks, then deletes the selected ended contracts one by one.
    QCoro::Task<> deleteSelectedContracts();

    static constexpr int eagerCards = 4;
    static constexpr int placeholderHeight = 280;

signals:
    void sheetClosed();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct CardSlot {
        QPointer<QWidget> slot;
        const LedgerContractSummary *summary = nullptr;
        bool built = false;
    };
    // The slot's card, made now; none when it was made before.
    QWidget *buildCard(CardSlot &slot);
    void queueBuild();
    void buildNearView();
    // Scrolls to the place being restored when the list is long enough, and focuses its part.
    void applyPlace();
    // The room the note that the ledger reads takes above the cards.
    int refreshingNoteRoom() const;
    void placeBulkActions();
    QWidget *historyControls();
    // The fee and deposit records of the contract among the property's logs.
    QList<RentalFinanceEntry> financeEntries(const QString &contractId) const;
    // The header's delete action, asking first; none without a lease controller.
    QWidget *deleteAction(const LedgerContractSummary &summary);
    // Unfolds or folds an ended contract's payments.
    QWidget *expandToggle(const LedgerContractSummary &summary);
    // The contract's card made again in its place, unless a sheet of the view is open.
    QWidget *rebuildCard(const QString &contractId);
    void applyHistoryFilters();
    QWidget *contractCard(const LedgerContractSummary &summary);
    QWidget *pinnedButton();
    void addPaymentParts(const LedgerContractSummary &summary, class QVBoxLayout *column);
    // A running contract's head: the header line, its summary and its payment actions.
    QWidget *documentHeader(
        const LedgerContractSummary &summary, const ContractModel &contract, QWidget *headerLine);
    // In tenant mode, the path down to the contract's property, its steps opening the catalogue
    // where the user may reach them; none without the property.
    QWidget *tenantPropertyPath(const ContractModel &contract);
    // The contract's own type, else its property's in the store, else the view's.
    core::PropertyType propertyTypeFor(const ContractModel &contract) const;
    // The completion card of an ongoing contract: full when its term is complete, else the
    // header's Actions button; none without a lease controller or page.
    QWidget *completionCard(
        const LedgerContractSummary &summary, const ContractModel &contract, bool complete);
    // Sends a new rent or cycle from the next untouched period to the lease controller; over copies,
    // so that a change saved after this view was drawn again still goes. A refusal is told on the
    // contract's terms card while it is on screen.
    std::function<void(std::optional<double>, std::optional<int>)> termsChange(
        const LedgerContractSummary &summary);

    QString m_pinned;
    QList<CardSlot> m_slots;
    QPointer<QScrollArea> m_scroll;
    std::optional<int> m_restoreScroll;
    bool m_placeCheckQueued = false;
    int m_placeMaximum = -1;
    std::optional<leasing::LeaseFocusMemory> m_restoreFocus;
    QPointer<core::BulkSelectionActions> m_bulkActions;
    bool m_buildQueued = false;
    LedgerExportScope m_exportScope;
    QHash<QString, QPointer<PaymentActionsWidget>> m_actions;
    QHash<QString, QPointer<PaymentsTableWidget>> m_tables;
    // Header lines made for running contracts, until their document header takes them.
    QHash<QString, QWidget *> m_heads;
    QList<QPointer<class ContractCompletionCard>> m_completionCards;
    QList<QPointer<ContractLedgerSections>> m_sections;
    // The History scope's cards with their contracts, filtered in place.
    QList<std::pair<QPointer<QWidget>, const LedgerContractSummary *>> m_historyCards;
    QPointer<QWidget> m_historyEmpty;
    QPointer<QLabel> m_historyCount;
    QPointer<QWidget> m_historyClear;
    QPointer<QComboBox> m_historyYear;
    QPointer<QWidget> m_olderYear, m_newerYear;
    QList<int> m_historyYears;

    Options m_options;
    RentalViewContext m_context;
    QList<LedgerContractSummary> m_summaries;
    QPointer<QLabel> m_refreshingNote;
    QPointer<QWidget> m_column; // the cards' column, the note at its top
    QLabel *refreshingNote(QWidget *column);
};

} // namespace lease
