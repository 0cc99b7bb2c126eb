// The stand-in backend's reading of bearer tokens: raw tokens, and well-signed tokens around
// arbitrary claims (the signature alone would keep the fuzzer out of the claims reader).

#include "fuzz_input.h"
#include "jwt.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const QByteArray secret = "fuzz-signing-secret";
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        (void)backend::verifyJwt(input, secret, 1'800'000'000);
        return 0;
    }
    const QByteArray encoding = "{\"alg\":\"HS256\",\"typ\":\"JWT\"}";
    const auto base64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    const QByteArray signingInput = encoding.toBase64(base64) + '.' + input.toBase64(base64);
    const QByteArray signature
        = QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256).toBase64(base64);
    const backend::JwtCheck check = backend::verifyJwt(signingInput + '.' + signature, secret, 1'800'000'000);
    if (check.claims && !check.claims->is_object())
        fuzz::fail("a token's claims are not an object");
    return 0;
}

extern "C" const char *const *tavenorFuzzDictionary()
{
    static const char *const words[] = {"\"exp\"", "\"sub\"", "\"role\"", "\"iat\"", "\"email\"", "\"alg\"",
        "\"HS256\"", "\"none\"", ".", "=", nullptr};
    return words;
}
