/*
 * Paints the small parts that a property card is put together from: chips, round badges, the hover
 * overlay, the frosted panel and the media gradient. The chip and the badge keep the options they
 * were built with, so their sizes can be measured once and then reused. Painting reads the current
 * theme where a theme colour or font is needed, and state changes such as hover or progress just
 * store a value and ask for a repaint. The frosted panel grabs the media widget under it and blurs
 * the copy, and function-local lists share recent blurs between panels.
 */
#include "features/properties/presentation/widgets/cards/property_tile_parts.h"

#include "config/theme/app_theme.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/widgets/cards/property_tile_colors.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <list>

namespace properties {

namespace {

// Builds the outline clockwise from the top left, with a radius of its own for each corner; start
// is the left side and end the right. Qt measures arc angles counter-clockwise from three o'clock,
// so the negative sweeps of 90 degrees turn clockwise and each arc ends where the next straight
// edge begins.
QPainterPath chipPath(const QRectF &r, double topStart, double topEnd, double bottomEnd, double bottomStart)
{
    // Half the shorter side is the largest radius at which two neighbouring arcs still fit: on a
    // 100 by 30 chip a radius of 20 becomes 15.
    const auto clampR = [&](double v) { return std::clamp(v, 0.0, std::min(r.width(), r.height()) / 2); };
    topStart = clampR(topStart), topEnd = clampR(topEnd), bottomEnd = clampR(bottomEnd),
    bottomStart = clampR(bottomStart);
    QPainterPath path;
    path.moveTo(r.left() + topStart, r.top());
    path.lineTo(r.right() - topEnd, r.top());
    path.arcTo(QRectF(r.right() - 2 * topEnd, r.top(), 2 * topEnd, 2 * topEnd), 90, -90);
    path.lineTo(r.right(), r.bottom() - bottomEnd);
    path.arcTo(
        QRectF(r.right() - 2 * bottomEnd, r.bottom() - 2 * bottomEnd, 2 * bottomEnd, 2 * bottomEnd), 0, -90);
    path.lineTo(r.left() + bottomStart, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottomStart, 2 * bottomStart, 2 * bottomStart), 270, -90);
    path.lineTo(r.left(), r.top() + topStart);
    path.arcTo(QRectF(r.left(), r.top(), 2 * topStart, 2 * topStart), 180, -90);
    path.closeSubpath();
    return path;
}

// The few most recently used values of `make` by key, the most recent first.
template<class Key>
QImage recentlyMade(std::list<std::pair<Key, QImage>> &recent, const Key &key, std::size_t kept,
    const std::function<QImage()> &make)
{
    // A linear search is enough for the dozen or two entries kept here. A hit moves its node to
    // the front, which keeps the list in order of use without copying the key or the image.
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        if (it->first == key) {
            recent.splice(recent.begin(), recent, it);
            return recent.front().second;
        }
    }
    // The new entry goes in before the list is trimmed, so `kept` must be at least 1 or `front`
    // would read an empty list. With 12 kept, the thirteenth value pushes out the one unused for
    // longest.
    recent.emplace_front(key, make());
    if (recent.size() > kept)
        recent.pop_back();
    return recent.front().second;
}

