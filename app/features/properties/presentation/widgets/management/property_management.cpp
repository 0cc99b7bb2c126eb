/*
 * Draws two themed controls: a square icon button and a dropdown with its own face. The button
 * reads its colours from the theme whenever it paints, so a theme change needs only a repaint. The
 * dropdown keeps each item's glyph as item data, because its menu icons are pixmaps with the
 * colour baked in and must be made again for a new theme. sizeFor() and paint() of the header
 * share the same paddings and icon widths, and the dropdown uses them for its size hints and its
 * face.
 */
#include "features/properties/presentation/widgets/management/property_management.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPixmap>

namespace catalogue {

namespace {

// Shared by the icon button and the dropdown's face, so that their corners match.
constexpr double radius = 13;
constexpr char32_t arrowDown = 0xe5cf; // expand_more

QIcon glyphIcon(char32_t glyph, QRgb color)
{
    const qreal ratio = 2;
    QPixmap pixmap(QSize(20, 20) * ratio);
    // The pixmap has 40 by 40 real pixels but is drawn on as 20 by 20, which keeps the glyph sharp
    // on high-density screens.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    core::KitPaint::icon(p, QRectF(0, 0, 20, 20), glyph, 18, color);
    return QIcon(pixmap);
}

} // namespace

PropertyIconAction::PropertyIconAction(char32_t icon, QWidget *parent) : QToolButton(parent), m_icon(icon)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFixedSize(side, side);
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void PropertyIconAction::setGlyph(char32_t icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    update();
}

void PropertyIconAction::setTooltipText(const QString &text)
{
    setToolTip(text);
    // The button shows no text, so the tooltip also serves as its name for a screen reader.
    setAccessibleName(text);
}

// An empty colour means the theme's own, looked up at each paint.
void PropertyIconAction::setColors(std::optional<QRgb> foreground, std::optional<QRgb> background)
{
    m_foreground = foreground;
    m_background = background;
    update();
}

// A disabled button ignores the colours set by setColors(), so it looks the same whatever its
// role.
PropertyIconAction::Colors PropertyIconAction::colorsFor(const Theme &theme, bool enabled) const
{
    if (!enabled)
        return {colors::withAlpha(theme.scheme.onSurface, 0.38), theme.scheme.surfaceContainerHighest};
    return {m_foreground.value_or(theme.scheme.onSurface),
        m_background.value_or(theme.scheme.surfaceContainerLowest)};
}

void PropertyIconAction::paintEvent(QPaintEvent *)
{
    const Theme &theme = core::KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const Colors colors = colorsFor(theme, isEnabled());
    core::KitPaint::roundedBox(p, box, radius, colors.background);
    // The tint is the foreground colour at low opacity, stronger while pressed than under the
    // mouse; a disabled button gets none. The local variable colors does not get in the way of
    // colors::withAlpha, as a name before :: is never looked up as a variable.
    if (isEnabled() && (isDown() || underMouse()))
        core::KitPaint::roundedBox(
            p, box, radius, colors::withAlpha(colors.foreground, isDown() ? 0.12 : 0.06));
    if (hasFocus())
        core::KitPaint::roundedBox(
            p, box.adjusted(0.75, 0.75, -0.75, -0.75), radius, 0, theme.scheme.primary, 1.5);
    core::KitPaint::icon(p, box, m_icon, iconSize, colors.foreground);
}

namespace PropertyDropdownHeader {

namespace {
int padding(bool compact)
{
    return compact ? 10 : 12;
}
} // namespace

QSize sizeFor(const QFont &font, const QString &label, bool compact)
{
    // Padding, glyph, gap and arrow: 61 in compact form, where the label is ignored, and 65
    // otherwise, plus 8 and the label. A label of 80 gives 153.
    int width = 2 * padding(compact) + 18 + 4 + 19;
    if (!compact)
        width += 8 + QFontMetrics(font).horizontalAdvance(label);
    return {width, height};
}

void paint(QPainter &p, const QRect &box, const Theme &theme, char32_t icon, const QString &label,
    bool compact, bool focused)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
    core::KitPaint::roundedBox(p, area, radius,
        theme.isDark() ? theme.scheme.surfaceContainerLow : theme.scheme.surfaceContainerLowest);
    if (focused)
        core::KitPaint::roundedBox(
            p, area.adjusted(0.75, 0.75, -0.75, -0.75), radius, 0, theme.scheme.primary, 1.5);
    const int pad = padding(compact);
    int x = box.left() + pad;
    const int right = box.right() - pad;
    core::KitPaint::icon(p, QRectF(x, box.top(), 18, box.height()), icon, 18, theme.scheme.primary);
    x += 18;
    const QRectF arrow(right - 19, box.top(), 19, box.height());
    if (!compact) {
        x += 8;
        // The label gives way first: it is cut with an ellipsis before the glyph or the arrow.
        const QFont font = theme.text.labelLarge.withWeight(700).font();
        p.setFont(font);
        p.setPen(core::qc(theme.scheme.onSurface));
        // What is left between glyph and arrow: in a full box 200 wide at 0, the arrow starts at
        // 168 and the label at 38, which leaves 126. The lower bound of 0 covers a box too narrow
        // for any label.
        const int room = std::max(0, int(arrow.left()) - 4 - x);
        const QString shown = QFontMetrics(font).elidedText(label, Qt::ElideRight, room);
        p.drawText(QRect(x, box.top(), room, box.height()), Qt::AlignVCenter | Qt::AlignLeading, shown);
    }
    core::KitPaint::icon(p, arrow, arrowDown, 19, theme.scheme.onSurfaceVariant);
}

} // namespace PropertyDropdownHeader

