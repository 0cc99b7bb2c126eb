#pragma once

#include "config/router/page_context.h"
#include "core/enums.h"
#include "features/lease/domain/lease_action.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/models/lease_ledger_data.h"
#include "features/lease/models/tenant_model.h"
#include "features/leasing/presentation/controllers/lease_event.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <optional>
#include <variant>
#include <vector>

namespace leasing {

// The form's rows by key, in display order; the first three always show, the rest with "more".
inline const QStringList tenantFormRowKeys {QStringLiteral("First Name"), QStringLiteral("Last Name"),
    QStringLiteral("Phone"), QStringLiteral("Business Name"), QStringLiteral("Picture"),
    QStringLiteral("ID")};

// The tenant of one property as the tenant tab edits it.
struct TenantDetailsState {
    // The tenant assigned to the property, as last read or confirmed.
    std::optional<lease::TenantModel> committedTenant;
    // Only its id is used, by the removal.
    std::optional<lease::ContractModel> tenantContract;
    bool hasTenant = false;
    // The chooser's value.
    std::optional<lease::TenantModel> selectedTenant;
    std::vector<lease::TenantModel> availableTenants;
    bool isLoadingAvailableTenants = false;
    // First name, last name, phone and business name, as typed.
    std::array<QString, 4> texts;
    // The texts as last loaded or applied: a differing text is an edit.
    std::array<QString, 4> initialInputs;
    std::optional<QByteArray> pictureFile;
    std::optional<QByteArray> idFile;
    std::optional<QString> removePictureUrl;
    std::optional<QString> removeIdUrl;
    bool isPickingPicture = false;
    bool isPickingId = false;
    bool isImporting = false;
    std::optional<LeaseAction> pendingTenantAction;
    bool showMore = true;
    bool isInitialLoading = true;
    // Shown under the first name after a command found it blank.
    std::optional<QString> firstNameError;
    QMap<QString, bool> expandedFields;

    TenantDetailsState();
    bool hasUnsavedFiles() const { return pictureFile || idFile || removePictureUrl || removeIdUrl; }
    bool isDirty() const { return hasUnsavedFiles() || texts != initialInputs; }
    QStringList visibleRowKeys() const;
    bool areAllExpanded() const;
    // Fills the texts from a tenant (absent values as empty texts) and drops picked files and marks.
    void applyTenantTexts(const std::optional<lease::TenantModel> &tenant);
    // The tenant assigned to `propertyId` in the property's slice of the ledger data, its open
    // contract (else its first one on the property, else a placeholder) and its texts.
    void loadFromLedger(const lease::LeaseLedgerData &data, const QString &propertyId,
        core::PropertyType propertyType, const core::DateTime &now);
    // The chooser's entries: the controller's list with the assigned tenant first when missing.
    void setAvailableTenants(const std::vector<lease::Tenant> &tenants);
};

// The closed chooser's label: "first last", else the business name, else the placeholder text.
QString tenantDropdownLabel(
    const std::optional<lease::TenantModel> &tenant, const routing::PageContext &context);
// An entry of the open chooser: the label, then the business name and the phone when they add to it.
QString tenantOptionLabel(
    const std::optional<lease::TenantModel> &tenant, const routing::PageContext &context);

// What a press of the main action, the save or the unlink sends, and the action it then awaits.
struct TenantCommand {
    LeaseAction pending = LeaseAction::none;
    LeaseEvent event;
};
// Add: a new tenant from the texts, or the chosen one assigned. Texts go as typed, empty optional
// ones as none.
TenantCommand planAddTenant(const TenantDetailsState &state, const QString &propertyId);
// Save of an assigned tenant: its edits, or a reassignment (another chosen) or unassignment (none
// chosen). None without an assigned tenant.
std::optional<TenantCommand> planUpdateTenant(const TenantDetailsState &state, const QString &propertyId,
    core::PropertyType propertyType, const core::DateTime &now);
std::optional<TenantCommand> planUnassignTenant(const TenantDetailsState &state, const QString &propertyId);
std::optional<TenantCommand> planRemoveTenant(const TenantDetailsState &state, const QString &propertyId);

// What the form reads of its page and asks of it.
class TenantDetailsHost {
public:
    virtual ~TenantDetailsHost() = default;
    virtual const TenantDetailsState &formState() const = 0;
    virtual const routing::PageContext &formContext() const = 0;
    virtual void pickPicture() = 0;
    virtual void pickId() = 0;
    virtual void setPictureFile(std::optional<QByteArray> file) = 0;
    virtual void setIdFile(std::optional<QByteArray> file) = 0;
    virtual void setRemovePictureUrl(const QString &url) = 0;
    virtual void setRemoveIdUrl(const QString &url) = 0;
    virtual void onAvailableTenantSelected(const std::optional<lease::TenantModel> &tenant) = 0;
    virtual void unassignTenant() = 0;
    virtual void onToggleShowMore() = 0;
    virtual void onToggleExpandAll() = 0;
    virtual void onRowExpanded(const QString &key, bool expanded) = 0;
    virtual void openTenantImport() = 0;
    virtual void onTextEdited(int index, const QString &text) = 0;
};

// The tenant form: the toolbar (more or less, expand or collapse), the chooser with its import
// button and the unlink of an assigned tenant, the four texts under `header`, and with "more" the
// picture and the identity document. The first name's field is named "tenantFirstName".
QWidget *buildTenantDetailsCard(TenantDetailsHost &host, QWidget *header, QWidget *parent);

} // namespace leasing
