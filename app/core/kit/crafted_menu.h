#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QWidget>

#include <functional>

namespace core {

// One row of a crafted menu: an item, a submenu, a section heading or the divider.
class CraftedMenuEntry {
public:
    static CraftedMenuEntry item(const QString &label, std::function<void()> onPressed, char32_t icon = 0,
        bool selected = false, bool destructive = false, const QString &key = {});
    static CraftedMenuEntry submenu(
        const QString &label, QList<CraftedMenuEntry> children, const QString &key = {}, char32_t icon = 0);
    static CraftedMenuEntry section(const QString &label);
    static const CraftedMenuEntry &divider();

    QString label; // key or text
    char32_t icon = 0;
    QString key;
    std::function<void()> onPressed;
    QList<CraftedMenuEntry> children;
    bool selected = false;
    bool enabled = true;
    bool destructive = false;

    bool isItem() const { return m_kind == Kind::item; }
    bool isSubmenu() const { return m_kind == Kind::submenu; }
    bool isSection() const { return m_kind == Kind::section; }
    bool isDivider() const { return m_kind == Kind::divider; }
    // An enabled item with an action, or an enabled submenu with rows.
    bool isInteractive() const;

private:
    enum class Kind { item, submenu, section, divider };
    Kind m_kind = Kind::item;
};

namespace CraftedMenuLayout {
// 172 at least; each entry needs its label's width in the large label style + 40, plus 36 for an
// icon and 36 for a check mark or a submenu arrow; at most the overlay width less 24.
double panelWidth(const QList<CraftedMenuEntry> &entries, double overlayWidth);
// The first enabled item with an action or enabled submenu with rows; -1 when none.
int firstInteractiveIndex(const QList<CraftedMenuEntry> &entries);
// Top-left of a popup panel of width w under its trigger (overlay coordinates): its right edge at
// the trigger's right + offset.x, kept 12 inside the overlay, `offset.y` below the trigger.
QPointF popupTopLeft(const QRectF &trigger, double width, double height, QPointF offset, QSizeF overlay);
// Top-left of a submenu panel opened from `button`: under a top-level button, beside a nested row
// on the side that has room (the reading direction's first), kept 12 inside the overlay.
QPointF submenuTopLeft(const QRectF &button, double width, double height, bool topLevel, bool rightToLeft,
    QPointF offset, QSizeF overlay);
} // namespace CraftedMenuLayout

class CraftedMenuPanel;

struct CraftedMenuOptions {
    QList<CraftedMenuEntry> entries;
    // Popup trigger: an icon (more actions when 0) or a text, named by the tooltip for assistive
    // technology when it shows no text.
    char32_t triggerIcon = 0;
    QString triggerText;
    QString tooltip; // key or text
    bool menuBar = false;
    bool compact = false; // menu bar: every entry under one "Menu" button
    QString compactLabel; // empty: "Menu"
    QPointF offset {-8, 10};
};

// The application's menu: a popup opened from a small trigger button, or a menu bar whose entries
// open cascading submenus. Panels are as wide as their widest label needs, stay inside the window,
// open submenus on the side that has room, and keyboard focus goes to the first usable row.
class CraftedMenu : public QWidget {
    Q_OBJECT
public:
    explicit CraftedMenu(CraftedMenuOptions options, QWidget *parent = nullptr);
    ~CraftedMenu() override;

    void setEntries(QList<CraftedMenuEntry> entries);
    const CraftedMenuOptions &options() const { return m_options; }
    // The ids of the panels shown now: "popup"; "0", "1"… or "compact" for menu-bar panels, and
    // "<parent>/<row>" for nested ones.
    QSet<QString> openMenus() const { return m_openMenus; }
    CraftedMenuPanel *panel(const QString &id) const;
    // The popup's trigger, or the menu bar's top-level buttons.
    QList<QAbstractButton *> triggers() const { return m_triggers; }
    void openPopup();
    void closeAll();

    // Used by the panels.
    void openSubmenu(
        const QString &id, const CraftedMenuEntry &entry, QAbstractButton *button, bool topLevel);
    void closeFrom(const QString &id);
    void activate(const CraftedMenuEntry &entry);
    void moveAcrossBar(const QString &id, int step);

signals:
    void openMenusChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTriggers();
    void markOpen(const QString &id, bool open);
    QWidget *overlay() const;

    CraftedMenuOptions m_options;
    QList<QAbstractButton *> m_triggers;
    QMap<QString, QPointer<CraftedMenuPanel>> m_panels;
    QMap<QString, QPointer<QAbstractButton>> m_openers; // the row or button that opened each panel
    QSet<QString> m_openMenus;
    QPointer<QWidget> m_barrier;
    bool m_repaintQueued = false;
};

// One panel of rows in the window's overlay.
class CraftedMenuPanel : public QWidget {
    Q_OBJECT
public:
    CraftedMenuPanel(CraftedMenu *menu, const QString &id, QList<CraftedMenuEntry> entries, double width,
        QWidget *overlay);
    const QString &id() const { return m_id; }
    QList<QAbstractButton *> rows() const { return m_rows; }
    // The row of the entry at `index`, or nullptr for sections and dividers.
    QAbstractButton *rowAt(int index) const;
    void focusRow(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CraftedMenu *m_menu;
    QString m_id;
    QList<CraftedMenuEntry> m_entries;
    QList<QAbstractButton *> m_rows;
    QList<int> m_rowIndex; // entry index of each row
};

} // namespace core
