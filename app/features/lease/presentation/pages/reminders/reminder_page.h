#pragma once

#include "config/router/page_context.h"
#include "core/broadcast.h"
#include "features/lease/presentation/managers/reminder_read/reminder_read_cubit.h"
#include "features/lease/presentation/widgets/reminders/reminder_list.h"
#include "features/settings/domain/app_settings.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace core {
class UserSession;
}

namespace lease {

// What the reminder page reads: the due terms, the session that says whose they are, and the
// settings (due-soon window, base currency).
struct ReminderPageServices {
    ReminderQuery *query = nullptr;
    core::UserSession *session = nullptr;
    std::function<QCoro::Task<settings::AppSettings>()> settings;
};

// The reminders tab: the due terms of one view and period with search, counters and the period's
// money, a card per term, and the actions of the selected term: call, message, its ledger, its
// tenant's tab and editor. A failed refresh
// shows its text above the list with a retry; the rows already shown stay usable.
class ReminderPage final : public QWidget {
    Q_OBJECT
public:
    ReminderPage(
        ReminderPageServices services, const routing::PageContext &context, QWidget *parent = nullptr);
    ~ReminderPage() override;

    ReminderReadCubit &reader() { return *m_reader; }
    ReminderListModel &listModel() { return *m_model; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    pms::ReminderReadRequest buildRequest() const;
    void applyRequest();
    void render(const ReminderReadState &state);
    void restyle();
    void retranslate();
    void stepPeriod(int step);
    void openPeriodPicker();
    void refreshNow();
    void loadSettings();
    const pms::ReminderReadRow *selectedRow() const;
    void callSelected();
    void messageSelected();
    // The selected term's property workspace on a tab (1 tenant, 3 ledger), or its tenant's editor.
    void openSelected(int tab);
    void editSelectedTenant();
    QString money(double amount) const;

    ReminderPageServices m_services;
    const routing::PageContext &m_context;
    std::unique_ptr<ReminderReadCubit> m_reader;
    ReminderListModel *m_model = nullptr;
    ReminderCardDelegate *m_delegate = nullptr;
    std::optional<settings::AppSettings> m_settings;
    core::Subscription m_dataChanges;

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

    QLabel *m_title = nullptr;
    QLineEdit *m_search = nullptr;
    QComboBox *m_views = nullptr;
    QComboBox *m_periodKinds = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_periodLabel = nullptr;
    QPushButton *m_next = nullptr;
    QWidget *m_summary = nullptr;
    QLabel *m_collected = nullptr;
    QLabel *m_outstanding = nullptr;
    QLabel *m_counts = nullptr;
    QWidget *m_errorBar = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_retry = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QPushButton *m_call = nullptr;
    QPushButton *m_message = nullptr;
    QPushButton *m_ledger = nullptr;
    QPushButton *m_tenant = nullptr;
    QPushButton *m_editTenant = nullptr;
};

} // namespace lease
