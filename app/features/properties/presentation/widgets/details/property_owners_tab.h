#pragma once

#include "features/properties/presentation/pages/records/property_record_editor_page.h"
#include "features/properties/presentation/widgets/details/record_filter_row.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace routing {
class PageContext;
}

namespace properties {

// The owners of one top-level property, searched by name, email or phone and filtered to the primary
// or the other owners: a card per owner with its share and contact, each edited in the record editor
// shown in the tab's place (a new owner too); removing one asks first.
class PropertyOwnersTab : public QWidget {
    Q_OBJECT
public:
    PropertyOwnersTab(PropertyRecordServices services, PropertyModel property,
        const routing::PageContext &context, QWidget *parent = nullptr);
    ~PropertyOwnersTab() override;

    // The property as stored now; its owners are shown unless the editor is open over them.
    void setProperty(const PropertyModel &property);
    const std::vector<PropertyOwner> &owners() const { return m_owners; }
    // The owners that pass the status filter and the search, in the property's order.
    std::vector<PropertyOwner> shownOwners() const;
    // A search or a status filter is set.
    bool filtersActive() const;
    bool isEditorOpen() const { return m_editor != nullptr; }
    // Opens the inline editor on the owner, or on a new one.
    void openEditor(std::optional<QString> ownerId);

    // Told once the editor closed after a save, or an owner was removed; the host reads the
    // property again and hands it back through setProperty.
    std::function<void()> onChanged;

private:
    QWidget *buildToolbar();
    void renderToolbar();
    void setStatus(std::optional<bool> status);
    void render();
    QWidget *card(const PropertyOwner &owner, QWidget *parent);
    void finishEditor(bool saved);
    void askRemove(const PropertyOwner &owner);
    QCoro::Task<> remove(PropertyOwner owner);

    PropertyRecordServices m_services;
    PropertyModel m_property;
    std::vector<PropertyOwner> m_owners;
    const routing::PageContext &m_context;
    // Primary owners (true), the others (false) or all.
    std::optional<bool> m_status;
    bool m_busy = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QStackedWidget *m_stack = nullptr;
    QWidget *m_list = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLineEdit *m_search = nullptr;
    std::optional<RecordFilterRow> m_filters;
    QPointer<PropertyRecordEditorPage> m_editor;
};

} // namespace properties
