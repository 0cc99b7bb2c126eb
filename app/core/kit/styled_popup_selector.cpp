/*
 * Draws a compact trigger and, on a click or key, opens a menu of rows and hands the picked option
 * to onSelected. Options enter through setOptions, which relabels the trigger and queues a
 * measurement. measure lays out throwaway rows to find m_width and m_shift, and openMenu reads
 * both to place the real menu. buildRow makes the rows for both passes, so what is measured
 * matches what is shown. m_menu is set while a menu is open, which keeps a second one from
 * opening.
 */
#include "core/kit/styled_popup_selector.h"

#include "core/kit/kit_accessible.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_popup.h"
#include "core/kit/kit_theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace core {

namespace {

constexpr int menuPadding = 6;
constexpr double menuGap = 6;
// availableWidth takes off twice this amount as a literal 32, so the two must change together.
constexpr double sideBound = 16;

// One row of the menu: the caller's content inside the row padding, marked when selected, with
// hover and focus colours of its own.
class SelectorRow : public QAbstractButton {
public:
    // The row's layout takes over content; a null content leaves an empty row that keeps its
    // height and can still be picked. An unselected row stores 0 as its selection colour, which
    // paintEvent reads as nothing to mark.
    SelectorRow(QWidget *content, const QMargins &padding, double height, QRgb selected, QRgb hover,
        QRgb focus, bool isSelected)
        : m_selected(isSelected ? selected : 0), m_hover(hover), m_focus(focus)
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(padding);
        if (content) {
            content->setAttribute(Qt::WA_TransparentForMouseEvents);
            l->addWidget(content);
        }
        setMinimumHeight(int(height));
        setCheckable(true);
        setChecked(isSelected);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override { return layout()->sizeHint().expandedTo(minimumSize()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRectF r(rect());
        // The selection mark goes down first, so a translucent focus or hover colour tints it
        // instead of hiding it. Focus wins over hover; the two are not painted together.
        if (qAlpha(m_selected))
            KitPaint::roundedBox(p, r, 11, m_selected);
        if (hasFocus())
            KitPaint::roundedBox(p, r, 11, m_focus);
        else if (underMouse() || isDown())
            KitPaint::roundedBox(p, r, 11, m_hover);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            click();
        else
            QAbstractButton::keyPressEvent(event);
    }

private:
    QRgb m_selected, m_hover, m_focus;
};

// The open menu: the rows in a column inside the menu padding; Up and Down move between rows.
class SelectorMenu : public KitPopup {
public:
    explicit SelectorMenu(QWidget *anchor) : KitPopup(anchor)
    {
        setObjectName("styledPopupMenu");
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(menuPadding, menuPadding, menuPadding, menuPadding);
        l->setSpacing(0);
    }
    QList<QAbstractButton *> rows;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // With no row focused, indexOf gives -1: Down then goes to row 0, and Up, at -2, is
        // clamped to row 0 as well. On the last of three rows Down asks for 3 and is clamped to 2,
        // so this step does not wrap. The empty check matters because clamp needs an upper bound
        // of at least 0.
        const int at = int(rows.indexOf(qobject_cast<QAbstractButton *>(focusWidget())));
        if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && !rows.isEmpty()) {
            const int step = event->key() == Qt::Key_Down ? 1 : -1;
            rows[std::clamp(at + step, 0, int(rows.size()) - 1)]->setFocus(Qt::TabFocusReason);
            return;
        }
        KitPopup::keyPressEvent(event);
    }
};

} // namespace

StyledPopupSelector::StyledPopupSelector(const StyledPopupSelectorOptions &options, QWidget *parent)
    : QAbstractButton(parent)
{
    // Read as a button that opens a menu, expanded while the menu is open.
    KitAccessible::install();
    setProperty(KitAccessible::buttonProperty, true);
    setProperty(KitAccessible::hasPopupProperty, true);
    setProperty(KitAccessible::expandedProperty, false);
    setObjectName("styledPopupSelector");
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // Mouse clicks and Space arrive here through clicked; keyPressEvent calls openMenu directly
    // for its own keys.
    connect(this, &QAbstractButton::clicked, this, &StyledPopupSelector::openMenu);
    setOptions(options);
}

