/*
 * Draws a drawer entry by hand on top of QAbstractButton, which supplies the click handling. The
 * options struct holds the live state: setters write to it, then ask for a repaint and, where
 * sizes depend on it, a new layout. Painting derives its colours, icon and weight from that state
 * plus hover and enabled. Only the trailing control and the spinner are real child widgets, and
 * layoutChildren() positions them from the same rectangles that the painting uses.
 */
#include "core/kit/drawer_list_tile.h"
#include "core/kit/kit_accessible.h"
#include "core/kit/kit_text.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"

#include <QEvent>
#include <QPainter>

namespace core {

namespace {
// The tile sits 12 in from the sides and 4 from the top and bottom; its content 8 in from its sides.
constexpr int marginH = 12, marginV = 4, paddingH = 8, badgeSize = 36, titleGap = 16, trailingGap = 12;
} // namespace

DrawerListTile::DrawerListTile(const Options &options, QWidget *parent)
    : QAbstractButton(parent), m_options(options)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    KitAccessible::install();
    // The drawer's current page reads as checked.
    setProperty(KitAccessible::buttonProperty, true);
    setProperty(KitAccessible::checkedProperty, m_options.selected);
    // The button text goes through literalButtonText(), while painting and the accessible name use
    // the title as given.
    setText(literalButtonText(m_options.title));
    setAccessibleName(m_options.title);
    setToolTip(m_options.tooltip);
    // Has to happen before setLoading() below, whose layout pass positions the control in the
    // tile's coordinates.
    if (m_options.trailing)
        m_options.trailing->setParent(this);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] {
        // The size hint is measured with the theme's font, so a new theme can change the size as
        // well as the colours.
        updateGeometry();
        layoutChildren();
        update();
    });
    setLoading(m_options.loading);
}

void DrawerListTile::setSelected(bool selected)
{
    m_options.selected = selected;
    KitAccessible::setState(this, KitAccessible::checkedProperty, selected);
    update();
}

