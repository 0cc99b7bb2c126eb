#pragma once

#include "config/theme/app_theme.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace lease {

// One metric tile of the dashboard. Its proportions follow its own width; it renders its inputs
// and reports taps (the card's, and the chip's apart from it).
class DashboardCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int fullProgressCount = 25;

    // Measures of a card of a given width, scale s from 0.84 (136 wide or less) to 1 (224 or more).
    struct Density {
        double s = 1;
        static Density fromWidth(double width);
        double spacingScale() const;
        double smallGap() const;
        double radiusScale() const;
        double chipMaxWidth() const;
        double chipVerticalPadding() const;
        double chipHorizontalPadding() const;
        double chipRadius() const;
        double iconRadius() const;
        double iconContainerSize() const;
        double contentPadding() const;
        double outerPadding() const;
    };

    struct Options {
        QString title;
        char32_t icon = 0;
        QString value;
        std::function<void()> onTap;
        bool showArrow = false;
        bool isLoading = false;
        QRgb backgroundColor = 0;
        std::optional<int> progressCount;
        std::optional<QString> chipLabel;
        std::function<void()> onChipTap;
        bool inlineProgress = false;
    };

    DashboardCard(const Options &options, const Theme &theme, QWidget *parent = nullptr);

    // The fill of the dashboard's metric cards in the scheme.
    static QRgb quadrantBackground(const Theme &theme);
    // Share of the bar that is filled.
    static double progressFill(std::optional<int> count);

    QString shownValue() const;
    bool showsArrow() const;
    bool showsChip() const { return m_options.chipLabel.has_value(); }
    QRectF chipRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Options m_options;
    Theme m_theme;
    bool m_hovered = false;
};

} // namespace lease
