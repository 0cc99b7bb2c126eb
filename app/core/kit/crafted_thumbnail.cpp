/*
 * Draws a rounded tile holding an icon, a child widget, a picture or a placeholder, and lets it
 * act as a button when onTap is set. A new URL clears the old picture, resolves to a source and is
 * handed to KitImageLoader with a stepped decode width. The result either fills m_pixmap or marks
 * the tile as failed, and both announce pictureChanged. m_generation ties a result to the URL it
 * was requested for. Painting keeps a copy scaled to device pixels in m_scaled, dropped whenever
 * the size or the picture changes.
 */
#include "core/kit/crafted_thumbnail.h"

#include "core/kit/kit_accessible.h"
#include "core/kit/kit_image_loader.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace core {

namespace {
constexpr char32_t imageIcon = 0xe3f4;
}

CraftedThumbnailOptions CraftedThumbnailOptions::withSize(int newHeight, int newWidth) const
{
    CraftedThumbnailOptions copy = *this;
    // The constructor prefers an aspect ratio to a fixed size, so a ratio left in the copy would
    // override the new dimensions.
    copy.aspectRatio.reset();
    copy.height = newHeight;
    copy.width = newWidth;
    // A widget has one parent, so a second thumbnail built from the copy would take the child away
    // from the first.
    copy.child = nullptr;
    return copy;
}

CraftedThumbnail::CraftedThumbnail(CraftedThumbnailOptions options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    // The ratio wins over width and height. With only one of those two given nothing is fixed, and
    // sizeHint() fills in 96 for the other.
    if (m_options.aspectRatio) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    } else if (m_options.width && m_options.height) {
        setFixedSize(*m_options.width, *m_options.height);
    }
    if (m_options.child) {
        m_options.child->setParent(this);
        m_options.child->show();
    }
    if (m_options.onTap) {
        // Read as a button that assistive technology can press.
        KitAccessible::install();
        setProperty(KitAccessible::buttonProperty, true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    setAccessibleName(
        kitText(m_options.accessibleName.isEmpty() ? QStringLiteral("picture") : m_options.accessibleName));
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] { update(); });
    initUrl();
}

CraftedThumbnail *CraftedThumbnail::square(int dimension, CraftedThumbnailOptions options, QWidget *parent)
{
    options.aspectRatio.reset();
    options.width = dimension;
    options.height = dimension;
    return new CraftedThumbnail(std::move(options), parent);
}

void CraftedThumbnail::setUrl(const std::optional<QString> &url)
{
    if (url == m_options.url)
        return;
    m_options.url = url;
    // Reset before initUrl(), which loads nothing while the failed mark stands. An unchanged URL
    // returns above, so it does not retry a failed picture.
    m_failed = false;
    initUrl();
}

bool CraftedThumbnail::usesPicture() const
{
    // An icon or a child outranks the picture, which is then not even requested.
    return !m_options.icon && !m_options.child && m_options.url && !m_failed;
}

bool CraftedThumbnail::showsPlaceholder() const
{
    if (m_options.icon || m_options.child)
        return false;
    // False while a picture is still loading, so the tile shows only its background until the
    // result is in.
    return m_failed || !m_options.url || !craftedThumbnailImageProvider(*m_options.url);
}

void CraftedThumbnail::initUrl()
{
    // Requests are not cancelled but outdated. If the first URL asked as generation 1 and a second
    // one has raised the counter to 2, the late first result no longer matches and is dropped.
    const quint64 generation = ++m_generation;
    m_pixmap = {};
    m_scaled = {};
    update();
    emit pictureChanged();
    if (!usesPicture())
        return;
    const std::optional<KitImageSource> source = craftedThumbnailImageProvider(*m_options.url);
    if (!source)
        return;
    QPointer<CraftedThumbnail> self(this);
    KitImageLoader::instance().load(
        *source, decodeWidth(), this, [self, generation](const KitImageResult &result) {
            if (!self || self->m_generation != generation)
                return;
            if (result.ok()) {
                self->m_pixmap = result.pixmap;
                self->m_scaled = {};
                self->update();
                emit self->pictureChanged();
                return;
            }
            // Paths are not written to the log: they come from records and may name private folders.
            qDebug("CraftedThumbnail image error: %s", qPrintable(result.error));
            // Marked failed after the frame, then redrawn with the placeholder.
            QTimer::singleShot(0, self, [self, generation] {
                // Checked again because the URL may have changed, or the tile been destroyed,
                // between the result and this later turn of the event loop.
                if (!self || self->m_generation != generation || self->m_failed)
                    return;
                self->m_failed = true;
                self->update();
                emit self->pictureChanged();
            });
        });
}

