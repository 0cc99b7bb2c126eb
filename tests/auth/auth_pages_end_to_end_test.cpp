// The account pages in the real window, as a person uses them: the application started with its
// real registrations against a stand-in backend on 127.0.0.1, every control found by its accessible
// name, clicked and typed into; the codes read from the stand-in's mail outbox. Each step's screen
// goes to the screens folder, narrow and wide, light and dark, English and Amharic.

#include "account_rules.h"
#include "config/router/router.h"
#include "core/in_memory_secure_storage.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_dropdown_popup.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/crafted_toast.h"
#include "core/service_registry.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/home/data/dependency_injection.h"
#include "features/home/presentation/feature_dependencies.h"
#include "features/home/presentation/my_app.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "i18n/translations.h"
#include "log_capture.h"
#include "store/maintenance/performance_indexes.h"
#include "store/network_http_transport.h"
#include "store/vadar_repository.h"

#include "support/event_loop.h"
#include "support/mail_outbox_reader.h"
#include "support/stand_in_backend.h"
#include "support/window_driver.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr char pagesPublicKey[] = "pages-test-key";
constexpr char pagesJwtSecret[] = "pages-test-secret-pages-test-secret-pages";

QString screensDirectory()
{
    const QByteArray env = qgetenv("TAVENOR_SCREENS_DIR");
    // An empty variable counts as unset, and the pictures then go to a folder under the system's
    // temporary directory.
    return env.isEmpty() ? QDir::temp().filePath(QStringLiteral("tavenor-screens"))
                         : QString::fromLocal8Bit(env);
}

// One start of the program on this computer: its own folders and secure store, the shared stand-in.
class Desk : public WindowDriver {
public:
    // Controls are sought on the page shown.
    Desk(const QString &backendUrl, std::shared_ptr<core::SecureStorage> secure)
        : WindowDriver([this] { return QList<QWidget *> {page()}; })
    {
        // Preferences, store and quarantine lie in this desk's own temporary folder, so two desks
        // share no files. What carries over from one to the next is the backend's data and
        // whatever secure store the test hands to both.
        DependencySettings given;
        given.backendBaseUrl = backendUrl;
        given.publicKey = QString::fromLatin1(pagesPublicKey);
        given.preferencesFolder = folder.filePath(QStringLiteral("config"));
        given.storeFolder = folder.filePath(QStringLiteral("store"));
        given.quarantineFolder = folder.filePath(QStringLiteral("quarantine"));
        given.secureStorage = std::move(secure);
        given.transport = std::make_shared<store::NetworkHttpTransport>();
        // A plain pointer to a member: the installer is declared before the registry and so
        // outlives it.
        given.indexInstaller = &indexes;
        given.featureGroups = home::featureInitializeDependencies;
        // The window below is built from the registry, so the registrations have to be done before
        // it is created.
        runTask(mainInitializeDependencies(registry, std::move(given)));
        app = std::make_unique<home::MyApp>(registry, nullptr);
        // The window is the connection's context, so the recording ends with it. States the bloc
        // took while the window was being constructed are not in the list.
        QObject::connect(&app->authBloc(), &core::ControllerBase::stateChanged, app.get(),
            [this] { authStates << core::heldTypeName(app->authBloc().state()); });
        app->resize(1280, 720);
        app->show();
    }
    ~Desk()
    {
        // The window goes before the registry it was built on, and the events each leaves behind
        // are run before the next step. Resetting it here also matters for `authStates`: members
        // are destroyed in reverse order, so without this the list would be gone while the window
        // could still signal a state.
        app.reset();
        drainEvents();
        registry.reset();
        drainEvents();
        store::VadarRepository::resetForTesting();
    }

    QWidget *page() { return app->router().currentPage(); }
    QString pageName()
    {
        // No page may be shown yet while the program starts; that reads as an empty name, so a
        // wait simply goes on.
        QWidget *shown = page();
        return shown ? shown->objectName() : QString();
    }
    bool waitForPage(const QString &name, std::chrono::milliseconds limit = 15000ms)
    {
        // The name alone is not enough: the router can already hold the new page while the
        // navigation is still running, and controls would be sought too early.
        return waitUntil([&] { return pageName() == name && !app->router().isNavigating(); }, limit);
    }

