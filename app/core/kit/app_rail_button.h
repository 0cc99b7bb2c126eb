#pragma once

#include <QAbstractButton>
#include <QRgb>

#include <optional>

class QTimer;
class QVariantAnimation;

namespace core {

// One destination of a navigation rail: a 42 × 42 icon button, or in the extended form a full-width
// 48-high row of icon, label (from 120 wide) and an optional trailing icon. Emits clicked().
class AppRailButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Options {
        char32_t icon = 0;
        QString label;
        bool selected = false;
        bool extended = false;
        char32_t trailing = 0; // extended form only; 0 for none
        std::optional<bool> expanded; // reported as the expanded state of a group
    };
    static constexpr int labelMinWidth = 120;
    static constexpr int iconBoxWidth = 56;
    static constexpr int tooltipDelayMs = 600;

    explicit AppRailButton(const Options &options, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_options.selected; }
    void setExtended(bool extended);
    bool isExtended() const { return m_options.extended; }
    void setExpanded(std::optional<bool> expanded);
    std::optional<bool> expanded() const { return m_options.expanded; }
    void setLabel(const QString &label);
    QString label() const { return m_options.label; }
    void setIcon(char32_t icon);
    void setTrailing(char32_t trailing);
    bool isHovered() const { return m_hovered; }

    // What is drawn at the current size and state.
    bool showsLabel() const;
    QRectF iconBox() const;
    QRgb targetBackground() const;
    QRgb background() const { return m_background; }
    QRgb iconColor() const;
    QRgb labelColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void nextCheckState() override { }
    void checkStateSet() override;

private:
    void applyOptions();
    void animateBackground();

    Options m_options;
    bool m_hovered = false;
    QRgb m_background = 0;
    QVariantAnimation *m_animation;
    QTimer *m_tooltipTimer;
};

} // namespace core
