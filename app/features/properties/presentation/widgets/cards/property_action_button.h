#pragma once

#include "config/theme/app_typography.h"

#include <QAbstractButton>
#include <QRgb>

#include <optional>

struct Theme;
class QTimer;

namespace properties {

enum class PropertyActionStyle { primary, tonal, outlined };

// The action button of property cards and sheets: fixed height, an optional icon (a spinner while
// loading), one line of text cut with an ellipsis. Without an action it shows its disabled colours;
// while loading it ignores clicks but keeps its enabled colours.
class PropertyActionButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Options {
        QString label;
        bool enabled = true; // the button has an action
        char32_t icon = 0;
        PropertyActionStyle style = PropertyActionStyle::primary;
        bool isLoading = false;
        bool expand = true;
        int height = 42;
        std::optional<QRgb> backgroundColor, foregroundColor, borderColor;
        double iconSize = 18;
        std::optional<TextStyle> textStyle;
        bool useExactColors = false;
    };
    struct Colors {
        QRgb foreground = 0, background = 0, border = 0;
        bool operator==(const Colors &) const = default;
    };

    explicit PropertyActionButton(const Options &options, QWidget *parent = nullptr);
    void setOptions(const Options &options);
    const Options &options() const { return m_options; }
    bool isActionEnabled() const { return m_options.enabled && !m_options.isLoading; }
    // Resting colours (border 0: none).
    static Colors colorsFor(const Options &options, const Theme &theme);
    // 13 on a phone-wide window, else 16.
    int sidePadding() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // The padding follows the window's width, known only once the button is in its window.
    void showEvent(QShowEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QFont labelFont() const;
    Options m_options;
    bool m_hovered = false;
    double m_phase = 0;
    QTimer *m_spin = nullptr;
};

} // namespace properties
