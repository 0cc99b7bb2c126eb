#include "config/router/router.h"
#include "core/controller.h"
#include "core/in_memory_secure_storage.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_dropdown_popup.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_theme.h"
#include "core/kit/preference_rows.h"
#include "core/preferences_store.h"
#include "core/service/country_service.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/settings/data/settings_local_data_source.h"
#include "features/settings/data/settings_repository_impl.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "features/settings/presentation/pages/settings_page.h"
#include "features/settings/presentation/widgets/requeue_row.h"
#include "features/settings/presentation/widgets/settings_profile_header.h"
#include "support/dropdown_driver.h"
#include "support/event_loop.h"
#include "support/screens.h"
#include "support/unreadable_controls.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace settings;

namespace {

// The sign-in controller as the page sees it: a state change and the user of the success.
class FakeSignIn final : public core::Controller<std::optional<core::User>, int> {
public:
    FakeSignIn() : Controller(std::nullopt) { }
    void signIn(core::User user) { setState(std::move(user)); }
    // Takes the user out of the state without signing out, so a test can check that the page keeps
    // the user it already shows.
    void refreshing() { setState(std::nullopt); }
};

// The sync controller's queue rebuild as the page sees it.
class FakeRequeue final : public core::Controller<RequeueProgress, int> {
public:
    FakeRequeue() : Controller(RequeueProgress {}) { }
    void show(RequeueProgress progress) { setState(std::move(progress)); }
};

// Tests compare text made from this user literally, such as Selam Bekele and the initials SB, so a
// change here has to be made there too.
core::User selam()
{
    core::User user;
    user.userId = QStringLiteral("u-1");
    user.firstName = QStringLiteral("Selam");
    user.lastName = QStringLiteral("Bekele");
    user.email = QStringLiteral("selam@example.com");
    user.role = core::UserRole::landlord;
    return user;
}

// EXPECT_NE records the failure and goes on, so a missing field still returns null to the caller;
// the message gives the name that was not found.
core::CraftedDropdownField *dropdownNamed(QWidget *root, const QString &name)
{
    auto *field = root->findChild<core::CraftedDropdownField *>(name);
    EXPECT_NE(field, nullptr) << name.toStdString();
    return field;
}

bool pick(core::CraftedDropdownField *field, const QString &label)
{
    return pickDropdownEntry(field, label);
}

// A new fixture is made for each test, so the stored settings, counters and session start afresh.
// Its constructor ends with the settings loaded, and open() may be called more than once in a
// test.
class SettingsPageTest : public ::testing::Test {
protected:
    SettingsPageTest()
    {
        SettingsBlocServices blocServices;
        // The pointer stays valid for the bloc's whole life: `countries` is declared before `bloc`
        // and is therefore destroyed after it.
        core::CountryService *countryService = &countries;
        blocServices.countryByCode
            = [countryService](const QString &code) { return countryService->getCountryByCode(code); };
        // Records the flag of each run and not just a count, so one check shows both that there
        // was a single run and that it asked for the summaries at once.
        blocServices.scheduleDueNotifications = [this](bool showImmediate) -> QCoro::Task<> {
            scheduled << showImmediate;
            co_return;
        };
        blocServices.cancelAllNotifications = [this]() -> QCoro::Task<> {
            // Counted before the throw, so an attempt that fails is counted too.
            ++cancelled;
            if (cancelFails)
                throw std::runtime_error("the desktop refused");
            co_return;
        };
        bloc = std::make_unique<SettingsBloc>(
            std::move(blocServices), getSettings, std::nullopt, sessionData, updateSettings, session);
        // The event is handled asynchronously. Waiting for the bloc to be idle lets the first read
        // finish, which on an empty store also writes the defaults, before a page is built on the
        // state.
        bloc->add(LoadSettings {});
        waitUntil([&] { return bloc->isIdle(); });
        // As the window wires it: the page hears of the account through its page contract.
        environment.changes().followSession(session);
    }
    // The language outlives the fixture, and a test that ended in Amharic would leave the next one
    // looking for English labels.
    ~SettingsPageTest() override { runTask(LocaleSettings::setLocale(AppLocale::en)); }

