/*
 * Parses the country table compiled into the program once, in the constructor, and answers lookups
 * from memory. m_indexByCode maps both codes of a country to its position in m_countries, so that
 * list must not be reordered after it is built. The currency list is not stored but gathered anew
 * by each getAllCurrencies call.
 */
#include "core/service/country_service.h"

#include <nlohmann/json.hpp>

extern const char tavenorCountryDataJson[];

namespace core {

namespace {

// A missing key or a value that is not a string gives an empty text instead of an exception.
QString countryDataText(const nlohmann::ordered_json &value, const char *key)
{
    const auto it = value.find(key);
    return it != value.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

CountryService::CountryService()
{
    const auto rows = nlohmann::ordered_json::parse(tavenorCountryDataJson);
    m_countries.reserve(int(rows.size()));
    for (const auto &row : rows) {
        Country country;
        country.code = countryDataText(row, "alpha2");
        country.name = countryDataText(row, "name");
        country.dialCode = countryDataText(row, "dialCode");
        country.flag = countryDataText(row, "flag");
        // at() throws when a row has no "currencies", unlike the text fields above, which just
        // stay empty.
        for (const auto &currency : row.at("currencies"))
            country.currencies.append({countryDataText(currency, "code"), countryDataText(currency, "name"),
                countryDataText(currency, "symbol")});
        country.defaultCurrencyCode
            = country.currencies.isEmpty() ? QStringLiteral("USD") : country.currencies.first().code;
        // Read before the append below, so it is the position this country is about to get.
        const int index = int(m_countries.size());
        m_indexByCode.insert(country.code.toUpper(), index);
        m_indexByCode.insert(countryDataText(row, "alpha3").toUpper(), index);
        m_countries.append(std::move(country));
    }
}

std::optional<Country> CountryService::getCountryByCode(const QString &code) const
{
    const auto it = m_indexByCode.constFind(code.trimmed().toUpper());
    // A row lacking a code would be indexed under the empty text, so blank input is refused apart
    // from the lookup.
    if (code.trimmed().isEmpty() || it == m_indexByCode.constEnd())
        return std::nullopt;
    return m_countries.at(*it);
}

QString CountryService::alpha2Code(const QString &code) const
{
    const std::optional<Country> country = getCountryByCode(code);
    return country ? country->code : QString();
}

QList<Currency> CountryService::getAllCurrencies() const
{
    QList<Currency> result;
    QHash<QString, int> positions;
    for (const Country &country : m_countries) {
        for (const Currency &currency : country.currencies) {
            const auto it = positions.constFind(currency.code);
            if (it == positions.constEnd()) {
                positions.insert(currency.code, int(result.size()));
                result.append(currency);
            } else {
                // The codes USD, EUR, USD give two entries: USD first, with the data of the third
                // record, then EUR.
                result[*it] = currency;
            }
        }
    }
    return result;
}

} // namespace core
