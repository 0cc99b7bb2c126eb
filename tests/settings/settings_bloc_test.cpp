/*
 * Runs SettingsBloc on its data source, repository and use cases over in-memory stores, so a
 * change can be checked both in the bloc's state and in what was saved. Tests send events through
 * run, which waits until the bloc is idle and returns the states emitted meanwhile. The
 * notification services are lambdas that count their calls, and the scheduling one also notes what
 * was stored at that moment and can be made to throw. The tests cover limits and saving, the
 * country and currency rules, the notification switch, and loading after a sign-in.
 */
#include "core/in_memory_secure_storage.h"
#include "core/preferences_store.h"
#include "features/settings/data/settings_local_data_source.h"
#include "features/settings/data/settings_repository_impl.h"
#include "features/settings/presentation/controllers/settings_bloc.h"

#include "support/event_loop.h"

#include <gtest/gtest.h>

using namespace settings;

namespace {

// Replaces the country lookup with three fixed entries. AQ has no currencies and an empty default,
// which is the case a country change must refuse. Other codes give nullopt, and that includes ET,
// the country of the default settings.
std::optional<core::Country> testCountry(const QString &code)
{
    if (code == u"KE")
        return core::Country {"KE", "Kenya", "+254", "", {{"KES", "Kenyan Shilling", "KSh"}}, "KES"};
    if (code == u"US")
        return core::Country {"US", "United States", "+1", "", {{"USD", "US Dollar", "$"}}, "USD"};
    if (code == u"AQ")
        return core::Country {"AQ", "Antarctica", "+672", "", {}, ""};
    return std::nullopt;
}

// Only the id matters to the load test, where it is compared with the last user id that was saved.
core::User signedIn(const QString &id)
{
    core::User user;
    user.userId = id;
    user.role = core::UserRole::landlord;
    return user;
}

class SettingsBlocTest : public ::testing::Test {
protected:
    // The fixture's members are fully constructed before SetUp runs, so make can hand them to the
    // bloc.
    void SetUp() override { bloc = make(); }

    // Builds a bloc on the fixture's own stores, so two blocs made in one test share the same
    // saved settings and append to the same states list. The country is the one the bloc starts
    // with, before anything is loaded.
    std::unique_ptr<SettingsBloc> make(std::optional<QString> country = std::nullopt)
    {
        SettingsBlocServices services;
        services.countryByCode = testCountry;
        services.requestNotificationRefresh = [this] { ++refreshes; };
        // The captured this lives in the lambda object, not in the coroutine's frame, so the bloc
        // must keep its services until a started task has ended.
        services.scheduleDueNotifications = [this](bool showImmediate) -> QCoro::Task<> {
            ++schedules;
            immediateSchedules += showImmediate ? 1 : 0;
            // Reads the store and not the bloc's state, which shows whether the flag was saved
            // before scheduling began.
            storedAtSchedule.push_back(runTask(local.getSettings()).notificationsEnabled);
            // The throw comes after the counting, so a failed attempt still raises schedules.
            if (failSchedule)
                throw std::runtime_error("no notification service");
            co_return;
        };
        services.cancelAllNotifications = [this]() -> QCoro::Task<> {
            ++cancels;
            // This makes the lambda a coroutine; without it the body would be a plain function
            // that ends without returning its Task.
            co_return;
        };
        auto made = std::make_unique<SettingsBloc>(
            std::move(services), getSettings, std::move(country), sessionData, updateSettings, session);
        // Moving the unique_ptr out on return leaves the bloc where it is, so raw stays valid, and
        // the connection ends when that bloc is destroyed.
        QObject::connect(made.get(), &core::ControllerBase::stateChanged,
            [this, raw = made.get()] { states.push_back(raw->state()); });
        return made;
    }

    // Sends one event and collects the states up to idle. The list is cleared first, so an empty
    // result means that this event emitted nothing. If the wait runs out, the test is marked as
    // failed but the states so far are still returned.
    std::vector<SettingsState> run(SettingsEvent event)
    {
        states.clear();
        bloc->add(std::move(event));
        EXPECT_TRUE(waitUntil([&] { return bloc->isIdle(); }));
        return states;
    }

    AppSettings stored() { return runTask(local.getSettings()); }
    // Writes past the bloc, whose state does not show the new values until a LoadSettings.
    void store(const AppSettings &value) { runTask(local.updateSettings(AppSettingsModel(value))); }

