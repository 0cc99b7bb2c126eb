/*
 * Converts between the "rental_finance" object of a property log and a RentalFinanceEntry. The
 * reader checks the version and the amount first, then takes the other members through
 * RentalRecordReader and returns the first error it meets. The record's id comes from the carrying
 * log, so the object alone does not identify an entry.
 */
#include "features/lease/domain/rental_finance_entry.h"

#include "features/lease/domain/rental_record_reader.h"

#include <cmath>

namespace lease {

namespace {

// Leaves the key out instead of writing null; optionalText reads a missing key back as nothing, so
// the round trip holds.
void putOptional(core::OrderedJson &json, const char *key, const std::optional<QString> &value)
{
    if (value)
        json[key] = core::toStdString(*value);
}

} // namespace

RentalResult<std::optional<RentalFinanceEntry>> RentalFinanceEntry::fromLog(
    const properties::PropertyLog &log)
{
    const core::OrderedJson *object = RentalRecordReader::recordOf(log, "rental_finance");
    if (!object)
        return std::optional<RentalFinanceEntry>();
    const RentalRecordReader read(*object);
    if (!read.isVersionOne())
        return formatFail(QStringLiteral("Unsupported financial record."));
    // Looked up with find rather than number, so that a missing, mistyped, infinite, zero or
    // negative amount gives one and the same format error. The is_number test has to precede the
    // conversion to double.
    const core::OrderedJson *amount = read.find("amount");
    if (!amount || !amount->is_number() || !std::isfinite(amount->get<double>())
        || amount->get<double>() <= 0)
        return formatFail(QStringLiteral("Invalid financial amount."));

    RentalFinanceEntry entry;
    entry.id = log.id;
    entry.amount = amount->get<double>();
    auto contractId = read.text("contract_id");
    if (!contractId)
        return rentalFail(contractId.error());
    entry.contractId = std::move(*contractId);
    auto tenantId = read.text("tenant_id");
    if (!tenantId)
        return rentalFail(tenantId.error());
    entry.tenantId = std::move(*tenantId);
    const auto kind = read.enumerator<RentalFinanceKind>("kind");
    if (!kind)
        return rentalFail(kind.error());
    entry.kind = *kind;
    auto currency = read.text("currency");
    if (!currency)
        return rentalFail(currency.error());
    entry.currency = std::move(*currency);
    const auto date = read.date("date");
    if (!date)
        return rentalFail(date.error());
    entry.date = *date;
    // Two layers: the result fails on a malformed date, while a missing or null one succeeds with
    // an empty optional, meaning not settled.
    const auto settledAt = read.optionalDate("settled_at");
    if (!settledAt)
        return rentalFail(settledAt.error());
    entry.settledAt = *settledAt;
    const auto funding = read.funding("funding");
    if (!funding)
        return rentalFail(funding.error());
    entry.funding = *funding;
    entry.agreed = read.isTrue("agreed");
    // Each key is paired with a pointer into entry, so the three optional texts share one read and
    // one error path.
    for (const auto &[key, field] : {std::pair {"period_key", &entry.periodKey},
             std::pair {"payment_id", &entry.paymentId}, std::pair {"receipt_id", &entry.receiptId}}) {
        auto value = read.optionalText(key);
        if (!value)
            return rentalFail(value.error());
        *field = std::move(*value);
    }
    auto reason = read.textOrEmpty("reason");
    if (!reason)
        return rentalFail(reason.error());
    entry.reason = std::move(*reason);
    return std::optional<RentalFinanceEntry>(std::move(entry));
}

core::OrderedJson RentalFinanceEntry::toJson() const
{
    core::OrderedJson json = core::OrderedJson::object();
    json["version"] = 1;
    json["contract_id"] = core::toStdString(contractId);
    json["tenant_id"] = core::toStdString(tenantId);
    json["kind"] = core::toStdString(core::enumName(kind));
    json["amount"] = amount;
    json["currency"] = core::toStdString(currency);
    json["date"] = core::toStdString(date.toIso8601String());
    // Written only when set; without the key, effectiveAt of the entry read back falls to its
    // date.
    if (settledAt)
        json["settled_at"] = core::toStdString(settledAt->toIso8601String());
    json["funding"] = core::toStdString(rentalFundingName(funding));
    json["agreed"] = agreed;
    putOptional(json, "period_key", periodKey);
    putOptional(json, "payment_id", paymentId);
    putOptional(json, "receipt_id", receiptId);
    json["reason"] = core::toStdString(reason);
    return json;
}

} // namespace lease
