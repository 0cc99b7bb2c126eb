#pragma once

// The number fields and texts both parts of the tax sheet use: its layout and its bracket table.

#include <QString>

class QLineEdit;

namespace tax::sheet {

// "∞", the upper limit of the last bracket.
QString infinity();
// `v` rounded to `decimals` places, written with exactly that many.
QString plain(double v, int decimals);
// The shared money formatter without a symbol: grouped whole units.
QString wholeUnits(double amount);
// Formats an amount field as the user types: grouped digits, one decimal point.
void formatAsMoney(QLineEdit *field);
// A button's text shown as written: "&" is no mnemonic here.
QString buttonText(const QString &text);
// A right-aligned number field with its accessible and object names.
QLineEdit *numberField(const QString &text, const QString &accessibleName, const QString &name);

} // namespace tax::sheet
