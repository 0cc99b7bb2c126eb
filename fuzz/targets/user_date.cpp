// Dates as spreadsheet cells and imported files hold them: text, serial days, numbers.

#include "core/date_parser.h"
#include "fuzz_input.h"

#include <cstring>

// The first byte decides whether the rest reaches the date parser as a double, a 64-bit integer or
// text, and a date that parses is also written as ISO text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t kind = data[0];
    ++data;
    --size;
    core::DateParser::Value value;
    // Too few bytes for a number fall through to text: kind 1 with 5 bytes left is parsed as text.
    if (kind % 3 == 1 && size >= sizeof(double)) {
        double serial;
        // Copied because the input may not be aligned for a double; NaN and infinity can come out.
        std::memcpy(&serial, data, sizeof serial);
        value = serial;
    } else if (kind % 3 == 2 && size >= sizeof(qint64)) {
        qint64 serial;
        std::memcpy(&serial, data, sizeof serial);
        value = serial;
    } else {
        value = fuzz::text(data, size);
    }
    if (const std::optional<core::DateTime> parsed = core::DateParser::parse(value))
        (void)parsed->toIso8601String();
    return 0;
}

extern "C" const char *const *tavenorFuzzDictionary()
{
    static const char *const words[] = {"/", "-", ".", " ", "Jan", "January", "Sep", "15/01/2024",
        "2024-01-15", "01/15/2024", ",", "AM", "PM", nullptr};
    return words;
}
