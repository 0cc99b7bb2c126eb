#pragma once

#include "config/router/page_context.h"
#include "core/enums.h"
#include "core/service/bulk_selection_controller.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/leasing/presentation/widgets/rental_labels.h"
#include "features/ledger/presentation/controllers/ledger_bloc.h"
#include "features/properties/domain/entities/property_log.h"
#include "features/settings/domain/app_settings.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

#include <optional>

class QVBoxLayout;

namespace core {
class CurrencyExchangeService;
class UserSession;
} // namespace core

namespace lease {

class ContractFinanceQuery;
class LedgerDisplayCurrency;

class LedgerView;

// The ledger of one property: asks the ledger controller for it, follows only the states of its
// own property, waits briefly (160 ms, then 420 ms, forced reads) for a contract it was asked to
// show that the data lacks, and shows the loading view, the error card, the empty card or the
// ledger view over the store restricted to the property.
class LedgerPage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString propertyId;
        core::PropertyType propertyType = core::PropertyType::site;
        std::optional<QString> initialContractIdToExpand;
        // The settings in force when the page opened; none: the defaults of the texts.
        std::optional<settings::AppSettings> settings;
        // The settings in force now, read again when a setting the page follows changed; none:
        // the page keeps those it opened with.
        std::function<std::optional<settings::AppSettings>()> currentSettings;
        // Converts the payments' amounts to the display currency chosen; none: they stay in the
        // base currency.
        std::shared_ptr<core::CurrencyExchangeService> exchange;
        // The lease controller payments and terms changes go to; none: the ledger only shows.
        leasing::LeaseBloc *leaseBloc = nullptr;
        // Deletes one contract for History's bulk deletion; none: no bulk deletion.
        std::function<QCoro::Task<core::Result<void>>(QString contractId)> deleteContract;
        // The contracts' deposit, fee and expense records; none: the Expenses tabs stay empty.
        std::shared_ptr<ContractFinanceQuery> finance;
        // The session whose ledger it is, kept by the caller past the page.
        core::UserSession *session = nullptr;
    };
    static constexpr int maxConsistencyRetries = 2;
    // How long a queued read waits for the ledger's answer before the next one starts.
    static constexpr std::chrono::milliseconds refetchTimeout {10000};

    LedgerPage(
        LedgerBloc &bloc, const routing::PageContext &context, Options options, QWidget *parent = nullptr);
    ~LedgerPage() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    // A new property or contract to show: the accepted data is dropped and the ledger asked again.
    void setTarget(const QString &propertyId, core::PropertyType type, std::optional<QString> contractId);

    enum class Shown { loading, error, empty, ledger };
    Shown shown() const { return m_shown; }
    // Reads queued after lease commands that have not started yet.
    int queuedRefetches() const { return m_queuedRefetches; }
    LedgerView *ledgerView() const { return m_view; }
    const LedgerDisplayCurrency &displayCurrency() const { return *m_display; }
    // Reads the shown ledger again (F5), once at a time; the view says so while it reads.
    void refresh();

private:
    bool concernsPage(const LedgerState &state) const;
    bool missesExpectedContract(const LedgerLoaded &loaded) const;
    void react(const LedgerState &state);
    void accept(const LedgerLoaded &loaded);
    void scheduleConsistencyRetry();
    std::shared_ptr<const pms::PMSDataStore> filteredStore(
        const std::shared_ptr<const pms::PMSDataStore> &store);
    void rebuild();
    void request(bool force);
    void showWidget(QWidget *widget, Shown shown);
    // A calendar or currency chosen: the settings read again, the ledger read again and drawn in
    // the currency chosen.
    void settingsChanged();
    // A finished payment or lease command: its toast, and the ledger read again.
    void leaseStateChanged(const leasing::LeaseState &state);
    // One forced read after each command, one at a time: a read asked for while another runs would
    // join it and miss the later change.
    void queueRefetch();
    void runRefetches();
    // The property's finance records for the contracts of the store, read once per store, so that
    // fees show on the Payments tabs before any Expenses tab loads.
    QCoro::Task<> readPropertyLogs(std::shared_ptr<const pms::PMSDataStore> store);

    LedgerBloc &m_bloc;
    // The controller told whether this page is shown; it may go first (with the workspace that owns it).
    QPointer<LedgerBloc> m_shownTo;
    routing::PageContext m_context;
    Options m_options;
    std::optional<LedgerLoaded> m_acceptedState;
    std::shared_ptr<const pms::PMSDataStore> m_filteredStore;
    std::optional<std::size_t> m_filteredStoreFingerprint;
    std::optional<QString> m_filteredStorePropertyId;
    const pms::PMSDataStore *m_filteredSource = nullptr;
    bool m_awaitingTarget = true;
    int m_consistencyRetries = 0;
    QTimer m_retryTimer;
    QTimer m_refetchTimer;
    int m_queuedRefetches = 0;
    bool m_refetching = false;
    std::optional<QString> m_errorMessage;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    LedgerView *m_view = nullptr;
    Shown m_shown = Shown::loading;
    // New data arrived while a record sheet of the view was open.
    bool m_rebuildPending = false;
    // History in place of Active; back to Active for another target.
    bool m_showingHistory = false;
    LedgerDisplayCurrency *m_display;
    QList<properties::PropertyLog> m_propertyLogs;
    std::optional<std::size_t> m_logsFingerprint;
    int m_logsGeneration = 0;
    // The ended contracts chosen for deletion, across the views drawn.
    core::BulkSelectionController m_selection;
    // What the view keeps while it is drawn again; a new one for another target.
    std::shared_ptr<struct LedgerViewMemory> m_memory;
    // What the view on screen was drawn from; none after a change of look or target.
    struct BuiltView {
        const pms::PMSDataStore *store = nullptr;
        std::size_t fingerprint = 0;
        bool refreshing = false;
        bool history = false;
        RentalDisplayCurrency display;
        bool operator==(const BuiltView &) const = default;
    };
    std::optional<BuiltView> m_builtFor;
};

} // namespace lease
