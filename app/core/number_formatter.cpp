#include "core/number_formatter.h"

#include <cmath>
#include <cstdio>

namespace core {

namespace {

// The whole number's decimal digits with comma groups; the amount is already rounded.
QString groupedWholeNumber(double rounded)
{
    // "%.0f" writes the exact value of an integral double in plain digits, without a locale's
    // grouping or decimal point, so 1e15 and beyond stay exact and readable.
    char buffer[400];
    const int length = std::snprintf(buffer, sizeof buffer, "%.0f", std::fabs(rounded));
    const QString digits = QString::fromLatin1(buffer, length);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 1);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        grouped.append(digits.at(i));
        const qsizetype remaining = digits.size() - 1 - i;
        if (remaining > 0 && remaining % 3 == 0)
            grouped.append(QLatin1Char(','));
    }
    return rounded < 0 ? QLatin1Char('-') + grouped : grouped;
}

} // namespace

namespace NumberFormatter {

QString formatCurrency(
    double amount, const std::variant<std::monostate, Currency, QString> &currency, bool showSymbol)
{
    // std::round rounds halves away from zero; -0.4 becomes -0, which prints without a sign.
    const double rounded = std::isfinite(amount) ? std::round(amount) : 0.0;
    const QString number = groupedWholeNumber(rounded == 0 ? 0.0 : rounded);
    if (!showSymbol)
        return number;

    QString symbol;
    if (const auto *record = std::get_if<Currency>(&currency))
        symbol = record->symbol;
    else if (const auto *text = std::get_if<QString>(&currency))
        symbol = *text;

    if (symbol == QLatin1String("Br") || symbol.compare(QLatin1String("birr"), Qt::CaseInsensitive) == 0)
        return number + QLatin1Char(' ') + symbol;
    return symbol + QLatin1Char(' ') + number;
}

QString formatCount(qint64 count)
{
    return groupedWholeNumber(double(count));
}

} // namespace NumberFormatter

} // namespace core
  // namespace NumberFormatter
