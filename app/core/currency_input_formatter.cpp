#include "core/currency_input_formatter.h"

#include <QStringView>

#include <algorithm>

namespace core {

namespace {

struct DigitRange {
    char32_t first;
    char32_t last;
};

// Each range maps its first code point to 0. The Ethiopic range starts one before ETHIOPIC DIGIT
// ONE, so that digits one to nine read as 1 to 9.
constexpr DigitRange digitRanges[] = {
    {0x0030, 0x0039}, // ASCII
    {0x0660, 0x0669}, // Arabic-Indic
    {0x06F0, 0x06F9}, // Extended Arabic-Indic
    {0x0966, 0x096F}, // Devanagari
    {0xFF10, 0xFF19}, // Fullwidth
    {0x1368, 0x1371}, // Ethiopic
};

// Calls the function with each code point; a surrogate pair is one code point, a lone
// surrogate is one too.
template<class F>
void forEachCodePoint(QStringView text, F &&function)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        function(codePoint);
    }
}

bool isKept(char32_t codePoint)
{
    return codePoint == U'.' || CurrencyInputFormatter::asciiDigit(codePoint) != 0;
}

QString withThousandsSeparators(const QString &integerPart)
{
    QString grouped;
    for (qsizetype i = 0; i < integerPart.size(); ++i) {
        grouped.append(integerPart.at(i));
        const qsizetype following = integerPart.size() - 1 - i;
        if (following > 0 && following % 3 == 0)
            grouped.append(QLatin1Char(','));
    }
    return grouped;
}

} // namespace

char32_t CurrencyInputFormatter::asciiDigit(char32_t codePoint)
{
    for (const DigitRange &range : digitRanges) {
        if (codePoint >= range.first && codePoint <= range.last)
            return U'0' + (codePoint - range.first);
    }
    return 0;
}

TextEditValue CurrencyInputFormatter::formatEditUpdate(
    const TextEditValue &oldValue, const TextEditValue &newValue)
{
    // The input method owns the text until it commits.
    if (newValue.isComposing())
        return newValue;

    QString normalized;
    forEachCodePoint(newValue.text, [&](char32_t codePoint) {
        if (codePoint == U'.')
            normalized.append(QLatin1Char('.'));
        else if (const char32_t digit = asciiDigit(codePoint))
            normalized.append(QChar(char16_t(digit)));
    });

    if (normalized.isEmpty())
        return TextEditValue::withCursor({}, 0);
    if (normalized.count(QLatin1Char('.')) > 1)
        return oldValue;

    const qsizetype point = normalized.indexOf(QLatin1Char('.'));
    const bool hasPoint = point >= 0;
    QString integerPart = hasPoint ? normalized.left(point) : normalized;
    const QString decimalPart = hasPoint ? normalized.mid(point + 1) : QString();

    const qsizetype firstNonZero = [&] {
        qsizetype i = 0;
        while (i < integerPart.size() && integerPart.at(i) == QLatin1Char('0'))
            ++i;
        return i;
    }();
    integerPart = integerPart.mid(firstNonZero);
    if (integerPart.isEmpty())
        integerPart = QStringLiteral("0");

    QString formatted = withThousandsSeparators(integerPart);
    if (hasPoint)
        formatted += QLatin1Char('.') + decimalPart;

    // Count the kept characters before the cursor in the raw text; the cursor goes as far from
    // the end of the formatted text as the kept characters after it were from the end.
    const int end = std::clamp(newValue.selectionEnd(), 0, int(newValue.text.size()));
    int keptBefore = 0;
    forEachCodePoint(QStringView(newValue.text).left(end), [&](char32_t codePoint) {
        if (isKept(codePoint))
            ++keptBefore;
    });
    const int length = int(formatted.size());
    const int cursor = std::clamp(length + keptBefore - int(normalized.size()), 0, length);
    return TextEditValue::withCursor(formatted, cursor);
}

} // namespace core
