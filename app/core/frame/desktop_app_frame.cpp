/*
 * Draws the window's own title bar above the routed page and ties it to the router, the page's
 * header and the desktop window. Route changes pass through recordRoute, which maintains the
 * history that back, forward and the button states read. Window signals update the cached
 * maximized and focus flags, from which the caption buttons and title are redrawn. Width changes
 * go through applyWidth, which shows or hides the bar and switches the menu form. The nested
 * widgets hold a pointer to the frame and take the theme from it, so the frame's theme must be set
 * before they are built.
 */
#include "core/frame/desktop_app_frame.h"

#include "core/frame/desktop_header_widgets.h"
#include "core/frame/frame_router.h"
#include "core/frame/theme_reveal.h"
#include "core/kit/app_brand_icon.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/modal_input_scope.h"
#include "core/main_shell_branch.h"
#include "core/method_channel.h"
#include "core/service/desktop_chrome_controller.h"
#include "core/service/desktop_window_service.h"
#include "i18n/translations.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <memory>

namespace core {

namespace {

// The constructor raises this count and the destructor lowers it, so mountedFrames reports the
// frames alive at the moment.
int &mountedCounter()
{
    static int mounted = 0;
    return mounted;
}

namespace Glyph {
constexpr char32_t back = 0xe5c4; // arrow_back
constexpr char32_t forward = 0xe5c8; // arrow_forward
constexpr char32_t collapseSidebar = 0xe9bd; // menu_open
constexpr char32_t expandSidebar = 0xe5d2; // menu
} // namespace Glyph

// One key and the platform's own keys for the same step, each once (a key listed twice on one action
// is an ambiguous shortcut and fires nothing).
QList<QKeySequence> distinctKeys(const QKeySequence &key, QKeySequence::StandardKey standard)
{
    QList<QKeySequence> keys {key};
    for (const QKeySequence &other : QKeySequence::keyBindings(standard)) {
        if (!keys.contains(other))
            keys.append(other);
    }
    return keys;
}

// Focus that came from the keyboard is drawn; the focus a window gives its first button when it
// opens is not.
bool keyboardFocus(const QWidget *button)
{
    // The property is written by the buttons' focusInEvent. A button that has not had focus yet
    // has no such property, which reads as false.
    return button->hasFocus() && button->property("keyboardFocus").toBool();
}

QRgb withAlpha(QRgb color, double alpha)
{
    // Replaces the colour's own alpha instead of scaling it. Adding 0.5 rounds to the nearest
    // step: 0.12 gives 30.6, which becomes 31.
    return qRgba(qRed(color), qGreen(color), qBlue(color), int(alpha * 255 + 0.5));
}

} // namespace

// A 20-pixel icon in a 36 × 32 button with a rounded hover fill.
class DesktopAppFrame::ToolbarButton final : public QAbstractButton {
public:
    ToolbarButton(DesktopAppFrame *frame, char32_t icon, const QString &name)
        : QAbstractButton(frame), m_frame(frame), m_icon(icon)
    {
        setObjectName(name);
        setFixedSize(36, 32);
        // Tab can reach the button, but a click does not take the focus away from the page.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        // Repaints the button when the pointer enters or leaves; paintEvent depends on it because
        // it tests underMouse().
        setAttribute(Qt::WA_Hover);
    }
    void setIcon(char32_t icon)
    {
        m_icon = icon;
        update();
    }
    char32_t iconCode() const { return m_icon; }

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        // Records how the focus arrived. Focus given by a click, by code or by the window becoming
        // active again clears the mark, so the ring goes until Tab is used.
        setProperty("keyboardFocus",
            event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason);
        QAbstractButton::focusInEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        const Theme &t = m_frame->theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRgb fg = t.scheme.onSurfaceVariant;
        // A disabled button gets no fill, even under the pointer.
        if (isEnabled() && (underMouse() || isDown() || keyboardFocus(this)))
            KitPaint::roundedBox(p, QRectF(rect()), 6, withAlpha(t.scheme.onSurface, isDown() ? 0.12 : 0.08));
        if (keyboardFocus(this))
            KitPaint::roundedBox(
                p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 0, t.scheme.primary, 1.5);
        KitPaint::icon(p, QRectF(rect()), m_icon, 20, isEnabled() ? fg : withAlpha(t.scheme.onSurface, 0.38));
    }

private:
    DesktopAppFrame *m_frame;
    char32_t m_icon;
};

