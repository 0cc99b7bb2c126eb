/*
 * Draws the settings in a scroll area and keeps them in step with the stored settings, the
 * signed-in user and a running requeue. A change of settings goes to the row refresher with the
 * old and new values and leaves the widgets standing; a change of user, guest state, column count,
 * footer kind or appearance builds the whole content again. Members remember what the content was
 * last built from, and the handlers compare with them to see whether anything is to be done. Until
 * a user is known a skeleton stands in. Rows call service functions that may be empty, so these
 * are tested before each call; signing out and requeuing ask for confirmation first.
 */
#include "features/settings/presentation/pages/settings_page.h"

#include "core/controller.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_theme.h"
#include "core/kit/preference_rows.h"
#include "core/kit/small_controls.h"
#include "core/session/user_session.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "features/settings/presentation/widgets/settings_icons.h"
#include "features/settings/presentation/widgets/settings_profile_header.h"
#include "features/settings/presentation/widgets/settings_rows.h"
#include "i18n/refusal_texts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace settings {

namespace {

// Both the width limit of the content and the choice of the column count use this, so the two stay
// in agreement.
constexpr int pageMaxWidth = 1400;
constexpr int sectionGap = 8;
constexpr int columnGap = 16;
// Used twice: as the floating button's distance from the right and bottom edges, and as extra room
// under the last card.
constexpr int footerInset = 16;
// What the phone shell's navigation bar covers at the bottom of the page, its margin included.
constexpr int phoneBarRoom = 72;

// As high as the phone shell's navigation bar, so the list's end scrolls clear of it; nothing
// outside the phone shell.
class PhoneBarClearance final : public QWidget {
public:
    // Starts with no height, because without a parent there is no shell to ask yet.
    PhoneBarClearance()
    {
        setObjectName(QStringLiteral("settings-phone-bar-clearance"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(0);
    }

protected:
    // The shell scope depends on where the widget sits, so it is looked up again whenever the
    // widget is shown or gets another parent.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
            follow();
        return QWidget::event(event);
    }

private:
    // May run any number of times: signals are connected only when the scope differs from the
    // remembered one, so showing the page again does not add a second connection.
    void follow()
    {
        core::CraftedBottomSheetShellScope *scope = core::CraftedBottomSheetShellScope::maybeOf(this);
        if (scope != m_scope) {
            // The former scope may live on elsewhere; without this its changes would still call
            // follow.
            if (m_scope)
                disconnect(m_scope, nullptr, this, nullptr);
            m_scope = scope;
            if (scope)
                connect(scope, &core::CraftedBottomSheetShellScope::changed, this, [this] { follow(); });
        }
        // No scope, or one without the mobile chrome, gives 0, so the widget takes no room there.
        setFixedHeight(m_scope && m_scope->mobileChrome() ? phoneBarRoom : 0);
    }

    // A QPointer, since the scope is not owned here and may be destroyed first.
    QPointer<core::CraftedBottomSheetShellScope> m_scope;
};

struct CategoryInfo {
    SettingsCategory category;
    const char *name;
};
// The order here is the order on the page, and with two columns it also decides the side. Each
// name serves both as translation key of the title and as part of the section's object name, so
// renaming one changes both.
constexpr CategoryInfo categories[] = {
    {SettingsCategory::appPreferences, "appPreferences"},
    {SettingsCategory::localizations, "localizations"},
    {SettingsCategory::accountSettings, "accountSettings"},
    {SettingsCategory::dataAndBackup, "dataAndBackup"},
    {SettingsCategory::supportAndLegal, "supportAndLegal"},
};

// A category missing from the table gives an empty name, so a new one has to be added there as
// well.
QString categoryName(SettingsCategory category)
{
    for (const CategoryInfo &info : categories)
        if (info.category == category)
            return QString::fromLatin1(info.name);
    return {};
}

// The page's content at most 1,400 wide, centred at the top.
class CentredColumn final : public QWidget {
public:
    explicit CentredColumn(QWidget *content)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 16, 16, 16);
        // The side stretches have factor 0 and the content 1, so the content takes the width until
        // it reaches its maximum; only what is left beyond that goes to the sides.
        row->addStretch(0);
        row->addWidget(content, 1);
        row->addStretch(0);
        content->setMaximumWidth(pageMaxWidth);
    }
};

