/*
 * Paints two small tiles with an icon strip at the start and text beside it: InfoTile, a button
 * that can be tappable, wrap its text and carry borders, and TileStatCard, a passive figure that
 * animates in. Both take their shape from sidedRect() and their fonts from the current theme, so a
 * theme change asks for a new size as well as a repaint. Size hints and paint code use the same
 * insets; these must be changed together or the text is cut short.
 */
#include "core/kit/info_tile.h"

#include "core/kit/entry_animation.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "i18n/translations.h"

#include <QPainter>
#include <QPainterPath>

namespace core {

namespace {

// A rectangle with its own radius at the start and at the end corners.
QPainterPath sidedRect(const QRectF &r, double start, double end, bool rtl)
{
    // Start is the left side unless rtl is set. The outline runs clockwise from the top left; Qt
    // counts arc angles counter-clockwise, so each corner sweeps -90.
    const double left = rtl ? end : start, right = rtl ? start : end;
    QPainterPath path;
    path.moveTo(r.left() + left, r.top());
    path.lineTo(r.right() - right, r.top());
    path.arcTo(QRectF(r.right() - 2 * right, r.top(), 2 * right, 2 * right), 90, -90);
    path.lineTo(r.right(), r.bottom() - right);
    path.arcTo(QRectF(r.right() - 2 * right, r.bottom() - 2 * right, 2 * right, 2 * right), 0, -90);
    path.lineTo(r.left() + left, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * left, 2 * left, 2 * left), 270, -90);
    path.lineTo(r.left(), r.top() + left);
    path.arcTo(QRectF(r.left(), r.top(), 2 * left, 2 * left), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

InfoTile::InfoTile(const Options &options, QWidget *parent) : QAbstractButton(parent), m_options(options)
{
    setText(m_options.text);
    setAccessibleName(m_options.text);
    setFocusPolicy(m_options.tappable ? Qt::StrongFocus : Qt::NoFocus);
    // A tile that is not tappable lets the mouse through to what lies beneath, besides taking no
    // focus.
    if (m_options.tappable)
        setCursor(Qt::PointingHandCursor);
    else
        setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only wrapped text makes the height depend on the width, so layouts are told to ask
    // heightForWidth() just for expanded tiles.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(m_options.expanded);
    setSizePolicy(policy);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] {
        updateGeometry();
        update();
    });
}

QRgb InfoTile::background() const
{
    return m_options.backgroundColor.value_or(KitTheme::current().scheme.surfaceContainerLow);
}

QRgb InfoTile::textColor() const
{
    return m_options.textColor.value_or(colors::withAlpha(KitTheme::current().scheme.onSurface, 0.8));
}

QRgb InfoTile::iconColor() const
{
    return m_options.iconColor.value_or(colors::withAlpha(KitTheme::current().scheme.onSurface, 0.5));
}

// In the order left, top, right, bottom. The bottom edge is drawn whenever there is a border
// colour; without one there is no edge at all.
std::array<bool, 4> InfoTile::borderEdges() const
{
    if (!m_options.borderColor)
        return {false, false, false, false};
    return {m_options.borderLeft, m_options.borderTop, m_options.borderRight, true};
}

QFont InfoTile::textFont() const
{
    return KitTheme::current()
        .text.bodyMedium.withSize(m_options.fontSize)
        .withWeight(m_options.fontWeight.value_or(600))
        .font();
}

// Laid out for left-to-right; paintEvent() mirrors it. An icon of 16, a left padding of 4 and no
// gap or text padding put the text at 4 + 16 + 8 = 28.
QRectF InfoTile::textRect() const
{
    const QRectF inner = QRectF(rect()).marginsRemoved(m_options.padding);
    const QMarginsF &t = m_options.textPadding;
    const double start = m_options.iconSize + 8 + m_options.textGap + t.left();
    return inner.adjusted(start, t.top(), -t.right(), -t.bottom());
}

// Wraps the text in the width that textRect() leaves, held at 1 or more so that a very narrow tile
// can still be measured, and in a height large enough not to limit it. Lines count 1.2 times their
// measure: wrapped text of 30 becomes 36, and an empty text still gets one line.
int InfoTile::heightForWidth(int width) const
{
    const QFontMetricsF fm(textFont());
    const QMarginsF &t = m_options.textPadding;
    const double textWidth = width - m_options.padding.left() - m_options.padding.right() - m_options.iconSize
        - 8 - m_options.textGap - t.left() - t.right();
    const QRectF bounds
        = fm.boundingRect(QRectF(0, 0, std::max(1.0, textWidth), 1e6), Qt::TextWordWrap, m_options.text);
    const double lines = std::max(fm.height() * 1.2, bounds.height() * 1.2);
    return int(
        std::ceil(lines + t.top() + t.bottom() + m_options.padding.top() + m_options.padding.bottom()));
}

// One unwrapped line beside the icon; the height is the greater of that line with its text padding
// and the icon plus 8, with the outer padding added to either.
QSize InfoTile::sizeHint() const
{
    const QFontMetricsF fm(textFont());
    const QMarginsF &t = m_options.textPadding;
    // Two pixels of slack: the painter's metrics may round an advance up.
    const double w = m_options.padding.left() + m_options.iconSize + 8 + m_options.textGap + t.left()
        + fm.horizontalAdvance(m_options.text) + 2 + t.right() + m_options.padding.right();
    const double h = std::max(fm.height() * 1.2 + t.top() + t.bottom(), m_options.iconSize + 8)
        + m_options.padding.top() + m_options.padding.bottom();
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void InfoTile::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const QPainterPath shape = sidedRect(box, m_options.startRadius, m_options.endRadius, rtl);
    p.fillPath(shape, qc(background()));
    if (isDown())
        p.fillPath(shape, QColor(0, 0, 0, 25));
    // Clipped to the tile so that the strip cannot spill over its rounded corners.
    p.save();
    p.setClipPath(shape);
    const QRectF strip(rtl ? box.right() - m_options.iconSize - 6 : box.left(), box.top(),
        m_options.iconSize + 6, box.height());
    // The radii are already swapped for right-to-left here, so sidedRect() is told false; passing
    // rtl as well would swap them back.
    p.fillPath(
        sidedRect(strip,
            rtl ? m_options.iconEndRadius : m_options.iconStartRadius.value_or(m_options.startRadius),
            rtl ? m_options.iconStartRadius.value_or(m_options.startRadius) : m_options.iconEndRadius, false),
        qc(colors::withAlpha(background(), 0.05)));
    KitPaint::icon(p, strip, m_options.icon, m_options.iconSize, iconColor());
    p.restore();
    const auto edges = borderEdges();
    if (m_options.borderColor) {
        QPen pen(qc(*m_options.borderColor), 1.2);
        p.setPen(pen);
        // Inset by half the pen's 1.2, so that the whole stroke stays inside the widget.
        const QRectF b = box.adjusted(0.6, 0.6, -0.6, -0.6);
        if (edges[0])
            p.drawLine(b.topLeft(), b.bottomLeft());
        if (edges[1])
            p.drawLine(b.topLeft(), b.topRight());
        if (edges[2])
            p.drawLine(b.topRight(), b.bottomRight());
        p.drawLine(b.bottomLeft(), b.bottomRight());
    }
    if (hasFocus())
        KitPaint::roundedBox(
            p, box.adjusted(0.75, 0.75, -0.75, -0.75), m_options.startRadius, 0, th.scheme.primary, 1.5);
    p.setFont(textFont());
    p.setPen(qc(textColor()));
    // For right-to-left the text keeps its width and its side gaps change places: in a box of 200,
    // text from 28 to 190 moves to 10 to 172.
    QRectF text = textRect();
    if (rtl)
        text.moveLeft(box.width() - text.right());
    const Qt::Alignment align = Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    if (m_options.expanded)
        p.drawText(text, align | Qt::TextWordWrap, m_options.text);
    else
        p.drawText(
            text, align, p.fontMetrics().elidedText(m_options.text, Qt::ElideRight, int(text.width())));
}

QList<StatItem> assetCountItems()
{
    // Keys, not translated words: TileStatCard looks them up when it builds its accessible name,
    // which can so follow a change of language.
    return {
        {{QStringLiteral("tenants")}, 0xe7fd},
        {{QStringLiteral("sites")}, 0xe564},
        {{QStringLiteral("buildings")}, 0xea09},
        {{QStringLiteral("floors")}, 0xe53b},
        {{QStringLiteral("rooms")}, 0xeb4f},
    };
}

TileStatCard::TileStatCard(
    const StatItem &item, const QString &value, double startRadius, double endRadius, QWidget *parent)
    : QWidget(parent), m_item(item), m_value(value), m_startRadius(startRadius), m_endRadius(endRadius),
      m_entry(new EntryAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    applyAccessibleName();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] {
        updateGeometry();
        update();
    });
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this,
        &TileStatCard::applyAccessibleName);
}