// Minimize, maximize/restore and close, 46 × 52, with glyphs drawn in the theme's brightness.
class DesktopAppFrame::CaptionButton final : public QAbstractButton {
public:
    // maximize and restore are two states of one button, swapped through setKind as the window
    // changes; minimize and close keep their kind.
    enum class Kind { minimize, maximize, restore, close };
    CaptionButton(DesktopAppFrame *frame, Kind kind, const QString &name)
        : QAbstractButton(frame), m_frame(frame), m_kind(kind)
    {
        setObjectName(name);
        setFixedSize(46, DesktopAppFrame::titleBarHeight);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
    }
    void setKind(Kind kind)
    {
        m_kind = kind;
        update();
    }
    Kind kind() const { return m_kind; }

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        setProperty("keyboardFocus",
            event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason);
        QAbstractButton::focusInEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        const Theme &t = m_frame->theme();
        // Because the host may hold the pointer over this button, underMouse() and isDown() can
        // miss it. The frame's reported flags stand in for them, and for the maximize/restore
        // button alone.
        QPainter p(this);
        // The host takes the pointer over the maximize button for the system and reports it back.
        const bool hostHot = m_kind != Kind::minimize && m_kind != Kind::close && m_frame->m_maximizeHovered;
        const bool hot = underMouse() || keyboardFocus(this) || hostHot;
        const bool down = isDown() || (hostHot && m_frame->m_maximizePressed);
        QRgb glyph = t.scheme.onSurface;
        // The close button's highlight is a fixed red with a white glyph, whatever the theme, so
        // this case must come before the general hover fill.
        if (m_kind == Kind::close && hot) {
            p.fillRect(rect(), QColor(0xC4, 0x2B, 0x1C));
            glyph = 0xFFFFFFFF;
        } else if (hot) {
            p.fillRect(rect(), qc(withAlpha(t.scheme.onSurface, down ? 0.16 : 0.08)));
        }
        QPen pen(qc(glyph));
        pen.setWidthF(1.0);
        p.setPen(pen);
        // The glyphs are drawn around the centre with a reach of 5, so they are 10 units across.
        const QPointF c = QRectF(rect()).center();
        const double r = 5;
        switch (m_kind) {
        case Kind::minimize:
            p.drawLine(QPointF(c.x() - r, c.y() + 0.5), QPointF(c.x() + r, c.y() + 0.5));
            break;
        case Kind::maximize:
            p.drawRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
            break;
        // The front square is 8 units wide, from -5 to 3 across and -3 to 5 down from the centre.
        // The polyline adds the visible edges of a second square shifted 2 right and 2 up, leaving
        // out the part hidden behind the front one.
        case Kind::restore:
            p.drawRect(QRectF(c.x() - r, c.y() - r + 2, 2 * r - 2, 2 * r - 2));
            p.drawPolyline(QPolygonF {QPointF(c.x() - r + 2, c.y() - r + 2),
                QPointF(c.x() - r + 2, c.y() - r), QPointF(c.x() + r, c.y() - r),
                QPointF(c.x() + r, c.y() + r - 2), QPointF(c.x() + r - 2, c.y() + r - 2)});
            break;
        case Kind::close:
            // Smoothing is needed for the slanted strokes only; the other glyphs are made of
            // straight lines and stay crisp without it.
            p.setRenderHint(QPainter::Antialiasing);
            p.drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
            p.drawLine(QPointF(c.x() + r, c.y() - r), QPointF(c.x() - r, c.y() + r));
            break;
        }
    }

private:
    DesktopAppFrame *m_frame;
    Kind m_kind;
};