    // The account fields of the sign-up form, the password twice.
    void fillAccount(const QString &first, const QString &last, const QString &phone, const QString &email,
        const QString &password)
    {
        // The sign-up page and the page that protects a guest account carry these same labels, so
        // both tests fill them through here.
        type(QStringLiteral("First Name"), first);
        type(QStringLiteral("Last Name"), last);
        type(QStringLiteral("Phone Number"), phone);
        type(QStringLiteral("Email"), email);
        type(QStringLiteral("Password"), password);
        type(QStringLiteral("Confirm Password"), password);
    }
    // What the page says is wrong: the fields' errors and the last toast.
    QString complaints()
    {
        // Meant for failure messages, but a test also searches it: the states seen so far stand
        // between the square brackets, so a state that has already passed can still be found.
        QStringList said;
        if (QWidget *root = page())
            for (core::CraftedTextFormField *field : root->findChildren<core::CraftedTextFormField *>())
                if (!field->errorText().isEmpty())
                    said << field->errorText();
        // Added even when no toast is up, in which case the text ends with the separator or with
        // nothing.
        said << toast();
        return pageName() + QStringLiteral(" (") + core::heldTypeName(app->authBloc().state())
            + (app->authBloc().isIdle() ? QStringLiteral(" idle") : QStringLiteral(" busy"))
            + QStringLiteral(") [") + authStates.join(u' ') + QStringLiteral("]: ")
            + said.join(QStringLiteral(" | "));
    }
    QString toast()
    {
        // Empty when no toast is up, which is why tests wait for a text that is not empty. A toast
        // left from an earlier step would satisfy such a wait at once, so it has to be dismissed
        // first where that matters.
        core::ToastCard *card = core::CraftedToast::current();
        return card ? card->message() : QString();
    }

    // The page in the four looks at both sizes, back in light English at 1280 × 720 afterwards.
    void shoot(const QString &name)
    {
        const QDir dir(screensDirectory());
        QDir().mkpath(dir.path());
        settings::SettingsBloc &looks = app->settingsBloc();
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("am")}) {
            // The bloc handles the event in its own time, so the picture waits until the
            // translations have really switched. The wait's result is not checked: after 3 s the
            // picture is taken as things stand.
            looks.add(settings::ChangeLanguage {language});
            waitUntil(
                [&] {
                    return LocaleSettings::instance().current().locale()
                        == (language == QStringLiteral("am") ? AppLocale::am : AppLocale::en);
                },
                3000ms);
            for (const core::ThemeMode mode : {core::ThemeMode::light, core::ThemeMode::dark}) {
                looks.add(settings::ChangeThemeMode {mode});
                waitUntil([&] { return looks.state().settings.themeMode == mode; }, 3000ms);
                for (const QSize size : {QSize(400, 800), QSize(1280, 720)}) {
                    app->resize(size);
                    // The condition is never true, so this is a plain pause of 350 ms with the
                    // event loop running, in which the resized window can lay itself out and
                    // repaint.
                    waitUntil([] { return false; }, 350ms);
                    // The first picture for "auth-sign-in" is auth-sign-in-narrow-light-en.png and
                    // the last is auth-sign-in-wide-dark-am.png: two languages, two themes and two
                    // sizes make eight files for each call.
                    const QString file
                        = QStringLiteral("%1-%2-%3-%4.png")
                              .arg(name,
                                  size.width() < 600 ? QStringLiteral("narrow") : QStringLiteral("wide"),
                                  mode == core::ThemeMode::dark ? QStringLiteral("dark")
                                                                : QStringLiteral("light"),
                                  language);
                    // A picture that cannot be saved fails the test without stopping it, so the
                    // later steps still run.
                    EXPECT_TRUE(app->grab().save(dir.filePath(file))) << file.toStdString();
                }
            }
        }
        // The tests find controls by their English accessible names, so English has to be back
        // before the next step looks for one.
        looks.add(settings::ChangeLanguage {QStringLiteral("en")});
        looks.add(settings::ChangeThemeMode {core::ThemeMode::light});
        waitUntil([&] { return LocaleSettings::instance().current().locale() == AppLocale::en; }, 3000ms);
        app->resize(1280, 720);
        drainEvents();
    }

    // Declared first and so destroyed last: the folder is removed after the registry and the
    // window that use files in it.
    QTemporaryDir folder;
    core::FakeClock clock;
    // Takes the clock above by reference, so the two must stay in this order.
    store::PerformanceIndexInstaller indexes {clock};
    core::ServiceRegistry registry;
    std::unique_ptr<home::MyApp> app;
    // Controls of the whole window, sheets and the rail included.
    const WindowDriver whole {[this] { return QList<QWidget *> {app.get()}; }};
    // Filled by the connection made in the constructor and printed by `complaints`.
    QStringList authStates;
};

// Signed in: home, or the setup guide a new landlord's workspace opens over it.
bool reachesSignedIn(Desk &desk, std::chrono::milliseconds limit)
{
    return waitUntil(
        [&] {
            // Read afresh at each poll, since the router may pass through other locations on the
            // way.
            const QString at = desk.app->location();
            return at == QStringLiteral("/home") || at == QStringLiteral("/property-setup");
        },
        limit);
}

