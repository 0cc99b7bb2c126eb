/*
 * Gives names to code points of an icon font and turns one into text. The values lie in Unicode's
 * private use area, so they carry a picture only when drawn in the icon font: whoever shows one
 * must also set that font family on the label or painter.
 */
#pragma once

#include <QString>

namespace settings {

// Glyphs of the settings screens in the icon font (Material Icons).
namespace SettingsIcon {
// The constants are inline so that each is one object with one address in the whole program;
// callers pass that address, as in &SettingsIcon::edit, straight to QString::fromUcs4.
inline constexpr char32_t brightness = 0xe3ab;
inline constexpr char32_t brightnessAuto = 0xe1ab;
inline constexpr char32_t lightMode = 0xe518;
inline constexpr char32_t darkMode = 0xe51c;
inline constexpr char32_t palette = 0xe40a;
inline constexpr char32_t colorize = 0xe3b8;
inline constexpr char32_t fontDownload = 0xe167;
inline constexpr char32_t style = 0xe41d;
inline constexpr char32_t notifications = 0xe7f4;
inline constexpr char32_t schedule = 0xe8b5;
inline constexpr char32_t tune = 0xe429;
inline constexpr char32_t language = 0xe894;
inline constexpr char32_t flag = 0xe153;
inline constexpr char32_t payments = 0xef63;
inline constexpr char32_t currencyExchange = 0xeb70;
inline constexpr char32_t calendar = 0xe935;
inline constexpr char32_t email = 0xe0be;
inline constexpr char32_t lock = 0xe897;
inline constexpr char32_t person = 0xe7fd;
inline constexpr char32_t personAdd = 0xe7fe;
inline constexpr char32_t accountCircle = 0xe853;
inline constexpr char32_t manageAccounts = 0xf02e;
inline constexpr char32_t cloudSync = 0xeb5a;
inline constexpr char32_t cloudUpload = 0xe2c3;
inline constexpr char32_t supportAgent = 0xf0e2;
inline constexpr char32_t description = 0xe873;
inline constexpr char32_t privacyTip = 0xe0dc;
inline constexpr char32_t info = 0xe88e;
inline constexpr char32_t logout = 0xe9ba;
inline constexpr char32_t edit = 0xe3c9;
inline constexpr char32_t chevronRight = 0xe5cc;
inline constexpr char32_t check = 0xe5ca;
inline constexpr char32_t copy = 0xe14d;
inline constexpr char32_t globe = 0xe80b;
inline constexpr char32_t phone = 0xe0cd;
inline constexpr char32_t chat = 0xe0b7;
inline constexpr char32_t arrowForward = 0xe5c8;
inline constexpr char32_t callMade = 0xe0b2;
inline constexpr char32_t expandMore = 0xe5cf;
inline constexpr char32_t badge = 0xea67;
inline constexpr char32_t contactPhone = 0xe0cf;
inline constexpr char32_t save = 0xe161;
} // namespace SettingsIcon

// The glyph as text for a label in the icon font.
inline QString glyph(char32_t icon)
{
    // The length of 1 is required: a single char32_t has no terminator, and without a length
    // fromUcs4 would read on until it met a zero.
    return QString::fromUcs4(&icon, 1);
}

} // namespace settings