StyledPopupSelector::~StyledPopupSelector()
{
    delete m_menu.data();
}

void StyledPopupSelector::setOptions(const StyledPopupSelectorOptions &options)
{
    // The selector owns the trigger widget. Comparing pointers lets a caller pass the same trigger
    // again with other options without losing it; a different or null one destroys the old.
    if (m_options.trigger && m_options.trigger != options.trigger)
        delete m_options.trigger;
    m_options = options;
    if (m_options.trigger) {
        m_options.trigger->setParent(this);
        m_options.trigger->setAttribute(Qt::WA_TransparentForMouseEvents);
        // setParent hides a widget, so it has to be shown again.
        m_options.trigger->show();
    }
    setToolTip(options.tooltip);
    // An explicit label wins, even an empty one. Otherwise labelOf names the value, and without a
    // valid value or a labelOf the label is empty. labelOf runs even when the explicit label is
    // used, as value_or evaluates its argument first.
    const QString label = options.triggerLabel.value_or(
        options.value.isValid() && options.labelOf ? options.labelOf(options.value) : QString());
    setText(label);
    setAccessibleName(options.tooltip.isEmpty() ? label : options.tooltip);
    setAccessibleDescription(label);
    updateGeometry();
    update();
    scheduleMeasurement();
}

KitPopup *StyledPopupSelector::menu() const
{
    // Null while closed. The cast holds because openMenu alone sets m_menu, and sets it to a
    // SelectorMenu.
    return static_cast<KitPopup *>(m_menu.data());
}

QList<QAbstractButton *> StyledPopupSelector::menuRows() const
{
    return m_menu ? static_cast<SelectorMenu *>(m_menu.data())->rows : QList<QAbstractButton *> {};
}

double StyledPopupSelector::availableWidth() const
{
    return std::max(0.0, (window() ? window()->width() : 0) - 32.0);
}

QRgb StyledPopupSelector::color(const std::optional<QRgb> &given, QRgb fallback) const
{
    return given.value_or(fallback);
}

// Makes one row, for measuring or for the open menu; only interactive rows get hover and focus
// colours. itemBuilder runs on every call and its widget is destroyed with the row, so it must
// return a new widget each time, never a shared one.
QWidget *StyledPopupSelector::buildRow(
    const QVariant &option, bool selected, bool interactive, QWidget *parent)
{
    const ColorScheme &s = KitTheme::current().scheme;
    const StyledPopupSelectorOptions &o = m_options;
    // The per-option function comes first, if it returns a colour, then the fixed colour from the
    // options, then the theme's fallback.
    auto pick = [&](const StyledPopupSelectorOptions::ColorFn &fn, const std::optional<QRgb> &given,
                    QRgb fallback) {
        if (fn) {
            if (const auto c = fn(option))
                return *c;
        }
        return given.value_or(fallback);
    };
    QWidget *content = o.itemBuilder ? o.itemBuilder(option, selected) : nullptr;
    auto *row = new SelectorRow(content, o.itemPadding, o.itemHeight,
        color(o.selectedItemColor, colors::withAlpha(s.primary, 0.10)),
        interactive ? pick(o.itemHoverColorOf, o.itemHoverColor, colors::withAlpha(s.onSurface, 0.07)) : 0,
        interactive ? pick(o.itemFocusColorOf, o.itemFocusColor, colors::withAlpha(s.onSurface, 0.10)) : 0,
        selected);
    row->setParent(parent);
    row->setAccessibleName(o.labelOf ? o.labelOf(option) : option.toString());
    return row;
}

void StyledPopupSelector::scheduleMeasurement()
{
    if (m_measurementPending)
        return;
    m_measurementPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before measuring, so that a request made while the rows are built queues another
        // pass instead of being lost.
        m_measurementPending = false;
        measure();
    });
}

