/*
 * Builds the top bar of a page in one of three forms and builds it anew when something it shows
 * changes. rebuild() picks the form from the window's width and from whether a
 * DesktopHeaderPublisher is found for the bar, then assembles leading, title and trailing parts
 * with the build methods. Changes of session, route and theme, and the window crossing the width
 * limit, lead back to rebuild(). The caller's action widgets and the appearance button are reused
 * across rebuilds, so they are moved out of the old content before it is deleted; labels, avatar
 * and navigation buttons are made afresh.
 */
#include "core/frame/shared_app_bar.h"

#include "core/frame/desktop_app_frame.h"
#include "core/frame/desktop_header_widgets.h"
#include "core/frame/frame_router.h"
#include "core/kit/app_appearance_actions.h"
#include "core/kit/app_back_button.h"
#include "core/kit/app_brand_icon.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"
#include "core/kit/scroll_chrome_scaffold.h"
#include "core/main_shell_branch.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace core {

namespace {

constexpr int barHeight = 56;

// The text is shown literally, even if it looks like markup. The Ignored policy with a minimum
// width of 0 keeps a long title from forcing the bar wider; callers that need the natural width
// set Preferred afterwards.
QLabel *textLabel(const QString &text, const TextStyle &style, QRgb color, const QString &name)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, qc(color));
    label->setPalette(pal);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QLabel *iconLabel(char32_t icon, double size, QRgb color)
{
    auto *label = new QLabel;
    QFont f(KitIcon::family());
    f.setPixelSize(int(size));
    label->setFont(f);
    // Converting from UCS-4 also handles icon code points above U+FFFF, which take two QChars.
    label->setText(QString::fromUcs4(&icon, 1));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, qc(color));
    label->setPalette(pal);
    label->setFixedSize(int(size), int(size));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The compact leading button: a 32 × 32 icon button with a tooltip.
class CompactNavigationButton : public QAbstractButton {
public:
    CompactNavigationButton(char32_t icon, const QString &tooltip) : m_icon(icon)
    {
        setFixedSize(32, 32);
        setToolTip(tooltip);
        setAccessibleName(tooltip);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &th = KitTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse())
            KitPaint::roundedBox(
                p, QRectF(rect()), 12, colors::withAlpha(th.scheme.onSurface, isDown() ? 0.1 : 0.06));
        // The focus ring is inset by 0.75, half its 1.5 line width, so that the stroke isn't cut
        // off at the widget's edge.
        if (hasFocus())
            KitPaint::roundedBox(
                p, QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 0, th.scheme.primary, 1.5);
        KitPaint::icon(p, QRectF(rect()), m_icon, 20, th.scheme.onSurface);
    }

private:
    char32_t m_icon;
};

} // namespace

SharedUserAvatar::SharedUserAvatar(const QString &initials, QWidget *parent)
    : QWidget(parent), m_initials(initials)
{
    setObjectName(QStringLiteral("desktop-profile"));
    setFixedSize(34, 34);
    setAccessibleName(initials);
    // The colours are looked up at each paint, so a repaint is enough to follow the theme.
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

QRgb SharedUserAvatar::background() const
{
    const Theme &th = KitTheme::current();
    return AppAccentStyle::actionBackground(th, th.scheme.secondaryContainer);
}

QRgb SharedUserAvatar::foreground() const
{
    const Theme &th = KitTheme::current();
    return AppAccentStyle::actionForeground(th, th.scheme.onSecondaryContainer);
}

void SharedUserAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A radius of 17 on a 34-pixel square makes a circle.
    KitPaint::roundedBox(p, QRectF(rect()), 17, background());
    TextStyle style = KitTheme::current().text.labelLarge.withWeight(900);
    style.letterSpacing = 0.2;
    p.setFont(style.font());
    p.setPen(qc(foreground()));
    p.drawText(rect(), Qt::AlignCenter, m_initials);
}

