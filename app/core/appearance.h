#pragma once

#include "core/enums.h"

namespace core {

// The look the user picks in the settings; the theme maps each value to what it draws.
enum class AppFont { roboto, alice, aBeeZee, inter, uniformRoundedCondensed };
enum class AppDisplaySize { small, compact, medium, standard, large, extraLarge };
enum class PropertyCardStyle { classic, wihib, overlay, separated };
// Follow the desktop's colour scheme, or force light or dark.
enum class ThemeMode { system, light, dark };

template<>
struct EnumInfo<AppFont> {
    static constexpr const char *typeName = "AppFont";
    static constexpr std::array names {"roboto", "alice", "aBeeZee", "inter", "uniformRoundedCondensed"};
};
template<>
struct EnumInfo<AppDisplaySize> {
    static constexpr const char *typeName = "AppDisplaySize";
    static constexpr std::array names {"small", "compact", "medium", "standard", "large", "extraLarge"};
};
template<>
struct EnumInfo<PropertyCardStyle> {
    static constexpr const char *typeName = "PropertyCardStyle";
    static constexpr std::array names {"classic", "wihib", "overlay", "separated"};
};
template<>
struct EnumInfo<ThemeMode> {
    static constexpr const char *typeName = "ThemeMode";
    static constexpr std::array names {"system", "light", "dark"};
};

} // namespace core
