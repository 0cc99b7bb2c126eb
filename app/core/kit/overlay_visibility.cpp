#include "core/kit/overlay_visibility.h"

Broadcast<bool> &overlayVisibilityController()
{
    static auto *controller = new Broadcast<bool>;
    return *controller;
}
