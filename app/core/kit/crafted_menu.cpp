/*
 * Turns a tree of entries into trigger buttons and floating panels: one popup button, a bar with a
 * trigger per top-level entry, or a compact bar with one trigger over the whole tree. An open
 * panel is known by a path id such as "0/2/1", a root followed by entry indices, and prefix tests
 * on ids tell ancestors from descendants. CraftedMenu keeps the shared state (panels, openers,
 * open ids), and rows, triggers and the barrier call back into it. Opening puts the barrier over
 * the window and the panel above that; choosing an item closes the panels before its action runs.
 */
#include "core/kit/crafted_menu.h"

#include "core/kit/kit_accessible.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace core {

namespace {

constexpr char32_t moreVertIcon = 0xe5d4;
constexpr char32_t menuIcon = 0xe5d2;
constexpr char32_t chevronRightIcon = 0xe5cc;
constexpr char32_t chevronLeftIcon = 0xe5cb;
// The gap panels keep from the window's edges. It enters both the size limits and the positions,
// so a panel capped by it still fits where it is placed.
constexpr double menuMargin = 12;
constexpr double panelPadding = 6;

// Shared by the row's painting and by panelWidth, so that the measured width matches the text that
// is drawn.
QFont rowFont()
{
    return KitTheme::current().text.labelLarge.font();
}

QRgb onSurfaceVariant()
{
    return KitTheme::current().scheme.onSurfaceVariant;
}

// An item or submenu row of a panel.
class MenuRow : public QAbstractButton {
public:
    MenuRow(const CraftedMenuEntry &entry, double width) : m_entry(entry)
    {
        // Marked before anything asks for its interface (a name set does).
        KitAccessible::install();
        setProperty(KitAccessible::menuItemProperty, true);
        setProperty(KitAccessible::menuSubmenuProperty, entry.isSubmenu());
        // The text goes in through literalButtonText and paintEvent reads it back through
        // shownButtonText; the two belong together. The accessible name takes the plain label.
        setText(literalButtonText(kitText(entry.label)));
        setAccessibleName(kitText(entry.label));
        if (entry.isSubmenu())
            setAccessibleDescription(kitText(QStringLiteral("submenu")));
        if (!entry.key.isEmpty())
            setObjectName(entry.key);
        // A submenu without children is not interactive, yet its row stays enabled: it can be
        // hovered and focused, and opening it does nothing. An item without an action is disabled.
        setEnabled(entry.isInteractive() || (entry.isSubmenu() && entry.enabled));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        const QFontMetrics fm(rowFont());
        setFixedSize(int(width), std::max(32, fm.height() + 8));
        setCheckable(false);
    }
    const CraftedMenuEntry &entry() const { return m_entry; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &th = KitTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        if (m_entry.selected)
            KitPaint::roundedBox(p, r, 11, colors::withAlpha(th.scheme.primary, 0.08));
        // openSubmenu sets kitMenuOpen on the row and closeFrom clears it, so the row stays
        // highlighted while the pointer is inside its child panel.
        if (isEnabled() && (underMouse() || isDown() || hasFocus() || property("kitMenuOpen").toBool()))
            KitPaint::roundedBox(p, r, 11, colors::withAlpha(th.scheme.onSurface, 0.07));
        if (hasFocus())
            KitPaint::roundedBox(p, r.adjusted(1, 1, -1, -1), 10, 0, th.scheme.primary, 1.5);
        QRgb fg = m_entry.destructive ? th.scheme.error : th.scheme.onSurface;
        if (!isEnabled())
            fg = colors::withAlpha(th.scheme.onSurface, 0.38);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        double left = 10, right = width() - 10;
        // Takes a square of side w from the start or end of the free span and shrinks the span by
        // it plus a gap of 8; right-to-left swaps the sides. In a 200 wide left-to-right row an 18
        // icon moves left from 10 to 36, a 20 chevron moves right from 190 to 162, and the label
        // gets the 126 between.
        const auto place = [&](double w, bool leading) {
            QRectF box;
            if (leading != rtl) {
                box = QRectF(left, (height() - w) / 2, w, w);
                left += w + 8;
            } else {
                box = QRectF(right - w, (height() - w) / 2, w, w);
                right -= w + 8;
            }
            return box;
        };
        if (m_entry.icon)
            KitPaint::icon(p, place(18, true), m_entry.icon, 18,
                m_entry.destructive ? th.scheme.error : onSurfaceVariant());
        if (m_entry.isSubmenu())
            KitPaint::icon(p, place(20, false), rtl ? chevronLeftIcon : chevronRightIcon, 20,
                isEnabled() ? onSurfaceVariant() : colors::withAlpha(th.scheme.onSurface, 0.38));
        else if (m_entry.selected)
            KitPaint::icon(p, place(18, false), KitIcon::checkCircle, 18, onSurfaceVariant());
        p.setFont(rowFont());
        p.setPen(qc(fg));
        const QString label = p.fontMetrics().elidedText(
            shownButtonText(text()), Qt::ElideRight, int(std::max(0.0, right - left)));
        p.drawText(QRectF(left, 0, right - left, height()),
            Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), label);
    }

private:
    CraftedMenuEntry m_entry;
};

