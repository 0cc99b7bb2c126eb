/*
 * Builds the main shell around the stacked branches: a side rail and framed workspace for wide
 * windows, a floating bar with a round add button for phone widths. Clicks on either navigation
 * end in goToBranch() or in a pushed route, and changes of location, overlay, scrolling, selection
 * or size end in refresh(). That method derives the selection, the add buttons and the layout anew
 * from the shell callbacks and the controllers, then placeOverlays() positions the widgets that
 * lie outside the layouts. The custom widgets hold a pointer to the view's own theme, so a theme
 * assigned in place reaches them at the next paint.
 */
#include "features/home/presentation/pages/bottom_nav_view.h"

#include "core/kit/app_display_scale.h"
#include "core/kit/bulk_selection_actions.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"
#include "core/kit/overlay_visibility.h"
#include "core/main_shell_branch.h"
#include "core/service/desktop_chrome_controller.h"
#include "core/service/scroll_chrome_controller.h"
#include "core/service/ui_visibility_service.h"
#include "features/home/presentation/widgets/home_side_rail.h"
#include "features/properties/presentation/widgets/actions/floating_add_property_button.h"
#include "features/properties/presentation/widgets/catalogue/catalogue_selection_coordinator.h"
#include "shared/navigation_service.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace home {

namespace {

constexpr char32_t plusIcon = 0xe145; // add
constexpr char32_t helpIcon = 0xe8fd; // help_outline
constexpr char32_t backupIcon = 0xe864; // backup

// Replaces the colour's own alpha by a share from 0 to 1, rounded to the nearest step: 0.92 gives
// 234.6 and so 235.
QRgb alpha(QRgb color, double a)
{
    return qRgba(qRed(color), qGreen(color), qBlue(color), int(a * 255 + 0.5));
}

// Reads the property type stored in the arguments of the trail's last item. The optional flag
// tells two empty results apart: no stored type at all is readable, a stored text that names no
// known type is not. refresh() hides the desktop add button in the second case.
std::optional<core::PropertyType> typeOfLast(const core::BreadcrumbState &trail, bool *readable)
{
    // The trail must not be empty here; the callers check that first.
    const core::BreadcrumbItem &last = trail.items.last();
    const QString stored
        = last.arguments ? last.arguments->value(QStringLiteral("propertyType")).toString() : QString();
    const std::optional<core::PropertyType> type = core::propertyTypeFromStoredValue(stored);
    if (readable)
        *readable = stored.isEmpty() || type.has_value();
    return type;
}

// One step down the order site, building, floor, room. A room has nothing below it, so it gives no
// type.
std::optional<core::PropertyType> childOf(core::PropertyType type)
{
    switch (type) {
    case core::PropertyType::site:
        return core::PropertyType::building;
    case core::PropertyType::building:
        return core::PropertyType::floor;
    case core::PropertyType::floor:
        return core::PropertyType::room;
    case core::PropertyType::room:
        break;
    }
    return std::nullopt;
}

// The translation key of a level. A room leaves the switch and takes the final return, which also
// gives the function a result on all paths.
QString levelKey(core::PropertyType type)
{
    switch (type) {
    case core::PropertyType::site:
        return QStringLiteral("site");
    case core::PropertyType::building:
        return QStringLiteral("building");
    case core::PropertyType::floor:
        return QStringLiteral("floor");
    case core::PropertyType::room:
        break;
    }
    return QStringLiteral("room");
}

} // namespace

// The level the add action creates. The home route carries no type of its own and stands for the
// top, so it adds a site; elsewhere it is the child of the last item's type. A trail ending in a
// building gives a floor, one ending in a room gives nothing.
std::optional<core::PropertyType> levelToAdd(const core::BreadcrumbState &trail)
{
    if (trail.items.isEmpty())
        return std::nullopt;
    if (trail.items.last().route == QLatin1String("/home"))
        return core::PropertyType::site;
    const std::optional<core::PropertyType> type = typeOfLast(trail, nullptr);
    return type ? childOf(*type) : std::nullopt;
}

// Unlike levelToAdd() this has no special case for the home route: without a stored type there is
// no child level, and refresh() then words the button with the general property label.
std::optional<core::PropertyType> childLevelOf(const core::BreadcrumbState &trail)
{
    if (trail.items.isEmpty())
        return std::nullopt;
    const std::optional<core::PropertyType> type = typeOfLast(trail, nullptr);
    return type ? childOf(*type) : std::nullopt;
}