// The brand mark and the application's name; dragging moves the window, a double click maximizes
// or restores it.
class DesktopAppFrame::DragRegion final : public QWidget {
public:
    explicit DragRegion(DesktopAppFrame *frame) : QWidget(frame), m_frame(frame)
    {
        setObjectName(QStringLiteral("desktop-window-drag-region"));
        setFixedHeight(DesktopAppFrame::titleBarHeight);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 0, 14, 0);
        row->setSpacing(8);
        // This stretch and the one after the title share the spare width, which keeps the mark and
        // name centred.
        row->addStretch();
        auto *logo = new AppBrandIcon(24, this);
        logo->setObjectName(QStringLiteral("desktop-fallback-logo"));
        logo->setFixedSize(24, 24);
        row->addWidget(logo);
        m_title = new QLabel(kitText(QStringLiteral("appName")), this);
        m_title->setObjectName(QStringLiteral("desktop-page-title"));
        row->addWidget(m_title);
        row->addStretch();
        // Must come after m_title is made, since applyTheme sets its font and palette.
        applyTheme();
    }
    void retranslate() { m_title->setText(kitText(QStringLiteral("appName"))); }
    void applyTheme()
    {
        const Theme &t = m_frame->theme();
        QFont font = t.text.titleSmall.withWeight(600).font();
        m_title->setFont(font);
        QPalette pal = m_title->palette();
        // The title is dimmed while the window does not have the focus.
        const QRgb color = m_focused ? t.scheme.onSurface : t.scheme.onSurfaceVariant;
        pal.setColor(QPalette::WindowText, qc(color));
        m_title->setPalette(pal);
    }
    void setFocused(bool focused)
    {
        m_focused = focused;
        applyTheme();
    }

protected:
    // The press hands the move over to the window manager; no mouse moves are tracked here.
    // Without a window the region is a plain widget.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_frame->m_window)
            m_frame->m_window->startDragging();
        QWidget::mousePressEvent(event);
    }
    // The base handler is deliberately not called: QWidget's version forwards to mousePressEvent,
    // which would start a drag in the middle of the maximize.
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_frame->m_window) {
            if (m_frame->m_window->isMaximized())
                m_frame->m_window->unmaximize();
            else
                m_frame->m_window->maximize();
        }
    }

private:
    DesktopAppFrame *m_frame;
    QLabel *m_title;
    bool m_focused = true;
};

