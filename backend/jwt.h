#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>

namespace backend {

using Json = nlohmann::ordered_json;

// HS256 tokens: signed with the configured secret, checked for signature and expiry.
QByteArray signJwt(const Json &claims, const QByteArray &secret);

struct JwtCheck {
    std::optional<Json> claims; // set only when the token is valid
    bool expired = false; // signature held but `exp` has passed
};
JwtCheck verifyJwt(const QByteArray &token, const QByteArray &secret, qint64 nowSeconds);

} // namespace backend