    // phoneShell: inside the phone shell, whose navigation bar covers the window's bottom.
    std::unique_ptr<QWidget> open(QSize size = {1280, 720}, bool phoneShell = false)
    {
        SettingsPageServices services;
        services.settings = bloc.get();
        services.session = &session;
        services.countries = &countries;
        services.auth = &signIn;
        services.signedInUser = [this] { return signIn.state(); };
        // Plays the part of the theme reveal: it notes the mode and then passes it to the bloc,
        // without which the choice would never be saved.
        services.changeThemeMode = [this](core::ThemeMode mode) {
            reveals << int(mode);
            bloc->add(ChangeThemeMode {mode});
        };
        services.signOut = [this] { ++signOuts; };
        // These calls only leave a word in `opened`, in the order they came, so a test can compare
        // a whole series of clicks at once.
        services.editProfile = [this](QWidget *) { opened << QStringLiteral("profile"); };
        services.themeColors = [this](QWidget *) { opened << QStringLiteral("colors"); };
        services.recordOptions = [this](QWidget *) { opened << QStringLiteral("records"); };
        services.about = [this](QWidget *) { opened << QStringLiteral("about"); };
        services.requeueAll = [this] { opened << QStringLiteral("requeue"); };
        services.stopRequeue = [this] { opened << QStringLiteral("stop requeue"); };
        // The page reads the progress through this function and hears of changes through
        // requeueSource. Both lead to the same fake, so one show() serves them together.
        services.requeueProgress = [this] { return requeue.state(); };
        services.requeueSource = &requeue;
        auto window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window owns the page as its Qt parent, so `page` is valid only while the returned
        // window lives; the next open() points it at the new page.
        page = new SettingsPage(std::move(services), router.context(), window.get());
        layout->addWidget(page);
        if (phoneShell) {
            core::CraftedBottomSheetShellScope::Values shell;
            // These are the 72 pixels that the phone test takes off the window's height.
            shell.targetClearance = 72;
            shell.mobileChrome = true;
            core::CraftedBottomSheetShellScope::install(window.get(), shell);
        }
        // Sized before it is shown, so the first layout already has the width under test. Draining
        // the events lets that layout finish before a test measures or looks up widgets.
        window->resize(size);
        window->show();
        drainEvents();
        return window;
    }

    // Scrolls the list to its end once `shown` and a list longer than the page are there; none if
    // they never are.
    QScrollArea *scrollToTheEnd(const QWidget *shown)
    {
        auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("settings-scroll"));
        QScrollBar *bar = scroll ? scroll->verticalScrollBar() : nullptr;
        // Until the list is laid out the bar's maximum is 0, and setting the value then would
        // leave the list at its top. A missing bar, or a wait that runs out, gives nullptr, which
        // callers that measure positions assert on.
        if (!bar || !waitUntil([&] { return shown->isVisible() && bar->maximum() > 0; }))
            return nullptr;
        bar->setValue(bar->maximum());
        drainEvents();
        return scroll;
    }

    // The picture's theme and language, in force for the page.
    void applyVariant(const ScreenVariant &variant)
    {
        applyScreenLook(variant, environment);
        drainEvents();
    }

    // The stored document, read as the next start reads it.
    AppSettings stored() { return runTask(local.getSettings()); }

    // Waits first for the bloc to finish its events, the save included, and then lets the page
    // take up the new state. A check made earlier could still see the old value in the store or in
    // a widget.
    void settle()
    {
        waitUntil([&] { return bloc->isIdle(); });
        drainEvents();
    }

    // Declared in order of dependence, since members are built from top to bottom: the data source
    // takes the store, the repository takes the data source, and both use cases take the
    // repository. Moving one above what it is made from would hand it an object not yet built.
    core::InMemoryPreferencesStore preferences;
    SettingsLocalDataSourceImpl local {preferences};
    SettingsRepositoryImpl repository {local};
    GetSettings getSettings {repository};
    UpdateSettings updateSettings {repository};
    core::InMemorySecureStorage secure;
    core::AuthSessionDataSourceImpl sessionData {secure};
    core::UserSession session;
    core::CountryService countries;
    FakeSignIn signIn;
    FakeRequeue requeue;
    // Made in the constructor's body because its services have to be filled in first. Standing
    // below what it uses, it is destroyed before them.
    std::unique_ptr<SettingsBloc> bloc;
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    SettingsPage *page = nullptr;
    QList<bool> scheduled;
    int cancelled = 0;
    // When set, cancelling notifications throws, which makes switching them off fail.
    bool cancelFails = false;
    int signOuts = 0;
    QList<int> reveals;
    QStringList opened;
};

} // namespace

