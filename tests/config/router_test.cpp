/*
 * Runs a Router over a small route table built by each case and checks where a navigation ends,
 * which page is shown and what stays in the stacks and the history. The fixture registers label
 * pages named after their path, navigates, waits until the router is idle and reads the name of
 * the shown page back. Redirects are coroutines, so a navigation can end after go() has returned,
 * and reading the location too early would show the old one. Two cases at the start need no router
 * and check the building and matching of paths and the typed reading of extras.
 */
#include "config/router/page_subscription.h"
#include "config/router/router.h"
#include "core/controller.h"
#include "core/local_crash_reporter.h"
#include "core/service_registry.h"
#include "features/dashboard/dashboard_module.h"
#include "features/home/presentation/shell_routes.h"
#include "support/event_loop.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace {

using routing::RouteDefinition;
using routing::Router;
using routing::RouteState;

// A page that only says where it is.
routing::PageFactory labelPage(const QString &name)
{
    // The object name is fixed when the route is registered and the text comes from the request,
    // so a case can recognise the page by its route even when the location carries more than the
    // path.
    return [name](const routing::PageRequest &request) {
        auto *page = new QLabel(request.route.location, request.parent);
        page->setObjectName(name);
        return page;
    };
}

class RouterTest : public ::testing::Test {
protected:
    RouterTest() : m_environment(LocaleSettings::instance(), Theme {}), m_router(m_registry, m_environment)
    {
        m_router.view()->resize(800, 600);
    }

    // Without a branch the route stands outside the shell, as /ledger and /login do below. With a
    // parent the page is stacked on the parent's page, and that parent must already be in the
    // table.
    void addPage(
        const QString &path, std::optional<routing::MainShellBranch> branch = {}, QString parent = {})
    {
        RouteDefinition route;
        route.path = path;
        route.branch = branch;
        route.parentPath = std::move(parent);
        route.page = labelPage(path);
        m_router.addRoute(std::move(route));
    }

    // Gives an empty string when there is no page, so a comparison fails instead of following a
    // null pointer.
    QString shown() const
    {
        QWidget *page = m_router.currentPage();
        return page ? page->objectName() : QString();
    }

    // ASSERT_TRUE returns only from this helper, so after a timeout the failure is recorded and
    // the calling case runs on.
    void goAndSettle(const QString &location, const QVariant &extra = {})
    {
        m_router.go(location, extra);
        ASSERT_TRUE(waitUntil([&] { return !m_router.isNavigating(); }));
    }

    // The router is constructed from the registry and the environment, so both must be declared
    // before it.
    core::ServiceRegistry m_registry;
    routing::PageEnvironment m_environment;
    Router m_router;
};

TEST(RoutePathsTest, BuildsTheLocationsOtherScreensUse)
{
    using namespace routing::RoutePaths;
    // Indexes 0 to 7 have a tab each; -1 and 8 lie just outside and lead to /home like index 0.
    const std::vector<std::pair<int, QString>> branches {{-1, "/home"}, {0, "/home"}, {1, "/properties"},
        {2, "/reminders"}, {3, "/tenants"}, {4, "/settings"}, {5, "/expenses"}, {6, "/issues"},
        {7, "/owners"}, {8, "/home"}};
    for (const auto &[index, location] : branches)
        EXPECT_EQ(mainShellLocationForIndex(index), location) << index;
    // The id is percent-encoded as a single segment: the slash in "x y/z" becomes %2F, so it
    // cannot split the path.
    EXPECT_EQ(tenantEdit(QStringLiteral("x y/z")), QStringLiteral("/tenants/x%20y%2Fz/edit"));
    EXPECT_EQ(tenantContracts(QStringLiteral("a?b")), QStringLiteral("/tenants/a%3Fb/contracts"));
    EXPECT_EQ(branchOfPath(QStringLiteral("/tenants/7/edit")), routing::MainShellBranch::tenants);
    EXPECT_EQ(branchOfPath(QStringLiteral("/owners")), routing::MainShellBranch::owners);
    // "/homework" starts with the letters of "/home" but is a different segment, so a plain prefix
    // comparison would wrongly give a branch here.
    EXPECT_EQ(branchOfPath(QStringLiteral("/homework")), std::nullopt);
    EXPECT_EQ(branchOfPath(QStringLiteral("/login")), std::nullopt);
}