PropertyDropdownPicker::PropertyDropdownPicker(QWidget *parent) : QComboBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(PropertyDropdownHeader::height);
    setIconSize(QSize(20, 20));
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, [this] {
        // The icons carry the old colour until they are redrawn, and the label font comes from the
        // theme too, so the size hint may change with it.
        refreshIcons();
        updateGeometry();
        update();
    });
}

void PropertyDropdownPicker::addGlyphItem(char32_t glyph, const QString &text, const QVariant &data)
{
    addItem(glyphIcon(glyph, core::KitTheme::current().scheme.primary), text, data);
    // addItem() appends, so the new item is the last one. The glyph is stored beside the caller's
    // data for refreshIcons() and paintEvent() to read back.
    setItemData(count() - 1, uint(glyph), glyphRole);
}

void PropertyDropdownPicker::refreshIcons()
{
    const QRgb color = core::KitTheme::current().scheme.primary;
    for (int i = 0; i < count(); ++i)
        setItemIcon(i, glyphIcon(char32_t(itemData(i, glyphRole).toUInt()), color));
}

void PropertyDropdownPicker::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    // The size hint depends on the compact state, so the layout has to ask for it again.
    updateGeometry();
    update();
}

// Takes the widest of all items, not the current one, so choosing another item does not resize the
// control. An empty list falls back to the compact size.
QSize PropertyDropdownPicker::sizeHint() const
{
    const QFont font = core::KitTheme::current().text.labelLarge.withWeight(700).font();
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, PropertyDropdownHeader::sizeFor(font, itemText(i), m_compact).width());
    return {std::max(widest, PropertyDropdownHeader::sizeFor(font, {}, true).width()),
        PropertyDropdownHeader::height};
}

// The compact size even when not compact, so a tight layout may shrink the control until
// paintEvent() drops the label.
QSize PropertyDropdownPicker::minimumSizeHint() const
{
    const QFont font = core::KitTheme::current().text.labelLarge.withWeight(700).font();
    return PropertyDropdownHeader::sizeFor(font, {}, true);
}

void PropertyDropdownPicker::showPopup()
{
    // The menu is as wide as its widest row, within 250 to 320.
    const QFontMetrics metrics(view()->font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    // The 48 is added to the text and the icon's 20: a widest text of 150 makes 218 and is raised
    // to 250, 220 makes 288, and 300 makes 368 and is cut to 320. It is set before the base call,
    // which sizes the popup.
    view()->setMinimumWidth(std::clamp(widest + iconSize().width() + 48, 250, 320));
    QComboBox::showPopup();
}

void PropertyDropdownPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // With nothing selected the index is -1, so the first item's glyph is drawn beside an empty
    // label; an empty list has no glyph to read.
    const int index = std::max(0, currentIndex());
    const char32_t glyph = count() > 0 ? char32_t(itemData(index, glyphRole).toUInt()) : 0;
    // A face too narrow for its label shows the glyph alone.
    const QFont font = core::KitTheme::current().text.labelLarge.withWeight(700).font();
    // The full face without a label needs 73, so below 97, with less than 24 left for text, the
    // compact face is used.
    const bool compact = m_compact || width() < PropertyDropdownHeader::sizeFor(font, {}, false).width() + 24;
    PropertyDropdownHeader::paint(
        p, rect(), core::KitTheme::current(), glyph, currentText(), compact, hasFocus());
}

} // namespace catalogue
