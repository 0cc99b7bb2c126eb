#pragma once

#include "config/router/page_context.h"
#include "core/service/local_media_utility.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/models/tenant_model.h"
#include "features/properties/models/property_model.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QBoxLayout;
class QComboBox;
class QLayout;
class QResizeEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace core {
class UserSession;
}

namespace leasing {
class LeaseBloc;
}

namespace lease {

class TenantMediaCard;

// What the editor offers: the properties a tenant may be placed in and the records around them.
struct TenantEditorData {
    std::optional<TenantModel> tenant; // none when adding
    std::vector<properties::PropertyModel> properties;
    std::vector<ContractModel> contracts;
    std::vector<TenantModel> tenants;
    std::optional<QSet<QString>> assignablePropertyIds;
};

// "Bole > Tower > Room 1": the names from the top ancestor down to the property; a parent chain
// that comes round again stops before the repeated property.
QString tenantPropertyPath(
    const std::vector<properties::PropertyModel> &properties, const QString &propertyId);

// The properties a tenant may be linked to: those of the set when there is one; else those no
// other tenant holds by an open contract or as its own place (the selected one always).
std::vector<properties::PropertyModel> assignableTenantProperties(const TenantEditorData &data,
    const std::optional<QString> &tenantId, const std::optional<QString> &selectedId);

// The page on which a tenant is added or edited: the four details (first name required; all
// trimmed, blank optional ones stored as none), the linked property (chosen for a new tenant and
// linked by its save; linked and unlinked at once for a stored one; locked while a lease is open),
// the tenant's picture and ID image (picked, replaced or removed, sent with the save) and one save. Every
// write goes to the page's own lease controller; the page reacts only to the answers of what it sent. Edits
// of a stored tenant keep it open; a created one closes it.
class TenantEditPage final : public QWidget {
    Q_OBJECT
public:
    enum class Operation { saveTenant, unlinkProperty, linkProperty };
    // Picks and prepares an image at most `maxDimension` on its longer side, near `targetSizeBytes`;
    // none when the user cancelled.
    using ImagePicker = std::function<QCoro::Task<std::optional<core::PreparedLocalMedia>>(
        int maxDimension, int targetSizeBytes)>;

    TenantEditPage(TenantEditorData data, leasing::LeaseBloc &leases, const routing::PageContext &context,
        ImagePicker pickImage = {}, QWidget *parent = nullptr);

    bool isEditing() const { return m_tenant.has_value(); }
    bool hasChanged() const { return m_changed; }
    const std::optional<TenantModel> &currentTenant() const { return m_tenant; }
    std::optional<QString> linkedPropertyId() const { return m_linkedPropertyId; }
    // The first name's message, empty while none shows.
    QString firstNameError() const;
    bool isPreparingImage() const { return m_preparingPicture || m_preparingId; }
    // What the editor offers, read again after a change made elsewhere: the stored tenant's fields the
    // user left take its values, what the user typed stays (and the page says so when it differs).
    // Held while the page's own write runs and taken after it.
    void takeStored(TenantEditorData data);
    // The stored tenant was changed elsewhere while the form holds input that differs from it.
    bool storedChanged() const { return m_storedChanged; }
    // Puts the stored tenant into the form in place of what the user typed and picked.
    void useStoredValues();

signals:
    // The editor is done; `changed`: something was saved while it was open.
    void closeRequested(bool changed);
    // The stored tenant should be read again (a read held while the page's own write ran).
    void storedWanted();

protected:
    // Save and Remove stay clear of the shell's phone bar.
    void resizeEvent(QResizeEvent *event) override;

private:
    // The four details as the form holds them, trimmed.
    struct Details {
        QString first, last, phone, business;
        bool operator==(const Details &) const = default;
    };
    static Details detailsOf(const TenantModel &tenant);
    Details typedDetails() const;
    void fillDetails(const Details &details);
    // The contract that locks the linked property, and the property linked, as the data has them.
    void findLink();
    void renderNotice();
    void buildDetails(QWidget *host);
    void buildProperty(QWidget *host);
    void buildFiles(QWidget *host);
    void renderFiles();
    void pick(bool picture);
    static QCoro::Task<> runPick(QPointer<TenantEditPage> self, bool picture);
    void removeImage(bool picture);
    void placeSections();
    void renderProperty();
    void retranslate();
    void restyle();
    void submit();
    void linkOrUnlink();
    void removeTenant();
    void onLeaseState();
    void setPending(std::optional<Operation> operation);
    std::optional<QString> effectiveLinkedPropertyId() const;
    std::optional<QString> selectedPropertyId() const;

    TenantEditorData m_data;
    leasing::LeaseBloc &m_leases;
    const routing::PageContext &m_context;
    std::optional<TenantModel> m_tenant;
    std::optional<ContractModel> m_activeContract;
    std::optional<QString> m_linkedPropertyId;
    std::optional<Operation> m_pending;
    bool m_removing = false;
    bool m_changed = false;
    bool m_closing = false;
    ImagePicker m_pickImage;
    std::optional<QByteArray> m_pictureBytes;
    std::optional<QByteArray> m_idBytes;
    bool m_removePicture = false;
    bool m_removeId = false;
    bool m_preparingPicture = false;
    bool m_preparingId = false;
    // The details as the form last took them from the store.
    Details m_applied;
    bool m_storedChanged = false;
    std::optional<TenantEditorData> m_heldStored;

    QBoxLayout *m_outer = nullptr;
    QWidget *m_notice = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_back = nullptr;
    QLabel *m_detailsTitle = nullptr;
    QLabel *m_detailsNote = nullptr;
    QLabel *m_firstNameLabel = nullptr;
    QLabel *m_lastNameLabel = nullptr;
    QLabel *m_phoneLabel = nullptr;
    QLabel *m_businessLabel = nullptr;
    QLineEdit *m_firstName = nullptr;
    QLineEdit *m_lastName = nullptr;
    QLineEdit *m_phone = nullptr;
    QLineEdit *m_business = nullptr;
    QLabel *m_firstNameError = nullptr;
    QLabel *m_propertyTitle = nullptr;
    QLabel *m_propertyBadge = nullptr;
    QLabel *m_propertyNote = nullptr;
    QLabel *m_lockedProperty = nullptr;
    QComboBox *m_propertyChoice = nullptr;
    QPushButton *m_link = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_save = nullptr;
    QLayout *m_actions = nullptr;
    QLabel *m_filesTitle = nullptr;
    QLabel *m_filesNote = nullptr;
    TenantMediaCard *m_pictureCard = nullptr;
    TenantMediaCard *m_idCard = nullptr;
    QWidget *m_filesSection = nullptr;
    QBoxLayout *m_sections = nullptr;
    QBoxLayout *m_cards = nullptr;
};

} // namespace lease
