#include "core/frame/desktop_app_frame.h"
#include "core/frame/desktop_header_widgets.h"
#include "core/kit/crafted_toast.h"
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
#include "support/screens.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The dashboard's place: its title as the page publishes it into the title bar, and its body.
QWidget *firstPage()
{
    const Theme &theme = core::KitTheme::current();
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
    // Created without a parent because it is not part of the page's column: it goes to the
    // publisher as the content for the title bar.
    auto *title = new QLabel(SlangUtils::tr(QStringLiteral("dashboard")));
    title->setFont(theme.text.titleMedium.withWeight(600).font());
    title->setPalette(pal);
    title->setContentsMargins(16, 0, 16, 0);
    auto *publisher = new core::DesktopHeaderPublisher(page,
        std::make_shared<const core::DesktopHeaderData>(core::DesktopHeaderData {title->text()}), title);
    // The page follows the language and the theme, as a routed page does through its context.
    auto apply = [heading, title, publisher] {
        const Theme &now = core::KitTheme::current();
        QPalette pal = heading->palette();
        pal.setColor(QPalette::WindowText, core::qc(now.scheme.onSurface));
        for (QLabel *label : {heading, title}) {
            label->setText(SlangUtils::tr(QStringLiteral("dashboard")));
            label->setPalette(pal);
        }
        // The published data is const and shared, so a new language means a new object, not a
        // change to the old one. The title is read after the loop has set the label's new text.
        publisher->setData(
            std::make_shared<const core::DesktopHeaderData>(core::DesktopHeaderData {title->text()}));
    };
    // With the page as context object, both connections end when it is deleted, so apply never
    // runs on labels that are gone with it.
    QObject::connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, page, apply);
    QObject::connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, page, apply);
    return page;
}

TEST(FrameScreens, TheFrameWithTheRailAndTheFirstPage)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    FakeFrameRouter router(QStringLiteral("/home"));
    FakeWindow window;
    StillShell parts;
    core::BreadcrumbBloc breadcrumbs;
    auto *branches = new QStackedWidget;
    branches->addWidget(firstPage());
    // Blank widgets fill the remaining places, so the stack holds one widget for each branch index
    // and the first page sits at 0.
    for (int i = 1; i < core::MainShellBranches::count; ++i)
        branches->addWidget(new QWidget);
    home::BottomNavView::Options shell
        = parts.options([](const QString &key) { return SlangUtils::tr(key); });
    shell.breadcrumbs = &breadcrumbs;
    auto *view = new home::BottomNavView(branches, shell, core::KitTheme::current());
    core::DesktopAppFrame::Options options;
    options.router = &router;
    options.window = &window;
    options.chrome = &parts.chrome;
    options.showAbout = [] {};
    options.openBackupSheet = [](core::FrameBackupAction) {};
    core::DesktopAppFrame::Settings settings;
    // The mode and language are read from the live theme and locale, so the menus mark what the
    // current picture uses. The change callbacks do nothing, since the test does not use the menus
    // to switch.
    settings.themeMode
        = [] { return core::KitTheme::current().isDark() ? core::ThemeMode::dark : core::ThemeMode::light; };
    settings.preferredLanguage = [] { return LocaleSettings::instance().current().languageCode(); };
    settings.changeThemeMode = [](core::ThemeMode) {};
    settings.changeLanguage = [](const QString &) {};
    options.settings = settings;
    // Declared last, so the frame and the view in it are destroyed before the router, window,
    // breadcrumbs and shell parts they point to.
    core::DesktopAppFrame frame(view, options, core::KitTheme::current());
    QObject::connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, &frame, [&frame, view] {
        // The frame and the view each hold the theme they were given, so both have to be handed
        // the new one.
        frame.setTheme(core::KitTheme::current());
        view->setTheme(core::KitTheme::current());
        frame.refreshMenus();
    });
    QObject::connect(
        &LocaleSettings::instance(), &LocaleSettings::translationsChanged, &frame, [&frame, view] {
            frame.refreshMenus();
            view->retranslate();
        });
    frame.resize(1280, 720);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    drainEvents();

    const QStringList written = writeScreens(frame, QStringLiteral("shell-frame"));
    EXPECT_EQ(written.size(), 8);
    // What the pictures show, checked in the last look (back to wide, light, English).
    EXPECT_EQ(frame.width(), 1280);
    EXPECT_EQ(frame.headerController().value()->title, SlangUtils::tr(QStringLiteral("dashboard")));
    EXPECT_TRUE(view->rail()->isVisible());
    // At 400 the rail gives way to the phone bar. The width is read back because a child with a
    // larger minimum size would keep the window from shrinking this far.
    frame.resize(400, 800);
    drainEvents();
    EXPECT_EQ(frame.width(), 400) << "nothing holds the window wider than asked";
    EXPECT_FALSE(view->rail()->isVisible());
    EXPECT_TRUE(view->phoneBar()->isVisible());

    // A message over the pages, below the title bar, in the variant's language.
    ScreenOptions withToast;
    withToast.apply = [&frame](const ScreenVariant &variant) {
        // The variant comes first, so that the toast's text is looked up in that variant's
        // language and drawn in its theme.
        applyScreenVariant(variant);
        core::ToastOptions o;
        o.isError = true;
        o.isInProgress = true;
        core::CraftedToast::show(&frame, SlangUtils::tr(QStringLiteral("cloudSendOffline")), o);
        // Gives the toast time to finish its entry, so the picture does not catch it halfway.
        QTest::qWait(700);
    };
    EXPECT_EQ(writeScreens(frame, QStringLiteral("shell-frame-toast"), withToast).size(), 8);
    // The toast is held statically, so it is dismissed here while the frame it was shown on still
    // exists.
    core::CraftedToast::dismissCurrent();
}

} // namespace