// A heading inside a panel. Its height is summed from the same parts that paintEvent subtracts
// again: 8 above unless it is the first entry, the font height, and 6 below. A change to one needs
// the other.
class MenuSection : public QWidget {
public:
    MenuSection(const QString &label, bool first, double width) : m_label(kitText(label)), m_first(first)
    {
        const QFontMetrics fm(font());
        setFixedSize(int(width), (first ? 0 : 8) + fm.height() + 6);
        setAccessibleName(m_label);
    }
    QFont font() const { return KitTheme::current().text.labelSmall.withWeight(600).font(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(qc(onSurfaceVariant()));
        const QRectF r(10, m_first ? 0 : 8, width() - 20, height() - (m_first ? 0 : 8) - 6);
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeading,
            p.fontMetrics().elidedText(m_label, Qt::ElideRight, int(r.width())));
    }

private:
    QString m_label;
    bool m_first;
};

// A one pixel line in a strip 13 high, which leaves 6 above it and 6 below.
class MenuDivider : public QWidget {
public:
    explicit MenuDivider(double width) { setFixedSize(int(width), 13); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRectF(10, 6, width() - 20, 1), qc(KitTheme::current().scheme.outlineVariant));
    }
};

// The trigger of a popup (a 40 × 40 icon or text button) or a top-level button of the menu bar.
class MenuTrigger : public QAbstractButton {
public:
    MenuTrigger(bool popup, char32_t icon, const QString &label) : m_popup(popup), m_icon(icon)
    {
        setText(label);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // The size hint depends on the theme's font, so a theme change needs a new layout as well
        // as a repaint.
        connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] {
            updateGeometry();
            update();
        });
    }
    void setOpen(bool open)
    {
        m_open = open;
        update();
    }
    // A popup trigger is at least 40 wide: a 50 wide label with an icon gives 50 + 24 + 26 = 100.
    // A bar button is at least 60 plus the 4 that painting leaves clear at its sides, so content
    // 30 wide gives max(60, 58) + 4 = 64.
    QSize sizeHint() const override
    {
        const QFontMetrics fm(KitTheme::current().text.labelLarge.font());
        if (m_popup) {
            const int w
                = text().isEmpty() ? 40 : std::max(40, fm.horizontalAdvance(text()) + 24 + (m_icon ? 26 : 0));
            return {w, 40};
        }
        const int content = fm.horizontalAdvance(text()) + (m_icon ? 18 + 8 : 0);
        return {std::max(60, content + 28) + 4, std::max(36, fm.height() + 18)};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &th = KitTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A top-level button keeps 2 clear on each side.
        const QRectF r = m_popup ? QRectF(rect()) : QRectF(rect()).adjusted(2, 0, -2, 0);
        if (m_open || (isEnabled() && (underMouse() || isDown())))
            KitPaint::roundedBox(p, r, 10, colors::withAlpha(th.scheme.onSurface, 0.08));
        if (hasFocus())
            KitPaint::roundedBox(p, r.adjusted(1, 1, -1, -1), 9, 0, th.scheme.primary, 2);
        const QRgb fg = isEnabled() ? onSurfaceVariant() : colors::withAlpha(th.scheme.onSurface, 0.38);
        const QFontMetrics fm(th.text.labelLarge.font());
        const double iconW = m_icon ? (m_popup && text().isEmpty() ? 22 : 18) : 0;
        const double gap = m_icon && !text().isEmpty() ? 8 : 0;
        const double w = iconW + gap + fm.horizontalAdvance(text());
        // Centres icon and label together, with the content width capped at 8 less than the
        // button. Content of 80 in a width of 60 counts as 52 and starts 4 from the left, and the
        // label is then elided to end 4 before the right edge.
        double x = r.left() + (r.width() - std::min(w, r.width() - 8)) / 2;
        if (m_icon) {
            KitPaint::icon(p, QRectF(x, (height() - iconW) / 2, iconW, iconW), m_icon, iconW, fg);
            x += iconW + gap;
        }
        p.setFont(th.text.labelLarge.font());
        p.setPen(qc(fg));
        p.drawText(QRectF(x, 0, r.right() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
            fm.elidedText(text(), Qt::ElideRight, int(std::max(0.0, r.right() - x - 4))));
    }

private:
    bool m_popup;
    char32_t m_icon;
    bool m_open = false;
};

