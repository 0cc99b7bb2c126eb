/*
 * Describes the backend's tables as constant data and reads single fields out of stored rows. The
 * catalogue is one vector built inside `allTables` at its first call and unchanged from then on.
 * `findTable` scans that vector and hands out a pointer into it, so a result stays valid until the
 * program's statics are destroyed and must not be freed by the caller. `cellText` uses none of
 * this: it works on the row it is given and accepts any column name, listed in the catalogue or
 * not.
 */
#include "table_catalog.h"

namespace backend {

const std::vector<TableInfo> &allTables()
{
    // Entries are filled by position, so their values must follow the field order of `TableInfo`:
    // name, key, owner column, access, columns, foreign keys. A table without an owner column has
    // an empty string there, as `app_versions` and `ads` do, and one without listed references
    // ends in `{}`. `properties` refers to itself through `parent_id`, so following foreign keys
    // from table to table can come back to where it began.
    static const std::vector<TableInfo> tables = {
        {"properties", "property_id", "user_id", TableAccess::workspace,
            {"property_id", "rental_terms_json", "parent_id", "user_id", "property_name", "property_area",
                "bedroom_count", "bathroom_count", "property_address", "hierarchy_type", "property_type",
                "property_condition", "listing_purpose", "listing_price", "listing_currency_code",
                "rent_period", "is_publicly_listed", "owners", "property_picture_urls", "created_by",
                "created_at", "updated_at"},
            {{"parent_id", "properties"}}},
        {"property_logs", "log_id", "user_id", TableAccess::workspace,
            {"log_id", "property_id", "user_id", "log_type", "title", "description", "amount", "created_at",
                "resolved_at", "metadata", "updated_at", "created_by"},
            {{"property_id", "properties"}}},
        {"tenants", "tenant_id", "user_id", TableAccess::workspace,
            {"tenant_id", "user_id", "tenant_first_name", "tenant_last_name", "business_name", "tenant_phone",
                "tenant_picture_url", "tenant_id_url", "property_id", "created_by", "created_at",
                "updated_at"},
            {{"property_id", "properties"}}},
        {"user_property_access", "id", "user_id", TableAccess::grants,
            {"id", "user_id", "property_id", "created_at", "updated_at"}, {{"property_id", "properties"}}},
        {"lease_contracts", "contract_id", "user_id", TableAccess::workspace,
            {"contract_id", "user_id", "tenant_id", "property_id", "rental_terms_json", "hierarchy_type",
                "contract_start_date", "is_duration_preferred", "duration_preferred", "contract_end_date",
                "contract_ended_on", "created_by", "created_at", "updated_at", "government_contract_url"},
            {{"tenant_id", "tenants"}, {"property_id", "properties"}}},
        {"lease_agreements", "agreement_id", "user_id", TableAccess::workspace,
            {"agreement_id", "contract_id", "payment_cycle", "rent_price", "user_id", "property_id",
                "created_by", "terms_history_json", "created_at", "updated_at"},
            {{"contract_id", "lease_contracts"}}},
        {"lease_payments", "payment_id", "user_id", TableAccess::workspace,
            {"payment_id", "agreement_id", "actual_payed_date", "paid_amount", "paid_for_cycle", "user_id",
                "property_id", "updated_at", "created_by", "created_at", "allocation_json", "payment_kind"},
            {{"agreement_id", "lease_agreements"}}},
        {"users", "user_id", "user_id", TableAccess::account,
            {"user_id", "first_name", "last_name", "phone", "email", "role", "created_by", "is_blocked",
                "blocked_reason", "country_code", "created_at", "updated_at"},
            {}},
        {"user_devices", "id", "user_id", TableAccess::personal,
            {"id", "user_id", "device_id", "os", "model", "device_name", "created_at", "updated_at",
                "last_seen_at"},
            {}},
        {"app_versions", "id", "", TableAccess::publicRead,
            {"id", "platform", "version_code", "version_name", "min_supported_version_code",
                "is_force_update", "is_kill_switch_active", "update_message", "download_url", "created_at"},
            {}},
        {"ads", "id", "", TableAccess::publicRead,
            {"id", "ad_type", "ad_format", "title", "description", "image_url", "click_url", "cta_text",
                "ad_unit_id", "platform_target", "fallback_for_ad_id", "weight", "html_snippet", "is_active",
                "created_at", "updated_at"},
            {}},
        {"public_property_listings", "listing_id", "owner_user_id", TableAccess::publicRead,
            {"listing_id", "property_id", "owner_user_id", "published_by", "slug", "is_active", "title",
                "description", "listing_purpose", "listing_price", "monthly_price", "currency_code",
                "rent_period", "hierarchy_type", "property_type", "hierarchy", "property_address",
                "property_area", "bedroom_count", "bathroom_count", "property_condition", "picture_urls",
                "profile_name", "profile_phone", "profile_email", "show_profile_phone", "show_profile_email",
                "contact_phone", "contact_email", "source_updated_at", "created_at", "updated_at", "published_at"},
            {}},
    };
    return tables;
}

QString cellText(const Json &row, const QString &column)
{
    // `find` does not add the key when it is missing, and on a value that is no object it gives
    // `end()`, so such a row reads as null text too.
    const auto found = row.find(toStd(column));
    if (found == row.end() || found->is_null())
        return {};
    // Strings are taken out directly because `dump()` would keep their quotes and escapes. Other
    // values lose their type: the number 5 and the string "5" both come out as 5, and `true` as
    // the word true.
    return found->is_string() ? fromStd(found->get<std::string>()) : fromStd(found->dump());
}

// The match is exact, including case. An unknown name gives null, which the caller has to test
// before using the result.
const TableInfo *findTable(const QString &name)
{
    // The loop variable has to be a reference: the address returned below must be that of the
    // vector's element, not of a copy that ends with the loop.
    for (const TableInfo &table : allTables()) {
        if (table.name == name)
            return &table;
    }
    return nullptr;
}

} // namespace backend
