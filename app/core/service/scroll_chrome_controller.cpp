/*
 * Turns vertical scroll notices into one shown-or-hidden flag. Every change goes through setValue,
 * which emits changed only when the flag really flips, so repeated notices in one direction stay
 * silent.
 */
#include "core/service/scroll_chrome_controller.h"

namespace core {

ScrollChromeController::ScrollChromeController(QObject *parent) : QObject(parent) { }

ScrollChromeController &ScrollChromeController::instance()
{
    static ScrollChromeController *controller = new ScrollChromeController;
    return *controller;
}

void ScrollChromeController::setValue(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    emit changed();
}

bool ScrollChromeController::handleScroll(const UserScrollNotice &notice)
{
    if (notice.axis != Qt::Vertical)
        return false;
    switch (notice.direction) {
    case UserScrollNotice::Direction::forward:
        setValue(true);
        break;
    case UserScrollNotice::Direction::idle:
        // With minExtent 0, resting at 0 or -5 shows the chrome; resting at 120 leaves it as it
        // was.
        if (!(notice.offset > notice.minExtent))
            setValue(true);
        break;
    case UserScrollNotice::Direction::reverse:
        setValue(false);
        break;
    }
    return false;
}

} // namespace core
