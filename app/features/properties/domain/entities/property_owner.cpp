/*
 * Creates property owners and converts them to and from JSON. fromJson goes through create, so an
 * owner read from JSON follows the same id rule as a new one, and toJson writes the keys that
 * fromJson reads.
 */
#include "features/properties/domain/entities/property_owner.h"

#include "core/json_map_reader.h"

#include <QUuid>

namespace properties {

namespace {

core::OrderedJson optionalNumber(const std::optional<double> &value)
{
    return value ? core::OrderedJson(*value) : core::OrderedJson(nullptr);
}

} // namespace

PropertyOwner PropertyOwner::create(QString name, std::optional<QString> id, std::optional<QString> email,
    std::optional<QString> phone, std::optional<double> ownershipPercentage, bool isPrimary)
{
    // An absent id is replaced, but an id given as empty text is kept. The initialisers must stay
    // in the order the fields are declared.
    return PropertyOwner {
        .id = id ? *id : QUuid::createUuid().toString(QUuid::WithoutBraces),
        .name = std::move(name),
        .email = std::move(email),
        .phone = std::move(phone),
        .ownershipPercentage = ownershipPercentage,
        .isPrimary = isPrimary,
    };
}

core::OrderedJson PropertyOwner::toJson() const
{
    core::OrderedJson json = core::OrderedJson::object();
    json["id"] = core::toJson(id);
    json["name"] = core::toJson(name);
    json["email"] = core::toJson(email);
    json["phone"] = core::toJson(phone);
    json["ownershipPercentage"] = optionalNumber(ownershipPercentage);
    json["isPrimary"] = isPrimary;
    return json;
}

PropertyOwner PropertyOwner::fromJson(const core::OrderedJson &json)
{
    const core::JsonMapReader reader(json);
    // JSON without an id gets a different UUID on each read, so two owners read from it do not
    // compare equal.
    return create(reader.text("name").value_or(QString()), reader.text("id"), reader.text("email"),
        reader.text("phone"), reader.number("ownershipPercentage"),
        reader.boolean("isPrimary").value_or(false));
}

PropertyOwner PropertyOwner::copyWith() const
{
    PropertyOwner copy = *this;
    copy.isPrimary = false;
    return copy;
}

} // namespace properties
