#pragma once

namespace routing {

// A routed page that may hold back a pop (unsaved input). mayPop() returns true to let the page go
// now, or false when it keeps it: it then asks the user and pops itself once allowed.
class PopGuard {
public:
    virtual ~PopGuard() = default;
    virtual bool mayPop() = 0;
};

} // namespace routing
