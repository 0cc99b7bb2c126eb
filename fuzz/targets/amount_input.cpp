// An amount field's formatting while the user types or pastes.

#include "core/currency_input_formatter.h"
#include "fuzz_input.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Four bytes of offsets, then the old text and the new text split at the first newline.
    if (size < 4)
        return 0;
    const QString text = fuzz::text(data + 4, size - 4);
    const qsizetype split = text.indexOf(QLatin1Char('\n'));
    const QString oldText = split < 0 ? QString() : text.left(split);
    const QString newText = split < 0 ? text : text.mid(split + 1);
    // A position inside the text, or -1 (none).
    auto offset
        = [](uint8_t byte, const QString &of) { return byte == 255 ? -1 : int(byte) % (int(of.size()) + 1); };
    // The field only ever holds what the formatter gave it.
    const core::TextEditValue typed {oldText, offset(data[0], oldText), offset(data[1], oldText), -1, -1};
    const core::TextEditValue before
        = core::CurrencyInputFormatter::formatEditUpdate(core::TextEditValue::withCursor({}, 0), typed);
    const core::TextEditValue after {newText, offset(data[2], newText), offset(data[3], newText),
        data[3] % 5 == 0 ? 0 : -1, data[3] % 5 == 0 ? int(newText.size()) : -1};
    const core::TextEditValue formatted = core::CurrencyInputFormatter::formatEditUpdate(before, after);
    const auto inText = [&](int position) { return position >= -1 && position <= formatted.text.size(); };
    if (!inText(formatted.selectionBase) || !inText(formatted.selectionExtent))
        fuzz::fail("the cursor left the formatted text");
    // Formatting what is already formatted changes nothing.
    const core::TextEditValue again = core::CurrencyInputFormatter::formatEditUpdate(formatted, formatted);
    if (again.text != formatted.text)
        fuzz::fail("formatting a formatted amount changed it");
    return 0;
}
