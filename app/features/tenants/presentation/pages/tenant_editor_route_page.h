#pragma once

#include "config/router/page_context.h"
#include "features/lease/domain/queries/tenant_details_query.h"
#include "features/tenants/presentation/pages/tenant_editor_page.h"
#include "read_model/rows/pms_tenant_read_row.h"

#include <QWidget>

#include <chrono>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace core {
class UserSession;
}

namespace leasing {
class LeaseBloc;
}

namespace lease {

// The routes "/tenants/new" and "/tenants/<id>/edit": reads what the editor offers (within a time
// limit) and shows a placeholder meanwhile, the editor once read, or why it could not be read
// with Back and Retry. An edit takes the tenant's list row handed over with the navigation, or
// reads it when opened by address.
class TenantEditorRoutePage final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds loadLimit {15000};

    struct Services {
        TenantDetailsQuery *query = nullptr;
        core::UserSession *session = nullptr;
        leasing::LeaseBloc *leases = nullptr;
        TenantEditPage::ImagePicker pickImage;
    };

    TenantEditorRoutePage(Services services, std::optional<QString> tenantId,
        std::optional<pms::TenantManagementReadRow> row, const routing::PageContext &context,
        QWidget *parent = nullptr);

    bool isEditing() const { return m_tenantId.has_value(); }
    TenantEditPage *editor() const { return m_editor; }
    // The error shown, empty while none is.
    QString errorText() const;
    void retry() { load(); }

private:
    void load();
    QCoro::Task<> read(quint64 generation);
    void showError(const QString &message);
    void showEditor(pms::TenantEditorContext context);
    TenantEditorData editorData(pms::TenantEditorContext context) const;
    // Reads the tenant and what the editor offers again, for the editor shown.
    QCoro::Task<> refresh();
    void retranslate();
    void restyle();

    Services m_services;
    std::optional<QString> m_tenantId;
    std::optional<pms::TenantManagementReadRow> m_row;
    const routing::PageContext &m_context;
    quint64 m_generation = 0;
    quint64 m_refreshGeneration = 0;
    QString m_scope;

    QStackedLayout *m_stack = nullptr;
    QLabel *m_loading = nullptr;
    QWidget *m_errorView = nullptr;
    QLabel *m_errorTitle = nullptr;
    QLabel *m_errorMessage = nullptr;
    QPushButton *m_errorBack = nullptr;
    QPushButton *m_errorRetry = nullptr;
    TenantEditPage *m_editor = nullptr;
};

} // namespace lease