TextStyle signOutStyle(const Theme &theme)
{
    return theme.text.labelLarge.withWeight(600);
}

} // namespace

// For example "settings-section-localizations"; the title label adds "-title" to it.
QString SettingsPage::sectionName(SettingsCategory category)
{
    return QStringLiteral("settings-section-") + categoryName(category);
}

// The settings controller must not be null, as its state is read at once; the other services used
// here are tested first. The scroll area is made before anything can call rebuild, which writes
// into it.
SettingsPage::SettingsPage(
    SettingsPageServices services, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_context(context),
      m_rows(std::make_unique<SettingsRowsRefresher>())
{
    setObjectName(QStringLiteral("settingsPage"));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settings-scroll"));
    // The content follows the viewport's width, which is why the horizontal scroll bar can stay
    // off and the layouts can wrap their texts.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->addWidget(m_scroll);

    m_shown = m_services.settings->state().settings;
    // A failure that happened before the page was opened counts as told, so opening the page does
    // not report it again.
    m_toldError = m_services.settings->state().error;
    connect(m_services.settings, &core::ControllerBase::stateChanged, this, [this] { settingsChanged(); });
    // Controller states also change without a new user, for instance while something loads. Only a
    // different user causes a rebuild, as that discards all rows.
    if (m_services.auth)
        connect(m_services.auth, &core::ControllerBase::stateChanged, this, [this] {
            const std::optional<core::User> before = m_user;
            readUser();
            if (m_user != before)
                rebuild();
        });
    // Another account or a guest workspace made an account: the rows of the account drawn anew.
    context.keepCurrent(this, {}, [this](const routing::PageChange &) {
        const std::optional<core::User> before = m_user;
        readUser();
        if (m_user != before || (m_services.session && m_services.session->isGuest() != m_guest))
            rebuild();
    });
    // Read before the appearance hook is registered, so that a user already known gets the real
    // rows from the first build on and not the skeleton.
    readUser();
    if (m_services.requeueSource)
        connect(m_services.requeueSource, &core::ControllerBase::stateChanged, this,
            [this] { requeueChanged(); });
    context.onAppearanceChanged(this, [this] { rebuild(); });
}

// Defined here, where settings_rows.h is included, because the unique_ptr needs the complete type
// of SettingsRowsRefresher to delete it.
SettingsPage::~SettingsPage() = default;

// Only a user actually returned is stored and nothing here empties m_user again, so the page does
// not fall back from the rows to the skeleton.
void SettingsPage::readUser()
{
    // A later state that is no success (a refresh) keeps the last user on screen.
    if (m_services.signedInUser)
        if (std::optional<core::User> user = m_services.signedInUser())
            m_user = std::move(user);
}

// Runs on every change of state and handles two separate things: the error, then the settings. A
// state that changes only the loading flag ends at the comparison of the settings.
void SettingsPage::settingsChanged()
{
    // A save that failed says why while the page shows, once.
    const std::optional<QString> error = m_services.settings->state().error;
    // The text is compared with the last one seen. As the error is cleared when the next save
    // starts, the same failure twice in a row passes through none in between and is shown both
    // times.
    if (error != m_toldError) {
        // Noted even when the page is hidden, so a failure missed then does not appear later at an
        // unrelated change.
        m_toldError = error;
        if (error && isVisible()) {
            core::FlushOptions failed;
            failed.isError = true;
            core::CraftedFlush::show(this, RefusalTexts::shown(*error), failed);
        }
    }
    const AppSettings now = m_services.settings->state().settings;
    if (now == m_shown)
        return;
    // The remembered settings are replaced before the rows are refreshed. Should a refresh lead to
    // another change of state, that one is compared with the new values and not with the old ones.
    const AppSettings before = m_shown;
    m_shown = now;
    m_rows->refresh(before, now);
}

// The 32 are the left and right margins of 16 in CentredColumn. A viewport of 1000 leaves 968 to
// compare with the minimum; beyond the page's maximum width the result no longer changes.
bool SettingsPage::wantsTwoColumns() const
{
    return std::min(m_scroll->viewport()->width(), pageMaxWidth) - 32 >= twoColumnMinWidth;
}

// Measures the window, not the page, so whatever stands beside the page does not change the
// answer.
bool SettingsPage::wantsFloatingFooter() const
{
    return window()->width() >= floatingFooterMinWidth;
}

// Before the first show the widths may not be the final ones, so the arrangement is checked again
// here and rebuilt only if it turned out different.
void SettingsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (wantsTwoColumns() != m_twoColumns || wantsFloatingFooter() != m_floating)
        rebuild();
}

