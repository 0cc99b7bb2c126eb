#pragma once

#include "features/properties/presentation/widgets/forms/property_form_state.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace catalogue {
class PropertyBloc;
}

namespace core {
class CraftedTextFormField;
}

namespace properties {

class PropertyActionButton;
class PropertyOwnerEditor;

// The create and edit form of one property: name, level, address, area, rooms, condition, listing
// and, for a property without a parent, its owners. Bad input is named beside its field and sends
// nothing; a good form goes to the property controller as one create or edit (owners entered before
// the first save go with the create). Owner changes of a stored property go one by one.
class PropertyFormSheet : public QWidget {
    Q_OBJECT
public:
    PropertyFormSheet(catalogue::PropertyBloc &bloc, PropertyFormState state, QWidget *parent = nullptr);
    ~PropertyFormSheet() override;

    const PropertyFormState &state() const { return m_state; }
    // Reads the inputs into the state.
    void collect();
    // Checks, and sends the create or edit when the form saves.
    void submit();
    bool isSaving() const { return m_saving; }
    // Whether a property without a parent lists its owners here (a page that shows them on a tab
    // of their own hides them).
    void setOwnersShown(bool shown);
    // Takes the stored row as it is now (owners, terms, pictures, listing written elsewhere) under
    // what was typed, so that a save replaces only the form's fields.
    void refreshStored(const Property &property);
    // Called once the controller has stored the property.
    std::function<void(const Property &)> onSaved;
    // Reads the stored row again just before an edit is sent, so that the edit replaces only the
    // form's fields on it; none: the property is gone.
    std::function<QCoro::Task<std::optional<Property>>()> readStored;

private:
    void build();
    void rebuildOwners();
    void openOwnerEditor(std::optional<PropertyOwner> owner);
    void removeOwner(const PropertyOwner &owner);
    void onBlocState();
    void setSaving(bool saving);
    bool isStored() const;
    QCoro::Task<> sendEdit();

    catalogue::PropertyBloc &m_bloc;
    PropertyFormState m_state;
    QString m_scope;
    bool m_saving = false;
    bool m_ownersShown = true;
    core::CraftedTextFormField *m_name = nullptr, *m_address = nullptr, *m_area = nullptr,
                               *m_bedrooms = nullptr, *m_bathrooms = nullptr, *m_price = nullptr,
                               *m_currency = nullptr;
    QList<QWidget *> m_typeTiles;
    QLabel *m_typeError = nullptr, *m_ownersError = nullptr, *m_formError = nullptr;
    QComboBox *m_condition = nullptr, *m_purpose = nullptr, *m_period = nullptr;
    QWidget *m_ownersBox = nullptr;
    QVBoxLayout *m_ownersList = nullptr;
    QPointer<PropertyOwnerEditor> m_editor;
    std::optional<PropertyOwnerDraft> m_typedOwner;
    PropertyActionButton *m_save = nullptr;
};

} // namespace properties