// The blur of a card's media; cards of one type and size without a picture show the same media,
// so the few recent blurs are kept and reused for an equal picture.
QImage blurredBackdrop(const QImage &media)
{
    // The key is the unblurred picture itself, so a lookup compares images by content. Differences
    // in size or format settle that quickly, while equal pictures are compared pixel by pixel,
    // which still costs less than a blur.
    static std::list<std::pair<QImage, QImage>> recent;
    return recentlyMade(recent, media, 12, [&media] {
        // A blur this soft loses nothing at half the size: a quarter of the pixels, half the taps.
        if (media.width() < 32 || media.height() < 32)
            return core::KitPaint::gaussianBlur(media, 2);
        // Media of 200 by 100 is blurred at 100 by 50 with strength 1, which covers the same
        // distance as strength 2 at full size. Scaling back to `media.size()` rather than doubling
        // also restores odd sizes exactly.
        const QImage half = media.scaled(media.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QImage blurred = core::KitPaint::gaussianBlur(half, 1).scaled(
            media.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The blur carries the pixel ratio of its source, so both stand for the same logical size
        // on a high density screen.
        blurred.setDevicePixelRatio(media.devicePixelRatio());
        return blurred;
    });
}

} // namespace

TileChip::TileChip(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    setAttribute(Qt::WA_Hover);
    // The presence of `onTap` is what turns the chip into a button: it decides here about focus
    // and cursor, and later about mouse, keys and highlight.
    if (m_options.onTap) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    setAccessibleName(m_options.accessibleName.isEmpty() ? m_options.text : m_options.accessibleName);
    if (!m_options.tooltip.isEmpty())
        setToolTip(m_options.tooltip);
    // The width may shrink below the hint but not grow past it, so a narrow card squeezes the chip
    // and the text is then cut or wrapped.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// The width left for text once padding, icon and gap are taken off, and 0 when nothing is left.
// With the default padding and icon, a chip of 120 leaves 120 - 22 - 24 = 74.
int TileChip::textWidthFor(int width) const
{
    const double lead = m_options.icon ? m_options.iconSize + m_options.iconGap : 0;
    return std::max(0, int(width - m_options.padding.left() - m_options.padding.right() - lead));
}

QSize TileChip::sizeHint() const
{
    // Layouts ask often; the options never change, so the text is measured once.
    if (m_sizeHint.isValid())
        return m_sizeHint;
    const QFontMetrics fm(m_options.textStyle.font());
    // The gap counts together with the icon, so a chip without an icon starts its text right at
    // the padding. The hint measures the text on one line even when `maxLines` allows more, and
    // its 2 spare pixels keep rounding from cutting the last letter.
    const double lead = m_options.icon ? m_options.iconSize + m_options.iconGap : 0;
    const int w = int(m_options.padding.left() + lead + fm.horizontalAdvance(m_options.text) + 2
        + m_options.padding.right());
    const int h = int(std::max<double>(fm.height(), m_options.iconSize)) + m_options.padding.top()
        + m_options.padding.bottom();
    m_sizeHint = {w, h};
    return m_sizeHint;
}

int TileChip::heightForWidth(int width) const
{
    // One width is remembered, since a layout tends to repeat its question for the same width;
    // another width measures again and replaces it.
    if (m_heightFor && m_heightFor->first == width)
        return m_heightFor->second;
    const QFontMetrics fm(m_options.textStyle.font());
    const QRect r
        = fm.boundingRect(QRect(0, 0, textWidthFor(width), 10000), Qt::TextWordWrap, m_options.text);
    // The wrapped height is turned into a number of lines and held between 1 and `maxLines`, which
    // must be at least 1. With a line spacing of 16, a text 48 high makes 3 lines; a limit of 2
    // gives 32, plus the default padding of 12 a height of 44.
    const int lines = std::clamp(r.height() / std::max(1, fm.lineSpacing()), 1, m_options.maxLines);
    const int height = int(std::max<double>(lines * fm.lineSpacing(), m_options.iconSize))
        + m_options.padding.top() + m_options.padding.bottom();
    m_heightFor = std::pair {width, height};
    return height;
}

void TileChip::paintEvent(QPaintEvent *)
{
    const Theme &theme = core::KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // A negative top radius means that the corner follows the radius of its side, so 0 remains
    // free to ask for a square corner.
    const double ts = m_options.topStartRadius >= 0 ? m_options.topStartRadius : m_options.startRadius;
    const double te = m_options.topEndRadius >= 0 ? m_options.topEndRadius : m_options.endRadius;
    const QPainterPath path = chipPath(r, ts, te, m_options.endRadius, m_options.startRadius);
    if (m_options.background)
        p.fillPath(path, core::qc(m_options.background));
    // The highlight lies over the background but under border, icon and text. Focus takes the
    // stronger tint even while the pointer is also over the chip.
    if (m_options.onTap && (m_hovered || hasFocus()))
        p.fillPath(path, core::qc(withAlpha(theme.scheme.primary, hasFocus() ? 0.14 : 0.08)));
    if (m_options.border) {
        p.setPen(QPen(core::qc(m_options.border), 1.2));
        p.drawPath(path);
    }
    if (m_options.underline) {
        // The line is centred 0.6 above the edge, half its width of 1.2, so the whole stroke stays
        // inside the widget. It stops short of the rounded end corner.
        p.setPen(QPen(core::qc(m_options.underline), 1.2));
        p.drawLine(
            QPointF(r.left(), r.bottom() - 0.6), QPointF(r.right() - m_options.endRadius, r.bottom() - 0.6));
    }
    double x = m_options.padding.left();
    if (m_options.icon) {
        const QRectF iconBox(x, (height() - m_options.iconSize) / 2, m_options.iconSize, m_options.iconSize);
        core::KitPaint::icon(p, iconBox, m_options.icon, m_options.iconSize,
            m_options.iconColor ? m_options.iconColor : m_options.foreground);
        x += m_options.iconSize + m_options.iconGap;
    }
    const QFont font = m_options.textStyle.font();
    const QFontMetrics fm(font);
    p.setFont(font);
    p.setPen(core::qc(m_options.foreground));
    // The box reaches 2 pixels into the end padding, which gives painting slightly more room than
    // the measurement assumed.
    const QRectF textBox(x, m_options.padding.top(), width() - x - m_options.padding.right() + 2,
        height() - m_options.padding.top() - m_options.padding.bottom());
    if (m_options.maxLines <= 1) {
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
            fm.elidedText(m_options.text, Qt::ElideRight, int(textBox.width())));
        return;
    }
    // Wrapped text, the last line cut with an ellipsis.
    QStringList words = m_options.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList lines;
    QString line;
    // Words are added as long as the line fits. A word too wide on its own is still taken on an
    // empty line, because otherwise the loop would not advance; it is cut when drawn.
    while (!words.isEmpty()) {
        const QString attempt = line.isEmpty() ? words.first() : line + QLatin1Char(' ') + words.first();
        if (fm.horizontalAdvance(attempt) <= textBox.width() || line.isEmpty()) {
            line = attempt;
            words.removeFirst();
        } else {
            lines << line;
            line.clear();
            // With one line left the loop stops and the unread words go to that line together. For
            // a limit of 2, "Anna Maria Berger" may become "Anna Maria" and "Berger", and a longer
            // rest ends in an ellipsis.
            if (lines.size() == m_options.maxLines - 1)
                break;
        }
    }
    if (!words.isEmpty())
        line = (line.isEmpty() ? QString() : line + QLatin1Char(' ')) + words.join(QLatin1Char(' '));
    lines << line;
    // The lines are centred as one block: two lines of 16 in a box of 40 start 4 below its top.
    double y = textBox.top() + (textBox.height() - lines.size() * fm.lineSpacing()) / 2;
    for (int i = 0; i < lines.size(); ++i) {
        const QString shown = fm.elidedText(lines[i], Qt::ElideRight, int(textBox.width()));
        p.drawText(QRectF(textBox.left(), y, textBox.width(), fm.lineSpacing()),
            Qt::AlignVCenter | Qt::AlignLeft, shown);
        y += fm.lineSpacing();
    }
}

// Accepting the press makes Qt send the matching release here as well. A chip without an action
// ignores it, so the press travels on to the parent widget.
void TileChip::mousePressEvent(QMouseEvent *event)
{
    if (m_options.onTap)
        event->accept();
    else
        event->ignore();
}

void TileChip::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_options.onTap) {
        event->ignore();
        return;
    }
    event->accept();
    // Letting go outside the chip cancels the tap, as with an ordinary button.
    if (rect().contains(event->position().toPoint()))
        m_options.onTap();
}