// The options are moved into m_options first, and the later initializers read them from there, so
// that member must stay declared ahead of the others. The router and window are held through
// QPointer and may go away before the frame does.
DesktopAppFrame::DesktopAppFrame(QWidget *child, Options options, const Theme &theme, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_theme(theme), m_router(m_options.router),
      m_chrome(m_options.chrome ? m_options.chrome : &DesktopChromeController::instance()),
      m_reveal(m_options.reveal ? m_options.reveal : &themeRevealController()),
      m_window(m_options.window ? m_options.window : DesktopWindowService::window()),
      m_header(new DesktopHeaderController(this))
{
    setObjectName(QStringLiteral("desktopAppFrame"));
    setProperty("desktopHeaderController", QVariant::fromValue<QObject *>(m_header));
    setAutoFillBackground(true);
    ++mountedCounter();

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("desktop-title-bar"));
    m_titleBar->setFixedHeight(titleBarHeight);
    // The menus fold into one from 800 down; the bar never holds the window wider than it is.
    m_titleBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(m_titleBar);
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(0);
    // Without a router these pointers stay null, which is why updateButtons tests m_back and
    // retranslate skips null widgets.
    if (m_router) {
        m_back = new ToolbarButton(this, Glyph::back, QStringLiteral("desktop-back"));
        m_forward = new ToolbarButton(this, Glyph::forward, QStringLiteral("desktop-forward"));
        m_sidebar = new ToolbarButton(this, Glyph::collapseSidebar, QStringLiteral("desktop-sidebar-toggle"));
        connect(m_back, &QAbstractButton::clicked, this, &DesktopAppFrame::back);
        connect(m_forward, &QAbstractButton::clicked, this, &DesktopAppFrame::forward);
        connect(m_sidebar, &QAbstractButton::clicked, this, [this] { m_chrome->toggleSidebar(); });
        row->addWidget(m_back);
        row->addWidget(m_forward);
        row->addWidget(m_sidebar);
        row->addSpacing(8);
        m_menuBar = new QMenuBar(m_titleBar);
        m_menuBar->setObjectName(QStringLiteral("desktop-menu-bar"));
        // Keeps the menus inside this bar on platforms that would otherwise move them to a
        // system-wide menu bar.
        m_menuBar->setNativeMenuBar(false);
        row->addWidget(m_menuBar, 0, Qt::AlignVCenter);
    }
    m_anchor = new DesktopHeaderAnchor(*m_header, m_titleBar);
    m_anchor->setFixedHeight(titleBarHeight);
    m_dragRegion = new DragRegion(this);
    // The region is built with the frame as parent because its constructor needs the frame, then
    // moved into the anchor so that its geometry is in the anchor's coordinates, as updateHeader
    // assumes.
    m_dragRegion->setParent(m_anchor);
    ModalInputScope::letThrough(m_dragRegion);
    // The stretch gives the anchor the remaining width, which pushes the caption buttons to the
    // right end.
    row->addWidget(m_anchor, 1);
    if (m_window) {
        m_minimize
            = new CaptionButton(this, CaptionButton::Kind::minimize, QStringLiteral("desktop-minimize"));
        m_maximize
            = new CaptionButton(this, CaptionButton::Kind::maximize, QStringLiteral("desktop-maximize"));
        m_close = new CaptionButton(this, CaptionButton::Kind::close, QStringLiteral("desktop-close"));
        // The window is checked again at each click because it can be destroyed while the buttons
        // are still there.
        connect(m_minimize, &QAbstractButton::clicked, this, [this] {
            if (m_window)
                m_window->minimize();
        });
        connect(m_maximize, &QAbstractButton::clicked, this, [this] {
            if (!m_window)
                return;
            // Decides by the cached flag that also picks the icon, so a click does what the button
            // shows.
            if (m_isMaximized)
                m_window->unmaximize();
            else
                m_window->maximize();
        });
        connect(m_close, &QAbstractButton::clicked, this, [this] {
            if (m_window)
                m_window->close();
        });
        for (QWidget *b : {static_cast<QWidget *>(m_minimize), static_cast<QWidget *>(m_maximize),
                 static_cast<QWidget *>(m_close)}) {
            b->setParent(m_titleBar);
            row->addWidget(b);
            ModalInputScope::letThrough(b);
        }
    }
    m_layout->addWidget(m_titleBar);
    // Added after the title bar, so the page is laid out beneath it.
    setChild(child);

    // Back and forward from the keyboard and the mouse's side buttons, anywhere in the window.
    auto *backAction = new QAction(this);
    backAction->setShortcuts(distinctKeys(QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence::Back));
    backAction->setShortcutContext(Qt::WindowShortcut);
    // The action stays enabled when the toolbar button is disabled, so the condition is tested
    // when the shortcut fires.
    connect(backAction, &QAction::triggered, this, [this] {
        if (canGoBack())
            back();
    });
    auto *forwardAction = new QAction(this);
    forwardAction->setShortcuts(distinctKeys(QKeySequence(Qt::ALT | Qt::Key_Right), QKeySequence::Forward));
    forwardAction->setShortcutContext(Qt::WindowShortcut);
    connect(forwardAction, &QAction::triggered, this, [this] {
        if (canGoForward())
            forward();
    });
    addAction(backAction);
    addAction(forwardAction);
    // On the application object the filter sees events before their target does, so side buttons
    // work over any child widget. eventFilter sorts out other windows.
    qApp->installEventFilter(this);

    if (m_router)
        connect(m_router, &FrameRouter::locationChanged, this, &DesktopAppFrame::routeChanged);
    connect(m_chrome, &DesktopChromeController::changed, this, &DesktopAppFrame::updateButtons);
    connect(m_header, &DesktopHeaderController::changed, this, &DesktopAppFrame::updateHeader);
    // The signals report later changes only, so the present state is read once from here on. The
    // window comes first because retranslate and updateButtons choose between restore and maximize
    // by its flag, and recordRoute makes the starting location the first history entry before the
    // buttons are judged.
    connectWindow();
    recordRoute();
    rebuildMenus();
    retranslate();
    setTheme(theme);
    applyWidth();
    updateButtons();
}