// Under the open panels: takes every press outside them and closes the menu; draws their shadows.
class MenuBarrier : public QWidget {
public:
    // Covers the whole overlay and is raised above the page. The menu creates it before a panel
    // and raises the panel afterwards, so presses on a panel do not land here.
    MenuBarrier(CraftedMenu *menu, QWidget *overlay) : QWidget(overlay), m_menu(menu)
    {
        setGeometry(overlay->rect());
        // Without tracking, moves arrive only while a button is held, and switching menus by
        // moving along the bar would not work.
        setMouseTracking(true);
        overlay->installEventFilter(this);
        show();
        raise();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Panels get their size and position once, when they open, so a resized window closes them
        // instead of leaving them misplaced.
        if (watched == parentWidget() && event->type() == QEvent::Resize && m_menu)
            m_menu->closeAll();
        return QWidget::eventFilter(watched, event);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // A press on another top-level button of the bar opens that menu instead.
        if (m_menu) {
            // The barrier lies over the triggers, so the press is passed on by position. Clicking
            // the trigger of the open menu closes it; another one's handler closes the open panels
            // itself. Outside menu bar mode no trigger is found, and the press closes the popup.
            if (QAbstractButton *trigger = triggerAt(event->position().toPoint())) {
                trigger->click();
                return;
            }
            m_menu->closeAll();
        }
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // In a menu bar, moving onto another top-level button switches menus, as desktop menus do.
        if (!m_menu || !m_menu->options().menuBar)
            return;
        QAbstractButton *trigger = triggerAt(event->position().toPoint());
        const int index = int(m_menu->triggers().indexOf(trigger));
        // The open test matters because a click on the trigger of an open menu would close it, so
        // the menu would flicker as the pointer moves over it. Without a trigger, index is -1 and
        // is not used.
        if (trigger
            && !m_menu->openMenus().contains(
                m_menu->options().compact ? QStringLiteral("compact") : QString::number(index)))
            trigger->click();
    }
    // The shadows are drawn here because they reach past the panels' own rectangles, where a panel
    // cannot paint. The radius of 14 matches the panel's corners.
    void paintEvent(QPaintEvent *) override
    {
        if (!m_menu)
            return;
        QPainter p(this);
        for (const QString &id : m_menu->openMenus()) {
            if (CraftedMenuPanel *panel = m_menu->panel(id))
                KitPaint::shadows(p, QRectF(panel->geometry()), 14,
                    {{colors::withAlpha(KitTheme::current().scheme.shadow, 0.16), QPointF(0, 4), 16, 0}});
        }
    }

private:
    QAbstractButton *triggerAt(QPoint pos) const
    {
        if (!m_menu || !m_menu->options().menuBar)
            return nullptr;
        for (QAbstractButton *t : m_menu->triggers()) {
            // The barrier starts at the overlay's origin, so a position in one is the same
            // position in the other.
            const QRect r(t->mapTo(parentWidget(), QPoint(0, 0)), t->size());
            if (r.contains(pos))
                return t;
        }
        return nullptr;
    }
    QPointer<CraftedMenu> m_menu;
};

} // namespace

CraftedMenuEntry CraftedMenuEntry::item(const QString &label, std::function<void()> onPressed, char32_t icon,
    bool selected, bool destructive, const QString &key)
{
    CraftedMenuEntry e;
    e.label = label;
    e.onPressed = std::move(onPressed);
    e.icon = icon;
    e.selected = selected;
    e.destructive = destructive;
    // The key becomes the object name of the row or top-level trigger built from this entry.
    e.key = key;
    e.m_kind = Kind::item;
    return e;
}

CraftedMenuEntry CraftedMenuEntry::submenu(
    const QString &label, QList<CraftedMenuEntry> children, const QString &key, char32_t icon)
{
    CraftedMenuEntry e;
    e.label = label;
    e.children = std::move(children);
    e.key = key;
    e.icon = icon;
    e.m_kind = Kind::submenu;
    return e;
}

CraftedMenuEntry CraftedMenuEntry::section(const QString &label)
{
    CraftedMenuEntry e;
    e.label = label;
    // Disabled, so that isInteractive refuses it and the search for the first row to focus passes
    // over it. The divider does the same.
    e.enabled = false;
    e.m_kind = Kind::section;
    return e;
}

// One shared entry, built on the first call; a divider has no data of its own, and lists take
// copies of it.
const CraftedMenuEntry &CraftedMenuEntry::divider()
{
    static const CraftedMenuEntry d = [] {
        CraftedMenuEntry e;
        e.enabled = false;
        e.m_kind = Kind::divider;
        return e;
    }();
    return d;
}

// An item needs an action and a submenu needs children. Sections and dividers fail on both counts.
bool CraftedMenuEntry::isInteractive() const
{
    if (!enabled)
        return false;
    return (isSubmenu() && !children.isEmpty()) || (isItem() && bool(onPressed));
}

