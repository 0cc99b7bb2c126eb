/*
 * Decides when the pointer is on a maximize button drawn inside the view, and runs its hover,
 * press and release from the top-level window's messages. Bounds set by setMaximizeBounds are the
 * precondition: without them no point is inside and hit tests go unanswered. A hit leads the
 * system to send non-client messages, a press takes the capture, and the release toggles the
 * window state. The hover and press flags are reported through the sink.
 */
#include "host/window_snap_helper.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace host {

// The larger of the near edges and the smaller of the far ones: {0, 0, 100, 50} and {80, 10, 200,
// 40} meet in {80, 10, 100, 40}.
std::optional<SnapRect> intersect(const SnapRect &a, const SnapRect &b)
{
    const SnapRect meet {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom)};
    if (meet.isEmpty())
        return std::nullopt;
    return meet;
}

SnapBoundsRequest parseMaximizeBounds(const SnapArgument &argument)
{
    // Neither a rectangle nor an error: the caller reads this as a request to clear the bounds.
    if (argument.kind == SnapArgument::Kind::null)
        return {};
    if (argument.kind != SnapArgument::Kind::list || argument.elements.size() != 4)
        return {std::nullopt, SnapError {"invalid_bounds", "Expected four physical-pixel edges"}};
    // The largest 32-bit integer; the range check keeps the later conversion to int32 defined,
    // even after rounding up.
    constexpr double largest = 2147483647.0;
    for (const SnapArgument::Element &element : argument.elements) {
        // Negative zero is not below zero, so it passes.
        if (!element.isFloat || !std::isfinite(element.value) || element.value < 0 || element.value > largest)
            return {std::nullopt,
                SnapError {"invalid_bounds", "Bounds must be finite nonnegative pixel coordinates"}};
    }
    // Rounds outward so that partly covered pixels count: {10.4, 5.0, 56.2, 36.7} becomes {10, 5,
    // 57, 37}.
    const auto edge = [&](std::size_t index, bool up) {
        const double value = argument.elements[index].value;
        return std::int32_t(up ? std::ceil(value) : std::floor(value));
    };
    return {SnapRect {edge(0, false), edge(1, false), edge(2, true), edge(3, true)}, std::nullopt};
}

WindowSnapHelper::WindowSnapHelper(SnapWindow &window, PointerStateSink sendPointerState)
    : m_window(window), m_send(std::move(sendPointerState))
{
}

WindowSnapHelper::~WindowSnapHelper()
{
    m_bounds.reset();
    endPress();
}

std::optional<SnapError> WindowSnapHelper::setMaximizeBounds(const SnapArgument &argument)
{
    const SnapBoundsRequest request = parseMaximizeBounds(argument);
    if (request.error)
        return request.error; // nothing changes
    if (!request.rect) {
        clearBounds();
        return std::nullopt;
    }
    // Bounds that still meet the client area replace the old ones without ending a press; with no
    // view or no overlap they are cleared, which ends it.
    const std::optional<SnapRect> client = m_viewKnown ? m_window.viewClientRect() : std::nullopt;
    const std::optional<SnapRect> meet = client ? intersect(*client, *request.rect) : std::nullopt;
    if (meet) {
        m_bounds = meet;
        return std::nullopt;
    }
    clearBounds();
    return std::nullopt;
}

bool WindowSnapHelper::inside(SnapPoint screen) const
{
    if (!m_bounds || !m_viewKnown || !m_window.hasMaximizeFrame())
        return false;
    return m_bounds->contains(m_window.screenToView(screen));
}

void WindowSnapHelper::setPointerState(bool hovered, bool pressed)
{
    if (hovered == m_hovered && pressed == m_pressed)
        return;
    m_hovered = hovered;
    m_pressed = pressed;
    if (m_send)
        m_send(hovered, pressed);
}

void WindowSnapHelper::endPress()
{
    // Both flags go, also when only the press ends; the state is sent before the capture is let go,
    // since letting it go sends a capture change back here.
    const bool release = m_pressed && m_window.hasCapture();
    // Whether to release was settled above because this clears m_pressed; the nested capture
    // change then finds nothing left to send or release.
    setPointerState(false, false);
    if (release)
        m_window.releaseCapture();
}

void WindowSnapHelper::clearBounds()
{
    m_bounds.reset();
    endPress();
}

// The point is in screen coordinates for non-client messages and in client coordinates for
// mouseMove and leftUp, hence the conversion in those two cases.
SnapMessageResult WindowSnapHelper::topLevelMessage(
    SnapMessage message, SnapPoint point, std::intptr_t hitTest)
{
    switch (message) {
    case SnapMessage::nonClientHitTest:
        if (inside(point))
            return {true, hitTestMaximizeButton};
        return {};
    case SnapMessage::nonClientMouseMove: {
        const bool over = hitTest == hitTestMaximizeButton && inside(point);
        // During a press the hover flag belongs to mouseMove, so a stray non-client move must not
        // reset the press.
        if (!m_pressed)
            setPointerState(over, false);
        if (!over)
            return {};
        m_window.trackNonClientLeave();
        return {true, m_window.defaultNonClientMove()};
    }
    case SnapMessage::nonClientLeftDown:
        if (hitTest == hitTestMaximizeButton && inside(point)) {
            setPointerState(true, true);
            // With the capture, moves and the release arrive as client messages even when the
            // pointer is outside the window.
            m_window.capture();
            return {true, 0};
        }
        return {};
    case SnapMessage::nonClientLeftDoubleClick:
        // The second click of a quick pair arrives as this message and starts no press, so its
        // release is ignored and the pair toggles the window once.
        if (hitTest == hitTestMaximizeButton && inside(point))
            return {true, 0};
        return {};
    case SnapMessage::mouseMove:
        if (!m_pressed)
            return {};
        // Dragging off the button gives hovered false with pressed true; returning before the
        // release makes it count again.
        setPointerState(inside(m_window.topClientToScreen(point)), true);
        return {true, 0};
    case SnapMessage::leftUp: {
        if (!m_pressed)
            return {};
        const bool wasInside = inside(m_window.topClientToScreen(point));
        // The press ends before the toggle, because the resulting size message clears the bounds.
        endPress();
        if (wasInside) {
            if (m_window.isMaximized())
                m_window.restore();
            else
                m_window.maximize();
        }
        return {true, 0};
    }
    case SnapMessage::nonClientMouseLeave:
        if (!m_pressed)
            setPointerState(false, false);
        return {};
    case SnapMessage::cancelMode:
    case SnapMessage::captureChanged:
        endPress();
        return {};
    case SnapMessage::size:
    case SnapMessage::dpiChanged:
        // The bounds are physical pixels of the old layout, so the button stays inactive until new
        // ones are set.
        clearBounds();
        return {};
    case SnapMessage::other:
        return {};
    }
    return {};
}

std::optional<std::intptr_t> WindowSnapHelper::viewHitTest(SnapPoint screen) const
{
    // Transparent makes the system ask the window beneath, so the top-level window can answer with
    // the maximize button.
    if (inside(screen))
        return hitTestTransparent;
    return std::nullopt;
}

SnapPlacement scaledPlacement(SnapPlacement logical, unsigned dpi)
{
    const double scale = double(dpi) / 96.0;
    // The cast drops the fraction toward zero: at 144 dpi the scale is 1.5, and 15 becomes 22.
    const auto scaled = [scale](int value) { return int(double(value) * scale); };
    return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
}

std::optional<bool> darkTitleBar(std::optional<std::uint32_t> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return std::nullopt;
    return *appsUseLightTheme == 0;
}

} // namespace host
