/*
 * Drives the route guard and the refresh filter with tables of sign-in states. One helper turns a
 * plain description of a session into the callbacks the guard reads, runs a single redirect
 * decision and hands back the target with the number of status checks made. One table holds states
 * that are judged as they stand, where no check may run; another holds undecided states, where one
 * check must run before the decision. The last two tests offer state sequences to a filter and
 * compare the indexes of the states it let through.
 */
#include "features/auth/presentation/pages/auth_redirect.h"

#include "config/router/refresh_filter.h"

#include "support/event_loop.h"
#include "support/printers.h"

#include <gtest/gtest.h>

namespace {

using auth::AuthState;

// Table rows fill this aggregate by position, so the order of the fields matters. `{signedIn}`
// leaves the flags false and `settlesTo` empty, while `{googleLoading, false, true, true}` is a
// guest with a user and no pending details.
struct Situation {
    AuthState state;
    bool pendingGoogle = false;
    bool guest = false;
    bool user = false;
    // What the status check turns an undecided state into; none: it stays as it was.
    std::optional<AuthState> settlesTo;
};

// An empty `redirect` means that the guard leaves the location alone; `checks` counts the calls of
// `checkAuthStatus`.
struct Outcome {
    std::optional<QString> redirect;
    int checks = 0;
};

Outcome judge(Situation situation, const QString &location)
{
    // Shared between two callbacks: what the check writes here is what the guard gets when it asks
    // for the state again. Separate copies would hide the settled state from it.
    auto current = std::make_shared<AuthState>(situation.state);
    // Shared as well, because the source is moved into the guard and the count is still read here
    // after the decision.
    auto checks = std::make_shared<int>(0);
    auth::AuthRedirectSource source;
    source.state = [current] { return *current; };
    source.hasPendingGoogleDetails = [situation] { return situation.pendingGoogle; };
    source.isGuest = [situation] { return situation.guest; };
    source.hasUser = [situation] { return situation.user; };
    source.checkAuthStatus = [current, checks, situation]() -> QCoro::Task<> {
        ++*checks;
        // Without a settled state the check only counts itself, so a row such as "stays loading"
        // is judged as loading both before and after it.
        if (situation.settlesTo)
            *current = *situation.settlesTo;
        // Makes the lambda a coroutine, as its task return type needs; the body awaits nothing, so
        // the state has changed by the time the task is done.
        co_return;
    };
    const auth::AuthRedirect guard(std::move(source));
    Outcome outcome;
    outcome.redirect = runTask(guard.redirect(routing::RouteState::parse(location)));
    outcome.checks = *checks;
    return outcome;
}

const AuthState signedIn = auth::AuthSuccess {QStringLiteral("u1"), {}};
const AuthState signedOut = auth::AuthLogout {};
const AuthState expired = auth::AuthSessionExpired {QStringLiteral("Session expired")};
// The spaces and the ampersand are there to test escaping: the message must arrive as
// "Not%20paid%20%26%20late", since a bare "&" would end the `message` parameter early.
const AuthState blocked = auth::AuthBlocked {QStringLiteral("Not paid & late")};
const AuthState profile = auth::AuthGoogleProfileRequired {};
const AuthState googleLoading = auth::AuthGoogleLoading {};
const AuthState loading = auth::AuthLoading {};
// Marks "no redirect" in the tables. It has no leading slash, so it cannot be mistaken for one of
// the expected paths.
const QString stay = QStringLiteral("(stay)");

// Every kind of sign-in state against the locations whose rules differ.
TEST(AuthRedirectTest, EachStateLeadsWhereTheRulesSay)
{
    struct Case {
        const char *what;
        Situation situation;
        const char *location;
        QString lands;
    };
    const std::vector<Case> cases {
        {"signed in, sign-in page", {signedIn}, "/login", "/home"},
        {"signed in, privacy policy", {signedIn}, "/privacy-policy", stay},
        {"signed in, terms", {signedIn}, "/terms-service", stay},
        {"signed in, protected", {signedIn}, "/tenants", stay},
        {"signed in, unknown", {signedIn}, "/nowhere", stay},
        {"signed in, google profile", {signedIn}, "/google-profile", "/home"},
        {"signed out, protected", {signedOut}, "/tenants", "/login"},
        {"signed out, unknown", {signedOut}, "/nowhere", "/login"},
        {"signed out, guest options", {signedOut}, "/guest/account-options", "/login"},
        {"signed out, public", {signedOut}, "/signup", stay},
        {"signed out, splash", {signedOut}, "/splash", stay},
        {"signed out, create password", {signedOut}, "/create-password", stay},
        {"signed out, google profile", {signedOut}, "/google-profile", "/login"},
        {"failure, protected", {auth::AuthFailure {QStringLiteral("x")}}, "/home", "/login"},
        {"expired, protected", {expired}, "/home", "/login"},
        {"expired, public", {expired}, "/forgot-password", stay},
        {"expired, guest options", {expired}, "/guest/account-options", "/login"},
        {"blocked, protected", {blocked}, "/home", "/blocked?message=Not%20paid%20%26%20late"},
        {"blocked, splash", {blocked}, "/splash", "/blocked?message=Not%20paid%20%26%20late"},
        {"blocked, create password", {blocked}, "/create-password",
            "/blocked?message=Not%20paid%20%26%20late"},
        {"blocked, blocked page", {blocked}, "/blocked", stay},
        {"profile required, protected", {profile}, "/home", "/google-profile"},
        {"profile required, create password", {profile}, "/create-password", "/google-profile"},
        {"profile required, terms", {profile}, "/terms-service", stay},
        {"profile required, its page", {profile}, "/google-profile", stay},
        {"google with pending details", {googleLoading, true}, "/login", "/google-profile"},
        {"google without details, public", {googleLoading}, "/login", stay},
        {"google without details, splash", {googleLoading}, "/splash", stay},
        {"google without details, protected", {googleLoading}, "/home", "/login"},
        {"google without details, create password", {googleLoading}, "/create-password", stay},
        {"google of a guest with a user", {googleLoading, false, true, true}, "/home", stay},
        {"google of a guest without a user", {googleLoading, false, true, false}, "/home", "/login"},
    };
    for (const Case &c : cases) {
        const Outcome outcome = judge(c.situation, QString::fromLatin1(c.location));
        // An absent redirect becomes the marker, so one comparison covers both staying and moving;
        // `c.what` names the row that failed.
        EXPECT_EQ(outcome.redirect.value_or(stay), c.lands) << c.what;
        // These states count as decided, Google loading included, so the guard must answer from
        // the callbacks alone.
        EXPECT_EQ(outcome.checks, 0) << c.what;
    }
}

// An undecided state is settled by the status check first, then judged by what it became.
TEST(AuthRedirectTest, AnUndecidedStateIsCheckedFirst)
{
    struct Case {
        const char *what;
        Situation situation;
        const char *location;
        QString lands;
    };
    // A row that settles must spell out all three flags to reach the fifth field: `{loading,
    // false, false, false, blocked}` starts as loading and is blocked after the check.
    const std::vector<Case> cases {
        {"stays loading, protected", {loading}, "/tenants", "/login"},
        {"stays loading, public", {loading}, "/signup", stay},
        {"initial becomes signed in", {auth::AuthInitial {}, false, false, false, signedIn}, "/login",
            "/home"},
        {"initial becomes signed in, protected", {auth::AuthInitial {}, false, false, false, signedIn},
            "/tenants", stay},
        {"becomes blocked", {loading, false, false, false, blocked}, "/tenants",
            "/blocked?message=Not%20paid%20%26%20late"},
        {"becomes blocked on its page", {loading, false, false, false, blocked}, "/blocked", stay},
        {"becomes expired", {auth::AuthLoggingOut {}, false, false, false, expired}, "/home", "/login"},
        {"becomes expired, public", {auth::AuthLoggingOut {}, false, false, false, expired}, "/login", stay},
        // A refused account change of a signed-in user is no sign-out.
        {"failure of a signed-in user",
            {auth::AuthFailure {QStringLiteral("x")}, false, false, true, signedIn}, "/settings", stay},
        {"failure of a user whose session ended",
            {auth::AuthFailure {QStringLiteral("x")}, false, false, true, signedOut}, "/settings", "/login"},
    };
    for (const Case &c : cases) {
        const Outcome outcome = judge(c.situation, QString::fromLatin1(c.location));
        EXPECT_EQ(outcome.redirect.value_or(stay), c.lands) << c.what;
        // The count is one even where the check leaves the state undecided, so the guard does not
        // keep asking.
        EXPECT_EQ(outcome.checks, 1) << c.what;
    }
}

// The router is refreshed only by a decided state that differs from the last one that refreshed:
// success, loading, success refreshes once.
TEST(AuthRedirectTest, RefreshesOnlyOnANewDecidedState)
{
    const std::vector<AuthState> states {signedIn, loading, signedIn, auth::AuthLoggingOut {}, signedOut,
        signedOut, googleLoading, signedIn, blocked};
    // The filter remembers what it last let through, so a single instance has to see the whole
    // sequence in order.
    routing::RefreshFilter<AuthState> filter(auth::authStateRefreshes);
    std::vector<int> refreshed;
    for (std::size_t i = 0; i < states.size(); ++i)
        if (filter.offer(states[i]))
            refreshed.push_back(int(i));
    // Index 0 is new; 1 is undecided and 2 equals the last one let through; 3 is undecided, 4 is
    // new and 5 repeats it; 6 is undecided; 7 and 8 each differ from the one before.
    EXPECT_EQ(refreshed, (std::vector<int> {0, 4, 7, 8}));
}

// The sign-in page's remembered address loaded or forgotten leaves the route as it is: a refresh
// would check the session and ignore a Sign In pressed during the check.
TEST(AuthRedirectTest, TheRememberedAddressDoesNotRefreshTheRoute)
{
    const std::vector<AuthState> states {signedOut,
        auth::AuthRememberedCredentialsLoaded {QStringLiteral("a@example.com"), QString()},
        auth::AuthRememberedCredentialsCleared {}, signedIn};
    routing::RefreshFilter<AuthState> filter(auth::authStateRefreshes);
    std::vector<int> refreshed;
    for (std::size_t i = 0; i < states.size(); ++i)
        if (filter.offer(states[i]))
            refreshed.push_back(int(i));
    // Only the two decided states pass; the remembered-address states at 1 and 2 neither refresh
    // nor stop the sign-in at 3 from doing so.
    EXPECT_EQ(refreshed, (std::vector<int> {0, 3}));
}

} // namespace
