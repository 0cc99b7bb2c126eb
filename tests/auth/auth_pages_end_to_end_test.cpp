// The account pages in the real window, as a person uses them: the application started with its
// real registrations against a stand-in backend on 127.0.0.1, every control found by its accessible
// name, clicked and typed into; the codes read from the stand-in's mail outbox. Each step's screen
// goes to the screens folder, narrow and wide, light and dark, English and Amharic.

#include "account_rules.h"
#include "config/router/router.h"
#include "core/in_memory_secure_storage.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/crafted_toast.h"
#include "core/service_registry.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/home/data/dependency_injection.h"
#include "features/home/presentation/feature_dependencies.h"
#include "features/home/presentation/my_app.h"
#include "features/settings/presentation/settings_bloc.h"
#include "i18n/translations.h"
#include "log_capture.h"
#include "store/maintenance/performance_indexes.h"
#include "store/network_http_transport.h"
#include "store/vadar_repository.h"

#include "support/event_loop.h"
#include "support/mail_outbox_reader.h"
#include "support/stand_in_backend.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr char pagesPublicKey[] = "pages-test-key";
constexpr char pagesJwtSecret[] = "pages-test-secret-pages-test-secret-pages";

QString screensDirectory()
{
    const QByteArray env = qgetenv("TAVENOR_SCREENS_DIR");
    return env.isEmpty() ? QDir::temp().filePath(QStringLiteral("tavenor-screens"))
                         : QString::fromLocal8Bit(env);
}

// One start of the program on this computer: its own folders and secure store, the shared stand-in.
class Desk {
public:
    Desk(const QString &backendUrl, std::shared_ptr<core::SecureStorage> secure)
    {
        DependencySettings given;
        given.backendBaseUrl = backendUrl;
        given.publicKey = QString::fromLatin1(pagesPublicKey);
        given.preferencesFolder = folder.filePath(QStringLiteral("config"));
        given.storeFolder = folder.filePath(QStringLiteral("store"));
        given.quarantineFolder = folder.filePath(QStringLiteral("quarantine"));
        given.secureStorage = std::move(secure);
        given.transport = std::make_shared<store::NetworkHttpTransport>();
        given.indexInstaller = &indexes;
        given.featureGroups = home::featureInitializeDependencies;
        runTask(mainInitializeDependencies(registry, std::move(given)));
        app = std::make_unique<home::MyApp>(registry, nullptr);
        QObject::connect(&app->authBloc(), &core::ControllerBase::stateChanged, app.get(),
            [this] { authStates << core::heldTypeName(app->authBloc().state()); });
        app->resize(1280, 720);
        app->show();
    }
    ~Desk()
    {
        app.reset();
        drainEvents();
        registry.reset();
        drainEvents();
        store::VadarRepository::resetForTesting();
    }

    QWidget *page() { return app->router().currentPage(); }
    QString pageName()
    {
        QWidget *shown = page();
        return shown ? shown->objectName() : QString();
    }
    bool waitForPage(const QString &name, std::chrono::milliseconds limit = 15000ms)
    {
        return waitUntil([&] { return pageName() == name && !app->router().isNavigating(); }, limit);
    }