// Layouts handle ordinary resizing; a rebuild is needed only when a threshold is crossed. The
// floating button is in no layout and has to be moved each time.
void SettingsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (wantsTwoColumns() != m_twoColumns || wantsFloatingFooter() != m_floating)
        rebuild();
    placeFloatingFooter();
}

// Replaces the whole content. The guest flag, column count and footer kind are stored first,
// because the builders read these members instead of asking again.
void SettingsPage::rebuild()
{
    m_guest = m_services.session && m_services.session->isGuest();
    m_twoColumns = wantsTwoColumns();
    m_floating = wantsFloatingFooter();
    // Cleared while the old rows still exist; the builders then receive the refresher again
    // through the rows' scope.
    m_rows->clear();
    // The new rows are built from the current settings, so the next difference has to be counted
    // from these.
    m_shown = m_services.settings->state().settings;
    // Remembered because the content is replaced below; without it a change of theme would throw
    // the reader back to the top.
    const int scrollAt = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    // The button is a child of the page, not of the scrolled content, so setWidget would not
    // remove it. Its pointer turns null on deletion, which is what placeFloatingFooter checks when
    // the skeleton brings no button.
    if (m_floatingFooter)
        delete m_floatingFooter.data();
    QWidget *content = m_user ? buildOverview() : buildSkeleton();
    auto *holder = new CentredColumn(content);
    holder->setObjectName(QStringLiteral("settings-content"));
    // The scroll area owns its widget and deletes the previous one here, with all old rows.
    m_scroll->setWidget(holder);
    m_scroll->verticalScrollBar()->setValue(scrollAt);
    placeFloatingFooter();
}

