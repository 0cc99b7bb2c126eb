// The settings page in the window.

#include "window/app_window_fixture.h"

#include "features/sync/presentation/controllers/sync_bloc.h"
#include "store/models/property.h"
#include "store/vadar_repository.h"

#include <QTest>

namespace windowtest {
namespace {

// The settings page changes the running program at once, and the next start comes back with them.
TEST_F(AppWindowTest, SettingsTakeEffectAtOnceAndSurviveARestart)
{
    // The test makes two starts in one body: the first picks the settings and copies them into
    // chosen, the second must load a value equal to that copy.
    start(Session::signedIn);
    ASSERT_EQ(open(QStringLiteral("/settings")), QStringLiteral("/settings"));
    ASSERT_EQ(shownPage(), QStringLiteral("settingsPage"));
    std::shared_ptr<settings::SettingsBloc> bloc
        = m_registry.get<settings::SettingsBloc>(core::sharedInstance());
    // The field is looked up anew on the current page at every call, so no widget pointer is
    // carried from one pick to the next; it is null when the page has no field of that name.
    auto field = [&](const QString &name) {
        return router().currentPage()->findChild<core::CraftedDropdownField *>(name);
    };
    // A pick counts as done only when the bloc is idle and the window has settled; the next pick
    // and the checks below rely on that.
    auto done = [&] {
        waitUntil([&] { return bloc->isIdle(); });
        settle();
    };
    // The order matters: the language is picked first, so the due-soon entry is sought by its
    // Amharic label. That field's name carries its present value, 3 here, and after the pick of 7
    // it is found as due-soon-days-7.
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
    // The line above would also hold if both sides were still English; this one proves that the
    // title really changed.
    EXPECT_NE(title->text(), QStringLiteral("App Preferences"));
    // A copy, so it outlives the bloc and can be compared after the restart.
    const settings::AppSettings chosen = bloc->state().settings;
    EXPECT_EQ(chosen.dueSoonDays, 7);
    EXPECT_EQ(chosen.selectedCurrencyCode, QStringLiteral("USD"));
    // The test's own hold on the bloc is given up before the registry is reset; kept, it would
    // carry the old bloc into the second start.
    bloc.reset();

    // A new start on the same device.
    WindowDriver::finishReads();
    // The window goes before the registry, with the reads finished ahead of each of the two.
    m_window.reset();
    WindowDriver::finishReads();
    m_registry.reset();
    drainEvents();
    store::VadarRepository::resetForTesting();
    // The language and the calendar are held outside the window and the registry, so they are set
    // back by hand; otherwise the checks after the restart would pass without anything having been
    // loaded.
    runTask(LocaleSettings::setLocale(AppLocale::en));
    core::EthiopianCalendarService::setCalendarType(false);
    start(Session::signedOut);
    bloc = m_registry.get<settings::SettingsBloc>(core::sharedInstance());
    // The result of this wait is not checked here: if the values never match, the comparisons
    // below name the field that differs.
    waitUntil([&] { return bloc->isIdle() && bloc->state().settings == chosen; });
    const settings::AppSettings loaded = bloc->state().settings;
    EXPECT_EQ(loaded.preferredLanguage, chosen.preferredLanguage);
    EXPECT_EQ(loaded.useEthiopianCalendar, chosen.useEthiopianCalendar);
    EXPECT_EQ(loaded.themeMode, chosen.themeMode);
    EXPECT_EQ(loaded.font, chosen.font);
    EXPECT_EQ(loaded.dueSoonDays, chosen.dueSoonDays);
    EXPECT_EQ(loaded.selectedCountryCode, chosen.selectedCountryCode);
    EXPECT_EQ(loaded.selectedCurrencyCode, chosen.selectedCurrencyCode);
    // Covers the fields not compared one by one above, and stops the test before it opens the page
    // on wrong settings.
    ASSERT_EQ(loaded, chosen);
    EXPECT_EQ(LocaleSettings::instance().current().locale(), AppLocale::am);
    EXPECT_TRUE(core::EthiopianCalendarService::isEthiopianCalendar());
    EXPECT_TRUE(waitUntil([] { return core::KitTheme::current().isDark(); }));
    ASSERT_EQ(open(QStringLiteral("/settings")), QStringLiteral("/settings"));
    ASSERT_NE(field(QStringLiteral("due-soon-days-7")), nullptr);
    // The field's value is the stored code, not the label that was picked.
    EXPECT_EQ(field(QStringLiteral("settings-language"))->value().toString(), QStringLiteral("am"));
    EXPECT_EQ(field(QStringLiteral("settings-exchange-currency"))->value().toString(), QStringLiteral("USD"));

    // Back to the defaults for the tests that follow.
    bloc->add(settings::UpdateSettingsEvent {settings::AppSettings {}});
    waitUntil([&] { return bloc->isIdle(); });
    settle();
}

// Send Everything Again from the settings: asked first, it counts the records it queues again
// beside its Cancel; a Cancel stops it between chunks and says how far it came, keeping what it
// queued; asked again it runs to its end.
TEST_F(AppWindowTest, SendEverythingAgainCountsWhatItQueuesAndStopsOnCancel)
{
    start(Session::signedIn);
    store::VadarRepository &repository = store::VadarRepository::instance();
    std::vector<store::Property> portfolio;
    // The first chunk ends at 500, so 1200 records leave 700 still to queue when Cancel is
    // clicked.
    for (int i = 0; i < 1200; ++i) {
        store::Property unit;
        unit.propertyId = QStringLiteral("unit-%1").arg(i);
        unit.userId = m_userId;
        unit.propertyName = QStringLiteral("Unit %1").arg(i);
        unit.propertyType = core::PropertyType::site;
        portfolio.push_back(std::move(unit));
    }
    (void)repository.upsertBatch(portfolio);
    // Empties the queue, so that the later counts of 500 and 1200 hold only what the requeue
    // itself adds.
    repository.database().exec(QStringLiteral("DELETE FROM queue.\"HttpJobs\""));
    ASSERT_EQ(open(QStringLiteral("/settings")), QStringLiteral("/settings"));
    const WindowDriver driver;
    const QString again = SlangUtils::tr(QStringLiteral("repushAll"));
    const QString cancel = SlangUtils::tr(QStringLiteral("requeueCancel"));

    // The first counts after a chunk are read, and Cancel clicked right then, before the next one.
    std::shared_ptr<SyncBloc> sync = m_registry.get<SyncBloc>();
    QStringList countsSeen;
    bool cancelled = false;
    QObject::connect(sync.get(), &core::ControllerBase::stateChanged, sync.get(), [&] {
        const auto *running = std::get_if<SyncInProgress>(&sync->state());
        // Skips the states outside a run, the start of the run before anything is queued, and
        // everything after the click.
        if (!running || running->sent == 0 || cancelled)
            return;
        auto *counts = driver.object<QLabel>(QStringLiteral("settings-requeue-counts"));
        if (counts)
            countsSeen << counts->text();
        // If the button is not shown yet, cancelled stays false and the next state change tries
        // again.
        if (auto *button = driver.named<QAbstractButton>(cancel)) {
            // Set before the click, since the click may change the state and enter this handler
            // again.
            cancelled = true;
            QTest::mouseClick(button, Qt::LeftButton);
        }
    });
    ASSERT_TRUE(driver.click(again));
    // The question's own button, made after the row.
    ASSERT_TRUE(driver.click(again));
    // A cancelled run ends as a SyncFailure whose message is the stopped text.
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<SyncFailure>(sync->state()); }, 30s));
    EXPECT_TRUE(cancelled);
    ASSERT_FALSE(countsSeen.isEmpty());
    EXPECT_EQ(countsSeen.front(),
        SlangUtils::tr(QStringLiteral("requeueProgress"), {QStringLiteral("500"), QStringLiteral("1,200")}));
    const QString stopped
        = SlangUtils::tr(QStringLiteral("requeueStopped"), {QStringLiteral("500"), QStringLiteral("1,200")});
    EXPECT_EQ(std::get<SyncFailure>(sync->state()).message, stopped);
    EXPECT_TRUE(waitUntil([&] { return WindowDriver::toast() == stopped; }, 10s))
        << WindowDriver::toast().toStdString();
    // What was queued stays queued; the counts and the Cancel are gone.
    EXPECT_EQ(repository.queue().count(), 500);
    EXPECT_EQ(driver.named(cancel), nullptr);

    // The handler refers to locals of this test but is bound to the bloc's lifetime, so it is
    // removed before they go out of scope; the second run then goes on without it.
    QObject::disconnect(sync.get(), &core::ControllerBase::stateChanged, sync.get(), nullptr);
    ASSERT_TRUE(driver.click(again));
    ASSERT_TRUE(driver.click(again));
    const QString rebuilt = SlangUtils::tr(QStringLiteral("queueRebuilt"));
    EXPECT_TRUE(waitUntil([&] { return WindowDriver::toast() == rebuilt; }, 30s))
        << WindowDriver::toast().toStdString();
    // The 500 records kept from the cancelled run are not queued twice: the total is 1200, not
    // 1700.
    EXPECT_EQ(repository.queue().count(), 1200);
}

} // namespace
} // namespace windowtest
