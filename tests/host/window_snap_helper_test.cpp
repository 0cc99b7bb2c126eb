/*
 * Exercises the host's snap logic without a native window: it parses the button's bounds, answers
 * hit tests and turns mouse messages into hover, press and maximize. A fake window replaces the
 * system calls and counts some of them, and a callback collects the pairs of hovered and pressed
 * that the helper reports. Bounds have to be set first, since the helper takes messages over the
 * button only while it has some. Points come in three systems: screen for non-client messages,
 * top-level client for client messages, and view for the bounds. The last test covers placement
 * scaling and the title bar theme instead.
 */
#include "host/window_snap_helper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace host;

namespace {

// A top-level window at screen (100, 200) whose view fills its client area of 800 × 600.
class FakeSnapWindow final : public SnapWindow {
public:
    std::optional<SnapRect> viewClientRect() const override { return client; }
    bool hasMaximizeFrame() const override { return maximizeFrame; }
    // Takes the window's position off again: screen (820, 220) becomes view (720, 20), which lies
    // between the button's edges 700 and 746.
    SnapPoint screenToView(SnapPoint screen) const override { return {screen.x - 100, screen.y - 200}; }
    SnapPoint topClientToScreen(SnapPoint point) const override { return {point.x + 100, point.y + 200}; }
    bool hasCapture() const override { return captured; }
    void capture() override { captured = true; }
    void releaseCapture() override
    {
        captured = false;
        // Counted as well, because the flag alone cannot tell a release from a capture that never
        // took place.
        ++releases;
    }
    void trackNonClientLeave() override { ++leaveRequests; }
    std::intptr_t defaultNonClientMove() override { return 0; }
    bool isMaximized() const override { return maximized; }
    // Maximize and restore share one counter, so that no click at all can be told from two that
    // cancel each other.
    void maximize() override { maximized = true, ++toggles; }
    void restore() override { maximized = false, ++toggles; }

    std::optional<SnapRect> client = SnapRect {0, 0, 800, 600};
    bool maximizeFrame = true;
    bool captured = false;
    bool maximized = false;
    int releases = 0;
    int leaveRequests = 0;
    int toggles = 0;
};

// Marks each element as a float, the only number kind the parser accepts; the case for integers
// clears the mark afterwards.
SnapArgument floats(std::vector<double> values)
{
    SnapArgument argument {SnapArgument::Kind::list, {}};
    for (double value : values)
        argument.elements.push_back({true, value});
    return argument;
}

// The window and the list are declared before the helper and so outlive it. They must, because a
// helper destroyed during a press still reports a state and releases the capture.
struct HelperFixture {
    FakeSnapWindow window;
    std::vector<std::pair<bool, bool>> sent;
    WindowSnapHelper helper {
        window, [this](bool hovered, bool pressed) { sent.emplace_back(hovered, pressed); }};

    // setMaximizeBounds returns an error or nothing, so false means that the bounds were accepted.
    HelperFixture() { EXPECT_FALSE(helper.setMaximizeBounds(floats({700, 0, 746, 52}))); }
    // The point has to suit the message: screen coordinates for non-client messages, client
    // coordinates for mouseMove and leftUp. The two differ by the window's position, (100, 200).
    SnapMessageResult send(
        SnapMessage message, SnapPoint point, std::intptr_t hitTest = hitTestMaximizeButton)
    {
        return helper.topLevelMessage(message, point, hitTest);
    }
};

// Screen points over and beside the button (view (700, 0) to (746, 52)).
constexpr SnapPoint overButton {820, 220};
constexpr SnapPoint besideButton {500, 220};
// The same points in the top-level window's client coordinates.
constexpr SnapPoint overButtonClient {720, 20};
constexpr SnapPoint besideButtonClient {400, 20};

} // namespace