    // Members are initialised in the order they are declared, and local, repository, the use cases
    // and sessionData are each built from one above them, so the order must stay. Destruction runs
    // in reverse, so bloc goes before the stores it works on.
    core::InMemoryPreferencesStore preferences;
    SettingsLocalDataSourceImpl local {preferences};
    SettingsRepositoryImpl repository {local};
    GetSettings getSettings {repository};
    UpdateSettings updateSettings {repository};
    core::InMemorySecureStorage secure;
    core::AuthSessionDataSourceImpl sessionData {secure};
    core::UserSession session;
    int refreshes = 0;
    int schedules = 0;
    int immediateSchedules = 0;
    // What the stored document held when the scheduling started.
    std::vector<bool> storedAtSchedule;
    int cancels = 0;
    bool failSchedule = false;
    std::unique_ptr<SettingsBloc> bloc;
    std::vector<SettingsState> states;
};

} // namespace

TEST_F(SettingsBlocTest, EachChangeIsSavedWithALoadingStateAroundIt)
{
    const std::vector<SettingsState> seen = run(ChangeDueSoonDays {0});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].isLoading);
    // The requested 0 has been raised to the lower limit of 1 already in the loading state; the
    // second state follows once the save is over.
    EXPECT_EQ(seen[0].settings.dueSoonDays, 1);
    EXPECT_FALSE(seen[1].isLoading);
    EXPECT_EQ(stored().dueSoonDays, 1);
    run(ChangeDueSoonDays {99});
    // 99 is cut to the upper limit of 15.
    EXPECT_EQ(stored().dueSoonDays, 15);

    // The cases share one bloc and run in order, each on top of the last. The calendar toggle
    // counts on starting from off, and the EUR case needs the base currency still at ETB, so it
    // must stay ahead of the USD case.
    struct Case {
        SettingsEvent event;
        std::function<bool(const AppSettings &)> holds;
        const char *what;
    } cases[] = {
        {ChangeLanguage {"am"}, [](auto &s) { return s.preferredLanguage == "am"; }, "language"},
        {ChangeThemeMode {core::ThemeMode::dark},
            [](auto &s) { return s.themeMode == core::ThemeMode::dark; }, "theme mode"},
        {ChangeThemeColor {0xFF112233, 0xFF445566},
            [](auto &s) { return s.primaryColorLight == 0xFF112233 && s.primaryColorDark == 0xFF445566; },
            "colours"},
        {ChangeExactAccentColor {true}, [](auto &s) { return s.pinExactPrimary; }, "exact accent"},
        {ChangePropertyCardAccents {false}, [](auto &s) { return !s.propertyCardAccents; }, "accents"},
        {ChangePropertyCardStyle {core::PropertyCardStyle::classic},
            [](auto &s) { return s.propertyCardStyle == core::PropertyCardStyle::classic; }, "card style"},
        {ChangeFont {core::AppFont::roboto}, [](auto &s) { return s.font == core::AppFont::roboto; }, "font"},
        {ToggleCalendarType {}, [](auto &s) { return s.useEthiopianCalendar; }, "calendar"},
        {ChangeDisplayCurrency {"EUR"},
            [](auto &s) { return s.selectedCurrencyCode == "EUR" && s.baseCurrencyCode == "ETB"; },
            "display"},
        {ChangeBaseCurrency {"USD"},
            [](auto &s) { return s.selectedCurrencyCode == "USD" && s.baseCurrencyCode == "USD"; }, "base"},
    };
    // The reference is not const because the event is moved out of the case, which can therefore
    // run only once.
    for (Case &c : cases) {
        run(std::move(c.event));
        EXPECT_TRUE(c.holds(bloc->state().settings)) << c.what;
        EXPECT_TRUE(c.holds(stored())) << c.what << " (stored)";
    }
    // Both refreshes come from the due-soon changes at the top, to 1 and then to 15; the cases in
    // the table add none.
    EXPECT_EQ(refreshes, 2);
}