void TileChip::keyPressEvent(QKeyEvent *event)
{
    if (m_options.onTap
        && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
            || event->key() == Qt::Key_Enter)) {
        m_options.onTap();
        return;
    }
    // The base class ignores the key, so it goes on to the parent; this includes Space and Enter
    // on a chip without an action.
    QWidget::keyPressEvent(event);
}

void TileChip::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void TileChip::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

TileRoundBadge::TileRoundBadge(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    setToolTip(m_options.label);
    setAccessibleName(m_options.label);
    if (m_options.onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    } else {
        // A badge without an action lets the pointer through, so a click on it reaches the widget
        // underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The size is settled once from the options, which the initialiser list has already stored by
    // then.
    setFixedSize(sizeHint());
}

QSize TileRoundBadge::sizeHint() const
{
    if (m_options.count.isEmpty())
        return {m_options.diameter, m_options.diameter};
    QFont font = core::KitTheme::current().text.labelSmall.withSize(10).withWeight(900).font();
    // The parts are 6 before the icon, 2 between icon and count and 7 after it. An icon of 14 and
    // a count 7 wide make 36. `paintEvent` repeats the same font and offsets, so both places have
    // to change together.
    const int w = int(6 + m_options.iconSize + 2 + QFontMetrics(font).horizontalAdvance(m_options.count) + 7);
    return {std::max(22, w), 20};
}

void TileRoundBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the smoothed edge of the ring: a badge of 24 draws a circle 22.5
    // across.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    core::KitPaint::roundedBox(p, r, r.height() / 2, m_options.fill, m_options.ring, m_options.ringWidth);
    if (m_options.count.isEmpty()) {
        core::KitPaint::icon(p, r, m_options.icon, m_options.iconSize, m_options.foreground);
        return;
    }
    const QRectF iconBox(6, (height() - m_options.iconSize) / 2, m_options.iconSize, m_options.iconSize);
    core::KitPaint::icon(p, iconBox, m_options.icon, m_options.iconSize, m_options.foreground);
    p.setFont(core::KitTheme::current().text.labelSmall.withSize(10).withWeight(900).font());
    p.setPen(core::qc(m_options.foreground));
    p.drawText(
        QRectF(iconBox.right() + 2, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, m_options.count);
}

void TileRoundBadge::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void TileRoundBadge::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (m_options.onTap && rect().contains(event->position().toPoint()))
        m_options.onTap();
}