// One destination of the phone bar: its icon over its label, the selected one on a pill.
class PhoneSlot final : public QAbstractButton {
public:
    PhoneSlot(const Theme *theme, char32_t icon, char32_t selectedIcon, QWidget *parent)
        : QAbstractButton(parent), m_theme(theme), m_icon(icon), m_selectedIcon(selectedIcon)
    {
        // A click does not change the look by itself. The selection comes from refresh() through
        // setSelected(), so it follows the branch really shown and not the last click.
        setCheckable(false);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    void setSelected(bool selected)
    {
        m_selected = selected;
        // The state is otherwise told by colour and weight alone; the description gives it to
        // screen readers.
        setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
        update();
    }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &t = *m_theme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        // A pill 56 by 28, centred across the slot and 6 below its top. In a slot 100 wide it runs
        // from 22 to 78.
        const QRectF pill(box.center().x() - 28, 6, 56, 28);
        // Selection wins over focus and hover, so a selected slot looks the same under the
        // pointer.
        if (m_selected)
            core::KitPaint::roundedBox(p, pill, 14, t.scheme.secondaryContainer);
        else if (hasFocus() || underMouse())
            core::KitPaint::roundedBox(p, pill, 14, alpha(t.scheme.onSurface, 0.08));
        const QRgb color = m_selected ? t.scheme.onSecondaryContainer : t.scheme.onSurfaceVariant;
        core::KitPaint::icon(p, pill, m_selected ? m_selectedIcon : m_icon, 22, color);
        const TextStyle style = m_selected ? t.text.labelMedium.withWeight(700) : t.text.labelMedium;
        p.setFont(style.font());
        p.setPen(core::qc(m_selected ? t.scheme.onSurface : t.scheme.onSurfaceVariant));
        // Starts 2 below the pill and ends 2 above the slot's bottom: in a slot 64 high it runs
        // from 36 to 62. Longer translations are elided to its width.
        const QRectF label(2, pill.bottom() + 2, box.width() - 4, box.height() - pill.bottom() - 4);
        p.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
            p.fontMetrics().elidedText(text(), Qt::ElideRight, int(label.width())));
    }

private:
    // Points at the view's theme member, so setTheme() needs no call here beyond a repaint.
    const Theme *m_theme;
    char32_t m_icon, m_selectedIcon;
    bool m_selected = false;
};

// The floating bar of phone-width windows: dashboard, properties, the add button's empty place
// while it shows, reminders and settings.
class PhoneNavigationBar final : public QWidget {
public:
    PhoneNavigationBar(const Theme *theme, QWidget *parent) : QWidget(parent), m_theme(theme)
    {
        setObjectName(QStringLiteral("phone-navigation-bar"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 8, 0);
        row->setSpacing(0);
        struct Tab {
            char32_t icon, selected;
            const char *key;
        };
        // The entry without a key is the gap and gets no slot, so the list of slots has four
        // entries while the row has five places. Code that turns a slot's list index into a place
        // must add one from index 2 on while the gap shows.
        for (const Tab tab : {Tab {core::NavIcon::home, core::NavIcon::home, "dashboard"},
                 Tab {core::NavIcon::properties, core::NavIcon::properties, "properties"},
                 Tab {0, 0, nullptr}, Tab {core::NavIcon::reminders, core::NavIcon::reminders, "reminders"},
                 Tab {core::NavIcon::settings, core::NavIcon::settings, "settings"}}) {
            if (!tab.key) {
                // The add button's place: takes no input and is not announced.
                m_gap = new QWidget(this);
                m_gap->setObjectName(QStringLiteral("phone-navigation-add-gap"));
                m_gap->setAttribute(Qt::WA_TransparentForMouseEvents);
                m_gap->setFocusPolicy(Qt::NoFocus);
                m_gap->setFixedWidth(64);
                row->addWidget(m_gap);
                continue;
            }
            auto *slot = new PhoneSlot(theme, tab.icon, tab.selected, this);
            slot->setObjectName(QStringLiteral("phone-nav-") + QString::fromLatin1(tab.key));
            // The key stays on the slot so that retranslate() can look its label up again in
            // another language.
            slot->setProperty("labelKey", QString::fromLatin1(tab.key));
            // Equal stretch shares the width among the slots, next to the fixed 64 of the gap.
            row->addWidget(slot, 1);
            m_slots.append(slot);
        }
    }
    const QList<PhoneSlot *> &destinations() const { return m_slots; }
    // Hiding the gap takes it out of the row, and the slots spread over its 64 pixels.
    void setAddSlot(bool present) { m_gap->setVisible(present); }
    bool hasAddSlot() const { return !m_gap->isHidden(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &t = *m_theme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        core::KitPaint::shadows(p, box, 24, t.effects.shadowMedium);
        core::KitPaint::roundedBox(p, box, 24, t.scheme.surfaceContainer, t.scheme.outlineVariant, 1);
    }

private:
    const Theme *m_theme;
    QList<PhoneSlot *> m_slots;
    QWidget *m_gap = nullptr;
};

// The workspace of wider windows, framed by a thin outline.
class WorkspaceFrame final : public QWidget {
public:
    WorkspaceFrame(const Theme *theme, QWidget *parent) : QWidget(parent), m_theme(theme) { }
    // Needs a layout on the widget already; the view's constructor gives it one before its first
    // refresh().
    void setFramed(bool framed)
    {
        m_framed = framed;
        // The margin of one pixel keeps the child from covering the outline painted beneath it.
        // Without the frame the child fills the widget.
        layout()->setContentsMargins(framed ? QMargins(1, 1, 1, 1) : QMargins());
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_framed)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        core::KitPaint::roundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16,
            m_theme->scheme.surface, m_theme->scheme.outlineVariant, 1);
    }

private:
    const Theme *m_theme;
    bool m_framed = true;
};

