#pragma once

#include "config/router/page_context.h"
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

namespace properties {

class PropertyActionButton;
class RentalTermsFields;

// The rental terms tab of one property: its own grace period, late fee and deposit over what it
// would inherit, edited and saved as one policy. A root property offers no inherit; its terms left on
// inherit read as none. Reads again in place when property data changes (a hidden tab once shown):
// the terms the user left take the stored ones, those the user changed stay, and the tab says so
// when the stored ones changed under them.
class PropertyRentalTermsTab : public QWidget {
    Q_OBJECT
public:
    using StoreFactory = std::function<std::shared_ptr<PropertyRentalTermsAccess>()>;

    PropertyRentalTermsTab(QString propertyId, StoreFactory store, const routing::PageContext &context,
        QString currencyCode, QWidget *parent = nullptr);
    ~PropertyRentalTermsTab() override;

    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    bool isDirty() const { return m_dirty; }
    const lease::RentalPolicy &editedPolicy() const { return m_edited; }
    std::optional<QString> errorKey() const { return m_error; }
    // The stored terms changed elsewhere while the tab holds edits that differ from them.
    bool storedChanged() const { return m_storedChanged; }
    // Puts the stored terms into the editor in place of the user's edits.
    void useStoredValues();

    QCoro::Task<> load();
    QCoro::Task<> save();

    // Told the stored property after every save.
    std::function<void(const PropertyModel &)> onSaved;

private:
    // `inPlace`: the terms shown stay while they are read and are drawn again only when they changed.
    QCoro::Task<> read(bool inPlace);
    void readAgain(const routing::PageChange &change);
    // The stored policy as the editor starts from it.
    lease::RentalPolicy storedPolicy(const RentalTermsSnapshot &terms) const;
    void takeStored(RentalTermsSnapshot terms, bool inPlace);
    void render();
    bool isRoot() const;

    QString m_propertyId;
    StoreFactory m_storeFactory;
    std::shared_ptr<PropertyRentalTermsAccess> m_store;
    routing::PageContext m_context;
    QString m_currencyCode;
    std::optional<RentalTermsSnapshot> m_terms;
    lease::RentalPolicy m_edited;
    bool m_loading = true;
    bool m_saving = false;
    bool m_dirty = false;
    bool m_storedChanged = false;
    std::optional<QString> m_error;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_body = nullptr;
    QPointer<RentalTermsFields> m_fields;
    PropertyActionButton *m_saveButton = nullptr;
};

} // namespace properties