TileNavigationOverlay::TileNavigationOverlay(char32_t icon, QWidget *parent) : QWidget(parent), m_icon(icon)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TileNavigationOverlay::setProgress(double opacity, double scale)
{
    m_opacity = opacity;
    m_scale = scale;
    update();
}

void TileNavigationOverlay::setFocusRing(bool shown, double radius)
{
    // Repeating the current state costs no repaint, so callers may report focus as often as they
    // like.
    if (shown == m_focusRing && radius == m_radius)
        return;
    m_focusRing = shown;
    m_radius = radius;
    update();
}

void TileNavigationOverlay::paintEvent(QPaintEvent *)
{
    const auto &s = core::KitTheme::current().scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The ring is drawn before the opacity check and at full strength, so keyboard focus shows
    // even while the hover effect is hidden.
    if (m_focusRing) {
        p.setPen(QPen(core::qc(s.primary), 2));
        p.setBrush(Qt::NoBrush);
        // The 2 pixel pen runs 1 inside the edge and therefore stays within the widget; taking 1
        // off the radius keeps the ring parallel to the card's corner.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m_radius - 1, m_radius - 1);
    }
    if (m_opacity <= 0.001)
        return;
    p.setOpacity(m_opacity);
    p.fillRect(rect(), core::qc(withAlpha(s.scrim ? s.scrim : 0xFF000000, 0.22)));
    // Circle and icon grow together: at the initial scale of 0.88 the circle measures 54.56 and
    // the icon 28.16, at scale 1 they reach 62 and 32.
    const double d = 62 * m_scale;
    const QRectF circle(width() / 2.0 - d / 2, height() / 2.0 - d / 2, d, d);
    core::KitPaint::roundedBox(p, circle, d / 2, withAlpha(s.surface, 0.3), withAlpha(s.primary, 0.35), 1);
    core::KitPaint::icon(p, circle, m_icon, 32 * m_scale, withAlpha(0xFFFFFFFF, 0.95));
}

