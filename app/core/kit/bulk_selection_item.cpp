/*
 * Wraps a card so that it can be picked while its list is in selection mode. The item lays a
 * tinted layer and a check box over the card and sends clicks on either to the controller, whose
 * changed signal calls refresh() to show the new state; neither overlay stores a selection itself.
 * Outside selection mode both are hidden and the card gets its mouse input back.
 * BulkSelectionScope attaches a controller to a root widget, so that cards further down can find
 * it through their parents and be wrapped.
 */
#include "core/kit/bulk_selection_item.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"
#include "core/service/bulk_selection_controller.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVariant>

namespace core {

// Covers the whole card, so a click anywhere on it toggles the record instead of triggering the
// card's own controls.
class BulkSelectionItem::Layer : public QWidget {
public:
    explicit Layer(BulkSelectionItem *owner) : QWidget(owner), m_owner(owner)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The colour is 0, fully transparent, for a record that is not selected.
        KitPaint::roundedBox(p, QRectF(rect()), 20, m_owner->layerColor());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Releasing the button outside the card cancels the click, and a running deletion blocks
        // the toggle.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
            && m_owner->m_controller && !m_owner->m_controller->deleting())
            m_owner->m_controller->toggle(m_owner->m_id);
    }

private:
    BulkSelectionItem *m_owner;
};

class BulkSelectionItem::CheckSurface : public QAbstractButton {
public:
    explicit CheckSurface(QWidget *parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(34, 34);
        setAccessibleName(kitText(QStringLiteral("selectRecord")));
    }

protected:
    // A click must not flip the box by itself. The controller decides, and refresh() then sets the
    // checked state to match it.
    void nextCheckState() override { }
    void paintEvent(QPaintEvent *) override
    {
        const Theme &th = KitTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        KitPaint::roundedBox(p, box, 12, th.scheme.surfaceContainerHigh);
        if (hasFocus())
            KitPaint::roundedBox(p, box.adjusted(0.75, 0.75, -0.75, -0.75), 12, 0, th.scheme.primary, 1.5);
        // The 18-pixel tick box is centred in the 34-pixel surface, from 8 to 26 on both axes.
        const QRectF tick(box.center() - QPointF(9, 9), QSizeF(18, 18));
        if (isChecked()) {
            KitPaint::roundedBox(
                p, tick, th.checkboxRadius, isEnabled() ? th.scheme.primary : th.disabledColor);
            KitPaint::icon(p, tick, NavIcon::check, 16, th.scheme.onPrimary);
        } else {
            KitPaint::roundedBox(p, tick.adjusted(1, 1, -1, -1), th.checkboxRadius, 0,
                isEnabled() ? th.checkboxBorder : th.disabledColor, 2);
        }
    }
};

BulkSelectionItem::BulkSelectionItem(
    BulkSelectionController *controller, const QString &id, QWidget *child, bool enabled, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_id(id), m_child(child), m_enabled(enabled),
      m_layer(new Layer(this)), m_check(new CheckSurface(this))
{
    // The item takes over the card. setParent() hides a widget, so it has to be shown again.
    m_child->setParent(this);
    m_child->show();
    // The card's own size changes (a card made or unfolded inside it) resize the item too.
    m_child->installEventFilter(this);
    setFocusProxy(nullptr);
    connect(m_check, &QAbstractButton::clicked, this, [this] {
        if (m_controller && !m_controller->deleting())
            m_controller->toggle(m_id);
    });
    if (m_controller)
        connect(m_controller, &BulkSelectionController::changed, this, &BulkSelectionItem::refresh);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] { update(); });
    refresh();
}

// Looks for a name in order: the card's accessible name, its own text if it is a label, then the
// first label found inside it. The result is empty if none of these exists.
QString BulkSelectionItem::recordName() const
{
    if (!m_child->accessibleName().isEmpty())
        return m_child->accessibleName();
    if (const auto *label = qobject_cast<const QLabel *>(m_child))
        return label->text();
    const auto *first = m_child->findChild<QLabel *>();
    return first ? first->text() : QString();
}