    template<class T>
    T *named(const QString &name)
    {
        QWidget *root = page();
        if (!root)
            return nullptr;
        for (T *found : root->findChildren<T *>())
            if (found->accessibleName() == name && found->isVisible())
                return found;
        return nullptr;
    }
    void type(const QString &field, const QString &text)
    {
        auto *edit = named<QLineEdit>(field);
        ASSERT_NE(edit, nullptr) << field.toStdString() << " on " << pageName().toStdString() << ": "
                                 << editors().toStdString();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    QString editors()
    {
        QStringList names;
        if (QWidget *root = page())
            for (QLineEdit *edit : root->findChildren<QLineEdit *>())
                names << edit->accessibleName()
                        + (edit->isVisible() ? QString() : QStringLiteral(" (hidden)"));
        return names.join(QStringLiteral(", "));
    }
    void click(const QString &button)
    {
        auto *found = named<QAbstractButton>(button);
        ASSERT_NE(found, nullptr) << button.toStdString() << " on " << pageName().toStdString();
        QTest::mouseClick(found, Qt::LeftButton);
    }
    // What the page says is wrong: the fields' errors and the last toast.
    QString complaints()
    {
        QStringList said;
        if (QWidget *root = page())
            for (core::CraftedTextFormField *field : root->findChildren<core::CraftedTextFormField *>())
                if (!field->errorText().isEmpty())
                    said << field->errorText();
        said << toast();
        return pageName() + QStringLiteral(" (") + core::heldTypeName(app->authBloc().state())
            + (app->authBloc().isIdle() ? QStringLiteral(" idle") : QStringLiteral(" busy"))
            + QStringLiteral(") [") + authStates.join(u' ') + QStringLiteral("]: ")
            + said.join(QStringLiteral(" | "));
    }
    QString toast()
    {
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
                    waitUntil([] { return false; }, 350ms);
                    const QString file
                        = QStringLiteral("%1-%2-%3-%4.png")
                              .arg(name,
                                  size.width() < 600 ? QStringLiteral("narrow") : QStringLiteral("wide"),
                                  mode == core::ThemeMode::dark ? QStringLiteral("dark")
                                                                : QStringLiteral("light"),
                                  language);
                    EXPECT_TRUE(app->grab().save(dir.filePath(file))) << file.toStdString();
                }
            }
        }
        looks.add(settings::ChangeLanguage {QStringLiteral("en")});
        looks.add(settings::ChangeThemeMode {core::ThemeMode::light});
        waitUntil([&] { return LocaleSettings::instance().current().locale() == AppLocale::en; }, 3000ms);
        app->resize(1280, 720);
        drainEvents();
    }

    QTemporaryDir folder;
    core::FakeClock clock;
    store::PerformanceIndexInstaller indexes {clock};
    core::ServiceRegistry registry;
    std::unique_ptr<home::MyApp> app;
    QStringList authStates;
};

class AuthPagesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(serverFolder.isValid());
        server = std::make_unique<backend::BackendServer>(
            standInOptions(serverFolder.path(), pagesPublicKey, pagesJwtSecret));
        ASSERT_TRUE(server->start());
    }
    void TearDown() override { drainEvents(); }

    QString code(const QString &email) const
    {
        return MailOutboxReader {server->context().outboxFolder()}.latestCode(email);
    }

    // A new account through the sign-up page and the mailed code, signed in at the dashboard.
    void signUp(Desk &desk, const QString &email, const QString &password)
    {
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage"))) << desk.pageName().toStdString();
        desk.click(QStringLiteral("Sign up"));
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("signupPage")));
        desk.type(QStringLiteral("First Name"), QStringLiteral("Selam"));
        desk.type(QStringLiteral("Last Name"), QStringLiteral("Bekele"));
        desk.type(QStringLiteral("Phone Number"), QStringLiteral("911234567"));
        desk.type(QStringLiteral("Email"), email);
        desk.type(QStringLiteral("Password"), password);
        desk.type(QStringLiteral("Confirm Password"), password);
        desk.click(QStringLiteral("Sign up"));
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("emailVerificationPage")))
            << desk.complaints().toStdString();
        desk.type(QStringLiteral("Verification code"), code(email));
        ASSERT_TRUE(waitUntil([&] { return desk.app->location() == QStringLiteral("/home"); }, 15000ms))
            << desk.complaints().toStdString();
    }

    QTemporaryDir serverFolder;
    std::unique_ptr<backend::BackendServer> server;
};

