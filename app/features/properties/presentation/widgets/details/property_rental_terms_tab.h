#pragma once

#include "core/broadcast.h"
#include "features/lease/domain/entities/rental_policy.h"
#include "features/properties/domain/queries/property_rental_terms_access.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace core {
class DataChangeNotifier;
class UserSession;
} // namespace core

namespace properties {

class PropertyActionButton;
class RentalTermsFields;

// The rental terms tab of one property: its own grace period, late fee and deposit over what it
// would inherit, edited and saved as one policy. A root property offers no inherit; its terms left on
// inherit read as none. Reloads when property data changes, unless an edit is pending.
class PropertyRentalTermsTab : public QWidget {
    Q_OBJECT
public:
    using StoreFactory = std::function<std::shared_ptr<PropertyRentalTermsAccess>()>;

    PropertyRentalTermsTab(QString propertyId, StoreFactory store, core::UserSession &session,
        core::DataChangeNotifier &notifier, QString currencyCode, QWidget *parent = nullptr);
    ~PropertyRentalTermsTab() override;

    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    bool isDirty() const { return m_dirty; }
    const lease::RentalPolicy &editedPolicy() const { return m_edited; }
    std::optional<QString> errorKey() const { return m_error; }

    QCoro::Task<> load();
    QCoro::Task<> save();

    // Told the stored property after every save.
    std::function<void(const PropertyModel &)> onSaved;

private:
    void render();
    bool isRoot() const;

    QString m_propertyId;
    StoreFactory m_storeFactory;
    std::shared_ptr<PropertyRentalTermsAccess> m_store;
    core::UserSession &m_session;
    QString m_currencyCode;
    std::optional<RentalTermsSnapshot> m_terms;
    lease::RentalPolicy m_edited;
    bool m_loading = true;
    bool m_saving = false;
    bool m_dirty = false;
    std::optional<QString> m_error;
    quint64 m_generation = 0;
    QString m_signature;
    core::Subscription m_dataChanges;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_body = nullptr;
    QPointer<RentalTermsFields> m_fields;
    PropertyActionButton *m_saveButton = nullptr;
};

} // namespace properties