// The spinner is created at the first load and afterwards only shown or hidden. It takes the place
// of the badge, which paintEvent() leaves out while loading; the tile itself stays enabled.
void DrawerListTile::setLoading(bool loading)
{
    m_options.loading = loading;
    if (loading && !m_spinner) {
        // The three-dot indicator needs 140 wide; a 20-pixel box holds the spinner.
        m_spinner = new LoadingSpinner(18, this);
        // Lets clicks on the spinner reach the tile.
        m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (m_spinner)
        m_spinner->setVisible(loading);
    layoutChildren();
    update();
}

void DrawerListTile::setTitle(const QString &title)
{
    m_options.title = title;
    setText(literalButtonText(title));
    setAccessibleName(title);
    updateGeometry();
    update();
}

void DrawerListTile::setTooltipText(const QString &tooltip)
{
    m_options.tooltip = tooltip;
    setToolTip(tooltip);
}

// Selection highlights even a disabled tile; hover does so only while it is enabled.
bool DrawerListTile::isHighlighted() const
{
    return m_options.selected || (m_hovered && isEnabled());
}

char32_t DrawerListTile::shownIcon() const
{
    return isHighlighted() && m_options.selectedIcon ? m_options.selectedIcon : m_options.icon;
}

// Disabled wins over selected, so a disabled current page shows its title and icon in the disabled
// colour.
QRgb DrawerListTile::foreground() const
{
    const Theme &th = KitTheme::current();
    if (!isEnabled())
        return th.disabledColor;
    if (m_options.selected)
        return AppAccentStyle::actionForeground(th, th.scheme.onSurface);
    return th.scheme.onSurface;
}

// Ignores hover: a hovered tile shows it through its badge, icon and title weight instead.
QRgb DrawerListTile::tileBackground() const
{
    const Theme &th = KitTheme::current();
    return m_options.selected ? AppAccentStyle::actionBackground(th, th.scheme.surfaceContainerHighest)
                              : th.scheme.surfaceContainerLow;
}

QRgb DrawerListTile::badgeBackground() const
{
    const Theme &th = KitTheme::current();
    if (m_options.selected && isEnabled())
        return AppAccentStyle::actionBackground(th, th.scheme.surfaceContainerHighest);
    if (m_hovered && isEnabled())
        return th.scheme.surfaceContainerHighest;
    return th.scheme.surfaceContainer;
}

QRectF DrawerListTile::tileRect() const
{
    return QRectF(rect()).adjusted(marginH, marginV, -marginH, -marginV);
}

// In a widget 280 by 60 the tile is 256 by 52 at (12, 4), which puts the badge at (20, 12).
QRectF DrawerListTile::badgeRect() const
{
    const QRectF tile = tileRect();
    return {tile.left() + paddingH, tile.center().y() - badgeSize / 2.0, badgeSize, badgeSize};
}

// In the same 280 wide widget the title runs from 72 to 260. A trailing control 40 wide starts at
// 220 and ends the title at 208. This reads the control's geometry, so layoutChildren() must have
// run; a hidden control gives its room back to the title.
QRectF DrawerListTile::titleRect() const
{
    const QRectF tile = tileRect();
    const double left = badgeRect().right() + titleGap;
    double right = tile.right() - paddingH;
    if (m_options.trailing && m_options.trailing->isVisibleTo(this))
        right = m_options.trailing->geometry().left() - trailingGap;
    return {left, tile.top(), std::max(0.0, right - left), tile.height()};
}

QSize DrawerListTile::sizeHint() const
{
    // Measured at 900, the highlighted weight, so the hint does not change when hover or selection
    // changes the weight.
    const QFontMetrics fm(KitTheme::current().text.bodyLarge.withSize(13).withWeight(900).font());
    int width = 2 * marginH + 2 * paddingH + badgeSize + titleGap + fm.horizontalAdvance(m_options.title);
    // At least 52 plus the outer margins, so 60 in all; a trailing control 44 tall raises it to 44
    // + 16 + 8 = 68.
    int height = std::max(minHeight, fm.height() + 16);
    if (m_options.trailing) {
        const QSize t = m_options.trailing->sizeHint();
        width += trailingGap + t.width();
        height = std::max(height, t.height() + 16);
    }
    return {width, height + 2 * marginV};
}

QSize DrawerListTile::minimumSizeHint() const
{
    // Leaves no room for the title, which is elided when space runs out.
    return {2 * marginH + 2 * paddingH + badgeSize, sizeHint().height()};
}

void DrawerListTile::layoutChildren()
{
    const QRectF tile = tileRect();
    if (m_options.trailing) {
        // A control larger than the tile is cut down to the tile's size.
        const QSize t = m_options.trailing->sizeHint().boundedTo(tile.size().toSize());
        m_options.trailing->setGeometry(int(tile.right() - paddingH - t.width()),
            int(tile.center().y() - t.height() / 2.0), t.width(), t.height());
    }
    if (m_spinner) {
        const QRectF badge = badgeRect();
        // Centres the 20 by 20 box on the badge: a badge at (20, 12) has its centre at (38, 30),
        // so the spinner goes to (28, 20).
        m_spinner->setGeometry(QRectF(badge.center() - QPointF(10, 10), QSizeF(20, 20)).toRect());
    }
}

void DrawerListTile::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    layoutChildren();
}

void DrawerListTile::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = tileRect();
    KitPaint::roundedBox(p, tile, 16, tileBackground());
    // The press tint goes over the background but under the badge and title, so those keep their
    // colours.
    if (isDown())
        KitPaint::roundedBox(p, tile, 16, colors::withAlpha(th.scheme.onSurface, 0.08));
    if (hasFocus())
        KitPaint::roundedBox(p, tile.adjusted(0.75, 0.75, -0.75, -0.75), 16, 0, th.scheme.primary, 1.5);
    const QRgb fg = foreground();
    if (!m_options.loading) {
        const QRectF badge = badgeRect();
        KitPaint::roundedBox(p, badge, 16, badgeBackground());
        KitPaint::icon(p, badge, shownIcon(), 20, fg);
    }
    const QRectF title = titleRect();
    p.setFont(th.text.bodyLarge.withSize(13).withWeight(titleWeight()).font());
    p.setPen(qc(fg));
    p.drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
        p.fontMetrics().elidedText(m_options.title, Qt::ElideRight, int(title.width())));
}

void DrawerListTile::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DrawerListTile::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DrawerListTile::changeEvent(QEvent *event)
{
    // Text, icon and badge colours all depend on the enabled state.
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

} // namespace core