TEST_F(AuthPagesEndToEnd, SignUpVerifySignInRecoverAndStartAsGuest)
{
    LogCapture log;
    const QString email = QStringLiteral("selam+desk@example.com");
    const QString password = QStringLiteral("First-pass 1");
    const QString newPassword = QStringLiteral("Second-pass 2");
    QStringList secrets {password, newPassword};

    {
        // A new landlord: the splash leads to the sign-in page, and on to sign-up.
        Desk desk(standInUrl(*server), std::make_shared<core::InMemorySecureStorage>());
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage"))) << desk.pageName().toStdString();
        EXPECT_EQ(desk.app->location(), QStringLiteral("/login"));
        desk.shoot(QStringLiteral("auth-sign-in"));
        desk.click(QStringLiteral("Sign up"));
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("signupPage")));
        desk.type(QStringLiteral("First Name"), QStringLiteral("Selam"));
        desk.type(QStringLiteral("Last Name"), QStringLiteral("Bekele"));
        desk.type(QStringLiteral("Phone Number"), QStringLiteral("911234567"));
        desk.type(QStringLiteral("Email"), email);
        desk.type(QStringLiteral("Password"), password);
        desk.type(QStringLiteral("Confirm Password"), password);
        desk.shoot(QStringLiteral("auth-sign-up"));
        desk.click(QStringLiteral("Sign up"));

        // The code from the mail, typed in: the account is verified and signed in at once.
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("emailVerificationPage")))
            << desk.complaints().toStdString();
        const QString mailed = code(email);
        ASSERT_EQ(mailed.size(), 6);
        secrets << mailed;
        desk.shoot(QStringLiteral("auth-email-verification"));
        desk.type(QStringLiteral("Verification code"), mailed);
        ASSERT_TRUE(waitUntil([&] { return desk.app->location() == QStringLiteral("/home"); }, 15000ms))
            << desk.app->location().toStdString() << " " << desk.complaints().toStdString();
    }
    {
        // Another computer: a wrong password is refused with the backend's word, the form kept.
        Desk desk(standInUrl(*server), std::make_shared<core::InMemorySecureStorage>());
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage")));
        desk.type(QStringLiteral("Email"), email);
        desk.type(QStringLiteral("Password"), QStringLiteral("not-the-password"));
        desk.click(QStringLiteral("Sign In"));
        ASSERT_TRUE(waitUntil([&] { return !desk.toast().isEmpty(); }, 10000ms));
        EXPECT_EQ(desk.pageName(), QStringLiteral("loginPage"));
        EXPECT_EQ(desk.named<QLineEdit>(QStringLiteral("Email"))->text(), email);
        desk.shoot(QStringLiteral("auth-sign-in-refused"));

        // Forgotten: the recovery code, then a new password, then back to sign in with it.
        desk.click(QStringLiteral("Forgot Password?"));
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("forgotPasswordPage")));
        desk.type(QStringLiteral("Email"), email);
        desk.shoot(QStringLiteral("auth-forgot-password"));
        desk.click(QStringLiteral("Submit"));
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("emailVerificationPage")))
            << desk.complaints().toStdString();
        const QString recovery = code(email);
        ASSERT_EQ(recovery.size(), 6);
        secrets << recovery;
        desk.type(QStringLiteral("Verification code"), recovery);
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("resetPasswordPage"))) << desk.complaints().toStdString();
        desk.type(QStringLiteral("New Password"), newPassword);
        desk.type(QStringLiteral("Confirm New Password"), newPassword);
        desk.shoot(QStringLiteral("auth-reset-password"));
        desk.click(QStringLiteral("Reset Password"));
        ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage"))) << desk.complaints().toStdString();
        desk.type(QStringLiteral("Email"), email);
        desk.type(QStringLiteral("Password"), newPassword);
        desk.click(QStringLiteral("Sign In"));
        ASSERT_TRUE(waitUntil([&] { return desk.app->location() == QStringLiteral("/home"); }, 15000ms))
            << desk.complaints().toStdString();

        // An administrator blocks the account: the window shows why, and only the ways out.
        const auto user = desk.app->authBloc().session().user();
        ASSERT_TRUE(user);
        bool blocked = false;
        for (int attempt = 0; attempt < 5 && !blocked; ++attempt) {
            // The watch of the user's row may still be subscribing: the change is made again.
            ASSERT_TRUE(backend::setUserBlocked(server->context(), user->userId, attempt % 2 == 0,
                attempt % 2 == 0 ? std::optional<QString>(QStringLiteral("Unpaid invoice")) : std::nullopt));
            blocked = desk.waitForPage(QStringLiteral("blockedUserScreen"), 3000ms);
        }
        ASSERT_TRUE(blocked) << desk.complaints().toStdString();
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
        ASSERT_TRUE(waitUntil([&] { return desk.app->location() == QStringLiteral("/home"); }, 15000ms))
            << desk.complaints().toStdString();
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
        EXPECT_EQ(desk.pageName(), QStringLiteral("acceptInvitePage"));
        desk.shoot(QStringLiteral("auth-accept-invite"));
    }
    const QString logged = log.all();
    for (const QString &secret : secrets)
        EXPECT_FALSE(logged.contains(secret)) << "logged: " << secret.toStdString();
}

