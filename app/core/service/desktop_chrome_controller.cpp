/*
 * Keeps the state of the side rail and works out whether it counts as expanded: a pinned value
 * decides alone, while the automatic mode relies on the last hover report. Setting a different
 * value or storing a different report emits changed().
 */
#include "core/service/desktop_chrome_controller.h"

namespace core {

DesktopChromeController::DesktopChromeController(QObject *parent) : QObject(parent) { }

DesktopChromeController &DesktopChromeController::instance()
{
    static DesktopChromeController *controller = new DesktopChromeController;
    return *controller;
}

void DesktopChromeController::setValue(RailState value)
{
    // Cleared before the comparison, so a hover stored earlier does not carry over into a new
    // mode.
    m_reportedExpansion = false;
    if (value == m_value)
        return;
    m_value = value;
    emit changed();
}

RailState DesktopChromeController::toggleSidebar()
{
    const RailState next = m_value == RailState::pinnedOpen ? RailState::pinnedClosed : RailState::pinnedOpen;
    setValue(next);
    return next;
}

bool DesktopChromeController::isExpanded() const
{
    switch (m_value) {
    case RailState::pinnedOpen:
        return true;
    case RailState::auto_:
        return m_reportedExpansion;
    case RailState::pinnedClosed:
        break;
    }
    return false;
}

void DesktopChromeController::reportExpansion(bool expanded)
{
    if (m_value != RailState::auto_ || expanded == m_reportedExpansion)
        return;
    m_reportedExpansion = expanded;
    emit changed();
}

} // namespace core
