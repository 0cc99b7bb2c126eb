/*
 * A checkable button for a navigation rail, drawn either as a square icon or as a wide row with
 * icon, label and trailing glyph. m_options holds the wanted state, and most setters write to it
 * first and then call applyOptions to bring the base button in line. The painted fill is kept
 * apart in m_background, which animateBackground moves towards targetBackground whenever selection
 * or hover changes.
 */
#include "core/kit/app_rail_button.h"

#include "core/kit/kit_accessible.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"

#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>

namespace core {

AppRailButton::AppRailButton(const Options &options, QWidget *parent)
    : QAbstractButton(parent), m_options(options), m_animation(new QVariantAnimation(this)),
      m_tooltipTimer(new QTimer(this))
{
    // The label shows above the button after 600 ms of hovering, not where the pointer is.
    m_tooltipTimer->setSingleShot(true);
    m_tooltipTimer->setInterval(tooltipDelayMs);
    connect(m_tooltipTimer, &QTimer::timeout, this, [this] {
        if (!m_hovered || m_options.label.isEmpty())
            return;
        const QFontMetrics fm(QToolTip::font());
        // Half the text width is taken off the button's centre to centre the label: a 42 wide
        // button with a 60 wide label starts at 21 - 30 = -9. The negative y lies above the top
        // edge.
        const QPoint above
            = mapToGlobal(QPoint(width() / 2 - fm.horizontalAdvance(m_options.label) / 2, -fm.height() - 26));
        QToolTip::showText(above, m_options.label, this);
    });
    KitAccessible::install();
    // This has to come before applyOptions, because Qt ignores setChecked on a button that is not
    // checkable.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_background = value.value<QColor>().rgba();
        update();
    });
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] {
        // A running animation still aims at the old theme's colour and would overwrite the new
        // one, so it is stopped first. The geometry is refreshed because the size hint measures
        // the theme's label font.
        m_animation->stop();
        m_background = targetBackground();
        updateGeometry();
        update();
    });
    m_background = targetBackground();
    applyOptions();
}

