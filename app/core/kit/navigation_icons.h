/*
 * Names single code points as compile-time constants, so that painting code can pass a readable
 * name where an icon is wanted. The values from home to room lie in Unicode's Private Use Area,
 * U+E000 to U+F8FF, where a code point has no standard meaning, so they need the icon font to show
 * the intended picture. The constants are inline, so the source files that include them share one
 * definition.
 */
#pragma once

namespace core {

// Glyphs of the navigation chrome in the icon font (Material Icons).
namespace NavIcon {
inline constexpr char32_t home = 0xe88a;
inline constexpr char32_t properties = 0xea40;
inline constexpr char32_t reminders = 0xe7f4;
inline constexpr char32_t tenants = 0xe7ef;
inline constexpr char32_t settings = 0xe8b8;
inline constexpr char32_t team = 0xf233;
inline constexpr char32_t leasing = 0xe0af;
inline constexpr char32_t expenses = 0xe8b0;
// The selected form has a code point unrelated to the plain one, so it cannot be computed from it.
inline constexpr char32_t expensesSelected = 0xef6e;
inline constexpr char32_t issues = 0xe8b2;
inline constexpr char32_t owners = 0xe7fd;
inline constexpr char32_t theme = 0xe40a;
inline constexpr char32_t language = 0xe894;
inline constexpr char32_t calendar = 0xe935;
inline constexpr char32_t calendarSelected = 0xe878;
inline constexpr char32_t help = 0xe8fd;
inline constexpr char32_t helpSelected = 0xe887;
inline constexpr char32_t signOut = 0xe9ba;
inline constexpr char32_t about = 0xe88f;
inline constexpr char32_t menu = 0xe5d2;
inline constexpr char32_t moreVertical = 0xe5d4;
inline constexpr char32_t back = 0xe5e0;
// The direction is fixed in the glyph; preference_rows.cpp swaps the two chevrons itself for
// right-to-left rows.
inline constexpr char32_t chevronRight = 0xe5cc;
inline constexpr char32_t chevronLeft = 0xe5cb;
inline constexpr char32_t brightnessAuto = 0xe1ab;
inline constexpr char32_t lightMode = 0xe518;
inline constexpr char32_t darkMode = 0xe51c;
inline constexpr char32_t accountCircle = 0xe853;
inline constexpr char32_t doubleArrow = 0xea50;
inline constexpr char32_t checkCircle = 0xe86c;
inline constexpr char32_t check = 0xe5ca;
inline constexpr char32_t expandMore = 0xe5cf;
// A bare delete is a C++ keyword and could not be used as a name.
inline constexpr char32_t deleteIcon = 0xe872;
inline constexpr char32_t deleteForever = 0xe92b;
inline constexpr char32_t checklist = 0xe6b1;
inline constexpr char32_t deselect = 0xebb6;
inline constexpr char32_t selectAll = 0xe162;
inline constexpr char32_t close = 0xe5cd;
inline constexpr char32_t site = 0xe55b;
inline constexpr char32_t building = 0xea09;
inline constexpr char32_t floor = 0xe53b;
inline constexpr char32_t room = 0xeb4f;
// The filled properties glyph of the line-icon set; its outline sits half an icon to the left.
inline constexpr char32_t propertiesFilledLine = 0xfe2b;
} // namespace NavIcon

} // namespace core
