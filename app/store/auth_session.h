#pragma once

#include "core/json_utils.h"

#include <QString>

#include <optional>

namespace store {

// The backend's user object as the auth endpoint returns it.
struct AuthUser {
    QString id;
    QString email;
    // The confirmation time stamp's text; empty while the e-mail is unconfirmed.
    QString emailConfirmedAt;
    core::OrderedJson userMetadata = core::OrderedJson::object();
    core::OrderedJson identities = core::OrderedJson::array();
    // The whole object, for fields read elsewhere.
    core::OrderedJson raw = core::OrderedJson::object();

    bool isEmailConfirmed() const { return !emailConfirmedAt.isEmpty(); }

    // Nothing when the object has no id.
    static std::optional<AuthUser> fromJson(const core::OrderedJson &json);

    bool operator==(const AuthUser &) const = default;
};

// A signed-in session. Its tokens are secrets: never log or print them.
struct AuthSession {
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    qint64 expiresIn = 0;
    // Seconds since the epoch; 0 when the backend gave neither expires_at nor expires_in.
    qint64 expiresAt = 0;
    AuthUser user;

    // Nothing without an access token or a user; expires_at is worked out from expires_in and now
    // when the backend leaves it out.
    static std::optional<AuthSession> fromJson(const core::OrderedJson &json, qint64 nowSeconds);
    // The form fromJson reads; holds the tokens, so it goes only to the secure store.
    core::OrderedJson toJson() const;

    bool operator==(const AuthSession &) const = default;
};

// What sign-up and sign-in answer: sign-up without auto-confirmation gives a user and no session.
struct AuthResponse {
    std::optional<AuthUser> user;
    std::optional<AuthSession> session;

    bool operator==(const AuthResponse &) const = default;
};

} // namespace store