TEST_F(SettingsPageTest, TheSkeletonShowsUntilTheFirstSignInAndARefreshKeepsTheContent)
{
    auto window = open();
    // The settings are already loaded at this point; what keeps the skeleton up is the missing
    // user.
    EXPECT_TRUE(page->showsSkeleton());
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("settings-skeleton")), nullptr);
    signIn.signIn(selam());
    drainEvents();
    EXPECT_FALSE(page->showsSkeleton());
    auto *name = page->findChild<QLabel *>(QStringLiteral("settings-profile-name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Selam Bekele"));
    EXPECT_EQ(
        page->findChild<QLabel *>(QStringLiteral("settings-profile-initials"))->text(), QStringLiteral("SB"));
    signIn.refreshing();
    drainEvents();
    EXPECT_FALSE(page->showsSkeleton()) << "a state that is no success keeps the last user";
    EXPECT_NE(page->findChild<QLabel *>(QStringLiteral("settings-profile-name")), nullptr);
}

TEST_F(SettingsPageTest, SectionsStandInTwoColumnsOnWideWindowsAndTheSignOutFloatsFrom600)
{
    signIn.signIn(selam());
    // The widths fall on both sides of two limits: 1280 has two columns and a floating button, 900
    // has a single column but still floats, and 500, below 600, has neither.
    const struct {
        QSize window;
        bool twoColumns, floats;
    } cases[] = {{{1280, 720}, true, true}, {{900, 720}, false, true}, {{500, 800}, false, false}};
    for (const auto &c : cases) {
        auto window = open(c.window);
        EXPECT_EQ(page->twoColumns(), c.twoColumns) << c.window.width();
        EXPECT_EQ(page->footerFloats(), c.floats) << c.window.width();
        // The two forms of the button have different names, and each width must have exactly one
        // of them, so both are looked up.
        const bool floating
            = page->findChild<QPushButton *>(QStringLiteral("settings-signout-floating")) != nullptr;
        EXPECT_EQ(floating, c.floats);
        EXPECT_EQ(page->findChild<QPushButton *>(QStringLiteral("settings-signout")) != nullptr, !c.floats);
        QWidget *first
            = page->findChild<QWidget *>(SettingsPage::sectionName(SettingsCategory::appPreferences));
        QWidget *second
            = page->findChild<QWidget *>(SettingsPage::sectionName(SettingsCategory::localizations));
        QWidget *third
            = page->findChild<QWidget *>(SettingsPage::sectionName(SettingsCategory::accountSettings));
        ASSERT_TRUE(first && second && third);
        // Positions are mapped to the page because x() is relative to a widget's own parent, and
        // sections in different columns need not share one.
        const int x1 = first->mapTo(page, QPoint()).x(), x2 = second->mapTo(page, QPoint()).x(),
                  x3 = third->mapTo(page, QPoint()).x();
        if (c.twoColumns) {
            EXPECT_LT(x1, x2) << "localizations in the second column";
            EXPECT_EQ(x1, x3) << "account settings under app preferences";
        } else {
            EXPECT_EQ(x1, x2);
            EXPECT_LT(first->mapTo(page, QPoint()).y(), second->mapTo(page, QPoint()).y());
        }
    }
}

// Scrolled to the end, no control of the list lies under the floating sign-out button, at a window
// just wide enough for it, a single column and two columns, in both languages.
TEST_F(SettingsPageTest, ScrolledToTheEndTheFloatingSignOutCoversNoControl)
{
    signIn.signIn(selam());
    const struct {
        QSize window;
        AppLocale locale;
    } cases[] = {{{1280, 720}, AppLocale::en}, {{1280, 600}, AppLocale::am}, {{900, 640}, AppLocale::en},
        {{620, 560}, AppLocale::am}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window.width());
        // Set before the page is built, so its first layout already has this language's text
        // widths. It stays in force for the next round, which is why each case names its own.
        runTask(LocaleSettings::setLocale(c.locale));
        auto window = open(c.window);
        auto *button = page->findChild<QPushButton *>(QStringLiteral("settings-signout-floating"));
        ASSERT_NE(button, nullptr);
        QScrollArea *scroll = scrollToTheEnd(button);
        ASSERT_NE(scroll, nullptr);
        // The button floats over the list and does not scroll with it, so both are measured in the
        // window's coordinates, the one frame they share.
        const QRect covered(button->mapTo(window.get(), QPoint()), button->size());
        const QRect shown(scroll->viewport()->mapTo(window.get(), QPoint()), scroll->viewport()->size());
        int checked = 0;
        // A control here is a visible widget that can take focus by Tab. Its rectangle is cut to
        // the viewport, so a row scrolled out of view is passed over, and a row half in view is
        // judged by the part that shows.
        for (QWidget *control : scroll->widget()->findChildren<QWidget *>()) {
            if (!control->isVisible() || !(control->focusPolicy() & Qt::TabFocus))
                continue;
            const QRect place = QRect(control->mapTo(window.get(), QPoint()), control->size()) & shown;
            if (place.isEmpty())
                continue;
            ++checked;
            EXPECT_FALSE(place.intersects(covered))
                << control->objectName().toStdString() << " " << control->accessibleName().toStdString();
        }
        // Without this the loop could pass by finding nothing to compare; at least three controls
        // must have been tested.
        EXPECT_GT(checked, 2) << "the last rows are in view";
        QWidget *about = page->findChild<QWidget *>(QStringLiteral("settings-about"));
        ASSERT_NE(about, nullptr);
        EXPECT_TRUE(shown.contains(QRect(about->mapTo(window.get(), QPoint()), about->size())))
            << "the last row is wholly in view";
    }
}

