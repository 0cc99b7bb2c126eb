/*
 * Resolves a country's default currency by exact, case-sensitive code comparison and returns it as
 * a copy.
 */
#include "core/country.h"

namespace core {

Currency Country::defaultCurrency() const
{
    for (const Currency &currency : currencies) {
        if (currency.code == defaultCurrencyCode)
            return currency;
    }
    if (!currencies.isEmpty())
        return currencies.first();
    return Currency {defaultCurrencyCode, {}, {}};
}

} // namespace core
