#pragma once

#include "core/broadcast.h"

namespace core {

// Whether an overlay (a crafted modal) is on screen: each modal sends true when it opens and false
// once it is gone, one pair per modal, also when modals nest.
Broadcast<bool> &overlayVisibilityController();

} // namespace core
