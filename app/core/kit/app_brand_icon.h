#pragma once

#include <QWidget>

#include <optional>

namespace core {

// The product's logo at size × size, fitted inside and clipped to a radius of 6; decorative, so
// hidden from assistive technology.
class AppBrandIcon : public QWidget {
    Q_OBJECT
public:
    explicit AppBrandIcon(int size, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }
    // The logo rendered at `size` logical pixels for `devicePixelRatio`.
    static QPixmap logo(int size, double devicePixelRatio = 1.0);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
};

// A navigation icon at `size` (24 by default). The line-icon set's filled properties glyph is drawn
// half an icon to the right, which centres its outline; any other glyph is drawn in place.
class AppNavigationIcon : public QWidget {
    Q_OBJECT
public:
    explicit AppNavigationIcon(char32_t icon, QWidget *parent = nullptr);
    void setIconSize(double size);
    void setColor(QRgb color);
    double horizontalOffset() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
    double m_size = 24;
    std::optional<QRgb> m_color;
};

} // namespace core