namespace CraftedMenuLayout {

// The widest label decides, section labels included. A label needs 40 more for the row's sides and
// the panel's padding, then 36 for an icon and 36 for a chevron or check mark: 200 with an icon
// gives 276. The result is at least 172, unless the window is too narrow: at 180 wide, the margins
// leave 156.
double panelWidth(const QList<CraftedMenuEntry> &entries, double overlayWidth)
{
    const QFontMetricsF fm(rowFont());
    double width = 160 + 2 * panelPadding;
    for (const CraftedMenuEntry &e : entries) {
        double need = fm.horizontalAdvance(kitText(e.label)) + 20 + 12 + 8;
        if (e.icon)
            need += 36;
        if (e.isSubmenu() || e.selected)
            need += 36;
        width = std::max(width, need);
    }
    return std::max(0.0, std::min(width, overlayWidth - 2 * menuMargin));
}

// Returns an index into the entries, sections and dividers included, as focusRow expects. The -1
// for no match can be passed on to focusRow, which then does nothing.
int firstInteractiveIndex(const QList<CraftedMenuEntry> &entries)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].isInteractive())
            return i;
    }
    return -1;
}

// Lines up the panel's right edge with the trigger's and lets it grow leftwards. With the trigger
// ending at 790 in an 800 wide window, a 172 wide panel ends at 788 and starts at 616. A panel too
// tall for the space below moves up, over the trigger if need be.
QPointF popupTopLeft(const QRectF &trigger, double width, double height, QPointF offset, QSizeF overlay)
{
    double right = std::min(trigger.right() + offset.x(), overlay.width() - menuMargin);
    double left = std::max(right - width, menuMargin);
    double top = trigger.bottom() + offset.y();
    // std::clamp requires its upper bound not to be below the lower one; the inner max keeps that
    // true when the panel is taller than the window allows.
    top = std::clamp(top, menuMargin, std::max(menuMargin, overlay.height() - menuMargin - height));
    return {left, top};
}

// A top-level panel hangs below its button, shifted by offset. A nested one goes beside its row,
// on the reading side if it fits, and ignores offset. In a window 500 wide, a 180 wide panel
// beside a row from 240 to 400 would start at 414 and pass the limit of 488, so it goes to 240 -
// 14 - 180 = 46.
QPointF submenuTopLeft(const QRectF &button, double width, double height, bool topLevel, bool rightToLeft,
    QPointF offset, QSizeF overlay)
{
    const double l = menuMargin, r = overlay.width() - menuMargin;
    const double t = menuMargin, b = overlay.height() - menuMargin;
    const double h = std::min(height, std::max(0.0, b - t));
    double x, y;
    if (topLevel) {
        x = offset.x() + button.left();
        y = button.bottom() + offset.y();
    } else {
        // The row ends panelPadding short of its panel's edge, so this leaves a gap of 8 between
        // the two panels.
        const double after = button.right() + panelPadding + 8;
        const double before = button.left() - panelPadding - 8 - width;
        const auto fits = [&](double candidate) { return candidate >= l && candidate + width <= r; };
        x = rightToLeft ? before : after;
        if (!fits(x)) {
            const double other = rightToLeft ? after : before;
            // Neither side fits a narrow window: the side with more room, so less of the row is hidden.
            const double roomAfter = r - (button.right() + panelPadding + 8);
            const double roomBefore = (button.left() - panelPadding - 8) - l;
            x = fits(other) ? other : (roomAfter >= roomBefore ? after : before);
        }
        // Raised by the panel's own padding, so that the first row of the child lines up with the
        // row that opened it.
        y = button.top() - panelPadding;
    }
    x = std::clamp(x, l, std::max(l, r - width));
    y = std::clamp(y, t, std::max(t, b - h));
    return {x, y};
}

} // namespace CraftedMenuLayout

CraftedMenu::CraftedMenu(CraftedMenuOptions options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    buildTriggers();
}

// Panels and barrier are children of the window, not of this widget, so they would outlive the
// menu and must be deleted here. If the window has already taken them down, the pointers are null
// and delete does nothing.
CraftedMenu::~CraftedMenu()
{
    for (const auto &panel : std::as_const(m_panels))
        delete panel.data();
    delete m_barrier.data();
}

// The panels close first, while the triggers that opened them still exist. The old layout has to
// go before buildTriggers, since a widget does not accept a second one.
void CraftedMenu::setEntries(QList<CraftedMenuEntry> entries)
{
    closeAll();
    m_options.entries = std::move(entries);
    qDeleteAll(m_triggers);
    m_triggers.clear();
    delete layout();
    buildTriggers();
}

