#pragma once

#include "core/date_time.h"
#include "features/lease/domain/entities/contract.h"
#include "features/lease/models/payment_model.h"

#include <QRgb>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

struct ColorScheme;

namespace leasing {

// The outcome of checking a lease form: the message in the user's language and the (untranslated)
// label of the field to mark.
struct LeaseValidationResult {
    bool isValid = true;
    std::optional<QString> errorMessage;
    std::optional<QString> errorField;
    bool operator==(const LeaseValidationResult &) const = default;
};

struct LeaseFormInput {
    std::optional<QString> agreementId; // an agreement being edited
    int durationMonths = 0; // 0 when an end date was chosen
    std::vector<lease::PaymentModel> payments;
    std::optional<core::DateTime> endDate;
    core::DateTime startDate;
    int paymentCycle = 1;
    std::optional<core::DateTime> savedStartDate;
};

namespace LeaseValidator {
// Dates, length (1 to 60 months), cycle and the periods already paid on the agreement, in the
// calendar in force; the first rule that fails answers.
LeaseValidationResult validateLeaseUpdates(const LeaseFormInput &input);
} // namespace LeaseValidator

enum class ContractDisplayStatus { active, actionRequired, finished, terminated };
QString toString(ContractDisplayStatus status);
namespace ContractDisplayStatuses {
ContractDisplayStatus resolve(int durationPeriods, const std::optional<core::DateTime> &contractEndedOn,
    int periodsPaid, const std::optional<core::DateTime> &contractEndDate);
QRgb foreground(ContractDisplayStatus status, const ColorScheme &scheme);
} // namespace ContractDisplayStatuses

// Money as typed: digits with an optional decimal point and groups of three between commas
// ("1,234.5"). A comma that cannot be a thousands separator ("1234,50") is refused rather than
// guessed. The result is in minor units (cents) for `decimals` digits, rounded half away from zero.
enum class MoneyInputError { empty, notANumber, ambiguousSeparator, notPositive };
std::expected<qint64, MoneyInputError> parseMoneyMinor(const QString &text, int decimals = 2);
// The translation key of the message shown beside the field.
QString moneyInputErrorKey(MoneyInputError error);

// a × b ÷ c in minor units, rounded once, half away from zero; 0 for c ≤ 0.
qint64 mulDivRounded(qint64 a, qint64 b, qint64 c);

// The fee for staying past the planned end: rent ÷ the days of the cycle after the end × the days
// past it, in minor units; 0 without an end, rent or days past it.
struct OverstayFee {
    int daysPast = 0;
    int cycleMonths = 1;
    int cycleDays = 0;
    qint64 amountMinor = 0;
    bool operator==(const OverstayFee &) const = default;
};
OverstayFee overstayFee(const std::optional<core::DateTime> &plannedEnd, const core::DateTime &today,
    qint64 rentMinor, std::optional<qint64> paymentCycle);

// The rent of a stretch from start to end: full months and the remaining days at the rate of the
// month they start, in minor units, rounded once.
qint64 proRatedMinor(const core::DateTime &start, const core::DateTime &end, qint64 monthlyMinor);

// A new end for a running contract: after the start, at most 60 months after it, and not before the
// end of the periods already paid for. Empty when it may be used, else the key of the message.
std::optional<QString> extensionError(const lease::Contract &contract, const core::DateTime &newEnd,
    const std::optional<core::DateTime> &paidThrough);
// The end of a renewal starting on `start`: as long as the old contract; an open-ended contract
// renews open-ended instead of ending on its first day.
std::optional<core::DateTime> renewalEnd(const lease::Contract &old, const core::DateTime &start);

// "Every 1 month", "Every 3 months".
QString rentPaymentFrequencyLabel(int months);
// "2k" … "100k".
QString rentPriceChoiceLabel(int value);

} // namespace leasing
