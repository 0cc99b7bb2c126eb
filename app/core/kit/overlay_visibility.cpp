/*
 * Hands out one process-wide broadcaster, created on first use and never destroyed.
 */
#include "core/kit/overlay_visibility.h"

namespace core {

Broadcast<bool> &overlayVisibilityController()
{
    static auto *controller = new Broadcast<bool>;
    return *controller;
}

} // namespace core
