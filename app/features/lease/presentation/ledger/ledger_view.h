#pragma once

#include "config/router/page_context.h"
#include "core/enums.h"
#include "features/lease/presentation/ledger/ledger_exports.h"
#include "features/lease/presentation/ledger/rental_labels.h"
#include "features/lease/presentation/payments/payment_actions.h"
#include "features/lease/presentation/payments/payments_table.h"
#include "features/properties/domain/entities/property_log.h"
#include "read_model/pms_data_store.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace lease {

// The figures of one contract's card, as the rent schedule computes them.
struct LedgerContractSummary {
    QString contractId;
    int contractNumber = 0;
    QString tenantName;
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

// The contracts of a property (or a tenant) with their rent periods: one card per contract with
// its number, tenant, figures and periods, or the conflict card of a contract whose finance
// records cannot be read.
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
        // The lease controller the payment actions send to; none: the ledger only shows.
        leasing::LeaseBloc *leaseBloc = nullptr;
        // Ended contracts (History) in place of the running ones (Active); the host keeps the choice.
        bool showingHistory = false;
        std::function<void(bool)> onScopeChanged;
        // The property's logs, the source of the contracts' deposit and fee records.
        QList<properties::PropertyLog> propertyLogs;
        // The page the contract flows run from; none: no completion card.
        const routing::PageContext *pageContext = nullptr;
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

signals:
    void sheetClosed();

private:
    QWidget *contractCard(const LedgerContractSummary &summary);
    QWidget *pinnedButton();
    void addPaymentParts(const LedgerContractSummary &summary, class QVBoxLayout *column);
    // The completion card of an ongoing contract: full when its term is complete, else the
    // header's Actions button; none without a lease controller or page.
    QWidget *completionCard(
        const LedgerContractSummary &summary, const ContractModel &contract, bool complete);
    void changeTerms(
        const LedgerContractSummary &summary, std::optional<double> rent, std::optional<int> cycle);

    QString m_pinned;
    QHash<QString, QPointer<PaymentActionsWidget>> m_actions;
    QHash<QString, QPointer<PaymentsTableWidget>> m_tables;
    QList<QPointer<class ContractCompletionCard>> m_completionCards;

    Options m_options;
    RentalViewContext m_context;
    QList<LedgerContractSummary> m_summaries;
};

} // namespace lease