TEST(WindowSnapBounds, ArgumentsAreCheckedAndRounded)
{
    const double inf = std::numeric_limits<double>::infinity();
    const SnapError shape {"invalid_bounds", "Expected four physical-pixel edges"};
    const SnapError range {"invalid_bounds", "Bounds must be finite nonnegative pixel coordinates"};
    // The same numbers as in the first case with only the float mark removed, so nothing else can
    // cause the refusal.
    SnapArgument integers = floats({10, 10, 56, 42});
    for (auto &element : integers.elements)
        element.isFloat = false;
    struct Case {
        const char *name;
        SnapArgument argument;
        std::optional<SnapRect> rect;
        std::optional<SnapError> error;
    };
    // A request holds a rectangle or an error, or neither for null, which is a valid wish to drop
    // the button. Rounding goes outwards: 10.4 and 10.6 both become 10, 55.2 becomes 56 and 41.1
    // becomes 42. The largest edge is the 32-bit signed maximum 2147483647; one more is refused.
    const Case cases[] = {
        {"whole floats", floats({10, 10, 56, 42}), SnapRect {10, 10, 56, 42}, std::nullopt},
        {"rounded outwards", floats({10.4, 10.6, 55.2, 41.1}), SnapRect {10, 10, 56, 42}, std::nullopt},
        {"negative zero", floats({-0.0, 0, 1, 1}), SnapRect {0, 0, 1, 1}, std::nullopt},
        {"largest", floats({0, 0, 2147483647.0, 1}), SnapRect {0, 0, 2147483647, 1}, std::nullopt},
        {"null", SnapArgument {}, std::nullopt, std::nullopt},
        {"integers", integers, std::nullopt, range},
        {"three", floats({1, 2, 3}), std::nullopt, shape},
        {"five", floats({1, 2, 3, 4, 5}), std::nullopt, shape},
        {"a map or a text", SnapArgument {SnapArgument::Kind::other, {}}, std::nullopt, shape},
        {"negative", floats({-1, 0, 10, 10}), std::nullopt, range},
        {"infinite", floats({0, 0, inf, 10}), std::nullopt, range},
        {"not a number", floats({0, std::nan(""), 10, 10}), std::nullopt, range},
        {"too large", floats({0, 0, 2147483648.0, 10}), std::nullopt, range},
    };
    for (const Case &c : cases) {
        const SnapBoundsRequest request = parseMaximizeBounds(c.argument);
        EXPECT_EQ(request.rect, c.rect) << c.name;
        EXPECT_EQ(request.error, c.error) << c.name;
    }
}

TEST(WindowSnapBounds, KeptInsideTheViewAndClearedOutsideOrOnNull)
{
    HelperFixture f;
    EXPECT_EQ(f.helper.bounds(), (SnapRect {700, 0, 746, 52}));
    // Cut to the view's client area.
    EXPECT_FALSE(f.helper.setMaximizeBounds(floats({780, 0, 900, 52})));
    // The right edge 900 exceeds the client width and is cut to 800, while the left edge 780
    // stays.
    EXPECT_EQ(f.helper.bounds(), (SnapRect {780, 0, 800, 52}));
    // A refused call changes nothing.
    EXPECT_TRUE(f.helper.setMaximizeBounds(floats({1, 2, 3})));
    EXPECT_TRUE(f.helper.hasBounds());
    // Wholly outside: success, and no button any more.
    EXPECT_FALSE(f.helper.setMaximizeBounds(floats({900, 0, 950, 52})));
    EXPECT_FALSE(f.helper.hasBounds());
    // Set once more so that the null which follows has bounds to clear.
    EXPECT_FALSE(f.helper.setMaximizeBounds(floats({700, 0, 746, 52})));
    EXPECT_FALSE(f.helper.setMaximizeBounds(SnapArgument {}));
    EXPECT_FALSE(f.send(SnapMessage::nonClientHitTest, overButton).handled);
}

