#pragma once

#include "core/enums.h"
#include "core/kit/crafted_menu.h"

#include <QWidget>

#include <functional>

namespace properties {

// The round "more" button of a property card and its menu: edit, tenant, lease, ledger, public
// listing, delete. Entries without a callback (edit, public listing) are left out.
class PropertyPopupMenu : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<void()> onDelete, onLease, onTenant, onLedger;
        std::function<void()> onEdit, onPublicListing; // optional
        QString propertyId;
        // Names the button for a screen reader ("More actions for Tower A").
        QString propertyName;
        core::PropertyType propertyType = core::PropertyType::site;
        bool hasTenant = false;
        // A lease of the loaded lease list has a contract on this property (id and level).
        bool hasLease = false;
        bool bordered = false;
        bool dark = false; // drawn dark, over a picture
    };
    explicit PropertyPopupMenu(Options options, QWidget *parent = nullptr);

    static QList<core::CraftedMenuEntry> entries(const Options &options);
    core::CraftedMenu *menu() const { return m_menu; }
    QAbstractButton *trigger() const;
    QSize sizeHint() const override { return {38, 38}; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Options m_options;
    core::CraftedMenu *m_menu;
};

} // namespace properties