// On a phone-wide window the sign-out button ends the list; scrolled to the end it stands above the
// phone shell's navigation bar, which covers the window's bottom 72 pixels.
TEST_F(SettingsPageTest, OnAPhoneTheSignOutScrollsClearOfTheShellBar)
{
    signIn.signIn(selam());
    // The run without the shell shows that the room kept below the button comes from the shell and
    // is not there in any case. In a window 800 high the limit is 800 - 72 = 728: with the shell
    // the button ends at 728 or above, without it below that.
    for (const bool shell : {false, true}) {
        SCOPED_TRACE(shell);
        auto window = open({400, 800}, shell);
        auto *button = page->findChild<QPushButton *>(QStringLiteral("settings-signout"));
        ASSERT_NE(button, nullptr);
        QScrollArea *scroll = scrollToTheEnd(button);
        ASSERT_NE(scroll, nullptr);
        const int bottom = button->mapTo(window.get(), QPoint(0, button->height())).y();
        if (shell) {
            EXPECT_LE(bottom, window->height() - 72) << "clear of the bar";
        } else {
            EXPECT_GT(bottom, window->height() - 72) << "no room kept without the shell";
        }
    }
}

TEST_F(SettingsPageTest, EveryRowSendsItsChoiceWhichIsSavedAtOnce)
{
    signIn.signIn(selam());
    auto window = open();
    // This saves the preference but leaves the page in English, as the labels picked further down
    // show: the page's words come from LocaleSettings, not from this field.
    ASSERT_TRUE(pick(dropdownNamed(page, QStringLiteral("settings-language")), QStringLiteral("አማርኛ")));
    settle();
    EXPECT_EQ(stored().preferredLanguage, QStringLiteral("am"));

    // Three choices follow each other with no settle() between, so each save has to build on the
    // one before. A save made from an older copy would lose a choice and show up in the checks on
    // `saved`.
    ASSERT_TRUE(pick(dropdownNamed(page, QStringLiteral("font-selector")), QStringLiteral("Inter")));
    ASSERT_TRUE(pick(dropdownNamed(page, QStringLiteral("settings-card-style")), QStringLiteral("Modern")));
    ASSERT_TRUE(pick(dropdownNamed(page, QStringLiteral("settings-theme-mode")), QStringLiteral("Dark")));
    settle();
    EXPECT_EQ(reveals, QList<int> {int(core::ThemeMode::dark)}) << "the change goes through the reveal";
    EXPECT_TRUE(pick(dropdownNamed(page, QStringLiteral("settings-theme-mode")), QStringLiteral("Dark")));
    settle();
    EXPECT_EQ(reveals.size(), 1) << "the current mode again sends nothing";

    // The field's object name ends in its current value, here the default 3, so after this choice
    // it has to be looked up as due-soon-days-1.
    ASSERT_TRUE(pick(dropdownNamed(page, QStringLiteral("due-soon-days-3")), QStringLiteral("1 Day")));
    settle();
    // The control is made anew for its new value.
    EXPECT_NE(page->findChild<core::CraftedDropdownField *>(QStringLiteral("due-soon-days-1")), nullptr);
    EXPECT_EQ(page->findChild<core::CraftedDropdownField *>(QStringLiteral("due-soon-days-3")), nullptr);
    // The new field starts without a popup, so the list opened on the old one was not carried
    // over.
    EXPECT_EQ(dropdownNamed(page, QStringLiteral("due-soon-days-1"))->popup(), nullptr);

    ASSERT_TRUE(pick(dropdownNamed(page, QStringLiteral("settings-calendar")), QStringLiteral("E.C")));
    settle();
    const AppSettings saved = stored();
    EXPECT_EQ(saved.font, core::AppFont::inter);
    // The label Modern belongs to the value `wihib`; what the row shows and what is stored differ
    // here.
    EXPECT_EQ(saved.propertyCardStyle, core::PropertyCardStyle::wihib);
    EXPECT_EQ(saved.themeMode, core::ThemeMode::dark);
    EXPECT_EQ(saved.dueSoonDays, 1);
    EXPECT_TRUE(saved.useEthiopianCalendar);
    // The document and the bloc's state must agree in every compared field, not just in those
    // picked above.
    EXPECT_EQ(saved, bloc->state().settings);
}

