#pragma once

// The host's Windows-only start-up and window calls. Handles are passed as void* so that the Qt side
// includes no Windows header; every function is a no-op returning its neutral value elsewhere.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {

class WindowSnapHelper;

// Attaches to the parent's console; opens one of its own only when that fails and a debugger is
// present.
void attachConsole();
// COM for the main thread as a single-threaded apartment, for the life of the object.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;

private:
    bool m_initialized = false;
};
// The process arguments after the program name, in UTF-8; one that is not valid UTF-16 is empty.
std::vector<std::string> commandLineArguments();
// The title bar follows the user's light or dark app theme; unchanged when the setting is absent.
void applyTitleBarTheme(void *window);

// The window-snap helper on a top-level window: its messages, and the hit tests of its view window.
class Win32SnapHost {
public:
    using PointerStateSink = std::function<void(bool hovered, bool pressed)>;
    Win32SnapHost(void *topLevel, void *view, PointerStateSink sendPointerState);
    ~Win32SnapHost();
    Win32SnapHost(const Win32SnapHost &) = delete;
    Win32SnapHost &operator=(const Win32SnapHost &) = delete;

    WindowSnapHelper &helper();
    // A message of the top-level window (a MSG*): true when handled, with its result.
    bool topLevelMessage(void *message, std::intptr_t *result);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace host