// Expects m_user to be set; rebuild calls it only then. The profile header comes first, then the
// sections, then the button for signing out.
QWidget *SettingsPage::buildOverview()
{
    auto *column = new QWidget;
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(sectionGap * 2);

    const core::User &user = *m_user;
    SettingsProfileHeader::Content header;
    // A guest is shown translated placeholders instead of the names and email held in the user.
    header.firstName = m_guest ? m_context.text(QStringLiteral("guestFirstName")) : user.firstName;
    header.lastName = m_guest ? m_context.text(QStringLiteral("guestLastName")) : user.lastName;
    header.email
        = m_guest ? m_context.text(QStringLiteral("noEmailProvided")) : user.email.value_or(QString());
    header.fallbackName = m_context.text(QStringLiteral("defaultUserName"));
    header.editLabel = m_context.text(QStringLiteral("edit"));
    // The same threshold as for the floating footer, so the header and the footer change their
    // form at the same width.
    header.compact = window()->width() < floatingFooterMinWidth;
    QPointer<SettingsPage> self(this);
    stack->addWidget(new SettingsProfileHeader(header, [self] {
        if (self && self->m_services.editProfile)
            self->m_services.editProfile(self);
    }));

    QList<QWidget *> sections;
    // All sections are made before the arrangement is chosen, so both arrangements hold the same
    // ones in the same order.
    for (const CategoryInfo &info : categories)
        sections << buildSection(info.category);
    if (m_twoColumns) {
        auto *columns = new QHBoxLayout;
        columns->setSpacing(columnGap);
        auto *first = new QVBoxLayout;
        auto *second = new QVBoxLayout;
        for (QVBoxLayout *side : {first, second})
            side->setSpacing(sectionGap);
        // Sections alternate: indexes 0, 2 and 4 go to the first column and 1 and 3 to the second,
        // so app preferences, account and support stand on one side, localizations and backup on
        // the other.
        for (qsizetype i = 0; i < sections.size(); ++i)
            (i % 2 == 0 ? first : second)->addWidget(sections[i]);
        // The stretch at the end takes up the difference in height, so the cards of the shorter
        // column keep to the top and do not spread.
        first->addStretch();
        second->addStretch();
        columns->addLayout(first, 1);
        columns->addLayout(second, 1);
        stack->addLayout(columns);
    } else {
        auto *single = new QVBoxLayout;
        single->setSpacing(sectionGap);
        for (QWidget *section : sections)
            single->addWidget(section);
        stack->addLayout(single);
    }
    if (m_floating) {
        m_floatingFooter = buildSignOutButton(true);
        // The page becomes the parent, so the button stays in place while the content scrolls
        // below it. A child added to a page already visible stays hidden until show is called.
        m_floatingFooter->setParent(this);
        m_floatingFooter->show();
        m_floatingFooter->raise();
        // Room under the last card for the floating button, so the list's end scrolls clear of it.
        stack->addSpacing(floatingFooterSize().height() + footerInset);
    } else {
        stack->addWidget(buildSignOutButton(false));
        stack->addWidget(new PhoneBarClearance);
    }
    stack->addSpacing(sectionGap);
    stack->addStretch();
    return column;
}

QWidget *SettingsPage::buildSection(SettingsCategory category)
{
    auto *section = new QWidget;
    section->setObjectName(sectionName(category));
    auto *box = new QVBoxLayout(section);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    auto *title = new QLabel(m_context.text(categoryName(category)));
    title->setObjectName(sectionName(category) + QStringLiteral("-title"));
    title->setWordWrap(true);
    core::followTextLook(
        title, [](const Theme &th) { return th.text.titleMedium.withWeight(700); },
        [](const Theme &th) { return th.scheme.onSurface; });
    box->addWidget(title);
    box->addWidget(buildCategoryContent(category));
    return section;
}

// Preference and language rows come from shared builders, which get the services, the texts and
// the refresher in one scope; the others are put together in this class.
QWidget *SettingsPage::buildCategoryContent(SettingsCategory category)
{
    const SettingsRowsScope scope {m_services, m_context, *m_rows, this};
    QPointer<SettingsPage> self(this);
    // Takes a pointer to the member instead of the function, so the service is looked up at the
    // click. A missing service makes the click do nothing, and the page is tested because the
    // row's handler may outlast it.
    auto opener = [self](std::function<void(QWidget *)> SettingsPageServices::*member) {
        return [self, member] {
            if (self && self->m_services.*member)
                (self->m_services.*member)(self);
        };
    };
    switch (category) {
    case SettingsCategory::appPreferences:
        return settingsCard(preferenceRows(scope));
    case SettingsCategory::localizations:
        return settingsCard(localizationRows(scope));
    case SettingsCategory::accountSettings:
        return settingsCard(accountRows());
    case SettingsCategory::dataAndBackup: {
        auto *row = settingsTile(m_context, SettingsIcon::cloudSync, QStringLiteral("backupAndRestore"),
            QStringLiteral("backupAndRestoreDescription"), nullptr,
            opener(&SettingsPageServices::backupRestore));
        row->setObjectName(QStringLiteral("settings-backup"));
        QList<QWidget *> rows {row};
        // Without the service there is no row at all, rather than one that cannot do anything.
        if (m_services.requeueAll) {
            // Starting goes through a confirmation, while stopping takes effect directly.
            m_requeueRow = new RequeueRow(
                m_context,
                [self] {
                    if (self)
                        self->askRequeue();
                },
                [self] {
                    if (self && self->m_services.stopRequeue)
                        self->m_services.stopRequeue();
                });
            // A rebuild may fall into a running requeue; the new row gets the present progress at
            // once and does not wait for the next change.
            if (m_services.requeueProgress)
                m_requeueRow->showProgress(m_services.requeueProgress());
            rows << m_requeueRow;
        }
        return settingsCard(rows);
    }
    case SettingsCategory::supportAndLegal:
        return settingsCard(supportRows());
    }
    // Reached only by a value outside the listed categories; callers add the result to a layout,
    // so it is an empty widget and not null.
    return new QWidget;
}