TEST(WindowSnapHitTest, OverTheButtonOnlyOnAResizableWindowWithAMaximizeBox)
{
    HelperFixture f;
    const SnapMessageResult over = f.send(SnapMessage::nonClientHitTest, overButton, 0);
    EXPECT_TRUE(over.handled);
    EXPECT_EQ(over.result, hitTestMaximizeButton);
    EXPECT_FALSE(f.send(SnapMessage::nonClientHitTest, besideButton, 0).handled);
    // Over the button the view calls itself transparent, which makes Windows ask the window
    // beneath it. Only then does the top-level window get to answer with the maximize button.
    EXPECT_EQ(f.helper.viewHitTest(overButton), hitTestTransparent);
    EXPECT_EQ(f.helper.viewHitTest(besideButton), std::nullopt);

    f.window.maximizeFrame = false;
    EXPECT_FALSE(f.send(SnapMessage::nonClientHitTest, overButton, 0).handled);
    // Put back so that the refusal after viewDestroyed can come only from the forgotten view.
    f.window.maximizeFrame = true;
    // A destroyed view is forgotten: the area goes back to the application.
    f.helper.viewDestroyed();
    EXPECT_FALSE(f.send(SnapMessage::nonClientHitTest, overButton, 0).handled);
}

TEST(WindowSnapPointer, HoverIsSentOnceAndLeavingClearsIt)
{
    HelperFixture f;
    EXPECT_TRUE(f.send(SnapMessage::nonClientMouseMove, overButton).handled);
    EXPECT_TRUE(f.send(SnapMessage::nonClientMouseMove, {821, 221}).handled);
    // The leave notice is requested on each move, but the hover is reported only when it changes,
    // so two moves give one report.
    EXPECT_EQ(f.window.leaveRequests, 2);
    // The state is cleared although the message is left unhandled, so the default processing still
    // sees it.
    EXPECT_FALSE(f.send(SnapMessage::nonClientMouseLeave, overButton).handled);
    EXPECT_EQ(f.sent, (std::vector<std::pair<bool, bool>> {{true, false}, {false, false}}));

    // A move elsewhere in the caption leaves the button too.
    f.send(SnapMessage::nonClientMouseMove, overButton);
    // Screen x 500 is view x 400, left of the button's edge at 700.
    EXPECT_FALSE(f.send(SnapMessage::nonClientMouseMove, besideButton, 2).handled);
    EXPECT_EQ(f.sent.back(), std::make_pair(false, false));
}

TEST(WindowSnapPointer, AClickInsideTogglesAndADragOffDoesNot)
{
    HelperFixture f;
    f.send(SnapMessage::nonClientMouseMove, overButton);
    EXPECT_TRUE(f.send(SnapMessage::nonClientLeftDown, overButton).handled);
    // The capture keeps mouse messages coming after the pointer is dragged off the button. From
    // here on they are client messages, hence the client points.
    EXPECT_TRUE(f.window.captured);
    EXPECT_TRUE(f.send(SnapMessage::mouseMove, besideButtonClient, 0).handled);
    EXPECT_TRUE(f.send(SnapMessage::leftUp, besideButtonClient, 0).handled);
    // Hover, press, dragged off while still held, and released: each change is reported once, and
    // the third pair shows a press without a hover.
    EXPECT_EQ(f.sent,
        (std::vector<std::pair<bool, bool>> {{true, false}, {true, true}, {false, true}, {false, false}}));
    EXPECT_EQ(f.window.toggles, 0);
    EXPECT_FALSE(f.window.captured);

    // Released over the button: maximized, and restored the next time.
    for (bool maximizedAfter : {true, false}) {
        // The window's state decides what a click does: the first round finds it normal and
        // maximizes it, the second finds it maximized and restores it.
        f.send(SnapMessage::nonClientLeftDown, overButton);
        f.send(SnapMessage::leftUp, overButtonClient, 0);
        EXPECT_EQ(f.window.maximized, maximizedAfter);
    }
    EXPECT_EQ(f.window.toggles, 2);
    // Without a press, client messages are the application's.
    EXPECT_FALSE(f.send(SnapMessage::mouseMove, overButtonClient, 0).handled);
    EXPECT_FALSE(f.send(SnapMessage::leftUp, overButtonClient, 0).handled);
}

