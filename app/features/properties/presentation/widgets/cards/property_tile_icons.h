/*
 * Names the icon font code points that the property cards draw and picks one for a level of the
 * property hierarchy. The constants are plain `char32_t` values, so a card can store one, compare
 * it or hand it to the painter without loading anything, while the caller of `ofLevel` supplies
 * the icon for a missing level.
 */
#pragma once

#include "core/enums.h"

#include <optional>

namespace properties::TileIcon {
// Rounded Material icons of the property cards.
inline constexpr char32_t map = 0xe55b;
inline constexpr char32_t homeWork = 0xea09;
inline constexpr char32_t layers = 0xe53b;
inline constexpr char32_t meetingRoom = 0xeb4f;
inline constexpr char32_t roofing = 0xf201;
inline constexpr char32_t cottage = 0xe587;
inline constexpr char32_t assignment = 0xe85d;
inline constexpr char32_t person = 0xe7fd;
inline constexpr char32_t personAdd = 0xe7fe;
inline constexpr char32_t personSearch = 0xf106;
inline constexpr char32_t handshake = 0xebcb;
inline constexpr char32_t infoOutline = 0xe88f;
inline constexpr char32_t location = 0xe0c8;
inline constexpr char32_t straighten = 0xe41c;
inline constexpr char32_t bed = 0xefdf;
inline constexpr char32_t bathtub = 0xea41;
inline constexpr char32_t globe = 0xe80b;
inline constexpr char32_t openInNew = 0xe89e;
inline constexpr char32_t menuBook = 0xea19;
inline constexpr char32_t edit = 0xe3c9;
inline constexpr char32_t editDocument = 0xe745;
inline constexpr char32_t block = 0xe14b;
inline constexpr char32_t deleteForever = 0xe92b;
inline constexpr char32_t moreVertical = 0xe5d4;
inline constexpr char32_t save = 0xe161;
inline constexpr char32_t healing = 0xe3f3;
inline constexpr char32_t construction = 0xea3c;
inline constexpr char32_t apartment = 0xea40;
inline constexpr char32_t architecture = 0xea3b;
inline constexpr char32_t homeRepair = 0xf100;
inline constexpr char32_t autoFix = 0xe663;
inline constexpr char32_t verified = 0xef76;

// The icon of a hierarchy level; `other` for none.
inline char32_t ofLevel(std::optional<core::PropertyType> type, char32_t other)
{
    // Reading an empty optional with `*type` is undefined, so the missing level has to leave
    // before the switch.
    if (!type)
        return other;
    // Without a default label, compilers that warn about unhandled enum values point here when a
    // level is added.
    switch (*type) {
    case core::PropertyType::site:
        return map;
    case core::PropertyType::building:
        return homeWork;
    case core::PropertyType::floor:
        return layers;
    case core::PropertyType::room:
        return meetingRoom;
    }
    // Reached by a value outside the four cases, which then looks the same as a missing level.
    return other;
}
} // namespace properties::TileIcon
