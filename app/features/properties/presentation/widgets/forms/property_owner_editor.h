#pragma once

#include "features/properties/presentation/widgets/forms/property_form_state.h"

#include <QWidget>

class QCheckBox;
class QLabel;

namespace core {
class CraftedTextFormField;
}

namespace properties {

class PropertyActionButton;

// The add or edit form of one owner, with the combined-share rule over the other owners. It
// emits `saved` with the owner only when every check passes; otherwise the messages stand beside
// their fields and nothing is emitted.
class PropertyOwnerEditor : public QWidget {
    Q_OBJECT
public:
    // `typed` carries what was typed into an editor this one replaces.
    PropertyOwnerEditor(std::vector<PropertyOwner> owners, std::optional<PropertyOwner> owner,
        std::optional<PropertyOwnerDraft> typed = std::nullopt, QWidget *parent = nullptr);
    bool isAdding() const { return m_adding; }
    PropertyOwnerDraft draft() const;
    // Checks and, when the owner may be kept, emits `saved`.
    void save();

signals:
    void saved(const properties::PropertyOwner &owner);
    void cancelled();

private:
    std::vector<PropertyOwner> m_owners;
    bool m_adding;
    QString m_id;
    core::CraftedTextFormField *m_name, *m_email, *m_phone, *m_share;
    QCheckBox *m_primary;
    QLabel *m_error;
};

} // namespace properties
