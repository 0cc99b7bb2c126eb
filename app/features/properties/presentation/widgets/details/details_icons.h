/*
 * Names icon glyphs by code point for the property details page. All values lie in the Unicode
 * private use area (U+E000 to U+F8FF), so they show an icon only when drawn in the matching icon
 * font, and each fits in a single UTF-16 unit.
 */
#pragma once

namespace properties::DetailsIcon {
// Material icons of the property details page and its tabs.
inline constexpr char32_t homeWork = 0xea09;
inline constexpr char32_t attachMoney = 0xe227;
inline constexpr char32_t buildCircle = 0xef48;
inline constexpr char32_t people = 0xe7fb;
inline constexpr char32_t factCheck = 0xf0c5;
inline constexpr char32_t eventAvailable = 0xe614;
inline constexpr char32_t schedule = 0xe8b5;
inline constexpr char32_t savings = 0xe2eb;
inline constexpr char32_t refresh = 0xe5d5;
inline constexpr char32_t check = 0xe5ca;
inline constexpr char32_t errorOutline = 0xe001;
inline constexpr char32_t add = 0xe145;
inline constexpr char32_t more = 0xe5d4;
inline constexpr char32_t swap = 0xe8d4;
inline constexpr char32_t inherit = 0xe5da;
inline constexpr char32_t tune = 0xe429;
inline constexpr char32_t block = 0xe14b;
inline constexpr char32_t payments = 0xef63;
inline constexpr char32_t percent = 0xeb58;
inline constexpr char32_t calendarMonth = 0xebcc;
} // namespace properties::DetailsIcon
