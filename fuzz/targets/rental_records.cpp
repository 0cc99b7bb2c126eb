// The rental record formats stored in contracts, receipts and property logs.

#include "features/lease/domain/rent_schedule_records.h"
#include "features/lease/domain/rental_expense_settlement.h"
#include "features/lease/domain/rental_finance_entry.h"
#include "fuzz_input.h"

// The first byte picks one record format and the remaining bytes are its content. Kinds 0 to 3
// hand them as text to a decoder, while 4 and 5 parse them as JSON and read it as the metadata of
// a property log. Only the terms history has its result checked, by decoding what it encodes; for
// the others a run just has to finish.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The modulo maps every byte to a kind: 10 gives 4, the finance entry, and 11 gives 5, the
    // expense settlement.
    const uint8_t kind = data[0] % 6;
    const QString text = fuzz::text(data + 1, size - 1);
    using namespace lease;
    switch (kind) {
    case 0:
        if (const auto history = RentalTermsHistory::decode(text)) {
            // A decoded history writes back to a text that decodes again.
            if (!RentalTermsHistory::decode(history->encode()))
                fuzz::fail("an encoded terms history does not decode");
        }
        break;
    case 1:
        if (const auto allocations = RentalAllocation::decode(text, QStringLiteral("c-1")))
            (void)RentalAllocation::encode(QStringLiteral("c-1"), *allocations);
        break;
    case 2:
        // Decisions that were read go into a minimal version 1 document, not back into the text
        // they came from; an empty result is skipped.
        if (const auto decisions = RentalFeeDecision::fromAllocationJson(text);
            decisions && !decisions->isEmpty())
            (void)withFeeDecisions(QStringLiteral("{\"version\":1}"), *decisions);
        break;
    case 3:
        if (const auto date = parseRentalDate(text))
            (void)rentalDayKey(*date);
        break;
    default: {
        const std::optional<core::OrderedJson> metadata = fuzz::json(data + 1, size - 1);
        if (!metadata)
            break;
        properties::PropertyLog log;
        log.id = QStringLiteral("log-1");
        log.metadata = *metadata;
        if (kind == 4) {
            // Two levels are tested because a present result can still hold no entry, and toJson
            // needs the inner one.
            if (const auto entry = RentalFinanceEntry::fromLog(log); entry && *entry)
                (void)(*entry)->toJson();
        } else {
            (void)RentalExpenseSettlement::fromLog(log);
        }
        break;
    }
    }
    return 0;
}

extern "C" const char *const *tavenorFuzzDictionary()
{
    static const char *const words[] = {"\"version\"", "\"contract_id\"", "\"items\"", "\"late_fees\"",
        "\"versions\"", "\"legacy_receipts\"", "\"effective_from\"", "\"due_date\"", "\"amount\"",
        "\"months\"", "\"terms\"", "\"rental_finance\"", "\"agreement_id\"", "\"period_end\"",
        "\"amount_due\"", "\"funding\"", "\"tenant\"", "\"deposit\"", "\"2024-01-15\"", nullptr};
    return words;
}