// A guest has one row for creating an account in place of those for email and password; personal
// information is offered to both. The choice follows m_guest as stored by rebuild, so a change of
// it needs a rebuild.
QList<QWidget *> SettingsPage::accountRows()
{
    QPointer<SettingsPage> self(this);
    auto opener = [self](std::function<void(QWidget *)> SettingsPageServices::*member) {
        return [self, member] {
            if (self && self->m_services.*member)
                (self->m_services.*member)(self);
        };
    };
    QList<QWidget *> rows;
    if (m_guest) {
        auto *create = settingsTile(m_context, SettingsIcon::personAdd,
            QStringLiteral("guestCreateAccountRow"), QStringLiteral("guestCreateAccountRowSubtitle"), nullptr,
            [this] { m_context.push(QStringLiteral("/guest/create-account")); });
        create->setObjectName(QStringLiteral("settings-create-account"));
        rows << create;
    } else {
        auto *email = settingsTile(m_context, SettingsIcon::email, QStringLiteral("changeEmail"),
            QStringLiteral("updateYourLoginEmail"), nullptr, opener(&SettingsPageServices::changeEmail));
        email->setObjectName(QStringLiteral("settings-change-email"));
        auto *password = settingsTile(m_context, SettingsIcon::lock, QStringLiteral("changePassword"),
            QStringLiteral("updateYourPassword"), nullptr, opener(&SettingsPageServices::changePassword));
        password->setObjectName(QStringLiteral("settings-change-password"));
        rows << email << password;
    }
    auto *personal = settingsTile(m_context, SettingsIcon::person, QStringLiteral("personalInfo"),
        QStringLiteral("manageYourPersonalInformation"), nullptr, opener(&SettingsPageServices::editProfile));
    personal->setObjectName(QStringLiteral("settings-personal-info"));
    rows << personal;
    return rows;
}

QList<QWidget *> SettingsPage::supportRows()
{
    // Returns a handler with its own copy of the route, because the string passed in is a
    // temporary that is gone by the time of the click.
    auto push = [this](const QString &route) { return [this, route] { m_context.push(route); }; };
    struct Link {
        char32_t icon;
        const char *title, *subtitle, *route, *name;
    };
    // Each entry holds the icon, the two translation keys, the route and the row's object name, in
    // the order shown.
    const Link links[] = {
        {SettingsIcon::supportAgent, "helpAndSupport", "getAssistance", "/help-support", "settings-help"},
        {SettingsIcon::description, "termsOfService", "readTermsOfService", "/terms-service",
            "settings-terms"},
        {SettingsIcon::privacyTip, "privacyPolicy", "readPrivacyPolicy", "/privacy-policy",
            "settings-privacy"},
    };
    QList<QWidget *> rows;
    for (const Link &link : links) {
        auto *row = settingsTile(m_context, link.icon, QString::fromLatin1(link.title),
            QString::fromLatin1(link.subtitle), nullptr, push(QString::fromLatin1(link.route)));
        row->setObjectName(QString::fromLatin1(link.name));
        rows << row;
    }
    // The ad privacy choices are never required on the desktop: no row for them.
    QPointer<SettingsPage> self(this);
    // Goes through a service instead of a route, unlike the rows above, and so needs the check for
    // an empty function.
    auto *about = settingsTile(m_context, SettingsIcon::info, QStringLiteral("aboutApp"),
        QStringLiteral("appInformation"), nullptr, [self] {
            if (self && self->m_services.about)
                self->m_services.about(self);
        });
    about->setObjectName(QStringLiteral("settings-about"));
    rows << about;
    return rows;
}