// The banner strip's frame, its corners cut round: all four by 12 under the workspace of wider
// windows, the top two by 20 in the phone's bottom chrome.
class BannerFrame final : public QWidget {
public:
    BannerFrame(QWidget *strip, QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(strip);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setPhone(bool phone)
    {
        // refresh() calls this each time, so an unchanged form returns before the mask is computed
        // again.
        if (phone == m_phone)
            return;
        m_phone = phone;
        cut();
    }
    bool phone() const { return m_phone; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The mask is made from the current rectangle, so a new size needs a new one.
        cut();
    }

private:
    void cut()
    {
        const double radius = m_phone ? 20 : 12;
        QPainterPath path;
        // On the phone the lower corners run below the strip, so only the top ones are round.
        path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, m_phone ? radius : 0), radius, radius);
        // The intersection takes off the part added below. A phone strip 50 high gets a path 70
        // high whose lower curves start at 50, so the visible bottom edge stays straight.
        setMask(QRegion(path.toFillPolygon().toPolygon()).intersected(rect()));
    }

    bool m_phone = false;
};

// The round add button over the shell.
class ShellAddButton final : public QAbstractButton {
public:
    ShellAddButton(const Theme *theme, QWidget *parent) : QAbstractButton(parent), m_theme(theme)
    {
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(48, 48);
    }
    // Grows in with a little overshoot and fades in; shrinks and fades out, then takes no input.
    void setShown(bool shown, bool animate)
    {
        // Nothing to do when the state is the one wanted and is either reached or still being
        // animated. Without the second test, a refresh() during the motion would restart it.
        if (shown == m_shown && (isVisible() == shown || m_motion))
            return;
        m_shown = shown;
        // Input stops as soon as hiding begins, so a click during the fade passes through the
        // button.
        setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
        if (!animate) {
            // Drops a running motion, so that its later steps cannot move the progress set here.
            delete std::exchange(m_motion, nullptr);
            m_progress = shown ? 1 : 0;
            setVisible(shown);
            return;
        }
        // Shown before the motion starts, since a hidden widget would not paint the growth. When
        // hiding, the widget stays visible until the motion has finished.
        if (shown)
            show();
        delete m_motion;
        m_motion = new QVariantAnimation(this);
        // Starts from the progress reached, so a reversal half way, say at 0.5, goes on from there
        // without a jump.
        m_motion->setStartValue(m_progress);
        m_motion->setEndValue(shown ? 1.0 : 0.0);
        m_motion->setDuration(300);
        connect(m_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_progress = v.toDouble();
            update();
        });
        connect(m_motion, &QVariantAnimation::finished, this, [this] {
            // The handler runs inside the animation's own signal, so the object is deleted later
            // and not on the spot. The pointer is cleared at once because setShown() reads it as a
            // sign of motion.
            m_motion->deleteLater();
            m_motion = nullptr;
            if (!m_shown)
                hide();
        });
        m_motion->start();
    }
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &t = *m_theme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRgb background = t.fabBackground.value_or(t.scheme.primaryContainer);
        const QRgb foreground = t.fabForeground.value_or(t.scheme.onPrimaryContainer);
        // 300 ms of ease-out-back scale and the first 200 ms of it as an ease-out fade.
        const double scale = QEasingCurve(QEasingCurve::OutBack).valueForProgress(m_progress);
        p.setOpacity(QEasingCurve(QEasingCurve::OutQuad).valueForProgress(std::min(1.0, m_progress * 1.5)));
        // Scaling works from the origin, so the centre is moved there and back; otherwise the
        // button would grow out of its top left corner.
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(scale, scale);
        p.translate(-width() / 2.0, -height() / 2.0);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        core::KitPaint::roundedBox(p, box, box.height() / 2,
            hasFocus() || underMouse() ? alpha(background, 0.92) : background,
            hasFocus() ? t.scheme.primary : 0, hasFocus() ? 2 : 0);
        core::KitPaint::icon(p, box, plusIcon, 20, foreground);
    }

private:
    const Theme *m_theme;
    bool m_shown = true;
    // Linear time from 0 (gone) to 1 (fully shown); the easing is applied when painting,
    // separately for scale and opacity.
    double m_progress = 1;
    QVariantAnimation *m_motion = nullptr;
};