QAbstractButton *BulkSelectionItem::checkSurface() const
{
    return m_check;
}

// A record with an empty id can't be selected, so its card stays usable as usual even in selection
// mode.
bool BulkSelectionItem::isSelectable() const
{
    return m_controller && m_enabled && !m_id.isEmpty() && m_controller->selectionMode();
}

QRgb BulkSelectionItem::layerColor() const
{
    const bool selected = m_controller && m_controller->isSelected(m_id);
    return selected ? colors::withAlpha(KitTheme::current().scheme.primary, 0.12) : 0;
}

void BulkSelectionItem::refresh()
{
    const bool on = isSelectable();
    m_child->setAttribute(Qt::WA_TransparentForMouseEvents, on);
    m_layer->setVisible(on);
    m_check->setVisible(on);
    // When selection is off the overlays are hidden, and their contents can wait until the next
    // time they are shown.
    if (on) {
        const bool deleting = m_controller->deleting();
        m_check->setChecked(m_controller->isSelected(m_id));
        // Which record the box selects: every card's box has the same name.
        m_check->setAccessibleDescription(recordName());
        m_check->setEnabled(!deleting);
        m_layer->setEnabled(!deleting);
        // The order matters: the layer goes above the card and the check box above the layer,
        // which would otherwise catch its clicks.
        m_layer->raise();
        m_check->raise();
        m_layer->update();
    }
}

// The size functions pass on the card's own answers, so wrapping a card does not change how a
// layout treats it.
QSize BulkSelectionItem::sizeHint() const
{
    return m_child->sizeHint();
}

QSize BulkSelectionItem::minimumSizeHint() const
{
    return m_child->minimumSizeHint();
}

bool BulkSelectionItem::hasHeightForWidth() const
{
    return m_child->hasHeightForWidth();
}

int BulkSelectionItem::heightForWidth(int width) const
{
    return m_child->heightForWidth(width);
}

bool BulkSelectionItem::eventFilter(QObject *watched, QEvent *event)
{
    // The card's layout requests are passed on to the layout around the item; the event itself
    // still goes through.
    if (watched == m_child && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void BulkSelectionItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_child->setGeometry(rect());
    m_layer->setGeometry(rect());
    // The box sits 6 pixels from the top and the leading edge. In a right-to-left layout with a
    // width of 300, x is 300 - 6 - 34 = 260.
    m_check->move(layoutDirection() == Qt::RightToLeft ? width() - 6 - m_check->width() : 6, 6);
}

namespace {
constexpr char scopeProperty[] = "kitBulkSelectionController";
}

void BulkSelectionScope::set(QWidget *root, BulkSelectionController *controller)
{
    // Stored as a QObject pointer, the type that of() reads back before casting it.
    root->setProperty(scopeProperty, QVariant::fromValue(static_cast<QObject *>(controller)));
    // A controller that goes leaves no dangling scope behind.
    QObject::connect(
        controller, &QObject::destroyed, root, [root] { root->setProperty(scopeProperty, QVariant()); });
}

// Walks up from the context itself, and the nearest scope wins. A scope cleared after its
// controller was destroyed is no longer valid, so the search goes on to the outer ones.
BulkSelectionController *BulkSelectionScope::of(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        const QVariant v = w->property(scopeProperty);
        if (v.isValid())
            return qobject_cast<BulkSelectionController *>(v.value<QObject *>());
    }
    return nullptr;
}

// Outside a scope the card comes back unchanged. Inside one the caller gets a new item without a
// parent, which owns the card and has to be placed in the card's stead.
QWidget *BulkSelectionScope::wrap(const QWidget *context, const QString &id, QWidget *child)
{
    BulkSelectionController *controller = of(context);
    if (!controller)
        return child;
    return new BulkSelectionItem(controller, id, child, true);
}

} // namespace core
