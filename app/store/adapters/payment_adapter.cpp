#include "store/adapters/payment_adapter.h"

#include "store/store_conversions.h"

namespace store {

std::vector<RemoteColumn> PaymentAdapter::remoteColumns() const
{
    return {
        {"paymentId", "payment_id"},
        {"agreementId", "agreement_id"},
        {"actualPayedDate", "actual_payed_date"},
        {"paidAmount", "paid_amount"},
        {"paidForCycle", "paid_for_cycle"},
        {"userId", "user_id"},
        {"propertyId", "property_id"},
        {"updatedAt", "updated_at"},
        {"createdBy", "created_by"},
        {"allocationJson", "allocation_json"},
        {"paymentKind", "payment_kind"},
    };
}

std::vector<LocalColumn> PaymentAdapter::localColumns() const
{
    return {
        {"primaryKey", "_vadar_id", ValueKind::wholeNumber},
        {"paymentId", "payment_id", ValueKind::text},
        {"agreementId", "agreement_id", ValueKind::text},
        {"actualPayedDate", "actual_payed_date", ValueKind::timeStamp},
        {"paidAmount", "paid_amount", ValueKind::floatingNumber},
        {"paidForCycle", "paid_for_cycle", ValueKind::wholeNumber},
        {"userId", "user_id", ValueKind::text},
        {"propertyId", "property_id", ValueKind::text},
        {"updatedAt", "updated_at", ValueKind::timeStamp},
        {"createdBy", "created_by", ValueKind::text},
        {"allocationJson", "allocation_json", ValueKind::text},
        {"paymentKind", "payment_kind", ValueKind::text},
    };
}

namespace {

template<class Reader>
Payment readPayment(const Reader &reader)
{
    Payment model;
    model.paymentId = reader.optionalText("payment_id");
    model.agreementId = reader.optionalText("agreement_id");
    model.actualPayedDate = reader.lenientTimeStamp("actual_payed_date");
    model.paidAmount = reader.optionalFloatingNumber("paid_amount");
    model.paidForCycle = reader.optionalWholeNumber("paid_for_cycle");
    model.userId = reader.optionalText("user_id");
    model.propertyId = reader.optionalText("property_id");
    model.updatedAt = reader.lenientTimeStamp("updated_at");
    model.createdBy = reader.optionalText("created_by");
    model.allocationJson = reader.optionalText("allocation_json");
    model.paymentKind = reader.optionalText("payment_kind");
    return model;
}

} // namespace

Payment PaymentAdapter::fromSupabase(const nlohmann::ordered_json &row) const
{
    return readPayment(RemoteRowReader(row, *this));
}

nlohmann::ordered_json PaymentAdapter::toSupabase(const Payment &model) const
{
    return remoteObjectFromLocalRow(toSqlite(model));
}

Payment PaymentAdapter::fromSqlite(const LocalRow &row) const
{
    const LocalRowReader reader(row, *this);
    Payment model = readPayment(reader);
    model.primaryKey = reader.primaryKey();
    return model;
}

LocalRow PaymentAdapter::toSqlite(const Payment &model) const
{
    return {
        {"payment_id", localText(model.paymentId)},
        {"agreement_id", localText(model.agreementId)},
        {"actual_payed_date", localTimeStamp(model.actualPayedDate)},
        {"paid_amount", localFloatingNumber(model.paidAmount)},
        {"paid_for_cycle", localWholeNumber(model.paidForCycle)},
        {"user_id", localText(model.userId)},
        {"property_id", localText(model.propertyId)},
        {"updated_at", localTimeStamp(model.updatedAt)},
        {"created_by", localText(model.createdBy)},
        {"allocation_json", localText(model.allocationJson)},
        {"payment_kind", localText(model.paymentKind)},
    };
}

std::optional<qint64> PaymentAdapter::primaryKeyByUniqueColumns(const Payment &model, Database &db) const
{
    return selectPrimaryKey(
        db, localTableName(), QStringLiteral("payment_id = ?"), {localText(model.paymentId)});
}

} // namespace store
