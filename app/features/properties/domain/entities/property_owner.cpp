#include "features/properties/domain/entities/property_owner.h"

#include "core/json_map_reader.h"

#include <QUuid>

namespace properties {

namespace {

OrderedJson optionalNumber(const std::optional<double> &value)
{
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

} // namespace

PropertyOwner PropertyOwner::create(QString name, std::optional<QString> id, std::optional<QString> email,
    std::optional<QString> phone, std::optional<double> ownershipPercentage, bool isPrimary)
{
    return PropertyOwner {
        .id = id ? *id : QUuid::createUuid().toString(QUuid::WithoutBraces),
        .name = std::move(name),
        .email = std::move(email),
        .phone = std::move(phone),
        .ownershipPercentage = ownershipPercentage,
        .isPrimary = isPrimary,
    };
}

OrderedJson PropertyOwner::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["id"] = ::toJson(id);
    json["name"] = ::toJson(name);
    json["email"] = ::toJson(email);
    json["phone"] = ::toJson(phone);
    json["ownershipPercentage"] = optionalNumber(ownershipPercentage);
    json["isPrimary"] = isPrimary;
    return json;
}

PropertyOwner PropertyOwner::fromJson(const OrderedJson &json)
{
    const core::JsonMapReader reader(json);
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
