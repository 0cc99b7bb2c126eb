#pragma once

#include <QRgb>

class QLabel;
class QWidget;

namespace properties {

// One icon of the icon font, `size` pixels square, in `color`; decoration only (no accessible name).
QLabel *propertyIconLabel(char32_t icon, int size, QRgb color, QWidget *parent = nullptr);

} // namespace properties
