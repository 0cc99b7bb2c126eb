#pragma once

#include "core/enums.h"

#include <QString>

#include <optional>

// What the sync screen asked for.
enum class SyncAction { sync, fetch, clearQue, rebuildQue, none };

template<>
struct core::EnumInfo<SyncAction> {
    static constexpr const char *typeName = "SyncAction";
    static constexpr std::array names {"sync", "fetch", "clearQue", "rebuildQue", "none"};
};

// The toast text of a successful sync operation.
QString syncSuccessMessage(SyncAction action);
