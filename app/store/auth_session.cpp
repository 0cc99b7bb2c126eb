#include "store/auth_session.h"

namespace store {

std::optional<AuthUser> AuthUser::fromJson(const OrderedJson &json)
{
    const std::optional<QString> id = jsonString(json, "id");
    if (!id || id->isEmpty())
        return std::nullopt;
    AuthUser user;
    user.id = *id;
    user.email = jsonString(json, "email").value_or(QString());
    // Older servers write confirmed_at only.
    user.emailConfirmedAt = jsonString(json, "email_confirmed_at")
                                .value_or(jsonString(json, "confirmed_at").value_or(QString()));
    if (const OrderedJson *metadata = jsonObject(json, "user_metadata"))
        user.userMetadata = *metadata;
    if (const OrderedJson *identities = jsonArray(json, "identities"))
        user.identities = *identities;
    user.raw = json;
    return user;
}

std::optional<AuthSession> AuthSession::fromJson(const OrderedJson &json, qint64 nowSeconds)
{
    const std::optional<QString> accessToken = jsonString(json, "access_token");
    if (!accessToken || accessToken->isEmpty())
        return std::nullopt;
    const OrderedJson *userJson = jsonObject(json, "user");
    std::optional<AuthUser> user = userJson ? AuthUser::fromJson(*userJson) : std::nullopt;
    if (!user)
        return std::nullopt;
    AuthSession session;
    session.accessToken = *accessToken;
    session.refreshToken = jsonString(json, "refresh_token").value_or(QString());
    session.tokenType = jsonString(json, "token_type").value_or(QStringLiteral("bearer"));
    session.expiresIn = jsonInt64(json, "expires_in").value_or(0);
    session.expiresAt
        = jsonInt64(json, "expires_at").value_or(session.expiresIn > 0 ? nowSeconds + session.expiresIn : 0);
    session.user = std::move(*user);
    return session;
}

OrderedJson AuthSession::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["access_token"] = toStdString(accessToken);
    json["refresh_token"] = toStdString(refreshToken);
    json["token_type"] = toStdString(tokenType);
    json["expires_in"] = expiresIn;
    json["expires_at"] = expiresAt;
    OrderedJson userJson = user.raw.is_object() ? user.raw : OrderedJson::object();
    userJson["id"] = toStdString(user.id);
    userJson["email"] = toStdString(user.email);
    userJson["email_confirmed_at"] = user.emailConfirmedAt.isEmpty()
        ? OrderedJson(nullptr)
        : OrderedJson(toStdString(user.emailConfirmedAt));
    userJson["user_metadata"] = user.userMetadata;
    userJson["identities"] = user.identities;
    json["user"] = std::move(userJson);
    return json;
}

} // namespace store
