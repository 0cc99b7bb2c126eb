/*
 * Connects the application to Win32 for start-up and for the maximize button's snap behaviour. A
 * top-level message arrives as a MSG, is stored raw in the Win32SnapWindow, translated to a
 * SnapMessage and given to the WindowSnapHelper, which acts on the window through the SnapWindow
 * interface. Hit tests of the view take a second path, through a subclass procedure on that
 * window. The console, COM, argument and theme calls stand apart from this and keep no state in
 * common with it.
 */
#include "host/win32_host.h"

#include "host/window_snap_helper.h"

#ifdef _WIN32

#include <windows.h>

#include <commctrl.h>
#include <dwmapi.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>

#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20
#endif

namespace host {

namespace {

std::string utf8FromUtf16(const wchar_t *text)
{
    if (!text)
        return {};
    // With length -1 the count includes the terminator: "ab" gives 3, so two bytes are allocated,
    // and the second call gets the explicit length so that it writes no terminator.
    const int needed
        = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // Zero: empty input, or input that is not valid UTF-16 (an unpaired surrogate).
    if (needed <= 1)
        return {};
    std::string out(std::size_t(needed - 1), '\0');
    const int length = int(wcslen(text));
    if (WideCharToMultiByte(
            CP_UTF8, WC_ERR_INVALID_CHARS, text, length, out.data(), needed - 1, nullptr, nullptr)
        == 0)
        return {};
    return out;
}

void openConsole()
{
    // Fails when the process already has a console; the streams then stay as they are.
    if (AllocConsole() == 0)
        return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

SnapPoint pointOf(LPARAM lParam)
{
    // The halves are signed: on a monitor left of the primary one, a low word of 0xFFF6 has to
    // become -10, not 65526.
    return {int(short(LOWORD(lParam))), int(short(HIWORD(lParam)))};
}

SnapMessage translate(UINT message)
{
    switch (message) {
    case WM_NCHITTEST:
        return SnapMessage::nonClientHitTest;
    case WM_NCMOUSEMOVE:
        return SnapMessage::nonClientMouseMove;
    case WM_NCLBUTTONDOWN:
        return SnapMessage::nonClientLeftDown;
    case WM_NCLBUTTONDBLCLK:
        return SnapMessage::nonClientLeftDoubleClick;
    case WM_MOUSEMOVE:
        return SnapMessage::mouseMove;
    case WM_LBUTTONUP:
        return SnapMessage::leftUp;
    case WM_NCMOUSELEAVE:
        return SnapMessage::nonClientMouseLeave;
    case WM_CANCELMODE:
        return SnapMessage::cancelMode;
    case WM_CAPTURECHANGED:
        return SnapMessage::captureChanged;
    case WM_SIZE:
        return SnapMessage::size;
    case WM_DPICHANGED:
        return SnapMessage::dpiChanged;
    default:
        return SnapMessage::other;
    }
}

// Keeps the raw message beside the handles because defaultNonClientMove needs its untranslated
// parameters; setMessage therefore has to run before the helper is given the message.
class Win32SnapWindow final : public SnapWindow {
public:
    Win32SnapWindow(HWND topLevel, HWND view) : m_top(topLevel), m_view(view) { }

    void forgetView() { m_view = nullptr; }
    HWND view() const { return m_view; }
    void setMessage(UINT message, WPARAM wParam, LPARAM lParam)
    {
        m_message = message;
        m_wParam = wParam;
        m_lParam = lParam;
    }

    std::optional<SnapRect> viewClientRect() const override
    {
        RECT rect;
        if (!m_view || GetClientRect(m_view, &rect) == 0)
            return std::nullopt;
        return SnapRect {rect.left, rect.top, rect.right, rect.bottom};
    }
    bool hasMaximizeFrame() const override
    {
        const LONG_PTR style = GetWindowLongPtrW(m_top, GWL_STYLE);
        return (style & WS_THICKFRAME) != 0 && (style & WS_MAXIMIZEBOX) != 0;
    }
    SnapPoint screenToView(SnapPoint screen) const override
    {
        POINT point {screen.x, screen.y};
        ScreenToClient(m_view, &point);
        return {int(point.x), int(point.y)};
    }
    SnapPoint topClientToScreen(SnapPoint client) const override
    {
        POINT point {client.x, client.y};
        ClientToScreen(m_top, &point);
        return {int(point.x), int(point.y)};
    }
    bool hasCapture() const override { return GetCapture() == m_top; }
    void capture() override { SetCapture(m_top); }
    void releaseCapture() override { ReleaseCapture(); }
    void trackNonClientLeave() override
    {
        // The system ends this tracking once it has posted a leave message, so the request is
        // repeated on moves over the button.
        TRACKMOUSEEVENT track {};
        track.cbSize = sizeof(track);
        track.dwFlags = TME_LEAVE | TME_NONCLIENT;
        track.hwndTrack = m_top;
        track.dwHoverTime = 0;
        TrackMouseEvent(&track);
    }
    std::intptr_t defaultNonClientMove() override
    {
        LRESULT result = 0;
        // DWM handles caption button messages itself, so it is asked first; the default procedure
        // gets only what DWM declines.
        if (DwmDefWindowProc(m_top, m_message, m_wParam, m_lParam, &result))
            return result;
        return DefWindowProcW(m_top, m_message, m_wParam, m_lParam);
    }
    bool isMaximized() const override { return IsZoomed(m_top) != 0; }
    // SendMessageW returns only after the command is processed, so messages caused by the size
    // change can reach the helper before this call ends.
    void maximize() override { SendMessageW(m_top, WM_SYSCOMMAND, SC_MAXIMIZE, 0); }
    void restore() override { SendMessageW(m_top, WM_SYSCOMMAND, SC_RESTORE, 0); }

private:
    HWND m_top;
    HWND m_view;
    UINT m_message = 0;
    WPARAM m_wParam = 0;
    LPARAM m_lParam = 0;
};

} // namespace

void attachConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS) == 0 && IsDebuggerPresent() != 0)
        openConsole();
}

