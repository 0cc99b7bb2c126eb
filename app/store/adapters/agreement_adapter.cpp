#include "store/adapters/agreement_adapter.h"

#include "store/store_conversions.h"

namespace store {

std::vector<RemoteColumn> AgreementAdapter::remoteColumns() const
{
    return {
        {"agreementId", "agreement_id"},
        {"contractId", "contract_id"},
        {"paymentCycle", "payment_cycle"},
        {"rentPrice", "rent_price"},
        {"userId", "user_id"},
        {"propertyId", "property_id"},
        {"createdBy", "created_by"},
        {"termsHistoryJson", "terms_history_json"},
        {"updatedAt", "updated_at"},
    };
}

std::vector<LocalColumn> AgreementAdapter::localColumns() const
{
    return {
        {"primaryKey", "_vadar_id", ValueKind::wholeNumber},
        {"agreementId", "agreement_id", ValueKind::text},
        {"contractId", "contract_id", ValueKind::text},
        {"paymentCycle", "payment_cycle", ValueKind::wholeNumber},
        {"rentPrice", "rent_price", ValueKind::floatingNumber},
        {"userId", "user_id", ValueKind::text},
        {"propertyId", "property_id", ValueKind::text},
        {"createdBy", "created_by", ValueKind::text},
        {"termsHistoryJson", "terms_history_json", ValueKind::text},
        {"updatedAt", "updated_at", ValueKind::timeStamp},
    };
}

namespace {

template<class Reader>
Agreement readAgreement(const Reader &reader)
{
    Agreement model;
    model.agreementId = reader.optionalText("agreement_id");
    model.contractId = reader.optionalText("contract_id");
    model.paymentCycle = reader.optionalWholeNumber("payment_cycle");
    model.rentPrice = reader.optionalFloatingNumber("rent_price");
    model.userId = reader.optionalText("user_id");
    model.propertyId = reader.optionalText("property_id");
    model.createdBy = reader.optionalText("created_by");
    model.termsHistoryJson = reader.optionalText("terms_history_json");
    model.updatedAt = reader.lenientTimeStamp("updated_at");
    return model;
}

} // namespace

Agreement AgreementAdapter::fromSupabase(const nlohmann::ordered_json &row) const
{
    return readAgreement(RemoteRowReader(row, *this));
}

nlohmann::ordered_json AgreementAdapter::toSupabase(const Agreement &model) const
{
    return remoteObjectFromLocalRow(toSqlite(model));
}

Agreement AgreementAdapter::fromSqlite(const LocalRow &row) const
{
    const LocalRowReader reader(row, *this);
    Agreement model = readAgreement(reader);
    model.primaryKey = reader.primaryKey();
    return model;
}

LocalRow AgreementAdapter::toSqlite(const Agreement &model) const
{
    return {
        {"agreement_id", localText(model.agreementId)},
        {"contract_id", localText(model.contractId)},
        {"payment_cycle", localWholeNumber(model.paymentCycle)},
        {"rent_price", localFloatingNumber(model.rentPrice)},
        {"user_id", localText(model.userId)},
        {"property_id", localText(model.propertyId)},
        {"created_by", localText(model.createdBy)},
        {"terms_history_json", localText(model.termsHistoryJson)},
        {"updated_at", localTimeStamp(model.updatedAt)},
    };
}

std::optional<qint64> AgreementAdapter::primaryKeyByUniqueColumns(const Agreement &model, Database &db) const
{
    return selectPrimaryKey(
        db, localTableName(), QStringLiteral("agreement_id = ?"), {localText(model.agreementId)});
}

} // namespace store