TEST_F(SettingsPageTest, TheCountryMovesBothCurrenciesAndOneCurrencyShowsAsALabel)
{
    signIn.signIn(selam());
    auto window = open();
    // Two kinds of widget share this object name: a label where there is one currency to show, and
    // a dropdown where there is a choice. The type passed to findChild therefore tells which of
    // them the page has.
    auto *fixed = page->findChild<QLabel *>(QStringLiteral("settings-currency"));
    ASSERT_NE(fixed, nullptr) << "Ethiopia has one currency";
    EXPECT_EQ(fixed->text(), QStringLiteral("ETB"));
    EXPECT_EQ(fixed->accessibleName(), QStringLiteral("Currency: ETB")) << "a reader hears the currency";

    ASSERT_TRUE(pick(dropdownNamed(page, QStringLiteral("settings-exchange-currency")),
        QStringLiteral("US Dollar (USD)")));
    settle();
    // The exchange currency moves alone and leaves the base at ETB. The other way round it
    // follows, as the steps with a new country and a new base currency check.
    EXPECT_EQ(stored().selectedCurrencyCode, QStringLiteral("USD"));
    EXPECT_EQ(stored().baseCurrencyCode, QStringLiteral("ETB"));

    const std::optional<core::Country> kenya = countries.getCountryByCode(QStringLiteral("KE"));
    ASSERT_TRUE(kenya);
    ASSERT_TRUE(pick(dropdownNamed(page, QStringLiteral("settings-country")), kenya->name));
    settle();
    EXPECT_EQ(stored().selectedCountryCode, QStringLiteral("KE"));
    EXPECT_EQ(stored().selectedCurrencyCode, kenya->defaultCurrency().code);
    EXPECT_EQ(stored().baseCurrencyCode, kenya->defaultCurrency().code)
        << "the currency the row names is the one amounts are recorded in";
    EXPECT_EQ(dropdownNamed(page, QStringLiteral("settings-exchange-currency"))->value().toString(),
        kenya->defaultCurrency().code);
    // Looked up again because the row may have been made anew for the new country, which would
    // leave the earlier pointer dangling.
    fixed = page->findChild<QLabel *>(QStringLiteral("settings-currency"));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->text(), kenya->defaultCurrency().code);

    // A recording currency the country does not use is the one the row shows, beside the country's.
    bloc->add(UpdateSettingsEvent {stored().copyWith({.baseCurrencyCode = QStringLiteral("ETB")})});
    settle();
    // With Kenya's own currency in force the row was a label and offered nothing to pick, so this
    // state was sent straight to the bloc. ETB beside the country's currency makes two entries,
    // hence a dropdown.
    auto *inForce = page->findChild<core::CraftedDropdownField *>(QStringLiteral("settings-currency"));
    ASSERT_NE(inForce, nullptr) << "the currency in force and the country's: a choice";
    EXPECT_EQ(inForce->value().toString(), QStringLiteral("ETB"));
    // Entries read as a name with the code in brackets, as in US Dollar (USD), so the label is put
    // together in that form.
    ASSERT_TRUE(pick(inForce,
        kenya->defaultCurrency().name + QStringLiteral(" (") + kenya->defaultCurrency().code + u')'));
    settle();
    EXPECT_EQ(stored().baseCurrencyCode, kenya->defaultCurrency().code);

    // A country with several currencies offers them in a dropdown.
    const std::optional<core::Country> many = [&]() -> std::optional<core::Country> {
        // Searched for and not named, so the test does not depend on which country in the list has
        // several currencies.
        for (const core::Country &country : countries.getCountries())
            if (country.currencies.size() > 1)
                return country;
        return std::nullopt;
    }();
    ASSERT_TRUE(many);
    bloc->add(ChangeBaseCountry {many->code});
    settle();
    auto *currency = page->findChild<core::CraftedDropdownField *>(QStringLiteral("settings-currency"));
    ASSERT_NE(currency, nullptr);
    const core::Currency other = many->currencies.last();
    ASSERT_TRUE(pick(currency, other.name + QStringLiteral(" (") + other.code + u')'));
    settle();
    EXPECT_EQ(stored().baseCurrencyCode, other.code);
    EXPECT_EQ(stored().selectedCurrencyCode, other.code) << "the exchange currency follows the base";
}

