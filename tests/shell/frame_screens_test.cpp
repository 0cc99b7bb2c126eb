#include "core/frame/desktop_app_frame.h"
#include "core/frame/desktop_header_widgets.h"
#include "core/kit/kit_theme.h"
#include "core/main_shell_branch.h"
#include "core/service/breadcrumb_bloc.h"
#include "core/service/desktop_chrome_controller.h"
#include "core/service/scroll_chrome_controller.h"
#include "features/home/presentation/pages/bottom_nav_view.h"
#include "i18n/translations.h"
#include "shared/navigation_service.h"
#include "shell/shell_fakes.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {

QString screensDirectory()
{
    const QByteArray env = qgetenv("TAVENOR_SCREENS_DIR");
    return env.isEmpty() ? QDir::temp().filePath(QStringLiteral("tavenor-screens"))
                         : QString::fromLocal8Bit(env);
}

// The dashboard's place: its title as the page publishes it into the title bar, and its body.
QWidget *firstPage(const Theme &theme)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("firstPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    auto *heading = new QLabel(SlangUtils::tr(QStringLiteral("dashboard")), page);
    heading->setFont(theme.text.headlineSmall.font());
    QPalette pal = heading->palette();
    pal.setColor(QPalette::WindowText, core::qc(theme.scheme.onSurface));
    heading->setPalette(pal);
    column->addWidget(heading);
    column->addStretch();
    auto *title = new QLabel(SlangUtils::tr(QStringLiteral("dashboard")));
    title->setFont(theme.text.titleMedium.withWeight(600).font());
    title->setPalette(pal);
    title->setContentsMargins(16, 0, 16, 0);
    new core::DesktopHeaderPublisher(page,
        std::make_shared<const core::DesktopHeaderData>(core::DesktopHeaderData {title->text()}), title);
    return page;
}

struct Look {
    Brightness brightness;
    AppLocale locale;
    const char *name;
};

TEST(FrameScreens, NarrowAndWideInBothThemesAndLanguages)
{
    const QDir dir(screensDirectory());
    QDir().mkpath(dir.path());
    const Look looks[]
        = {{Brightness::light, AppLocale::en, "light-en"}, {Brightness::dark, AppLocale::en, "dark-en"},
            {Brightness::light, AppLocale::am, "light-am"}, {Brightness::dark, AppLocale::am, "dark-am"}};
    for (const Look &look : looks) {
        const auto palette = AppThemePalette::fallback();
        core::KitTheme::instance().setTheme(
            AppTheme::build(look.brightness, core::AppFont::uniformRoundedCondensed, false,
                look.brightness == Brightness::dark ? palette.darkSeed : palette.lightSeed));
        runTask(LocaleSettings::setLocale(look.locale));
        const Theme &theme = core::KitTheme::current();
        for (const QSize size : {QSize(400, 800), QSize(1280, 720)}) {
            FakeFrameRouter router(QStringLiteral("/home"));
            FakeWindow window;
            core::DesktopChromeController chrome;
            core::ScrollChromeController scroll;
            core::BreadcrumbBloc breadcrumbs;
            NavigationService navigation;
            core::Broadcast<bool> overlay;
            auto *branches = new QStackedWidget;
            branches->addWidget(firstPage(theme));
            for (int i = 1; i < core::MainShellBranches::count; ++i)
                branches->addWidget(new QWidget);
            home::BottomNavView::Options shell;
            shell.shell.currentBranch = [] { return 0; };
            shell.shell.goBranch = [](int, bool) {};
            shell.shell.path = [] { return QStringLiteral("/home"); };
            shell.shell.push = [](const QString &) {};
            shell.text = [](const QString &key) { return SlangUtils::tr(key); };
            shell.breadcrumbs = &breadcrumbs;
            shell.reducedMotion = true;
            shell.overlayVisibility = &overlay;
            shell.chrome = &chrome;
            shell.scrollChrome = &scroll;
            shell.navigation = &navigation;
            auto *view = new home::BottomNavView(branches, shell, theme);
            core::DesktopAppFrame::Options options;
            options.router = &router;
            options.window = &window;
            options.chrome = &chrome;
            options.showAbout = [] {};
            options.openBackupSheet = [](core::FrameBackupAction) {};
            core::DesktopAppFrame::Settings settings;
            settings.themeMode = [look] {
                return look.brightness == Brightness::dark ? core::ThemeMode::dark : core::ThemeMode::light;
            };
            settings.preferredLanguage = [look] { return appLocaleLanguageCode(look.locale); };
            settings.changeThemeMode = [](core::ThemeMode) {};
            settings.changeLanguage = [](const QString &) {};
            options.settings = settings;
            core::DesktopAppFrame frame(view, options, theme);
            frame.resize(size);
            frame.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
            drainEvents();
            drainEvents();
            const QString name
                = QStringLiteral("frame-%1-%2")
                      .arg(size.width() < 600 ? QStringLiteral("narrow") : QStringLiteral("wide"),
                          QString::fromLatin1(look.name));
            EXPECT_EQ(frame.width(), size.width()) << "nothing holds the window wider than asked";
            const QImage picture = frame.grab().toImage();
            ASSERT_TRUE(picture.save(dir.filePath(name + QStringLiteral(".png")))) << name.toStdString();
            // The page's title is in the title bar on wide windows; the rail or the phone bar shows.
            if (size.width() >= 600) {
                EXPECT_EQ(
                    frame.headerController().value()->title, SlangUtils::tr(QStringLiteral("dashboard")));
                EXPECT_TRUE(view->rail()->isVisible());
            } else {
                EXPECT_FALSE(view->rail()->isVisible());
                EXPECT_TRUE(view->phoneBar()->isVisible());
            }
        }
    }
    core::KitTheme::instance().setTheme(AppTheme::light(
        core::AppFont::uniformRoundedCondensed, false, AppThemePalette::fallback().lightSeed));
    runTask(LocaleSettings::setLocale(AppLocale::en));
}

} // namespace
