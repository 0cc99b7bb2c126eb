#pragma once

#include "core/date_time.h"
#include "core/json_map_reader.h"
#include "core/json_utils.h"
#include "features/access_control/domain/entities/user_property_access.h"
#include "store/models/user_property_access.h"

#include <QString>

#include <optional>

namespace access_control {

// The grant with its JSON forms.
struct UserPropertyAccessModel : UserPropertyAccess {
    // "id", "user_id", "property_id", "updated_at" (ISO-8601 text or null).
    core::OrderedJson toJson() const;
    // "user_id" and "property_id" are required texts; an absent or null "id" becomes user id + "_" +
    // property id. Throws core::JsonReadError.
    static UserPropertyAccessModel fromJson(const core::OrderedJson &json, const core::DateReader &parseDate = {});
    store::UserPropertyAccess toStoreModel() const;

    bool operator==(const UserPropertyAccessModel &) const = default;
};

struct VadarUserPropertyAccessMapper {
    static UserPropertyAccessModel toModel(const store::UserPropertyAccess &row);
};

struct UserPropertyAccessModelMapper {
    // The backend row the sync uploads, with updated_at in UTC.
    static core::OrderedJson toSupabaseJson(const UserPropertyAccessModel &model);
    static store::UserPropertyAccess toVadar(const UserPropertyAccessModel &model);
};

} // namespace access_control
