#include "features/lease/domain/rental_expense_settlement.h"

#include "features/lease/domain/rental_record_reader.h"

namespace lease {

RentalResult<std::optional<RentalExpenseSettlement>> RentalExpenseSettlement::fromLog(
    const properties::PropertyLog &log)
{
    if (!log.metadata)
        return std::optional<RentalExpenseSettlement>();
    const OrderedJson *object = jsonObject(*log.metadata, "rental_settlement");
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
    const auto fundingName = read.text("funding");
    if (!fundingName)
        return rentalFail(fundingName.error());
    const auto funding = rentalFundingFromName(*fundingName);
    if (!funding)
        return rentalFail(funding.error());
    settlement.funding = *funding;
    // Range-checked where it is summed.
    const auto amount = read.number("amount");
    if (!amount)
        return rentalFail(amount.error());
    settlement.amount = *amount;
    settlement.agreed = read.isTrue("agreed");
    const auto reason = read.optionalText("reason");
    if (!reason)
        return rentalFail(reason.error());
    settlement.reason = reason->value_or(QString());
    return std::optional<RentalExpenseSettlement>(std::move(settlement));
}

OrderedJson RentalExpenseSettlement::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["version"] = 1;
    json["contract_id"] = toStdString(contractId);
    json["tenant_id"] = toStdString(tenantId);
    json["funding"] = toStdString(rentalFundingName(funding));
    json["amount"] = amount;
    json["currency"] = toStdString(currency);
    json["agreed"] = agreed;
    json["reason"] = toStdString(reason);
    return json;
}

} // namespace lease
