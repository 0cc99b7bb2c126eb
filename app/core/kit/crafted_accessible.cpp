/*
 * Connects the kit's painted widgets to Qt's accessibility layer. Once install() has registered
 * factory(), Qt hands it a class name and an object, and it answers with a combo box, dialog or
 * alert interface, or with null so that Qt looks further. DropdownInterface keeps no state of its
 * own and reads the live field at each query, so its answers cannot go stale. The announce
 * functions only post events about a change; the details are then read through the interface.
 */
#include "core/kit/crafted_accessible.h"

#include "core/kit/crafted_dropdown_field.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <mutex>

namespace core {

namespace {

class DropdownInterface : public QAccessibleWidget {
public:
    explicit DropdownInterface(CraftedDropdownField *field) : QAccessibleWidget(field, QAccessible::ComboBox)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        // An invalid value reads as empty text. Other kinds of text, such as the name, are left to
        // the base class.
        if (t == QAccessible::Value)
            return field()->value().isValid() ? field()->triggerText(field()->value()) : QString();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // The field can be disabled through its options while the widget itself is enabled, so
        // either one counts. Focusable is derived from the result and cannot contradict it.
        s.disabled = s.disabled || !field()->options().enabled;
        s.focusable = !s.disabled;
        s.expandable = true;
        s.expanded = field()->isOpen();
        s.collapsed = !field()->isOpen();
        s.hasPopup = true;
        return s;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == showMenuAction() || name == pressAction())
            field()->requestOpen();
    }

private:
    CraftedDropdownField *field() const { return static_cast<CraftedDropdownField *>(widget()); }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return nullptr;
    // Names are compared in full, namespace included, as the meta-object spells them. After a null
    // answer Qt retries with the base class's name, so a subclass with its own meta-object still
    // ends up here.
    if (className == QLatin1String("core::CraftedDropdownField"))
        return new DropdownInterface(static_cast<CraftedDropdownField *>(w));
    if (className == QLatin1String("core::CraftedDialog")
        || className == QLatin1String("core::CraftedBottomSheet"))
        return new QAccessibleWidget(w, QAccessible::Dialog);
    if (className == QLatin1String("core::ToastCard") || className == QLatin1String("core::FlushBar")
        || className == QLatin1String("core::SnackBar"))
        return new QAccessibleWidget(w, QAccessible::AlertMessage);
    return nullptr;
}

void send(QWidget *widget, QAccessible::Event type)
{
    if (!widget)
        return;
    QAccessibleEvent event(widget, type);
    QAccessible::updateAccessibility(&event);
}

} // namespace

void CraftedAccessible::install()
{
    // Once per process: a factory installed twice would be asked twice.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(factory); });
}

void CraftedAccessible::announceDialog(QWidget *surface)
{
    send(surface, QAccessible::DialogStart);
}

void CraftedAccessible::announceAlert(QWidget *message)
{
    send(message, QAccessible::Alert);
}

void CraftedAccessible::announceValue(QWidget *control)
{
    if (!control)
        return;
    // The value is read from the Qt property at this moment, so the control must have stored its
    // new value before the call.
    QAccessibleValueChangeEvent event(control, control->property("value"));
    QAccessible::updateAccessibility(&event);
}

void CraftedAccessible::announceExpanded(QWidget *control)
{
    if (!control)
        return;
    QAccessible::State changed;
    // These bits say which states changed, not what they are now. state() flips expanded and
    // collapsed together, so both are set for an opening as well as for a closing.
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(control, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace core
