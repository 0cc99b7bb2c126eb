#pragma once

#include "config/router/page_context.h"
#include "core/broadcast.h"
#include "features/lease/domain/queries/tenant_details_query.h"
#include "features/ledger/presentation/widgets/ledger_display_currency.h"
#include "features/ledger/presentation/widgets/ledger_view.h"
#include "features/settings/domain/app_settings.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QResizeEvent;
class QScrollArea;

namespace core {
class CurrencyExchangeService;
class UserSession;
} // namespace core

namespace pms {
class PMSDataStore;
}

namespace leasing {
class LeaseBloc;
}

namespace lease {

class ContractFinanceQuery;

// Every contract of one tenant with its rent periods, read from the read model; loads again when
// the data, the account or workspace change, and after each command the ledger's actions send to
// `leases`. Any failure shows the one message with a retry.
class TenantContractsPage final : public QWidget {
    Q_OBJECT
public:
    TenantContractsPage(QString tenantId, TenantDetailsQuery &query, core::UserSession &session,
        leasing::LeaseBloc &leases, std::optional<settings::AppSettings> settings,
        const routing::PageContext &context, QWidget *parent = nullptr);
    ~TenantContractsPage() override;

    bool isLoading() const { return m_loading; }
    // The contracts shown, none before the first load ends or after a failure.
    std::shared_ptr<const pms::PMSDataStore> store() const { return m_store; }
    QString errorText() const { return m_error.value_or(QString()); }
    QCoro::Task<> load();
    // The contracts' deposit, fee and expense records, for their Expenses tabs.
    void setFinance(std::shared_ptr<ContractFinanceQuery> finance) { m_finance = std::move(finance); }
    // The receipts' amounts converted through `exchange` to the display currency of the settings
    // `current` gives, read again when a currency setting changes.
    void setCurrencies(std::shared_ptr<core::CurrencyExchangeService> exchange,
        std::function<std::optional<settings::AppSettings>()> current);

protected:
    // The last rows stay clear of the shell's phone bar.
    void resizeEvent(QResizeEvent *event) override;

private:
    void showContent(QWidget *content);
    void render();
    void restyle();

    QString m_tenantId;
    TenantDetailsQuery &m_query;
    core::UserSession &m_session;
    leasing::LeaseBloc &m_leases;
    std::optional<settings::AppSettings> m_settings;
    const routing::PageContext &m_context;
    QString m_scope;
    quint64 m_generation = 0;
    bool m_loading = true;
    bool m_reloadPending = false;
    std::optional<QString> m_error;
    std::shared_ptr<const pms::PMSDataStore> m_store;
    std::shared_ptr<const pms::PMSDataStore> m_placeholder;
    std::shared_ptr<ContractFinanceQuery> m_finance;
    // History in place of Active, and what the ledger keeps while drawn again; reset for another
    // account.
    bool m_showingHistory = false;
    std::shared_ptr<LedgerViewMemory> m_memory;
    // The ledger shown, the contracts and scope it was made for, and where the user was in it
    // when a read began; a read again keeps the view, or opens the next one at that place.
    QPointer<LedgerView> m_view;
    std::shared_ptr<const pms::PMSDataStore> m_viewStore;
    bool m_viewHistory = false;
    RentalDisplayCurrency m_viewDisplay;
    std::optional<LedgerView::Place> m_place;
    LedgerDisplayCurrency *m_display = nullptr;
    std::function<std::optional<settings::AppSettings>()> m_currentSettings;
    // A sheet opened from the ledger keeps it until the sheet closes.
    bool m_renderPending = false;

    QPushButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QScrollArea *m_scroll = nullptr;
};

} // namespace lease