// Signed in at the workspace, the setup guide left for later when it opened. The guide decides
// after a read of the store (and the backend), so it may open a moment after home shows: home counts
// once it has stayed without the guide for a second.
bool reachesHome(Desk &desk, std::chrono::milliseconds limit)
{
    const auto inGuide = [&] { return desk.app->location() == QStringLiteral("/property-setup"); };
    // The limit is spent twice at worst, once here and once in the wait below, so 15 s can become
    // 30 s.
    if (!reachesSignedIn(desk, limit))
        return false;
    QElapsedTimer calm;
    // Suppose the guide opens 400 ms after home and is closed at 700 ms: the timer starts again at
    // 700 ms and the function returns at about 1700 ms. The limit therefore has to be well above
    // one second.
    calm.start();
    return waitUntil(
        [&] {
            // Sought in the whole window and tried at each poll while the guide is open, so a
            // button that is not there yet is met on a later round.
            if (inGuide() && desk.whole.click(QStringLiteral("Resume later")))
                calm.restart();
            // A guide that is still open, or a navigation under way, also starts the second again;
            // otherwise time spent there would count as calm.
            if (inGuide() || desk.app->router().isNavigating())
                calm.restart();
            return calm.elapsed() >= 1000;
        },
        limit);
}

// GoogleTest builds a new fixture for each test, so each gets an empty backend folder and its own
// server, and accounts made in one test are unknown to the others. Within a test the server
// outlives the desks, which are local to the test body; that is how an account made at one desk
// can sign in at the next.
class AuthPagesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no desk is started against
        // a backend that is not there.
        ASSERT_TRUE(serverFolder.isValid());
        server = std::make_unique<backend::BackendServer>(
            standInOptions(serverFolder.path(), pagesPublicKey, pagesJwtSecret));
        ASSERT_TRUE(server->start());
    }
    void TearDown() override { drainEvents(); }

    QString code(const QString &email) const
    {
        // Call it after the page that asks for the code is shown. One address can receive several
        // codes, as in the recovery step, and the newest is the one that page expects.
        return MailOutboxReader {server->context().outboxFolder()}.latestCode(email);
    }

    // A new account through the sign-up page and the mailed code, signed in at the dashboard.
    void signUp(Desk &desk, const QString &email, const QString &password)
    {
        // A fatal assertion leaves only this helper, not the test that called it. Callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE so that the test stops too.
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage"))) << desk.pageName().toStdString();
        desk.click(QStringLiteral("Sign up"));
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("signupPage")));
        desk.fillAccount(
            QStringLiteral("Selam"), QStringLiteral("Bekele"), QStringLiteral("911234567"), email, password);
        desk.click(QStringLiteral("Sign up"));
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("emailVerificationPage")))
            << desk.complaints().toStdString();
        // No button follows: on this page entering the complete code is enough to go on.
        desk.type(QStringLiteral("Verification code"), code(email));
        // Stops at either signed-in location and leaves the setup guide open if it has come up, so
        // that the caller can deal with it.
        ASSERT_TRUE(reachesSignedIn(desk, 15000ms)) << desk.complaints().toStdString();
    }

    QTemporaryDir serverFolder;
    std::unique_ptr<backend::BackendServer> server;
};