// Each of the three parts may be null. Those given become children of the toolbar and are deleted
// with it.
CenteredToolbar::CenteredToolbar(QWidget *leading, QWidget *title, QWidget *actions, QWidget *parent)
    : QWidget(parent), m_leading(leading), m_title(title), m_actions(actions)
{
    for (QWidget *w : {m_leading, m_title, m_actions})
        if (w)
            w->setParent(this);
    setFixedHeight(barHeight);
}

// The wider side group is reserved on both sides, plus a gap of 6, so the centred title can't run
// into either. With width 400, leading 100 and actions 60 this gives 400 - 2 * 106 = 188. When the
// groups leave no room the result is 0, and the inner max keeps the upper bound of clamp from
// falling below the lower one.
int CenteredToolbar::titleMaxWidth(int width, int leadingWidth, int actionsWidth)
{
    const int side = std::max(leadingWidth, actionsWidth);
    return std::clamp(width - 2 * (side + 6), 0, std::max(0, width));
}

QSize CenteredToolbar::sizeHint() const
{
    int w = 0;
    for (QWidget *c : {m_leading, m_title, m_actions})
        if (c)
            w += c->sizeHint().width();
    return {w, barHeight};
}

// The toolbar has no QLayout, so the children are placed by hand on each resize and on each layout
// request.
void CenteredToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool CenteredToolbar::event(QEvent *event)
{
    // A child whose size hint changed asks its parent to lay out again.
    if (event->type() == QEvent::LayoutRequest)
        relayout();
    return QWidget::event(event);
}

// Side groups get their hinted size, cut to the bar, and swap ends in a right-to-left layout. The
// title is centred on the full width, not on the gap between the groups: at width 400 and the
// limit of 188 it starts at x = 106, which is 6 past a leading group of 100.
void CenteredToolbar::relayout()
{
    const int w = width(), h = height();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QSize lead = m_leading ? m_leading->sizeHint().boundedTo(size()) : QSize();
    const QSize acts = m_actions ? m_actions->sizeHint().boundedTo(size()) : QSize();
    if (m_leading)
        m_leading->setGeometry(
            rtl ? w - lead.width() : 0, (h - lead.height()) / 2, lead.width(), lead.height());
    if (m_actions)
        m_actions->setGeometry(
            rtl ? 0 : w - acts.width(), (h - acts.height()) / 2, acts.width(), acts.height());
    if (m_title) {
        const int max = titleMaxWidth(w, lead.width(), acts.width());
        const int tw = std::min(max, m_title->sizeHint().width());
        const int th = std::min(h, m_title->sizeHint().height());
        m_title->setGeometry((w - tw) / 2, (h - th) / 2, tw, th);
    }
}

