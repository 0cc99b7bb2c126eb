/*
 * Presents the reminder cards to assistive technology as a three-level tree: the list, an item for
 * a card, and the parts of that card as buttons. Nodes store just the list pointer and positions,
 * and work out names, states and rectangles from the model and delegate on every query, so they
 * follow the data without being told of changes. Children are registered with Qt when first asked
 * for, and the parent keeps their ids and deletes them in its destructor. A press leaves through
 * the delegate's partClicked signal, so the page handles it like a click on the drawn card.
 */
#include "features/reminders/presentation/widgets/reminder_list_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <map>
#include <mutex>
#include <vector>

namespace lease {

// The position in this list is the identity of a part: PartInterface stores an index and looks it
// up here again on each query. With two chips that open a place, a card with a phone has 2 + 2 + 2
// + 1 = 7 actions and the payment at index 6; without a phone it has 5 and the payment at index 4.
QList<ReminderCardAction> reminderCardActions(
    const pms::ReminderReadRow &row, const ReminderText &text, bool busy)
{
    QList<ReminderCardAction> actions;
    actions.append({ReminderCardPart::tenant, -1, text(QStringLiteral("tenantDetails"))});
    actions.append({ReminderCardPart::editTenant, -1, text(QStringLiteral("editTenant"))});
    // A chip with step -1 opens nothing, so it gets no button here, although the card still draws
    // it.
    for (const ReminderPathChip &chip : reminderPathChips(row, text))
        if (chip.step >= 0)
            actions.append({ReminderCardPart::property, chip.step,
                text(QStringLiteral("reminderShowPlace")).replace(QStringLiteral("{0}"), chip.name)});
    // A missing number and one of nothing but spaces both count as no phone.
    if (!row.tenant.tenantPhone.value_or(QString()).trimmed().isEmpty()) {
        actions.append({ReminderCardPart::message, -1, text(QStringLiteral("message"))});
        actions.append({ReminderCardPart::call, -1, text(QStringLiteral("call"))});
    }
    // While a payment is under way the entry stays in the list and is merely disabled, so the
    // number of children does not change under a reader.
    actions.append({ReminderCardPart::payment, -1,
        text(reminderComplete(row) ? QStringLiteral("actionRequired") : QStringLiteral("recordPayment")),
        !busy});
    return actions;
}

namespace {

// The model type is a template instance, which cannot carry Q_OBJECT, so dynamic_cast has to
// recognise it. The result is null for a list that is gone, has no model or has one of another
// kind.
const ReminderListModel *modelOf(const CardGridView *list)
{
    return list ? dynamic_cast<const ReminderListModel *>(list->model()) : nullptr;
}

ReminderCardDelegate *delegateOf(const CardGridView *list)
{
    return list ? qobject_cast<ReminderCardDelegate *>(list->itemDelegate()) : nullptr;
}

// The screen rectangle of a row's card.
QRect cardRect(const CardGridView *list, int row)
{
    // A row that has left the model gives an empty rectangle.
    const ReminderListModel *model = modelOf(list);
    if (!model || row < 0 || row >= model->rowCount())
        return {};
    // visualRect answers in viewport coordinates while accessibility wants screen coordinates, so
    // the corner is mapped through the viewport and not through the list itself.
    const QRect cell = list->visualRect(model->index(row));
    return QRect(list->viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

// Builds the actions afresh for each call. A missing model, delegate or row gives an empty list,
// and callers read it with value(), which then yields a default action: part card, no name.
QList<ReminderCardAction> actionsOf(const CardGridView *list, int row)
{
    const ReminderListModel *model = modelOf(list);
    const ReminderCardDelegate *delegate = delegateOf(list);
    if (!model || !delegate || row < 0 || row >= model->rowCount())
        return {};
    const pms::ReminderReadRow &data = model->rowAt(row);
    return reminderCardActions(data, delegate->text(), delegate->isBusy(data));
}

// One part of a card: a button that a press action sends to the page as a click on that part.
class PartInterface final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Stores positions, not the reminder itself: after the model changes, the same object speaks
    // for whatever the row and index now hold.
    PartInterface(CardGridView *list, int row, int index) : m_list(list), m_row(row), m_index(index) { }

    // Turns false when the list is destroyed, the row goes or the card loses parts, for example
    // index 6 after a phone is removed and 5 actions remain.
    bool isValid() const override { return m_list && m_index < actionsOf(m_list, m_row).size(); }
    // No QObject stands behind a part, so the window, parent and rectangle have to come from the
    // list.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return {};
        return actionsOf(m_list, m_row).value(m_index).name;
    }
    void setText(QAccessible::Text, const QString &) override { }
    // This is the rectangle of the whole card, shared by its parts.
    QRect rect() const override { return cardRect(m_list, m_row); }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.disabled = !actionsOf(m_list, m_row).value(m_index).enabled;
        return s;
    }
    // The cast matters: the action base lies at its own address within the object, and the caller
    // gets a bare void pointer that it reads as that interface.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        if (name != pressAction())
            return;
        // The action is looked up at the moment of the press, so a payment that has become busy
        // since the button was announced is not sent. A part that no longer exists comes back as
        // the default action, whose part is card, and the test below stops it.
        const ReminderCardAction action = actionsOf(m_list, m_row).value(m_index);
        ReminderCardDelegate *delegate = delegateOf(m_list);
        if (delegate && action.enabled && action.part != ReminderCardPart::card)
            emit delegate->partClicked(m_row, action.part, action.step);
    }

private:
    QPointer<CardGridView> m_list;
    int m_row;
    int m_index;
};

