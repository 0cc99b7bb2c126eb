#pragma once

#include "config/theme/app_typography.h"

#include <QImage>
#include <QPointer>
#include <QRgb>
#include <QWidget>

#include <optional>
#include <utility>

#include <functional>

namespace properties {

// A pill of an icon and one line of text; with a tap action it is a button reached by Tab.
class TileChip : public QWidget {
public:
    struct Options {
        char32_t icon = 0;
        QString text;
        QRgb background = 0, foreground = 0, iconColor = 0, border = 0, underline = 0;
        double iconSize = 18;
        double iconGap = 6; // between the icon and the text
        TextStyle textStyle;
        double startRadius = 10, endRadius = 10;
        // Square top start and rounded top end, as the status label in the card's corner.
        double topStartRadius = -1, topEndRadius = -1;
        int maxLines = 1;
        QMargins padding {10, 6, 12, 6};
        std::function<void()> onTap;
        QString accessibleName;
        QString tooltip;
    };
    explicit TileChip(Options options, QWidget *parent = nullptr);
    const Options &options() const { return m_options; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return m_options.maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int textWidthFor(int width) const;
    Options m_options;
    bool m_hovered = false;
    mutable QSize m_sizeHint;
    mutable std::optional<std::pair<int, int>> m_heightFor; // width, height
};

// The round badges of the menu column: condition, published globe, and the published count below.
class TileRoundBadge : public QWidget {
public:
    struct Options {
        char32_t icon = 0;
        QString count; // empty: a circle with the icon alone
        int diameter = 24;
        double iconSize = 14;
        QRgb fill = 0, foreground = 0, ring = 0;
        double ringWidth = 2;
        std::function<void()> onTap;
        QString label;
    };
    explicit TileRoundBadge(Options options, QWidget *parent = nullptr);
    const Options &options() const { return m_options; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    Options m_options;
};

// The hover promise of a card: a scrim and a frosted circle holding what a click opens. It never
// takes the pointer.
class TileNavigationOverlay : public QWidget {
public:
    TileNavigationOverlay(char32_t icon, QWidget *parent);
    void setProgress(double opacity, double scale);
    double opacity() const { return m_opacity; }
    // The keyboard focus ring along the card's rounded edge, over everything the card shows.
    void setFocusRing(bool shown, double radius);
    bool showsFocusRing() const { return m_focusRing; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
    double m_opacity = 0, m_scale = 0.88;
    bool m_focusRing = false;
    double m_radius = 0;
};

// The bottom panel of the overlay card: a blurred copy of the media behind it and a soft gradient,
// so the details read over any picture.
class TileFrostedPanel : public QWidget {
public:
    TileFrostedPanel(QWidget *media, bool dark, QWidget *parent);
    // What the media shows, when the card knows it without looking (a placeholder's artwork, colours
    // and icon): panels of one key over media of one size share one blur and copy nothing. Without a
    // key (a picture) the panel copies the media under it once per size and after `invalidate`.
    void setMediaKey(QString key);
    // The media changed (a picture arrived): the next paint copies it again.
    void invalidate();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage backdrop(const QRect &under) const;

    QPointer<QWidget> m_media;
    bool m_dark;
    QString m_mediaKey;
    QImage m_backdrop;
    QSize m_backdropFor;
};

// The gradient over the overlay card's picture, transparent at the top and solid at the bottom.
class TileMediaGradient : public QWidget {
public:
    TileMediaGradient(bool dark, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_dark;
};

} // namespace properties
