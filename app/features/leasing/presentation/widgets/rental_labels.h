#pragma once

#include "features/lease/domain/rent_payment_ledger.h"
#include "features/settings/domain/app_settings.h"
#include "i18n/translations.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace core {
class CurrencyExchangeService;
}

namespace lease {

// The currency amounts are shown in when the user chose one other than the base currency: its code
// and the rate from the base currency, none while the rate is read; `failed` when none could be had.
struct RentalDisplayCurrency {
    QString baseCode;
    QString code;
    std::optional<double> rate;
    bool failed = false;

    // The pair of the settings (the base currency, "ETB" without one, when no display currency is
    // chosen); at rate 1 when both are the same or nothing can convert, else waiting for its rate.
    static RentalDisplayCurrency of(const settings::AppSettings *settings, bool canConvert);
    bool reading() const { return !rate && !failed; }
    bool operator==(const RentalDisplayCurrency &) const = default;
};

// The pair with the rate the exchange service gives for it (`failed` when it gives none).
QCoro::Task<RentalDisplayCurrency> readRentalDisplayRate(
    std::shared_ptr<core::CurrencyExchangeService> exchange, RentalDisplayCurrency pair);

// What the money and period texts of a view read: its texts, the settings in force (none when
// the view has no settings) and the display currency (none: amounts stay in the base currency).
struct RentalViewContext {
    std::reference_wrapper<const Translations> texts;
    const settings::AppSettings *settings = nullptr;
    const RentalDisplayCurrency *display = nullptr;

    // The key's text; the key itself when the table lacks it.
    QString text(const QString &key) const { return texts.get()[key].value_or(key); }
    // The same view in the language shown now (one chosen since it was made).
    RentalViewContext inLanguageShown() const;
};

// Runs `redraw` after each change of language or calendar while `owner` lives, so that a view
// whose texts and dates were drawn once draws them again (its context `inLanguageShown`).
void onRentalTextsChanged(QObject *owner, std::function<void()> redraw);

// The base currency of the settings, "ETB" without settings or code.
QString rentalCurrencyCode(const RentalViewContext &context);
// "1,234.5 ETB": thousands separated, at most two decimals, none when whole; the base currency
// when none is given. An amount that is not a finite number reads as 0.
QString rentalMoney(
    const RentalViewContext &context, double amount, const std::optional<QString> &currency = {});
// The amount converted to the display currency in that form ("1,234.5 USD"); "…" while the rate is
// read, "---" when there is none; rentalMoney without a display currency.
QString rentalDisplayMoney(const RentalViewContext &context, double amount);
// The amount alone in that form.
QString rentalAmountText(double amount);
QString rentalStatusLabel(const RentalViewContext &context, RentalPeriodStatus status);
// "<due day> – <last day>": the period's end is exclusive, so the last day is the calendar day
// before it in local time (a day of 23 or 25 hours counts as one).
QString rentalPeriodLabel(const RentalPeriod &period);

} // namespace lease