TEST(WindowSnapPointer, DoubleClicksAreSwallowedAndAPressEndsWithTheBounds)
{
    HelperFixture f;
    // Handled without a toggle or a report, which keeps the default handling from acting on the
    // double click; beside the button it is left to that handling.
    EXPECT_TRUE(f.send(SnapMessage::nonClientLeftDoubleClick, overButton).handled);
    EXPECT_FALSE(f.send(SnapMessage::nonClientLeftDoubleClick, besideButton).handled);
    EXPECT_EQ(f.window.toggles, 0);
    EXPECT_TRUE(f.sent.empty());

    struct Case {
        const char *name;
        SnapMessage message;
        bool boundsKept;
    };
    // All four end the press. A new size or DPI drops the bounds too, because the old pixel edges
    // may no longer match the button.
    const Case cases[] = {
        {"capture lost", SnapMessage::captureChanged, true},
        {"cancel mode", SnapMessage::cancelMode, true},
        {"resized", SnapMessage::size, false},
        {"another DPI", SnapMessage::dpiChanged, false},
    };
    for (const Case &c : cases) {
        // A new fixture for each case, since some of them lose the bounds and the next press needs
        // them.
        HelperFixture g;
        g.send(SnapMessage::nonClientLeftDown, overButton);
        // The helper only takes note of these messages and leaves them unhandled, so the window's
        // own processing still runs.
        EXPECT_FALSE(g.send(c.message, {0, 0}, 0).handled) << c.name;
        EXPECT_FALSE(g.helper.pressed()) << c.name;
        EXPECT_FALSE(g.window.captured) << c.name;
        EXPECT_EQ(g.helper.hasBounds(), c.boundsKept) << c.name;
        EXPECT_EQ(g.sent.back(), std::make_pair(false, false)) << c.name;
    }
}

TEST(WindowSnapPointer, DestructionEndsAPress)
{
    FakeSnapWindow window;
    std::vector<std::pair<bool, bool>> sent;
    {
        // The inner scope ends the helper while the button is held, with the window and the list
        // still there to be examined.
        WindowSnapHelper helper(
            window, [&](bool hovered, bool pressed) { sent.emplace_back(hovered, pressed); });
        helper.setMaximizeBounds(floats({700, 0, 746, 52}));
        helper.topLevelMessage(SnapMessage::nonClientLeftDown, overButton, hitTestMaximizeButton);
    }
    // Without this last report the application would go on showing a pressed button, and without
    // the release the mouse would stay captured.
    EXPECT_EQ(sent.back(), std::make_pair(false, false));
    EXPECT_EQ(window.releases, 1);
}

TEST(HostWindow, PlacementScalesWithTheMonitorAndTheTitleBarFollowsTheTheme)
{
    const SnapPlacement logical {10, 10, 1280, 720};
    // 96 DPI is a scale of 1. At 120 the factor is 1.25, so 1280 becomes 1600 and 10 becomes 12.5,
    // cut to 12. At 144 it is 1.5, which turns 720 into 1080.
    EXPECT_EQ(scaledPlacement(logical, 96), logical);
    EXPECT_EQ(scaledPlacement(logical, 120), (SnapPlacement {12, 12, 1600, 900}));
    EXPECT_EQ(scaledPlacement(logical, 144), (SnapPlacement {15, 15, 1920, 1080}));
    // Zero gives a dark bar and the other numbers tried give a light one. No value gives no
    // answer, so a caller can tell an unknown theme from a light one.
    EXPECT_EQ(darkTitleBar(0u), true);
    EXPECT_EQ(darkTitleBar(1u), false);
    EXPECT_EQ(darkTitleBar(7u), false);
    EXPECT_EQ(darkTitleBar(std::nullopt), std::nullopt);
}
