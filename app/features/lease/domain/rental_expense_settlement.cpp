/*
 * Converts between the "rental_settlement" object of a property log and a RentalExpenseSettlement.
 * Reading goes member by member through RentalRecordReader and ends at the first one that fails,
 * whose error is returned. The writer uses the same keys, so a new member has to be added on both
 * sides.
 */
#include "features/lease/domain/rental_expense_settlement.h"

#include "features/lease/domain/rental_record_reader.h"

namespace lease {

RentalResult<std::optional<RentalExpenseSettlement>> RentalExpenseSettlement::fromLog(
    const properties::PropertyLog &log)
{
    // A log without the object is a success holding an empty optional, so callers must tell three
    // outcomes apart: error, nothing and a settlement.
    const core::OrderedJson *object = RentalRecordReader::recordOf(log, "rental_settlement");
    if (!object)
        return std::optional<RentalExpenseSettlement>();
    const RentalRecordReader read(*object);
    if (!read.isVersionOne())
        return formatFail(QStringLiteral("Unsupported expense settlement."));

    RentalExpenseSettlement settlement;
    for (const auto &[key, field] : {std::pair {"contract_id", &settlement.contractId},
             std::pair {"tenant_id", &settlement.tenantId}, std::pair {"currency", &settlement.currency}}) {
        auto value = read.text(key);
        if (!value)
            return rentalFail(value.error());
        *field = std::move(*value);
    }
    const auto funding = read.funding("funding");
    if (!funding)
        return rentalFail(funding.error());
    settlement.funding = *funding;
    // Range-checked where it is summed.
    const auto amount = read.number("amount");
    if (!amount)
        return rentalFail(amount.error());
    settlement.amount = *amount;
    // Consent never fails the read: a missing member, the number 1 or the text "true" all count as
    // not agreed.
    settlement.agreed = read.isTrue("agreed");
    auto reason = read.textOrEmpty("reason");
    if (!reason)
        return rentalFail(reason.error());
    settlement.reason = std::move(*reason);
    return std::optional<RentalExpenseSettlement>(std::move(settlement));
}

core::OrderedJson RentalExpenseSettlement::toJson() const
{
    core::OrderedJson json = core::OrderedJson::object();
    // Must stay a number that isVersionOne accepts, or fromLog rejects what is written here.
    json["version"] = 1;
    json["contract_id"] = core::toStdString(contractId);
    json["tenant_id"] = core::toStdString(tenantId);
    json["funding"] = core::toStdString(rentalFundingName(funding));
    json["amount"] = amount;
    json["currency"] = core::toStdString(currency);
    json["agreed"] = agreed;
    json["reason"] = core::toStdString(reason);
    return json;
}

} // namespace lease
