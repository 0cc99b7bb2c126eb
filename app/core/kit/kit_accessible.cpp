#include "core/kit/kit_accessible.h"

#include "core/kit/app_brand_icon.h"
#include "core/kit/app_rail_button.h"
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

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("core::CraftedListTile")
        || (className == QLatin1String("core::DetailsCard")
            && static_cast<DetailsCard *>(object)->isTappable()))
        return new TapTargetInterface(static_cast<QWidget *>(object));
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
