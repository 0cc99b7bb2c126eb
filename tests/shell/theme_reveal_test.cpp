/*
 * Runs theme changes through ThemeRevealController and a RippleTransition, and page changes
 * through RouteTransitions. A reveal takes a picture of the old content, covers the window with
 * it, applies the theme, and opens a growing circle once the transition has been given the new
 * mode; then it calls done and is idle again. RevealWindow supplies the window and a callback that
 * plays the application's part. The tests follow that path, then its shortcuts and early ends: no
 * visible change, a failure, a newer switch, a mode that never comes.
 */
#include "core/frame/route_transitions.h"
#include "core/frame/theme_reveal.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <stdexcept>

namespace {

using core::RippleTransition;
using core::ThemeMode;

// A window holding a transition whose content paints the theme mode in force.
struct RevealWindow {
    explicit RevealWindow(bool systemDark = false, bool reduced = false)
    {
        RippleTransition::Options options;
        // The parameter of the same name hides the member, so this-> is needed to read the member,
        // and it is read anew at each call.
        options.systemIsDark = [this] { return this->systemDark; };
        options.reducedMotion = [this] { return this->reduced; };
        // Set before the transition is built, so that its questions find the right answers from
        // the start.
        this->systemDark = systemDark;
        this->reduced = reduced;
        ripple = new RippleTransition(ThemeMode::light, controller, options, &window);
        content = new QLabel(QStringLiteral("light"));
        ripple->setChild(content);
        window.resize(400, 300);
        ripple->resize(400, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Applies a mode as the application root would: the label and the transition's mode.
    std::function<void()> applying(ThemeMode mode, int *calls = nullptr)
    {
        // The counter is kept as a pointer and must live until the reveal has ended.
        return [this, mode, calls] {
            if (calls)
                ++*calls;
            content->setText(mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light"));
            // This tells the transition that the new theme has arrived. Without it the old picture
            // stays until the fallback ends the reveal.
            ripple->setThemeMode(mode);
        };
    }
    // Declared before window and so destroyed after it: the transition, a child of the window,
    // detaches from the controller as it goes.
    core::ThemeRevealController controller;
    QWidget window;
    RippleTransition *ripple;
    QLabel *content;
    bool systemDark = false;
    bool reduced = false;
};

TEST(ThemeReveal, TheCircleGrowsFromTheCornerOfTheTargetBrightnessOverTheOldPicture)
{
    struct Case {
        ThemeMode from, to;
        RippleTransition::Origin origin;
    };
    for (const Case c : {Case {ThemeMode::light, ThemeMode::dark, RippleTransition::Origin::topRight},
             Case {ThemeMode::dark, ThemeMode::light, RippleTransition::Origin::bottomLeft}}) {
        RevealWindow w;
        // Sets the starting mode directly, with no reveal. Going dark the circle must start at the
        // top right, going light at the bottom left.
        w.ripple->setThemeMode(c.from);
        bool done = false;
        w.controller.revealTheme(w.applying(c.to), c.to, [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return w.ripple->hasOutgoingFrame(); }));
        EXPECT_EQ(w.ripple->origin(), c.origin);
        ASSERT_TRUE(waitUntil([&] { return w.ripple->phase() == RippleTransition::Phase::animating; }));
        // Half way the picture still covers part of the window, and the content is the new one.
        ASSERT_TRUE(waitUntil([&] { return w.ripple->progress() > 0.3; }));
        EXPECT_TRUE(w.ripple->hasOutgoingFrame());
        EXPECT_FALSE(done);
        // done comes at the very end, when the picture is gone and the phase is idle, so both can
        // be checked without another wait.
        ASSERT_TRUE(waitUntil([&] { return done; }, std::chrono::milliseconds(3000)));
        EXPECT_FALSE(w.ripple->hasOutgoingFrame());
        EXPECT_EQ(w.ripple->phase(), RippleTransition::Phase::idle);
    }
}

// No animation is due when the brightness stays the same, as with system to dark on a dark
// desktop, or when motion is reduced.
TEST(ThemeReveal, AppliesAtOnceWhenNothingWouldBeSeen)
{
    struct Case {
        const char *name;
        bool systemDark, reduced;
        ThemeMode from, to;
    };
    const Case cases[] = {
        {"system already dark to dark", true, false, ThemeMode::system, ThemeMode::dark},
        {"reduced motion", false, true, ThemeMode::light, ThemeMode::dark},
        {"light to system while the desktop is light", false, false, ThemeMode::light, ThemeMode::system},
    };
    for (const Case &c : cases) {
        RevealWindow w(c.systemDark, c.reduced);
        w.ripple->setThemeMode(c.from);
        int applied = 0;
        bool done = false;
        w.controller.revealTheme(w.applying(c.to, &applied), c.to, [&] { done = true; });
        // Nothing waits between the call and these checks, so both callbacks must have run before
        // revealTheme returned.
        EXPECT_EQ(applied, 1) << c.name;
        EXPECT_TRUE(done) << c.name;
        EXPECT_FALSE(w.ripple->hasOutgoingFrame()) << c.name;
    }
}

// A change of theme that fails ends its reveal: the old picture goes, the wait ends, the program
// goes on.
TEST(ThemeReveal, AFailingChangeOfThemeEndsTheReveal)
{
    RevealWindow w;
    bool done = false;
    // The window is light and motion is allowed, so this would be a full reveal. done must still
    // be called although the change itself threw.
    w.controller.revealTheme([] { throw std::runtime_error("settings store unavailable"); }, ThemeMode::dark,
        [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, std::chrono::milliseconds(3000)));
    EXPECT_FALSE(w.ripple->hasOutgoingFrame());
    EXPECT_EQ(w.ripple->phase(), RippleTransition::Phase::idle);
}

TEST(ThemeReveal, ASecondSwitchBeforeTheCaptureSupersedesTheFirst)
{
    RevealWindow w;
    int firstApplied = 0, secondApplied = 0;
    bool firstDone = false, secondDone = false;
    // The second call follows with no event loop in between, so the first reveal has not yet taken
    // its picture.
    w.controller.revealTheme(
        w.applying(ThemeMode::dark, &firstApplied), ThemeMode::dark, [&] { firstDone = true; });
    w.controller.revealTheme(
        w.applying(ThemeMode::dark, &secondApplied), ThemeMode::dark, [&] { secondDone = true; });
    ASSERT_TRUE(waitUntil([&] { return secondDone; }, std::chrono::milliseconds(3000)));
    // done means that a reveal is over, not that its theme was applied: the first is told so
    // although its change never ran.
    EXPECT_TRUE(firstDone);
    EXPECT_EQ(firstApplied, 0) << "only the newer switch applies its theme";
    EXPECT_EQ(secondApplied, 1);
}

TEST(ThemeReveal, ATheThemeThatNeverArrivesEndsTheRevealAfterTheFallback)
{
    RevealWindow w;
    bool done = false;
    int applied = 0;
    // The apply step does not change the transition's mode: the new theme never reaches it.
    w.controller.revealTheme([&] { ++applied; }, ThemeMode::dark, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return w.ripple->hasOutgoingFrame(); }));
    // Covering is the stage in which the old picture is up and the transition waits for the new
    // mode.
    EXPECT_EQ(w.ripple->phase(), RippleTransition::Phase::covering);
    // Allows more time than the other tests, because the fallback has to run out first.
    ASSERT_TRUE(waitUntil([&] { return done; }, std::chrono::milliseconds(4000)));
    EXPECT_EQ(applied, 1);
    EXPECT_FALSE(w.ripple->hasOutgoingFrame());
}

TEST(ThemeReveal, WithoutATransitionTheThemeAppliesAtOnceAndDetachingOnDestruction)
{
    core::ThemeRevealController controller;
    int applied = 0;
    // With no transition attached the controller runs the change itself; the done callback may be
    // left out.
    controller.revealTheme([&] { ++applied; }, ThemeMode::dark);
    EXPECT_EQ(applied, 1);
    {
        // The transition attaches itself when built and detaches when the block ends. A pointer
        // left behind would be used by the next revealTheme call.
        RippleTransition ripple(ThemeMode::light, controller, {});
        EXPECT_EQ(controller.attached(), &ripple);
    }
    EXPECT_EQ(controller.attached(), nullptr);
    controller.revealTheme([&] { ++applied; }, ThemeMode::light);
    EXPECT_EQ(applied, 2);
}

TEST(ThemeReveal, ThePictureIsTakenBetweenOnceAndTwiceTheLogicalSize)
{
    RevealWindow w;
    w.controller.revealTheme(w.applying(ThemeMode::dark), ThemeMode::dark);
    ASSERT_TRUE(waitUntil([&] { return w.ripple->hasOutgoingFrame(); }));
    const QSize pixels = w.ripple->outgoingPixelSize();
    // The content is 400 wide, so 400 to 800 pixels is one to two times its logical size, whatever
    // the screen's scale.
    EXPECT_GE(pixels.width(), 400);
    EXPECT_LE(pixels.width(), 800);
    // Lets the reveal finish before the window is destroyed.
    ASSERT_TRUE(waitUntil([&] { return !w.ripple->hasOutgoingFrame(); }, std::chrono::milliseconds(3000)));
}

TEST(RouteTransitions, TimesAndThePlayedEntry)
{
    EXPECT_EQ(core::RouteTransitions::timing(core::TransitionType::fadeIn).forwardMs, 500);
    EXPECT_EQ(core::RouteTransitions::timing(core::TransitionType::fadeIn).reverseMs, 300);
    EXPECT_EQ(core::RouteTransitions::timing(core::TransitionType::none).forwardMs, 0);
    EXPECT_EQ(core::RouteTransitions::timing(core::TransitionType::slideFromRight).forwardMs, 300);

    QStackedWidget stack;
    stack.resize(300, 200);
    auto *first = new QLabel(QStringLiteral("first"));
    auto *second = new QLabel(QStringLiteral("second"));
    stack.addWidget(first);
    stack.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));

    // The second page was never added to the stack by the test; showPage brings it in and makes it
    // current while the overlay plays the slide.
    core::RouteTransitions::showPage(stack, second, core::TransitionType::slideFromRight);
    EXPECT_EQ(stack.currentWidget(), second) << "the new page takes input at once";
    auto *overlay = stack.findChild<core::PageTransitionOverlay *>();
    ASSERT_NE(overlay, nullptr);
    // Looks the overlay up afresh each time, as it is removed when the slide ends and the earlier
    // pointer must not be used after that.
    ASSERT_TRUE(waitUntil([&] { return stack.findChild<core::PageTransitionOverlay *>() == nullptr; }));

    core::RouteTransitions::showPage(stack, first, core::TransitionType::none);
    EXPECT_EQ(stack.currentWidget(), first);
    EXPECT_EQ(stack.findChild<core::PageTransitionOverlay *>(), nullptr) << "no time, no overlay";
}

} // namespace