// S_FALSE, for a thread already in this mode, counts as success and needs its own CoUninitialize;
// a failed call must not be balanced by one.
ComApartment::ComApartment() : m_initialized(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) { }

ComApartment::~ComApartment()
{
    if (m_initialized)
        CoUninitialize();
}

std::vector<std::string> commandLineArguments()
{
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv)
        return {};
    std::vector<std::string> arguments;
    // An argument that cannot be converted still takes its place, so the later positions do not
    // shift.
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8FromUtf16(argv[i]));
    // The pointers and their strings share one block, so a single LocalFree releases them all.
    LocalFree(argv);
    return arguments;
}

void applyTitleBarTheme(void *window)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // The type flag turns a value of another registry type into an error, so only a real DWORD
    // reaches darkTitleBar.
    const LSTATUS read = RegGetValueW(HKEY_CURRENT_USER,
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme",
        RRF_RT_REG_DWORD, nullptr, &value, &size);
    const std::optional<bool> dark
        = darkTitleBar(read == ERROR_SUCCESS ? std::optional<std::uint32_t>(value) : std::nullopt);
    if (!dark)
        return;
    // The attribute is a four-byte BOOL; the size of a C++ bool would not match it.
    const BOOL enable = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(static_cast<HWND>(window), DWMWA_USE_IMMERSIVE_DARK_MODE, &enable, sizeof(enable));
}

struct Win32SnapHost::Impl {
    Impl(HWND topLevel, HWND view, PointerStateSink sink)
        : window(topLevel, view), helper(window, std::move(sink))
    {
        // The address of this Impl is both the subclass id and the data pointer, which is why it
        // has to stay put; the owner keeps it on the heap.
        if (view)
            SetWindowSubclass(view, &Impl::viewProcedure, UINT_PTR(this), DWORD_PTR(this));
    }
    ~Impl()
    {
        if (window.view() && IsWindow(window.view()))
            RemoveWindowSubclass(window.view(), &Impl::viewProcedure, UINT_PTR(this));
    }

    static LRESULT CALLBACK viewProcedure(
        HWND view, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data)
    {
        auto *self = reinterpret_cast<Impl *>(data);
        if (message == WM_NCHITTEST) {
            if (const std::optional<std::intptr_t> answer = self->helper.viewHitTest(pointOf(lParam)))
                return *answer;
        } else if (message == WM_NCDESTROY) {
            // This is the last message the view receives. Forgetting the handle also keeps the
            // destructor from removing the subclass a second time.
            RemoveWindowSubclass(view, &Impl::viewProcedure, id);
            self->window.forgetView();
            self->helper.viewDestroyed();
        }
        return DefSubclassProc(view, message, wParam, lParam);
    }

    // Declared before the helper, which holds a reference to it: members are destroyed in reverse,
    // and the helper's destructor may still release the capture through this object.
    Win32SnapWindow window;
    WindowSnapHelper helper;
};

Win32SnapHost::Win32SnapHost(void *topLevel, void *view, PointerStateSink sendPointerState)
    : m_impl(std::make_unique<Impl>(
        static_cast<HWND>(topLevel), static_cast<HWND>(view), std::move(sendPointerState)))
{
}

Win32SnapHost::~Win32SnapHost() = default;

WindowSnapHelper &Win32SnapHost::helper()
{
    return m_impl->helper;
}

bool Win32SnapHost::topLevelMessage(void *message, std::intptr_t *result)
{
    const MSG &msg = *static_cast<const MSG *>(message);
    if (msg.message == WM_DWMCOLORIZATIONCOLORCHANGED)
        applyTitleBarTheme(msg.hwnd);
    m_impl->window.setMessage(msg.message, msg.wParam, msg.lParam);
    const SnapMessage kind = translate(msg.message);
    const bool nonClient = kind == SnapMessage::nonClientHitTest || kind == SnapMessage::nonClientMouseMove
        || kind == SnapMessage::nonClientLeftDown || kind == SnapMessage::nonClientLeftDoubleClick;
    // Only these mouse messages carry a hit-test code in wParam. In WM_SIZE, for instance, 2 means
    // maximized, while as a hit-test code it would mean the caption.
    const SnapMessageResult answer = m_impl->helper.topLevelMessage(kind, pointOf(msg.lParam),
        nonClient && kind != SnapMessage::nonClientHitTest ? std::intptr_t(msg.wParam) : 0);
    if (answer.handled)
        *result = answer.result;
    return answer.handled;
}

} // namespace host

#else

namespace host {

// Outside Windows only the start-up and theme calls are defined here, so code that creates a
// Win32SnapHost has to be limited to Windows as well.
void attachConsole() { }
ComApartment::ComApartment() = default;
ComApartment::~ComApartment() = default;
std::vector<std::string> commandLineArguments()
{
    return {};
}
void applyTitleBarTheme(void *) { }

} // namespace host

#endif
