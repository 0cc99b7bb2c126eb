#pragma once

#include "features/lease/domain/rent_payment_ledger.h"
#include "features/settings/domain/app_settings.h"
#include "i18n/translations.h"

#include <QString>

#include <optional>

namespace lease {

// What the money and period texts of a view read: its texts and the settings in force (none when
// the view has no settings).
struct RentalViewContext {
    const Translations &texts;
    const settings::AppSettings *settings = nullptr;

    // The key's text; the key itself when the table lacks it.
    QString text(const QString &key) const { return texts[key].value_or(key); }
};

// The base currency of the settings, "ETB" without settings or code.
QString rentalCurrencyCode(const RentalViewContext &context);
// "1,234.5 ETB": thousands separated, at most two decimals, none when whole; the base currency
// when none is given. An amount that is not a finite number reads as 0.
QString rentalMoney(
    const RentalViewContext &context, double amount, const std::optional<QString> &currency = {});
// The amount alone in that form.
QString rentalAmountText(double amount);
QString rentalStatusLabel(const RentalViewContext &context, RentalPeriodStatus status);
// "<due day> – <last day>": the period's end is exclusive, so the last day is the calendar day
// before it in local time (a day of 23 or 25 hours counts as one).
QString rentalPeriodLabel(const RentalPeriod &period);

} // namespace lease