BottomNavView::BottomNavView(QStackedWidget *branches, Options options, const Theme &theme, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_theme(theme), m_branches(branches),
      m_chromeAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("mainShell"));
    // Controllers left null in the options fall back to the shared instances. This comes first,
    // since the code below uses them without checking.
    if (!m_options.chrome)
        m_options.chrome = &core::DesktopChromeController::instance();
    if (!m_options.scrollChrome)
        m_options.scrollChrome = &core::ScrollChromeController::instance();
    if (!m_options.visibility)
        m_options.visibility = &core::UiVisibilityService::instance();
    if (!m_options.navigation)
        m_options.navigation = &NavigationService::instance();
    if (!m_options.overlayVisibility)
        m_options.overlayVisibility = &core::overlayVisibilityController();

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    HomeSideRail::Options rail;
    rail.items = railItems();
    rail.supportActions = supportActions();
    rail.background = theme.scheme.surfaceContainerLow;
    rail.mode = m_options.chrome->value();
    rail.reducedMotion = m_options.reducedMotion;
    rail.onItemSelected = [this](int index) { onRailSelected(index); };
    rail.onModeChanged = [this](core::RailState mode) { m_options.chrome->setValue(mode); };
    rail.onExpansionChanged = [this](bool expanded) { m_options.chrome->reportExpansion(expanded); };
    rail.text = [this](const QString &key) { return text(key); };
    // The callbacks in these options capture the view, and the rail is its child.
    m_rail = new HomeSideRail(rail, theme, this);
    row->addWidget(m_rail);

    auto *workspace = new WorkspaceFrame(&m_theme, this);
    m_workspace = workspace;
    m_workspace->setObjectName(QStringLiteral("desktop-workspace"));
    auto *inner = new QHBoxLayout(m_workspace);
    // The branches become a child of the workspace. Wheel events are later matched against this
    // widget.
    branches->setParent(m_workspace);
    inner->addWidget(branches);
    auto *workspaceBox = new QWidget(this);
    auto *box = new QVBoxLayout(workspaceBox);
    box->setSpacing(8);
    // The workspace takes the height left over, the banner under it keeps its own; the frame is
    // drawn round the workspace alone.
    box->addWidget(m_workspace, 1);
    if (m_options.banner) {
        // The strip keeps its 50 pixels whatever the display scale.
        m_banner = new BannerFrame(new core::UnscaledDisplayContent(m_options.banner), workspaceBox);
        m_banner->setObjectName(QStringLiteral("shell-banner"));
        box->addWidget(m_banner);
    }
    m_workspaceBox = workspaceBox;
    row->addWidget(workspaceBox, 1);

    // From here on the widgets are children of the view without a layout. placeOverlays() sets
    // their geometry and raises them over the workspace.
    m_progress = new core::BulkDeletionProgressIndicator(this);
    m_phoneBar = new PhoneNavigationBar(&m_theme, this);
    for (qsizetype i = 0; i < m_phoneBar->destinations().size(); ++i) {
        // With the gap showing, reminders is list index 2 and is passed on as place 3;
        // onPhoneSlotSelected() takes the one off again.
        connect(m_phoneBar->destinations()[i], &QAbstractButton::clicked, this, [this, i] {
            // The slots' index counts the add button's place while it shows.
            onPhoneSlotSelected(m_phoneBar->hasAddSlot() && i >= 2 ? int(i) + 1 : int(i));
        });
    }
    m_phoneAdd = new ShellAddButton(&m_theme, this);
    m_phoneAdd->setObjectName(QStringLiteral("addPropertyButton"));
    connect(m_phoneAdd, &QAbstractButton::clicked, this, &BottomNavView::onAddPropertyPressed);
    m_desktopAdd = new catalogue::FloatingAddPropertyButton(&m_theme, this);
    m_desktopAdd->setObjectName(QStringLiteral("desktop-property-add"));
    connect(m_desktopAdd, &QAbstractButton::clicked, this, &BottomNavView::onAddPropertyPressed);
    // The add buttons give way while a catalogue level selects cards.
    new catalogue::CatalogueAddActionVisibility(m_desktopAdd);
    connect(&catalogue::catalogueSelectionCoordinator(), &catalogue::CatalogueSelectionCoordinator::changed,
        this, [this] { refresh(); });

    m_chromeAnimation->setStartValue(0.0);
    m_chromeAnimation->setEndValue(1.0);
    m_chromeAnimation->setDuration(200);
    m_chromeAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_chromeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // Each step stores the shown share and places the overlays again, which is what moves the
        // phone bar.
        m_chromeShown = v.toDouble();
        placeOverlays();
    });

    // Set-up: the branch seen first, the registration, the visibility of a pushed route.
    const int branch = m_options.shell.currentBranch ? std::max(0, m_options.shell.currentBranch()) : 0;
    m_lastBranchIndex = branch;
    // The phone bar needs a tab to highlight, so a start on a branch that is no tab falls back to
    // branch 0.
    m_lastMobileBranchIndex = core::NavigationTabs::tabOfBranch(branch) ? branch : 0;
    // The view's pointer identifies the registration; the destructor withdraws it with the same
    // pointer, so that these lambdas are not called on a dead view.
    m_options.navigation->registerShellNavigation([this] { return m_options.shell.currentBranch(); },
        [this](int to, bool initial) { goToBranch(to, initial); }, this);
    // The phone's swipe between the tabs: Ctrl+Page Down and Ctrl+Page Up, as between a browser's.
    for (const auto &[key, next] : {std::pair {Qt::Key_PageDown, true}, std::pair {Qt::Key_PageUp, false}}) {
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, next] {
            // Under an overlay or a pushed route the keys do nothing, as a switch there would
            // happen out of sight.
            if (!isCovered())
                next ? m_options.navigation->navigateToNextTab()
                     : m_options.navigation->navigateToPreviousTab();
        });
    }
    // Remembered so that onLocationChanged() can tell a new path from a repeated notice.
    m_lastPath = m_options.shell.path ? m_options.shell.path() : QString();
    syncRouteVisibility();
    m_options.visibility->setTabIndex(branch);
    m_overlaySubscription = m_options.overlayVisibility->subscribe([this](const bool &visible) {
        if (visible == m_overlay)
            return;
        // The chrome is set to show while the overlay covers it, so it is there when the overlay
        // goes, even if scrolling had hidden it.
        if (visible)
            m_options.scrollChrome->show();
        m_overlay = visible;
        refresh();
    });
    connect(m_options.chrome, &core::DesktopChromeController::changed, this,
        [this] { m_rail->setMode(m_options.chrome->value()); });
    connect(m_options.scrollChrome, &core::ScrollChromeController::changed, this, [this] { refresh(); });
    if (m_options.breadcrumbs)
        connect(m_options.breadcrumbs, &core::BreadcrumbBloc::stateChanged, this, [this] { refresh(); });
    QPointer<BottomNavView> self(this);
    // Runs when the event loop turns, after the constructor has returned.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_options.fetchDashboardMetrics)
            self->m_options.fetchDashboardMetrics(true);
    });
    // Scrolling inside the branches hides the phone chrome (down) and brings it back (up).
    qApp->installEventFilter(this);
    // These come last because refresh() touches the rail, both frames, the phone bar and both add
    // buttons, which must all exist.
    setTheme(theme);
    retranslate();
    refresh();
}