TEST_F(SettingsPageTest, ASaveThatFailsSaysWhyOnce)
{
    signIn.signIn(selam());
    auto window = open();
    // A toast left by an earlier test would satisfy the wait below before this save had failed.
    core::CraftedFlush::dismiss();
    preferences.failWrites(QStringLiteral("disk full"));
    ASSERT_TRUE(pick(dropdownNamed(page, QStringLiteral("font-selector")), QStringLiteral("Inter")));
    settle();
    // The toast may appear after the bloc has become idle, so settle() alone is not enough.
    ASSERT_TRUE(waitUntil([] { return core::CraftedFlush::current() != nullptr; }));
    EXPECT_TRUE(core::CraftedFlush::current()->message().contains(QStringLiteral("disk full")))
        << core::CraftedFlush::current()->message().toStdString();
    core::CraftedFlush::dismiss();
    preferences.failWrites(std::nullopt);
    // The next save, which succeeds, tells nothing.
    ASSERT_TRUE(pick(dropdownNamed(page, QStringLiteral("settings-card-style")), QStringLiteral("Modern")));
    settle();
    // If the page told the old failure again with every new state, this later change would bring
    // the toast back.
    EXPECT_EQ(core::CraftedFlush::current(), nullptr);
}

TEST_F(SettingsPageTest, TheNotificationSwitchSchedulesOnceAfterTheSaveAndTellsTheOutcome)
{
    signIn.signIn(selam());
    auto window = open();
    auto *toggle = page->findChild<core::AppPreferenceSwitch *>(QStringLiteral("settings-notifications"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->value());
    // The first click goes from the default, on, to off. Nothing may be scheduled on the way: the
    // list checked after the second click holds a single entry for both.
    QTest::mouseClick(toggle, Qt::LeftButton);
    settle();
    EXPECT_FALSE(stored().notificationsEnabled);
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(toggle->value());
    ASSERT_NE(core::CraftedFlush::current(), nullptr);
    EXPECT_EQ(core::CraftedFlush::current()->message(), QStringLiteral("Notification Disabled"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    settle();
    EXPECT_TRUE(stored().notificationsEnabled);
    EXPECT_EQ(scheduled, QList<bool> {true}) << "one run, with the summaries due now";
    EXPECT_EQ(core::CraftedFlush::current()->message(), QStringLiteral("Notification Enabled"));
    // Cleared so that the wait further down cannot be met by the message still on show.
    core::CraftedFlush::dismiss();

    // A switch that fails goes back and says why (it went back without a word).
    cancelFails = true;
    QTest::mouseClick(toggle, Qt::LeftButton);
    settle();
    // The switch was on, the click asked for off and the cancel threw, so on is the value it has
    // to return to.
    EXPECT_TRUE(toggle->value());
    ASSERT_TRUE(waitUntil([] { return core::CraftedFlush::current() != nullptr; }));
    EXPECT_TRUE(core::CraftedFlush::current()->message().contains(QStringLiteral("the desktop refused")))
        << core::CraftedFlush::current()->message().toStdString();
    core::CraftedFlush::dismiss();
}

TEST_F(SettingsPageTest, AGuestSeesTheGuestRowsAndAnAccountTheAccountRows)
{
    signIn.signIn(selam());
    // The sign-in state still holds Selam, so the checks show that guest mode takes precedence
    // over the names and address of a signed-in user.
    session.updateGuestMode(true);
    // Below 600 the sign-out button is part of the list and is called settings-signout, the name
    // looked up further down.
    auto window = open({500, 800});
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("settings-profile-name"))->text(),
        QStringLiteral("Guest user"));
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("settings-profile-email"))->text(),
        QStringLiteral("No email provided"));
    auto *create = page->findChild<core::AppPreferenceTile *>(QStringLiteral("settings-create-account"));
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->titleLabel()->text(), QStringLiteral("Create an account"));
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("settings-change-email")), nullptr);
    // The row follows a change of language like every other.
    runTask(LocaleSettings::setLocale(AppLocale::am));
    drainEvents();
    // Fetched again after the change of language, since the rows may have been rebuilt with the
    // new words.
    create = page->findChild<core::AppPreferenceTile *>(QStringLiteral("settings-create-account"));
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->titleLabel()->text(), QStringLiteral("መለያ ይፍጠሩ"));
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("settings-profile-name"))->text(),
        QStringLiteral("እንግዳ ተጠቃሚ"));
    EXPECT_EQ(page->findChild<QPushButton *>(QStringLiteral("settings-signout"))->accessibleName(),
        QStringLiteral("ከእንግዳ ሁነታ ውጣ"));
    runTask(LocaleSettings::setLocale(AppLocale::en));
    drainEvents();
    EXPECT_EQ(page->findChild<QPushButton *>(QStringLiteral("settings-signout"))->accessibleName(),
        QStringLiteral("Exit Guest Mode"));

    // The window stays open, so the rows have to be exchanged by the page itself when it hears of
    // the session through followSession().
    session.updateGuestMode(false);
    drainEvents();
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("settings-create-account")), nullptr);
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("settings-change-email")), nullptr);
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("settings-change-password")), nullptr);
    // Help, terms, privacy and about; no ad privacy row on the desktop.
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("settings-about")), nullptr);
    auto *tile = page->findChild<core::AppPreferenceTile *>(QStringLiteral("settings-record-options"));
    ASSERT_NE(tile, nullptr);
    tile->click();
    page->findChild<core::AppPreferenceTile *>(QStringLiteral("settings-theme-color"))->click();
    page->findChild<core::AppPreferenceTile *>(QStringLiteral("settings-personal-info"))->click();
    page->findChild<QPushButton *>(QStringLiteral("settings-profile-edit"))->click();
    // `profile` stands twice because the personal information row and the header's edit button
    // both lead to editProfile.
    EXPECT_EQ(opened, (QStringList {"records", "colors", "profile", "profile"}));
}