// Four desks run one after another against one backend. The account made at the first is the one
// recovered and blocked at the second, while each desk has a new secure store, so nothing
// remembered on the device helps a later one.
TEST_F(AuthPagesEndToEnd, SignUpVerifySignInRecoverAndStartAsGuest)
{
    // Capturing begins before the first desk is built, so the messages of its start are searched
    // as well.
    LogCapture log;
    const QString email = QStringLiteral("selam+desk@example.com");
    const QString password = QStringLiteral("First-pass 1");
    const QString newPassword = QStringLiteral("Second-pass 2");
    // The mailed codes join the list as they arrive, and at the end the log is searched for each
    // entry.
    QStringList secrets {password, newPassword};

    {
        // A new landlord: the splash leads to the sign-in page, and on to sign-up.
        Desk desk(standInUrl(*server), std::make_shared<core::InMemorySecureStorage>());
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage"))) << desk.pageName().toStdString();
        EXPECT_EQ(desk.app->location(), QStringLiteral("/login"));
        desk.shoot(QStringLiteral("auth-sign-in"));
        desk.click(QStringLiteral("Sign up"));
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("signupPage")));
        desk.fillAccount(
            QStringLiteral("Selam"), QStringLiteral("Bekele"), QStringLiteral("911234567"), email, password);
        desk.shoot(QStringLiteral("auth-sign-up"));
        desk.click(QStringLiteral("Sign up"));

        // The code from the mail, typed in: the account is verified and signed in at once.
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("emailVerificationPage")))
            << desk.complaints().toStdString();
        const QString mailed = code(email);
        // Guards the log check too: every string contains the empty one, so a missing code in the
        // list would be reported as logged.
        ASSERT_EQ(mailed.size(), 6);
        secrets << mailed;
        desk.shoot(QStringLiteral("auth-email-verification"));
        desk.type(QStringLiteral("Verification code"), mailed);
        ASSERT_TRUE(reachesHome(desk, 15000ms))
            << desk.app->location().toStdString() << " " << desk.complaints().toStdString();
    }
    {
        // Another computer: a wrong password is refused with the backend's word, the form kept.
        Desk desk(standInUrl(*server), std::make_shared<core::InMemorySecureStorage>());
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage")));
        desk.type(QStringLiteral("Email"), email);
        desk.type(QStringLiteral("Password"), QStringLiteral("not-the-password"));
        desk.click(QStringLiteral("Sign In"));
        // The refusal changes neither page nor location, so the toast is the sign that the backend
        // has answered.
        ASSERT_TRUE(waitUntil([&] { return !desk.toast().isEmpty(); }, 10000ms));
        EXPECT_EQ(desk.pageName(), QStringLiteral("loginPage"));
        // Read after the refusal, this shows that the form was not rebuilt or cleared.
        EXPECT_EQ(desk.named<QLineEdit>(QStringLiteral("Email"))->text(), email);
        desk.shoot(QStringLiteral("auth-sign-in-refused"));

        // Forgotten: the recovery code, then a new password, then back to sign in with it.
        desk.click(QStringLiteral("Forgot Password?"));
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("forgotPasswordPage")));
        // The address is typed on this page anew; the test does not count on it being carried over
        // from the sign-in form.
        desk.type(QStringLiteral("Email"), email);
        desk.shoot(QStringLiteral("auth-forgot-password"));
        desk.click(QStringLiteral("Submit"));
        // The same page as after sign-up, but reached from the recovery request: here the code
        // leads to the new password and not to a signed-in session.
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("emailVerificationPage")))
            << desk.complaints().toStdString();
        // The outbox holds the sign-up code for this address as well. Reading it after the page
        // has changed gives the recovery code, the newer of the two.
        const QString recovery = code(email);
        ASSERT_EQ(recovery.size(), 6);
        secrets << recovery;
        desk.type(QStringLiteral("Verification code"), recovery);
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("resetPasswordPage"))) << desk.complaints().toStdString();
        desk.type(QStringLiteral("New Password"), newPassword);
        desk.type(QStringLiteral("Confirm New Password"), newPassword);
        desk.shoot(QStringLiteral("auth-reset-password"));
        desk.click(QStringLiteral("Reset Password"));
        // A reset does not sign anyone in: the program returns to the sign-in page, and the new
        // password has to prove itself there.
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage"))) << desk.complaints().toStdString();
        desk.type(QStringLiteral("Email"), email);
        desk.type(QStringLiteral("Password"), newPassword);
        desk.click(QStringLiteral("Sign In"));
        ASSERT_TRUE(reachesHome(desk, 15000ms)) << desk.complaints().toStdString();

        // An administrator blocks the account: the window shows why, and only the ways out.
        const auto user = desk.app->authBloc().session().user();
        // The id is needed for the block below, so the test stops here if the session holds no
        // user.
        ASSERT_TRUE(user);
        bool blocked = false;
        // Even attempts block the account with a reason and odd ones lift the block, so the next
        // even attempt changes the row again. A block made before the watch was listening would
        // otherwise go unseen, and repeating the same value might bring no change. Five attempts
        // of 3 s bound the wait.
        for (int attempt = 0; attempt < 5 && !blocked; ++attempt) {
            // The watch of the user's row may still be subscribing: the change is made again.
            ASSERT_TRUE(backend::setUserBlocked(server->context(), user->userId, attempt % 2 == 0,
                attempt % 2 == 0 ? std::optional<QString>(QStringLiteral("Unpaid invoice")) : std::nullopt));
            blocked = desk.waitForPage(QStringLiteral("blockedUserScreen"), 3000ms);
        }
        ASSERT_TRUE(blocked) << desk.complaints().toStdString();
        // The label is found by its object name, and its text must be the reason the administrator
        // gave, so the reason has travelled from the backend's row to the window.
        EXPECT_EQ(desk.page()->findChild<QLabel *>(QStringLiteral("blockedReason"))->text(),
            QStringLiteral("Unpaid invoice"));
        EXPECT_NE(desk.named<QAbstractButton>(QStringLiteral("Exit")), nullptr);
        desk.shoot(QStringLiteral("auth-blocked"));
    }
    {
        // A guest workspace, without any account.
        Desk desk(standInUrl(*server), std::make_shared<core::InMemorySecureStorage>());
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage")));
        desk.click(QStringLiteral("Continue as guest"));
        ASSERT_TRUE(reachesHome(desk, 15000ms)) << desk.complaints().toStdString();
        // Being at home is not enough, since an account would get there too; the session itself
        // has to say it is a guest's.
        EXPECT_TRUE(desk.app->authBloc().session().isGuest());
    }
    {
        // The invitation page, for an address nobody invited.
        Desk desk(standInUrl(*server), std::make_shared<core::InMemorySecureStorage>());
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage")));
        desk.click(QStringLiteral("Accept Invite"));
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("acceptInvitePage")));
        desk.type(QStringLiteral("Email"), QStringLiteral("nobody@example.com"));
        desk.click(QStringLiteral("Continue"));
        ASSERT_TRUE(waitUntil([&] { return !desk.toast().isEmpty(); }, 10000ms));
        // An address without an invitation gets a message and stays on the same page, so it can be
        // corrected.
        EXPECT_EQ(desk.pageName(), QStringLiteral("acceptInvitePage"));
        desk.shoot(QStringLiteral("auth-accept-invite"));
    }
    // The desks above are gone by now, so what they logged while closing is searched too.
    const QString logged = log.all();
    for (const QString &secret : secrets)
        EXPECT_FALSE(logged.contains(secret)) << "logged: " << secret.toStdString();
}

