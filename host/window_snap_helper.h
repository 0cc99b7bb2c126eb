#pragma once

// The host's half of the window-snap channel: the rectangle where the application draws its maximize
// button is treated by the system as the window's own maximize button. Plain C++ without Qt, so the
// Windows unit that feeds it window messages is checked with the Win32 headers alone.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct SnapPoint {
    int x = 0;
    int y = 0;
};

// Left and top inclusive, right and bottom exclusive.
struct SnapRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool contains(SnapPoint point) const
    {
        return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
    }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const SnapRect &) const = default;
};

std::optional<SnapRect> intersect(const SnapRect &a, const SnapRect &b);

// The arguments of "setMaximizeBounds" as the codec gave them.
struct SnapArgument {
    enum class Kind { null, list, other };
    struct Element {
        bool isFloat = false; // a 64-bit float, not an integer nor anything else
        double value = 0;
    };
    Kind kind = Kind::null;
    std::vector<Element> elements;
};

struct SnapError {
    std::string code;
    std::string message;
    bool operator==(const SnapError &) const = default;
};

// The rectangle asked for (none for null), or the error to answer. Left and top are rounded down,
// right and bottom up.
struct SnapBoundsRequest {
    std::optional<SnapRect> rect;
    std::optional<SnapError> error;
};
SnapBoundsRequest parseMaximizeBounds(const SnapArgument &argument);

// What the helper needs of the window system.
class SnapWindow {
public:
    virtual ~SnapWindow() = default;
    // The view's client rectangle, or none when the view is gone or cannot be read.
    virtual std::optional<SnapRect> viewClientRect() const = 0;
    // The top-level window can be resized and has a maximize box.
    virtual bool hasMaximizeFrame() const = 0;
    virtual SnapPoint screenToView(SnapPoint screen) const = 0;
    virtual SnapPoint topClientToScreen(SnapPoint client) const = 0;
    virtual bool hasCapture() const = 0;
    virtual void capture() = 0;
    virtual void releaseCapture() = 0;
    virtual void trackNonClientLeave() = 0;
    // The desktop window manager's treatment of a non-client move over the maximize button.
    virtual std::intptr_t defaultNonClientMove() = 0;
    virtual bool isMaximized() const = 0;
    virtual void maximize() = 0;
    virtual void restore() = 0;
};

// The window messages the helper acts on, translated from the system's.
enum class SnapMessage {
    nonClientHitTest,
    nonClientMouseMove,
    nonClientLeftDown,
    nonClientLeftDoubleClick,
    mouseMove,
    leftUp,
    nonClientMouseLeave,
    cancelMode,
    captureChanged,
    size,
    dpiChanged,
    other,
};

struct SnapMessageResult {
    bool handled = false;
    std::intptr_t result = 0;
};

inline constexpr std::intptr_t hitTestMaximizeButton = 9;
inline constexpr std::intptr_t hitTestTransparent = -1;

class WindowSnapHelper {
public:
    // Sends [hovered, pressed] to the application; none when there is no channel.
    using PointerStateSink = std::function<void(bool hovered, bool pressed)>;

    WindowSnapHelper(SnapWindow &window, PointerStateSink sendPointerState);
    ~WindowSnapHelper();
    WindowSnapHelper(const WindowSnapHelper &) = delete;
    WindowSnapHelper &operator=(const WindowSnapHelper &) = delete;

    // "setMaximizeBounds": the error to answer, or none for success.
    std::optional<SnapError> setMaximizeBounds(const SnapArgument &argument);

    // A top-level message; `point` is in screen coordinates for the non-client messages and in the
    // top-level window's client coordinates for the others; `hitTest` is the non-client hit-test code.
    SnapMessageResult topLevelMessage(SnapMessage message, SnapPoint point, std::intptr_t hitTest = 0);
    // A hit test of the view window: transparent over the button, so the top-level window answers.
    std::optional<std::intptr_t> viewHitTest(SnapPoint screen) const;
    // The view window is being destroyed: it is forgotten.
    void viewDestroyed() { m_viewKnown = false; }

    bool hasBounds() const { return m_bounds.has_value(); }
    std::optional<SnapRect> bounds() const { return m_bounds; }
    bool hovered() const { return m_hovered; }
    bool pressed() const { return m_pressed; }
    bool inside(SnapPoint screen) const;

private:
    void setPointerState(bool hovered, bool pressed);
    void endPress();
    void clearBounds();

    SnapWindow &m_window;
    PointerStateSink m_send;
    std::optional<SnapRect> m_bounds;
    bool m_viewKnown = true;
    bool m_hovered = false;
    bool m_pressed = false;
};

// A logical placement scaled to a monitor's DPI, each product truncated toward zero.
struct SnapPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const SnapPlacement &) const = default;
};
SnapPlacement scaledPlacement(SnapPlacement logical, unsigned dpi);

// The title bar is dark when the user's apps use the dark theme; none when the value is absent.
std::optional<bool> darkTitleBar(std::optional<std::uint32_t> appsUseLightTheme);

} // namespace host
