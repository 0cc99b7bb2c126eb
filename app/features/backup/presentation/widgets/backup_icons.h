/*
 * Named code points for fields that take an icon, as the Drive panel's card and dialogs do; being
 * inline constexpr, the constants can be included by several sources without clashing definitions.
 */
#pragma once

// The icon-font code points of the backup screens.
namespace backup::icons {

inline constexpr char32_t backup = 0xe864;
inline constexpr char32_t download = 0xe2c4;
inline constexpr char32_t uploadFile = 0xe9fc;
inline constexpr char32_t upload = 0xe2c6;
inline constexpr char32_t warning = 0xe002;
inline constexpr char32_t cloudDone = 0xe2bf;
inline constexpr char32_t folder = 0xe2c8;
inline constexpr char32_t table = 0xe265;
inline constexpr char32_t apartment = 0xea40;
inline constexpr char32_t payments = 0xef63;
inline constexpr char32_t addToDrive = 0xe65c;

} // namespace backup::icons