// Builds the row of triggers for the current mode. Their order in m_triggers matters: in a full
// bar the position of a trigger is also the index of its entry and the id of its panel.
void CraftedMenu::buildTriggers()
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (!m_options.menuBar) {
        auto *trigger = new MenuTrigger(true,
            m_options.triggerText.isEmpty() && !m_options.triggerIcon ? moreVertIcon : m_options.triggerIcon,
            kitText(m_options.triggerText));
        trigger->setObjectName(QStringLiteral("menuTrigger"));
        const QString name
            = kitText(m_options.tooltip.isEmpty() ? QStringLiteral("moreActions") : m_options.tooltip);
        // A visible text is the accessible name; an icon-only trigger uses the tooltip, or
        // "moreActions" when there is none.
        trigger->setAccessibleName(m_options.triggerText.isEmpty() ? name : kitText(m_options.triggerText));
        if (!m_options.tooltip.isEmpty())
            trigger->setToolTip(kitText(m_options.tooltip));
        trigger->setEnabled(!m_options.entries.isEmpty());
        trigger->installEventFilter(this);
        connect(trigger, &QAbstractButton::clicked, this, [this] {
            // While the popup is open the barrier takes mouse presses, so this branch serves
            // clicks that reach the button another way, such as the space key.
            if (m_openMenus.contains(QStringLiteral("popup")))
                closeAll();
            else
                openPopup();
        });
        row->addWidget(trigger);
        m_triggers.append(trigger);
        return;
    }
    const auto addTop = [&](const CraftedMenuEntry &entry, const QString &id, bool compact) {
        auto *trigger = new MenuTrigger(false, compact ? menuIcon : 0, kitText(entry.label));
        trigger->setAccessibleName(kitText(entry.label));
        trigger->setObjectName(entry.key.isEmpty() ? QStringLiteral("menu_") + id : entry.key);
        trigger->setEnabled(entry.enabled);
        trigger->installEventFilter(this);
        // Entry and id are captured by value: in compact mode the entry is a temporary that is
        // gone when the click comes.
        connect(trigger, &QAbstractButton::clicked, this, [this, entry, id, trigger] {
            if (m_openMenus.contains(id)) {
                closeAll();
                return;
            }
            openSubmenu(id, entry, trigger, true);
        });
        row->addWidget(trigger);
        m_triggers.append(trigger);
    };
    if (m_options.compact) {
        // Compact mode wraps the whole tree in one submenu, so the same opening code serves both
        // bars. Ids below it read "compact/2", "compact/2/0" and so on.
        addTop(CraftedMenuEntry::submenu(
                   m_options.compactLabel.isEmpty() ? QStringLiteral("desktopMenu") : m_options.compactLabel,
                   m_options.entries),
            QStringLiteral("compact"), true);
    } else {
        for (int i = 0; i < m_options.entries.size(); ++i)
            addTop(m_options.entries[i], QString::number(i), false);
    }
    row->addStretch();
}

// Panels live in the top-level window, so they can reach beyond the menu's own area but are
// confined to that window.
QWidget *CraftedMenu::overlay() const
{
    return window();
}

CraftedMenuPanel *CraftedMenu::panel(const QString &id) const
{
    return m_panels.value(id).data();
}

// The set changes and the signal goes out at once, while the repaint waits for the event loop. The
// timer looks the triggers up when it fires, so it works on the current ones even if setEntries
// has replaced them in between.
void CraftedMenu::markOpen(const QString &id, bool open)
{
    if (open)
        m_openMenus.insert(id);
    else
        m_openMenus.remove(id);
    // Trigger looks follow the open set; any number of changes in one turn of the loop repaint once.
    if (m_repaintQueued)
        return;
    m_repaintQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_repaintQueued = false;
        for (int i = 0; i < m_triggers.size(); ++i) {
            const QString id = !m_options.menuBar ? QStringLiteral("popup")
                : m_options.compact               ? QStringLiteral("compact")
                                                  : QString::number(i);
            // The cast holds because buildTriggers fills m_triggers with MenuTrigger objects.
            static_cast<MenuTrigger *>(m_triggers[i])->setOpen(m_openMenus.contains(id));
        }
        if (m_barrier)
            m_barrier->update();
    });
    emit openMenusChanged();
}

void CraftedMenu::openPopup()
{
    if (m_options.entries.isEmpty() || m_triggers.isEmpty())
        return;
    // Also clears an earlier barrier, so that the new one below does not replace one still on the
    // screen.
    closeAll();
    QWidget *root = overlay();
    m_barrier = new MenuBarrier(this, root);
    const double w = CraftedMenuLayout::panelWidth(m_options.entries, root->width());
    auto *p = new CraftedMenuPanel(this, QStringLiteral("popup"), m_options.entries, w, root);
    QAbstractButton *trigger = m_triggers.front();
    const QRectF anchor(trigger->mapTo(root, QPoint(0, 0)), trigger->size());
    // The panel's constructor fixes its size, so its height can be used before it is shown.
    p->move(
        CraftedMenuLayout::popupTopLeft(anchor, w, p->height(), m_options.offset, root->size()).toPoint());
    p->show();
    p->raise();
    // The panel is registered before markOpen emits its signal, so a listener can already find it
    // with panel().
    m_panels.insert(QStringLiteral("popup"), p);
    markOpen(QStringLiteral("popup"), true);
    // An item first gets the focus at once; a submenu first leaves it on the trigger, where a press
    // that did not take the focus (a click on a button that keeps it elsewhere) puts it, so that
    // Escape and the arrows reach the menu.
    const int first = CraftedMenuLayout::firstInteractiveIndex(m_options.entries);
    if (first >= 0 && m_options.entries[first].isItem())
        p->focusRow(first);
    else if (!trigger->hasFocus())
        trigger->setFocus(Qt::PopupFocusReason);
}