TEST_F(SettingsPageTest, EveryControlIsNamedAsItReadsInBothLanguages)
{
    signIn.signIn(selam());
    auto window = open();
    for (const AppLocale locale : {AppLocale::en, AppLocale::am}) {
        runTask(LocaleSettings::setLocale(locale));
        drainEvents();
        // The helper returns one text per fault, so the list is empty when there are none and
        // otherwise serves as the failure message.
        const QStringList faults = unreadableControls(*window);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("; ")).toStdString();
    }
    runTask(LocaleSettings::setLocale(AppLocale::en));
    drainEvents();
}

TEST_F(SettingsPageTest, TheHeaderPutsEditBesideTheNameFrom700)
{
    SettingsProfileHeader::Content content;
    content.fallbackName = QStringLiteral("John Doe");
    content.editLabel = QStringLiteral("Edit");
    // Built without the page so that its own width can be set: 800 lies above the limit of 700 and
    // 500 below it, and the same header has to change its arrangement when resized.
    SettingsProfileHeader header(content, {});
    header.resize(800, 140);
    header.show();
    drainEvents();
    EXPECT_TRUE(header.actionsBeside());
    header.resize(500, 200);
    drainEvents();
    EXPECT_FALSE(header.actionsBeside());
    EXPECT_EQ(header.nameText(), QStringLiteral("John Doe")) << "no names";
    // With no names there are no initials, and a first name alone gives one letter, raised to a
    // capital: `selam` becomes S.
    EXPECT_EQ(SettingsProfileHeader::initials({}, {}), QString());
    EXPECT_EQ(SettingsProfileHeader::initials(QStringLiteral("selam"), {}), QStringLiteral("S"));
}

