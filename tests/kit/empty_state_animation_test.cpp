/*
 * Exercises Lottie playback at two levels: KitLottie, which turns JSON into frames that are
 * checked by pixel, and the EmptyStateAnimation widget, which plays, stands still or falls back to
 * a drawing of its own. The widget tests poll or wait, since playback advances with time. Reduced
 * motion is a setting on the shared KitTheme instance, so it is set before the widget it should
 * affect is created.
 */
#include "core/kit/empty_state_animation.h"
#include "core/kit/kit_theme.h"
#include "gallery.h"
#include "kit_window_test.h"

#include <QFile>
#include <QHBoxLayout>
#include <QTest>

namespace {

QByteArray movingBox()
{
    QFile file(":/assets/animations/test_moving_box.json");
    // A failed open is recorded but does not stop the helper: readAll() then yields no data,
    // fromJson() gives null, and the caller's ASSERT_NE ends the test before anything is
    // dereferenced.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST(KitLottie, RendersFramesOfAnAnimation)
{
    const std::unique_ptr<core::KitLottie> lottie = core::KitLottie::fromJson(movingBox());
    ASSERT_NE(lottie, nullptr);
    EXPECT_EQ(lottie->frameCount(), 30);
    EXPECT_DOUBLE_EQ(lottie->frameRate(), 30);
    EXPECT_EQ(lottie->naturalSize(), QSize(100, 100));
    // The red box moves from the left to the right.
    const QImage first = lottie->render(0, {100, 100});
    // Frames count from 0, so 29 is the last of 30.
    const QImage last = lottie->render(29, {100, 100});
    EXPECT_EQ(first.pixelColor(25, 50), QColor(Qt::red));
    EXPECT_EQ(first.pixelColor(75, 50).alpha(), 0);
    EXPECT_EQ(last.pixelColor(75, 50), QColor(Qt::red));
    EXPECT_EQ(last.pixelColor(25, 50).alpha(), 0);
    // Rendered at another size, the picture scales.
    EXPECT_EQ(lottie->render(0, {200, 200}).pixelColor(50, 100), QColor(Qt::red));

    // Empty data, cut-off JSON and well-formed JSON that describes no animation must each give
    // null, so callers can test the pointer alone.
    for (const QByteArray &bad : {QByteArray(), QByteArray("{"), QByteArray("{\"v\":\"5\"}")})
        EXPECT_EQ(core::KitLottie::fromJson(bad), nullptr) << bad.toStdString();
}

class EmptyStateAnimationTest : public KitWindowTest {
protected:
    EmptyStateAnimationTest() : KitWindowTest({400, 300}) { }
};

TEST_F(EmptyStateAnimationTest, PlaysWhileShownOrDrawsItsStillPicture)
{
    core::KitTheme::instance().setReducedMotion(false);
    auto *animated
        = new core::EmptyStateAnimation("assets/animations/test_moving_box.json", 0xea40, window.get());
    animated->resize(100, 100);
    animated->show();
    ASSERT_TRUE(waitUntil([&] { return animated->isAnimated(); }));
    EXPECT_TRUE(waitUntil([&] { return animated->currentFrame() > 2; }, std::chrono::milliseconds(2000)));
    animated->hide();
    drainEvents();
    const int stopped = animated->currentFrame();
    // At 30 frames a second, 120 ms spans more than three frames, so playback that went on while
    // hidden would show as a changed number.
    QTest::qWait(120);
    EXPECT_EQ(animated->currentFrame(), stopped);

    // Under reduced motion: the middle frame, standing.
    core::KitTheme::instance().setReducedMotion(true);
    auto *still
        = new core::EmptyStateAnimation("assets/animations/test_moving_box.json", 0xea40, window.get());
    still->show();
    // True even though nothing moves: isAnimated() tells that an animation is in use, not that it
    // is advancing. The frame expected below is 30 / 2 = 15.
    ASSERT_TRUE(waitUntil([&] { return still->isAnimated(); }));
    QTest::qWait(120);
    EXPECT_EQ(still->currentFrame(), 15);

    // No such animation: our own still picture, in the theme's colours.
    auto *own = new core::EmptyStateAnimation("assets/animations/empty_site.json", 0xe7f1, window.get());
    own->resize(200, 200);
    own->show();
    drainEvents();
    // Gives an animation time to appear, so that the false below means the fallback is in use and
    // not that the check came too early.
    QTest::qWait(50);
    EXPECT_FALSE(own->isAnimated());
    const QImage picture = own->grab().toImage();
    // The mask drops the alpha byte, so only red, green and blue are compared.
    EXPECT_EQ(picture.pixelColor(100, 40).rgba() & 0x00FFFFFF,
        QColor::fromRgba(core::KitTheme::current().scheme.primaryContainer).rgba() & 0x00FFFFFF);
}

TEST_F(EmptyStateAnimationTest, Gallery)
{
    for (bool narrow : {true, false}) {
        Gallery::capture(narrow ? "empty-states-narrow" : "empty-states-wide", [narrow] {
            auto *w = new QWidget;
            w->resize(narrow ? 380 : 860, narrow ? 200 : 240);
            // The layout is installed on w, so each widget added to it becomes a child of w and is
            // deleted along with it.
            auto *row = new QHBoxLayout(w);
            const struct {
                const char *asset;
                char32_t icon;
            } levels[] = {{"assets/animations/empty_room.json", 0xeb4f},
                {"assets/animations/empty_floor.json", 0xe53b},
                {"assets/animations/empty_building.json", 0xea40},
                {"assets/animations/empty_site.json", 0xe7f1}};
            for (const auto &l : levels)
                row->addWidget(new core::EmptyStateAnimation(l.asset, l.icon));
            return w;
        });
    }
}

} // namespace
