#pragma once

#include "core/kit/crafted_dropdown_field.h"

#include <QString>

class QLabel;
class QWidget;

// Pieces the property form's sections share.
namespace properties {

namespace FormIcon {
inline constexpr char32_t arrowUp = 0xe316;
inline constexpr char32_t arrowDown = 0xe313;
inline constexpr char32_t unfoldLess = 0xe5d6;
inline constexpr char32_t unfoldMore = 0xe5d7;
inline constexpr char32_t label = 0xe892;
inline constexpr char32_t cottage = 0xe587;
inline constexpr char32_t sell = 0xf05b;
inline constexpr char32_t image = 0xe3f4;
inline constexpr char32_t key = 0xe73c;
inline constexpr char32_t agent = 0xe73a;
inline constexpr char32_t payments = 0xef63;
inline constexpr char32_t currency = 0xe263;
inline constexpr char32_t calendar = 0xebcc;
inline constexpr char32_t category = 0xe574;
inline constexpr char32_t globeFilled = 0xe80b;
inline constexpr char32_t errorIcon = 0xe000;
} // namespace FormIcon

// A hidden message line in the error colour.
QLabel *errorLabel(QWidget *parent, const QString &name);
// Shows `text`, or hides the line when it is empty.
void showError(QLabel *label, const QString &text);
// "Not Set" for an empty summary.
QString summaryOrNotSet(const QString &summary);
// A filled dropdown with a floating label.
core::CraftedDropdownOptions plainDropdown(const QString &labelKey, char32_t leadingIcon);
// A dropdown named by its label.
core::CraftedDropdownField *namedDropdown(
    const core::CraftedDropdownOptions &options, const QString &name, QWidget *parent);

} // namespace properties