TileFrostedPanel::TileFrostedPanel(QWidget *media, bool dark, QWidget *parent)
    : QWidget(parent), m_media(media), m_dark(dark)
{
}

void TileFrostedPanel::setMediaKey(QString key)
{
    if (key == m_mediaKey)
        return;
    m_mediaKey = std::move(key);
    invalidate();
}

// Drops the blur held by this panel but not the shared ones. A panel with a key finds its earlier
// blur again, so new media content also needs a different or an empty key.
void TileFrostedPanel::invalidate()
{
    m_backdrop = {};
    update();
}

QImage TileFrostedPanel::backdrop(const QRect &under) const
{
    const auto copy = [this, &under] { return blurredBackdrop(m_media->grab(under).toImage()); };
    if (m_mediaKey.isEmpty())
        return copy();
    // The blurs of the media that cards show without a picture, by what they show and where.
    static std::list<std::pair<QString, QImage>> recent;
    // The key holds whatever changes the pixels: content, media size, the area under the panel and
    // the pixel ratio. An example is "k|320x200|0,120,320x80@2". On a hit the media is not even
    // grabbed, whereas a panel without a key must grab it before pictures can be compared.
    const QString key = QStringLiteral("%1|%2x%3|%4,%5,%6x%7@%8")
                            .arg(m_mediaKey)
                            .arg(m_media->width())
                            .arg(m_media->height())
                            .arg(under.x())
                            .arg(under.y())
                            .arg(under.width())
                            .arg(under.height())
                            .arg(m_media->devicePixelRatioF());
    return recentlyMade(recent, key, 24, copy);
}

void TileFrostedPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_media) {
        // The media under the panel, blurred once per size and media.
        if (m_backdrop.isNull() || m_backdropFor != size()) {
            // The panel's position is given in its parent's coordinates and is converted to those
            // of the media. `mapFrom` requires that parent to be an ancestor of the media widget.
            m_backdrop = backdrop(QRect(m_media->mapFrom(parentWidget(), geometry().topLeft()), size()));
            m_backdropFor = size();
        }
        p.drawImage(rect(), m_backdrop);
    }
    // The wash in the theme's base tone grows from nothing at the top to 28 percent at the bottom,
    // and it is painted even when the media widget is gone.
    QLinearGradient fade(0, 0, 0, height());
    const QRgb base = m_dark ? 0xFF000000 : 0xFFFFFFFF;
    fade.setColorAt(0, core::qc(withAlpha(base, 0)));
    fade.setColorAt(0.45, core::qc(withAlpha(base, 0.1)));
    fade.setColorAt(1, core::qc(withAlpha(base, 0.28)));
    p.fillRect(rect(), fade);
}

TileMediaGradient::TileMediaGradient(bool dark, QWidget *parent) : QWidget(parent), m_dark(dark)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TileMediaGradient::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The gradient and the filled area reach 1 pixel past the widget, so no unpainted seam shows
    // at its edges. Above the first stop the picture stays clear: on a height of 200 that is about
    // 40 pixels in the dark theme and 96 in the light one.
    QLinearGradient g(0, -1, 0, height() + 1);
    if (m_dark) {
        const std::pair<double, QRgb> stops[] = {{0.2, 0x00000000}, {0.32, 0x0F000000}, {0.44, 0x37000000},
            {0.56, 0x6E000000}, {0.68, 0xA5000000}, {0.8, 0xD7000000}, {0.92, 0xF8000000}, {1.0, 0xFF000000}};
        for (const auto &[at, c] : stops)
            g.setColorAt(at, core::qc(c));
    } else {
        const std::pair<double, QRgb> stops[]
            = {{0.48, 0x00FFFFFF}, {0.66, 0x70FFFFFF}, {0.84, 0xC0FFFFFF}, {1.0, 0xFFFFFFFF}};
        for (const auto &[at, c] : stops)
            g.setColorAt(at, core::qc(c));
    }
    p.fillRect(rect().adjusted(-1, -1, 1, 1), g);
}

} // namespace properties
