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
    EXPECT_NE(qobject_cast<KitStyle *>(QApplication::style()), nullptr);
    QSignalSpy spy(&KitTheme::instance(), &KitTheme::themeChanged);
    const Theme dark = AppTheme::dark(AppFont::inter, false, 0xFF000000);
    KitTheme::instance().setTheme(dark);
    EXPECT_EQ(spy.count(), 1);
    drainEvents();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor::fromRgba(dark.scaffoldBackground));
    EXPECT_EQ(button.palette().color(QPalette::Window), QColor::fromRgba(dark.scaffoldBackground));
    EXPECT_EQ(QApplication::font().families().front(), "Inter");
    // The same theme again changes nothing.
    KitTheme::instance().setTheme(dark);
    EXPECT_EQ(spy.count(), 1);
    KitTheme::instance().setReducedMotion(true);
    EXPECT_EQ(KitTheme::instance().duration(200), 0);
    KitTheme::instance().setReducedMotion(false);
    EXPECT_EQ(KitTheme::instance().duration(200), 200);
    Gallery::reset();
}

TEST(AppDisplayScale, FactorIsOneAndSizeChangesNotifyNobody)
{
    AppDisplayScale scale(AppDisplaySize::compact);
    auto *page = new QWidget;
    scale.setChild(page);
    scale.resize(800, 600);
    scale.show();
    EXPECT_EQ(page->size(), QSize(800, 600));
    EXPECT_DOUBLE_EQ(AppDisplayScale::factorOf(page), 1.0);
    QWidget outside;
    EXPECT_DOUBLE_EQ(AppDisplayScale::factorOf(&outside), 1.0);
    QSignalSpy spy(&scale, &AppDisplayScale::factorChanged);
    scale.setDisplaySize(AppDisplaySize::extraLarge);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(scale.displaySize(), AppDisplaySize::extraLarge);

    auto *strip = new UnscaledDisplayContent(new QLabel("ad"), page);
    EXPECT_EQ(strip->height(), 50);
}

} // namespace