void AppRailButton::applyOptions()
{
    setText(literalButtonText(m_options.label));
    setAccessibleName(m_options.label);
    setToolTip(m_options.label);
    // Syncing the check state must not look like a user's toggle, so no signals go out while it is
    // set.
    QSignalBlocker block(this);
    setChecked(m_options.selected);
    if (m_options.extended)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

void AppRailButton::setSelected(bool selected)
{
    if (m_options.selected == selected)
        return;
    // The option has to be stored first: applyOptions, checkStateSet and targetBackground all read
    // it.
    m_options.selected = selected;
    applyOptions();
    animateBackground();
    KitAccessible::notifyStateChanged(this);
}

void AppRailButton::checkStateSet()
{
    // Selection is the caller's: a programmatic setChecked() follows it, a click never changes it.
    if (isChecked() != m_options.selected) {
        QSignalBlocker block(this);
        // This call enters checkStateSet again, but by then the state matches the option and the
        // recursion ends.
        setChecked(m_options.selected);
    }
}

void AppRailButton::setExtended(bool extended)
{
    m_options.extended = extended;
    applyOptions();
}

void AppRailButton::setExpanded(std::optional<bool> expanded)
{
    m_options.expanded = expanded;
    // Neither painting nor sizing reads this value, so there is nothing to redraw.
    KitAccessible::notifyStateChanged(this);
}

void AppRailButton::setLabel(const QString &label)
{
    m_options.label = label;
    applyOptions();
}

void AppRailButton::setIcon(char32_t icon)
{
    m_options.icon = icon;
    update();
}

void AppRailButton::setTrailing(char32_t trailing)
{
    m_options.trailing = trailing;
    update();
}

bool AppRailButton::showsLabel() const
{
    return m_options.extended && width() >= labelMinWidth;
}

QRectF AppRailButton::iconBox() const
{
    if (!m_options.extended)
        return QRectF(rect());
    // In a row narrower than the icon box the box shrinks to the width, so the icon stays centred
    // in what is visible.
    return {0, 0, double(std::min(iconBoxWidth, width())), double(height())};
}

QRgb AppRailButton::targetBackground() const
{
    const Theme &th = KitTheme::current();
    // Selection wins over hover, so pointing at a selected button does not change its fill.
    if (m_options.selected)
        return AppAccentStyle::actionBackground(th, colors::withAlpha(th.scheme.primary, 0.14));
    return colors::withAlpha(th.scheme.onSurface, m_hovered ? 0.07 : 0.03);
}

QRgb AppRailButton::iconColor() const
{
    const Theme &th = KitTheme::current();
    if (m_options.selected)
        return AppAccentStyle::actionForeground(th, th.scheme.primary);
    if (m_hovered)
        return th.scheme.onSurface;
    return colors::withAlpha(th.scheme.onSurfaceVariant, 0.78);
}

QRgb AppRailButton::labelColor() const
{
    const Theme &th = KitTheme::current();
    if (m_options.selected)
        return AppAccentStyle::actionForeground(th, th.scheme.onSurface);
    return colors::withAlpha(th.scheme.onSurface, 0.9);
}

void AppRailButton::animateBackground()
{
    const QRgb target = targetBackground();
    m_animation->stop();
    const int ms = KitTheme::instance().duration(220);
    // With a zero duration or a hidden button the colour is set at once, as there is nothing to
    // watch.
    if (ms == 0 || !isVisible()) {
        m_background = target;
        update();
        return;
    }
    m_animation->setDuration(ms);
    // Starting from the colour now on screen keeps the fill from jumping when a hover or selection
    // interrupts a running fade.
    m_animation->setStartValue(qc(m_background));
    m_animation->setEndValue(qc(target));
    m_animation->start();
}

QSize AppRailButton::sizeHint() const
{
    if (!m_options.extended)
        return {42, 42};
    const QFontMetrics fm(KitTheme::current().text.labelLarge.font());
    const int trailing = m_options.trailing ? 20 + 12 : 0;
    // This mirrors the arithmetic in paintEvent. For a 60 wide label with a trailing glyph the
    // hint is the icon box plus 60 + 12 + 32; painting takes off 32 for the glyph and 12 for the
    // gap, which leaves exactly 60. Change both together, or labels will be elided at their
    // preferred size.
    return {iconBoxWidth + fm.horizontalAdvance(m_options.label) + 12 + trailing, 48};
}

QSize AppRailButton::minimumSizeHint() const
{
    return m_options.extended ? QSize(42, 48) : QSize(42, 42);
}

void AppRailButton::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    KitPaint::roundedBox(p, box, 14, m_background);
    if (isDown())
        KitPaint::roundedBox(p, box, 14, colors::withAlpha(th.scheme.onSurface, 0.1));
    if (hasFocus())
        KitPaint::roundedBox(p, box.adjusted(0.75, 0.75, -0.75, -0.75), 14, 0, th.scheme.primary, 1.5);
    KitPaint::icon(p, iconBox(), m_options.icon, 20, iconColor());
    if (!m_options.extended)
        return;
    double end = width();
    if (m_options.trailing) {
        const QRectF trailing(end - 12 - 20, (height() - 20) / 2.0, 20, 20);
        KitPaint::icon(p, trailing, m_options.trailing, 20, th.scheme.onSurfaceVariant);
        end = trailing.left();
    }
    // The trailing glyph is drawn before this test, so it stays when the row is too narrow for its
    // label.
    if (!showsLabel())
        return;
    // The floor of 0 covers rows where the glyph and the gap leave no room, which would otherwise
    // give a negative width.
    const QRectF label(iconBox().right(), 0, std::max(0.0, end - 12 - iconBox().right()), height());
    p.setFont(th.text.labelLarge.font());
    p.setPen(qc(labelColor()));
    p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
        p.fontMetrics().elidedText(m_options.label, Qt::ElideRight, int(label.width())));
}

bool AppRailButton::event(QEvent *event)
{
    // Qt's own tooltip event is swallowed, or the base class would show the same text at the
    // pointer besides the delayed one.
    if (event->type() == QEvent::ToolTip)
        return true;
    return QAbstractButton::event(event);
}

void AppRailButton::enterEvent(QEnterEvent *event)
{
    // The flag is set before animateBackground, which picks its target from it.
    m_hovered = true;
    m_tooltipTimer->start();
    animateBackground();
    QAbstractButton::enterEvent(event);
}

void AppRailButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    m_tooltipTimer->stop();
    // The tooltip is shared by the whole application, so it is hidden only while it shows this
    // button's label.
    if (QToolTip::isVisible() && QToolTip::text() == m_options.label)
        QToolTip::hideText();
    animateBackground();
    QAbstractButton::leaveEvent(event);
}

} // namespace core
