/*
 * Applies the title-bar style, minimum size and title to the main window, then remembers it in a
 * QPointer, so isReady() and window() fall back to false and nullptr once that window is
 * destroyed.
 */
#include "core/service/desktop_window_service.h"

#include <QPointer>

namespace core {

namespace {

QPointer<DesktopWindowManager> &preparedWindow()
{
    static QPointer<DesktopWindowManager> window;
    return window;
}

} // namespace

void DesktopWindowService::initialize(DesktopWindowManager &window)
{
    window.setTitleBarStyle(true, false);
    window.setMinimumSize(minimumSize);
    window.setTitle(QStringLiteral("Tavenor"));
    preparedWindow() = &window;
}

bool DesktopWindowService::isReady()
{
    return !preparedWindow().isNull();
}

DesktopWindowManager *DesktopWindowService::window()
{
    return preparedWindow().data();
}

void DesktopWindowService::reset()
{
    preparedWindow() = nullptr;
}

} // namespace core
