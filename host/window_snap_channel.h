#pragma once

#include "core/method_channel.h"
#include "host/window_snap_helper.h"

#include <QVariant>

namespace host {

inline constexpr char windowSnapChannelName[] = "tavenor/window_snap";

// The codec's arguments as the helper reads them: null, a list of elements (floats or not), or other.
SnapArgument snapArgumentOf(const QVariant &arguments);

// The host's end of "tavenor/window_snap": "setMaximizeBounds" reaches the helper, and the helper's
// pointer state goes back as "maximizePointerState" without a reply. Served from attach until the
// object goes.
class WindowSnapChannel {
public:
    explicit WindowSnapChannel(core::LocalMessenger &messenger = core::LocalMessenger::instance());
    ~WindowSnapChannel();
    WindowSnapChannel(const WindowSnapChannel &) = delete;
    WindowSnapChannel &operator=(const WindowSnapChannel &) = delete;

    WindowSnapHelper::PointerStateSink pointerStateSink();
    void attach(WindowSnapHelper &helper);

private:
    core::MethodChannel m_channel;
};

} // namespace host
