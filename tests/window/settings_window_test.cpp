// The settings page in the window.

#include "window/app_window_fixture.h"

namespace windowtest {
namespace {

// The settings page changes the running program at once, and the next start comes back with them.
TEST_F(AppWindowTest, SettingsTakeEffectAtOnceAndSurviveARestart)
{
    start(Session::signedIn);
    ASSERT_EQ(open(QStringLiteral("/settings")), QStringLiteral("/settings"));
    ASSERT_EQ(shownPage(), QStringLiteral("settingsPage"));
    std::shared_ptr<settings::SettingsBloc> bloc
        = m_registry.get<settings::SettingsBloc>(core::sharedInstance());
    auto field = [&](const QString &name) {
        return router().currentPage()->findChild<core::CraftedDropdownField *>(name);
    };
    auto done = [&] {
        waitUntil([&] { return bloc->isIdle(); });
        settle();
    };
    const struct {
        const char *field;
        QString label;
    } picks[] = {
        {"settings-language", QStringLiteral("አማርኛ")},
        {"settings-calendar", QStringLiteral("ኢ.ዘ.አ.")},
        {"settings-theme-mode", QStringLiteral("Dark")},
        {"font-selector", QStringLiteral("Inter")},
        {"due-soon-days-3", QStringLiteral("7 ቀናት")},
        {"settings-exchange-currency", QStringLiteral("US Dollar (USD)")},
    };
    for (const auto &pick : picks) {
        ASSERT_TRUE(pickDropdownEntry(field(QString::fromLatin1(pick.field)), pick.label)) << pick.field;
        done();
    }
    // In effect at once: the language of every text, the calendar, the theme.
    EXPECT_EQ(LocaleSettings::instance().current().locale(), AppLocale::am);
    EXPECT_TRUE(core::EthiopianCalendarService::isEthiopianCalendar());
    EXPECT_TRUE(waitUntil([] { return core::KitTheme::current().isDark(); }));
    EXPECT_EQ(core::KitTheme::current().font, core::AppFont::inter);
    auto *title = router().currentPage()->findChild<QLabel *>(
        QStringLiteral("settings-section-appPreferences-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), SlangUtils::tr(QStringLiteral("appPreferences")));
    EXPECT_NE(title->text(), QStringLiteral("App Preferences"));
    const settings::AppSettings chosen = bloc->state().settings;
    EXPECT_EQ(chosen.dueSoonDays, 7);
    EXPECT_EQ(chosen.selectedCurrencyCode, QStringLiteral("USD"));
    bloc.reset();

    // A new start on the same device.
    WindowDriver::finishReads();
    m_window.reset();
    WindowDriver::finishReads();
    m_registry.reset();
    drainEvents();
    store::VadarRepository::resetForTesting();
    runTask(LocaleSettings::setLocale(AppLocale::en));
    core::EthiopianCalendarService::setCalendarType(false);
    start(Session::signedOut);
    bloc = m_registry.get<settings::SettingsBloc>(core::sharedInstance());
    waitUntil([&] { return bloc->isIdle() && bloc->state().settings == chosen; });
    const settings::AppSettings loaded = bloc->state().settings;
    EXPECT_EQ(loaded.preferredLanguage, chosen.preferredLanguage);
    EXPECT_EQ(loaded.useEthiopianCalendar, chosen.useEthiopianCalendar);
    EXPECT_EQ(loaded.themeMode, chosen.themeMode);
    EXPECT_EQ(loaded.font, chosen.font);
    EXPECT_EQ(loaded.dueSoonDays, chosen.dueSoonDays);
    EXPECT_EQ(loaded.selectedCountryCode, chosen.selectedCountryCode);
    EXPECT_EQ(loaded.selectedCurrencyCode, chosen.selectedCurrencyCode);
    ASSERT_EQ(loaded, chosen);
    EXPECT_EQ(LocaleSettings::instance().current().locale(), AppLocale::am);
    EXPECT_TRUE(core::EthiopianCalendarService::isEthiopianCalendar());
    EXPECT_TRUE(waitUntil([] { return core::KitTheme::current().isDark(); }));
    ASSERT_EQ(open(QStringLiteral("/settings")), QStringLiteral("/settings"));
    ASSERT_NE(field(QStringLiteral("due-soon-days-7")), nullptr);
    EXPECT_EQ(field(QStringLiteral("settings-language"))->value().toString(), QStringLiteral("am"));
    EXPECT_EQ(field(QStringLiteral("settings-exchange-currency"))->value().toString(), QStringLiteral("USD"));

    // Back to the defaults for the tests that follow.
    bloc->add(settings::UpdateSettingsEvent {settings::AppSettings {}});
    waitUntil([&] { return bloc->isIdle(); });
    settle();
}

} // namespace
} // namespace windowtest