// One builder for both places: the argument decides name, colours and corner radius, while the
// guest flag decides the label and what a click does.
QPushButton *SettingsPage::buildSignOutButton(bool floating)
{
    const QString label
        = m_context.text(m_guest ? QStringLiteral("exitGuestMode") : QStringLiteral("signOut"));
    auto *button
        = new QPushButton(QString::fromUcs4(&SettingsIcon::logout, 1) + QStringLiteral("  ") + label);
    button->setObjectName(
        floating ? QStringLiteral("settings-signout-floating") : QStringLiteral("settings-signout"));
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(48);
    const Theme &th = m_context.theme();
    QFont font = signOutStyle(th).font();
    // The label and the icon are one text. Characters the text font lacks are looked up in the
    // icon family, so the order matters: the text font has to come first.
    font.setFamilies({th.text.labelLarge.family, core::KitIcon::family()});
    button->setFont(font);
    const QRgb back = floating ? th.scheme.primaryContainer : th.scheme.primary;
    const QRgb fore = floating ? th.scheme.onPrimaryContainer : th.scheme.onPrimary;
    // The colours are fixed into the style sheet here; a new theme reaches the button because the
    // change of appearance rebuilds the page. The first arg call fills %1 and %2 together, and the
    // next ones %3 and %4.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3px;"
                       " padding: 0 20px; } QPushButton:focus { border: 2px solid %4; }")
            .arg(core::qc(back).name(QColor::HexArgb), core::qc(fore).name(QColor::HexArgb))
            .arg(floating ? 16 : 12)
            .arg(core::qc(th.scheme.outline).name(QColor::HexArgb)));
    QPointer<SettingsPage> self(this);
    connect(button, &QPushButton::clicked, this, [self] {
        if (!self)
            return;
        // A guest chooses on a separate page what becomes of the workspace; an account gets the
        // confirmation dialog.
        if (self->m_guest)
            self->m_context.push(QStringLiteral("/guest/account-options"));
        else
            self->showSignOutDialog();
    });
    return button;
}

// At least 140 by 56: a hint of 200 by 48 becomes 200 by 56. Without a button the size is invalid,
// so callers make sure there is one.
QSize SettingsPage::floatingFooterSize() const
{
    return m_floatingFooter ? m_floatingFooter->sizeHint().expandedTo(QSize(140, 56)) : QSize();
}

void SettingsPage::placeFloatingFooter()
{
    if (!m_floatingFooter)
        return;
    const QSize size = floatingFooterSize();
    m_floatingFooter->resize(size);
    // Measured from the lower right corner: on a page of 1200 by 800 a button of 200 by 56 stands
    // at 984, 728.
    m_floatingFooter->move(width() - size.width() - footerInset, height() - size.height() - footerInset);
    m_floatingFooter->raise();
}

// Shows a dialog with the given texts and runs the action only on confirmation; cancelling has no
// effect. Titles and messages are passed as translation keys, the name is the dialog's object
// name.
void SettingsPage::confirmThen(const QString &name, const QString &titleKey, const QString &messageKey,
    char32_t icon, const QString &confirmKey, std::function<void()> action)
{
    core::CraftedDialogOptions options;
    options.title = m_context.text(titleKey);
    options.message = m_context.text(messageKey);
    options.icon = icon;
    options.maxWidth = 520;
    options.confirmText = m_context.text(confirmKey);
    options.cancelText = m_context.text(QStringLiteral("cancel"));
    QPointer<SettingsPage> self(this);
    // The dialog closes before the action starts.
    options.onConfirm = [self, action = std::move(action)] {
        // A queued call waits for the event loop, so the action runs after the dialog's own
        // handler has returned.
        QMetaObject::invokeMethod(
            self,
            [self, action] {
                if (self)
                    action();
            },
            Qt::QueuedConnection);
    };
    auto *dialog = new core::CraftedDialog(options);
    dialog->setObjectName(name);
    core::CraftedDialog::open(dialog, this, false);
}