// Watches wheel events of the whole application and passes them on unconsumed, so the pages scroll
// as usual.
bool BottomNavView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        auto *widget = qobject_cast<QWidget *>(watched);
        auto *wheel = static_cast<QWheelEvent *>(event);
        // An unaccepted step travels up to the parents: it counts once.
        const bool again = event == m_lastWheelEvent && wheel->timestamp() == m_lastWheelTime;
        // Counts wheel steps over the branches in this window; those over the rail, the phone bar
        // or another window are left out.
        if (widget && !again && widget->window() == window() && m_branches->isAncestorOf(widget)) {
            m_lastWheelEvent = event;
            m_lastWheelTime = wheel->timestamp();
            handleUserScroll(wheel->angleDelta());
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Turns a wheel step into the notice the scroll chrome understands. It works on root pages that
// are not covered, and a purely sideways step is ignored. A delta of (0, -120) becomes a vertical
// notice in reverse, (0, 120) one going forward.
void BottomNavView::handleUserScroll(QPoint angleDelta)
{
    const QString path = m_options.shell.path ? m_options.shell.path() : QString();
    if (!core::MainShellBranches::isRoot(path) || isCovered() || angleDelta.y() == 0)
        return;
    core::UserScrollNotice notice;
    notice.axis = std::abs(angleDelta.y()) >= std::abs(angleDelta.x()) ? Qt::Vertical : Qt::Horizontal;
    notice.direction = angleDelta.y() > 0 ? core::UserScrollNotice::Direction::forward
                                          : core::UserScrollNotice::Direction::reverse;
    m_options.scrollChrome->handleScroll(notice);
}

BottomNavView::~BottomNavView()
{
    // The navigation service may outlive the view, while the callbacks registered with it use the
    // view's members.
    m_options.navigation->unregisterShellNavigation(this);
}

QString BottomNavView::text(const QString &key) const
{
    // Without a translator the key itself is shown.
    return m_options.text ? m_options.text(key) : key;
}

// The order is a contract: an item's position is the index that onRailSelected() and
// railSelectedIndex() look up in railBranches, and position 2 is treated apart as the /tabview
// route. Moving an item means moving its branch too.
QList<HomeRailItem> BottomNavView::railItems() const
{
    return {{core::NavIcon::home, text(QStringLiteral("dashboard"))},
        {core::NavIcon::properties, text(QStringLiteral("properties"))},
        {core::NavIcon::leasing, text(QStringLiteral("leasing"))},
        {core::NavIcon::reminders, text(QStringLiteral("reminders"))},
        {core::NavIcon::tenants, text(QStringLiteral("tenants"))},
        {core::NavIcon::expenses, text(QStringLiteral("expenses"))},
        {core::NavIcon::issues, text(QStringLiteral("issues"))},
        {core::NavIcon::owners, text(QStringLiteral("owners"))},
        {core::NavIcon::settings, text(QStringLiteral("settings"))}};
}

// These open routes pushed over the shell and do not switch the branch, so they have no selected
// state in the rail.
QList<HomeRailAction> BottomNavView::supportActions() const
{
    return {{QStringLiteral("team"), core::NavIcon::team, text(QStringLiteral("teamManagement")),
                [this] { m_options.shell.push(QStringLiteral("/team-management")); }},
        {QStringLiteral("backup"), backupIcon, text(QStringLiteral("backupPageTitle")),
            [this] { m_options.shell.push(QStringLiteral("/backup")); }},
        {QStringLiteral("help"), helpIcon, text(QStringLiteral("helpAndSupport")),
            [this] { m_options.shell.push(QStringLiteral("/help-support")); }}};
}

void BottomNavView::setTheme(const Theme &theme)
{
    // Assigned in place, because the custom widgets hold the address of this member. The rail is
    // handed the theme by its own calls.
    m_theme = theme;
    m_rail->setTheme(theme);
    m_rail->setBackground(theme.scheme.surfaceContainerLow);
    update();
    // The children read their colours while painting, so a repaint is enough to make them take the
    // new ones.
    for (QWidget *w : findChildren<QWidget *>())
        w->update();
}

void BottomNavView::retranslate()
{
    // The labels are resolved when the items are built, so a new language needs the lists built
    // again.
    m_rail->setItems(railItems(), supportActions());
    // Going through -1 makes the next call a real change of index even when the same destination
    // stays selected.
    m_rail->setSelectedIndex(-1);
    m_rail->setSelectedIndex(railSelectedIndex());
    m_rail->setAccessibleName(text(QStringLiteral("sidebar")));
    for (PhoneSlot *slot : m_phoneBar->destinations()) {
        const QString label = text(slot->property("labelKey").toString());
        slot->setText(label);
        slot->setAccessibleName(label);
    }
    m_phoneAdd->setToolTip(text(QStringLiteral("add")));
    m_phoneAdd->setAccessibleName(text(QStringLiteral("add")));
    refresh();
}

// Covered either by an overlay or by a pushed route; scrolling, tab shortcuts and the add action
// all ask here.
bool BottomNavView::isCovered() const
{
    return m_overlay || m_options.visibility->routePushed();
}

// The one condition behind the phone bar's gap, the round button and the desktop button. It needs
// branch 1 at exactly /properties, nothing covering the shell, and a callback to open the form; a
// deeper path in the same branch does not qualify.
bool BottomNavView::addActionShown() const
{
    const bool onCatalogue = m_options.shell.currentBranch && m_options.shell.currentBranch() == 1
        && m_options.shell.path && m_options.shell.path() == QLatin1String("/properties");
    return onCatalogue && !isCovered() && bool(m_options.openAddProperty);
}

// Reads the overlay alone and not isCovered(), so a pushed route by itself does not hide the bar.
bool BottomNavView::chromeVisible() const
{
    return m_options.scrollChrome->value() && !m_overlay;
}

int BottomNavView::railSelectedIndex() const
{
    // Leasing is a route and not a branch, so the path is tested first; otherwise the branch
    // beneath would be highlighted.
    if (m_options.shell.path && m_options.shell.path() == QLatin1String("/tabview"))
        return 2;
    const int branch = m_options.shell.currentBranch ? m_options.shell.currentBranch() : -1;
    for (std::size_t i = 0; i < railBranches.size(); ++i) {
        if (railBranches[i] == branch)
            return int(i);
    }
    // No match leaves the rail without a selection.
    return -1;
}

int BottomNavView::phoneSelectedSlot() const
{
    int branch = m_options.shell.currentBranch ? m_options.shell.currentBranch() : 0;
    // The bar has fewer destinations than the rail. On a branch that is no tab it keeps the last
    // tab highlighted: coming from branch 4, that is slot 3 without the gap.
    if (!core::NavigationTabs::tabOfBranch(branch))
        branch = m_lastMobileBranchIndex;
    const bool gap = addActionShown();
    switch (branch) {
    case 1:
        return 1;
    case 2:
        return gap ? 3 : 2;
    case 4:
        return gap ? 4 : 3;
    default:
        return 0;
    }
}

QWidget *BottomNavView::phoneBar() const
{
    return m_phoneBar;
}

QWidget *BottomNavView::desktopAddButton() const
{
    return m_desktopAdd;
}

QWidget *BottomNavView::phoneAddButton() const
{
    return m_phoneAdd;
}

// Shared by goToBranch() and syncBranchHistory(), so a switch started here and one noticed
// afterwards leave the same traces.
void BottomNavView::branchBookkeeping(int branch)
{
    // Left alone on other branches, which is what gives phoneSelectedSlot() a tab to fall back on.
    if (core::NavigationTabs::tabOfBranch(branch))
        m_lastMobileBranchIndex = branch;
    m_lastBranchIndex = branch;
    m_options.visibility->setTabIndex(branch);
    if (branch == 0 && m_options.fetchDashboardMetrics)
        m_options.fetchDashboardMetrics(false);
}

// Catches branch changes that did not come through goToBranch(). Once the bookkeeping has run, the
// remembered and the current branch agree and further calls do nothing; a negative branch is not
// recorded.
void BottomNavView::syncBranchHistory()
{
    const int current = m_options.shell.currentBranch ? m_options.shell.currentBranch() : -1;
    if (current < 0 || current == m_lastBranchIndex)
        return;
    m_options.navigation->recordBranchChange(m_lastBranchIndex, current);
    branchBookkeeping(current);
}

void BottomNavView::syncRouteVisibility()
{
    const QString path = m_options.shell.path ? m_options.shell.path() : QString();
    // A path that is no root of a branch counts as a pushed route and so covers the shell for
    // isCovered().
    m_options.visibility->setRoutePushed(!core::MainShellBranches::isRoot(path));
}

void BottomNavView::onLocationChanged()
{
    const QString path = m_options.shell.path ? m_options.shell.path() : QString();
    if (path != m_lastPath) {
        m_lastPath = path;
        syncRouteVisibility();
        // Left to the next turn of the event loop, so the chrome comes back after the current
        // change of location has been handled. A repeated notice with the same path does not bring
        // it back.
        QTimer::singleShot(0, this, [this] { m_options.scrollChrome->show(); });
    }
    syncBranchHistory();
    refresh();
}

void BottomNavView::onShellCovered(bool covered)
{
    // A repeated notice returns here, which also keeps the metrics from being fetched twice for
    // one uncovering.
    if (covered == m_shellCovered)
        return;
    m_shellCovered = covered;
    m_options.overlayVisibility->send(covered);
    // Uncovering does not always clear the flag: if the last known path is no root, a route is
    // still pushed.
    m_options.visibility->setRoutePushed(covered || !core::MainShellBranches::isRoot(m_lastPath));
    if (!covered && m_options.fetchDashboardMetrics)
        m_options.fetchDashboardMetrics(true);
    refresh();
}

void BottomNavView::goToBranch(int branch, bool initialLocation)
{
    m_options.scrollChrome->show();
    // Read before goBranch(), since afterwards the shell may already report the new branch and the
    // history would lose where the switch came from.
    const int current = m_options.shell.currentBranch ? m_options.shell.currentBranch() : m_lastBranchIndex;
    m_options.navigation->recordBranchChange(current, branch);
    m_options.shell.goBranch(branch, initialLocation);
    branchBookkeeping(branch);
    refresh();
}

void BottomNavView::onRailSelected(int index)
{
    if (index < 0 || index >= int(railBranches.size()))
        return;
    if (index == 2) {
        // Choosing leasing again while it is open would otherwise push a second copy of the route.
        if (!m_options.shell.path || m_options.shell.path() != QLatin1String("/tabview"))
            m_options.shell.push(QStringLiteral("/tabview"));
        return;
    }
    goToBranch(railBranches[std::size_t(index)], true);
}

// Takes a place in the bar as phoneSelectedSlot() counts it. While the add action shows, place 2
// is the gap and later places move back by one: settings at 4 becomes 3 and leads to branch 4.
// Without it, place 3 leads there directly.
void BottomNavView::onPhoneSlotSelected(int slot)
{
    if (addActionShown()) {
        if (slot == 2)
            return;
        if (slot > 2)
            --slot;
    }
    static constexpr std::array<int, 4> branches {0, 1, 2, 4};
    // Rejects places outside the table, which is then read without a further check.
    if (slot < 0 || slot >= int(branches.size()))
        return;
    goToBranch(branches[std::size_t(slot)], true);
}

void BottomNavView::onAddPropertyPressed()
{
    if (!m_options.breadcrumbs || !m_options.openAddProperty)
        return;
    const core::BreadcrumbState &trail = m_options.breadcrumbs->state();
    if (trail.items.isEmpty())
        return;
    const std::optional<core::PropertyType> level = levelToAdd(trail);
    // No level means that nothing can be added here, as below a room.
    if (!level)
        return;
    const core::BreadcrumbItem &last = trail.items.last();
    // Stays empty on the home route, where the new site has no parent, and also when the trail
    // carries no usable parentId.
    std::optional<QString> parent;
    if (last.route != QLatin1String("/home") && last.arguments) {
        const QVariant id = last.arguments->value(QStringLiteral("parentId"));
        if (id.isValid() && !id.isNull())
            parent = id.toString();
    }
    m_options.openAddProperty(parent, *level);
}

// Brings the widgets in line with the current state and can be called at any time after
// construction. It reads the shell and the controllers anew, so callers change their state first
// and then call it.
void BottomNavView::refresh()
{
    // Comes first because the phone selection below relies on the last tab remembered there.
    syncBranchHistory();
    const bool phone = isPhoneLayout();
    m_rail->setVisible(!phone);
    m_rail->setSelectedIndex(railSelectedIndex());
    // On wide windows the workspace keeps 8 clear at the right and bottom; on the phone it reaches
    // the edges.
    m_workspaceBox->layout()->setContentsMargins(phone ? QMargins() : QMargins(0, 0, 8, 8));
    // On the phone the strip is the bottom chrome's lowest part, the navigation bar above it.
    if (m_banner)
        static_cast<BannerFrame *>(m_banner)->setPhone(phone);
    static_cast<WorkspaceFrame *>(m_workspace)->setFramed(!phone);
    const bool add = addActionShown();
    if (m_phoneBar->hasAddSlot() != add)
        m_phoneBar->setAddSlot(add);
    const int selected = phoneSelectedSlot();
    const QList<PhoneSlot *> &places = m_phoneBar->destinations();
    for (qsizetype i = 0; i < places.size(); ++i) {
        // The same shift as in the click handler, so that the highlighted place and the clicked
        // one are counted alike.
        const int slotIndex = add && i >= 2 ? int(i) + 1 : int(i);
        places[i]->setSelected(slotIndex == selected);
    }
    // The desktop add button's level and words.
    const std::optional<core::BreadcrumbState> trail
        = m_options.breadcrumbs ? std::optional(m_options.breadcrumbs->state()) : std::nullopt;
    bool desktopAdd = !phone && add && trail && !trail->items.isEmpty();
    if (desktopAdd) {
        bool readable = true;
        const std::optional<core::PropertyType> type = typeOfLast(*trail, &readable);
        // A stored type that cannot be read hides the button, as does a room, which takes no
        // children. A missing type still shows it.
        desktopAdd = readable && type != core::PropertyType::room;
        const std::optional<core::PropertyType> child = childLevelOf(*trail);
        // A trail ending in a site gives the building label; with no stored type the general
        // property label is used.
        const QString label = child ? text(levelKey(*child)) : text(QStringLiteral("property"));
        const QString words = text(QStringLiteral("addProperty")).replace(QStringLiteral("{label}"), label);
        m_desktopAdd->setLabel(words, words);
    }
    // The wish is handed to the helper and the button is not shown directly, because a running
    // selection of cards also has a say in its visibility.
    m_desktopAdd->findChild<catalogue::CatalogueAddActionVisibility *>()->setWanted(desktopAdd);
    m_phoneBar->setVisible(phone);
    // Before placeOverlays(), which reads the shown share that this call may set at once.
    applyChromeVisibility(true);
    placeOverlays();
    // What sheets opened from the pages keep free at the bottom: the phone bar's room while it shows.
    core::CraftedBottomSheetShellScope::Values sheet;
    sheet.targetClearance = phone && chromeVisible() ? 72 : 0;
    sheet.mobileChrome = phone;
    core::CraftedBottomSheetShellScope::install(this, sheet);
}

// Moves the shown share towards 1 or 0. It jumps there when no animation is wanted, under reduced
// motion, while the view is not visible, or when the share is already there.
void BottomNavView::applyChromeVisibility(bool animate)
{
    const double target = chromeVisible() ? 1.0 : 0.0;
    // A motion already heading to the target is left to run; restarting it at each refresh() would
    // stretch its 200 ms. Adding 1 to both sides is needed because qFuzzyCompare does not work
    // against zero.
    if (qFuzzyCompare(m_chromeAnimation->endValue().toDouble() + 1, target + 1)
        && m_chromeAnimation->state() == QAbstractAnimation::Running)
        return;
    if (!animate || m_options.reducedMotion || !isVisible() || m_chromeShown == target) {
        m_chromeAnimation->stop();
        m_chromeShown = target;
        return;
    }
    m_chromeAnimation->stop();
    // Continues from the present share: a bar caught at 0.4 while leaving returns from 0.4 and
    // does not jump.
    m_chromeAnimation->setStartValue(m_chromeShown);
    m_chromeAnimation->setEndValue(target);
    m_chromeAnimation->start();
}

void BottomNavView::placeOverlays()
{
    const bool phone = isPhoneLayout();
    // The progress indicator spans the top edge at both widths.
    m_progress->setGeometry(0, 0, width(), m_progress->sizeHint().height());
    m_progress->raise();
    if (phone) {
        // Leaves 12 on either side up to a width of 520, but does not go below phoneBarMinWidth. A
        // window 400 wide gives a bar of 376 starting at 12, if that minimum allows it.
        const int barWidth = std::max(phoneBarMinWidth, std::min(width() - 24, 520));
        const double a = m_chromeShown;
        // Rests 8 above the bottom (the banner strip's top) when shown, leaves the window when hidden.
        const int strip = m_banner ? m_banner->sizeHint().height() : 0;
        // With a strip 50 high, a share of 1 puts the bar's bottom 58 above the window's, and a
        // share of 0 puts it 64 below.
        const int bottom = int(-64 + 72 * a) + int(strip * a);
        m_phoneBar->setGeometry(
            (width() - barWidth) / 2, height() - bottom - phoneBarHeight, barWidth, phoneBarHeight);
        m_phoneBar->raise();
        const bool addVisible
            = addActionShown() && a > 0.5 && !catalogue::catalogueSelectionCoordinator().selecting();
        m_phoneAdd->setShown(addVisible, !m_options.reducedMotion && isVisible());
        // Fixed to the window and not to the moving bar. Its centre lies 16 above the centre of
        // the bar at rest, so it stands out over the gap.
        m_phoneAdd->move((width() - 48) / 2, height() - strip - 16 - 48 - (phoneBarHeight - 48) / 2 - 8);
        m_phoneAdd->raise();
    } else {
        // Without motion, since the bar it belongs to is hidden at the same time.
        m_phoneAdd->setShown(false, false);
    }
    if (m_desktopAdd->isVisible()) {
        // Measured from the workspace's corner, which the rail, the margins and the banner all
        // shift. A corner at (1000, 700) and a button of 140 by 48 give the position (836, 628).
        const QPoint corner = m_workspace->mapTo(this, m_workspace->rect().bottomRight());
        m_desktopAdd->move(corner.x() - m_desktopAdd->width() - 24, corner.y() - m_desktopAdd->height() - 24);
        m_desktopAdd->raise();
    }
}

void BottomNavView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width can switch between the phone and the wide layout, so placing the overlays alone
    // would not be enough.
    refresh();
}

} // namespace home