DesktopAppFrame::~DesktopAppFrame()
{
    closeSnapChannel();
    qApp->removeEventFilter(this);
    --mountedCounter();
    // Child objects are deleted later, by the base class destructor, so the header controller
    // still exists at this point.
    m_header->dispose();
}

int DesktopAppFrame::mountedFrames()
{
    return mountedCounter();
}

// The frame becomes the parent of the child and so its owner. Passing the current child does
// nothing. Passing null in place of an existing child puts an empty widget there, so the space
// below the title bar stays filled.
void DesktopAppFrame::setChild(QWidget *child)
{
    if (m_child == child)
        return;
    if (m_child) {
        m_layout->removeWidget(m_child);
        // Deferred deletion lets a page be replaced from inside one of its own event handlers.
        m_child->deleteLater();
    }
    m_child = child ? child : new QWidget(this);
    m_child->setParent(this);
    m_layout->addWidget(m_child, 1);
    // setParent hides a widget, so a page swapped into a visible frame would stay invisible
    // without this.
    m_child->show();
    // Toasts show over the pages, below the title bar.
    CraftedToast::setArea(m_child);
}

// m_theme is assigned first because the drag region reads it back through theme(). That region
// stores a font and palette and must be told; the toolbar and caption buttons look colours up
// while painting, so a repaint is enough for them.
void DesktopAppFrame::setTheme(const Theme &theme)
{
    m_theme = theme;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, qc(theme.scheme.surfaceContainerLow));
    setPalette(pal);
    m_dragRegion->applyTheme();
    update();
    for (QWidget *w : findChildren<QAbstractButton *>())
        w->update();
}

// Everything tied to the old router is dropped before the new one's location is recorded. If
// m_lastSeenPath were kept, a new router standing at the same path would be skipped by recordRoute
// and the history would start empty.
void DesktopAppFrame::setRouter(FrameRouter *router)
{
    if (router == m_router)
        return;
    if (m_router)
        disconnect(m_router, nullptr, this, nullptr);
    m_router = router;
    if (router)
        connect(router, &FrameRouter::locationChanged, this, &DesktopAppFrame::routeChanged);
    m_history.clear();
    m_historyIndex = -1;
    m_lastSeenPath.reset();
    m_pendingHistoryTarget.reset();
    recordRoute();
    m_forceMenus = true;
    rebuildMenus();
    updateButtons();
}

QString DesktopAppFrame::currentPath() const
{
    return m_router ? m_router->currentPath() : QString();
}

bool DesktopAppFrame::isTitleBarShown() const
{
    // isHidden looks at the bar's own flag, so the answer holds even before the frame itself has
    // been shown.
    return !m_titleBar->isHidden();
}

// Back can come from three places, tried in the same order as in back(): the page header's own
// back, a page on the router's stack, and the history. The last counts on top-level routes alone.
bool DesktopAppFrame::canGoBack() const
{
    if (!m_router)
        return false;
    const DesktopHeaderController::Data &header = m_header->value();
    if (header && header->backVisible)
        return true;
    if (m_router->canPop())
        return true;
    return MainShellBranches::isOnTopLevelRoute(currentPath()) && m_historyIndex > 0;
}

// With three entries, index 1 allows a step forward and index 2 does not. A page that can still be
// popped blocks it, since the history covers top-level routes and not pages above them.
bool DesktopAppFrame::canGoForward() const
{
    if (!m_router)
        return false;
    return MainShellBranches::isOnTopLevelRoute(currentPath()) && !m_router->canPop() && m_historyIndex >= 0
        && m_historyIndex < m_history.size() - 1;
}

void DesktopAppFrame::back()
{
    if (!m_router)
        return;
    // Taken by value, where canGoBack makes do with a reference: onBack may navigate and change
    // the controller's value while it is still running.
    const DesktopHeaderController::Data header = m_header->value();
    if (header && header->backVisible && header->onBack) {
        header->onBack();
        return;
    }
    // Also reached when the header shows a back button but supplies no handler.
    if (m_router->canPop())
        m_router->pop();
    else if (m_historyIndex > 0)
        goHistory(m_historyIndex - 1);
}