// The action may capture the bare page pointer, because confirmThen tests that the page still
// exists just before running it.
void SettingsPage::showSignOutDialog()
{
    confirmThen(QStringLiteral("settings-signout-dialog"), QStringLiteral("signOut"),
        QStringLiteral("areYouSureYouWantToLogout"), SettingsIcon::logout, QStringLiteral("logout"), [this] {
            if (m_services.signOut)
                m_services.signOut();
        });
}

void SettingsPage::askRequeue()
{
    confirmThen(QStringLiteral("settings-requeue-dialog"), QStringLiteral("confirmRepush"),
        QStringLiteral("repushWarningMessage"), SettingsIcon::cloudUpload, QStringLiteral("repushAll"),
        [this] {
            if (!m_services.requeueAll)
                return;
            // Set before the call, since the requeue may report its end while requeueAll is still
            // running; without the flag that end would bring no toast.
            m_requeueAsked = true;
            m_services.requeueAll();
        });
}

// The row follows each change, but a toast comes only for the end of a run asked for on this page.
// Running and idle pass without one; the first finish clears the flag, so a repeated report of the
// same end stays silent.
void SettingsPage::requeueChanged()
{
    if (!m_services.requeueProgress)
        return;
    const RequeueProgress progress = m_services.requeueProgress();
    if (m_requeueRow)
        m_requeueRow->showProgress(progress);
    using Stage = RequeueProgress::Stage;
    if (progress.stage == Stage::running || progress.stage == Stage::idle || !m_requeueAsked)
        return;
    m_requeueAsked = false;
    core::ToastOptions options;
    QString message;
    switch (progress.stage) {
    case Stage::finished:
        message = m_context.text(QStringLiteral("queueRebuilt"));
        options.icon = 0xe869; // build
        break;
    case Stage::stopped:
        message = progress.message;
        options.isInfo = true;
        break;
    default:
        // Any other stage counts as a failure, and its message goes through the refusal texts; the
        // message of a stopped run is shown as it is.
        message = RefusalTexts::shown(m_context.translations(), progress.message);
        options.isError = true;
        break;
    }
    m_context.showToast(this, message, options);
}

// Placeholders in the shape of the page: a header block, then five groups of a title and a card.
// The row counts are fixed and do not depend on which rows the page will really have.
QWidget *SettingsPage::buildSkeleton()
{
    auto *column = new QWidget;
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(sectionGap * 2);
    stack->addWidget(new core::AppSkeletonBone(std::nullopt, 140, 24));
    const int rowCounts[] = {6, 5, 3, 3, 3};
    for (int count : rowCounts) {
        stack->addWidget(new core::AppSkeletonBone(120, 18, 6));
        QList<QWidget *> rows;
        for (int i = 0; i < count; ++i) {
            auto *row = new QWidget;
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(12, 11, 12, 11);
            line->setSpacing(12);
            line->addWidget(new core::AppSkeletonBone(36, 36, 10));
            auto *texts = new QVBoxLayout;
            texts->addWidget(new core::AppSkeletonBone(std::nullopt, 14, 6));
            texts->addWidget(new core::AppSkeletonBone(std::nullopt, 12, 6));
            line->addLayout(texts, 1);
            line->addWidget(new core::AppSkeletonBone(90, 32, 10));
            rows << row;
        }
        stack->addWidget(settingsCard(rows));
    }
    stack->addStretch();
    auto *skeleton = new core::AppSkeleton(column, true);
    skeleton->setObjectName(QStringLiteral("settings-skeleton"));
    skeleton->setAccessibleName(m_context.text(QStringLiteral("loadingContent")));
    return skeleton;
}

} // namespace settings