TEST_F(SettingsPageTest, SigningOutAsksFirstAndStartsAfterTheDialogClosed)
{
    signIn.signIn(selam());
    auto window = open();
    auto *button = page->findChild<QPushButton *>(QStringLiteral("settings-signout-floating"));
    ASSERT_NE(button, nullptr);
    button->click();
    drainEvents();
    auto *dialog = window->findChild<core::CraftedDialog *>(QStringLiteral("settings-signout-dialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->cancelButton()->click();
    drainEvents();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(signOuts, 0);
    // A closed dialog may still wait for its deferred deletion. Running it here keeps the next
    // findChild from returning the old dialog, which has the same object name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    button->click();
    drainEvents();
    dialog = window->findChild<core::CraftedDialog *>(QStringLiteral("settings-signout-dialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->confirmButton()->click();
    // Waited for and not checked at once, because the sign-out starts only after the dialog has
    // closed.
    ASSERT_TRUE(waitUntil([&] { return signOuts == 1; }));
}

TEST_F(SettingsPageTest, Screens)
{
    signIn.signIn(selam());
    auto window = open();
    const auto apply = [&](const ScreenVariant &variant) { applyVariant(variant); };
    writeScreens(*window, QStringLiteral("settings"), {.apply = apply});
    // The list's end, where the floating sign-out rests on wide windows.
    writeScreens(*window, QStringLiteral("settings-end"), {.apply = [&](const ScreenVariant &variant) {
        apply(variant);
        // Scrolled after the look is applied, since another language or theme can change the
        // length of the list and so where it ends. The page is already visible and serves as the
        // widget to wait for.
        scrollToTheEnd(page);
    }});
}

// Send Everything Again asks first; while it runs the row shows its counts with a Cancel, and its end
// is told once, in the words it ended with.
TEST_F(SettingsPageTest, SendEverythingAgainAsksThenShowsItsCountsAndItsCancel)
{
    signIn.signIn(selam());
    auto window = open();
    auto *tile = page->findChild<core::AppPreferenceTile *>(QStringLiteral("settings-requeue-tile"));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->accessibleName(), QStringLiteral("Send Everything Again"));
    tile->click();
    drainEvents();
    auto *dialog = window->findChild<core::CraftedDialog *>(QStringLiteral("settings-requeue-dialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->cancelButton()->click();
    drainEvents();
    // The dialog was cancelled, so requeueAll must not have been called; opening the dialog alone
    // starts nothing.
    EXPECT_TRUE(opened.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    tile->click();
    drainEvents();
    dialog = window->findChild<core::CraftedDialog *>(QStringLiteral("settings-requeue-dialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return opened == QStringList {QStringLiteral("requeue")}; }));

    auto *row = page->findChild<RequeueRow *>();
    ASSERT_NE(row, nullptr);
    auto *cancel = page->findChild<QPushButton *>(QStringLiteral("settings-requeue-cancel"));
    ASSERT_NE(cancel, nullptr);
    using Stage = RequeueProgress::Stage;
    // From here the test plays the controller's part. The values are the stage, the records queued
    // so far, the total, whether a stop was asked for, and the closing message. While the total is
    // still 0 the row says that it is reading the records.
    requeue.show({Stage::running, 0, 0, false, {}});
    drainEvents();
    EXPECT_EQ(row->progressText(), QStringLiteral("Reading the records…"));
    // The tile is disabled while a run is under way, so a second one cannot be started on top of
    // it.
    EXPECT_FALSE(tile->isEnabled());
    requeue.show({Stage::running, 500, 1200, false, {}});
    drainEvents();
    // Counts are grouped as amounts are.
    EXPECT_EQ(row->progressText(), QStringLiteral("Queued 500 of 1,200 records again"));
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_EQ(cancel->accessibleName(), QStringLiteral("Cancel Send Everything Again"));
    cancel->click();
    EXPECT_EQ(opened.last(), QStringLiteral("stop requeue"));
    // The click only passed the request on. The row changes its text and disables Cancel when the
    // state itself says that a stop is pending, which is the `true` here.
    requeue.show({Stage::running, 500, 1200, true, {}});
    drainEvents();
    EXPECT_EQ(row->progressText(), QStringLiteral("Stopping after this chunk…"));
    EXPECT_FALSE(cancel->isEnabled());

    // The closing message is shown as it was handed over, so 1200 stays ungrouped here although
    // the row writes its own counts as 1,200.
    const QString stopped = QStringLiteral("Stopped: 500 of 1200 records queued again.");
    requeue.show({Stage::stopped, 500, 1200, false, stopped});
    drainEvents();
    EXPECT_EQ(row->progressText(), QString());
    EXPECT_TRUE(tile->isEnabled());
    auto *toast = window->findChild<core::ToastCard *>();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->message(), stopped);
}

TEST_F(SettingsPageTest, ScreensOfSendEverythingAgainUnderWay)
{
    signIn.signIn(selam());
    // Set before the page is opened, so the page has to read the current progress when it is built
    // and cannot rely on being told of a change.
    requeue.show({RequeueProgress::Stage::running, 1500, 36000, false, {}});
    auto window = open();
    writeScreens(*window, QStringLiteral("settings-requeue"), {.apply = [&](const ScreenVariant &variant) {
        applyVariant(variant);
        auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("settings-scroll"));
        auto *row = page->findChild<RequeueRow *>();
        if (scroll && row) {
            // Done after the look is applied, because that can move the row. The margin of 120
            // pixels above and below keeps its neighbours in the picture.
            scroll->ensureWidgetVisible(row, 0, 120);
            drainEvents();
        }
    }});
}
