#pragma once

// Icons of the profile screens, from the rounded Material font.
namespace users::ProfileIcon {
inline constexpr char32_t manageAccounts = 0xf02e;
inline constexpr char32_t person = 0xe7fd;
inline constexpr char32_t phone = 0xe0cd;
inline constexpr char32_t globe = 0xe80b;
inline constexpr char32_t save = 0xe161;
} // namespace users::ProfileIcon
