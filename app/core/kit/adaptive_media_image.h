#pragma once

#include "core/kit/kit_image_source.h"

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>

namespace core {

class LoadingSpinner;

enum class ImageFit { cover, contain, fill, none, scaleDown };

// Where a picture of `image` size is drawn inside `box`.
QRectF fittedImageRect(
    QSizeF image, const QRectF &box, ImageFit fit, Qt::Alignment alignment = Qt::AlignCenter);

// Builds the view shown instead of a picture that is missing or failed, from the error text.
using ImageErrorBuilder = std::function<QWidget *(const QString &error)>;

// Shows one picture from a source through the kit's image loader: a small spinner until the first
// picture arrives, the previous picture kept while a new one loads, the error view on failure.
class KitImageView : public QWidget {
    Q_OBJECT
public:
    explicit KitImageView(QWidget *parent = nullptr);

    void setFit(ImageFit fit);
    void setAlignment(Qt::Alignment alignment);
    void setErrorBuilder(ImageErrorBuilder builder) { m_errorBuilder = std::move(builder); }
    // No source: the error view for `emptyError` at once, nothing loaded.
    void setSource(std::optional<KitImageSource> source, int decodeWidth = 0, const QString &emptyError = {});

    bool isLoading() const { return m_loading; }
    bool hasPicture() const { return !m_pixmap.isNull(); }
    const QPixmap &pixmap() const { return m_pixmap; }
    QString errorText() const { return m_error; }
    QWidget *errorView() const { return m_errorView; }
    // Where the picture is drawn now.
    QRectF pictureRect() const;
    QSize sizeHint() const override;

signals:
    void pictureShown();
    void failed(const QString &error);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showError(const QString &error);
    void placeChildren();

    ImageFit m_fit = ImageFit::contain;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    ImageErrorBuilder m_errorBuilder;
    std::optional<KitImageSource> m_source;
    QPixmap m_pixmap;
    QPixmap m_scaled; // m_pixmap at the size last drawn
    bool m_loading = false;
    QString m_error;
    QWidget *m_errorView = nullptr;
    LoadingSpinner *m_spinner = nullptr;
    quint64 m_generation = 0;
};

// A picture given as bytes or by location (web address, asset path, file URI or file path).
class AdaptiveMediaImage : public KitImageView {
    Q_OBJECT
public:
    AdaptiveMediaImage(const QByteArray &bytes, const QString &source, ImageFit fit,
        ImageErrorBuilder errorBuilder, QWidget *parent = nullptr);
    void setMedia(const QByteArray &bytes, const QString &source);
};

// Bytes in memory; ordinary pictures are decoded at most `cacheWidth` pixels wide, AVIF at its size.
class AdaptiveMemoryImage : public KitImageView {
    Q_OBJECT
public:
    AdaptiveMemoryImage(const QByteArray &bytes, int cacheWidth, ImageErrorBuilder errorBuilder,
        ImageFit fit = ImageFit::contain, Qt::Alignment alignment = Qt::AlignCenter,
        QWidget *parent = nullptr);
};

// A web picture. AVIF takes the given fit and alignment; other pictures keep their natural size,
// scaled down only when they do not fit, centred.
class AdaptiveNetworkImage : public KitImageView {
    Q_OBJECT
public:
    AdaptiveNetworkImage(const QString &url, ImageErrorBuilder errorBuilder, ImageFit fit = ImageFit::cover,
        Qt::Alignment alignment = Qt::AlignCenter, QWidget *parent = nullptr);
};

} // namespace core