void StyledPopupSelector::measure()
{
    // A copy of the rows, laid out without limits and never shown, gives the natural width.
    QWidget column;
    auto *l = new QVBoxLayout(&column);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    for (const QVariant &option : m_options.options)
        l->addWidget(
            buildRow(option, m_options.highlightSelected && option == m_options.value, false, &column));
    // With a widest row of 100, content is 112. An extraWidth of 12 asks for 124, and if the
    // window has room the shift is 12. With 118 available the width is 118 and the shift 6; with
    // 90 the width is 90 and the shift 0.
    const double content = column.sizeHint().width() + 2 * menuPadding;
    const double width = std::min(m_options.extraWidth + content, availableWidth());
    const double shift = std::max(0.0, width - content);
    if (m_width && std::abs(*m_width - width) < 0.01 && std::abs(m_shift - shift) < 0.01)
        return;
    m_width = width;
    m_shift = shift;
    update();
}

void StyledPopupSelector::openMenu()
{
    // Besides stopping a second menu, this guarantees at least one row for rows.front() at the
    // end.
    if (m_options.options.isEmpty() || !window() || !isVisible() || m_menu)
        return;
    auto *menu = new SelectorMenu(this);
    m_menu = menu;
    connect(menu, &KitPopup::dismissed, this, [this] {
        // Clearing the pointer is what lets openMenu run again.
        m_menu.clear();
        KitAccessible::setState(this, KitAccessible::expandedProperty, false);
        setFocus(Qt::PopupFocusReason);
    });
    KitAccessible::setState(this, KitAccessible::expandedProperty, true);
    const ColorScheme &s = KitTheme::current().scheme;
    menu->setLook({16, color(m_options.popupBackgroundColor, s.surfaceContainerLow),
        color(m_options.popupBorderColor, colors::withAlpha(s.outlineVariant, 0.5)),
        color(m_options.popupShadowColor, colors::withAlpha(s.shadow, 0.18))});
    QPointer<StyledPopupSelector> self(this);
    QAbstractButton *initial = nullptr;
    for (const QVariant &option : m_options.options) {
        const bool selected
            = m_options.highlightSelected && m_options.value.isValid() && option == m_options.value;
        auto *row = static_cast<QAbstractButton *>(buildRow(option, selected, true, menu));
        menu->layout()->addWidget(row);
        menu->rows.append(row);
        // If several options equal the value, all are marked and the last one gets the focus.
        if (selected)
            initial = row;
        // The menu is dismissed before the choice is reported. self is checked in between, because
        // code that reacts to the dismissal might destroy the selector.
        connect(row, &QAbstractButton::clicked, this, [self, menu, option] {
            menu->dismiss();
            if (self && self->m_options.onSelected)
                self->m_options.onSelected(option);
        });
    }
    // Where the menu stands: under the trigger, shifted by half the extra width towards the start,
    // kept 16 inside both window edges.
    const QRectF r = menu->anchorRect();
    const double overlayWidth = menu->overlay()->width();
    const double left = sideBound;
    // In a window narrower than 32 the right bound would fall below the left one, and clamp needs
    // them in order.
    const double right = std::max(left, overlayWidth - sideBound);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // With a shift of 12 the menu begins 6 left of the trigger; in a right-to-left layout it ends
    // 6 to the trigger's right instead.
    const double dx = rtl ? m_shift / 2 : -m_shift / 2;
    const double menuLeft = std::clamp(r.left() + dx, left, right);
    const double menuRight = std::clamp(r.right() + dx, left, right);
    const double width = std::min(m_width.value_or(availableWidth()), std::max(0.0, right - left));
    // Three rows of 38 plus the padding above and below make 126. A row counts as itemHeight here,
    // whatever its content asks for.
    const double height = m_options.options.size() * m_options.itemHeight + 2 * menuPadding;
    PopupClearance clearance = menu->clearanceFor(menuGap);
    clearance.margin = sideBound;
    menu->present(
        QPointF(rtl ? menuRight - width : menuLeft, r.bottom() + menuGap), QSizeF(width, height), clearance);
    (initial ? initial : menu->rows.front())->setFocus(Qt::PopupFocusReason);
}