// Run again on a new value and on a change of language, since the name depends on both. Several
// types are joined with a slash, and an item without types is read as the value alone.
void TileStatCard::applyAccessibleName()
{
    // Read as what is counted and the count ("Tenants: 31"), not the bare figure its icon explains.
    QStringList counted;
    for (const QString &type : std::as_const(m_item.types))
        counted.append(kitText(type));
    setAccessibleName(counted.isEmpty() ? m_value : counted.join(u'/') + QStringLiteral(": ") + m_value);
}

void TileStatCard::setValue(const QString &value)
{
    // Setting the same value again must not replay the entry animation.
    if (value == m_value)
        return;
    m_value = value;
    applyAccessibleName();
    updateGeometry();
    m_entry->restart();
}

// The entry is replayed each time the card is shown, not just the first.
void TileStatCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_entry->restart();
}

// The 26 is the strip of 22 and a gap of 4; then come the text, 2 of slack and 8 at the end. A
// text of 20 gives 56, of which paintEvent() leaves 56 - 26 - 8 = 22 for it. The 8 in the height
// is 4 above and 4 below.
QSize TileStatCard::sizeHint() const
{
    const QFontMetrics fm(KitTheme::current().text.bodyMedium.withSize(13).withWeight(600).font());
    return {26 + fm.horizontalAdvance(m_value) + 2 + 8, int(std::ceil(fm.height() * 1.2)) + 8};
}

