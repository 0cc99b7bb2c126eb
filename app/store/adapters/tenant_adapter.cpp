#include "store/adapters/tenant_adapter.h"

#include "store/store_conversions.h"

namespace store {

std::vector<RemoteColumn> TenantAdapter::remoteColumns() const
{
    return {
        {"tenantId", "tenant_id"},
        {"userId", "user_id"},
        {"tenantFirstName", "tenant_first_name"},
        {"tenantLastName", "tenant_last_name"},
        {"businessName", "business_name"},
        {"tenantPhone", "tenant_phone"},
        {"tenantPictureUrl", "tenant_picture_url"},
        {"tenantIdUrl", "tenant_id_url"},
        {"propertyId", "property_id"},
        {"createdBy", "created_by"},
        {"updatedAt", "updated_at"},
    };
}

std::vector<LocalColumn> TenantAdapter::localColumns() const
{
    return {
        {"primaryKey", "_vadar_id", ValueKind::wholeNumber},
        {"tenantId", "tenant_id", ValueKind::text},
        {"userId", "user_id", ValueKind::text},
        {"tenantFirstName", "tenant_first_name", ValueKind::text},
        {"tenantLastName", "tenant_last_name", ValueKind::text},
        {"businessName", "business_name", ValueKind::text},
        {"tenantPhone", "tenant_phone", ValueKind::text},
        {"tenantPictureUrl", "tenant_picture_url", ValueKind::text},
        {"tenantIdUrl", "tenant_id_url", ValueKind::text},
        {"propertyId", "property_id", ValueKind::text},
        {"createdBy", "created_by", ValueKind::text},
        {"updatedAt", "updated_at", ValueKind::timeStamp},
    };
}

namespace {

// The local and the backend row have the same columns and value forms.
template<class Reader>
Tenant readTenant(const Reader &reader)
{
    Tenant model;
    model.tenantId = reader.optionalText("tenant_id");
    model.userId = reader.optionalText("user_id");
    model.tenantFirstName = reader.requiredText("tenant_first_name");
    model.tenantLastName = reader.optionalText("tenant_last_name");
    model.businessName = reader.optionalText("business_name");
    model.tenantPhone = reader.optionalText("tenant_phone");
    model.tenantPictureUrl = reader.optionalText("tenant_picture_url");
    model.tenantIdUrl = reader.optionalText("tenant_id_url");
    model.propertyId = reader.optionalText("property_id");
    model.createdBy = reader.optionalText("created_by");
    model.updatedAt = reader.lenientTimeStamp("updated_at");
    return model;
}

} // namespace

Tenant TenantAdapter::fromSupabase(const nlohmann::ordered_json &row) const
{
    return readTenant(RemoteRowReader(row, *this));
}

nlohmann::ordered_json TenantAdapter::toSupabase(const Tenant &model) const
{
    return remoteObjectFromLocalRow(toSqlite(model));
}

Tenant TenantAdapter::fromSqlite(const LocalRow &row) const
{
    const LocalRowReader reader(row, *this);
    Tenant model = readTenant(reader);
    model.primaryKey = reader.primaryKey();
    return model;
}

LocalRow TenantAdapter::toSqlite(const Tenant &model) const
{
    return {
        {"tenant_id", localText(model.tenantId)},
        {"user_id", localText(model.userId)},
        {"tenant_first_name", localText(model.tenantFirstName)},
        {"tenant_last_name", localText(model.tenantLastName)},
        {"business_name", localText(model.businessName)},
        {"tenant_phone", localText(model.tenantPhone)},
        {"tenant_picture_url", localText(model.tenantPictureUrl)},
        {"tenant_id_url", localText(model.tenantIdUrl)},
        {"property_id", localText(model.propertyId)},
        {"created_by", localText(model.createdBy)},
        {"updated_at", localTimeStamp(model.updatedAt)},
    };
}

std::optional<qint64> TenantAdapter::primaryKeyByUniqueColumns(const Tenant &model, Database &db) const
{
    return selectPrimaryKey(
        db, localTableName(), QStringLiteral("tenant_id = ?"), {localText(model.tenantId)});
}

} // namespace store
