#pragma once

#include "core/text_edit_value.h"

namespace core {

// Keeps an amount field readable while the user types: digits of several scripts become ASCII
// digits, one decimal point is allowed, leading zeros go, thousands get commas, and the cursor
// stays beside the digit it was at.
class CurrencyInputFormatter {
public:
    static TextEditValue formatEditUpdate(const TextEditValue &oldValue, const TextEditValue &newValue);

    // The ASCII digit of a digit of the accepted scripts, or 0 when the code point is none.
    static char32_t asciiDigit(char32_t codePoint);
};

} // namespace core
