#pragma once

#include <QImage>
#include <QLabel>
#include <QRgb>
#include <QWidget>

#include <optional>

namespace core {

// Artwork behind a tile header: an application asset (vector or raster; a raster that does not load
// shows nothing) and an icon at 56 in `color` at 0.25, clipped to the radius.
class TileHeaderBackground : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QRgb color = 0;
        char32_t icon = 0;
        QString assetPath; // an application asset, "assets/…" or ":/…"
        bool showAsset = true;
        double borderRadius = 16;
    };
    explicit TileHeaderBackground(const Options &options, QWidget *parent = nullptr);
    enum class ArtworkKind { none, vector, raster, other };
    static ArtworkKind kindOf(const QString &path);
    // Whether the asset drew anything on the last paint.
    bool drewAsset() const { return m_drewAsset; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Draws the asset over the whole widget; false when it cannot be read.
    bool drawArtwork(QPainter &p, ArtworkKind kind) const;

    Options m_options;
    bool m_drewAsset = false;
};

// A faint watermark icon (64, primary at 0.06) 8 from the end and bottom edges behind the content.
class CardBackgroundIcon : public QWidget {
    Q_OBJECT
public:
    CardBackgroundIcon(char32_t icon, QWidget *child, QWidget *parent = nullptr);
    QRectF iconRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
};

// Body text in the small, medium or large body style; follows the theme.
class BodyText : public QLabel {
    Q_OBJECT
public:
    enum class Size { small, medium, large };
    explicit BodyText(const QString &text, Size size = Size::medium, QWidget *parent = nullptr);

private:
    void apply();
    Size m_size;
};

// A headline in the medium headline style at weight 700; follows the theme.
class HeadlineText : public QLabel {
    Q_OBJECT
public:
    explicit HeadlineText(const QString &text, QWidget *parent = nullptr);

private:
    void apply();
};

} // namespace core
