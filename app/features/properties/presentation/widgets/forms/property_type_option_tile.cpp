/*
 * Paints one choice of a group as a checkable button with an animated mark. Whether it is chosen
 * is fixed at construction, so a click only emits the button's signals, and showing another choice
 * takes a tile made with the new state. Press and release go through setHighlighted(), which runs
 * the mark animation; its steps store the value in m_mark and ask for a repaint. paintEvent() then
 * draws from m_selected, m_highlighted and m_mark.
 */
#include "features/properties/presentation/widgets/forms/property_type_option_tile.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace properties {

namespace {

constexpr int tileHeight = 50;
constexpr double markSize = 16;
constexpr char32_t checkGlyph = 0xe5ca;

} // namespace

// m_mark starts at its resting value, so a tile made as chosen appears filled at once instead of
// animating in.
PropertyTypeTile::PropertyTypeTile(
    char32_t icon, QString value, const QString &label, bool isSelected, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_value(std::move(value)), m_selected(isSelected),
      m_mark(isSelected ? 1 : 0), m_markAnimation(new QVariantAnimation(this))
{
    setText(label);
    setCheckable(true);
    setChecked(isSelected);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The same 200 caps sizeHint(); change both together.
    setMaximumWidth(200);
    connect(this, &QAbstractButton::pressed, this, [this] { setHighlighted(true); });
    connect(this, &QAbstractButton::released, this, [this] { setHighlighted(false); });
    // A chosen tile stays chosen until the host draws another choice.
    connect(this, &QAbstractButton::toggled, this, [this] {
        // A click flips a checkable button, so this flips it back. setChecked() emits toggled once
        // more, but by then both values agree and the nested call does nothing.
        if (isChecked() != m_selected)
            setChecked(m_selected);
    });
    m_markAnimation->setDuration(core::KitTheme::instance().duration(100));
    connect(m_markAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_mark = v.toDouble();
        update();
    });
}

void PropertyTypeTile::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    // The run starts from the current m_mark, so a release in mid-fill turns back without a jump:
    // let go at 0.4, an unchosen tile goes from 0.4 to 0. A chosen tile keeps 1 as its target.
    m_markAnimation->stop();
    m_markAnimation->setStartValue(m_mark);
    m_markAnimation->setEndValue(m_selected || highlighted ? 1.0 : 0.0);
    m_markAnimation->start();
    update();
}

QSize PropertyTypeTile::sizeHint() const
{
    // Measured at 800, the weight of the active label, so that the hint does not change when the
    // tile is pressed.
    const QFontMetrics fm(core::KitTheme::current().text.labelLarge.withWeight(800).font());
    // The fixed parts add up to 90: a label of 60 asks for 150, and one over 110 meets the cap of
    // 200.
    return {std::min(200, 12 + 30 + 10 + fm.horizontalAdvance(text()) + 10 + int(markSize) + 12), tileHeight};
}

QSize PropertyTypeTile::minimumSizeHint() const
{
    return {110, tileHeight};
}

void PropertyTypeTile::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void PropertyTypeTile::paintEvent(QPaintEvent *)
{
    const Theme &theme = core::KitTheme::current();
    const ColorScheme &s = theme.scheme;
    const bool active = m_selected || m_highlighted;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    core::KitPaint::roundedBox(p, box, 12,
        active ? colors::withAlpha(s.primary, 0.08) : s.surfaceContainerLow,
        active ? colors::withAlpha(s.primary, 0.7) : s.outlineVariant, active ? 1.5 : 1);
    if (hasFocus())
        core::KitPaint::roundedBox(p, box.adjusted(-0.25, -0.25, 0.25, 0.25), 12, 0, s.primary, 2);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The boxes below are laid out left to right and flipped here for right-to-left: in a tile 200
    // wide, the icon box from 10 to 40 moves to 160 to 190.
    const auto mirrored
        = [&](QRectF r) { return rtl ? QRectF(width() - r.right(), r.top(), r.width(), r.height()) : r; };
    const QRectF iconBox = mirrored(QRectF(10, (height() - 30) / 2.0, 30, 30));
    core::KitPaint::roundedBox(
        p, iconBox, 8, active ? colors::withAlpha(s.primary, 0.14) : s.surfaceContainerHighest);
    core::KitPaint::icon(p, iconBox, m_icon, 18, active ? s.primary : s.onSurfaceVariant);
    const QRectF markBox
        = mirrored(QRectF(width() - 12 - markSize, (height() - markSize) / 2.0, markSize, markSize));
    const QFont font = theme.text.labelLarge.withWeight(active ? 800 : 600).font();
    p.setFont(font);
    p.setPen(core::qc(active ? s.primary : s.onSurface));
    const QRectF textBox = mirrored(QRectF(48, 0, width() - 48 - 12 - markSize - 8, height()));
    p.drawText(textBox, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
        QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(textBox.width())));
    // The mark: an outlined ring that fills with the primary colour and its check.
    p.setPen(QPen(core::qc(m_mark > 0.5 ? s.primary : s.outline), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(markBox.adjusted(0.75, 0.75, -0.75, -0.75));
    if (m_mark > 0) {
        p.setOpacity(m_mark);
        p.setPen(Qt::NoPen);
        p.setBrush(core::qc(s.primary));
        p.drawEllipse(markBox);
        // A press on an unchosen tile fills the disc without the check, which is kept for the real
        // choice.
        if (m_selected)
            core::KitPaint::icon(p, markBox, checkGlyph, 12, s.onPrimary);
        p.setOpacity(1);
    }
}

} // namespace properties