SharedAppBar::SharedAppBar(const Options &options, UserSession *session, FrameRouter *router, QWidget *parent)
    : QWidget(parent), m_options(options), m_session(session), m_router(router),
      m_appearance(new AppAppearanceActions(this))
{
    setObjectName(QStringLiteral("sharedAppBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The bar takes ownership of the caller's widgets. m_actions holds them as QPointers, so one
    // deleted elsewhere turns null and is passed over later.
    for (QWidget *a : m_options.actions) {
        a->setParent(this);
        m_actions.append(a);
    }
    // Session and router are both optional; without a router the automatic back button stays
    // hidden.
    if (m_session)
        connect(m_session, &UserSession::changed, this, &SharedAppBar::rebuild);
    if (m_router)
        connect(m_router, &FrameRouter::locationChanged, this, &SharedAppBar::rebuild);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, &SharedAppBar::rebuild);
    // Builds once now, though the bar may not yet be in its final window; showEvent() checks the
    // form again.
    rebuild();
}

SharedAppBar::~SharedAppBar()
{
    // The published title-bar content goes first, with whatever controls it holds.
    delete m_publisher;
}

QString SharedAppBar::resolveInitials(bool guest, const User *user)
{
    const QString first = guest ? QStringLiteral("Guest") : user ? user->firstName.trimmed() : QString();
    const QString last = guest ? QStringLiteral("User") : user ? user->lastName.trimmed() : QString();
    QString out;
    if (!first.isEmpty())
        out += first.front();
    if (!last.isEmpty())
        out += last.front();
    // The e-mail address counts only when both names are blank after trimming. A user with just a
    // first name gets one letter, and a guest already has two.
    if (out.isEmpty() && user && user->email) {
        const QString email = user->email->trimmed();
        if (!email.isEmpty())
            out += email.front();
    }
    out = out.toUpper();
    return out.isEmpty() ? QStringLiteral("U") : out;
}

QString SharedAppBar::normalizePath(const QString &path)
{
    if (path.isEmpty() || path == QLatin1String("/"))
        return QStringLiteral("/");
    return path.endsWith(u'/') ? path.chopped(1) : path;
}

bool SharedAppBar::isMainShellRoot(const std::optional<QString> &path)
{
    if (!path)
        return false;
    // Both sides are normalized, so "/home/" matches a root written "/home". An unknown path is
    // not a root.
    const QString normal = normalizePath(*path);
    for (const QString &root : MainShellBranches::rootPaths())
        if (normalizePath(root) == normal)
            return true;
    return false;
}

// Wide gives 0 with a mounted frame and 56 without one. Narrow gives 64 while showBack is unset,
// since a back button may yet appear, and 56 if it is false: an empty optional does not compare
// equal to false.
int SharedAppBar::preferredHeightFor(
    bool wide, int mountedFrames, bool showDrawerButton, std::optional<bool> showBack)
{
    const int base = wide && mountedFrames > 0 ? 0 : barHeight;
    const int extra = wide || showDrawerButton || showBack == false ? 0 : 8;
    return base + extra;
}

// Measures the whole window, not the bar, so a bar in a narrow pane of a wide window is still
// wide. Exactly 600 counts as wide.
bool SharedAppBar::isWide() const
{
    const QWidget *w = window();
    return w && w->width() >= 600;
}

int SharedAppBar::preferredHeight() const
{
    return preferredHeightFor(
        isWide(), DesktopAppFrame::mountedFrames(), m_options.showDrawerButton, m_options.showBackButton);
}

// Follows the form last built, whereas preferredHeight() works from the options and the mounted
// frames. The vertical policy is Fixed, so a layout takes this height as it is; that is why
// rebuild() ends with updateGeometry(). The width of 0 leaves the width to the layout.
QSize SharedAppBar::sizeHint() const
{
    if (m_form == Form::frameHeader)
        return {0, 0};
    if (m_form == Form::pageHeader)
        return {0, barHeight};
    return {0, barHeight + (resolvedBackVisible() ? 8 : 0)};
}

// The first rule that applies decides: the caller's explicit choice, then a drawer button, which
// takes the back button's place, then a main root page, which has none even if the router could
// pop, and last whether the router can pop.
bool SharedAppBar::resolvedBackVisible() const
{
    if (m_options.showBackButton)
        return *m_options.showBackButton;
    if (m_options.showDrawerButton)
        return false;
    if (m_router && isMainShellRoot(m_router->currentPath()))
        return false;
    return m_router && m_router->canPop();
}

// Only a branded bar without its brand title drops the avatar for lack of room, in windows under
// 360 pixels wide.
bool SharedAppBar::showsAvatar() const
{
    return m_options.showProfile
        && (!m_options.branded || m_options.showBrandTitle || isWide()
            || (window() && window()->width() >= 360));
}

// A handler from the options replaces navigation entirely. Otherwise the router pops, and if it is
// gone or has nothing to pop, the signal leaves the decision to the owner.
void SharedAppBar::back()
{
    if (m_options.onBack) {
        m_options.onBack();
        return;
    }
    if (m_router && m_router->canPop())
        m_router->pop();
    else
        emit popRequested();
}

void SharedAppBar::openDrawer()
{
    if (ScrollChromeScaffold *scaffold = ScrollChromeScaffold::of(this))
        scaffold->openDrawer();
    else
        emit drawerRequested();
}

// The drawer button wins even if showBackButton is true. A null result tells the caller to leave
// out the slot.
QWidget *SharedAppBar::buildLeading()
{
    if (m_options.showDrawerButton) {
        auto *menu
            = new CompactNavigationButton(NavIcon::menu, kitText(QStringLiteral("openNavigationMenu")));
        menu->setObjectName(QStringLiteral("appBarDrawerButton"));
        connect(menu, &QAbstractButton::clicked, this, &SharedAppBar::openDrawer);
        return menu;
    }
    if (resolvedBackVisible()) {
        auto *b = new AppBackButton([this] { back(); });
        b->setObjectName(QStringLiteral("appBarBackButton"));
        return b;
    }
    return nullptr;
}

// Collects the caller's actions, the appearance button and the avatar in one row. `withAppearance`
// is false for the frame's title bar, where the avatar is added whatever showProfile says.
QWidget *SharedAppBar::buildTrailing(bool withAppearance)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const QPointer<QWidget> &a : m_actions) {
        if (!a)
            continue;
        row->addWidget(a);
        // A widget is hidden when its parent changes, so moving it into the row calls for a new
        // show().
        a->show();
    }
    if (withAppearance) {
        row->addWidget(m_appearance);
        m_appearance->show();
    } else {
        // The button stays alive as a hidden child of the bar, so appearanceActions() still
        // returns it and a later rebuild can put it back.
        m_appearance->setParent(this);
        m_appearance->hide();
    }
    const bool avatar = !withAppearance || showsAvatar();
    if (avatar) {
        // The initials are fixed when the avatar is made; a changed session reaches them through
        // rebuild(), which makes a new one.
        m_avatar = new SharedUserAvatar(resolveInitials(m_session && m_session->isGuest(),
            m_session && m_session->user() ? m_session->user().get() : nullptr));
        row->addSpacing(withAppearance ? 8 : 10);
        row->addWidget(m_avatar);
        row->addSpacing(10);
    }
    return box;
}

