#pragma once

#include "core/kit/adaptive_media_image.h"

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>

namespace core {

struct CraftedThumbnailOptions {
    std::optional<QString> url; // web address, asset path, file URI or file path
    std::optional<double> aspectRatio; // width / height; wins over width and height
    std::optional<int> width, height;
    std::optional<double> borderRadius;
    std::optional<QRgb> backgroundColor; // absent: the scaffold background at alpha 180
    std::optional<ImageFit> fit; // absent: cover
    char32_t icon = 0; // shown centred instead of the picture
    QWidget *child = nullptr; // shown centred instead of the picture when there is no icon
    char32_t placeholderIcon = 0; // absent: the rounded image icon
    std::function<void()> onTap;
    QString accessibleName; // key or text; what the picture shows

    // The same thumbnail at another size, without an aspect ratio (the child is not copied).
    CraftedThumbnailOptions withSize(int height, int width) const;
};

// One picture in a rounded box with a background colour, from a path of any kind; a placeholder
// while there is none or once it failed. The decoded picture stays with the widget, so a thumbnail
// scrolled out of view and back is not decoded again.
class CraftedThumbnail : public QWidget {
    Q_OBJECT
public:
    explicit CraftedThumbnail(CraftedThumbnailOptions options, QWidget *parent = nullptr);
    // A square box `dimension` wide and high.
    static CraftedThumbnail *square(
        int dimension, CraftedThumbnailOptions options, QWidget *parent = nullptr);

    void setUrl(const std::optional<QString> &url);
    const CraftedThumbnailOptions &options() const { return m_options; }
    bool imageFailed() const { return m_failed; }
    bool showsPicture() const { return !m_pixmap.isNull() && !m_failed; }
    bool showsPlaceholder() const;
    QRgb background() const;

    bool hasHeightForWidth() const override { return m_options.aspectRatio.has_value(); }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    // What the box shows changed: its picture arrived, failed, or another path was set.
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void initUrl();
    bool usesPicture() const;
    int decodeWidth() const;
    double radius() const { return m_options.borderRadius.value_or(0); }

    CraftedThumbnailOptions m_options;
    QPixmap m_pixmap;
    QPixmap m_scaled;
    bool m_failed = false;
    bool m_pressed = false;
    bool m_hovered = false;
    quint64 m_generation = 0;
};

} // namespace core