// One card: a list item named as the card reads, its parts its children.
class ItemInterface final : public QAccessibleInterface {
public:
    ItemInterface(CardGridView *list, int row) : m_list(list), m_row(row) { }
    // Registered interfaces belong to Qt's cache and outlive this object unless they are deleted
    // by id.
    ~ItemInterface() override
    {
        for (QAccessible::Id id : m_parts)
            QAccessible::deleteAccessibleInterface(id);
    }

    int row() const { return m_row; }
    bool isValid() const override
    {
        const ReminderListModel *model = modelOf(m_list);
        return model && m_row < model->rowCount();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_list); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Fills the gap up to the index so that slot i holds part i: a first call with index 3
        // registers parts 0 to 3. Slots are kept when the card loses parts; the range check above
        // then stops them from being handed out.
        while (qsizetype(m_parts.size()) <= index)
            m_parts.push_back(QAccessible::registerAccessibleInterface(
                new PartInterface(m_list, m_row, int(m_parts.size()))));
        return QAccessible::accessibleInterface(m_parts[std::size_t(index)]);
    }
    // Counted from the actions and not from m_parts, which holds just the parts asked for so far.
    int childCount() const override { return int(actionsOf(m_list, m_row).size()); }
    // Finds a part by pointer among those already registered and does not create one.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (std::size_t i = 0; i < m_parts.size(); ++i)
            if (QAccessible::accessibleInterface(m_parts[i]) == child)
                return int(i);
        return -1;
    }
    QString text(QAccessible::Text t) const override
    {
        const ReminderListModel *model = modelOf(m_list);
        if (t != QAccessible::Name || !model || m_row >= model->rowCount())
            return {};
        return model->index(m_row).data(Qt::AccessibleTextRole).toString();
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override { return cardRect(m_list, m_row); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.focusable = true;
        s.selectable = true;
        const ReminderListModel *model = modelOf(m_list);
        if (m_list && model && m_row < model->rowCount()) {
            // The current card counts as focused only while the list has the keyboard focus; its
            // selection is reported regardless of focus.
            const bool current = m_list->currentIndex().row() == m_row;
            s.focused = current && m_list->hasFocus();
            s.selected = m_list->selectionModel() && m_list->selectionModel()->isRowSelected(m_row);
        }
        return s;
    }

private:
    QPointer<CardGridView> m_list;
    int m_row;
    // Ids by part index, mutable because the const child() fills them on demand.
    mutable std::vector<QAccessible::Id> m_parts;
};

// Goes through the list's child(), which returns the item already registered for the row, so that
// parent and child agree on one object. A row out of range gives null.
QAccessibleInterface *PartInterface::parent() const
{
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(m_list);
    return list ? list->child(m_row) : nullptr;
}

// The list: its cards as children, by row.
class ListInterface final : public QAccessibleWidget {
public:
    explicit ListInterface(CardGridView *list) : QAccessibleWidget(list, QAccessible::List) { }
    // Deleting an item runs its destructor, which in turn deletes its parts.
    ~ListInterface() override
    {
        for (const auto &[row, id] : m_items)
            QAccessible::deleteAccessibleInterface(id);
    }

    // The static cast holds because the factory creates this interface for a CardGridView and
    // nothing else.
    CardGridView *list() const { return static_cast<CardGridView *>(widget()); }
    int childCount() const override
    {
        const ReminderListModel *model = modelOf(list());
        return model ? model->rowCount() : 0;
    }
    // Registers just the row asked for: a request for row 40 adds one entry, not 41. An entry
    // stays for the life of the list and stands for the position, so it reads whichever reminder
    // is in that row now.
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        auto found = m_items.find(index);
        if (found == m_items.end())
            found = m_items
                        .emplace(
                            index, QAccessible::registerAccessibleInterface(new ItemInterface(list(), index)))
                        .first;
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (const auto &[row, id] : m_items)
            if (QAccessible::accessibleInterface(id) == child)
                return row;
        return -1;
    }
    // The point arrives in screen coordinates. The answer is the card and never one of its parts,
    // as those have no rectangles of their own; a point between cards gives null.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint at = list()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = list()->indexAt(at);
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = list()->currentIndex();
        return list()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    mutable std::map<int, QAccessible::Id> m_items;
};

// Null leaves the object to the other factories, so other widgets keep their usual interface. The
// object name must be set before the first accessibility query, because Qt keeps the interface it
// first gets for an object.
QAccessibleInterface *reminderListFactory(const QString &, QObject *object)
{
    auto *list = qobject_cast<CardGridView *>(object);
    if (!list || list->objectName() != QLatin1String("reminderList"))
        return nullptr;
    return new ListInterface(list);
}

} // namespace

void installReminderListAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(reminderListFactory); });
}

} // namespace lease