// Below 130 pixels of `available` the icon is left out and the text keeps the room.
QWidget *SharedAppBar::buildMobileTitle(int available)
{
    const Theme &th = KitTheme::current();
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (m_options.icon && available >= 130)
        row->addWidget(iconLabel(m_options.icon, 20, m_options.iconColor.value_or(th.scheme.primary)));
    QLabel *title = textLabel(m_options.title, th.text.titleSmall.withWeight(600), th.scheme.onSurface,
        QStringLiteral("mobile-page-title"));
    // Under the Ignored policy the label would add no width to the box's size hint, and
    // CenteredToolbar, which sizes the title by that hint, would give it next to nothing.
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(title);
    box->setObjectName(QStringLiteral("mobile-page-heading"));
    return box;
}

// The equal stretches at both ends centre the heading in the room it is given. A title equal to
// the name below, in any letter case, shows the brand logo in place of the icon.
QWidget *SharedAppBar::buildWindowTitle()
{
    const Theme &th = KitTheme::current();
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    row->addStretch();
    if (m_options.title.toLower() == QLatin1String("tavenor")) {
        auto *logo = new AppBrandIcon(24);
        logo->setObjectName(QStringLiteral("desktop-fallback-logo"));
        row->addWidget(logo);
    } else if (m_options.icon) {
        row->addWidget(iconLabel(m_options.icon, 20, th.scheme.onSurfaceVariant));
    }
    QLabel *title = textLabel(m_options.title, th.text.titleSmall.withWeight(600), th.scheme.onSurface,
        QStringLiteral("desktop-page-title"));
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(title);
    row->addStretch();
    return box;
}

void SharedAppBar::keepActions()
{
    // The caller's controls and the appearance button outlive every rebuild.
    for (const QPointer<QWidget> &a : m_actions)
        if (a)
            a->setParent(this);
    if (m_appearance)
        m_appearance->setParent(this);
}

