/*
 * Paints two widgets that swap their icon for a spinner while loading. TileActionButton keeps its
 * state in m_options: the setters change it, apply turns it into the enabled flag, cursor and
 * timer, and the colour methods read it again at each paint. Its sizeHint and paintEvent repeat
 * the same widths and must agree. ActionButtonContent is just the inside of a button and takes its
 * colour from its parent. Both get their timer from spinTimer, which advances m_phase and
 * repaints.
 */
#include "core/kit/tile_action_button.h"

#include "core/kit/entry_animation.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"

#include <QPainter>
#include <QTimer>

namespace core {

namespace {

QTimer *spinTimer(QWidget *owner, double &phase)
{
    auto *timer = new QTimer(owner);
    timer->setInterval(33);
    QObject::connect(timer, &QTimer::timeout, owner, [owner, &phase] {
        phase = std::fmod(phase + 0.03, 1.0);
        owner->update();
    });
    return timer;
}

} // namespace

TileActionButton::TileActionButton(const Options &options, QWidget *parent)
    : QAbstractButton(parent), m_options(options), m_entry(new EntryAnimation(this)),
      m_spin(spinTimer(this, m_phase))
{
    // Painting and measuring use m_options.label, not text(), so setLabel has to update both.
    setText(literalButtonText(m_options.label));
    setAccessibleName(m_options.label);
    if (!m_options.tooltip.isEmpty())
        setToolTip(m_options.tooltip);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(m_options.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The label font comes from the theme, so a theme change can alter the size as well as the
    // colours.
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] {
        updateGeometry();
        update();
    });
    apply();
}

void TileActionButton::apply()
{
    // Loading and disabled both block clicks by disabling the widget. The flag is derived again on
    // each call, so a setEnabled from outside lasts only until the next one. With reduced motion
    // the spinner is still drawn, but stands still.
    setEnabled(isActionEnabled());
    setCursor(isActionEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (m_options.isLoading && !KitTheme::instance().reducedMotion())
        m_spin->start();
    else
        m_spin->stop();
    update();
}

void TileActionButton::setLoading(bool loading)
{
    // An unchanged value returns early, so the entry animation does not play again for nothing.
    if (m_options.isLoading == loading)
        return;
    m_options.isLoading = loading;
    apply();
    m_entry->restart();
}

void TileActionButton::setDisabled(bool disabled)
{
    m_options.disabled = disabled;
    apply();
}

QRgb TileActionButton::background() const
{
    // Loading is tested before disabled, here and in border and labelColor, so a button that is
    // both looks like a loading one.
    if (m_options.isLoading)
        return m_options.loadingBackgroundColor.value_or(m_options.backgroundColor.value_or(0));
    if (m_options.disabled)
        return 0;
    return m_options.backgroundColor.value_or(0);
}

QRgb TileActionButton::border() const
{
    const ColorScheme &s = KitTheme::current().scheme;
    if (m_options.isLoading)
        return m_options.loadingBackgroundColor ? colors::withAlpha(*m_options.loadingBackgroundColor, 0.2)
                                                : colors::withAlpha(s.outlineVariant, 0.5);
    if (m_options.disabled)
        return 0;
    return m_options.borderColor.value_or(s.outlineVariant);
}

void TileActionButton::setLabel(const QString &label)
{
    if (m_options.label == label)
        return;
    m_options.label = label;
    setText(literalButtonText(label));
    setAccessibleName(label);
    updateGeometry();
    update();
}

QRgb TileActionButton::labelColor() const
{
    const ColorScheme &s = KitTheme::current().scheme;
    if (m_options.isLoading)
        return m_options.loadingColor.value_or(colors::withAlpha(s.onSurface, 0.5));
    if (m_options.disabled)
        return colors::withAlpha(s.onSurface, 0.38);
    return m_options.labelColor.value_or(m_options.foregroundColor.value_or(s.onSurface));
}

QRgb TileActionButton::iconColor() const
{
    const ColorScheme &s = KitTheme::current().scheme;
    // Loading needs no case here: the spinner then replaces the icon and is drawn in labelColor.
    if (m_options.disabled)
        return colors::withAlpha(s.onSurface, 0.38);
    return m_options.iconColor.value_or(s.onSurface);
}

QFont TileActionButton::labelFont() const
{
    return KitTheme::current()
        .text.bodyMedium.withSize(m_options.fontSize.value_or(13))
        .withWeight(m_options.fontWeight.value_or(600))
        .font();
}

QSize TileActionButton::sizeHint() const
{
    const QFontMetrics fm(labelFont());
    // The spinner takes 14 with 3 on both sides and a gap of 8, 28 in all; an icon takes 24. With
    // padding 8 and a label 50 wide, the icon version is 8 + 24 + 50 + 2 + 8 = 92 wide.
    const int lead = m_options.isLoading ? 3 + 14 + 3 + 8 : (m_options.icon ? 20 + 4 : 0);
    const int w = m_options.padding.left() + lead + fm.horizontalAdvance(m_options.label) + 2
        + m_options.padding.right();
    // A given height replaces the whole sum, padding included.
    const int h = m_options.height.value_or(m_options.padding.top()
        + std::max(20, int(std::ceil(fm.height() * 1.2))) + m_options.padding.bottom());
    return {w, h};
}

void TileActionButton::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    m_entry->restart();
}