// The profile's country at a sign-in leaves the recording currency (below); a country the user picks
// moves it, so the currency the settings name is the one amounts are kept in.
TEST_F(SettingsBlocTest, APickedCountryMovesBothCurrencies)
{
    run(ChangeBaseCountry {"KE"});
    EXPECT_EQ(bloc->state().settings.selectedCountryCode, "KE");
    EXPECT_EQ(bloc->state().settings.selectedCurrencyCode, "KES");
    EXPECT_EQ(bloc->state().settings.baseCurrencyCode, "KES");
    EXPECT_EQ(stored().baseCurrencyCode, "KES");

    // A country without a currency changes nothing.
    EXPECT_TRUE(run(ChangeBaseCountry {"AQ"}).empty());
    EXPECT_EQ(bloc->state().settings.selectedCountryCode, "KE");
}

TEST_F(SettingsBlocTest, OnlyAChangedDueSoonWindowWithNotificationsOnAsksForARefresh)
{
    // The default window is 3 days, so this event brings the value already set.
    run(ChangeDueSoonDays {3});
    EXPECT_EQ(refreshes, 0) << "unchanged";
    run(ChangeDueSoonDays {5});
    EXPECT_EQ(refreshes, 1);
    run(ChangeLanguage {"am"});
    EXPECT_EQ(refreshes, 1);
    run(ToggleNotifications {});
    // 8 differs from the current 5, so the switched-off notifications are all that holds the
    // refresh back.
    run(ChangeDueSoonDays {8});
    EXPECT_EQ(refreshes, 1) << "notifications are off";
}

TEST_F(SettingsBlocTest, AFailedSaveKeepsTheNewSettingsWithTheError)
{
    preferences.failWrites(QStringLiteral("disk full"));
    const std::vector<SettingsState> seen = run(ChangeFont {core::AppFont::alice});
    ASSERT_EQ(seen.size(), 2u);
    // The new font stays in the state although the write failed. The notification flag behaves
    // differently: it goes back when its scheduling fails.
    EXPECT_EQ(seen[1].settings.font, core::AppFont::alice);
    EXPECT_FALSE(seen[1].isLoading);
    EXPECT_EQ(seen[1].error, "disk full");
    preferences.failWrites(std::nullopt);
    run(ChangeFont {core::AppFont::inter});
    EXPECT_EQ(bloc->state().error, std::nullopt) << "the next save clears the error";
}

TEST_F(SettingsBlocTest, TogglingNotificationsSchedulesOrCancelsAndRestoresTheFlagOnFailure)
{
    // Notifications are on by default, so the first toggle turns them off and cancels, and the
    // second turns them on and schedules.
    run(ToggleNotifications {});
    EXPECT_FALSE(bloc->state().settings.notificationsEnabled);
    EXPECT_EQ(cancels, 1);
    run(ToggleNotifications {});
    EXPECT_TRUE(bloc->state().settings.notificationsEnabled);
    EXPECT_EQ(schedules, 1);

    // Switches off first, so that the failing toggle is one towards on, the direction that
    // schedules.
    run(ToggleNotifications {});
    failSchedule = true;
    run(ToggleNotifications {});
    EXPECT_FALSE(bloc->state().settings.notificationsEnabled);
    EXPECT_EQ(bloc->state().error, "Failed to update notification settings: no notification service");
}

TEST_F(SettingsBlocTest, TheSwitchSchedulesOnceWithTheSummariesAfterTheFlagIsSaved)
{
    // Stores the flag as off and loads it, so that the toggle below goes from off to on.
    store(AppSettings {}.copyWith({.notificationsEnabled = false}));
    run(LoadSettings {});
    std::vector<bool> finished;
    run(ToggleNotifications {.showImmediate = true, .finished = [&](bool ok) { finished.push_back(ok); }});
    EXPECT_EQ(schedules, 1) << "one run, not a second beside the controller's";
    EXPECT_EQ(immediateSchedules, 1);
    EXPECT_EQ(storedAtSchedule, std::vector<bool> {true}) << "the flag was saved before the run";
    EXPECT_EQ(finished, std::vector<bool> {true});

    failSchedule = true;
    run(ToggleNotifications {.finished = [&](bool ok) { finished.push_back(ok); }});
    run(ToggleNotifications {.showImmediate = true, .finished = [&](bool ok) { finished.push_back(ok); }});
    // The first true is from the run above. Switching off does not schedule, so it ends with true
    // even though failSchedule is set; switching on again throws and reports false.
    EXPECT_EQ(finished, (std::vector<bool> {true, true, false}));
}

