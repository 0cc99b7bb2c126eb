#include "core/kit/app_display_scale.h"
#include "core/kit/kit_style.h"
#include "core/kit/kit_theme.h"
#include "gallery.h"
#include "support/event_loop.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(KitTheme, SwitchesAtRunTimeWithoutRestart)
{
    Gallery::reset();
    QPushButton button("OK");
    button.show();
    EXPECT_NE(qobject_cast<core::KitStyle *>(QApplication::style()), nullptr);
    QSignalSpy spy(&core::KitTheme::instance(), &core::KitTheme::themeChanged);
    const Theme dark = AppTheme::dark(core::AppFont::inter, false, 0xFF000000);
    core::KitTheme::instance().setTheme(dark);
    EXPECT_EQ(spy.count(), 1);
    drainEvents();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor::fromRgba(dark.scaffoldBackground));
    EXPECT_EQ(button.palette().color(QPalette::Window), QColor::fromRgba(dark.scaffoldBackground));
    EXPECT_EQ(QApplication::font().families().front(), "Inter");
    // The same theme again changes nothing.
    core::KitTheme::instance().setTheme(dark);
    EXPECT_EQ(spy.count(), 1);
    core::KitTheme::instance().setReducedMotion(true);
    EXPECT_EQ(core::KitTheme::instance().duration(200), 0);
    core::KitTheme::instance().setReducedMotion(false);
    EXPECT_EQ(core::KitTheme::instance().duration(200), 200);
    Gallery::reset();
}

TEST(AppDisplayScale, FactorIsOneAndSizeChangesNotifyNobody)
{
    core::AppDisplayScale scale(core::AppDisplaySize::compact);
    auto *page = new QWidget;
    scale.setChild(page);
    scale.resize(800, 600);
    scale.show();
    EXPECT_EQ(page->size(), QSize(800, 600));
    EXPECT_DOUBLE_EQ(core::AppDisplayScale::factorOf(page), 1.0);
    QWidget outside;
    EXPECT_DOUBLE_EQ(core::AppDisplayScale::factorOf(&outside), 1.0);
    QSignalSpy spy(&scale, &core::AppDisplayScale::factorChanged);
    scale.setDisplaySize(core::AppDisplaySize::extraLarge);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(scale.displaySize(), core::AppDisplaySize::extraLarge);

    auto *strip = new core::UnscaledDisplayContent(new QLabel("ad"), page);
    EXPECT_EQ(strip->height(), 50);
}

} // namespace
