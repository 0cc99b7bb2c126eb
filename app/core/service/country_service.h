#pragma once

#include "core/country.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace core {

// The countries of the world with their dial codes, flag emoji and currencies, in ISO order
// (Aruba, Afghanistan, Angola, ...), from the table compiled into the program.
class CountryService {
public:
    CountryService();

    // Every country; the same list on every call.
    const QList<Country> &getCountries() const { return m_countries; }
    // The country of a two- or three-letter ISO code (trimmed, any case); none for a blank or
    // unknown code, so no caller ends up with a country (and currency) it did not ask for.
    std::optional<Country> getCountryByCode(const QString &code) const;
    // The currencies of all countries, one per code, in the order their codes first appear; a
    // later record of a code replaces the earlier one in place.
    QList<Currency> getAllCurrencies() const;
    // The two-letter code of a two- or three-letter code; empty when unknown.
    QString alpha2Code(const QString &code) const;

private:
    QList<Country> m_countries;
    QHash<QString, int> m_indexByCode; // alpha-2 and alpha-3, upper case
};

} // namespace core
