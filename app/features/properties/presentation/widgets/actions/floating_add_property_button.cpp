/*
 * Draws a pill of icon and label as a button, with colours, radius and font taken from the theme
 * at each paint. setLabel() sets the text and fits the widget to it through sizeHint(), whose
 * width has to agree with the offsets in paintEvent(). The theme is borrowed by pointer and must
 * outlive the button.
 */
#include "features/properties/presentation/widgets/actions/floating_add_property_button.h"

#include "config/theme/app_theme.h"
#include "config/theme/app_theme_extensions.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"

#include <QPainter>

namespace catalogue {

namespace {

constexpr char32_t addIcon = 0xe145;

} // namespace

FloatingAddPropertyButton::FloatingAddPropertyButton(const Theme *theme, QWidget *parent)
    : QAbstractButton(parent), m_theme(theme)
{
    // Tab gives focus but a click does not, so the focus outline follows keyboard use.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(fixedHeight);
}

void FloatingAddPropertyButton::setLabel(const QString &label, const QString &tooltip)
{
    setText(label);
    setAccessibleName(label);
    setToolTip(tooltip);
    // Must follow setText(), because sizeHint() measures the current text.
    resize(sizeHint());
    update();
}

QRgb FloatingAddPropertyButton::backgroundOf(const Theme &theme)
{
    // The theme's own colour wins, then the container colour, then primary; a container of 0
    // counts as unset.
    const QRgb base = theme.fabBackground.value_or(
        theme.scheme.primaryContainer ? theme.scheme.primaryContainer : theme.scheme.primary);
    return AppAccentStyle::actionBackground(theme, base);
}

QRgb FloatingAddPropertyButton::foregroundOf(const Theme &theme)
{
    const QRgb base = theme.fabForeground.value_or(
        theme.scheme.onPrimaryContainer ? theme.scheme.onPrimaryContainer : theme.scheme.onPrimary);
    return AppAccentStyle::actionForeground(theme, base);
}

QFont FloatingAddPropertyButton::labelFont() const
{
    return m_theme->text.labelLarge.withWeight(700).font();
}

QSize FloatingAddPropertyButton::sizeHint() const
{
    // A label 100 wide gives 164: the box loses 1 on each side, and the text runs from 45 to 147,
    // leaving 2 to spare.
    return {QFontMetrics(labelFont()).horizontalAdvance(text()) + 64, fixedHeight};
}

void FloatingAddPropertyButton::paintEvent(QPaintEvent *)
{
    const Theme &t = *m_theme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRgb background = backgroundOf(t);
    const QRgb foreground = foregroundOf(t);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Focus, hover and press share the slightly transparent fill; only focus adds the outline.
    core::KitPaint::roundedBox(p, box, t.fabRadius,
        hasFocus() || underMouse() || isDown() ? colors::withAlpha(background, 0.92) : background,
        hasFocus() ? t.scheme.primary : 0, hasFocus() ? 2 : 0);
    core::KitPaint::icon(p, QRectF(box.left() + 12, box.top(), 28, box.height()), addIcon, 22, foreground);
    p.setFont(labelFont());
    p.setPen(core::qc(foreground));
    p.drawText(box.adjusted(44, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace catalogue
