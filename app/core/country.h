#pragma once

#include <QList>
#include <QString>

namespace core {

struct Currency {
    QString code; // "USD"
    QString name; // "US Dollar"
    QString symbol; // "$"; empty when the platform's data has none

    bool operator==(const Currency &) const = default;
};

struct Country {
    QString code; // "US"
    QString name; // "United States"
    QString dialCode; // "+1"
    QString flag; // the flag emoji
    QList<Currency> currencies;
    QString defaultCurrencyCode; // "USD"

    // The first currency whose code is defaultCurrencyCode, else the first currency. A country
    // without currencies gets a currency of its default code with empty name and symbol, so
    // callers always have a code to show and store.
    Currency defaultCurrency() const;

    bool operator==(const Country &) const = default;
};

} // namespace core