void DesktopAppFrame::forward()
{
    if (canGoForward())
        goHistory(m_historyIndex + 1);
}

// The index must be within the history. Index and target are set before go() because the router
// may announce the change during that call, and recordRoute must already recognise it as a history
// step.
void DesktopAppFrame::goHistory(int index)
{
    m_historyIndex = index;
    m_pendingHistoryTarget = m_history[index];
    m_router->go(m_history[index]);
}

void DesktopAppFrame::routeChanged()
{
    // Recorded at once, while the router still reports this location; a delayed call could miss a
    // path passed through quickly.
    recordRoute();
    // After the navigation has settled: the buttons and menus follow the new location.
    QTimer::singleShot(0, this, [this] {
        updateButtons();
        rebuildMenus();
    });
}

// Visiting A, B, C leaves index 2. Going back sets index 1 with B pending, so B's arrival only
// clears the target. Opening D then keeps the first two entries and appends, giving A, B, D with
// index 2; C is dropped as the forward branch.
void DesktopAppFrame::recordRoute()
{
    if (!m_router)
        return;
    const QString path = m_router->currentPath();
    if (path.isEmpty() || path == m_lastSeenPath)
        return;
    // Set for detail pages too, so the return from one to its root counts as a change and gets
    // past the check above.
    m_lastSeenPath = path;
    if (!MainShellBranches::isRoot(path))
        return;
    if (path == m_pendingHistoryTarget) {
        m_pendingHistoryTarget.reset();
        return;
    }
    // Coming back from a detail page to the root already current adds no duplicate and keeps the
    // forward entries.
    if (m_historyIndex >= 0 && m_history[m_historyIndex] == path)
        return;
    m_history = m_history.mid(0, m_historyIndex + 1);
    m_history.append(path);
    m_historyIndex = int(m_history.size()) - 1;
}

void DesktopAppFrame::updateButtons()
{
    // The three toolbar buttons are created together, so one test covers them.
    if (m_back) {
        m_back->setEnabled(canGoBack());
        m_forward->setEnabled(canGoForward());
        const bool expanded = m_chrome->isExpanded();
        m_sidebar->setIcon(expanded ? Glyph::collapseSidebar : Glyph::expandSidebar);
        m_sidebar->setEnabled(MainShellBranches::isOnTopLevelRoute(currentPath()));
    }
    if (m_maximize)
        m_maximize->setKind(m_isMaximized ? CaptionButton::Kind::restore : CaptionButton::Kind::maximize);
    queueMaximizeBounds();
    // The maximize button's name and tooltip change with the window state, so the texts are
    // renewed along with the icon.
    retranslate();
}

void DesktopAppFrame::updateHeader()
{
    // The page's own header covers the slot; without one the drag region shows.
    m_dragRegion->setVisible(!m_header->value());
    m_dragRegion->setGeometry(m_anchor->rect());
    // canGoBack depends on the header's backVisible, so a new header can change the back button.
    updateButtons();
}

// The two limits are independent: at 700 the title bar shows with the compact menu, at 800 the
// full menus return, and at 599 the bar is hidden.
void DesktopAppFrame::applyWidth()
{
    const bool wide = width() >= wideFrom;
    m_titleBar->setVisible(wide);
    const bool compact = width() < fullMenuFrom;
    if (compact != m_compactMenu) {
        m_compactMenu = compact;
        rebuildMenus();
    }
    // m_titleBarWide starts empty, which equals neither true nor false, so the first call with a
    // window sends the style at any width.
    if (!m_window || m_titleBarWide == wide)
        return;
    m_titleBarWide = wide;
    // After this resize has settled, and only if the width class still holds.
    QPointer<DesktopAppFrame> self(this);
    QTimer::singleShot(0, this, [self, wide] {
        // If the width crosses the limit and returns before the timers run, the outdated call sees
        // a different class and does nothing; the newer one applies.
        if (!self || !self->m_window || self->m_titleBarWide != wide)
            return;
        self->m_window->setTitleBarStyle(wide, !wide);
    });
}

void DesktopAppFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
    // The maximize button sits at the right end, so its rectangle moves with the width.
    queueMaximizeBounds();
}

void DesktopAppFrame::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refreshMenus();
}

bool DesktopAppFrame::eventFilter(QObject *watched, QEvent *event)
{
    // Catches moves of the button within the bar that come without a resize of the frame.
    if (watched == m_maximize) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide)
            queueMaximizeBounds();
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A press may also be delivered to the window's QWindow, which is not a widget and passes
        // through here, so it does not count as a second step.
        auto *widget = qobject_cast<QWidget *>(watched);
        const bool side = mouse->button() == Qt::BackButton || mouse->button() == Qt::ForwardButton;
        if (side && widget && widget->window() == window()) {
            if (mouse->button() == Qt::BackButton && canGoBack())
                back();
            else if (mouse->button() == Qt::ForwardButton && canGoForward())
                forward();
            // Swallowed even when there is nowhere to go, so the widget under the pointer does not
            // react to a side button.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopAppFrame::retranslate()
{
    // Skips buttons that were not created for lack of a router or window. A shortcut is appended
    // to the tooltip in brackets but left out of the accessible name.
    auto name = [](QWidget *w, const QString &text, const QString &shortcut = {}) {
        if (!w)
            return;
        w->setAccessibleName(text);
        w->setToolTip(shortcut.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, shortcut));
    };
    name(m_back, kitText(QStringLiteral("desktopBack")),
        QKeySequence(Qt::ALT | Qt::Key_Left).toString(QKeySequence::NativeText));
    name(m_forward, kitText(QStringLiteral("desktopForward")),
        QKeySequence(Qt::ALT | Qt::Key_Right).toString(QKeySequence::NativeText));
    name(m_sidebar, kitText(QStringLiteral("desktopToggleSidebar")),
        QKeySequence(Qt::CTRL | Qt::Key_B).toString(QKeySequence::NativeText));
    name(m_minimize, kitText(QStringLiteral("desktopMinimize")));
    name(m_maximize,
        kitText(m_isMaximized ? QStringLiteral("desktopRestore") : QStringLiteral("desktopMaximize")));
    name(m_close, kitText(QStringLiteral("desktopClose")));
    m_dragRegion->retranslate();
    m_dragRegion->setAccessibleName(kitText(QStringLiteral("appName")));
}

// Called from the constructor after the caption buttons exist; m_maximize is used unchecked
// because it is made whenever there is a window.
void DesktopAppFrame::connectWindow()
{
    if (!m_window)
        return;
    openSnapChannel();
    // The button's rectangle is kept in physical pixels, so a new size, the end of full screen and
    // a new pixel ratio each make the last one out of date.
    connect(m_window, &DesktopWindowManager::resized, this, &DesktopAppFrame::invalidateMaximizeBounds);
    connect(
        m_window, &DesktopWindowManager::leftFullScreen, this, &DesktopAppFrame::invalidateMaximizeBounds);
    connect(
        m_window, &DesktopWindowManager::pixelRatioChanged, this, &DesktopAppFrame::invalidateMaximizeBounds);
    m_maximize->installEventFilter(this);
    connect(m_window, &DesktopWindowManager::focusChanged, this, [this](bool focused) {
        m_isFocused = focused;
        m_dragRegion->setFocused(focused);
    });
    connect(m_window, &DesktopWindowManager::maximizedChanged, this, [this](bool maximized) {
        m_isMaximized = maximized;
        updateButtons();
    });
    applyWindowState();
}

// CaptionButton is defined in this file alone, so code elsewhere gets the button as a plain
// QWidget.
QWidget *DesktopAppFrame::maximizeButton() const
{
    return m_maximize;
}

// Reads the state the window already has, because the signals tell of later changes. The caller
// must have checked m_window.
void DesktopAppFrame::applyWindowState()
{
    m_isMaximized = m_window->isMaximized();
    m_isFocused = m_window->isFocused();
    m_dragRegion->setFocused(m_isFocused);
}

} // namespace core
