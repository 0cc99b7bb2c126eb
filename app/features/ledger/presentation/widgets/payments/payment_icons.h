/*
 * Holds the icon code points shared by the payment widgets, as plain constants with no logic. The
 * values lie in the Unicode private use area, so they show a picture only when drawn with the
 * matching icon font; in ordinary text they mean nothing. PaymentChoiceCard, for one, hands
 * radioUnchecked to core::KitPaint::icon for its unselected mark. Being inline constexpr, they can
 * be included from several sources without clashing.
 */
#pragma once

// The icons of the money sheets and tables (rounded Material set).
namespace lease::PaymentIcon {
inline constexpr char32_t lock = 0xe897;
inline constexpr char32_t calendar = 0xe935;
inline constexpr char32_t pie = 0xe6c4;
inline constexpr char32_t check = 0xe5ca;
inline constexpr char32_t payments = 0xef63;
inline constexpr char32_t event = 0xe878;
inline constexpr char32_t today = 0xe8df;
inline constexpr char32_t clock = 0xe8b5;
inline constexpr char32_t warning = 0xe002;
inline constexpr char32_t edit = 0xe3c9;
inline constexpr char32_t repeat = 0xe040;
inline constexpr char32_t receipt = 0xef6e;
inline constexpr char32_t eventAvailable = 0xe614;
inline constexpr char32_t terms = 0xe873;
inline constexpr char32_t deleteOutline = 0xe92e;
inline constexpr char32_t deleteForever = 0xe92b;
inline constexpr char32_t handshake = 0xf1af;
inline constexpr char32_t radioUnchecked = 0xe836;
inline constexpr char32_t moreTime = 0xea5d;
inline constexpr char32_t wallet = 0xe850;
inline constexpr char32_t savings = 0xe2eb;
inline constexpr char32_t history = 0xe889;
inline constexpr char32_t undo = 0xe166;
inline constexpr char32_t addCard = 0xe0eb;
inline constexpr char32_t info = 0xe88e;
inline constexpr char32_t tune = 0xe429;
inline constexpr char32_t assignmentDone = 0xe8c0;
inline constexpr char32_t verified = 0xef76;
} // namespace lease::PaymentIcon
