#pragma once

#include "core/country.h"

#include <QString>

#include <variant>

namespace core {

namespace NumberFormatter {

// Whole units with comma thousands separators ("1,235" for 1234.5; a half rounds away from zero).
// The symbol is the currency's, or the given text; it follows the number for the birr ("Br",
// "birr" in any case) and precedes it otherwise, separated by a blank. Independent of the system
// locale. An amount that is not a finite number reads as 0.
QString formatCurrency(double amount, const std::variant<std::monostate, Currency, QString> &currency = {},
    bool showSymbol = true);

// A count with comma thousands separators ("36,000"), as amounts are written; independent of the
// system locale (the interface's English and Amharic group digits alike).
QString formatCount(qint64 count);

} // namespace NumberFormatter

} // namespace core
  // namespace NumberFormatter
