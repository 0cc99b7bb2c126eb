/*
 * Gives Qt's accessibility layer a description of widgets that paint themselves and so expose
 * nothing by default. Qt passes each queried object to the factory, which picks an interface by
 * class name or by dynamic properties set on the widget. The interfaces hold no state of their
 * own: names, checked and expanded flags are read from the widget at every query, so a change on
 * the widget shows up at the next query. Presses travel the other way, from doAction into the
 * widget's click, signal, key handler or segment choice. The factory has to be installed before a
 * widget is first queried, because Qt keeps the interface it got then.
 */
#include "core/kit/kit_accessible.h"

#include "core/kit/app_brand_icon.h"
#include "core/kit/app_rail_button.h"
#include "core/kit/crafted_menu.h"
#include "core/kit/details_card.h"
#include "core/kit/small_controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

namespace core {

namespace {

// The name, selection and expansion come from the rail button itself, so nothing here has to be
// updated when they change.
class RailButtonInterface : public QAccessibleWidget {
public:
    explicit RailButtonInterface(AppRailButton *button) : QAccessibleWidget(button, QAccessible::Button) { }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return button()->label();
        return QAccessibleWidget::text(t);
    }
    // Selection is reported twice, as selected and as checked, so a reader that announces just one
    // of the two still tells it.
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = button()->isSelected();
        s.checkable = true;
        s.checked = button()->isSelected();
        // The value is optional: an empty one means the button opens nothing, and none of the
        // three flags is set. When present, expanded and collapsed are exact opposites; false
        // gives expandable and collapsed.
        if (const auto expanded = button()->expanded()) {
            s.expandable = true;
            s.expanded = *expanded;
            s.collapsed = !*expanded;
        }
        return s;
    }
    // Replaces the base list, so press is the single action offered; the same list is used by the
    // other pressable interfaces here.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && button()->isEnabled())
            button()->click();
    }

private:
    // The cast is unchecked; it holds because the constructor accepts nothing but an
    // AppRailButton.
    AppRailButton *button() const { return static_cast<AppRailButton *>(widget()); }
};

// A picture that says nothing a neighbouring text does not.
class DecorativeInterface : public QAccessibleWidget {
public:
    explicit DecorativeInterface(QWidget *w) : QAccessibleWidget(w, QAccessible::NoRole) { }
    QAccessible::State state() const override
    {
        // Starts from the base state and overrides two flags, so the picture is skipped even while
        // it is visible on screen.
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
        // The member is looked up by name at run time, so a widget given this interface needs an
        // invokable or signal called tapped without required arguments. Renaming it there still
        // compiles, but the press then does nothing except log a warning.
        if (name == pressAction() && widget()->isEnabled())
            QMetaObject::invokeMethod(widget(), "tapped");
    }
};

// The kit's menu: its panel reads as a popup menu, its rows as its items.
class MenuPanelInterface : public QAccessibleWidget {
public:
    explicit MenuPanelInterface(QWidget *w) : QAccessibleWidget(w, QAccessible::PopupMenu) { }
};

