/*
 * Builds the drawer as one throwaway widget tree from a single state value. A changed state or
 * theme leads to rebuild(), which discards the old panel and makes the profile card, entries and
 * footer anew, so nothing is updated in place. Clicks travel the other way: they leave as signals,
 * with closeRequested sent ahead of a request that leads to a page or a dialog, and m_state
 * changes only when the owner passes in a new state. The drawer itself paints the panel's
 * background and shadow, from the panel's geometry.
 */
#include "core/kit/shared_drawer.h"

#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/drawer_list_tile.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"
#include "core/kit/tile_action_button.h"
#include "core/service/navigation_padding_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace core {

namespace {

void styleLabel(QLabel *label, const TextStyle &style, QRgb color)
{
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, qc(color));
    label->setPalette(pal);
}

// The round initials button of the profile card.
class AvatarButton : public QAbstractButton {
public:
    AvatarButton()
    {
        setFixedSize(56, 56);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("drawer-edit-profile"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &th = KitTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        KitPaint::roundedBox(p, QRectF(rect()), 28, AppAccentStyle::bannerControlBackground(th));
        if (hasFocus())
            KitPaint::roundedBox(p, QRectF(rect()).adjusted(1, 1, -1, -1), 27, 0, th.scheme.primary, 2);
        p.setFont(th.text.titleLarge.withWeight(800).font());
        p.setPen(qc(AppAccentStyle::bannerControlForeground(th)));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The trailing "EN" / "E.C" chip of the language and calendar entries.
class ValueChip : public QLabel {
public:
    explicit ValueChip(const QString &text) : QLabel(text)
    {
        setContentsMargins(10, 4, 10, 4);
        setAlignment(Qt::AlignCenter);
        const ColorScheme &s = KitTheme::current().scheme;
        styleLabel(this, KitTheme::current().text.bodyMedium.withSize(13).withWeight(500), s.inverseSurface);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        KitPaint::roundedBox(
            p, QRectF(rect()), 20, colors::withAlpha(KitTheme::current().scheme.primaryContainer, 0.7));
        // QLabel::paintEvent opens its own painter on this widget, and only one may be active at a
        // time, so this one has to end first. The order also puts the text on top of the box.
        p.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

// The gradient card with the avatar, the name and the e-mail address.
class SharedDrawer::ProfileCard : public QWidget {
public:
    ProfileCard() { setMinimumHeight(80); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &th = KitTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 20, 20);
        p.setClipPath(clip);
        const QList<QRgb> colors = AppAccentStyle::prominentGradient(th);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        // Spreads the colours evenly: three land at 0, 0.5 and 1. A single colour goes to 0, since
        // dividing by size() - 1 would then divide by zero.
        for (qsizetype i = 0; i < colors.size(); ++i)
            g.setColorAt(colors.size() == 1 ? 0 : double(i) / double(colors.size() - 1), qc(colors[i]));
        p.fillPath(clip, g);
        // A large faint account icon past the end and bottom edges.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // On a card 264 px wide, left to right, x is 264 - 140 + 24 = 148, so the icon ends at
        // 288, 24 px past the edge, where the clip cuts it off.
        const QRectF icon(rtl ? -24 : width() - 140 + 24, height() - 140 + 28, 140, 140);
        KitPaint::icon(p, icon, NavIcon::accountCircle, 140,
            colors::withAlpha(AppAccentStyle::bannerForeground(th), 0.12));
    }
};

SharedDrawer::SharedDrawer(QWidget *parent) : QWidget(parent), m_frame(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("sharedDrawer"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Colours and fonts are copied into the widgets when they are built, so a new theme needs a
    // full rebuild, not just a repaint.
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, &SharedDrawer::rebuild);
    rebuild();
}

QSize SharedDrawer::sizeHint() const
{
    // `width` is the class constant of 280, which hides QWidget::width(). The 16 are the 8 px
    // frame margins on both sides, giving 296.
    return {width + 16, 640};
}

void SharedDrawer::setState(const SharedDrawerState &state)
{
    // An equal state is dropped, because a rebuild replaces the scroll area and with it the scroll
    // position and keyboard focus.
    if (m_built && state == m_state)
        return;
    m_state = state;
    rebuild();
}

bool SharedDrawer::selects(const QString &entry, const QString &path)
{
    if (entry == QLatin1String("leasing"))
        return path == QLatin1String("/tabview");
    if (entry == QLatin1String("tenants"))
        return path == QLatin1String("/tenants") || path == QLatin1String("/tenant-management");
    // The slash is added before the prefix test: for `issues`, `/issues/7` matches while
    // `/issues-old` does not. Leasing and tenants above match whole paths only.
    const QString root = u'/' + entry;
    return path == root || path.startsWith(root + u'/');
}

// trimmed() removes the joining space when one of the names is missing: an empty last name gives
// "Ann " and then "Ann". The default name is used only when both are empty.
QString SharedDrawer::displayName() const
{
    if (!m_state.firstName.isEmpty() || !m_state.lastName.isEmpty())
        return (m_state.firstName + u' ' + m_state.lastName).trimmed();
    return kitText(QStringLiteral("defaultUserName"));
}

// front() must not be called on an empty string, so each name is checked first. One name gives one
// letter, none gives an empty text.
QString SharedDrawer::avatarText() const
{
    QString out;
    if (!m_state.firstName.isEmpty())
        out += m_state.firstName.front();
    if (!m_state.lastName.isEmpty())
        out += m_state.lastName.front();
    return out.toUpper();
}

QString SharedDrawer::footerText() const
{
    if (isBusy())
        return kitText(QStringLiteral("signingOut"));
    return kitText(m_state.guest ? QStringLiteral("exitGuestMode") : QStringLiteral("signOut"));
}

// Returns null when the entry isn't shown. The pointer is good only until the next rebuild, which
// replaces the tiles.
DrawerListTile *SharedDrawer::entry(const QString &name) const
{
    return findChild<DrawerListTile *>(QStringLiteral("drawer-") + name);
}

// Walks the layout, so the names come in display order. Headings fail the cast and spacers have no
// widget, so both are skipped. mid(7) strips the `drawer-` prefix that addEntry() put on.
QStringList SharedDrawer::entryNames() const
{
    QStringList names;
    if (!m_list)
        return names;
    for (int i = 0; i < m_list->count(); ++i)
        if (auto *tile = qobject_cast<DrawerListTile *>(m_list->itemAt(i)->widget()))
            names << tile->objectName().mid(7);
    return names;
}

void SharedDrawer::navigate(const QString &route, bool push)
{
    emit closeRequested();
    emit navigateRequested(route, push);
}

// `title` and `tooltip` are text keys for kitText(), while `name` only makes the object name that
// entry() and entryNames() rely on. An empty `action` leaves the tile without a click handler, as
// with the theme entry, whose dropdown does the work.
void SharedDrawer::addEntry(const QString &name, char32_t icon, char32_t selectedIcon, const QString &title,
    const QString &tooltip, bool selected, std::function<void()> action, QWidget *trailing)
{
    auto *tile = new DrawerListTile({.icon = icon,
        .selectedIcon = selectedIcon,
        .title = kitText(title),
        .tooltip = tooltip.isEmpty() ? QString() : kitText(tooltip),
        .trailing = trailing,
        .selected = selected});
    tile->setObjectName(QStringLiteral("drawer-") + name);
    tile->setEnabled(!isBusy());
    if (action)
        connect(tile, &QAbstractButton::clicked, this, [this, action] {
            if (!isBusy())
                action();
        });
    m_list->addWidget(tile);
}

void SharedDrawer::addHeading(const QString &key)
{
    auto *label = new QLabel(kitText(key).toUpper());
    label->setContentsMargins(24, 4, 24, 4);
    TextStyle style = KitTheme::current().text.labelSmall.withWeight(700);
    style.letterSpacing = 1.5;
    styleLabel(label, style, KitTheme::current().scheme.primary);
    m_list->addWidget(label);
}

// Replaces everything below m_frame; the frame layout itself stays. Widget pointers taken from the
// accessors before this call must not be used after it.
void SharedDrawer::rebuild()
{
    m_built = true;
    // An entry's own click may have led here: the old panel goes once that has returned.
    if (m_panel) {
        m_panel->hide();
        // Detaching takes the panel out of m_frame and out of reach of findChild() at once, so
        // entry() can't return a tile of the old panel while its deletion is pending.
        m_panel->setParent(nullptr);
        m_panel->deleteLater();
    }
    // Cleared before the early return below, so that a signed-out drawer has no entry names and
    // paints nothing.
    m_panel = nullptr;
    m_card = nullptr;
    m_avatar = nullptr;
    m_list = nullptr;
    m_footer = nullptr;
    m_themeDropdown = nullptr;
    const Theme &th = KitTheme::current();
    const double bottom = 68 + NavigationPaddingService::getSynchronousNavigationAdjustment(0);
    m_frame->setContentsMargins(8, 8, 8, int(bottom));
    if (m_state.auth == SharedDrawerState::Auth::signedOut)
        return;

    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("sharedDrawerPanel"));
    m_panel->setFixedWidth(width);
    auto *col = new QVBoxLayout(m_panel);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Profile card.
    m_card = new ProfileCard;
    auto *cardBox = new QWidget;
    auto *cardMargin = new QVBoxLayout(cardBox);
    cardMargin->setContentsMargins(8, 8, 8, 8);
    cardMargin->addWidget(m_card);
    auto *cardRow = new QHBoxLayout(m_card);
    cardRow->setContentsMargins(12, 12, 12, 12);
    cardRow->setSpacing(12);
    auto *avatar = new AvatarButton;
    avatar->setText(avatarText());
    avatar->setAccessibleName(kitText(QStringLiteral("editProfile")));
    avatar->setToolTip(avatar->accessibleName());
    avatar->setEnabled(!isBusy());
    connect(avatar, &QAbstractButton::clicked, this, [this] {
        if (isBusy())
            return;
        emit closeRequested();
        emit editProfileRequested();
    });
    m_avatar = avatar;
    cardRow->addWidget(avatar, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *name = new QLabel(displayName());
    name->setObjectName(QStringLiteral("drawer-name"));
    name->setWordWrap(true);
    styleLabel(name, th.text.titleMedium.withWeight(800), AppAccentStyle::bannerForeground(th));
    auto *email
        = new QLabel(m_state.email.isEmpty() ? kitText(QStringLiteral("noEmailProvided")) : m_state.email);
    email->setObjectName(QStringLiteral("drawer-email"));
    email->setWordWrap(true);
    styleLabel(email, th.text.bodySmall.withWeight(600),
        colors::withAlpha(AppAccentStyle::bannerForeground(th), 0.8));
    texts->addWidget(name);
    texts->addWidget(email);
    texts->addStretch();
    cardRow->addLayout(texts, 1);
    col->addWidget(cardBox);

    // Entries.
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *listHost = new QWidget;
    listHost->setAutoFillBackground(false);
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(0, 0, 0, 6);
    m_list->setSpacing(0);
    const QString &path = m_state.path;
    // Needs auth to be exactly signedIn, so the entry is also left out while busy, even for a
    // landlord.
    if (m_state.auth == SharedDrawerState::Auth::signedIn && m_state.landlord)
        addEntry(QStringLiteral("teamManagement"), NavIcon::team, NavIcon::team,
            QStringLiteral("teamManagement"), QStringLiteral("manageTeamMembers"), false,
            [this] { navigate(QStringLiteral("teamManagement"), true); });
    addEntry(QStringLiteral("leasing"), NavIcon::leasing, NavIcon::leasing, QStringLiteral("leasing"),
        QStringLiteral("selectProperty"), selects(QStringLiteral("leasing"), path),
        [this] { navigate(QStringLiteral("/tabview"), true); });
    addEntry(QStringLiteral("tenants"), NavIcon::tenants, NavIcon::tenants, QStringLiteral("tenants"),
        QStringLiteral("manageTenants"), selects(QStringLiteral("tenants"), path),
        [this] { navigate(QStringLiteral("/tenants"), false); });
    // Each `kind` serves as object name, title key, argument to selects() and, with a slash in
    // front, as the route: `expenses` leads to `/expenses`. A row added here needs a text and a
    // route of the same name.
    const std::tuple<QString, char32_t, char32_t> records[] = {
        {QStringLiteral("expenses"), NavIcon::expenses, NavIcon::expensesSelected},
        {QStringLiteral("issues"), NavIcon::issues, NavIcon::issues},
        {QStringLiteral("owners"), NavIcon::owners, NavIcon::owners},
    };
    // `kind` is copied into the closure, since the table is gone by the time a tile is clicked.
    for (const auto &[kind, icon, selectedIcon] : records)
        addEntry(kind, icon, selectedIcon, kind, {}, selects(kind, path),
            [this, kind = kind] { navigate(u'/' + kind, false); });
    addHeading(QStringLiteral("settings"));

    CraftedDropdownOptions theme;
    theme.items = {QVariant::fromValue(ThemeMode::system), QVariant::fromValue(ThemeMode::light),
        QVariant::fromValue(ThemeMode::dark)};
    theme.value = QVariant::fromValue(m_state.themeMode);
    theme.enabled = !isBusy();
    theme.width = 112;
    theme.itemLabel = [](const QVariant &v) -> std::optional<QString> {
        switch (v.value<ThemeMode>()) {
        case ThemeMode::system:
            return QStringLiteral("System");
        case ThemeMode::light:
            return QStringLiteral("Light");
        case ThemeMode::dark:
            return QStringLiteral("Dark");
        }
        return std::nullopt;
    };
    theme.itemIcon = [](const QVariant &v) -> std::optional<char32_t> {
        // An invalid QVariant would convert to a default ThemeMode and pass for a real mode, so it
        // is caught before the switch.
        if (!v.isValid())
            return NavIcon::help;
        switch (v.value<ThemeMode>()) {
        case ThemeMode::system:
            return NavIcon::brightnessAuto;
        case ThemeMode::light:
            return NavIcon::lightMode;
        case ThemeMode::dark:
            return NavIcon::darkMode;
        }
        return NavIcon::help;
    };
    // Choosing the current mode again emits nothing. m_state keeps the old mode until the owner
    // calls setState().
    theme.onChanged = [this](const QVariant &v) {
        const ThemeMode mode = v.value<ThemeMode>();
        if (v.isValid() && mode != m_state.themeMode)
            emit themeModeChosen(mode);
    };
    m_themeDropdown = new CraftedDropdownField(theme);
    m_themeDropdown->setObjectName(QStringLiteral("drawer-theme-mode"));
    m_themeDropdown->setAccessibleName(kitText(QStringLiteral("theme")));
    addEntry(QStringLiteral("theme"), NavIcon::theme, NavIcon::theme, QStringLiteral("theme"),
        QStringLiteral("lightOrDarkMode"), false, {}, m_themeDropdown);
    // The chip shows the current language and a click asks for the other one: with `en` it reads
    // EN and emits `am`. Any other code shows the Amharic chip and leads back to `en`.
    const bool english = m_state.language == QLatin1String("en");
    addEntry(
        QStringLiteral("language"), NavIcon::language, NavIcon::language, QStringLiteral("language"),
        QStringLiteral("changeAppLanguage"), false,
        [this, english] { emit languageChosen(english ? QStringLiteral("am") : QStringLiteral("en")); },
        new ValueChip(english ? QStringLiteral("EN") : QStringLiteral("አማ")));
    addEntry(
        QStringLiteral("calendar"), NavIcon::calendar, NavIcon::calendarSelected, QStringLiteral("calendar"),
        QStringLiteral("selectCalendar"), false, [this] { emit calendarToggled(); },
        new ValueChip(kitText(m_state.ethiopianCalendar ? QStringLiteral("ec") : QStringLiteral("gc"))));
    m_list->addSpacing(8);
    addHeading(QStringLiteral("support"));
    addEntry(QStringLiteral("helpAndSupport"), NavIcon::help, NavIcon::helpSelected,
        QStringLiteral("helpAndSupport"), QStringLiteral("getAssistance"), false,
        [this] { navigate(QStringLiteral("/help-support"), true); });
    m_list->addStretch(1);
    m_scroll->setWidget(listHost);
    m_scroll->viewport()->setAutoFillBackground(false);
    // setWidget() turns the host's background filling on, so it has to be switched off after that
    // call. Otherwise the list would cover the panel background that paintEvent() draws beneath
    // it.
    listHost->setAutoFillBackground(false);
    col->addWidget(m_scroll, 1);

    // Footer.
    auto *footerBox = new QWidget;
    // paintEvent() finds the box by this name to place the footer's band; renaming it here alone
    // would lose the band.
    footerBox->setObjectName(QStringLiteral("drawer-footer"));
    auto *footerRow = new QVBoxLayout(footerBox);
    footerRow->setContentsMargins(8, 8, 8, 8);
    m_footer = new QPushButton;
    m_footer->setObjectName(QStringLiteral("drawer-sign-out"));
    m_footer->setMinimumHeight(42);
    m_footer->setAccessibleName(footerText());
    m_footer->setEnabled(!isBusy());
    auto *content = new ActionButtonContent(NavIcon::signOut, footerText(), isBusy(), m_footer);
    auto *inButton = new QHBoxLayout(m_footer);
    inButton->setContentsMargins(12, 0, 12, 0);
    inButton->addWidget(content);
    connect(m_footer, &QPushButton::clicked, this, &SharedDrawer::signOut);
    footerRow->addWidget(m_footer);
    col->addWidget(footerBox);

    m_frame->addWidget(m_panel);
}

// Asks for closing at once and leaves the rest to the next turn of the event loop, after the click
// and directly connected closing handlers have run. A guest goes straight to the account options;
// others must confirm first.
void SharedDrawer::signOut()
{
    if (isBusy())
        return;
    const bool guest = m_state.guest;
    // Taken before closing is requested, since a receiver may move the drawer. The guarded pointer
    // turns null if the window is deleted meanwhile.
    QPointer<QWidget> root = window();
    emit closeRequested();
    QPointer<SharedDrawer> self(this);
    QTimer::singleShot(0, this, [self, root, guest] {
        if (!self || !root)
            return;
        if (guest) {
            emit self->navigateRequested(QStringLiteral("/guest/account-options"), true);
            return;
        }
        CraftedDialogOptions o;
        o.title = kitText(QStringLiteral("signOut"));
        o.message = kitText(QStringLiteral("areYouSureYouWantToLogout"));
        o.icon = NavIcon::signOut;
        o.accentColor = KitTheme::current().scheme.primary;
        o.confirmText = QStringLiteral("logout");
        o.cancelText = QStringLiteral("cancel");
        // The dialog is built on the window, not on the drawer, so the callback holds a guarded
        // pointer and does nothing once the drawer is gone.
        o.onConfirm = [self] {
            if (self)
                emit self->logoutConfirmed();
        };
        auto *dialog = new CraftedDialog(o, root);
        dialog->setObjectName(QStringLiteral("logoutDialog"));
        CraftedDialog::open(dialog, root, false);
    });
}

void SharedDrawer::paintEvent(QPaintEvent *)
{
    if (!m_panel)
        return;
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(m_panel->geometry());
    // Painted here and not by the panel, because a child can't paint outside its own rectangle,
    // where the shadow falls.
    KitPaint::shadows(p, panel, 24, {{colors::withAlpha(th.scheme.shadow, 0.3), QPointF(0, 1), 6, 0}});
    KitPaint::roundedBox(p, panel, 24, th.scaffoldBackground);
    // The footer's band along the bottom.
    if (auto *footer = m_panel->findChild<QWidget *>(QStringLiteral("drawer-footer"))) {
        // The footer's geometry is relative to the panel, so it is moved into drawer coordinates:
        // a footer at y 500 in a panel at (8, 8) gives a band from y 508.
        const QRectF band = QRectF(footer->geometry()).translated(panel.topLeft());
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(panel, 24, 24);
        p.setClipPath(clip);
        p.fillRect(band, qc(th.scheme.surfaceContainerLowest));
        p.fillRect(QRectF(band.left(), band.top(), band.width(), 1), qc(colors::withAlpha(th.divider, 0.1)));
        p.restore();
    }
}

} // namespace core
