#pragma once

#include "core/enums.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace properties {

// The choice between adding one property and many at once, for the level the user adds to.
class AddPropertyOptionsSheet final : public QWidget {
    Q_OBJECT
public:
    struct BulkOptionData {
        char32_t icon = 0;
        QString title;
        QString description;
        core::PropertyType sheetType = core::PropertyType::site; // the level the bulk sheet opens at
    };
    static constexpr int sideBySideWidth = 640;

    AddPropertyOptionsSheet(core::PropertyType propertyType, std::optional<QString> parentId,
        std::function<void()> onSingleCreate, std::function<void()> onBulkCreate, QWidget *parent = nullptr);

    static BulkOptionData bulkOptionData(core::PropertyType propertyType);
    // "Add Single Property Unit" for a site, else with the level's name.
    static QString singleTitle(core::PropertyType propertyType);
    // The modal's title: "Add Property", "Add Building", ...
    static QString title(std::optional<core::PropertyType> propertyType);
    bool sideBySide() const { return m_sideBySide; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void place();

    core::PropertyType m_type;
    std::optional<QString> m_parentId;
    std::function<void()> m_onSingle, m_onBulk;
    QWidget *m_single = nullptr, *m_bulk = nullptr;
    bool m_sideBySide = false;
    bool m_placed = false;
};

} // namespace properties
