#pragma once

#include "config/theme/app_theme.h"
#include "core/enums.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace core {
class AppRailButton;
class ThinScrollbar;
} // namespace core

namespace home {

struct HomeRailItem {
    char32_t icon = 0;
    QString label;
};

struct HomeRailAction {
    QString id;
    char32_t icon = 0;
    QString label;
    std::function<void()> onTap;
};

// The vertical navigation rail of wider windows: the shell's destinations, a support section and,
// at the bottom, the pin toggle and the last destination. Collapsed to icons (72 wide) or expanded
// with labels (252); in the automatic mode it expands while the mouse is over it. It only draws and
// reports: selection, mode and destinations come from the shell, every choice goes back to it.
class HomeSideRail final : public QWidget {
    Q_OBJECT

public:
    static constexpr int expandedWidth = 252;
    static constexpr int collapsedWidth = 72;
    static constexpr int widthAnimationMs = 180;

    struct Options {
        QList<HomeRailItem> items;
        QList<HomeRailAction> supportActions;
        int selectedIndex = -1;
        std::function<void(int)> onItemSelected;
        QRgb background = 0;
        core::RailState mode = core::RailState::auto_;
        std::function<void(core::RailState)> onModeChanged;
        std::function<void(bool)> onExpansionChanged;
        bool reducedMotion = false;
        // "support", "pinSidebar", "autoExpand" and the rail's own name, by key.
        std::function<QString(const QString &)> text;
    };

    HomeSideRail(Options options, const Theme &theme, QWidget *parent = nullptr);

    void setSelectedIndex(int index);
    int selectedIndex() const { return m_options.selectedIndex; }
    // A mode from outside: hovering is forgotten unless automatic; the expansion is reported.
    void setMode(core::RailState mode);
    core::RailState mode() const { return m_options.mode; }
    void setTheme(const Theme &theme);
    void setBackground(QRgb background);
    void setItems(QList<HomeRailItem> items, QList<HomeRailAction> supportActions);

    bool isExpanded() const;
    bool isHovered() const { return m_hovered; }
    // The width the rail is heading to.
    int targetWidth() const { return isExpanded() ? expandedWidth : collapsedWidth; }
    core::AppRailButton *itemButton(int index) const;
    core::AppRailButton *toggleButton() const { return m_toggle; }
    QString toggleLabel() const;

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void setHovered(bool hovered);
    void applyExpansion(bool animate);
    void pressToggle();
    QString text(const QString &key) const;
    void addDivider(QVBoxLayout *layout);

    Options m_options;
    Theme m_theme;
    bool m_hovered = false;
    QVariantAnimation *m_widthAnimation;
    QWidget *m_brand = nullptr;
    QLabel *m_brandName = nullptr;
    QLabel *m_supportTitle = nullptr;
    QWidget *m_supportGap = nullptr;
    QScrollArea *m_scroll = nullptr;
    // Drawn over the list's right edge: a window too short for the list shows that it scrolls.
    core::ThinScrollbar *m_scrollbar = nullptr;
    QList<core::AppRailButton *> m_itemButtons;
    QList<core::AppRailButton *> m_supportButtons;
    core::AppRailButton *m_toggle = nullptr;
    QList<QWidget *> m_dividers;
    QList<QVBoxLayout *> m_marginLayouts;
};

} // namespace home
