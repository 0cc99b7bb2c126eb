/*
 * Turns a property owner into a JSON object and back. Reading treats a missing member and a null
 * one alike and checks a value's kind before taking it, so the nulls that toJson writes for empty
 * values read back as empty.
 */
#include "store/models/property_owner.h"

#include "core/json_utils.h"
#include "store/store_adapter.h"

#include <QUuid>

namespace store {

namespace {

// Does not return, so the code after each kind check can read the value without an else branch.
[[noreturn]] void failMember(const char *key, const char *wanted)
{
    throw StoreConversionError(std::string("the owner's \"") + key + "\" is not " + wanted);
}

// An empty string is still a value and is kept; it does not count as missing.
std::optional<QString> optionalString(const nlohmann::ordered_json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        failMember(key, "a string");
    return core::fromStdString(it->get_ref<const std::string &>());
}

} // namespace

nlohmann::ordered_json PropertyOwner::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = core::toStdString(id);
    json["name"] = core::toStdString(name);
    json["email"] = core::toJson(email);
    json["phone"] = core::toJson(phone);
    json["ownershipPercentage"]
        = ownershipPercentage ? nlohmann::ordered_json(*ownershipPercentage) : nullptr;
    json["isPrimary"] = isPrimary;
    return json;
}

PropertyOwner PropertyOwner::fromJson(const nlohmann::ordered_json &json)
{
    if (!json.is_object())
        throw StoreConversionError("an owner is not a JSON object");
    PropertyOwner owner;
    // The UUID is drawn on each read, so reading the same JSON without an id twice gives two
    // owners that compare unequal.
    owner.id = optionalString(json, "id").value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
    owner.name = optionalString(json, "name").value_or(QString());
    owner.email = optionalString(json, "email");
    owner.phone = optionalString(json, "phone");
    if (const auto it = json.find("ownershipPercentage"); it != json.end() && !it->is_null()) {
        // Whole numbers pass too: 50 is read as 50.0.
        if (!it->is_number())
            failMember("ownershipPercentage", "a number");
        owner.ownershipPercentage = it->get<double>();
    }
    if (const auto it = json.find("isPrimary"); it != json.end() && !it->is_null()) {
        if (!it->is_boolean())
            failMember("isPrimary", "a boolean");
        owner.isPrimary = it->get<bool>();
    }
    return owner;
}

} // namespace store
