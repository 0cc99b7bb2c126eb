// The kill-switch screen of a release switched off.

#include "window/app_window_fixture.h"

namespace windowtest {
namespace {

// A release record that switches this build off: start-up's version check answers with the record,
// and the window shows only the kill-switch screen, in English whatever the language, whose UPGRADE
// NOW opens the download page and whose Exit App ends the program.
TEST_F(AppWindowTest, ASwitchedOffReleaseShowsOnlyTheKillSwitchScreen)
{
    m_server->context().store().putRow(*backend::findTable(QStringLiteral("app_versions")),
        QStringLiteral("switched-off"),
        core::OrderedJson {{"id", "switched-off"}, {"platform", "windows"}, {"version_code", 1},
            {"version_name", "0.0.1"}, {"min_supported_version_code", 0}, {"is_kill_switch_active", true},
            {"update_message", "This build has been withdrawn."},
            {"download_url", "https://example.com/tavenor"}, {"created_at", "2999-01-01T00:00:00.000Z"}},
        QString());
    initialize();
    const std::optional<app_version::AppVersionCheckResult> off
        = runTask(home::switchedOffRelease(m_registry));
    ASSERT_TRUE(off);
    EXPECT_EQ(off->message, QStringLiteral("This build has been withdrawn."));

    runTask(LocaleSettings::setLocale(AppLocale::am));
    QList<QUrl> opened;
    int exits = 0;
    bool dark = false;
    home::KillSwitchServices services;
    services.openLink = [&](const QUrl &url) {
        opened << url;
        return true;
    };
    services.exitApplication = [&] { ++exits; };
    services.systemIsDark = [&] { return dark; };
    m_window = std::make_unique<MainWindow>();
    auto *screen = home::KillSwitchApp::forResult(*off, services);
    m_window->setCentralWidget(screen);
    m_window->resize(1280, 720);
    m_window->show();
    drainEvents();
    EXPECT_EQ(m_window->findChildren<routing::Router *>().size(), 0) << "no way into the application";
    EXPECT_EQ(m_window->findChild<QLabel *>(QStringLiteral("killSwitchMessage"))->text(), *off->message);
    QAbstractButton *upgrade = visibleNamed<QAbstractButton>(*m_window, QStringLiteral("UPGRADE NOW"));
    QAbstractButton *exit = visibleNamed<QAbstractButton>(*m_window, QStringLiteral("Exit App"));
    ASSERT_TRUE(upgrade && exit) << "English texts in Amharic";
    QTest::mouseClick(upgrade, Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl> {QUrl(QStringLiteral("https://example.com/tavenor"))});
    EXPECT_TRUE(upgrade->isVisible()) << "the screen stays";
    QTest::keyClick(exit, Qt::Key_Space);
    EXPECT_EQ(exits, 1);

    ScreenOptions pictures;
    pictures.apply = [&](const ScreenVariant &variant) {
        dark = variant.dark;
        runTask(LocaleSettings::setLocale(variant.amharic ? AppLocale::am : AppLocale::en));
        screen->applySystemScheme();
        drainEvents();
    };
    if (!screensFolder().isEmpty())
        writeScreens(*m_window, QStringLiteral("kill-switch"), pictures);
    runTask(LocaleSettings::setLocale(AppLocale::en));

    // Without an address UPGRADE NOW does nothing.
    auto *empty = new home::KillSwitchApp(QStringLiteral("Gone."), QString(), services);
    m_window->setCentralWidget(empty);
    drainEvents();
    QTest::mouseClick(
        visibleNamed<QAbstractButton>(*m_window, QStringLiteral("UPGRADE NOW")), Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1);
}

} // namespace
} // namespace windowtest
