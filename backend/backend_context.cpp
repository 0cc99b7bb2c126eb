/*
 * Makes the data folders and the shared store, turns bearer tokens into callers, signs access
 * tokens, and registers two procedures. A token signed here is read back with the same secret and
 * the same movable clock, so lifetimes hold under a test offset. Checked tokens stay in a map
 * behind a mutex, because several threads may read tokens at once. The procedures reach the store,
 * the options and the caller through the CallContext of each call.
 */
#include "backend_context.h"

#include "jwt.h"

#include <QDateTime>
#include <QDir>

namespace backend {

BackendContext::BackendContext(BackendOptions options) : m_options(std::move(options))
{
    // mkpath also makes missing parents and accepts a folder that is already there. Both folders
    // come before the store, whose database path lies in the first one.
    QDir().mkpath(m_options.dataFolder);
    QDir().mkpath(storageFolder());
    m_store = std::make_unique<DocumentStore>(QDir(m_options.dataFolder).filePath("backend.db"));
}

QString BackendContext::storageFolder() const
{
    return QDir(m_options.dataFolder).filePath("storage");
}

QString BackendContext::outboxFolder() const
{
    return QDir(m_options.dataFolder).filePath("outbox");
}

qint64 BackendContext::nowSeconds() const
{
    // The offset is added at each reading, so moving it affects tokens already issued: 3600
    // seconds forward, a token with a 3600-second lifetime has expired.
    return QDateTime::currentSecsSinceEpoch() + m_clockOffsetSeconds;
}

QDateTime BackendContext::nowUtc() const
{
    return QDateTime::currentDateTimeUtc().addSecs(m_clockOffsetSeconds);
}

TokenResult BackendContext::readBearer(const HttpRequest &request) const
{
    const QByteArray header = request.header("authorization");
    if (header.isEmpty())
        return {};
    // Just these two spellings of the scheme pass, both 7 characters long with the space, which is
    // what mid(7) cuts off. A header of another form is invalid, not absent.
    if (!header.startsWith("Bearer ") && !header.startsWith("bearer "))
        return {TokenStatus::invalid, {}};
    const QByteArray token = header.mid(7).trimmed();
    // The public key is compared as plain text before any JWT check, so it need not be a JWT
    // itself.
    if (token == m_options.publicKey)
        return {TokenStatus::anonymous, {}};
    const qint64 now = nowSeconds();
    {
        // The lock ends with this block, so the signature check below runs without it. Two threads
        // may then check the same new token; the later insert just replaces an equal entry.
        const std::lock_guard lock(m_verifiedTokensMutex);
        const auto known = m_verifiedTokens.constFind(token);
        if (known != m_verifiedTokens.constEnd()) {
            if (known->expiresAt <= now)
                return {TokenStatus::expired, {}};
            return {known->status, known->caller};
        }
    }
    const JwtCheck check = verifyJwt(token, m_options.jwtSecret, now);
    // Tested before the claims, so that callers can tell an expired token from an invalid one.
    if (check.expired)
        return {TokenStatus::expired, {}};
    if (!check.claims)
        return {TokenStatus::invalid, {}};
    const Json &claims = *check.claims;
    // A claim of another type than text counts as absent.
    const auto claim = [&](const char *name) {
        const auto found = claims.find(name);
        return found != claims.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    VerifiedToken verified;
    verified.expiresAt = claims.at("exp").get<qint64>(); // an integer, as verifyJwt checked
    // An "anon" token leaves the caller empty, so signedIn() is false for it.
    if (claim("role") == "anon") {
        verified.status = TokenStatus::anonymous;
    } else {
        const std::string subject = claim("sub");
        // A good signature is not enough: the token must name a subject and carry the role
        // "authenticated". Refused tokens are not cached.
        if (subject.empty() || claim("role") != "authenticated")
            return {TokenStatus::invalid, {}};
        verified.caller = Caller {fromStd(subject), fromStd(claim("email")), fromStd(claim("session_id"))};
    }
    // Sessions come and go; the cache is only to spare the signature check of a token used again.
    const std::lock_guard lock(m_verifiedTokensMutex);
    // Bounds the memory: with 1024 entries held, the map is emptied and starts again with this
    // token. Dropped tokens only cost another signature check.
    if (m_verifiedTokens.size() >= 1024)
        m_verifiedTokens.clear();
    m_verifiedTokens.insert(token, verified);
    return {verified.status, verified.caller};
}

QByteArray BackendContext::issueAccessToken(const AuthUser &user, const QString &sessionId) const
{
    const qint64 now = nowSeconds();
    // readBearer needs "sub", "role" and "exp" from here, and takes the e-mail and session id if
    // present. A guest gets the role "authenticated" too, and so counts as signed in; only
    // "is_anonymous" marks the difference.
    const Json claims = {{"aud", "authenticated"}, {"exp", now + m_options.accessTokenSeconds}, {"iat", now},
        {"sub", toStd(user.id)}, {"email", toStd(user.email)}, {"role", "authenticated"},
        {"session_id", toStd(sessionId)}, {"user_metadata", user.userMetadata},
        {"is_anonymous", user.isAnonymous}};
    return signJwt(claims, m_options.jwtSecret);
}

void registerBuiltInProcedures(HandlerRegistry &registry)
{
    // The session configuration: the server's clock and the grace period of a registered session.
    registry.procedures["get_refresh_config"] = [](const CallContext &call, const Json &) {
        const QString now = call.backend.nowUtc().toString(Qt::ISODateWithMs);
        const int grace = call.backend.options().gracePeriodSeconds;
        // Whole days are shown as days: 604800 gives 7 days, while 90000 leaves a remainder and
        // stays 90000 seconds.
        const Json display = grace % 86400 == 0 ? Json {{"value", grace / 86400}, {"unit", "days"}}
                                                : Json {{"value", grace}, {"unit", "seconds"}};
        return Json::array({Json {
            {"server_now", toStd(now)}, {"grace_period_seconds", grace}, {"grace_period_display", display}}});
    };
    // Records the signed-in user's device; signing in again on it updates the same row.
    registry.procedures["register_device"] = [](const CallContext &call, const Json &arguments) {
        if (!call.caller.signedIn())
            throw restError(401, "42501", "permission denied for function register_device");
        const auto text = [&](const char *name) {
            const auto found = arguments.find(name);
            return found != arguments.end() && found->is_string() ? found->get<std::string>() : std::string();
        };
        const std::string deviceId = text("p_device_id");
        if (deviceId.empty())
            throw restError(400, "22023", "p_device_id is required");
        // The user id is part of the key, so two users of one device get a row each. It comes from
        // the token, not from the arguments.
        const QString key = call.caller.userId + u'_' + fromStd(deviceId);
        const Json row = {{"id", toStd(key)}, {"user_id", toStd(call.caller.userId)}, {"device_id", deviceId},
            {"os", text("p_os")}, {"model", text("p_model")}, {"device_name", text("p_device_name")},
            {"last_seen_at", toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))}};
        call.backend.store().putRow(*findTable("user_devices"), key, row, call.caller.userId);
        return Json(nullptr);
    };
}

} // namespace backend
