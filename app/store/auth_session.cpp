/*
 * Translates between the auth endpoint's JSON and the user and session values held in memory, in
 * both directions. Reading a session checks its access token first and then reads the nested user;
 * if either is missing the whole parse gives nothing, while other fields fall back to empty values
 * or defaults. Writing produces the same shape that reading expects, so a stored session can be
 * restored.
 */
#include "store/auth_session.h"

namespace store {

std::optional<AuthUser> AuthUser::fromJson(const core::OrderedJson &json)
{
    const std::optional<QString> id = core::jsonString(json, "id");
    if (!id || id->isEmpty())
        return std::nullopt;
    AuthUser user;
    user.id = *id;
    user.email = core::jsonString(json, "email").value_or(QString());
    // Older servers write confirmed_at only.
    user.emailConfirmedAt = core::jsonString(json, "email_confirmed_at")
                                .value_or(core::jsonString(json, "confirmed_at").value_or(QString()));
    if (const core::OrderedJson *metadata = core::jsonObject(json, "user_metadata"))
        user.userMetadata = *metadata;
    if (const core::OrderedJson *identities = core::jsonArray(json, "identities"))
        user.identities = *identities;
    user.raw = json;
    return user;
}

std::optional<AuthSession> AuthSession::fromJson(const core::OrderedJson &json, qint64 nowSeconds)
{
    const std::optional<QString> accessToken = core::jsonString(json, "access_token");
    if (!accessToken || accessToken->isEmpty())
        return std::nullopt;
    const core::OrderedJson *userJson = core::jsonObject(json, "user");
    std::optional<AuthUser> user = userJson ? AuthUser::fromJson(*userJson) : std::nullopt;
    if (!user)
        return std::nullopt;
    AuthSession session;
    session.accessToken = *accessToken;
    session.refreshToken = core::jsonString(json, "refresh_token").value_or(QString());
    session.tokenType = core::jsonString(json, "token_type").value_or(QStringLiteral("bearer"));
    session.expiresIn = core::jsonInt64(json, "expires_in").value_or(0);
    // A given expires_at wins over the local calculation. With none, expires_in 3600 and
    // nowSeconds 1000 give 4600; without a positive expires_in the result is 0, which
    // BackendClient takes as "expiry unknown" and never refreshes ahead of time.
    session.expiresAt
        = core::jsonInt64(json, "expires_at").value_or(session.expiresIn > 0 ? nowSeconds + session.expiresIn : 0);
    session.user = std::move(*user);
    return session;
}

core::OrderedJson AuthSession::toJson() const
{
    core::OrderedJson json = core::OrderedJson::object();
    json["access_token"] = core::toStdString(accessToken);
    json["refresh_token"] = core::toStdString(refreshToken);
    json["token_type"] = core::toStdString(tokenType);
    json["expires_in"] = expiresIn;
    json["expires_at"] = expiresAt;
    // Starts from the raw object so that fields without a member of their own survive the round
    // trip; the typed members written next override whatever the raw object says.
    core::OrderedJson userJson = user.raw.is_object() ? user.raw : core::OrderedJson::object();
    userJson["id"] = core::toStdString(user.id);
    userJson["email"] = core::toStdString(user.email);
    userJson["email_confirmed_at"] = user.emailConfirmedAt.isEmpty()
        ? core::OrderedJson(nullptr)
        : core::OrderedJson(core::toStdString(user.emailConfirmedAt));
    userJson["user_metadata"] = user.userMetadata;
    userJson["identities"] = user.identities;
    json["user"] = std::move(userJson);
    return json;
}

} // namespace store