void CraftedMenu::openSubmenu(
    const QString &id, const CraftedMenuEntry &entry, QAbstractButton *button, bool topLevel)
{
    // Panels that are neither this one nor one of its ancestors close.
    for (const QString &open : QSet<QString>(m_openMenus)) {
        if (open != id && !id.startsWith(open + u'/'))
            closeFrom(open);
    }
    // Comes after the closing above, so a submenu that is open already, disabled or empty still
    // closes its siblings.
    if (m_openMenus.contains(id) || !entry.enabled || entry.children.isEmpty())
        return;
    QWidget *root = overlay();
    // Closing the last panel also removed the barrier, so moving from one top-level menu to
    // another creates a new one.
    if (!m_barrier)
        m_barrier = new MenuBarrier(this, root);
    const double w = CraftedMenuLayout::panelWidth(entry.children, root->width());
    auto *p = new CraftedMenuPanel(this, id, entry.children, w, root);
    const QRectF anchor(button->mapTo(root, QPoint(0, 0)), button->size());
    p->move(CraftedMenuLayout::submenuTopLeft(anchor, w, p->height(), topLevel,
        layoutDirection() == Qt::RightToLeft, m_options.offset, root->size())
                .toPoint());
    p->show();
    p->raise();
    m_panels.insert(id, p);
    m_openers.insert(id, button);
    // A row shows its open state through this property; a top-level trigger gets it from markOpen.
    if (!topLevel) {
        button->setProperty("kitMenuOpen", true);
        button->update();
    }
    markOpen(id, true);
}

// Closes a panel together with its descendants: "0/2" takes "0/2/1" with it but leaves "0" and
// "0/20". An id that is not open changes nothing.
void CraftedMenu::closeFrom(const QString &id)
{
    for (auto it = m_panels.begin(); it != m_panels.end();) {
        if (it.key() == id || it.key().startsWith(id + u'/')) {
            if (it.value()) {
                // Hidden at once but deleted later, because the call often comes from a click or
                // key handler of a row inside this very panel. Openers that sit in a panel closed
                // in the same pass are also still alive for the lines below.
                it.value()->hide();
                it.value()->deleteLater();
            }
            if (QAbstractButton *opener = m_openers.take(it.key())) {
                opener->setProperty("kitMenuOpen", false);
                opener->update();
            }
            markOpen(it.key(), false);
            it = m_panels.erase(it);
        } else {
            ++it;
        }
    }
    // The barrier goes with the last panel. Its deletion is deferred too, as it may be the one
    // handling the press or move that led here.
    if (m_panels.isEmpty() && m_barrier) {
        m_barrier->hide();
        m_barrier->deleteLater();
        m_barrier = nullptr;
    }
}

void CraftedMenu::closeAll()
{
    // Works on a copy of the ids. Closing a parent removes its children as well, and their later
    // turns then find nothing.
    const QStringList ids = m_panels.keys();
    for (const QString &id : ids)
        closeFrom(id);
}

// The entry may belong to a panel that closes here; the reference stays valid because that panel
// is deleted later, from the event loop.
void CraftedMenu::activate(const CraftedMenuEntry &entry)
{
    // The menu leaves the screen first, then the action runs.
    const bool hadFocus = !m_panels.isEmpty();
    closeAll();
    if (hadFocus && !m_triggers.isEmpty())
        m_triggers.front()->setFocus(Qt::PopupFocusReason);
    if (entry.onPressed)
        entry.onPressed();
}

// Switches a full bar to the neighbouring top-level menu and focuses its first usable row. An
// enabled entry without children opens no panel, so the focus stays on its trigger.
void CraftedMenu::moveAcrossBar(const QString &id, int step)
{
    if (!m_options.menuBar || m_options.compact)
        return;
    bool ok = false;
    const int index = id.section(u'/', 0, 0).toInt(&ok);
    if (!ok || m_triggers.isEmpty())
        return;
    const int n = int(m_triggers.size());
    // Wraps at both ends. The second addition is needed because % keeps the sign in C++: from 0
    // with step -1 and n = 3, -1 % 3 is -1, and adding 3 gives 2.
    const int next = ((index + step) % n + n) % n;
    closeAll();
    m_triggers[next]->setFocus(Qt::OtherFocusReason);
    openSubmenu(QString::number(next), m_options.entries[next], m_triggers[next], true);
    if (CraftedMenuPanel *p = panel(QString::number(next)))
        p->focusRow(CraftedMenuLayout::firstInteractiveIndex(m_options.entries[next].children));
}

