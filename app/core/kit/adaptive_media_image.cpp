/*
 * Shows a picture that is loaded asynchronously, with a spinner before the first one and an error
 * view when loading fails. setSource() starts a load and its callback either stores the pixmap or
 * calls showError(); painting then fits the pixmap into the widget through fittedImageRect(). The
 * subclasses only turn bytes or an address into a source, and set the fit and error builder before
 * setSource(), because an empty source builds the error view at once.
 */
#include "core/kit/adaptive_media_image.h"

#include "core/kit/kit_image_loader.h"
#include "core/kit/kit_text.h"
#include "core/kit/small_controls.h"
#include "core/service/image_compression_utility.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace core {

// Places the image in the box and may reach beyond it. For a 400x200 image in a 100x100 box at the
// origin, contain gives 100x50 at (0, 25) and cover gives 200x100 at (-50, 0). An axis without an
// alignment flag is centred; fill ignores the alignment. An empty image or box gives an empty
// rectangle.
QRectF fittedImageRect(QSizeF image, const QRectF &box, ImageFit fit, Qt::Alignment alignment)
{
    if (image.isEmpty() || box.isEmpty())
        return {};
    QSizeF size = image;
    switch (fit) {
    case ImageFit::fill:
        return box;
    case ImageFit::cover:
        size = image.scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        break;
    case ImageFit::contain:
        size = image.scaled(box.size(), Qt::KeepAspectRatio);
        break;
    case ImageFit::scaleDown:
        // A smaller image keeps its size: 50x50 in a 100x100 box is not enlarged.
        if (image.width() > box.width() || image.height() > box.height())
            size = image.scaled(box.size(), Qt::KeepAspectRatio);
        break;
    case ImageFit::none:
        break;
    }
    double x = box.left() + (box.width() - size.width()) / 2;
    double y = box.top() + (box.height() - size.height()) / 2;
    if (alignment & Qt::AlignLeft)
        x = box.left();
    else if (alignment & Qt::AlignRight)
        x = box.right() - size.width();
    if (alignment & Qt::AlignTop)
        y = box.top();
    else if (alignment & Qt::AlignBottom)
        y = box.bottom() - size.height();
    return {QPointF(x, y), size};
}