// The settings sheet lies outside the routed page, so most controls here are sought through
// `whole`. The wrong current password comes first, to show that a refusal neither closes the sheet
// nor ends the session.
TEST_F(AuthPagesEndToEnd, APasswordChangedInTheSettingsSheetIsTheOneThatSignsInAfterSigningOut)
{
    LogCapture log;
    const QString email = QStringLiteral("abebe+settings@example.com");
    const QString password = QStringLiteral("First-pass 1");
    const QString changed = QStringLiteral("Changed-pass 3");
    Desk desk(standInUrl(*server), std::make_shared<core::InMemorySecureStorage>());
    // Without this wrapper a failed sign-up would let the test run on against a desk that is not
    // signed in.
    ASSERT_NO_FATAL_FAILURE(signUp(desk, email, password));
    // A new landlord meets the guided setup first, and leaves it for later.
    ASSERT_TRUE(
        waitUntil([&] { return desk.app->location() == QStringLiteral("/property-setup"); }, 15000ms));
    desk.click(QStringLiteral("Resume later"));
    ASSERT_TRUE(
        waitUntil([&] { return desk.app->location() != QStringLiteral("/property-setup"); }, 10000ms));

    auto *settings = desk.whole.named<QAbstractButton>(QStringLiteral("Settings"));
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(settings, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return desk.app->location() == QStringLiteral("/settings"); }, 10000ms));
    // The location changes before the sheet's controls are sure to exist, so the control itself is
    // waited for.
    ASSERT_TRUE(
        waitUntil([&] { return desk.whole.named<QWidget>(QStringLiteral("Change Password")); }, 10000ms));
    QTest::mouseClick(desk.whole.named<QWidget>(QStringLiteral("Change Password")), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return desk.whole.named<QLineEdit>(QStringLiteral("Current Password")); }, 10000ms));
    // Hides nothing of the desk: its own `type` looks on the routed page, while this one looks in
    // the whole window. The assertion ends just this lambda, so a missing field is recorded and
    // the test goes on to the next step.
    const auto type = [&](const QString &field, const QString &text) {
        QLineEdit *edit = desk.whole.named<QLineEdit>(field);
        ASSERT_NE(edit, nullptr) << field.toStdString();
        edit->setFocus();
        QTest::keyClicks(edit, text);
    };
    // The backend refuses a wrong current password; the sheet stays with what was typed.
    type(QStringLiteral("Current Password"), QStringLiteral("not-it"));
    type(QStringLiteral("New Password"), changed);
    type(QStringLiteral("Confirm New Password"), changed);
    // Return in the last field submits the sheet, so no button has to be found.
    QTest::keyClick(desk.whole.named<QLineEdit>(QStringLiteral("Confirm New Password")), Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] {
            // The failure is a passing state, and a poll could miss it. It is therefore sought in
            // the recorded states, while the current state must be signed in again and the bloc
            // idle, which marks the end of the refused attempt.
            return desk.complaints().contains(QStringLiteral("AuthFailure"))
                && std::holds_alternative<auth::AuthSuccess>(desk.app->authBloc().state())
                && desk.app->authBloc().isIdle();
        },
        10000ms))
        << desk.complaints().toStdString();
    drainEvents();
    EXPECT_EQ(desk.app->location(), QStringLiteral("/settings")) << "a refused change signs no one out";
    ASSERT_NE(desk.whole.named<QLineEdit>(QStringLiteral("New Password")), nullptr);
    // What was typed is kept, so the second attempt corrects only the current password.
    EXPECT_EQ(desk.whole.named<QLineEdit>(QStringLiteral("New Password"))->text(), changed);
    // Clears the refusal's toast, so that the message read next belongs to the second attempt.
    core::CraftedToast::dismissCurrent();
    QLineEdit *current = desk.whole.named<QLineEdit>(QStringLiteral("Current Password"));
    // Typing replaces a selection. Without it the field would hold the wrong password followed by
    // the right one.
    current->selectAll();
    QTest::keyClicks(current, password);
    QTest::keyClick(desk.whole.named<QLineEdit>(QStringLiteral("Confirm New Password")), Qt::Key_Return);
    ASSERT_TRUE(
        waitUntil([&] { return desk.toast() == QStringLiteral("Password changed successfully"); }, 15000ms))
        << desk.complaints().toStdString();
    // The lookup gives null once the field is gone, which is how the closing of the sheet is seen.
    ASSERT_TRUE(
        waitUntil([&] { return !desk.whole.named<QLineEdit>(QStringLiteral("Current Password")); }, 5000ms))
        << "the sheet closes";

    // Signed out and in again: the new password is the one.
    auto *signOut = desk.whole.named<QAbstractButton>(QStringLiteral("Sign Out"));
    ASSERT_NE(signOut, nullptr);
    // This button only asks; the one named "Logout" in the question that follows does the signing
    // out.
    QTest::mouseClick(signOut, Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return desk.whole.named<QAbstractButton>(QStringLiteral("Logout")); }, 5000ms));
    QTest::mouseClick(desk.whole.named<QAbstractButton>(QStringLiteral("Logout")), Qt::LeftButton);
    ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage"))) << desk.complaints().toStdString();
    desk.type(QStringLiteral("Email"), email);
    // Signing in with the changed password shows that the backend stored it, and not merely that
    // the sheet reported success.
    desk.type(QStringLiteral("Password"), changed);
    desk.click(QStringLiteral("Sign In"));
    ASSERT_TRUE(reachesHome(desk, 15000ms)) << desk.complaints().toStdString();
    const QString logged = log.all();
    for (const QString &secret : {password, changed})
        EXPECT_FALSE(logged.contains(secret)) << "logged: " << secret.toStdString();
}