// Keyboard handling for the triggers; rows are handled by the panel's own filter. Keys not used
// here go on to the trigger.
bool CraftedMenu::eventFilter(QObject *watched, QEvent *event)
{
    auto *trigger = qobject_cast<QAbstractButton *>(watched);
    if (!trigger || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    const int index = int(m_triggers.indexOf(trigger));
    const QString id = !m_options.menuBar ? QStringLiteral("popup")
        : m_options.compact               ? QStringLiteral("compact")
                                          : QString::number(index);
    // Escape is taken only while a panel is open, so that otherwise it can still reach the
    // surrounding window.
    if (key == Qt::Key_Escape && !m_panels.isEmpty()) {
        closeAll();
        return true;
    }
    if (key == Qt::Key_Down && trigger->isEnabled()) {
        // The click toggles, so a menu that is already open must not be clicked again; Down then
        // just moves the focus into it.
        if (!m_openMenus.contains(id))
            trigger->click();
        const QList<CraftedMenuEntry> &rows
            = !m_options.menuBar || m_options.compact ? m_options.entries : m_options.entries[index].children;
        if (CraftedMenuPanel *p = panel(id))
            p->focusRow(CraftedMenuLayout::firstInteractiveIndex(rows));
        return true;
    }
    if (m_options.menuBar && !m_options.compact && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        // Right means forward in a left-to-right layout and back in a right-to-left one. This
        // moves the focus along the bar without opening a menu.
        const int step = (key == Qt::Key_Right) == (layoutDirection() == Qt::LeftToRight) ? 1 : -1;
        const int n = int(m_triggers.size());
        m_triggers[((index + step) % n + n) % n]->setFocus(Qt::TabFocusReason);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Builds the rows, then fixes the panel's size, so the caller can position it before showing it.
// m_rows and m_rowIndex run in parallel: the row at position k stands for entry m_rowIndex[k], as
// sections and dividers have no row.
CraftedMenuPanel::CraftedMenuPanel(
    CraftedMenu *menu, const QString &id, QList<CraftedMenuEntry> entries, double width, QWidget *overlay)
    : QWidget(overlay), m_menu(menu), m_id(id), m_entries(std::move(entries))
{
    setObjectName(QStringLiteral("menuPanel_") + id);
    // The panel's parent is the window, so a direction set on the menu itself would not reach it
    // by inheritance.
    setLayoutDirection(menu->layoutDirection());
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const double rowWidth = std::max(0.0, width - 2 * panelPadding);
    for (int i = 0; i < m_entries.size(); ++i) {
        const CraftedMenuEntry &e = m_entries[i];
        if (e.isSection()) {
            column->addWidget(new MenuSection(e.label, i == 0, rowWidth));
            continue;
        }
        if (e.isDivider()) {
            column->addWidget(new MenuDivider(rowWidth));
            continue;
        }
        // A row adds 2 above itself unless it is first or follows a section, and 2 below unless it
        // is last or a divider follows. Two neighbouring rows thus stand 4 apart, and a row sits
        // directly under its section's label.
        const bool afterSection = i > 0 && m_entries[i - 1].isSection();
        if (i > 0 && !afterSection)
            column->addSpacing(2);
        auto *row = new MenuRow(e, rowWidth);
        row->installEventFilter(this);
        const QString rowId = id + u'/' + QString::number(i);
        connect(row, &QAbstractButton::clicked, this, [this, i, rowId, row] {
            const CraftedMenuEntry &entry = m_entries[i];
            if (entry.isSubmenu()) {
                m_menu->openSubmenu(rowId, entry, row, false);
                // Runs even if hovering has already opened the submenu: openSubmenu then returns
                // early, and the click moves the focus into the child.
                if (CraftedMenuPanel *child = m_menu->panel(rowId))
                    child->focusRow(CraftedMenuLayout::firstInteractiveIndex(entry.children));
                return;
            }
            m_menu->activate(entry);
        });
        column->addWidget(row);
        m_rows.append(row);
        m_rowIndex.append(i);
        const bool last = i == m_entries.size() - 1;
        if (!last && !m_entries[i + 1].isDivider())
            column->addSpacing(2);
    }
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // Comes after setWidget, which turns background filling on for the content; left on, it would
    // cover the rounded box drawn in paintEvent.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    const int contentHeight = content->sizeHint().height();
    const int maxHeight = std::max(0, overlay->height() - int(2 * menuMargin));
    // The panel takes its content's height up to the window's height less the margins, and the
    // rest scrolls. Content 400 high in a window 300 high gives min(412, 276) = 276, with 264 of
    // it for the scroll area.
    const int height = std::min(contentHeight + int(2 * panelPadding), maxHeight);
    setFixedSize(int(width), height);
    scroll->setGeometry(int(panelPadding), int(panelPadding), int(width - 2 * panelPadding),
        std::max(0, height - int(2 * panelPadding)));
    content->resize(int(rowWidth), contentHeight);
}

// Takes an entry index, not a row position. A section, a divider or -1 has no row and gives null.
QAbstractButton *CraftedMenuPanel::rowAt(int index) const
{
    const qsizetype at = m_rowIndex.indexOf(index);
    return at < 0 ? nullptr : m_rows[at];
}

void CraftedMenuPanel::focusRow(int index)
{
    if (QAbstractButton *row = rowAt(index))
        row->setFocus(Qt::OtherFocusReason);
}

void CraftedMenuPanel::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset puts the one pixel outline on pixel centres, so it is drawn sharp and
    // inside the panel.
    KitPaint::roundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, th.scheme.surfaceContainerLow,
        colors::withAlpha(th.scheme.outlineVariant, 0.5), 1);
}

bool CraftedMenuPanel::eventFilter(QObject *watched, QEvent *event)
{
    auto *row = qobject_cast<QAbstractButton *>(watched);
    // For an object that is not a button the cast gives null, which is not in the list, so it ends
    // in the base class.
    const qsizetype at = m_rows.indexOf(row);
    if (at < 0)
        return QWidget::eventFilter(watched, event);
    const CraftedMenuEntry &entry = m_entries[m_rowIndex[at]];
    const QString rowId = m_id + u'/' + QString::number(m_rowIndex[at]);
    if (event->type() == QEvent::Enter) {
        // Hovering a row opens its submenu and closes any other one of this panel.
        if (entry.isSubmenu() && row->isEnabled())
            m_menu->openSubmenu(rowId, entry, row, false);
        else
            for (const QString &open : m_menu->openMenus())
                if (open.startsWith(m_id + u'/'))
                    m_menu->closeFrom(open);
        // Not consumed, so that the row still gets the event and can show its hover look.
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int forward = rtl ? Qt::Key_Left : Qt::Key_Right;
    const int back = rtl ? Qt::Key_Right : Qt::Key_Left;
    const bool nested = m_id.contains(u'/');
    // Tries the rows one after another in the given direction, wraps at the ends and skips
    // disabled ones. From row 0 of 4, going up tries 3, then 2, then 1. The last try is the row
    // itself, so the loop ends even if no other row is enabled.
    const auto step = [&](int direction) {
        for (qsizetype n = 1; n <= m_rows.size(); ++n) {
            QAbstractButton *next
                = m_rows[((at + direction * n) % m_rows.size() + m_rows.size()) % m_rows.size()];
            if (next->isEnabled()) {
                next->setFocus(Qt::TabFocusReason);
                return;
            }
        }
    };
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
        step(key == Qt::Key_Down ? 1 : -1);
        return true;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        // Tab leaves the menu: it closes and the focus goes back to where it opened.
        QPointer<CraftedMenu> menu(m_menu);
        // The trigger to return to is worked out before the panels close: "2/0" in a full bar
        // gives trigger 2, while a popup or compact menu has just trigger 0.
        const int top
            = menu->options().menuBar && !menu->options().compact ? m_id.section(u'/', 0, 0).toInt() : 0;
        menu->closeAll();
        // Closing emits openMenusChanged to outside listeners, so the menu is checked again before
        // it is used.
        if (menu && top < menu->triggers().size())
            menu->triggers()[top]->setFocus(Qt::TabFocusReason);
        return true;
    }
    // The click opens the submenu and moves the focus to its first usable row.
    if (key == forward && entry.isSubmenu()) {
        row->click();
        return true;
    }
    if ((key == back && nested) || key == Qt::Key_Escape) {
        // Splits the id into the parent panel and the row that opened this one: "0/2/1" gives
        // panel "0/2" and entry 1. Both are used just for a nested panel, where the focus returns
        // to that row.
        const QString parentId = m_id.section(u'/', 0, -2);
        const int parentRow = m_id.section(u'/', -1).toInt();
        QPointer<CraftedMenu> menu(m_menu);
        m_menu->closeFrom(m_id);
        if (nested) {
            if (CraftedMenuPanel *parent = menu->panel(parentId))
                parent->focusRow(parentRow);
        } else if (menu && !menu->triggers().isEmpty()) {
            // In a full bar the id of a top-level panel is the index of its trigger; in the other
            // modes the first trigger is taken.
            const int index = m_id.toInt();
            QAbstractButton *t
                = menu->triggers().value(menu->options().menuBar && !menu->options().compact ? index : 0);
            if (t)
                t->setFocus(Qt::OtherFocusReason);
        }
        return true;
    }
    // Reached with the forward key just on rows that are not submenus, as those were handled
    // above. In a popup or compact menu moveAcrossBar returns at once, but the key is still
    // consumed.
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && !nested) {
        m_menu->moveAcrossBar(m_id, key == forward ? 1 : -1);
        return true;
    }
    // Consumed on a disabled row too, so the key does not travel on to whatever lies behind the
    // menu.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        if (row->isEnabled())
            row->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace core
