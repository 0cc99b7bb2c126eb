/*
 * Builds the screen where a guest chooses how to leave guest mode, and carries out the choice.
 * What it shows follows from two sources, the leaving flag in m_actions and the guest status of
 * the session; a change in either one triggers a full rebuild, and buildShell() reads both again.
 * Signing in to another account takes the longest path: button, confirmation dialog, short delay,
 * then m_actions, whose signals come back here as a rebuild or an error message. Most handlers
 * test isLeaving() again when they run, because a click or a delayed step can arrive after the
 * leaving has begun.
 */
#include "features/auth/presentation/pages/guest_account_options_page.h"

#include "core/kit/crafted_dialog.h"
#include "core/kit/snack_bar.h"
#include "core/kit/tile_action_button.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/controllers/guest_account_options_actions.h"

#include <QTimer>
#include <QVBoxLayout>

namespace auth {

GuestAccountOptionsPage::GuestAccountOptionsPage(
    const AuthPageServices &services, const routing::PageContext &context, QWidget *parent)
    : AuthPage(services, context, parent), m_actions(new GuestAccountOptionsActions(*services.bloc, this))
{
    setObjectName(QStringLiteral("guestAccountOptionsPage"));
    // A rebuild is enough here because the spinner, the label and the disabled buttons are all set
    // from the leaving flag inside buildShell(); no widget is patched elsewhere in this file.
    connect(m_actions, &GuestAccountOptionsActions::leavingChanged, this, [this] { rebuild(); });
    connect(m_actions, &GuestAccountOptionsActions::logoutFailed, this, [this](const QString &message) {
        // The messenger is looked up when the failure happens, not at construction. Bars already
        // queued are cleared first so that the failure is not left waiting behind them. Where no
        // messenger is found, the page's own error toast carries the message instead.
        if (core::SnackBarMessenger *messenger = core::SnackBarMessenger::maybeOf(this)) {
            messenger->clearSnackBars();
            core::SnackBarContent content;
            content.message = message;
            messenger->show(content);
        } else {
            errorToast(message);
        }
    });
    // When the session stops being a guest one while this page is open, the rebuild moves it to
    // the branch that says the account already exists.
    connect(&bloc().session(), &core::UserSession::changed, this, [this] { rebuild(); });
    start();
}

bool GuestAccountOptionsPage::isLeaving() const
{
    return m_actions->isLeaving();
}

QWidget *GuestAccountOptionsPage::explanation(char32_t icon, const QString &title, const QString &body)
{
    return new AuthSectionCard(theme(), icon, title, body, nullptr);
}

AuthShell *GuestAccountOptionsPage::buildShell()
{
    const Theme &th = theme();
    AuthShellOptions options;
    options.artwork = new AuthArtwork(authSplashPicture(), 200, true, th.scheme.primary);
    options.artworkHeightFactor = 0.6;
    options.sectionSpacing = 12;
    options.childSpacing = 8;
    options.showBackButton = true;
    options.scrollToBottomOnShow = true;
    const bool leaving = isLeaving();
    // While leaving, the guest branch stays up even if isGuest() has already turned false. Without
    // the second test, a session that changes halfway through signing out would briefly show the
    // page for an account that already exists.
    if (bloc().session().isGuest() || leaving) {
        options.title = text(QStringLiteral("leaveGuestMode"));
        options.subtitle = text(QStringLiteral("leaveGuestModeSubtitle"));
        options.children = {explanation(AuthIcon::personAdd, text(QStringLiteral("guestOptionCreateTitle")),
                                text(QStringLiteral("guestOptionCreateBody"))),
            explanation(AuthIcon::backup, text(QStringLiteral("guestOptionBackupTitle")),
                text(QStringLiteral("guestOptionBackupBody"))),
            explanation(AuthIcon::switchAccount, text(QStringLiteral("guestOptionSwitchTitle")),
                text(QStringLiteral("guestOptionSwitchBody")))};
        auto *create = authPrimaryButton(th, text(QStringLiteral("guestCreateAccount")), AuthIcon::personAdd);
        create->setObjectName(QStringLiteral("guestCreateAccountButton"));
        // The leaving flag is read at the click, not captured at build time, so a stale button
        // cannot open account creation during sign-out.
        connect(create, &QAbstractButton::clicked, this, [this] {
            if (!isLeaving())
                context().push(QStringLiteral("/guest/create-account"));
        });
        auto *backup
            = authOutlinedButton(th, text(QStringLiteral("backUpGuestRecords")), AuthIcon::backup, 48);
        connect(backup, &QAbstractButton::clicked, this, &GuestAccountOptionsPage::openBackup);
        auto *switchAccount = authOutlinedButton(th,
            text(leaving ? QStringLiteral("leavingGuestMode") : QStringLiteral("guestOptionSwitchTitle")),
            AuthIcon::switchAccount, 48);
        switchAccount->setObjectName(QStringLiteral("signInToAnotherAccountButton"));
        // This button shows the progress and is not put in the disabled list below; a click during
        // the leaving is dropped by the first check in requestSignInToAnotherAccount().
        switchAccount->setLoading(leaving);
        connect(switchAccount, &QAbstractButton::clicked, this,
            &GuestAccountOptionsPage::requestSignInToAnotherAccount);
        auto *stay = authLinkButton(th, text(QStringLiteral("stayAsGuest")));
        stay->setObjectName(QStringLiteral("stayAsGuestButton"));
        connect(stay, &QPushButton::clicked, this, [this] {
            if (!isLeaving())
                context().go(QStringLiteral("/home"));
        });
        for (core::TileActionButton *button : {create, backup})
            button->setDisabled(leaving);
        stay->setEnabled(!leaving);
        auto *note = new QLabel(text(QStringLiteral("guestRecordsNote")));
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignCenter);
        note->setFont(th.text.bodySmall.font());
        options.footer = {create, backup, switchAccount, stay, note};
    } else {
        options.title = text(QStringLiteral("accountAlreadyCreated"));
        options.subtitle = text(QStringLiteral("workspaceHasCredentials"));
        options.children = {explanation(AuthIcon::checkCircle, text(QStringLiteral("nothingNeedsToChange")),
            text(QStringLiteral("continueWithSignedInAccount")))};
        auto *back = authPrimaryButton(th, text(QStringLiteral("returnToTavenor")), AuthIcon::arrowForward);
        connect(back, &QAbstractButton::clicked, this, [this] { context().go(QStringLiteral("/home")); });
        options.footer = {back};
    }
    return new AuthShell(options, th, host());
}

