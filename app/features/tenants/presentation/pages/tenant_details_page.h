#pragma once

#include "config/router/page_context.h"
#include "core/broadcast.h"
#include "core/data_change_notifier.h"
#include "core/enums.h"
#include "core/service/local_media_utility.h"
#include "features/lease/domain/queries/ledger_data_query.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/leasing/presentation/pages/lease/lease_page.h"
#include "features/tenants/presentation/widgets/tenant_details_form.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QTimer;
class QVBoxLayout;

class QScrollArea;

namespace leasing {

// The tenant tab of a property's workspace: the tenant assigned to the property, created for it,
// chosen from the tenants placed nowhere, edited with its picture and identity document,
// unassigned or removed. Reads the property's ledger data, sends every change to the lease
// controller and reacts only to the answers of what it sent; picked files and marked removals are
// never overwritten by a later read.
class TenantDetailsPage : public QWidget, private TenantDetailsHost {
    Q_OBJECT
public:
    using ImagePicker = std::function<QCoro::Task<std::optional<core::PreparedLocalMedia>>(
        int maxDimension, int targetSizeBytes)>;
    struct Options {
        QString propertyId;
        core::PropertyType propertyType = core::PropertyType::room;
        NavigateToTab onNavigateToTab;
        ImagePicker pickImage;
        // The tenant import, started without a source; the lists learn of new tenants by the change notice.
        std::function<QCoro::Task<>(QWidget *page)> importTenants;
        std::function<core::DateTime()> now;
    };
    enum class Mode { loading, error, ready };

    TenantDetailsPage(LeaseBloc &leases, lease::LedgerDataQuery &ledger, const routing::PageContext &context,
        Options options, QWidget *parent = nullptr);
    ~TenantDetailsPage() override;

    Mode mode() const { return m_mode; }
    const TenantDetailsState &state() const { return m_state; }
    bool isBusy() const { return m_state.pendingTenantAction.has_value(); }

    void addTenant();
    void updateTenant();
    void unassignTenant() override;
    void removeTenant();
    void loadAvailableTenants();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The form's host.
    const TenantDetailsState &formState() const override { return m_state; }
    const routing::PageContext &formContext() const override { return m_context; }
    void pickPicture() override;
    void pickId() override;
    void setPictureFile(std::optional<QByteArray> file) override;
    void setIdFile(std::optional<QByteArray> file) override;
    void setRemovePictureUrl(const QString &url) override;
    void setRemoveIdUrl(const QString &url) override;
    void onAvailableTenantSelected(const std::optional<lease::TenantModel> &tenant) override;
    void onToggleShowMore() override;
    void onToggleExpandAll() override;
    void onRowExpanded(const QString &key, bool expanded) override;
    void openTenantImport() override;
    void onTextEdited(int index, const QString &text) override;

    void readLedger();
    static QCoro::Task<> runRead(QPointer<TenantDetailsPage> self, int generation, bool afterCommand);
    static QCoro::Task<> runPick(QPointer<TenantDetailsPage> self, bool picture);
    static QCoro::Task<> runImport(QPointer<TenantDetailsPage> self);
    void reactToLease(const LeaseState &state);
    bool validateFirstName();
    void send(const TenantCommand &command);
    void redraw();
    void build();
    QWidget *buildHeader(QWidget *parent);
    QWidget *buildActions(QWidget *parent);
    void showPicturePreview();
    // Keeps the actions clear of the phone bar that floats over narrow windows.
    void placeActions();
    core::DateTime now() const;

    LeaseBloc &m_leases;
    lease::LedgerDataQuery &m_ledger;
    routing::PageContext m_context;
    Options m_options;
    Mode m_mode = Mode::loading;
    TenantDetailsState m_state;
    QString m_errorMessage;
    // Raised by every read; an answer of an older read is dropped.
    int m_readGeneration = 0;
    QTimer *m_refreshCoalesce = nullptr;
    QTimer *m_redraw = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_actions;
    // The form's scroll, whose place a rebuild keeps.
    QPointer<QScrollArea> m_scroll;
};

} // namespace leasing
