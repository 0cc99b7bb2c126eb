// The route table in every sign-in state, the path retraced, the blocked page, the links and the
// shell's branches.

#include "window/app_window_fixture.h"

namespace windowtest {
namespace {

// Where each location of the table leads in each state (paths filled in; "=" stays).
struct Expected {
    const char *location;
    QVariant extra;
    const char *signedOut;
    const char *signedIn;
    const char *guest;
    const char *expired;
};

const std::vector<Expected> &expectations()
{
    static const std::vector<Expected> table {
        {"/welcome", {}, "/login", "/home", "/home", "/login"},
        {"/protect-account", {}, "/login", "/home", "/guest/create-account", "/login"},
        {"/setting", {}, "/login", "/settings", "/settings", "/login"},
        {"/tenant-management", {}, "/login", "/tenants", "/tenants", "/login"},
        {"/bottomNav", QVariantMap {{"initialIndex", 2}}, "/login", "/reminders", "/reminders", "/login"},
        {"/dashboard", {}, "/login", "/home", "/home", "/login"},
        {"/home", QVariantMap {{"initialTabIndex", 4}}, "/login", "/settings", "/settings", "/login"},
        {"/home", {}, "/login", "/home", "/home", "/login"},
        {"/login", {}, "=", "/home", "/home", "="},
        {"/privacy-policy", {}, "=", "=", "=", "="},
        {"/guest/account-options", {}, "/login", "/home", "=", "/login"},
        // Only a Google sign-in waiting for its profile stays on it.
        {"/google-profile", {}, "/login", "/home", "/home", "/login"},
        {"/tenants", {}, "/login", "=", "=", "/login"},
        {"/nowhere", {}, "/login", "=", "=", "/login"},
    };
    return table;
}

const char *expectedFor(const Expected &row, Session session)
{
    switch (session) {
    case Session::signedOut:
        return row.signedOut;
    case Session::signedIn:
        return row.signedIn;
    case Session::guest:
        return row.guest;
    case Session::expired:
        return row.expired;
    }
    return "";
}

class AppWindowSessionTest : public AppWindowTest, public ::testing::WithParamInterface<Session> { };

// The first page the splash leads to, the redirects of every location, and every page route of
// the table showing its page.
TEST_P(AppWindowSessionTest, TheRouteTableHoldsForTheSession)
{
    const Session session = GetParam();
    start(session);
    const bool signedIn = session == Session::signedIn || session == Session::guest;
    EXPECT_EQ(router().location(), signedIn ? QStringLiteral("/home") : QStringLiteral("/login"));
    const auth::AuthState state = m_registry.get<auth::AuthBloc>()->state();
    EXPECT_EQ(std::holds_alternative<auth::AuthSuccess>(state), signedIn)
        << core::heldTypeName(state).toStdString();
    // The expired session was told as such (the sign-in page may take the state on from there).
    if (session == Session::expired) {
        EXPECT_TRUE(m_authStates.contains(QStringLiteral("AuthSessionExpired")))
            << m_authStates.join(QStringLiteral(", ")).toStdString();
    }

    for (const Expected &row : expectations()) {
        const QString location = QString::fromLatin1(row.location);
        const QString wanted = QString::fromLatin1(expectedFor(row, session));
        EXPECT_EQ(open(location, row.extra), wanted == QStringLiteral("=") ? location : wanted)
            << sessionName(session) << ": " << row.location;
        // Whatever the location, something is on screen.
        EXPECT_FALSE(shownPage().isEmpty()) << row.location;
    }

    // Every page of the table shows where the guard lets the user stay; a page whose required
    // extra is not given is not built and the user lands elsewhere.
    // Every page signed in declares what its reads depend on, but the help page, which reads nothing
    // (its contacts are the program's own).
    const QStringList readsNothing {QStringLiteral("/help-support")};
    QStringList undeclared;
    for (const auto &route : router().routes()) {
        if (!route->page || route->path == QStringLiteral("/splash"))
            continue;
        QMap<QString, QString> parameters;
        for (const QString &segment : route->path.split(QLatin1Char('/')))
            if (segment.startsWith(QLatin1Char(':')))
                parameters.insert(segment.mid(1), QStringLiteral("sample-%1").arg(parameters.size()));
        const QString location = routing::fillRoutePath(route->path, parameters);
        // A location of the table above has its own expectation.
        if (std::ranges::any_of(expectations(),
                [&](const Expected &row) { return QString::fromLatin1(row.location) == location; }))
            continue;
        const QString landed = open(location);
        if (!route->requiredExtras.empty()) {
            EXPECT_NE(landed, location) << route->path.toStdString();
            continue;
        }
        const bool guarded = auth::AuthRedirect::isPublic(route->path) ? signedIn : !signedIn;
        if (!guarded && !route->redirect) {
            EXPECT_EQ(landed, location) << sessionName(session) << ": " << route->path.toStdString();
            EXPECT_EQ(router().currentPage()->property("routeLocation").toString(), location);
            if (session == Session::signedIn && landed == location
                && !router().currentPage()->findChild<routing::PageReads *>()
                && !readsNothing.contains(route->path))
                undeclared << route->path;
        }
    }
    EXPECT_TRUE(undeclared.isEmpty()) << undeclared.join(QStringLiteral(" ")).toStdString();

    // The pages that read the workspace's data declare what their reads depend on, so that a change
    // made elsewhere reaches them.
    if (session == Session::signedIn) {
        for (const char *location :
            {"/home", "/properties", "/reminders", "/tenants", "/expenses", "/issues", "/owners"}) {
            ASSERT_EQ(open(QString::fromLatin1(location)), QString::fromLatin1(location));
            QWidget *page = router().currentPage();
            EXPECT_TRUE(page && page->findChild<routing::PageReads *>()) << location;
        }
    }

    // The splash again: it shows (the guard decides at once) and leads on by itself.
    router().go(QStringLiteral("/splash"));
    EXPECT_EQ(router().location(), QStringLiteral("/splash"));
    EXPECT_EQ(shownPage(), QStringLiteral("splashScreen"));
    EXPECT_TRUE(waitUntil([&] { return router().location() != QStringLiteral("/splash"); }, 15s));
}

INSTANTIATE_TEST_SUITE_P(Sessions, AppWindowSessionTest,
    ::testing::Values(Session::signedOut, Session::signedIn, Session::guest, Session::expired),
    [](const ::testing::TestParamInfo<Session> &info) {
        return std::string(sessionName(info.param)) == "signed out" ? std::string("signedOut")
            : std::string(sessionName(info.param)) == "signed in"   ? std::string("signedIn")
                                                                    : std::string(sessionName(info.param));
    });

// Back and forward, from the keyboard as from the router, retrace the locations visited; the
// shell's branches are where they were left.
TEST_F(AppWindowTest, BackAndForwardRetraceThePath)
{
    start(Session::signedIn);
    m_window->activateWindow();
    const bool active = QTest::qWaitForWindowActive(m_window.get());
    const QStringList path {"/home", "/properties", "/tenants", "/settings"};
    for (const QString &location : path.mid(1))
        ASSERT_EQ(open(location), location);
    EXPECT_EQ(router().currentBranch(), int(routing::MainShellBranch::settings));

    QStringList back;
    for (int i = 0; i < 3; ++i) {
        router().back();
        settle();
        back.append(router().location());
    }
    EXPECT_EQ(back, (QStringList {"/tenants", "/properties", "/home"}));
    QStringList forward;
    for (int i = 0; i < 3; ++i) {
        router().forward();
        settle();
        forward.append(router().location());
    }
    EXPECT_EQ(forward, (QStringList {"/properties", "/tenants", "/settings"}));

    // Alt+Left and Alt+Right in the window do the same.
    ASSERT_TRUE(active);
    QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::AltModifier);
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/tenants"));
    QTest::keyClick(m_window.get(), Qt::Key_Right, Qt::AltModifier);
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/settings"));
}

// The program comes back with the backend session of the last run, so the watch of the user's row
// works: an administrator blocks the user and the router's guard, run again on the new state, shows
// the blocked page with the reason.
TEST_F(AppWindowTest, ABlockedUserIsLedToTheBlockedPage)
{
    start(Session::signedIn);
    const std::optional<store::AuthSession> &session = m_registry.get<store::BackendClient>()->session();
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->user.id, m_userId);
    // The block is told again until the watch of the user's row, joining its channel, hears it.
    const auto blocked = [&] { return router().location().startsWith(QStringLiteral("/blocked")); };
    for (int attempt = 0; attempt < 8 && !blocked(); ++attempt) {
        ASSERT_TRUE(backend::setUserBlocked(m_server->context(), m_userId, false, std::nullopt));
        ASSERT_TRUE(
            backend::setUserBlocked(m_server->context(), m_userId, true, QStringLiteral("Unpaid invoice")));
        waitUntil(blocked, 1500ms);
    }
    ASSERT_TRUE(blocked()) << router().location().toStdString();
    EXPECT_EQ(router().location(), QStringLiteral("/blocked?message=Unpaid%20invoice"));
    // Nowhere else to go while blocked.
    EXPECT_EQ(open(QStringLiteral("/home")), QStringLiteral("/blocked?message=Unpaid%20invoice"));
}

