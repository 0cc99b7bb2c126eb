#pragma once

#include "core/text_edit_value.h"

namespace core {

// Restricts a small whole-number field (a month count) to the numbers up to max.
class NumericRangeFormatter {
public:
    NumericRangeFormatter(int min, int max) : m_min(min), m_max(max) { }

    int min() const { return m_min; }
    int max() const { return m_max; }

    // Accepts an empty text and the numbers from 1 to max, dropping leading zeros; rejects
    // anything else by keeping the old value. The lower bound is not enforced while typing,
    // as the first digit of a valid number may be below it.
    TextEditValue formatEditUpdate(const TextEditValue &oldValue, const TextEditValue &newValue) const;

private:
    int m_min;
    int m_max;
};

} // namespace core
