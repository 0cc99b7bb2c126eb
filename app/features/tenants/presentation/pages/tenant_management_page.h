#pragma once

#include "config/router/page_context.h"
#include "core/broadcast.h"
#include "core/failure.h"
#include "core/service/bulk_selection_controller.h"
#include "features/tenants/presentation/controllers/tenant_management_read_cubit.h"
#include "features/tenants/presentation/widgets/tenant_card.h"

#include <QPointer>
#include <QWidget>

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
class BulkSelectionActions;
class UserSession;
} // namespace core

namespace leasing {
class LeaseBloc;
}

namespace lease {

enum class TenantManagementFilter { all, active, assigned, inactive };

// What the tenant management page reads and writes through: the tenant pages, the session that
// says whose they are, and the lease controller that removes a tenant. Transfer runs the
// import-or-export menu (none: the button is hidden).
struct TenantManagementServices {
    TenantListQuery *query = nullptr;
    core::UserSession *session = nullptr;
    leasing::LeaseBloc *leases = nullptr;
    std::function<QCoro::Task<>(QWidget *page)> transfer;
    // Removes one tenant with its leases and payments (the lease repository); none: no selection.
    std::function<QCoro::Task<core::Result<void>>(QString tenantId)> deleteTenant;
};

// The tenants tab: the workspace's tenants as cards with the scope's counters, a search, a status
// filter, and on each card its edit, contracts and remove buttons; in selection mode several
// cards are chosen and removed in one run. Reads only while shown; data changes while hidden mark
// it, and it reads once when shown again.
class TenantManagementPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr int searchDebounceMs = 280;

    TenantManagementPage(
        TenantManagementServices services, const routing::PageContext &context, QWidget *parent = nullptr);
    ~TenantManagementPage() override;

    TenantManagementReadCubit &reader() { return *m_reader; }
    TenantListModel &listModel() { return *m_model; }
    bool isRemoving() const { return m_removingId.has_value(); }
    core::BulkSelectionController &selection() { return m_selection; }
    // Account and workspace, filter and search: a change of any drops the selection.
    QString selectionScope() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    pms::TenantReadRequest buildRequest() const;
    void applyRequest();
    void refreshPage();
    void render(const TenantManagementReadState &state);
    void renderState(const TenantManagementReadState &state);
    void restyle();
    void retranslate();
    void selectFilter(TenantManagementFilter filter);
    void clearFilters();
    void updateActions();
    // What a card's button does for the card at `row`.
    void actOn(int row, TenantCardPart part);
    void openEditor(const pms::TenantManagementReadRow *row);
    void openContracts(const pms::TenantManagementReadRow &row);
    // The property's workspace on `tab`, else the editor when the tenant is placed nowhere.
    void openCard(const pms::TenantManagementReadRow &row, int tab);
    void confirmRemoval(const pms::TenantManagementReadRow &row);
    QCoro::Task<> removeTenant(pms::TenantManagementReadRow row);
    void runTransfer();
    // The list's chosen cards follow the controller's selection and the other way round.
    void showSelection();
    void takeListSelection();
    void placeBulkActions();
    // Asks, then removes the selected tenants one by one.
    QCoro::Task<> deleteSelection();

    TenantManagementServices m_services;
    const routing::PageContext &m_context;
    std::unique_ptr<TenantManagementReadCubit> m_reader;
    TenantListModel *m_model = nullptr;
    TenantCardDelegate *m_delegate = nullptr;
    core::Subscription m_dataChanges;
    QTimer *m_searchTimer = nullptr;

    TenantManagementFilter m_filter = TenantManagementFilter::all;
    bool m_visible = false;
    bool m_dirty = true;
    bool m_transferBusy = false;
    qint64 m_lastChangeGeneration = -1;
    std::optional<QString> m_removingId;
    QString m_scope;
    // The reader's first page the list was last given, so that later pages stay.
    std::optional<std::vector<pms::TenantManagementReadRow>> m_handedRows;
    int m_stateKind = -1;

    QLabel *m_title = nullptr;
    QPushButton *m_back = nullptr;
    QWidget *m_counters = nullptr;
    QVBoxLayout *m_countersLayout = nullptr;
    std::optional<pms::TenantDashboardCounts> m_shownCounts;
    QLineEdit *m_search = nullptr;
    QComboBox *m_filters = nullptr;
    QLabel *m_resultCount = nullptr;
    QPushButton *m_clearFilters = nullptr;
    QWidget *m_stateHost = nullptr;
    QVBoxLayout *m_stateLayout = nullptr;
    TenantListView *m_list = nullptr;
    ads::PromotionSlot *m_promotion = nullptr;
    QPushButton *m_loadMore = nullptr;
    QPushButton *m_add = nullptr;
    TenantCardKeys *m_cardKeys = nullptr;
    QPushButton *m_transfer = nullptr;
    core::BulkSelectionController m_selection;
    core::BulkSelectionActions *m_bulkActions = nullptr;
    QWidget *m_bulkPlace = nullptr;
    QWidget *m_actionBar = nullptr;
    int m_actionBarBottom = 0;
    bool m_showingSelection = false;
};

} // namespace lease
