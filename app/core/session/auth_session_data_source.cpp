/*
 * Keeps the signed-in session as texts in the secure store and judges whether the stored access
 * token is still usable. Small coroutines write, read or remove a single fixed key; flags, numbers
 * and moments become text on the way in and are parsed on the way out. Operations on several keys
 * await their steps in turn and return the first failure, so the order of steps decides what has
 * already changed by then. The token check reads the token back, decodes its claims and compares
 * the expiry with the injected clock. Nothing is cached in the object, so a read goes to the
 * store.
 */
#include "core/session/auth_session_data_source.h"

#include <QByteArray>
#include <QDebug>
#include <QStringList>

namespace core {

namespace {

using Keys = AuthLocalSessionDataSource;

// Gives none for a missing text and also for one that is not a whole 64-bit number, so callers
// need only one check: " 42 " gives 42, while "12.5" or a number too large for qint64 gives none.
std::optional<qint64> parsedInteger(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->trimmed().toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

// Both arguments are kept as references, so the storage and the clock must outlive this object and
// any task still running on it.
AuthSessionDataSourceImpl::AuthSessionDataSourceImpl(SecureStorage &storage, Clock &clock)
    : m_storage(storage), m_clock(clock)
{
}

QString AuthSessionDataSourceImpl::momentText(const DateTime &moment)
{
    // Converting to UTC first makes the text end in a single Z, which the cut below counts on: the
    // last four characters are then three microsecond digits and the Z, and only the digits are
    // removed.
    QString text = moment.toUtc().toIso8601String();
    // "…:00.123000Z" → "…:00.123Z": three digits unless the microseconds say more.
    if (moment.microsecondsSinceEpoch() % 1000 == 0)
        text.remove(text.size() - 4, 3);
    return text;
}

std::optional<OrderedJson> AuthSessionDataSourceImpl::tokenClaims(const QString &token)
{
    // Only the number of parts matters for the first and third; neither is decoded.
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    // Tokens usually drop the base64 padding, so it is put back until the length is a multiple of
    // four: the ten characters eyJhIjoxfQ gain two equals signs and decode to {"a":1}.
    QByteArray middle = parts[1].toLatin1();
    while (middle.size() % 4 != 0)
        middle.append('=');
    // Without the abort flag Qt skips characters outside the alphabet and still returns bytes;
    // with it a damaged part gives none.
    const auto decoded = QByteArray::fromBase64Encoding(
        middle, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Valid JSON is not enough: an array or a bare number is refused as well, because isTokenValid
    // looks up a member by name in the result.
    Result<OrderedJson> json = parseJson(*decoded);
    if (!json || !json->is_object())
        return std::nullopt;
    return std::move(*json);
}

// The parameters are taken by value because the coroutine suspends at each write; its frame then
// owns them, whatever the caller does with its own copies.
QCoro::Task<Result<void>> AuthSessionDataSourceImpl::saveSessionData(QString accessToken, User user)
{
    // The token goes first; if that write fails, the stored user data is left untouched.
    if (Result<void> saved = co_await saveAccessToken(std::move(accessToken)); !saved)
        co_return saved;
    // Stored in the form that getUserId later parses with userFromJsonText, so toJson and fromJson
    // must keep the same keys.
    if (Result<void> saved = co_await saveUserData(dumpCompact(user.toJson())); !saved)
        co_return saved;
    qInfo().noquote() << "Session data saved for user: " + user.userId;
    co_return Result<void>();
}

QCoro::Task<Result<void>> AuthSessionDataSourceImpl::saveAccessToken(QString token)
{
    co_return co_await m_storage.write(QString::fromLatin1(Keys::accessTokenKey), token);
}

QCoro::Task<std::optional<QString>> AuthSessionDataSourceImpl::getAccessToken()
{
    co_return co_await m_storage.read(QString::fromLatin1(Keys::accessTokenKey));
}

QCoro::Task<Result<void>> AuthSessionDataSourceImpl::deleteAccessToken()
{
    co_return co_await m_storage.remove(QString::fromLatin1(Keys::accessTokenKey));
}

QCoro::Task<Result<void>> AuthSessionDataSourceImpl::saveUserData(QString json)
{
    co_return co_await m_storage.write(QString::fromLatin1(Keys::userDataKey), json);
}

QCoro::Task<std::optional<QString>> AuthSessionDataSourceImpl::getUserData()
{
    co_return co_await m_storage.read(QString::fromLatin1(Keys::userDataKey));
}

QCoro::Task<Result<void>> AuthSessionDataSourceImpl::deleteUserData()
{
    co_return co_await m_storage.remove(QString::fromLatin1(Keys::userDataKey));
}

// Parses the whole stored user to get one field. Missing or unreadable user data gives none, but a
// readable user without an id gives an empty text, because User::fromJson fills that in.
QCoro::Task<std::optional<QString>> AuthSessionDataSourceImpl::getUserId()
{
    const std::optional<QString> text = co_await getUserData();
    if (!text)
        co_return std::nullopt;
    // The parser reports bad text by throwing; catching it here turns stored data that cannot be
    // read into none instead of an exception in the awaiting caller.
    try {
        co_return userFromJsonText(*text).userId;
    } catch (const std::exception &error) {
        qInfo().noquote() << "Error parsing user data for ID: " + QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

QCoro::Task<Result<void>> AuthSessionDataSourceImpl::savePropertyAccessData(QString json)
{
    co_return co_await m_storage.write(QString::fromLatin1(Keys::propertyAccessKey), json);
}

QCoro::Task<std::optional<QString>> AuthSessionDataSourceImpl::getPropertyAccessData()
{
    co_return co_await m_storage.read(QString::fromLatin1(Keys::propertyAccessKey));
}

QCoro::Task<Result<void>> AuthSessionDataSourceImpl::deletePropertyAccessData()
{
    co_return co_await m_storage.remove(QString::fromLatin1(Keys::propertyAccessKey));
}

QCoro::Task<Result<void>> AuthSessionDataSourceImpl::saveIsGuestSession(bool isGuest)
{
    co_return co_await m_storage.write(QString::fromLatin1(Keys::guestSessionKey),
        isGuest ? QStringLiteral("true") : QStringLiteral("false"));
}

QCoro::Task<bool> AuthSessionDataSourceImpl::getIsGuestSession()
{
    // A missing key compares unequal to the text, so no stored flag means no guest session. The
    // comparison is exact: "True" or "1" would also read as false.
    co_return (co_await m_storage.read(QString::fromLatin1(Keys::guestSessionKey))) == QStringLiteral("true");
}

QCoro::Task<Result<void>> AuthSessionDataSourceImpl::deleteIsGuestSession()
{
    co_return co_await m_storage.remove(QString::fromLatin1(Keys::guestSessionKey));
}

QCoro::Task<Result<void>> AuthSessionDataSourceImpl::saveRememberedCredentials(
    QString email, QString password)
{
    // The e-mail is written first, and a failure here returns before the stored password is
    // changed.
    if (Result<void> saved = co_await m_storage.write(QString::fromLatin1(Keys::rememberedEmailKey), email);
        !saved)
        co_return saved;
    // A password is kept only where the platform protects it; elsewhere an old one goes too.
    const QString passwordKey = QString::fromLatin1(Keys::rememberedPasswordKey);
    Result<void> saved;
    if (m_storage.protectsAtRest())
        saved = co_await m_storage.write(passwordKey, password);
    else
        saved = co_await m_storage.remove(passwordKey);
    if (!saved)
        co_return saved;
    qInfo().noquote() << "Remembered credentials saved for: " + email;
    co_return Result<void>();
}

QCoro::Task<QMap<QString, std::optional<QString>>> AuthSessionDataSourceImpl::getRememberedCredentials()
{
    // Both entries are always inserted, so a missing value shows as a present key holding none,
    // not as an absent key.
    QMap<QString, std::optional<QString>> credentials;
    credentials.insert(
        QStringLiteral("email"), co_await m_storage.read(QString::fromLatin1(Keys::rememberedEmailKey)));
    credentials.insert(QStringLiteral("password"),
        co_await m_storage.read(QString::fromLatin1(Keys::rememberedPasswordKey)));
    co_return credentials;
}

QCoro::Task<bool> AuthSessionDataSourceImpl::hasRememberedCredentials()
{
    const auto credentials = co_await getRememberedCredentials();
    const auto email = credentials.value(QStringLiteral("email"));
    const auto password = credentials.value(QStringLiteral("password"));
    // Both must be there and not empty. Where the store does not protect its values, saving
    // removes the password, so this stays false although the e-mail is remembered.
    co_return email && !email->isEmpty() && password && !password->isEmpty();
}

QCoro::Task<Result<void>> AuthSessionDataSourceImpl::clearRememberedCredentials()
{
    // Once the e-mail is gone hasRememberedCredentials gives false, even if removing the password
    // then fails.
    if (Result<void> removed = co_await m_storage.remove(QString::fromLatin1(Keys::rememberedEmailKey));
        !removed)
        co_return removed;
    if (Result<void> removed = co_await m_storage.remove(QString::fromLatin1(Keys::rememberedPasswordKey));
        !removed)
        co_return removed;
    qInfo().noquote() << "Remembered credentials cleared";
    co_return Result<void>();
}

QCoro::Task<Result<void>> AuthSessionDataSourceImpl::saveLastUserId(QString userId)
{
    if (Result<void> saved = co_await m_storage.write(QString::fromLatin1(Keys::lastUserIdKey), userId);
        !saved)
        co_return saved;
    qInfo().noquote() << "Saved last logged-in user ID: " + userId;
    co_return Result<void>();
}

QCoro::Task<std::optional<QString>> AuthSessionDataSourceImpl::getLastUserId()
{
    co_return co_await m_storage.read(QString::fromLatin1(Keys::lastUserIdKey));
}

// Goes through momentText, so the stored text is in UTC whatever zone the given moment carries.
QCoro::Task<Result<void>> AuthSessionDataSourceImpl::saveLastRefreshTime(DateTime moment)
{
    co_return co_await m_storage.write(QString::fromLatin1(Keys::lastRefreshTimeKey), momentText(moment));
}

QCoro::Task<std::optional<DateTime>> AuthSessionDataSourceImpl::getLastRefreshTime()
{
    const std::optional<QString> text
        = co_await m_storage.read(QString::fromLatin1(Keys::lastRefreshTimeKey));
    if (!text)
        co_return std::nullopt;
    co_return DateTime::parseIso(*text);
}

QCoro::Task<Result<void>> AuthSessionDataSourceImpl::saveGracePeriodSeconds(qint64 seconds)
{
    co_return co_await m_storage.write(QString::fromLatin1(Keys::gracePeriodKey), QString::number(seconds));
}

// Gives none for a missing or unreadable value, so the caller can tell that apart from a stored 0;
// getServerTimeOffset does not make that distinction.
QCoro::Task<std::optional<qint64>> AuthSessionDataSourceImpl::getGracePeriodSeconds()
{
    co_return parsedInteger(co_await m_storage.read(QString::fromLatin1(Keys::gracePeriodKey)));
}

QCoro::Task<Result<void>> AuthSessionDataSourceImpl::saveServerTimeOffset(qint64 milliseconds)
{
    co_return co_await m_storage.write(
        QString::fromLatin1(Keys::serverOffsetKey), QString::number(milliseconds));
}

QCoro::Task<qint64> AuthSessionDataSourceImpl::getServerTimeOffset()
{
    co_return parsedInteger(co_await m_storage.read(QString::fromLatin1(Keys::serverOffsetKey))).value_or(0);
}

QCoro::Task<DateTime> AuthSessionDataSourceImpl::getServerAdjustedTime()
{
    const qint64 offset = co_await getServerTimeOffset();
    // The offset is stored in milliseconds but added in microseconds, hence the factor: 1500 ms
    // becomes 1,500,000. A negative offset moves the time back.
    co_return m_clock.now().toUtc().addMicroseconds(offset * DateTime::microsPerMilli);
}

QCoro::Task<Result<void>> AuthSessionDataSourceImpl::clearSessionData()
{
    qInfo().noquote() << "Clearing all session data...";
    // The access token is removed first, so if a later removal fails and ends the loop,
    // isTokenValid already finds no token. Keys after the failed one stay stored.
    for (const char *key :
        {Keys::accessTokenKey, Keys::userDataKey, Keys::propertyAccessKey, Keys::guestSessionKey}) {
        if (Result<void> removed = co_await m_storage.remove(QString::fromLatin1(key)); !removed)
            co_return removed;
    }
    qInfo().noquote() << "Session data cleared";
    co_return Result<void>();
}

QCoro::Task<bool> AuthSessionDataSourceImpl::isTokenValid()
{
    const std::optional<QString> token = co_await getAccessToken();
    if (!token) {
        qInfo().noquote() << "No token found, considering invalid";
        co_return false;
    }
    // tokenClaims would refuse such a token too; checking here gives this case its own log line.
    if (token->split(u'.').size() != 3) {
        qInfo().noquote() << "Token does not have 3 parts, considering invalid";
        co_return false;
    }
    const std::optional<OrderedJson> claims = tokenClaims(*token);
    // Points into claims, which must therefore stay alive and unchanged until the last use of exp
    // below.
    const OrderedJson *exp = nullptr;
    if (claims) {
        const auto found = claims->find("exp");
        // A fractional number or a number given as text is not accepted as an expiry.
        if (found != claims->end() && found->is_number_integer())
            exp = &*found;
    }
    // Beyond 9999 the milliseconds would not fit; such a claim is no expiry we can read.
    constexpr qint64 lastSecond = 253402300799;
    // The range is checked before the multiplication by 1000 below, which could otherwise
    // overflow. An unsigned claim too large for qint64 turns negative in the conversion and is
    // refused by the first comparison.
    if (!exp || exp->get<qint64>() < 0 || exp->get<qint64>() > lastSecond) {
        qInfo().noquote() << "Error validating token: the claims carry no whole-number expiry";
        co_return false;
    }
    const DateTime expiry = DateTime::fromMillisecondsSinceEpoch(exp->get<qint64>() * 1000, true);
    const DateTime now = m_clock.now().toUtc();
    // The token counts as expired 30 seconds early: with an expiry of 1700000000 it is valid until
    // just before 1699999970, and at that very second no longer.
    const bool valid = now.isBefore(expiry.addMicroseconds(-30 * DateTime::microsPerSecond));
    qInfo().noquote() << "Token expiry: " + expiry.toIso8601String()
            + ", Current time: " + now.toIso8601String() + ", Is valid: " + (valid ? "true" : "false");
    co_return valid;
}

} // namespace core