// A link that reaches the running program (at start or from a later start) goes through the same
// router and its guard.
TEST_F(AppWindowTest, LinksReachTheRouter)
{
    start(Session::signedOut);
    open(QStringLiteral("/privacy-policy"));
    // An invitation without its tokens leads to the sign-in page.
    m_links.arrive(QUrl(QStringLiteral("com.tavenor.app://auth/callback#type=invite")));
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/login"));
}

// The shell as a person uses it: the rail's items, the phone bar's slots and the branch navigation
// that other screens call lead to the branches of the real route table.
TEST_F(AppWindowTest, TheRailAndThePhoneBarLeadToTheBranches)
{
    start(Session::signedIn);
    ASSERT_EQ(router().location(), QStringLiteral("/home"));
    auto *shell = m_app->findChild<QWidget *>(QStringLiteral("mainShell"));
    ASSERT_NE(shell, nullptr);
    struct Step {
        const char *control;
        const char *location;
    };
    for (const Step step : {Step {"rail_item_4", "/tenants"}, Step {"rail_item_7", "/owners"},
             Step {"rail_item_8", "/settings"}, Step {"rail_item_0", "/home"}}) {
        auto *button = shell->findChild<QAbstractButton *>(QString::fromUtf8(step.control));
        ASSERT_NE(button, nullptr) << step.control;
        EXPECT_FALSE(button->accessibleName().isEmpty()) << step.control;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        EXPECT_EQ(router().location(), QString::fromUtf8(step.location)) << step.control;
    }
    EXPECT_TRUE(NavigationService::instance().switchToTab(2));
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/reminders"));

    m_window->resize(400, 800);
    settle();
    auto *properties = shell->findChild<QAbstractButton *>(QStringLiteral("phone-nav-properties"));
    ASSERT_NE(properties, nullptr);
    ASSERT_TRUE(waitUntil([&] { return properties->isVisible(); }));
    QTest::mouseClick(properties, Qt::LeftButton);
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/properties"));
}

} // namespace
} // namespace windowtest