// Replaces the whole content. The steps at the top depend on their order: rescue the reused
// widgets, delete the old content, clear the pointers into it, then choose and build the new form.
void SharedAppBar::rebuild()
{
    // Must come before the deletes: a widget deletes its children, and the actions and appearance
    // button may still be sitting in the old content.
    keepActions();
    delete m_publisher;
    m_publisher = nullptr;
    delete m_content;
    m_content = nullptr;
    // These pointed into the content just deleted.
    m_leading = nullptr;
    m_avatar = nullptr;
    const Theme &th = KitTheme::current();
    const bool wide = isWide();
    // Remembered so that showEvent() and eventFilter() can tell whether the form still fits.
    m_lastWide = wide;
    m_lastFramed = DesktopHeaderPublisher::maybeOf(this) != nullptr;

    // In the frame the bar paints nothing and asks for no height. Title and trailing controls go
    // into a separate widget handed to the publisher, while the back action travels as data and
    // still ends in this bar's back().
    if (wide && DesktopHeaderPublisher::maybeOf(this)) {
        m_form = Form::frameHeader;
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(buildWindowTitle(), 1);
        row->addWidget(buildTrailing(false));
        auto data = std::make_shared<DesktopHeaderData>();
        data->title = m_options.title;
        // An icon of 0 means none, so the field is then left untouched.
        if (m_options.icon)
            data->icon = m_options.icon;
        data->onBack = [this] { back(); };
        data->backVisible = resolvedBackVisible();
        m_publisher = new DesktopHeaderPublisher(this, data, content);
        updateGeometry();
        return;
    }

    m_content = new QWidget(this);
    auto *outer = new QVBoxLayout(m_content);
    outer->setSpacing(0);
    if (wide) {
        m_form = Form::pageHeader;
        outer->setContentsMargins(18, 0, 18, 0);
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        m_content->setObjectName(QStringLiteral("desktop-page-header"));
        if (QWidget *lead = buildLeading()) {
            m_leading = lead;
            // The fixed 40-pixel slot keeps the title's start in the same place whichever leading
            // button is shown.
            auto *slot = new QWidget;
            slot->setFixedSize(40, 40);
            if (!m_options.showDrawerButton)
                slot->setObjectName(QStringLiteral("detached-appbar-back"));
            auto *l = new QHBoxLayout(slot);
            l->setContentsMargins(0, 0, 0, 0);
            l->addWidget(lead, 0, Qt::AlignCenter);
            row->addWidget(slot);
            row->addSpacing(12);
        }
        if (m_options.icon) {
            row->addWidget(iconLabel(m_options.icon, m_options.iconSize,
                m_options.iconColor.value_or(th.scheme.onSurfaceVariant)));
            row->addSpacing(10);
        }
        // The stretch of 1 with the label's Ignored policy gives the title whatever width the
        // other parts leave, and pushes the trailing controls to the end.
        row->addWidget(textLabel(m_options.title, th.text.titleMedium.withWeight(600), th.scheme.onSurface,
                           QStringLiteral("desktop-page-title")),
            1);
        row->addSpacing(12);
        row->addWidget(buildTrailing(true));
        outer->addLayout(row);
    } else {
        m_form = Form::toolbar;
        const bool backShown = resolvedBackVisible();
        // The 8 pixels above the bar match the 8 that sizeHint() adds for a visible back button:
        // 56 + 8 = 64. Change both together.
        outer->setContentsMargins(0, backShown ? 8 : 0, 0, 0);
        QWidget *lead = buildLeading();
        m_leading = lead;
        QWidget *trailing = buildTrailing(true);
        // With showProfile set the margin is dropped, as buildTrailing() puts a spacing of 10
        // after the avatar.
        trailing->setContentsMargins(0, 0, m_options.showProfile ? 0 : 10, 0);
        QWidget *bar = nullptr;
        // A branded bar without its brand title shows the logo beside the leading button and
        // centres the page title in the whole bar. The other narrow bars use a plain row, where
        // centerTitle centres only within the space between the side groups.
        if (m_options.branded && !m_options.showBrandTitle) {
            auto *leadingSlot = new QWidget;
            auto *l = new QHBoxLayout(leadingSlot);
            l->setContentsMargins(10, 0, 6, 0);
            l->setSpacing(0);
            if (lead) {
                auto *box = new QWidget;
                box->setFixedSize(40, 40);
                auto *bl = new QHBoxLayout(box);
                bl->setContentsMargins(0, 0, 0, 0);
                bl->addWidget(lead, 0, Qt::AlignCenter);
                l->addWidget(box);
                l->addSpacing(6);
            }
            auto *logo = new AppBrandIcon(28);
            logo->setObjectName(QStringLiteral("mobile-brand-logo"));
            l->addWidget(logo);
            bar = new CenteredToolbar(leadingSlot, buildMobileTitle(width()), trailing);
        } else {
            bar = new QWidget;
            bar->setFixedHeight(barHeight);
            auto *row = new QHBoxLayout(bar);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            if (lead) {
                auto *slot = new QWidget;
                slot->setFixedWidth(56);
                auto *sl = new QHBoxLayout(slot);
                // The margins leave 42 by 40 pixels of the 56-pixel slot for the button.
                sl->setContentsMargins(10, 8, 4, 8);
                sl->addWidget(lead, 0, Qt::AlignCenter);
                row->addWidget(slot);
            } else {
                row->addSpacing(12);
            }
            if (m_options.branded && m_options.showBrandTitle) {
                auto *logo = new AppBrandIcon(30);
                logo->setObjectName(QStringLiteral("mobile-brand-logo"));
                row->addWidget(logo);
                row->addSpacing(8);
                row->addWidget(
                    textLabel(kitText(QStringLiteral("appName")), th.text.titleMedium.withWeight(700),
                        th.scheme.onSurface, QStringLiteral("mobile-brand-label")),
                    1);
            } else if (m_options.centerTitle) {
                row->addStretch(1);
                row->addWidget(buildMobileTitle(width()));
                row->addStretch(1);
            } else {
                row->addWidget(buildMobileTitle(width()), 1, Qt::AlignLeft);
                row->addStretch(0);
            }
            row->addWidget(trailing);
        }
        outer->addWidget(bar);
    }
    // The bar itself has no layout, so the content is fitted here and again in resizeEvent(). The
    // explicit show() is needed because a child added to a visible parent starts hidden.
    m_content->setGeometry(rect());
    m_content->show();
    updateGeometry();
}

// By now the bar sits in its real window, so the width and the frame may differ from what the
// constructor saw; it is rebuilt only if one of them does. Showing it again doesn't double the
// filter, since Qt keeps one entry per filter object.
void SharedAppBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (window() != this)
        window()->installEventFilter(this);
    const bool framed = DesktopHeaderPublisher::maybeOf(this) != nullptr;
    if (isWide() != m_lastWide || framed != m_lastFramed)
        rebuild();
}

void SharedAppBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
}

// Rebuilds when the limit is crossed, not at each resize: 590 to 610 does, 610 to 900 does not. A
// hidden bar is skipped and catches up in showEvent().
bool SharedAppBar::eventFilter(QObject *watched, QEvent *event)
{
    // The form follows the window's width across 600.
    if (watched == window() && event->type() == QEvent::Resize && isWide() != m_lastWide && isVisible())
        rebuild();
    return QWidget::eventFilter(watched, event);
}

void SharedAppBar::paintEvent(QPaintEvent *)
{
    if (m_form == Form::frameHeader)
        return;
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.fillRect(
        rect(), qc(m_form == Form::pageHeader ? th.scaffoldBackground : th.scheme.surfaceContainerLow));
}

} // namespace core