void TileStatCard::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Applied before the first fill, so that it covers the whole card, text included.
    m_entry->apply(p);
    const QRectF box(rect());
    p.fillPath(sidedRect(box, m_startRadius, m_endRadius, rtl), qc(th.scheme.surfaceContainerLow));
    const QRectF strip(rtl ? box.right() - 22 : 0, 0, 22, box.height());
    // Only the strip's outer side is rounded, to match the card's start; the side towards the text
    // stays square.
    p.fillPath(sidedRect(strip, rtl ? 0 : m_startRadius, rtl ? m_startRadius : 0, false),
        qc(th.scheme.surfaceContainerLow));
    KitPaint::icon(p, strip, m_item.baseIcon, 16, colors::withAlpha(th.scheme.onSurface, 0.5));
    p.setFont(th.text.bodyMedium.withSize(13).withWeight(600).font());
    p.setPen(qc(colors::withAlpha(th.scheme.onSurface, 0.8)));
    // The wide inset goes with the strip, so it changes sides for right-to-left.
    const QRectF text = rtl ? box.adjusted(8, 4, -26, -4) : box.adjusted(26, 4, -8, -4);
    p.drawText(text, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
        p.fontMetrics().elidedText(m_value, Qt::ElideRight, int(text.width())));
}

double TileStatCard::entryProgress() const
{
    return m_entry->progress();
}

} // namespace core