QSize StyledPopupSelector::sizeHint() const
{
    if (m_options.trigger)
        return m_options.trigger->sizeHint();
    const Theme &th = KitTheme::current();
    const QFontMetrics fm(th.text.labelMedium.withWeight(800).font());
    // These sums mirror paintEvent, so change both together or the label is elided even at its
    // natural size. A text 60 wide with padding 10 on both sides gives 82; the chevron makes it
    // 102, and a leading icon 124.
    int w = m_options.triggerPadding.left() + m_options.triggerPadding.right() + fm.horizontalAdvance(text())
        + 2;
    if (m_options.showLeadingIcon && m_options.leadingIcon)
        w += 15 + 7;
    if (m_options.showChevron)
        w += 3 + 17;
    const int h
        = m_options.triggerPadding.top() + m_options.triggerPadding.bottom() + std::max(fm.height(), 17);
    return {w, h};
}

void StyledPopupSelector::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    if (m_options.trigger)
        m_options.trigger->setGeometry(rect());
}

// Show counts too, because until then the selector may not sit in its final window, and
// availableWidth would start from another width.
bool StyledPopupSelector::event(QEvent *event)
{
    // Another window width or text scale changes what the rows need.
    if (event->type() == QEvent::Show || event->type() == QEvent::FontChange
        || event->type() == QEvent::LayoutDirectionChange)
        scheduleMeasurement();
    return QAbstractButton::event(event);
}

void StyledPopupSelector::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Down)
        openMenu();
    else
        QAbstractButton::keyPressEvent(event);
}

void StyledPopupSelector::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    const ColorScheme &s = th.scheme;
    const StyledPopupSelectorOptions &o = m_options;
    QPainter p(this);
    const QRectF box(rect());
    const QRgb background = color(o.triggerBackgroundColor, s.surfaceContainerHigh);
    const QRgb accent = color(o.accentColor, s.primary);
    // Behind a custom trigger this translucent box is the whole background; the default trigger
    // paints its full background and border over it.
    KitPaint::roundedBox(p, box, o.triggerRadius, colors::withAlpha(background, 0.6));
    if (!o.trigger) {
        KitPaint::roundedBox(
            p, box, o.triggerRadius, background, color(o.triggerBorderColor, s.outlineVariant), 1);
        const QRectF inner = box.marginsRemoved(QMarginsF(o.triggerPadding));
        double x = inner.left();
        if (o.showLeadingIcon && o.leadingIcon) {
            KitPaint::icon(p, QRectF(x, inner.center().y() - 7.5, 15, 15), o.leadingIcon, 15, accent);
            x += 15 + 7;
        }
        const double end = o.showChevron ? inner.right() - 17 - 3 : inner.right();
        const QFont f = th.text.labelMedium.withWeight(800).font();
        p.setFont(f);
        p.setPen(qc(accent));
        p.drawText(QRectF(x, inner.top(), std::max(0.0, end - x), inner.height()),
            Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(f).elidedText(text(), Qt::ElideRight, int(std::max(0.0, end - x))));
        if (o.showChevron)
            KitPaint::icon(p, QRectF(inner.right() - 17, inner.center().y() - 8.5, 17, 17),
                KitIcon::expandMore, 17, accent);
    }
    // At most one state colour is painted: focus before press before hover. A custom trigger is a
    // child widget, so it is drawn on top of this.
    if (hasFocus())
        KitPaint::roundedBox(
            p, box, o.triggerRadius, color(o.focusColor, colors::withAlpha(s.onSurface, 0.12)));
    else if (isDown())
        KitPaint::roundedBox(
            p, box, o.triggerRadius, color(o.splashColor, colors::withAlpha(s.onSurface, 0.12)));
    else if (underMouse())
        KitPaint::roundedBox(
            p, box, o.triggerRadius, color(o.hoverColor, colors::withAlpha(s.onSurface, 0.08)));
}

} // namespace core
