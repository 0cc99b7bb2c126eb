/*
 * Filters each edit of a whole-number field: the caller gets back the new value, the old one, or
 * the new digits without their leading zeros.
 */
#include "core/numeric_range_formatter.h"

#include <QRegularExpression>

namespace core {

TextEditValue NumericRangeFormatter::formatEditUpdate(
    const TextEditValue &oldValue, const TextEditValue &newValue) const
{
    static const QRegularExpression digitsOnly(QStringLiteral(R"(^\d+$)"));

    if (newValue.text.isEmpty())
        return newValue;
    // "$" also matches before a final newline, which is no digit.
    if (!digitsOnly.match(newValue.text).hasMatch() || newValue.text.endsWith(QLatin1Char('\n')))
        return oldValue;

    qsizetype firstNonZero = 0;
    while (firstNonZero < newValue.text.size() && newValue.text.at(firstNonZero) == QLatin1Char('0'))
        ++firstNonZero;
    // "007" becomes "7", while "000" becomes "0", which the range test below turns away.
    const QString stripped
        = firstNonZero == newValue.text.size() ? QStringLiteral("0") : newValue.text.mid(firstNonZero);

    bool ok = false;
    const int number = stripped.toInt(&ok);
    if (!ok || number < 1 || number > m_max)
        return oldValue;
    // With nothing stripped the edit passes through untouched; only a rewritten text needs its
    // cursor put at the end.
    if (firstNonZero == 0)
        return newValue;
    return TextEditValue::withCursor(stripped, int(stripped.size()));
}

} // namespace core
