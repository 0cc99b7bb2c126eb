#include "core/kit/kit_accessible.h"

#include "core/kit/app_brand_icon.h"
#include "core/kit/app_rail_button.h"
#include "core/kit/crafted_menu.h"
#include "core/kit/details_card.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace core {

namespace {

class RailButtonInterface : public QAccessibleWidget {
public:
    explicit RailButtonInterface(AppRailButton *button) : QAccessibleWidget(button, QAccessible::Button) { }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return button()->label();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = button()->isSelected();
        s.checkable = true;
        s.checked = button()->isSelected();
        if (const auto expanded = button()->expanded()) {
            s.expandable = true;
            s.expanded = *expanded;
            s.collapsed = !*expanded;
        }
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && button()->isEnabled())
            button()->click();
    }

private:
    AppRailButton *button() const { return static_cast<AppRailButton *>(widget()); }
};

// A picture that says nothing a neighbouring text does not.
class DecorativeInterface : public QAccessibleWidget {
public:
    explicit DecorativeInterface(QWidget *w) : QAccessibleWidget(w, QAccessible::NoRole) { }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
};

// A painted card or row that runs its action when pressed: a button named as the card.
class TapTargetInterface : public QAccessibleWidget {
public:
    explicit TapTargetInterface(QWidget *w) : QAccessibleWidget(w, QAccessible::Button) { }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && widget()->isEnabled())
            QMetaObject::invokeMethod(widget(), "tapped");
    }
};

// The kit's menu: its panel reads as a popup menu, its rows as its items.
class MenuPanelInterface : public QAccessibleWidget {
public:
    explicit MenuPanelInterface(QWidget *w) : QAccessibleWidget(w, QAccessible::PopupMenu) { }
};

class MenuItemInterface : public QAccessibleWidget {
public:
    explicit MenuItemInterface(QAbstractButton *row) : QAccessibleWidget(row, QAccessible::MenuItem) { }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? row()->text() : name;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = widget()->property(KitAccessible::menuSubmenuProperty).toBool();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && row()->isEnabled())
            row()->click();
    }

private:
    QAbstractButton *row() const { return static_cast<QAbstractButton *>(widget()); }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("core::CraftedListTile")
        || (className == QLatin1String("core::DetailsCard")
            && static_cast<DetailsCard *>(object)->isTappable()))
        return new TapTargetInterface(static_cast<QWidget *>(object));
    if (className == QLatin1String("core::CraftedMenuPanel"))
        return new MenuPanelInterface(static_cast<QWidget *>(object));
    if (className == QLatin1String("QAbstractButton")
        && object->property(KitAccessible::menuItemProperty).toBool())
        return new MenuItemInterface(static_cast<QAbstractButton *>(object));
    if (className == QLatin1String("core::AppRailButton"))
        return new RailButtonInterface(static_cast<AppRailButton *>(object));
    if (className == QLatin1String("core::AppBrandIcon"))
        return new DecorativeInterface(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

void KitAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void KitAccessible::notifyStateChanged(QWidget *widget)
{
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    changed.selected = true;
    changed.checked = true;
    changed.expanded = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace core