TEST(RouteStateTest, ReadsPathQueryAndTypedExtras)
{
    // Matching undoes the encoding of tenantEdit. The path has to be split before it is decoded,
    // or x%20y%2Fz would become two segments and the path would have four against the three of the
    // pattern.
    const auto parameters = routing::matchRoutePath(
        QStringLiteral("/tenants/:tenantId/edit"), routing::RoutePaths::tenantEdit(QStringLiteral("x y/z")));
    ASSERT_TRUE(parameters);
    EXPECT_EQ(parameters->value(QStringLiteral("tenantId")), QStringLiteral("x y/z"));
    // Two segments cannot fill a pattern of three, so the parameter is not taken as empty.
    EXPECT_FALSE(
        routing::matchRoutePath(QStringLiteral("/tenants/:tenantId/edit"), QStringLiteral("/tenants/edit")));

    // %26 is an ampersand inside the value. It must be decoded after the query is split, or the
    // message would end at "Not paid ".
    const RouteState state = RouteState::parse(QStringLiteral("/blocked?message=Not%20paid%20%26%20late"),
        QVariantMap {{"count", 3}, {"text", "3"}, {"fraction", 3.5}, {"flag", true}});
    EXPECT_EQ(state.path, QStringLiteral("/blocked"));
    EXPECT_EQ(state.queryParameter(QStringLiteral("message")), QStringLiteral("Not paid & late"));
    EXPECT_EQ(state.queryParameter(QStringLiteral("other")), std::nullopt);
    // An index counts only when it was given as a whole number.
    EXPECT_EQ(state.integer(QStringLiteral("count")), 3);
    EXPECT_EQ(state.integer(QStringLiteral("text")), std::nullopt);
    EXPECT_EQ(state.integer(QStringLiteral("fraction")), std::nullopt);
    // The extra exists but is a number, and text() hands back the fallback instead of converting
    // it to "3".
    EXPECT_EQ(state.text(QStringLiteral("count"), QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_TRUE(state.flag(QStringLiteral("flag")));
    // An extra that is not a map, here a bare 7, reads as a map without the key.
    EXPECT_FALSE(RouteState::parse(QStringLiteral("/x"), 7).extraMap().contains(QStringLiteral("count")));
}

TEST_F(RouterTest, TheFramesRedirectsFollowTheTabIndex)
{
    // The case adds no route for /bottomNav or /dashboard itself, so this call has to provide
    // them.
    home::registerShellRoutes(m_router);
    RouteDefinition dashboard;
    dashboard.path = QStringLiteral("/home");
    dashboard.branch = routing::MainShellBranch::dashboard;
    dashboard.page = labelPage(QStringLiteral("dashboard"));
    // This redirect is why /home with a tab index can land on another tab, such as /settings for
    // index 4.
    dashboard.redirect = lease::dashboardRedirect;
    m_router.addRoute(std::move(dashboard));
    for (const char *path : {"/properties", "/reminders", "/tenants", "/settings"})
        addPage(QString::fromLatin1(path), routing::RoutePaths::branchOfPath(QString::fromLatin1(path)));

    struct Case {
        const char *location;
        QVariant extra;
        const char *lands;
    };
    // The two keys rank differently by route: /bottomNav with initialIndex 1 and initialTabIndex 3
    // goes to /properties, while /home with initialTabIndex 0 and initialIndex 2 stays at /home.
    // An index given as the string "2" is ignored, so that row ends at /home.
    const std::vector<Case> cases {
        {"/bottomNav", QVariantMap {{"initialIndex", 2}}, "/reminders"},
        {"/bottomNav", QVariantMap {{"initialTabIndex", 3}}, "/tenants"},
        {"/bottomNav", QVariantMap {{"initialIndex", 1}, {"initialTabIndex", 3}}, "/properties"},
        {"/bottomNav", QVariantMap {{"initialIndex", "2"}}, "/home"},
        {"/bottomNav", QVariant(), "/home"},
        {"/home", QVariantMap {{"initialTabIndex", 4}}, "/settings"},
        {"/home", QVariantMap {{"initialTabIndex", 0}, {"initialIndex", 2}}, "/home"},
        {"/home", QVariantMap {{"initialIndex", 2}}, "/reminders"},
        {"/dashboard", QVariant(), "/home"},
    };
    for (const Case &c : cases) {
        // Starting each row from /settings means that a row expecting another location cannot pass
        // because the router stayed where the row before left it.
        goAndSettle(QStringLiteral("/settings"));
        goAndSettle(QString::fromLatin1(c.location), c.extra);
        EXPECT_EQ(m_router.location(), QString::fromLatin1(c.lands)) << c.location;
    }
    EXPECT_EQ(m_router.currentBranch(), 0);
    EXPECT_EQ(shown(), QStringLiteral("dashboard"));
}

// A page whose required extra is missing or of the wrong kind is not built: the router goes on to
// the route's fallback (which the sign-in guard then judges) instead.
TEST_F(RouterTest, ARouteWithoutItsRequiredExtraFallsBack)
{
    addPage(QStringLiteral("/home"), routing::MainShellBranch::dashboard);
    RouteDefinition details;
    details.path = QStringLiteral("/property-details");
    details.page = labelPage(QStringLiteral("details"));
    // No extrasFallback is set on this route, and the rows below show that it then falls back to
    // /home.
    details.requiredExtras = {routing::RequiredExtra::text(QStringLiteral("propertyId"))};
    m_router.addRoute(std::move(details));
    RouteDefinition access;
    access.path = QStringLiteral("/user-access");
    access.page = labelPage(QStringLiteral("access"));
    // Here the extra as a whole must be a map, in contrast to the text required under one key
    // above.
    access.requiredExtras = {routing::RequiredExtra::of<QVariantMap>()};
    access.extrasFallback = QStringLiteral("/property-details");
    m_router.addRoute(std::move(access));

    struct Case {
        const char *location;
        QVariant extra;
        const char *shows;
    };
    // Only presence and type count: an empty propertyId is still text and the page is built, while
    // the number 7 is refused just like a missing key.
    const std::vector<Case> cases {
        {"/property-details", QVariantMap {{"propertyId", "p1"}}, "details"},
        {"/property-details", QVariantMap {{"propertyId", ""}}, "details"},
        {"/property-details", QVariantMap {{"propertyId", 7}}, "/home"},
        {"/property-details", QVariantMap {}, "/home"},
        {"/property-details", QVariant(), "/home"},
        // The fallback is judged like any location: here it lacks its own extra too.
        {"/user-access", QVariant(QStringLiteral("not a map")), "/home"},
    };
    for (const Case &c : cases) {
        goAndSettle(QStringLiteral("/home"));
        goAndSettle(QString::fromLatin1(c.location), c.extra);
        EXPECT_EQ(shown(), QString::fromLatin1(c.shows))
            << c.location << " " << c.extra.toString().toStdString();
    }
}

TEST_F(RouterTest, ARedirectLoopEndsOnAPageInsteadOfHanging)
{
    addPage(QStringLiteral("/a"));
    addPage(QStringLiteral("/b"));
    // Two kinds of endless redirect: /a and /b send to each other, while /chain never repeats a
    // location, so a check for locations already visited would not stop it.
    m_router.setRedirect([](const RouteState &state) -> QCoro::Task<std::optional<QString>> {
        if (state.path == QStringLiteral("/a"))
            co_return QStringLiteral("/b");
        if (state.path == QStringLiteral("/b"))
            co_return QStringLiteral("/a");
        // "/chain" has six characters, so mid(6) is the number behind it, and /chain0 leads to
        // /chain1 and so on.
        if (state.path.startsWith(QStringLiteral("/chain")))
            co_return QStringLiteral("/chain") + QString::number(state.path.mid(6).toInt() + 1);
        co_return std::nullopt;
    });
    goAndSettle(QStringLiteral("/a"));
    EXPECT_EQ(shown(), QStringLiteral("routeNotFoundPage"));
    goAndSettle(QStringLiteral("/chain0"));
    EXPECT_EQ(shown(), QStringLiteral("routeNotFoundPage"));
    // The router follows five redirects from /chain0 and then gives up. The location stays at the
    // last one reached, while the page shown is the not-found page.
    EXPECT_EQ(m_router.location(), QStringLiteral("/chain5"));
}

// Each branch keeps its own pages while another is shown; a page over the whole window covers the
// shell and leaves it as it was.
TEST_F(RouterTest, BranchesKeepTheirPagesAndPagesOverTheShellCoverIt)
{
    using routing::MainShellBranch;
    addPage(QStringLiteral("/properties"), MainShellBranch::properties);
    addPage(QStringLiteral("/property-setup"), MainShellBranch::properties);
    addPage(QStringLiteral("/tenants"), MainShellBranch::tenants);
    addPage(QStringLiteral("/expenses"), MainShellBranch::expenses);
    addPage(QStringLiteral("/expenses/new"), MainShellBranch::expenses, QStringLiteral("/expenses"));
    addPage(QStringLiteral("/ledger"));
    addPage(QStringLiteral("/login"));
    std::vector<bool> covered;
    QObject::connect(&m_router.observer(), &routing::RouteObserver::shellCoveredChanged,
        [&](bool value) { covered.push_back(value); });

    goAndSettle(QStringLiteral("/properties"));
    m_router.push(QStringLiteral("/property-setup"));
    // Kept to check by pointer that the same page comes back later, not a new one built for the
    // same route. No redirect is set in this case, and the stack is expected to be two deep as
    // soon as push() returns.
    QWidget *setup = m_router.currentPage();
    EXPECT_EQ(m_router.branchDepth(1), 2);
    m_router.goBranch(int(MainShellBranch::tenants));
    EXPECT_EQ(m_router.location(), QStringLiteral("/tenants"));
    // Coming back to a branch shows the page on top of its stack, here /property-setup, and not
    // its first page.
    m_router.goBranch(int(MainShellBranch::properties));
    EXPECT_EQ(m_router.currentPage(), setup);
    EXPECT_EQ(m_router.branchStack(1)->currentWidget(), setup);

    // A child route stands on its parent.
    goAndSettle(QStringLiteral("/expenses/new"));
    // One go() put two pages on the stack, /expenses and /expenses/new on top of it. The first
    // pop() therefore uncovers /expenses, and the second returns false because the last page of a
    // branch stays.
    EXPECT_EQ(m_router.branchDepth(int(MainShellBranch::expenses)), 2);
    EXPECT_TRUE(m_router.pop());
    EXPECT_EQ(m_router.location(), QStringLiteral("/expenses"));
    EXPECT_FALSE(m_router.pop());

    m_router.push(QStringLiteral("/ledger"));
    ASSERT_TRUE(waitUntil([&] { return !m_router.isNavigating(); }));
    // /ledger has no branch, so it lies over the shell and the branch below keeps its stack.
    EXPECT_TRUE(m_router.observer().shellCovered());
    EXPECT_TRUE(m_router.pop());
    EXPECT_EQ(m_router.location(), QStringLiteral("/expenses"));
    EXPECT_FALSE(m_router.observer().shellCovered());
    // The observer was connected before the first navigation, so this also shows that changing
    // branches and stacking pages inside the shell send no signal: one true for the push, one
    // false for the pop.
    EXPECT_EQ(covered, (std::vector<bool> {true, false}));

    // Going to a page outside the shell ends it; coming back starts its branches afresh.
    goAndSettle(QStringLiteral("/login"));
    // With the shell gone there is no current branch, which is reported as -1. goBranch() still
    // works and builds a new shell; a depth of 1 shows that the old /property-setup page is gone.
    EXPECT_FALSE(m_router.hasShell());
    EXPECT_EQ(m_router.currentBranch(), -1);
    m_router.goBranch(int(MainShellBranch::properties));
    ASSERT_TRUE(waitUntil([&] { return !m_router.isNavigating(); }));
    EXPECT_EQ(m_router.location(), QStringLiteral("/properties"));
    EXPECT_EQ(m_router.branchDepth(1), 1);
}

TEST_F(RouterTest, BackAndForwardRetraceThePath)
{
    addPage(QStringLiteral("/login"));
    addPage(QStringLiteral("/properties"), routing::MainShellBranch::properties);
    addPage(QStringLiteral("/property-setup"), routing::MainShellBranch::properties);
    addPage(QStringLiteral("/tenants"), routing::MainShellBranch::tenants);

    goAndSettle(QStringLiteral("/login"));
    goAndSettle(QStringLiteral("/properties"));
    // Kept to check on the way back that /properties shows this very page and was not built again.
    QWidget *catalogue = m_router.currentPage();
    m_router.push(QStringLiteral("/property-setup"));
    m_router.goBranch(int(routing::MainShellBranch::tenants));
    ASSERT_TRUE(waitUntil([&] { return !m_router.isNavigating(); }));
    // A go, a push and a change of branch each add one entry to the same history.
    const QStringList path {"/login", "/properties", "/property-setup", "/tenants"};
    EXPECT_EQ(m_router.history(), path);

    QStringList back;
    // Starts at /tenants and takes three steps. Each one waits until the router is idle, so the
    // location read belongs to that step.
    while (m_router.canGoBack()) {
        m_router.back();
        ASSERT_TRUE(waitUntil([&] { return !m_router.isNavigating(); }));
        back.append(m_router.location());
        // Back from a page pushed on it keeps the page below as it was.
        if (m_router.location() == QStringLiteral("/properties")) {
            EXPECT_EQ(m_router.currentPage(), catalogue);
        }
    }
    EXPECT_EQ(back, (QStringList {"/property-setup", "/properties", "/login"}));
    QStringList forward;
    while (m_router.canGoForward()) {
        m_router.forward();
        ASSERT_TRUE(waitUntil([&] { return !m_router.isNavigating(); }));
        forward.append(m_router.location());
    }
    EXPECT_EQ(forward, (QStringList {"/properties", "/property-setup", "/tenants"}));
    // Going back and forward moves the position within the history and leaves its entries alone.
    EXPECT_EQ(m_router.history(), path);

    // A new location after going back drops the locations ahead.
    m_router.back();
    m_router.back();
    ASSERT_TRUE(waitUntil([&] { return !m_router.isNavigating(); }));
    // The two steps back led from /tenants over /property-setup to /properties, so the new
    // location cuts off those two entries and follows directly after /properties.
    goAndSettle(QStringLiteral("/login"));
    EXPECT_EQ(m_router.history(), (QStringList {"/login", "/properties", "/login"}));
    EXPECT_FALSE(m_router.canGoForward());
}

TEST_F(RouterTest, AForgottenExtraIsNotHandedToThePageAgain)
{
    // Collects the password that each build of the page receives, so its length also tells how
    // often the page was built.
    QStringList given;
    RouteDefinition code;
    code.path = QStringLiteral("/email-verification");
    code.page = [&given](const routing::PageRequest &request) {
        given.append(request.route.text(QStringLiteral("password"), QStringLiteral("<none>")));
        return new QLabel(request.parent);
    };
    m_router.addRoute(std::move(code));
    addPage(QStringLiteral("/login"));
    goAndSettle(QStringLiteral("/email-verification"),
        QVariantMap {{QStringLiteral("email"), QStringLiteral("a@b.co")},
            {QStringLiteral("password"), QStringLiteral("pw")}});
    // Only the named key goes, from the entry in the history as well: going back later builds the
    // page a second time and finds no password, while the email is still there at this point.
    m_router.forgetExtra(QStringLiteral("password"));
    EXPECT_FALSE(m_router.state().hasExtra(QStringLiteral("password")));
    EXPECT_EQ(m_router.state().text(QStringLiteral("email")), QStringLiteral("a@b.co"));
    goAndSettle(QStringLiteral("/login"));
    m_router.back();
    ASSERT_TRUE(waitUntil([&] { return !m_router.isNavigating(); }));
    EXPECT_EQ(given, (QStringList {QStringLiteral("pw"), QStringLiteral("<none>")}));
}

// A redirect that waits (a status check) is superseded by a navigation started meanwhile; the
// refresh runs the guard again for the location shown.
TEST_F(RouterTest, AWaitingRedirectIsSupersededAndRefreshJudgesAgain)
{
    addPage(QStringLiteral("/slow"));
    addPage(QStringLiteral("/fast"));
    addPage(QStringLiteral("/login"));
    bool signedIn = true;
    // signedIn is captured by reference, so the case can change the guard's answer without setting
    // a new one. It must outlive any redirect still waiting.
    m_router.setRedirect([&signedIn](const RouteState &state) -> QCoro::Task<std::optional<QString>> {
        // Only /slow suspends, for 50 ms, which leaves time to start something else meanwhile.
        if (state.path == QStringLiteral("/slow")) {
            QTimer wait;
            wait.setSingleShot(true);
            wait.start(50);
            co_await wait;
        }
        // /login is let through, or a signed-out user would be sent from /login to /login again
        // and again.
        if (!signedIn && state.path != QStringLiteral("/login"))
            co_return QStringLiteral("/login");
        co_return std::nullopt;
    });
    QStringList shownLocations;
    QObject::connect(
        &m_router, &Router::locationChanged, [&](const QString &l) { shownLocations.append(l); });

    m_router.go(QStringLiteral("/slow"));
    EXPECT_TRUE(m_router.isNavigating());
    m_router.go(QStringLiteral("/fast"));
    ASSERT_TRUE(waitUntil([&] { return !m_router.isNavigating(); }));
    // The condition never holds, so this simply runs the event loop for 100 ms. That is long
    // enough for the 50 ms wait of /slow to end, and a navigation that had not been superseded
    // would then add /slow to the list.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(shownLocations, QStringList {"/fast"});

    signedIn = false;
    // Nothing navigates here; the guard is asked again about /fast and now answers /login.
    m_router.refresh();
    ASSERT_TRUE(waitUntil([&] { return !m_router.isNavigating(); }));
    EXPECT_EQ(m_router.location(), QStringLiteral("/login"));

    // A refresh while a navigation waits for its redirect (the sign-in check that changed the
    // state) does not supersede it: the navigation lands, then the guard judges it again.
    signedIn = true;
    m_router.go(QStringLiteral("/slow"));
    m_router.refresh();
    ASSERT_TRUE(waitUntil([&] { return !m_router.isNavigating(); }));
    EXPECT_EQ(m_router.location(), QStringLiteral("/slow"));
}

// A controller whose state starts at 0, the value the page must show before anything has changed.
class CountingController final : public core::Controller<int> {
public:
    CountingController() : core::Controller<int>(0) { }
    void set(int value) { setState(value); }
};

// A controller made for one page lives and closes with it; the page renders its state at once and
// on every change.
TEST_F(RouterTest, APagesOwnControllerClosesWithThePage)
{
    addPage(QStringLiteral("/home"), routing::MainShellBranch::dashboard);
    // A weak pointer lets the case watch the controller without keeping it alive.
    std::weak_ptr<CountingController> made;
    RouteDefinition ledger;
    ledger.path = QStringLiteral("/ledger");
    ledger.page = [&made](const routing::PageRequest &request) {
        auto controller = std::make_shared<CountingController>();
        made = controller;
        auto *page = new QLabel(request.parent);
        page->setObjectName(QStringLiteral("ledger"));
        // The local shared pointer ends with this factory, so own() is what keeps the controller
        // alive as long as the page.
        request.own(page, controller);
        // Delivers the current state during the call, which is why the label reads "0" before any
        // set().
        routing::subscribe(page, *controller, [page](int value) { page->setText(QString::number(value)); });
        return page;
    };
    m_router.addRoute(std::move(ledger));

    goAndSettle(QStringLiteral("/home"));
    m_router.push(QStringLiteral("/ledger"));
    auto *page = qobject_cast<QLabel *>(m_router.currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->text(), QStringLiteral("0"));
    std::shared_ptr<CountingController> controller = made.lock();
    ASSERT_TRUE(controller);
    controller->set(5);
    EXPECT_EQ(page->text(), QStringLiteral("5"));
    // The locked pointer is an owner too; if it were kept, the controller could not expire with
    // the page.
    controller.reset();

    EXPECT_TRUE(m_router.pop());
    drainEvents();
    // Qt may leave a deferred deletion pending when events are processed outside a running event
    // loop, so it is delivered explicitly before the controller is looked for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(made.expired());
}

// Every change of the page shown leaves a breadcrumb for crash reports, with where it came from.
TEST_F(RouterTest, NavigationsLeaveBreadcrumbs)
{
    auto reporter = std::make_shared<core::LocalCrashReporter>();
    core::CrashReporter::install(reporter);
    addPage(QStringLiteral("/login"));
    addPage(QStringLiteral("/home"), routing::MainShellBranch::dashboard);
    goAndSettle(QStringLiteral("/login"));
    goAndSettle(QStringLiteral("/home"));
    QStringList trail;
    // Other categories are skipped, so breadcrumbs left by other code do not disturb the
    // comparison.
    for (const core::Breadcrumb &crumb : reporter->breadcrumbTrail())
        if (crumb.category == QStringLiteral("navigation"))
            trail.append(QString::fromStdString(crumb.data.value("from", std::string()))
                + QStringLiteral(" > ") + crumb.message);
    // The first navigation has no page before it, so its "from" is empty and the line starts with
    // the separator.
    EXPECT_EQ(trail, (QStringList {" > /login", "/login > /home"}));
    // The reporter is installed for the whole process; a fresh one keeps later cases from writing
    // into this trail.
    core::CrashReporter::install(std::make_shared<core::LocalCrashReporter>());
}

// A page that moves on while it is being built: the router finishes showing it first, then goes on.
TEST_F(RouterTest, APageThatNavigatesWhileBuiltGoesOnAfterwards)
{
    addPage(QStringLiteral("/b"));
    RouteDefinition eager;
    eager.path = QStringLiteral("/a");
    eager.page = [](const routing::PageRequest &request) {
        // Called before the page even exists. The router must hold this request back until /a is
        // shown, so the signals come as /a and then /b.
        request.context.go(QStringLiteral("/b"));
        auto *page = new QLabel(request.parent);
        page->setObjectName(QStringLiteral("/a"));
        return page;
    };
    m_router.addRoute(std::move(eager));
    QStringList shownLocations;
    QObject::connect(
        &m_router, &Router::locationChanged, [&](const QString &l) { shownLocations.append(l); });
    goAndSettle(QStringLiteral("/a"));
    EXPECT_EQ(shownLocations, (QStringList {"/a", "/b"}));
    EXPECT_EQ(shown(), QStringLiteral("/b"));
}

TEST_F(RouterTest, TheTableRefusesASecondRouteOfOnePath)
{
    addPage(QStringLiteral("/a"));
    // The second part concerns parents: /b was never added, so a route that names it as its parent
    // is refused with the same exception.
    EXPECT_THROW(addPage(QStringLiteral("/a")), core::AppException);
    EXPECT_THROW(addPage(QStringLiteral("/b/new"), std::nullopt, QStringLiteral("/b")), core::AppException);
}

} // namespace
