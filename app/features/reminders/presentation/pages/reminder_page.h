#pragma once

#include "config/router/page_context.h"
#include "core/broadcast.h"
#include "features/lease/domain/queries/payment_history_query.h"
#include "features/ledger/presentation/widgets/actions/payment_adjustment_dialogs.h"
#include "features/reminders/presentation/controllers/reminder_read_cubit.h"
#include "features/reminders/presentation/widgets/reminder_list.h"
#include "features/reminders/presentation/widgets/reminder_summary_card.h"
#include "features/reports/presentation/widgets/period_report_actions.h"
#include "features/settings/domain/app_settings.h"
#include "read_model/rows/pms_ledger_read_slice.h"
#include "shared/navigation_service.h"

#include <QSet>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace ads {
class PromotionSlot;
}

namespace core {
class CraftedExpansionTileController;
class CraftedMenu;
class CurrencyExchangeService;
class DesktopReportRequest;
class UserSession;
} // namespace core

namespace lease {

// The month's and the year's views, the ones with a collection summary.
inline bool isPeriodView(ReminderViewType type)
{
    return type == ReminderViewType::monthly || type == ReminderViewType::yearly;
}

class ContractFinanceQuery;
class LedgerDisplayCurrency;

// What the reminder page reads: the due terms, the session that says whose they are, and the
// settings (due-soon window, base and display currency).
struct ReminderPageServices {
    ReminderQuery *query = nullptr;
    core::UserSession *session = nullptr;
    std::function<QCoro::Task<settings::AppSettings>()> settings;
    // One contract's records for the payment sheet; none when it is gone or not the user's.
    std::function<QCoro::Task<std::optional<pms::LedgerReadSlice>>(
        QString contractId, bool isLandlord, QString ownerId, QString userId)>
        contractSlice;
    // Where a recorded payment goes; without it the page records nothing.
    leasing::LeaseBloc *leases = nullptr;
    // The deposit and fee records the payment sheet reads first; none: it opens without them.
    std::shared_ptr<ContractFinanceQuery> finance;
    // Opens the catalogue at the property within its chain from the top.
    std::function<void(QObject *context, const QString &propertyId, const QList<HierarchyStep> &chain)>
        openProperty;
    // The report road of the Reports menu; without a reader the page has no menu.
    reports::ReportServices reports;
    // The period's received payments of the collection summary; none: no summary.
    PaymentHistoryQuery *history = nullptr;
    // Converts the amounts to the display currency chosen; none: they stay in the base currency.
    std::shared_ptr<core::CurrencyExchangeService> exchange;
};

// The reminders tab: the due terms of one view and period with search, counters and the period's
// money, a card per term, and the actions of the selected term: record a payment, call, message,
// its ledger, its tenant's tab and editor, its property in the catalogue; the Reports menu writes
// the period's reports. A failed refresh shows its text above the list with a retry; the rows
// already shown stay usable.
class ReminderPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr int searchDebounceMs = 300;
    // Below this height the header leaves the cards its room while they are scrolled.
    static constexpr int shortPageHeight = 960;

    ReminderPage(
        ReminderPageServices services, const routing::PageContext &context, QWidget *parent = nullptr);
    ~ReminderPage() override;

    ReminderReadCubit &reader() { return *m_reader; }
    ReminderListModel &listModel() { return *m_model; }
    // A report asked for from the title bar's menu: run once after this frame while the page shows.
    void setDesktopReportRequest(std::shared_ptr<core::DesktopReportRequest> request);
    // Whether a payment of the term's contract is being prepared, entered or recorded.
    bool isPaymentBusy(const pms::ReminderReadRow &row) const;
    // The settings may have changed: read again, and the terms again when the due-soon window
    // differs.
    void settingsChanged();
    // A view asked for from elsewhere (the dashboard's figures): any of initialViewType,
    // initialPeriodViewType (the names of ReminderViewType), initialSelectedMonth and
    // initialSelectedYear (dates). A lone month makes the period monthly, a lone year yearly.
    void applyViewChange(const QVariantMap &params);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // Keeps the actions clear of the phone bar that floats over narrow windows.
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    pms::ReminderReadRequest buildRequest() const;
    void applyRequest();
    void render(const ReminderReadState &state);
    // The overdue, due-today and finished tiles, and how many terms the view shows of all.
    void renderFooter();
    // The refresh failure line: a known refusal after its lead, any other failure as a plain sentence.
    void showRefreshFailure(const QString &message);
    void renderCounters(const ReminderReadState &state);
    // A search, another view than every due term, or a view or period the user chose.
    bool hasActiveFilters() const;
    // Back to every due term of the period, without a search.
    void clearFilters();
    void restyle();
    void retranslate();
    void stepPeriod(int step);
    void openPeriodPicker();
    void refreshNow();
    // What changed elsewhere (page_reads.h).
    void readAgain(const routing::PageChange &change);
    void loadSettings();
    const pms::ReminderReadRow *selectedRow() const;
    // What a card's part does for its term.
    void actOn(int row, ReminderCardPart part, int step);
    void call(const pms::ReminderReadRow &row);
    void message(const pms::ReminderReadRow &row);
    // The term's property workspace on a tab (1 tenant, 3 ledger).
    void openContractWorkspace(const ContractModel &contract, int tab);
    // The workspace of the ended contract's property on its tenant tab, for the next tenancy.
    void openNextTenancy(const ContractModel &ended);
    void editTenant(const pms::ReminderReadRow &row);
    // The step of the term's chain in the catalogue.
    void openProperty(const pms::ReminderReadRow &row, int step);
    QString money(double amount) const;
    // The collection summary of a monthly or yearly view: its payments read when it unfolds, by
    // pages of 120 up to 600, dropped when it folds; any change of request or data resets them.
    struct HistoryState {
        ReminderSummaryCard::History shown;
        std::optional<pms::PaymentHistoryCursor> cursor;
    };
    pms::PaymentHistoryRequest historyRequest(bool yearly) const;
    QCoro::Task<> loadHistory(bool yearly, bool more);
    // Drops the payments read; folds the summaries, or reads an unfolded one again.
    void resetHistory(bool collapse = true);
    void renderSummaryCard(const ReminderReadState &state);
    QWidget *buildHistoryGroup(const PaymentHistoryGroup &group);
    ReminderSummaryTexts summaryTexts();
    // The term's payment: its contract's schedule read, then the record sheet on the term's due day,
    // or the completion sheet when nothing is owed; a second request while one runs is ignored.
    QCoro::Task<> recordPayment(pms::ReminderReadRow row);
    void scheduleDesktopReport();
    void runReport(bool pdf, bool monthly);
    void updateActions();
    // Chooses the remembered term again once the list holds it after a new read.
    void restoreChosenTerm();
    leasing::ContractActionHost actionHost();

