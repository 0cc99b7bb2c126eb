/*
 * Builds and checks three-part tokens: a base64url header, base64url claims and an HMAC-SHA256
 * over those two parts joined by a dot. Signing and checking share the signature helper and the
 * base64 options, so both sides encode alike. A check runs from the form of the token to its
 * header, signature, claims and expiry, and the claims are decoded only once the signature holds.
 */
#include "jwt.h"

#include "json_body.h"

#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>

namespace backend {

namespace {
constexpr auto base64Options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray signature(const QByteArray &signingInput, const QByteArray &secret)
{
    return QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256)
        .toBase64(base64Options);
}

// Compares without an early exit so the time taken does not tell how many bytes matched.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Differing bits collect by OR: 0x41 against 0x43 leaves 0x02, which no later equal byte can
    // clear.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::optional<Json> decodePart(const QByteArray &part)
{
    // Decoding is strict: a character outside the base64url alphabet fails the part instead of
    // being skipped.
    const auto decoded
        = QByteArray::fromBase64Encoding(part, base64Options | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    auto value = backend::parseJson(*decoded);
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}
} // namespace

QByteArray signJwt(const Json &claims, const QByteArray &secret)
{
    const Json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    const QByteArray input = QByteArray::fromStdString(header.dump()).toBase64(base64Options) + '.'
        + QByteArray::fromStdString(claims.dump()).toBase64(base64Options);
    return input + '.' + signature(input, secret);
}

JwtCheck verifyJwt(const QByteArray &token, const QByteArray &secret, qint64 nowSeconds)
{
    const QList<QByteArray> parts = token.split('.');
    // An empty secret refuses every token. The default result has no claims and is not marked
    // expired.
    if (parts.size() != 3 || secret.isEmpty())
        return {};
    // Only HS256 is accepted, so a token cannot choose "none" or another algorithm.
    const auto header = decodePart(parts[0]);
    if (!header || !header->contains("alg") || (*header)["alg"] != "HS256")
        return {};
    // The signature covers the encoded text as received, not JSON written out again, so key order
    // and spacing cannot change the outcome.
    if (!sameBytes(signature(parts[0] + '.' + parts[1], secret), parts[2]))
        return {};
    auto claims = decodePart(parts[1]);
    if (!claims)
        return {};
    const auto exp = claims->find("exp");
    // A missing, text or fractional exp refuses the token without reporting it as expired.
    if (exp == claims->end() || !exp->is_number_integer())
        return {};
    // The second named by exp is already too late: with exp 1000 the token passes at 999 and is
    // expired at 1000.
    if (exp->get<qint64>() <= nowSeconds)
        return {std::nullopt, true};
    return {std::move(claims), false};
}

} // namespace backend
