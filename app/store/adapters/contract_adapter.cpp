#include "store/adapters/contract_adapter.h"

#include "store/store_conversions.h"

namespace store {

std::vector<RemoteColumn> ContractAdapter::remoteColumns() const
{
    return {
        {"rentalTermsJson", "rental_terms_json"},
        {"contractId", "contract_id"},
        {"userId", "user_id"},
        {"tenantId", "tenant_id"},
        {"propertyId", "property_id"},
        {"propertyType", "hierarchy_type"},
        {"contractStartDate", "contract_start_date"},
        {"isDurationPreferred", "is_duration_preferred"},
        {"contractEndDate", "contract_end_date"},
        {"contractEndedOn", "contract_ended_on"},
        {"createdBy", "created_by"},
        {"updatedAt", "updated_at"},
        {"governmentContractUrl", "government_contract_url"},
    };
}

std::vector<LocalColumn> ContractAdapter::localColumns() const
{
    return {
        {"primaryKey", "_vadar_id", ValueKind::wholeNumber},
        {"rentalTermsJson", "rental_terms_json", ValueKind::text},
        {"contractId", "contract_id", ValueKind::text},
        {"userId", "user_id", ValueKind::text},
        {"tenantId", "tenant_id", ValueKind::text},
        {"propertyId", "property_id", ValueKind::text},
        {"propertyType", "property_type", ValueKind::propertyType},
        {"serverHierarchyType", "hierarchy_type", ValueKind::propertyType},
        {"contractStartDate", "contract_start_date", ValueKind::timeStamp},
        {"isDurationPreferred", "is_duration_preferred", ValueKind::boolean},
        {"contractEndDate", "contract_end_date", ValueKind::timeStamp},
        {"contractEndedOn", "contract_ended_on", ValueKind::timeStamp},
        {"createdBy", "created_by", ValueKind::text},
        {"updatedAt", "updated_at", ValueKind::timeStamp},
        {"governmentContractUrl", "government_contract_url", ValueKind::text},
    };
}

namespace {

// Everything but the two kind columns, which the two sides name differently.
template<class Reader>
Contract readContract(const Reader &reader)
{
    Contract model;
    model.contractId = reader.optionalText("contract_id");
    model.userId = reader.optionalText("user_id");
    model.tenantId = reader.optionalText("tenant_id");
    model.propertyId = reader.optionalText("property_id");
    model.rentalTermsJson = reader.optionalText("rental_terms_json");
    model.contractStartDate = reader.lenientTimeStamp("contract_start_date");
    model.isDurationPreferred = reader.optionalBoolean("is_duration_preferred");
    model.contractEndDate = reader.lenientTimeStamp("contract_end_date");
    model.contractEndedOn = reader.lenientTimeStamp("contract_ended_on");
    model.createdBy = reader.optionalText("created_by");
    model.updatedAt = reader.lenientTimeStamp("updated_at");
    model.governmentContractUrl = reader.optionalText("government_contract_url");
    return model;
}

} // namespace

Contract ContractAdapter::fromSupabase(const nlohmann::ordered_json &row) const
{
    const RemoteRowReader reader(row, *this);
    Contract model = readContract(reader);
    model.propertyType = reader.optionalEnum<PropertyType>("hierarchy_type");
    model.fillHierarchyKinds();
    return model;
}

nlohmann::ordered_json ContractAdapter::toSupabase(const Contract &model) const
{
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    row["contract_id"] = remoteText(model.contractId);
    row["user_id"] = remoteText(model.userId);
    row["tenant_id"] = remoteText(model.tenantId);
    row["property_id"] = remoteText(model.propertyId);
    row["rental_terms_json"] = remoteText(model.rentalTermsJson);
    row["hierarchy_type"] = remoteEnum(model.propertyType);
    row["contract_start_date"] = remoteTimeStamp(model.contractStartDate);
    row["is_duration_preferred"] = remoteBoolean(model.isDurationPreferred);
    row["contract_end_date"] = remoteTimeStamp(model.contractEndDate);
    row["contract_ended_on"] = remoteTimeStamp(model.contractEndedOn);
    row["created_by"] = remoteText(model.createdBy);
    row["updated_at"] = remoteUpdatedAt(model.updatedAt);
    row["government_contract_url"] = remoteText(model.governmentContractUrl);
    return row;
}

Contract ContractAdapter::fromSqlite(const LocalRow &row) const
{
    const LocalRowReader reader(row, *this);
    Contract model = readContract(reader);
    model.primaryKey = reader.primaryKey();
    model.propertyType = reader.optionalEnum<PropertyType>("property_type");
    model.serverHierarchyType = reader.optionalEnum<PropertyType>("hierarchy_type");
    model.fillHierarchyKinds();
    return model;
}

LocalRow ContractAdapter::toSqlite(const Contract &model) const
{
    return {
        {"contract_id", localText(model.contractId)},
        {"user_id", localText(model.userId)},
        {"tenant_id", localText(model.tenantId)},
        {"property_id", localText(model.propertyId)},
        {"rental_terms_json", localText(model.rentalTermsJson)},
        {"property_type", localEnum(model.propertyType)},
        {"hierarchy_type", localEnum(model.serverHierarchyType)},
        {"contract_start_date", localTimeStamp(model.contractStartDate)},
        {"is_duration_preferred", localBoolean(model.isDurationPreferred)},
        {"contract_end_date", localTimeStamp(model.contractEndDate)},
        {"contract_ended_on", localTimeStamp(model.contractEndedOn)},
        {"created_by", localText(model.createdBy)},
        {"updated_at", localTimeStamp(model.updatedAt)},
        {"government_contract_url", localText(model.governmentContractUrl)},
    };
}

std::optional<qint64> ContractAdapter::primaryKeyByUniqueColumns(const Contract &model, Database &db) const
{
    return selectPrimaryKey(
        db, localTableName(), QStringLiteral("contract_id = ?"), {localText(model.contractId)});
}

} // namespace store
