#include "core/country.h"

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