int CraftedThumbnail::decodeWidth() const
{
    // Decoded no wider than twice the box's longer side needs (so a cover fit of a wide picture in a
    // tall box stays sharp), in steps, so thumbnails of one size share their cached pictures.
    const int side = std::max(m_options.width.value_or(0), m_options.height.value_or(0));
    // A box of 96 at pixel ratio 1 needs 192 and gets 256; one of 200 at ratio 2 needs 800 and
    // gets 1024. A tile with an aspect ratio is sized by its layout, so at least 320 is assumed.
    // The steps end at 2048.
    const int need
        = int(std::ceil(2 * std::max(side, m_options.aspectRatio ? 320 : 96) * devicePixelRatioF()));
    int bucket = 256;
    while (bucket < need && bucket < 2048)
        bucket *= 2;
    return bucket;
}

QRgb CraftedThumbnail::background() const
{
    return m_options.backgroundColor.value_or(
        colors::withAlpha(KitTheme::current().scaffoldBackground, 180 / 255.0));
}

int CraftedThumbnail::heightForWidth(int width) const
{
    // The ratio is width over height: at 16/9 a width of 160 gives 90. Zero or a negative ratio is
    // left to the base class, which avoids the division.
    if (!m_options.aspectRatio || *m_options.aspectRatio <= 0)
        return QWidget::heightForWidth(width);
    return int(std::lround(width / *m_options.aspectRatio));
}

QSize CraftedThumbnail::sizeHint() const
{
    if (m_options.aspectRatio && *m_options.aspectRatio > 0)
        return {160, heightForWidth(160)};
    return {m_options.width.value_or(96), m_options.height.value_or(96)};
}

void CraftedThumbnail::resizeEvent(QResizeEvent *)
{
    m_scaled = {};
    if (m_options.child) {
        // The child is centred at its preferred size, cut down to the tile where it would be
        // larger.
        const QSize hint = m_options.child->sizeHint().boundedTo(size());
        m_options.child->setGeometry(
            QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
    }
}

void CraftedThumbnail::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QPainterPath clip;
    clip.addRoundedRect(box, radius(), radius());
    p.setClipPath(clip);
    p.fillRect(box, qc(background()));
    if (usesPicture() && !m_pixmap.isNull()) {
        const QRectF target
            = fittedImageRect(m_pixmap.deviceIndependentSize(), box, m_options.fit.value_or(ImageFit::cover));
        const QSize device = (target.size() * devicePixelRatioF()).toSize();
        // Rescaled only when the device size differs, so repaints for hover or press reuse the
        // copy. A target of 100 by 100 at pixel ratio 2 is scaled to 200 by 200, and the ratio set
        // on the copy makes it draw at 100 again.
        if (m_scaled.size() != device && !device.isEmpty()) {
            m_scaled = m_pixmap.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            m_scaled.setDevicePixelRatio(devicePixelRatioF());
        }
        p.drawPixmap(target.topLeft(), m_scaled);
    }
    if (m_options.icon) {
        // Half the shorter side up to 48: a side of 80 gives 40, one of 120 gives 48. The
        // placeholder below takes 0.7 of it up to 76.
        KitPaint::icon(p, box, m_options.icon, std::min(48.0, std::min(box.width(), box.height()) * 0.5),
            th.scheme.primary);
    } else if (!m_options.child && showsPlaceholder()) {
        const double size = std::min(76.0, std::min(box.width(), box.height()) * 0.7);
        KitPaint::icon(p, box, m_options.placeholderIcon ? m_options.placeholderIcon : imageIcon, size,
            colors::withAlpha(th.scheme.primary, 120 / 255.0));
    }
    if (m_options.onTap) {
        if (m_pressed)
            p.fillRect(box, qc(colors::withAlpha(0xFFFFFFFF, 0.18)));
        else if (m_hovered)
            p.fillRect(box, qc(colors::withAlpha(0xFFFFFFFF, 0.08)));
        if (hasFocus()) {
            // The focus ring is drawn without the clip, which would otherwise trim it along the
            // rounded edge. Its radius shrinks with the inset and stops at zero.
            p.setClipping(false);
            KitPaint::roundedBox(
                p, box.adjusted(1, 1, -1, -1), std::max(0.0, radius() - 1), 0, th.scheme.primary, 2);
        }
    }
}

void CraftedThumbnail::mousePressEvent(QMouseEvent *event)
{
    if (m_options.onTap && event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
    QWidget::mousePressEvent(event);
}

void CraftedThumbnail::mouseReleaseEvent(QMouseEvent *event)
{
    const bool was = m_pressed;
    m_pressed = false;
    update();
    // Counts as a tap only if the press began on this tile and the pointer is still inside, so
    // dragging off cancels it. The callback runs last, after the pressed state is reset.
    if (was && m_options.onTap && rect().contains(event->position().toPoint()))
        m_options.onTap();
}

void CraftedThumbnail::keyPressEvent(QKeyEvent *event)
{
    // The keys a button answers to are used up here; others go to the base class, so that a parent
    // can still handle them.
    if (m_options.onTap
        && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
            || event->key() == Qt::Key_Enter)) {
        m_options.onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CraftedThumbnail::enterEvent(QEnterEvent *event)
{
    // Tracked for tiles without onTap too, but paintEvent() tints only those that have it.
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void CraftedThumbnail::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace core
