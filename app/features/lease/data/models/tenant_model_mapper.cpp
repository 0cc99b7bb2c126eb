/*
 * Carries tenants between the model, the local store row and the backend JSON. The store
 * directions copy field by field and must be kept in step. Writing a row takes the time from the
 * clock, while the upload uses the time the model already holds.
 */
#include "features/lease/data/models/tenant_model_mapper.h"

#include "core/wire_time_stamp.h"

namespace lease {

core::OrderedJson TenantModelMapper::toSupabaseJson(const TenantModel &model)
{
    // The converted time is handed to the model, which builds the JSON with it, so no key is
    // overwritten afterwards.
    return model.toJsonWithUpdatedAt(core::wireTimeStamp(model.updatedAt));
}

store::Tenant TenantModelMapper::toStoreModel(const TenantModel &model, const core::Clock &clock)
{
    store::Tenant row;
    row.tenantId = model.tenantId;
    row.userId = model.userId;
    row.tenantFirstName = model.tenantFirstName;
    row.tenantLastName = model.tenantLastName;
    row.businessName = model.businessName;
    row.tenantPhone = model.tenantPhone;
    row.tenantPictureUrl = model.tenantPictureUrl;
    row.tenantIdUrl = model.tenantIdUrl;
    row.propertyId = model.propertyId;
    row.createdBy = model.createdBy;
    row.updatedAt = clock.now();
    return row;
}

TenantModel StoreTenantMapper::toModel(const store::Tenant &row)
{
    TenantModel model;
    model.tenantId = row.tenantId;
    model.userId = row.userId;
    model.tenantFirstName = row.tenantFirstName;
    // The difference between absent and empty is lost here: a row read without a last name and
    // written back has the field present with empty text.
    model.tenantLastName = row.tenantLastName.value_or(QString());
    model.businessName = row.businessName;
    model.tenantPhone = row.tenantPhone;
    model.tenantPictureUrl = row.tenantPictureUrl;
    model.tenantIdUrl = row.tenantIdUrl;
    model.propertyId = row.propertyId;
    model.updatedAt = row.updatedAt;
    model.createdBy = row.createdBy;
    return model;
}

} // namespace lease