    ReminderPageServices m_services;
    const routing::PageContext &m_context;
    std::unique_ptr<ReminderReadCubit> m_reader;
    ReminderListModel *m_model = nullptr;
    ReminderCardDelegate *m_delegate = nullptr;
    std::optional<settings::AppSettings> m_settings;
    // The display currency of m_settings and its rate.
    LedgerDisplayCurrency *m_display = nullptr;
    leasing::PaymentAdjustmentDialogs m_adjustments;
    std::shared_ptr<core::DesktopReportRequest> m_desktopReport;
    // Payment keys (contract, else term) being prepared, or whose record sheet is open.
    QSet<QString> m_preparingPayments;
    QSet<QString> m_paymentSheets;

    ReminderViewType m_viewType = ReminderViewType::monthly;
    ReminderViewType m_periodType = ReminderViewType::monthly;
    core::DateTime m_selectedMonth;
    core::DateTime m_selectedYear;
    bool m_viewSelected = false;
    bool m_visible = false;
    bool m_pendingRefresh = false;
    // The calendar the period was read in; its months and years bound the period.
    bool m_ethiopianCalendar = false;
    // The rows of the first page the list model shows, so that it reads it only once.
    quint64 m_shownPage = 0;
    // The term the user chose last; a new read of the list (another calendar, a data change) keeps
    // it chosen while it holds it.
    QString m_chosenTerm;

    QLabel *m_title = nullptr;
    QLineEdit *m_search = nullptr;
    QTimer *m_searchTimer = nullptr;
    QComboBox *m_views = nullptr;
    QComboBox *m_periodKinds = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_periodLabel = nullptr;
    QPushButton *m_next = nullptr;
    QWidget *m_summary = nullptr;
    QLabel *m_collected = nullptr;
    QLabel *m_outstanding = nullptr;
    QLabel *m_headerIcon = nullptr;
    QLabel *m_intro = nullptr;
    QWidget *m_counters = nullptr;
    QVBoxLayout *m_countersLayout = nullptr;
    std::optional<pms::ReminderDashboardCounts> m_shownCounts;
    QLabel *m_resultCount = nullptr;
    QPushButton *m_clearFilters = nullptr;
    QWidget *m_errorBar = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_retry = nullptr;
    CardGridView *m_list = nullptr;
    // Under the cards: a spinner while the next page comes, its failure with Retry, or Load more.
    QWidget *m_footer = nullptr;
    QWidget *m_loadingMore = nullptr;
    QPushButton *m_loadMore = nullptr;
    QWidget *m_moreFailed = nullptr;
    QLabel *m_moreFailedText = nullptr;
    QPushButton *m_moreRetry = nullptr;
    ReminderCardKeys *m_cardKeys = nullptr;
    QLabel *m_empty = nullptr;
    ReminderPlaceholderCards *m_placeholders = nullptr;
    ads::PromotionSlot *m_promotion = nullptr;
    ReminderSummaryCard *m_summaryCard = nullptr;
    core::CraftedExpansionTileController *m_monthlySummary = nullptr;
    core::CraftedExpansionTileController *m_yearlySummary = nullptr;
    std::array<HistoryState, 2> m_history;
    int m_historyGeneration = 0;
};

} // namespace lease
