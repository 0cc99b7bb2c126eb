/*
 * Converts an account between its JSON row and the User struct. Reading fills gaps with defaults,
 * while wrong input surfaces as an exception; the session store writes the toJson form and reads
 * it back through userFromJsonText, so the two directions must agree on the member names.
 */
#include "core/session/user.h"

#include "core/json_map_reader.h"

namespace core {

User User::fromJson(const OrderedJson &json)
{
    const core::JsonMapReader reader(json);
    User user;
    // A missing id becomes an empty text, which UserSession::isLoggedIn treats as not signed in.
    user.userId = reader.text("user_id").value_or(QString());
    user.firstName = reader.text("first_name").value_or(QString());
    user.lastName = reader.text("last_name").value_or(QString());
    user.phone = reader.text("phone").value_or(QString());
    user.email = reader.text("email");
    // A row without a role is a landlord's (the sign-up row); a role's name matches in any letter
    // case, and a role this version does not know gets the least rights.
    const QString role = reader.text("role").value_or(QString()).trimmed();
    // For example " Manager " gives manager, and a name outside the enum gives assistant.
    user.role
        = role.isEmpty() ? UserRole::landlord : userRoleFromStoredValue(role).value_or(UserRole::assistant);
    user.createdBy = reader.text("created_by");
    user.isBlocked = reader.boolean("is_blocked").value_or(false);
    user.blockedReason = reader.text("blocked_reason");
    user.countryCode = reader.text("country_code");
    return user;
}

OrderedJson User::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["user_id"] = toStdString(userId);
    json["first_name"] = toStdString(firstName);
    json["last_name"] = toStdString(lastName);
    json["phone"] = toStdString(phone);
    json["email"] = core::toJson(email);
    json["role"] = role ? OrderedJson(toStdString(enumName(*role))) : OrderedJson(nullptr);
    json["created_by"] = core::toJson(createdBy);
    json["is_blocked"] = isBlocked;
    json["blocked_reason"] = core::toJson(blockedReason);
    json["country_code"] = core::toJson(countryCode);
    return json;
}

User userFromJsonText(const QString &text)
{
    Result<OrderedJson> json = parseJson(text);
    // Parsing reports failure as a Result, while fromJson throws; turning the first into the same
    // exception leaves callers one kind to catch.
    if (!json)
        throw core::JsonReadError(core::JsonReadError::Kind::format, json.error().customErrorMessage);
    return User::fromJson(*json);
}

} // namespace core