// Signs out from the settings page, after the sign-out question.
void signOutFromSettings(Desk &desk)
{
    // Callers wrap this in ASSERT_NO_FATAL_FAILURE, as its assertions leave only this function. It
    // expects a signed-in desk whose rail shows Settings, and it ends on the sign-in page.
    auto *settings = desk.whole.named<QAbstractButton>(QStringLiteral("Settings"));
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(settings, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return desk.app->location() == QStringLiteral("/settings"); }, 10000ms));
    // The page may still be settling after the sign-in: the question is asked again until it shows.
    bool asked = false;
    // Up to four clicks, each given 3 s to bring up the question. The loop ends at the first
    // success, so the button is not clicked again beneath an open question.
    for (int attempt = 0; attempt < 4 && !asked; ++attempt) {
        ASSERT_TRUE(waitUntil(
            [&] { return desk.whole.named<QAbstractButton>(QStringLiteral("Sign Out")); }, 10000ms));
        QTest::mouseClick(desk.whole.named<QAbstractButton>(QStringLiteral("Sign Out")), Qt::LeftButton);
        asked
            = waitUntil([&] { return desk.whole.named<QAbstractButton>(QStringLiteral("Logout")); }, 3000ms);
    }
    ASSERT_TRUE(asked);
    QTest::mouseClick(desk.whole.named<QAbstractButton>(QStringLiteral("Logout")), Qt::LeftButton);
    // The closed dialog goes as the program's event loop would take it; the test's own loop does
    // not run deletions asked for outside any loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage"))) << desk.complaints().toStdString();
}