KitImageView::KitImageView(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void KitImageView::setFit(ImageFit fit)
{
    m_fit = fit;
    m_scaled = {};
    update();
}

// Alignment moves the picture without changing its size, so the scaled copy stays valid.
void KitImageView::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void KitImageView::setSource(std::optional<KitImageSource> source, int decodeWidth, const QString &emptyError)
{
    // Each call takes a new number, also one without a source, so an answer to an earlier load is
    // dropped. If load 1 answers after load 2 has started, it finds 2 in m_generation and returns.
    const quint64 generation = ++m_generation;
    m_source = source;
    if (!source) {
        m_pixmap = {};
        m_scaled = {};
        m_loading = false;
        showError(emptyError);
        return;
    }
    m_loading = true;
    if (!m_spinner) {
        m_spinner = new LoadingSpinner(20, this);
    }
    // The spinner shows only until the first picture; a later one loads behind the old picture.
    m_spinner->setVisible(m_pixmap.isNull());
    placeChildren();
    QPointer<KitImageView> self(this);
    KitImageLoader::instance().load(
        *source, decodeWidth, this, [self, generation](const KitImageResult &result) {
            if (!self || self->m_generation != generation)
                return;
            self->m_loading = false;
            if (self->m_spinner)
                self->m_spinner->hide();
            if (!result.ok()) {
                // Dropping the old picture also makes the spinner show again on the next load.
                self->m_pixmap = {};
                self->m_scaled = {};
                self->showError(result.error);
                return;
            }
            if (self->m_errorView) {
                self->m_errorView->deleteLater();
                self->m_errorView = nullptr;
            }
            self->m_error.clear();
            self->m_pixmap = result.pixmap;
            // paintEvent() compares only sizes, so without this a new picture of the same size
            // would be drawn from the old scaled copy.
            self->m_scaled = {};
            // sizeHint() follows the picture, so the layout has to ask again.
            self->updateGeometry();
            self->update();
            emit self->pictureShown();
        });
}

// Replaces any earlier error view; the new one belongs to this widget. Without a builder, or when
// it returns null, nothing is drawn in its place and only failed() tells of the error.
void KitImageView::showError(const QString &error)
{
    m_error = error;
    if (m_spinner)
        m_spinner->hide();
    if (m_errorView)
        m_errorView->deleteLater();
    m_errorView = m_errorBuilder ? m_errorBuilder(error) : nullptr;
    if (m_errorView) {
        m_errorView->setParent(this);
        // Needed because setParent() hides a widget.
        m_errorView->show();
    }
    placeChildren();
    update();
    emit failed(error);
}

void KitImageView::placeChildren()
{
    if (m_errorView)
        m_errorView->setGeometry(rect());
    if (m_spinner)
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void KitImageView::resizeEvent(QResizeEvent *)
{
    m_scaled = {};
    placeChildren();
}

QRectF KitImageView::pictureRect() const
{
    return fittedImageRect(m_pixmap.deviceIndependentSize(), QRectF(rect()), m_fit, m_alignment);
}

QSize KitImageView::sizeHint() const
{
    return m_pixmap.isNull() ? QSize(48, 48) : m_pixmap.deviceIndependentSize().toSize();
}

void KitImageView::paintEvent(QPaintEvent *)
{
    if (m_pixmap.isNull() || m_errorView)
        return;
    QPainter p(this);
    p.setClipRect(rect());
    const QRectF target = pictureRect();
    // The scaled copy is made once per size, so repaints draw it without resampling.
    const QSize device = (target.size() * devicePixelRatioF()).toSize();
    if (m_scaled.size() != device && !device.isEmpty()) {
        // The target already has the right shape. Keeping the aspect ratio here could end a pixel
        // off the wanted size, and the comparison above would then resample on every repaint.
        m_scaled = m_pixmap.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaled.setDevicePixelRatio(devicePixelRatioF());
    }
    p.drawPixmap(target.topLeft(), m_scaled);
}

AdaptiveMediaImage::AdaptiveMediaImage(const QByteArray &bytes, const QString &source, ImageFit fit,
    ImageErrorBuilder errorBuilder, QWidget *parent)
    : KitImageView(parent)
{
    setFit(fit);
    setErrorBuilder(std::move(errorBuilder));
    setMedia(bytes, source);
}

void AdaptiveMediaImage::setMedia(const QByteArray &bytes, const QString &source)
{
    setSource(adaptiveMediaSource(bytes, source), 0, kitText("imageNotSelected"));
}

AdaptiveMemoryImage::AdaptiveMemoryImage(const QByteArray &bytes, int cacheWidth,
    ImageErrorBuilder errorBuilder, ImageFit fit, Qt::Alignment alignment, QWidget *parent)
    : KitImageView(parent)
{
    setFit(fit);
    setAlignment(alignment);
    setErrorBuilder(std::move(errorBuilder));
    const std::optional<KitImageSource> source = adaptiveMediaSource(bytes, {});
    // AVIF shows at its own size; other pictures are decoded to the cache width.
    setSource(source, source && !source->avif ? std::max(0, cacheWidth) : 0, kitText("imageNotSelected"));
}

AdaptiveNetworkImage::AdaptiveNetworkImage(const QString &url, ImageErrorBuilder errorBuilder, ImageFit fit,
    Qt::Alignment alignment, QWidget *parent)
    : KitImageView(parent)
{
    const QString trimmed = url.trimmed();
    const bool avif = ImageCompressionUtility::pathLooksLikeAvif(trimmed);
    // The given fit and alignment count only for an address that looks like AVIF; other pictures
    // are centred and never enlarged.
    setFit(avif ? fit : ImageFit::scaleDown);
    setAlignment(avif ? alignment : Qt::AlignCenter);
    setErrorBuilder(std::move(errorBuilder));
    std::optional<KitImageSource> source;
    // Only web addresses: the network layer would read file: and other schemes too.
    if (KitImagePaths::isNetworkUrl(trimmed))
        source = KitImageSource {KitImageSource::Kind::network, avif, trimmed, {}};
    setSource(source, 0, kitText("imageNotSelected"));
}

} // namespace core