// A row of the menu, recognised by its property and not by its class. It needs a QAbstractButton
// for its text and click.
class MenuItemInterface : public QAccessibleWidget {
public:
    explicit MenuItemInterface(QAbstractButton *row) : QAccessibleWidget(row, QAccessible::MenuItem) { }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            // An explicit accessible name wins over the button's text, so a row painted with a
            // short or empty text can still be read in full.
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? row()->text() : name;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // An unset property is an invalid variant, which converts to false, so plain rows need not
        // set it.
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

// A painted control that is pressed like a button and tells its checked or expanded state.
class StatefulButtonInterface : public QAccessibleWidget {
public:
    explicit StatefulButtonInterface(QWidget *w) : QAccessibleWidget(w, QAccessible::Button) { }
    QString text(QAccessible::Text t) const override
    {
        // Just the case without an accessible name is handled here, by falling back to the
        // button's text; a widget that is no button goes on to the base class, as does any other
        // kind of text.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (auto *button = qobject_cast<QAbstractButton *>(widget()))
                return button->text();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Validity and value carry different facts. With the property unset the control is not
        // checkable at all; set to false it is checkable and unchecked. The expanded property
        // below works the same way, while the popup flag has no such third case.
        const QVariant checked = widget()->property(KitAccessible::checkedProperty);
        if (checked.isValid()) {
            s.checkable = true;
            s.checked = checked.toBool();
        }
        s.hasPopup = widget()->property(KitAccessible::hasPopupProperty).toBool();
        const QVariant expanded = widget()->property(KitAccessible::expandedProperty);
        if (expanded.isValid()) {
            s.expandable = true;
            s.expanded = expanded.toBool();
            s.collapsed = !expanded.toBool();
        }
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name != pressAction() || !widget()->isEnabled())
            return;
        // A real button is clicked, which runs its usual signals. Any other widget gets a Space
        // key press instead, so it must handle that key in its own key handler; no release
        // follows.
        if (auto *button = qobject_cast<QAbstractButton *>(widget())) {
            button->click();
            return;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        // The event is delivered before the call returns, which is why it can live on the stack.
        QCoreApplication::sendEvent(widget(), &press);
    }
};

// One segment of a segmented toggle: a radio button that is checked while its segment is chosen.
class SegmentInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SegmentInterface(CraftedSegmentedToggle *toggle, int index) : m_toggle(toggle), m_index(index) { }
    // The pointer is cleared when the toggle is destroyed, and the index can run past the end if
    // segments are removed. With 3 segments, index 2 is valid; after a drop to 2 it is not.
    // Methods that use segment data check this first.
    bool isValid() const override { return m_toggle && m_index < m_toggle->segmentCount(); }
    // A segment is painted by the toggle and has no QObject of its own, so Qt can reach it just
    // through its registered id and its parent.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_toggle ? m_toggle->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_toggle); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::RadioButton; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? m_toggle->segmentLabel(m_index) : QString();
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // The fractional segment is widened to whole pixels before it is moved to screen
        // coordinates: a left edge of 10.5 and a right edge of 20.2 become 10 and 21, a width of
        // 11.
        const QRect r = m_toggle->segmentRect(m_index).toAlignedRect();
        return QRect(m_toggle->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.checkable = true;
        s.checked = m_toggle->selectedIndex() == m_index;
        s.focusable = true;
        // Keyboard focus belongs to the toggle as a whole; the segment at its focus index reports
        // it. That may differ from the chosen segment, which is the checked one.
        s.focused = m_toggle->hasFocus() && m_toggle->focusIndex() == m_index;
        s.disabled = !m_toggle->isEnabled();
        s.invisible = !m_toggle->isVisible();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters because this class has two bases: the action part lies at another
        // address than the object itself, and the caller reads the returned pointer as the action
        // interface.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && isValid() && m_toggle->isEnabled())
            m_toggle->choose(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<CraftedSegmentedToggle> m_toggle;
    int m_index;
};

// The toggle reads as a group of radio buttons, one per segment.
class SegmentedToggleInterface : public QAccessibleWidget {
public:
    explicit SegmentedToggleInterface(CraftedSegmentedToggle *toggle)
        : QAccessibleWidget(toggle, QAccessible::Grouping)
    {
        // Registering each segment hands it to Qt's interface registry, and just the id is kept
        // here. The list is fixed at this moment: later changes of the segment count do not add or
        // remove children.
        for (int i = 0; i < toggle->segmentCount(); ++i)
            m_segments.append(QAccessible::uniqueId(new SegmentInterface(toggle, i)));
    }
    ~SegmentedToggleInterface() override
    {
        // The segments have no QObject whose destruction would release them, so they would stay
        // registered if they were not deleted here by id.
        for (const QAccessible::Id id : m_segments)
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return int(m_segments.size()); }
    QAccessibleInterface *child(int index) const override
    {
        // An index outside the list, including -1, gives null.
        return index >= 0 && index < m_segments.size() ? QAccessible::accessibleInterface(m_segments[index])
                                                       : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < m_segments.size(); ++i) {
            // Comparing pointers is enough, since the registry returns the same object for an id
            // as long as it is registered.
            if (QAccessible::accessibleInterface(m_segments[i]) == child)
                return i;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < m_segments.size(); ++i) {
            // Both the point and the rectangles are in screen coordinates. A segment that is no
            // longer valid has an empty rectangle and so contains no point.
            if (child(i)->rect().contains(x, y))
                return child(i);
        }
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        auto *toggle = static_cast<CraftedSegmentedToggle *>(widget());
        // Uses the same two conditions as a segment's focused flag, so the child named here is the
        // one that reports focus.
        return toggle->hasFocus() ? child(toggle->focusIndex()) : nullptr;
    }

private:
    QList<QAccessible::Id> m_segments;
};

// Qt calls this with the object's own class name first and then with the names of its base classes
// until an interface is returned. Null means that this name is not handled and the search goes on.
// The exact names must include the namespace, as the meta-object gives them.
QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("core::CraftedSegmentedToggle"))
        return new SegmentedToggleInterface(static_cast<CraftedSegmentedToggle *>(object));
    // Whether a card is tappable is asked when its interface is created; a card that is not falls
    // through to the later checks.
    if (className == QLatin1String("core::CraftedListTile")
        || (className == QLatin1String("core::DetailsCard")
            && static_cast<DetailsCard *>(object)->isTappable()))
        return new TapTargetInterface(static_cast<QWidget *>(object));
    if (className == QLatin1String("core::CraftedMenuPanel"))
        return new MenuPanelInterface(static_cast<QWidget *>(object));
    // Matches at the base-class step, so a row of any subclass is found here unless an earlier
    // step already gave it an interface.
    if (className == QLatin1String("QAbstractButton")
        && object->property(KitAccessible::menuItemProperty).toBool())
        return new MenuItemInterface(static_cast<QAbstractButton *>(object));
    if (className == QLatin1String("core::AppRailButton"))
        return new RailButtonInterface(static_cast<AppRailButton *>(object));
    if (className == QLatin1String("core::AppBrandIcon"))
        return new DecorativeInterface(static_cast<QWidget *>(object));
    // Accepts just the object's own class name, the first one tried. This puts the marked widget
    // ahead of the interfaces Qt has for its base classes, such as the one for ordinary buttons.
    if (object->isWidgetType() && className == QLatin1String(object->metaObject()->className())
        && object->property(KitAccessible::buttonProperty).toBool())
        return new StatefulButtonInterface(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

void KitAccessible::install()
{
    // The initialiser of a static local runs at the first call; later calls find it done and do
    // nothing.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void KitAccessible::setState(QWidget *widget, const char *property, bool value)
{
    // An unset property differs from false, so a first call with false is still stored and
    // announced. That first write is what makes a control checkable or expandable; repeating the
    // same value sends nothing.
    if (widget->property(property) == QVariant(value))
        return;
    widget->setProperty(property, value);
    notifyStateChanged(widget);
}

void KitAccessible::notifyStateChanged(QWidget *widget)
{
    // Without an active assistive client there is no one to tell, and the event is not built.
    if (!QAccessible::isActive())
        return;
    // These flags tell which states may have changed, not their new values; the listener reads
    // those from the interface. All three are named because the caller does not say which one it
    // was.
    QAccessible::State changed;
    changed.selected = true;
    changed.checked = true;
    changed.expanded = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace core