TEST_F(SettingsBlocTest, LoadingAfterASignInFollowsTheProfileCountryForAnotherUserOrUntouchedDefaults)
{
    // The profile's country is taken when another user was signed in last, or when the stored
    // settings are still the defaults. In the first case US and USD become KE and KES, while the
    // recording currency stays USD. For the same user a changed display currency alone is enough
    // to keep everything: USD with ET stays, even with KE in the profile. Without a country
    // nothing moves.
    struct Case {
        const char *what;
        std::optional<QString> lastUser;
        AppSettings storedSettings;
        std::optional<QString> country;
        QString expectedCountry;
        QString expectedDisplay;
    } cases[] = {
        {"another user signed in last", QStringLiteral("someone-else"),
            AppSettings {}.copyWith(
                {.selectedCountryCode = "US", .selectedCurrencyCode = "USD", .baseCurrencyCode = "USD"}),
            QStringLiteral("KE"), "KE", "KES"},
        {"the same user, settings never moved", QStringLiteral("u1"), AppSettings {}, QStringLiteral("KE"),
            "KE", "KES"},
        {"the same user, own choices", QStringLiteral("u1"),
            AppSettings {}.copyWith(
                {.selectedCountryCode = "US", .selectedCurrencyCode = "USD", .baseCurrencyCode = "USD"}),
            QStringLiteral("KE"), "US", "USD"},
        {"no country given", QStringLiteral("someone-else"), AppSettings {}, std::nullopt, "ET", "ETB"},
        // A display currency of the user's own is a choice too: a sign-in does not take it back.
        {"the same user, own display currency", QStringLiteral("u1"),
            AppSettings {}.copyWith({.selectedCurrencyCode = "USD"}), QStringLiteral("ET"), "ET", "USD"},
        {"the same user, own display currency, another profile country", QStringLiteral("u1"),
            AppSettings {}.copyWith({.selectedCurrencyCode = "USD"}), QStringLiteral("KE"), "ET", "USD"},
    };
    session.updateUser(signedIn(QStringLiteral("u1")));
    for (const Case &c : cases) {
        store(c.storedSettings);
        if (c.lastUser) {
            // Every load saves u1 as the last user, so each case has to write its own id again.
            // Without that, the later someone-else case would run as the same user.
            ASSERT_TRUE(runTask(sessionData.saveLastUserId(*c.lastUser)));
        }
        run(LoadSettings {c.country});
        EXPECT_EQ(bloc->state().settings.selectedCountryCode, c.expectedCountry) << c.what;
        EXPECT_EQ(bloc->state().settings.selectedCurrencyCode, c.expectedDisplay) << c.what;
        EXPECT_EQ(bloc->state().settings.baseCurrencyCode, c.storedSettings.baseCurrencyCode)
            << c.what << ": the recording currency stays";
        // The outcome of the load is also written back, so the store and the state agree.
        EXPECT_EQ(stored(), bloc->state().settings) << c.what;
        EXPECT_FALSE(bloc->state().isLoading);
        EXPECT_EQ(runTask(sessionData.getLastUserId()), "u1") << c.what;
    }
}

TEST_F(SettingsBlocTest, ANewControllerStartsWithTheGivenCountryAndALoadFailureKeepsTheSettings)
{
    // A second bloc beside the fixture's. The start country sets the country and the display
    // currency, KES, while the recording currency keeps its default, ETB.
    const auto kenyan = make(QStringLiteral("KE"));
    EXPECT_EQ(kenyan->state().settings.selectedCountryCode, "KE");
    EXPECT_EQ(kenyan->state().settings.selectedCurrencyCode, "KES");
    EXPECT_EQ(kenyan->state().settings.baseCurrencyCode, "ETB");

    // This is itself a write, so it has to come before writes are made to fail. The text cannot be
    // read as settings, and the error that reaches the state is the one from the failing write.
    preferences.setString(QStringLiteral("app_settings"), QStringLiteral("broken"));
    preferences.failWrites(QStringLiteral("read-only folder"));
    run(LoadSettings {});
    EXPECT_EQ(bloc->state().settings, AppSettings {});
    EXPECT_EQ(bloc->state().error, "read-only folder");
    EXPECT_FALSE(bloc->state().isLoading);
}