// What a control in the whole window is called, sheets and the rail included.
template<class T>
T *inWindow(QWidget &window, const QString &name)
{
    for (T *found : window.findChildren<T *>())
        if (found->accessibleName() == name && found->isVisible())
            return found;
    return nullptr;
}

TEST_F(AuthPagesEndToEnd, APasswordChangedInTheSettingsSheetIsTheOneThatSignsInAfterSigningOut)
{
    LogCapture log;
    const QString email = QStringLiteral("abebe+settings@example.com");
    const QString password = QStringLiteral("First-pass 1");
    const QString changed = QStringLiteral("Changed-pass 3");
    Desk desk(standInUrl(*server), std::make_shared<core::InMemorySecureStorage>());
    ASSERT_NO_FATAL_FAILURE(signUp(desk, email, password));

    QWidget &window = *desk.app;
    auto *settings = inWindow<QAbstractButton>(window, QStringLiteral("Settings"));
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(settings, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return desk.app->location() == QStringLiteral("/settings"); }, 10000ms));
    ASSERT_TRUE(
        waitUntil([&] { return inWindow<QWidget>(window, QStringLiteral("Change Password")); }, 10000ms));
    QTest::mouseClick(inWindow<QWidget>(window, QStringLiteral("Change Password")), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return inWindow<QLineEdit>(window, QStringLiteral("Current Password")); }, 10000ms));
    const auto type = [&](const QString &field, const QString &text) {
        QLineEdit *edit = inWindow<QLineEdit>(window, field);
        ASSERT_NE(edit, nullptr) << field.toStdString();
        edit->setFocus();
        QTest::keyClicks(edit, text);
    };
    // The backend refuses a wrong current password; the sheet stays with what was typed.
    type(QStringLiteral("Current Password"), QStringLiteral("not-it"));
    type(QStringLiteral("New Password"), changed);
    type(QStringLiteral("Confirm New Password"), changed);
    QTest::keyClick(inWindow<QLineEdit>(window, QStringLiteral("Confirm New Password")), Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] {
            return desk.complaints().contains(QStringLiteral("AuthFailure"))
                && std::holds_alternative<auth::AuthSuccess>(desk.app->authBloc().state())
                && desk.app->authBloc().isIdle();
        },
        10000ms))
        << desk.complaints().toStdString();
    drainEvents();
    EXPECT_EQ(desk.app->location(), QStringLiteral("/settings")) << "a refused change signs no one out";
    ASSERT_NE(inWindow<QLineEdit>(window, QStringLiteral("New Password")), nullptr);
    EXPECT_EQ(inWindow<QLineEdit>(window, QStringLiteral("New Password"))->text(), changed);
    core::CraftedToast::dismissCurrent();
    QLineEdit *current = inWindow<QLineEdit>(window, QStringLiteral("Current Password"));
    current->selectAll();
    QTest::keyClicks(current, password);
    QTest::keyClick(inWindow<QLineEdit>(window, QStringLiteral("Confirm New Password")), Qt::Key_Return);
    ASSERT_TRUE(
        waitUntil([&] { return desk.toast() == QStringLiteral("Password changed successfully"); }, 15000ms))
        << desk.complaints().toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return !inWindow<QLineEdit>(window, QStringLiteral("Current Password")); }, 5000ms))
        << "the sheet closes";

    // Signed out and in again: the new password is the one.
    auto *signOut = inWindow<QAbstractButton>(window, QStringLiteral("Sign Out"));
    ASSERT_NE(signOut, nullptr);
    QTest::mouseClick(signOut, Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return inWindow<QAbstractButton>(window, QStringLiteral("Logout")); }, 5000ms));
    QTest::mouseClick(inWindow<QAbstractButton>(window, QStringLiteral("Logout")), Qt::LeftButton);
    ASSERT_TRUE(desk.waitForPage(QStringLiteral("loginPage"))) << desk.complaints().toStdString();
    desk.type(QStringLiteral("Email"), email);
    desk.type(QStringLiteral("Password"), changed);
    desk.click(QStringLiteral("Sign In"));
    ASSERT_TRUE(waitUntil([&] { return desk.app->location() == QStringLiteral("/home"); }, 15000ms))
        << desk.complaints().toStdString();
    const QString logged = log.all();
    for (const QString &secret : {password, changed})
        EXPECT_FALSE(logged.contains(secret)) << "logged: " << secret.toStdString();
}

} // namespace
