#pragma once

#include "core/broadcast.h"
#include "features/lease/domain/contract_finance_snapshot.h"
#include "features/lease/domain/queries/contract_finance_query.h"
#include "features/leasing/presentation/widgets/rental_labels.h"
#include "features/ledger/presentation/widgets/payments/deposit_sheet.h"
#include "features/ledger/presentation/widgets/payments/expense_funding_sheet.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace core {
class UserSession;
} // namespace core

namespace routing {
class PageContext;
}

namespace lease {

// What the contract sections of one ledger keep while the ledger is drawn again: the contracts
// showing their expenses tab and the last finance snapshot of each.
struct ContractLedgerMemory {
    QSet<QString> financeTabs;
    QHash<QString, ContractFinanceSnapshot> snapshots;
};

// The lower part of a contract's ledger card: the Payments tab (overstay fees not tied to a
// payment, then the payments table) and the Expenses & deposit tab (the security deposit with its
// received and refund records, and the expenses of the tenancy, each resolved by saying who paid).
// It loads the contract's finance snapshot when that tab opens, after each write and after every
// log or lease change its page is told of, and drops the result of any load overtaken by a newer one.
class ContractLedgerSections : public QWidget {
    Q_OBJECT
public:
    static constexpr int expensePage = 25;

    struct Options {
        QString propertyId;
        QString contractId;
        QWidget *paymentsTable = nullptr;
        // Fee records the caller already holds, for the Payments tab until a load.
        QList<RentalFinanceEntry> initialEntries;
        std::shared_ptr<ContractFinanceQuery> finance;
        core::UserSession *session = nullptr;
        // The page the ledger is shown on: a log or lease change reads a loaded snapshot again (a
        // hidden page once shown), another account forgets it. None: nothing is followed.
        const routing::PageContext *page = nullptr;
        std::shared_ptr<ContractLedgerMemory> memory;
    };
    ContractLedgerSections(RentalViewContext context, Options options, QWidget *parent = nullptr);
    ~ContractLedgerSections() override;

    const QString &contractId() const { return m_options.contractId; }
    // Fee records read by the caller after the sections were made; shown until a load.
    void setInitialEntries(const QList<RentalFinanceEntry> &entries);
    bool showingFinance() const { return m_showFinance; }
    void selectFinance(bool finance);
    const std::optional<ContractFinanceSnapshot> &snapshot() const { return m_snapshot; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &errorText() const { return m_error; }
    bool sheetOpen() const { return m_depositBusy || m_historyBusy || m_sheetCount > 0; }
    int visibleExpenses() const { return m_visibleExpenses; }

    QCoro::Task<> load();
    // Records a deposit received (false) or refunded (true) through its sheet.
    QCoro::Task<> deposit(bool refund);
    QCoro::Task<> showHistory();
    QCoro::Task<> settleFee(RentalFinanceEntry fee);
    QCoro::Task<> resolveExpense(properties::PropertyLog expense);

signals:
    void sheetClosed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeHistoryControl();
    void rebuild();
    QWidget *paymentsTab();
    QWidget *financeTab();
    QString currency() const;
    void setError(const std::exception &error);
    void sheetEnded();

    RentalViewContext m_context;
    Options m_options;
    std::optional<ContractFinanceSnapshot> m_snapshot;
    bool m_showFinance = false;
    bool m_loading = false;
    bool m_loadedOnce = false;
    bool m_depositBusy = false;
    bool m_historyBusy = false;
    int m_sheetCount = 0;
    int m_visibleExpenses = expensePage;
    std::optional<QString> m_recordedScope;
    std::optional<QString> m_error;
    int m_generation = 0;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_historyButton, m_historyIcon;
};

} // namespace lease