// One secure store is handed to three desks in turn, which makes them three starts on the same
// computer. Their folders differ, so that store is the device storage they have in common. Its
// protection at rest is switched on midway, which decides whether the password is remembered along
// with the address.
TEST_F(AuthPagesEndToEnd, AGuestProtectsTheWorkspaceAndTheRememberedEmailSignsInAgain)
{
    LogCapture log;
    const QString email = QStringLiteral("tigist+guest@example.com");
    const QString password = QStringLiteral("Guest-pass 5");
    auto secrets = std::make_shared<core::InMemorySecureStorage>();
    // Declared outside the first desk's block because the log is searched for it at the very end.
    QString code;
    {
        Desk desk(standInUrl(*server), secrets);
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage")));
        desk.click(QStringLiteral("Continue as guest"));
        ASSERT_TRUE(reachesHome(desk, 15000ms)) << desk.complaints().toStdString();
        // Kept for comparison after the account is created: the id must stay the same, or the
        // workspace would have passed to another user.
        const QString guestId = desk.app->authBloc().session().user()->userId;

        // Settings, Create an account: the guest's workspace takes an address and a password.
        QTest::mouseClick(desk.whole.named<QAbstractButton>(QStringLiteral("Settings")), Qt::LeftButton);
        ASSERT_TRUE(
            waitUntil([&] { return desk.whole.object(QStringLiteral("settings-create-account")); }, 10000ms));
        QWidget *create = desk.whole.object(QStringLiteral("settings-create-account"));
        QTest::mouseClick(create, Qt::LeftButton, {}, QPoint(create->width() / 2, create->height() / 2));
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("protectGuestAccountPage")))
            << desk.pageName().toStdString();
        desk.fillAccount(
            QStringLiteral("Tigist"), QStringLiteral("Alemu"), QStringLiteral("922334455"), email, password);
        desk.shoot(QStringLiteral("auth-guest-protect"));
        desk.click(QStringLiteral("Create account"));

        // The code mailed to the address finishes it: the same account, no longer a guest.
        ASSERT_TRUE(
            waitUntil([&] { return desk.named<QLineEdit>(QStringLiteral("Verification code")); }, 15000ms))
            << desk.complaints().toStdString();
        // The local variable hides the fixture's `code` method, so the outbox is read directly.
        code = MailOutboxReader {server->context().outboxFolder()}.latestCode(email);
        ASSERT_EQ(code.size(), 6);
        // A toast still showing would cover part of the picture.
        core::CraftedToast::dismissCurrent();
        desk.shoot(QStringLiteral("auth-guest-protect-code"));
        desk.type(QStringLiteral("Verification code"), code);
        // Unlike the page after sign-up, this step is finished with a button.
        desk.click(QStringLiteral("Verify and create account"));
        ASSERT_TRUE(waitUntil([&] { return !desk.app->authBloc().session().isGuest(); }, 15000ms))
            << desk.complaints().toStdString();
        // A guest who went on before the guide's check ended meets the guide now.
        ASSERT_TRUE(reachesHome(desk, 15000ms)) << desk.complaints().toStdString();
        // `reachesHome` proves that the guide has stayed away for a second; the location itself is
        // checked here.
        EXPECT_EQ(desk.app->location(), QStringLiteral("/home"));
        EXPECT_EQ(desk.app->authBloc().session().user()->userId, guestId)
            << "the workspace keeps its account";

        // Signed out, then in with the new password and Remember me.
        ASSERT_NO_FATAL_FAILURE(signOutFromSettings(desk));
        desk.type(QStringLiteral("Email"), email);
        desk.type(QStringLiteral("Password"), password);
        auto *remember = desk.named<QCheckBox>(QStringLiteral("Remember me"));
        ASSERT_NE(remember, nullptr);
        // The box is ticked from the keyboard: a click at the middle of a wide check box may fall
        // beside its mark and label.
        remember->setFocus();
        QTest::keyClick(remember, Qt::Key_Space);
        ASSERT_TRUE(remember->isChecked());
        desk.click(QStringLiteral("Sign In"));
        ASSERT_TRUE(reachesHome(desk, 15000ms)) << desk.complaints().toStdString();
        // Signing out must not forget the address; the next desk depends on that.
        ASSERT_NO_FATAL_FAILURE(signOutFromSettings(desk));
    }
    // The page can be up before the stored address has been read and filled in, so the field is
    // polled. A missing field counts as not yet.
    const auto rememberedEmail = [&](Desk &desk) {
        return waitUntil([&] {
            auto *field = desk.named<QLineEdit>(QStringLiteral("Email"));
            return field && field->text() == email;
        });
    };
    {
        // The next start on this computer: the address is remembered; the password is not, for
        // this computer's secret store does not protect it at rest.
        Desk desk(standInUrl(*server), secrets);
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage")));
        ASSERT_TRUE(rememberedEmail(desk));
        EXPECT_TRUE(desk.named<QLineEdit>(QStringLiteral("Password"))->text().isEmpty());
        // "Forget" is absent while just the address is remembered; the third desk, which has a
        // password stored, must show it.
        EXPECT_EQ(desk.named<QAbstractButton>(QStringLiteral("Forget")), nullptr);
        desk.shoot(QStringLiteral("auth-sign-in-remembered"));
        // A store that protects it keeps the password of the next sign-in too.
        secrets->setProtectsAtRest(true);
        // The "Remember me" box is not touched this time, yet the next desk expects the password:
        // the choice made at the first desk still holds.
        desk.type(QStringLiteral("Password"), password);
        desk.click(QStringLiteral("Sign In"));
        ASSERT_TRUE(reachesHome(desk, 15000ms)) << desk.complaints().toStdString();
        ASSERT_NO_FATAL_FAILURE(signOutFromSettings(desk));
    }
    {
        Desk desk(standInUrl(*server), secrets);
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage")));
        ASSERT_TRUE(rememberedEmail(desk));
        // The store now claims protection at rest, so the password from the last sign-in comes
        // back and one click is enough to sign in.
        EXPECT_EQ(desk.named<QLineEdit>(QStringLiteral("Password"))->text(), password);
        EXPECT_NE(desk.named<QAbstractButton>(QStringLiteral("Forget")), nullptr);
        desk.click(QStringLiteral("Sign In"));
        ASSERT_TRUE(reachesHome(desk, 15000ms)) << desk.complaints().toStdString();
    }
    const QString logged = log.all();
    for (const QString &secret : {password, code})
        EXPECT_FALSE(logged.contains(secret)) << "logged: " << secret.toStdString();
}

// The system browser as the test plays it: the authorisation opened with the Google account chosen,
// the stand-in's redirect followed to the program's loopback listener.
class GoogleBrowser final : public QObject {
    Q_OBJECT
public:
    explicit GoogleBrowser(QString account) : m_account(std::move(account))
    {
        // Until the destructor takes it back, http addresses the program opens through
        // QDesktopServices come to the slot named here and no real browser starts. The slot is
        // found by name at run time, so renaming `open` means changing this text too.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    // The handler is registered for the whole process, so it has to be removed before this object
    // goes.
    ~GoogleBrowser() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
    int opened = 0;
    int answered = 0;

public slots:
    void open(const QUrl &url)
    {
        ++opened;
        // The program's address is kept and one parameter added, so a query "a=1" becomes
        // "a=1&login_hint=" and the account. That stands for the person picking an account on the
        // consent screen.
        QUrl chosen = url;
        QUrlQuery query(chosen);
        query.addQueryItem(QStringLiteral("login_hint"), m_account);
        chosen.setQuery(query);
        QNetworkRequest request(chosen);
        request.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = m_network.get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            // After the redirects this is the status of the last page, so a count here means that
            // the final page of the chain was served.
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
                ++answered;
            // The reply is still emitting its signal here, so its deletion is left to the event
            // loop.
            reply->deleteLater();
        });
    }

