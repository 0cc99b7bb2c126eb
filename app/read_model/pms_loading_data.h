#pragma once

#include "core/enums.h"
#include "read_model/pms_data_store.h"
#include "read_model/rows/pms_property_catalogue_row.h"
#include "read_model/rows/pms_reminder_read_row.h"
#include "read_model/rows/pms_tenant_read_row.h"

#include <memory>

namespace pms {

// Placeholder rows and a ledger store with fixed, recognisable values, drawn under the loading
// skeleton so that a loading view has the shape of the loaded one.
class PmsLoadingData {
public:
    static pms::PropertyCatalogueReadRow property(int index, core::PropertyType level);
    static pms::TenantManagementReadRow tenant(int index);
    static pms::ReminderReadRow reminder(int index);
    static std::shared_ptr<const PMSDataStore> ledger(const QString &propertyId, core::PropertyType level);
};

} // namespace pms
