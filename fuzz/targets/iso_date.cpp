// ISO-8601 texts of stored rows and backend answers.

#include "core/date_time.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<core::DateTime> parsed = core::DateTime::parseIso(fuzz::text(data, size));
    if (!parsed)
        return 0;
    // What was read is written and read back as the same moment.
    const QString written = parsed->toUtc().toIso8601String();
    const std::optional<core::DateTime> again = core::DateTime::parseIso(written);
    if (!again || again->microsecondsSinceEpoch() != parsed->microsecondsSinceEpoch())
        fuzz::fail("an ISO date does not read back as the same moment");
    (void)parsed->toLocal().toIso8601String();
    return 0;
}

extern "C" const char *const *tavenorFuzzDictionary()
{
    static const char *const words[] = {"-", ":", "T", " ", "Z", "+03:00", "-05:30", ".123456", "2024-01-15",
        "10:30:00", "20240115", nullptr};
    return words;
}