private:
    QString m_account;
    QNetworkAccessManager m_network;
};

// The browser is created before both desks and outlives them, so its counters run through the
// whole test. The second desk has an empty secure store: whether the profile is complete must
// therefore come from the backend.
TEST_F(AuthPagesEndToEnd, GoogleSignInThroughTheBrowserCompletesTheProfileOnce)
{
    const QString account = QStringLiteral("dawit.google@example.com");
    GoogleBrowser browser(account);
    auto secrets = std::make_shared<core::InMemorySecureStorage>();
    {
        Desk desk(standInUrl(*server), secrets);
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage")));
        desk.click(QStringLiteral("Continue with Google"));
        // A new Google account: the profile page asks for what the account lacks.
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("googleProfilePage"), 20000ms))
            << desk.complaints().toStdString();
        EXPECT_EQ(browser.opened, 1);
        // Waited for, because the profile page can appear before the browser's own request has
        // finished.
        EXPECT_TRUE(waitUntil([&] { return browser.answered == 1; })) << "the browser shows the done page";
        desk.type(QStringLiteral("First Name"), QStringLiteral("Dawit"));
        desk.type(QStringLiteral("Last Name"), QStringLiteral("Haile"));
        desk.type(QStringLiteral("Phone Number"), QStringLiteral("933445566"));
        // Found by type, as the page's dropdown; the list that opens belongs to its popup and not
        // to the page's text fields.
        auto *country = desk.page()->findChild<core::CraftedDropdownField *>();
        ASSERT_NE(country, nullptr);
        country->requestOpen();
        ASSERT_NE(country->popup(), nullptr);
        QListWidget *countries = country->popup()->list();
        bool picked = false;
        for (int row = 0; row < countries->count() && !picked; ++row) {
            if (!countries->item(row)->text().contains(QStringLiteral("Ethiopia")))
                continue;
            // The item may lie below the visible part of the list, where a click would miss it, so
            // it is scrolled into view first.
            countries->scrollToItem(countries->item(row));
            // Item rectangles are given in the viewport's coordinates, so the click goes to the
            // viewport and not to the list widget.
            QTest::mouseClick(countries->viewport(), Qt::LeftButton, {},
                countries->visualItemRect(countries->item(row)).center());
            picked = true;
        }
        ASSERT_TRUE(picked);
        // Lets the popup close and the choice settle before the page is used again.
        drainEvents();
        // Without the terms accepted nothing is written.
        desk.click(QStringLiteral("Complete your account"));
        ASSERT_TRUE(waitUntil([&] { return !desk.toast().isEmpty(); }, 5000ms));
        // The toast alone does not show that the form was held back; the page must also still be
        // there.
        EXPECT_EQ(desk.pageName(), QStringLiteral("googleProfilePage"));
        auto *terms
            = desk.named<QCheckBox>(QStringLiteral("I accept the Terms of Service and Privacy Policy."));
        ASSERT_NE(terms, nullptr);
        terms->setFocus();
        QTest::keyClick(terms, Qt::Key_Space);
        ASSERT_TRUE(terms->isChecked());
        // The complaint about the terms is dismissed so that the picture shows the finished form
        // without it.
        core::CraftedToast::dismissCurrent();
        desk.shoot(QStringLiteral("auth-google-profile"));
        desk.click(QStringLiteral("Complete your account"));
        ASSERT_TRUE(reachesHome(desk, 15000ms)) << desk.complaints().toStdString();
        // The address is optional in the user; a missing one becomes an empty string and fails the
        // comparison without being dereferenced.
        EXPECT_EQ(desk.app->authBloc().session().user()->email.value_or(QString()), account);
        ASSERT_NO_FATAL_FAILURE(signOutFromSettings(desk));
    }
    {
        // The next Google sign-in goes straight through.
        Desk desk(standInUrl(*server), std::make_shared<core::InMemorySecureStorage>());
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage")));
        desk.click(QStringLiteral("Continue with Google"));
        // This also shows that the profile page stayed away: nobody fills it in here, so the desk
        // could not have reached home past it.
        ASSERT_TRUE(reachesHome(desk, 20000ms)) << desk.complaints().toStdString();
        // Counted over both desks: one opening at the first and one at this.
        EXPECT_EQ(browser.opened, 2);
    }
}

} // namespace

#include "auth_pages_end_to_end_test.moc"