void TileActionButton::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Must come before any drawing, so that the entry effect covers all of it.
    m_entry->apply(p);
    // The half-pixel inset puts a border of width 1 on whole pixels instead of smearing it over
    // two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    KitPaint::roundedBox(p, box, m_options.radius, background(), m_options.showBorder ? border() : 0,
        m_options.showBorder && qAlpha(border()) ? 1 : 0);
    if (isDown())
        KitPaint::roundedBox(p, box, m_options.radius, colors::withAlpha(th.scheme.onSurface, 0.08));
    if (hasFocus())
        KitPaint::roundedBox(p, box, m_options.radius, 0, th.scheme.primary, 1.5);

    const QFontMetrics fm(labelFont());
    const QRect inner = rect().marginsRemoved(m_options.padding);
    const int lead = m_options.isLoading ? 3 + 14 + 3 + 8 : (m_options.icon ? 24 : 0);
    const int labelWidth
        = std::min(fm.horizontalAdvance(m_options.label) + 2, std::max(0, inner.width() - lead));
    const int contentWidth = lead + labelWidth;
    int x = inner.left();
    if (m_options.alignment & Qt::AlignHCenter)
        x = inner.left() + (inner.width() - contentWidth) / 2;
    else if (m_options.alignment & Qt::AlignRight)
        x = inner.right() + 1 - contentWidth;
    const double cy = inner.center().y() + 0.5;
    if (m_options.isLoading) {
        KitPaint::spinner(p, QRectF(x + 3, cy - 7, 14, 14), 2.2, labelColor(), m_phase);
    } else if (m_options.icon) {
        KitPaint::icon(p, QRectF(x, cy - 10, 20, 20), m_options.icon, 20, iconColor());
    }
    p.setFont(labelFont());
    p.setPen(qc(labelColor()));
    p.drawText(QRectF(x + lead, inner.top(), labelWidth, inner.height()), Qt::AlignVCenter | Qt::AlignLeft,
        fm.elidedText(m_options.label, Qt::ElideRight, labelWidth));
}

ActionButtonContent::ActionButtonContent(char32_t icon, const QString &label, bool isLoading, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_label(label), m_loading(isLoading), m_spin(spinTimer(this, m_phase))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setLoading(isLoading);
}

void ActionButtonContent::setLoading(bool loading)
{
    // There is no early return for an unchanged value: the constructor has already set m_loading
    // and relies on this call to start the timer.
    m_loading = loading;
    if (loading && !KitTheme::instance().reducedMotion())
        m_spin->start();
    else
        m_spin->stop();
    update();
}

QSize ActionButtonContent::sizeHint() const
{
    const QFontMetrics fm(font());
    // Icon and spinner share the same 20 wide slot, so the hint does not change with loading.
    return {20 + 8 + fm.horizontalAdvance(m_label) + 2, std::max(20, fm.height())};
}

void ActionButtonContent::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QWidget *host = parentWidget() ? parentWidget() : this;
    // The colour follows the parent button, including its disabled look. A parent whose role is
    // the general WindowText is read as ButtonText.
    const QRgb color = host->palette()
                           .color(host->isEnabled() ? QPalette::Active : QPalette::Disabled,
                               host->foregroundRole() == QPalette::WindowText ? QPalette::ButtonText
                                                                              : host->foregroundRole())
                           .rgba();
    const QFontMetrics fm(font());
    // At a width of 130 a text 60 wide gets 61, so the content starts at (130 - 28 - 61) / 2 = 20.
    // A narrower widget elides the label first and keeps the icon whole.
    const int labelWidth = std::min(fm.horizontalAdvance(m_label) + 1, std::max(0, width() - 28));
    const int x = (width() - 28 - labelWidth) / 2;
    const QRectF icon(x, (height() - 20) / 2.0, 20, 20);
    if (m_loading)
        KitPaint::spinner(p, icon, 2.2, color, m_phase);
    else
        KitPaint::icon(p, icon, m_icon, 20, color);
    p.setPen(qc(color));
    p.drawText(QRectF(x + 28, 0, labelWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
        fm.elidedText(m_label, Qt::ElideRight, labelWidth));
}

double TileActionButton::entryProgress() const
{
    return m_entry->progress();
}

} // namespace core
