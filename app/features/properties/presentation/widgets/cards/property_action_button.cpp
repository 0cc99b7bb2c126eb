/*
 * Draws and drives a self-painted push button whose look comes from one options struct. setOptions
 * stores that struct, passes the label, enabled state and size policy on to Qt, and runs or halts
 * the spinner timer. Each paint then derives the colours afresh with colorsFor and lays out the
 * icon and label from the same padding and font that sizeHint uses. Press and key handlers check
 * isActionEnabled first, so a loading button swallows input without passing it to the widget
 * around it.
 */
#include "features/properties/presentation/widgets/cards/property_action_button.h"

#include "config/theme/app_theme.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/widgets/cards/property_tile_colors.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace properties {

namespace {

// Treats a colour of exactly 0 as unset. Opaque black is 0xFF000000, which is not zero, so it is
// kept.
QRgb orElse(QRgb value, QRgb fallback)
{
    return value ? value : fallback;
}

} // namespace

PropertyActionButton::PropertyActionButton(const Options &options, QWidget *parent)
    : QAbstractButton(parent), m_spin(new QTimer(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // A tick every 16 ms adds 0.02 of a turn, so 50 ticks, about 0.8 s, make one full turn.
    m_spin->setInterval(16);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // The wrap keeps the phase below 1, so it cannot grow while a long load runs.
        m_phase = std::fmod(m_phase + 0.02, 1.0);
        update();
    });
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, [this] { update(); });
    setOptions(options);
}

// Replaces the whole option set, so callers pass every value again and not just the changed one.
// The constructor calls it too, which is why the timer is created in the initialiser list.
void PropertyActionButton::setOptions(const Options &options)
{
    m_options = options;
    setText(options.label);
    setAccessibleName(options.label);
    // Without an action the button is unavailable to the keyboard and to assistive technology too;
    // a loading one keeps the focus and only ignores presses.
    setEnabled(options.enabled);
    setSizePolicy(options.expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The phase is not reset here, so a spinner that stops and starts again goes on from where it
    // was. With reduced motion the spinner is still painted, but stands still.
    if (options.isLoading && !core::KitTheme::instance().reducedMotion())
        m_spin->start();
    else
        m_spin->stop();
    updateGeometry();
    update();
}

// Picks each colour in a fixed order: the caller's own colour, then the save icon's neutral pair,
// then the style's scheme colour. It leaves out hover, press and disabled states, which paintEvent
// adds.
PropertyActionButton::Colors PropertyActionButton::colorsFor(const Options &o, const Theme &theme)
{
    const auto &s = theme.scheme;
    const bool save = o.icon == TileIcon::save;
    Colors c;
    const bool filled = o.style != PropertyActionStyle::outlined;
    c.foreground = o.foregroundColor ? *o.foregroundColor
        : save                       ? s.onSurface
        : filled                     ? orElse(s.onSecondaryContainer, s.onSecondary)
                                     : s.primary;
    c.background = o.backgroundColor ? *o.backgroundColor
        : save                       ? s.surfaceContainerHighest
        : filled                     ? orElse(s.secondaryContainer, s.secondary)
                                     : 0;
    // The accent mapping also changes colours the caller gave, so a caller that needs its exact
    // values must set useExactColors.
    if (!o.useExactColors && filled) {
        c.foreground = AppAccentStyle::actionForeground(theme, c.foreground);
        c.background = AppAccentStyle::actionBackground(theme, c.background);
    }
    // An outlined button drops even a background the caller passed. A tonal one ignores
    // borderColor and keeps border 0.
    if (o.style == PropertyActionStyle::outlined) {
        c.background = 0;
        c.border = o.borderColor ? *o.borderColor : withAlpha(c.foreground, 0.45);
    } else if (o.style == PropertyActionStyle::primary && o.borderColor) {
        c.border = *o.borderColor;
    }
    return c;
}

int PropertyActionButton::sidePadding() const
{
    // The window's width decides, not the button's: 599 gives 13 and 600 gives 16.
    const QWidget *top = window();
    return top && top->width() < 600 ? 13 : 16;
}

QFont PropertyActionButton::labelFont() const
{
    const Theme &theme = core::KitTheme::current();
    return (m_options.textStyle ? *m_options.textStyle : theme.text.labelLarge.withWeight(700)).font();
}

QSize PropertyActionButton::sizeHint() const
{
    const QFontMetrics fm(labelFont());
    // The extra 2 px match the slack paintEvent gives the text rectangle. With padding 16, text 80
    // wide and an 18 px icon, this comes to 32 + 80 + 2 + 26 = 140.
    int w = 2 * sidePadding() + fm.horizontalAdvance(m_options.label) + 2;
    if (m_options.icon || m_options.isLoading)
        w += int(m_options.iconSize) + 8;
    return {w, m_options.height};
}

// An expanding button may shrink until just the padding and icon width are left, as its label can
// be elided. A fixed one never asks for less than its full hint.
QSize PropertyActionButton::minimumSizeHint() const
{
    return {m_options.expand ? 2 * sidePadding() + int(m_options.iconSize) : sizeHint().width(),
        m_options.height};
}

void PropertyActionButton::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    updateGeometry();
}

void PropertyActionButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PropertyActionButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PropertyActionButton::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from travelling on to the parent, where a card would take it
    // for a tap of its own.
    if (!isActionEnabled()) {
        event->accept();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void PropertyActionButton::keyPressEvent(QKeyEvent *event)
{
    // These keys are taken here for the same reason: passed on, they would reach a parent such as
    // the property tile, which opens itself on them.
    if (!isActionEnabled()
        && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
            || event->key() == Qt::Key_Enter)) {
        event->accept();
        return;
    }
    // Return and Enter click at once, on the key press. Space goes to the base class, which clicks
    // when the key is released.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PropertyActionButton::paintEvent(QPaintEvent *)
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    Colors c = colorsFor(m_options, theme);
    // Loading wins over a missing action, so a button with both keeps its normal colours under the
    // spinner.
    const bool disabled = !m_options.enabled && !m_options.isLoading;
    if (disabled) {
        c.foreground = withAlpha(s.onSurface, 0.38);
        if (m_options.style != PropertyActionStyle::outlined)
            c.background = s.surfaceContainerHighest;
        else
            c.border = withAlpha(s.outlineVariant, 0.55);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset is half of the 1.5 px border, so the stroke lies wholly inside the widget and is
    // not cut at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    core::KitPaint::roundedBox(p, box, 14, c.background, c.border, c.border ? 1.5 : 0);
    if (!disabled) {
        // Being pressed outranks hover and focus, so one layer is drawn at a time and the tints
        // never add up.
        const double layer = isDown() ? 0.12 : (m_hovered || hasFocus()) ? 0.08 : 0;
        if (layer > 0)
            core::KitPaint::roundedBox(p, box, 14, withAlpha(c.foreground, layer));
    }
    if (hasFocus())
        core::KitPaint::roundedBox(p, box.adjusted(1, 1, -1, -1), 13, 0, withAlpha(s.primary, 0.8), 2);

    const QFont font = labelFont();
    const QFontMetrics fm(font);
    const int pad = sidePadding();
    const bool leading = m_options.isLoading || m_options.icon;
    const double lead = leading ? m_options.iconSize + 8 : 0;
    // Clamped at zero so that a very narrow button elides its label instead of passing a negative
    // width. At width 200 with padding 16 and an 18 px icon, 200 - 32 - 26 leaves 142 for the
    // text.
    const double room = std::max(0.0, width() - 2.0 * pad - lead);
    const QString label = fm.elidedText(m_options.label, Qt::ElideRight, int(room));
    const double contentWidth = lead + fm.horizontalAdvance(label);
    // Icon and label are centred as one group, measured with the elided text and not the full
    // label.
    double x = (width() - contentWidth) / 2;
    const QRectF iconBox(x, (height() - m_options.iconSize) / 2, m_options.iconSize, m_options.iconSize);
    if (m_options.isLoading)
        core::KitPaint::spinner(p, iconBox, 2.2, c.foreground, m_phase);
    else if (m_options.icon)
        core::KitPaint::icon(p, iconBox, m_options.icon, m_options.iconSize, c.foreground);
    x += lead;
    p.setFont(font);
    p.setPen(core::qc(c.foreground));
    p.drawText(QRectF(x, 0, width() - x - pad + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}

} // namespace properties