// Reached from the footer button and, after a delay, from the dialog, so the leaving flag is
// tested here for both. The callback is optional: with none supplied, the request does nothing.
void GuestAccountOptionsPage::openBackup()
{
    if (!isLeaving() && services().openBackupSheet)
        services().openBackupSheet();
}

void GuestAccountOptionsPage::signOutForLogin()
{
    m_actions->signOutGuestForLogin();
}

// Asks before ending the guest session. Cancel has an empty callback, backing up goes to
// openBackup(), and just the confirmed leave action reaches signOutForLogin().
void GuestAccountOptionsPage::requestSignInToAnotherAccount()
{
    if (isLeaving())
        return;
    QPointer<GuestAccountOptionsPage> self(this);
    // Runs a member function 180 ms after a dialog choice, leaving the dialog time to close before
    // a sheet opens or the page rebuilds. The timer has no context object, so the QPointer is what
    // stops the step if the page was destroyed in the meantime.
    auto later = [self](void (GuestAccountOptionsPage::*step)()) {
        QTimer::singleShot(afterDialogMs, [self, step] {
            if (self)
                (self->*step)();
        });
    };
    core::CraftedDialogOptions options;
    options.title = text(QStringLiteral("leaveGuestModeQuestion"));
    options.message = text(QStringLiteral("leaveGuestModeWarning"));
    options.icon = AuthIcon::error;
    options.accentColor = theme().scheme.error;
    options.actions = QList<core::DialogAction> {{text(QStringLiteral("cancel")), 0, [] {}, false},
        {text(QStringLiteral("backUpFirst")), 0, [later] { later(&GuestAccountOptionsPage::openBackup); },
            false},
        {text(QStringLiteral("leaveGuestModeAction")), 0,
            [self, later] {
                if (self)
                    later(&GuestAccountOptionsPage::signOutForLogin);
            },
            true}};
    auto *dialog = new core::CraftedDialog(options);
    dialog->setObjectName(QStringLiteral("leaveGuestDialog"));
    core::CraftedDialog::open(dialog, this, false);
}

} // namespace auth
