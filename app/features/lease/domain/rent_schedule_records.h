#pragma once

#include "core/date_time.h"
#include "core/enums.h"
#include "core/json_utils.h"
#include "features/lease/domain/entities/payment.h"
#include "features/lease/domain/entities/rental_terms.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <expected>
#include <optional>
#include <utility>

namespace lease {

// The error kinds of the lease-side computations; each has its own text form when a caller prints it.
enum class RentalErrorKind { format, type, argument };

struct RentalError {
    RentalErrorKind kind = RentalErrorKind::format;
    QString message;

    static RentalError format(QString message) { return {RentalErrorKind::format, std::move(message)}; }
    static RentalError type(QString message) { return {RentalErrorKind::type, std::move(message)}; }
    static RentalError argument(QString message) { return {RentalErrorKind::argument, std::move(message)}; }

    // "FormatException: …", "Invalid argument(s): …", or the bare message for a type error.
    QString text() const;

    bool operator==(const RentalError &) const = default;
};

template<class T>
using RentalResult = std::expected<T, RentalError>;

inline std::unexpected<RentalError> rentalFail(RentalError error)
{
    return std::unexpected<RentalError>(std::move(error));
}

inline std::unexpected<RentalError> formatFail(QString message)
{
    return rentalFail(RentalError::format(std::move(message)));
}

// The failure text of an amount that is not finite and positive, or past the limit of a sum.
inline const QString rentalAmountMessage = QStringLiteral("A rental amount must be finite and positive.");

// The argument error for a name that no enumerator has.
RentalError unknownEnumName(const QString &name);
// The type error for a member that is not of the expected kind: "\"key\" is not a number".
RentalError rentalTypeError(std::string_view key, const char *expected);
// The member, or nullptr when it is missing or null.
const core::OrderedJson *presentMember(const core::OrderedJson &obj, std::string_view key);

template<core::NamedEnum E>
RentalResult<E> rentalEnumFromName(const QString &name)
{
    if (const auto value = core::enumFromName<E>(name))
        return *value;
    return rentalFail(unknownEnumName(name));
}

inline constexpr double rentalAmountLimit = 1'000'000'000'000.0;

// Whole minor units of an amount, rounded half away from zero; 0 to 10^12 units only.
[[nodiscard]] RentalResult<qint64> rentMinorUnits(double amount);
// An amount rounded to two decimals through its minor units.
[[nodiscard]] RentalResult<double> roundRentalAmount(double amount);
// "yyyy-MM-dd" of the local calendar day of the moment.
QString rentalDayKey(const core::DateTime &moment);
QString rentalDayKey(QDate localDate);
// A date text of a stored record: a day key gives its local midnight; other ISO-8601 texts as read.
[[nodiscard]] RentalResult<core::DateTime> parseRentalDate(const QString &text);

// The JSON form of terms: "amount" then "months".
core::OrderedJson rentalTermsToJson(const RentalTerms &terms);
// Checks the amount's money range and months 1..120; "months" is truncated to an integer.
[[nodiscard]] RentalResult<RentalTerms> rentalTermsFromJson(const core::OrderedJson &json);

struct RentalTermsVersion {
    core::DateTime effectiveFrom;
    RentalTerms terms;
    std::optional<RentalTerms> previousTerms;

    core::OrderedJson toJson() const;
};

struct RentalAllocation {
    QString agreementId;
    core::DateTime dueDate;
    core::DateTime periodEnd;
    double amountDue = 0;
    int months = 1;
    RentalTerms terms;
    double amount = 0;

    QString key() const { return rentalDayKey(dueDate); }

    core::OrderedJson toJson() const;
    [[nodiscard]] static RentalResult<RentalAllocation> fromJson(const core::OrderedJson &json);

    // The allocation text without fee decisions: "version", "contract_id", "items".
    static QString encode(const QString &contractId, const QList<RentalAllocation> &allocations);
    [[nodiscard]] static RentalResult<QList<RentalAllocation>> decode(
        const QString &json, const QString &contractId);
};

// Who carries a late fee.
enum class RentalFunding { tenant, deposit, landlord, unpaid, waived };

QString rentalFundingName(RentalFunding funding);
[[nodiscard]] RentalResult<RentalFunding> rentalFundingFromName(const QString &name);

struct RentalFeeDecision {
    QString periodKey;
    QString currency;
    double amount = 0;
    RentalFunding funding = RentalFunding::tenant;
    bool agreed = false;

    core::OrderedJson toJson() const;
    [[nodiscard]] static RentalResult<RentalFeeDecision> fromJson(const core::OrderedJson &json);
    // The "late_fees" of an allocation text; none when the text is absent or has no such key.
    [[nodiscard]] static RentalResult<QList<RentalFeeDecision>> fromAllocationJson(
        const std::optional<QString> &allocationJson);
    [[nodiscard]] static RentalResult<QList<RentalFeeDecision>> fromReceipt(const Payment &payment)
    {
        return fromAllocationJson(payment.allocationJson);
    }

    bool operator==(const RentalFeeDecision &) const = default;
};

// The allocation text with the fee decisions appended as its last key when there are any.
[[nodiscard]] RentalResult<QString> withFeeDecisions(
    const QString &allocationJson, const QList<RentalFeeDecision> &decisions);

struct LegacyReceiptSnapshot {
    QString paymentId;
    RentalAllocation allocation;
};

// The stored terms history of an agreement.
struct RentalTermsHistory {
    QList<RentalTermsVersion> versions;
    QList<LegacyReceiptSnapshot> legacyReceipts;

    // Versions ascending by effectiveFrom; an empty list of versions fails.
    [[nodiscard]] static RentalResult<RentalTermsHistory> decode(const QString &json);
    // Versions and snapshots in list order.
    QString encode() const;
};

} // namespace lease
