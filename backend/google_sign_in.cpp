/*
 * Signs users in with a one-time code and PKCE, without contacting an outside service: the e-mail
 * comes from login_hint or the configured account. authorize() stores a flow under the hash of a
 * fresh code and redirects with that code; exchange() spends it and finds, upgrades or creates the
 * user. To keep a guest's id, linkIdentityUrl() first issues a ticket that authorize() trades for
 * the guest's id in the flow. Flows and tickets expire, while links between e-mail and user stay
 * in the auth_identities table. The procedure at the end reads or completes the user's profile
 * row.
 */
#include "google_sign_in.h"

#include "account_rules.h"
#include "json_body.h"
#include "password_hash.h"
#include "table_catalog.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace backend {

namespace {

constexpr char googleProvider[] = "google";

// 32 bytes from the system generator, filled as eight 32-bit numbers, become 43 characters of
// URL-ready base64 without padding. The result needs no escaping in a query.
QString googleRandomToken()
{
    QByteArray bytes(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Codes and tickets are stored under their SHA-256 hash, so the maps never hold the values handed
// to clients. Every lookup must hash the same way.
QByteArray googleSecretKey(const QString &secret)
{
    return QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256);
}

// Missing and non-string values both become empty text, which exchange() then refuses as an
// unknown code or a bad verifier.
QString googleBodyText(const Json &body, const char *name)
{
    const auto found = body.find(name);
    return found != body.end() && found->is_string() ? fromStd(found->get<std::string>()) : QString();
}

// RFC 7636: 43 to 128 characters of the unreserved set.
bool googlePkceText(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    return pattern.match(text).hasMatch();
}

} // namespace

GoogleSignIn::GoogleSignIn(BackendContext &context) : m_context(context)
{
    // The primary key allows one user per provider and e-mail, while one user may own several
    // e-mails.
    m_context.store().database().exec(
        "CREATE TABLE IF NOT EXISTS auth_identities (provider TEXT NOT NULL, email TEXT NOT NULL, "
        "user_id TEXT NOT NULL, PRIMARY KEY (provider, email))");
}

// Must run before a lookup in either map, because the lookups themselves do not test the expiry
// time.
void GoogleSignIn::dropExpired()
{
    const qint64 now = m_context.nowSeconds();
    std::erase_if(m_flows, [now](const auto &entry) { return entry.second.expiresAt < now; });
    std::erase_if(m_tickets, [now](const auto &entry) { return entry.second.expiresAt < now; });
}

void GoogleSignIn::checkRedirect(const QString &redirectTo) const
{
    // Codes go only to a loopback listener of this device: never to an address another host serves.
    const QUrl url(redirectTo, QUrl::StrictMode);
    const QString host = url.host();
    const bool loopback = host == u"127.0.0.1" || host == u"localhost" || host == u"::1";
    if (!url.isValid() || url.scheme() != u"http" || !loopback || url.port() <= 0 || !url.userInfo().isEmpty()
        || url.hasFragment())
        throw authError(400, "validation_failed", "redirect_to must be a loopback http address with a port");
}

// Shared by authorize() and linkIdentityUrl(), so a bad request fails before a ticket is issued.
// The method name is compared in lower case, which lets both S256 and s256 through; the plain
// method is refused.
QString GoogleSignIn::checkedChallenge(const HttpRequest &request) const
{
    if (request.queryValue("provider").value_or(QString()) != QLatin1String(googleProvider))
        throw authError(400, "validation_failed", "Unsupported provider: provider is not enabled");
    checkRedirect(request.queryValue("redirect_to").value_or(QString()));
    const QString challenge = request.queryValue("code_challenge").value_or(QString());
    if (request.queryValue("code_challenge_method").value_or(QString()).toLower() != u"s256"
        || !googlePkceText(challenge))
        throw authError(400, "validation_failed", "PKCE with code_challenge_method s256 is required");
    return challenge;
}

HttpResponse GoogleSignIn::authorize(const HttpRequest &request)
{
    const QString challenge = checkedChallenge(request);
    dropExpired();
    Flow flow;
    flow.challenge = challenge;
    // The configured account is used only when login_hint is absent; a hint that is present but
    // empty ends in the 400. Lower case matters because the e-mail is later an exact key in
    // auth_identities.
    flow.email = request.queryValue("login_hint")
                     .value_or(m_context.options().googleAccountEmail)
                     .trimmed()
                     .toLower();
    if (flow.email.isEmpty() || !flow.email.contains(u'@'))
        throw authError(400, "validation_failed", "login_hint must be an e-mail address");
    flow.expiresAt = m_context.nowSeconds() + codeLifetimeSeconds;
    // The ticket is taken after the e-mail check, so a bad hint does not spend it. It works once:
    // its user id moves into the flow and the ticket is erased.
    if (const auto ticket = request.queryValue("link_ticket")) {
        const auto found = m_tickets.find(googleSecretKey(*ticket));
        if (found == m_tickets.end())
            throw authError(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
        flow.linkUserId = found->second.userId;
        m_tickets.erase(found);
    }
    const QString code = googleRandomToken();
    m_flows[googleSecretKey(code)] = flow;

    QUrl target(request.queryValue("redirect_to").value_or(QString()));
    // Starting from the target's own query keeps its parameters: /cb?x=1 becomes /cb?x=1&code=…
    // and, when a state was sent, it follows unchanged.
    QUrlQuery query(target);
    query.addQueryItem(QStringLiteral("code"), code);
    if (const auto state = request.queryValue("state"))
        query.addQueryItem(QStringLiteral("state"), *state);
    target.setQuery(query);
    HttpResponse response = HttpResponse::empty(302);
    response.headers.append(qMakePair(QByteArray("Location"), target.toString(QUrl::FullyEncoded).toUtf8()));
    // The Location holds a live code, so the redirect must not be cached.
    response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    return response;
}

HttpResponse GoogleSignIn::linkIdentityUrl(const HttpRequest &request, const Caller &caller)
{
    // The returned challenge is not needed here; the call is made for its checks, and authorize()
    // reads the challenge again from the copied query.
    checkedChallenge(request);
    dropExpired();
    const QString ticket = googleRandomToken();
    m_tickets[googleSecretKey(ticket)] = {caller.userId, m_context.nowSeconds() + codeLifetimeSeconds};
    QUrlQuery query;
    // The request's parameters are passed on so that authorize() sees the same challenge and
    // redirect. A link_ticket sent by the caller is dropped, leaving only the new one.
    for (const auto &[key, value] : request.query) {
        if (key != u"apikey" && key != u"skip_http_redirect" && key != u"link_ticket")
            query.addQueryItem(key, value);
    }
    query.addQueryItem(QStringLiteral("link_ticket"), ticket);
    // Built from the Host header, so the link leads back to the address under which the client
    // reached this server.
    QUrl url(QStringLiteral("http://%1/auth/v1/authorize").arg(QString::fromLatin1(request.header("host"))));
    url.setQuery(query);
    return HttpResponse::json(200, Json {{"url", toStd(url.toString(QUrl::FullyEncoded))}});
}

std::optional<QString> GoogleSignIn::identityUser(const QString &email)
{
    core::Statement statement = m_context.store().database().prepare(
        "SELECT user_id FROM auth_identities WHERE provider = ?1 AND email = ?2");
    statement.bind(1, QString::fromLatin1(googleProvider));
    statement.bind(2, email);
    if (!statement.step())
        return std::nullopt;
    return statement.columnText(0);
}

// Replacing makes repeated sign-ins harmless and moves the e-mail to the given user if it was
// linked to another.
void GoogleSignIn::addIdentity(const QString &email, const QString &userId)
{
    core::Statement statement = m_context.store().database().prepare(
        "INSERT OR REPLACE INTO auth_identities (provider, email, user_id) VALUES (?1, ?2, ?3)");
    statement.bind(1, QString::fromLatin1(googleProvider));
    statement.bind(2, email);
    statement.bind(3, userId);
    (void)statement.step();
}

QStringList GoogleSignIn::linkedProviders(const QString &userId)
{
    // DISTINCT is needed because a user with two linked e-mails has two rows for the same
    // provider.
    core::Statement statement = m_context.store().database().prepare(
        "SELECT DISTINCT provider FROM auth_identities WHERE user_id = ?1");
    statement.bind(1, userId);
    QStringList providers;
    while (statement.step())
        providers.append(statement.columnText(0));
    return providers;
}

AuthUser GoogleSignIn::exchange(const Json &body)
{
    const QString code = googleBodyText(body, "auth_code");
    const QString verifier = googleBodyText(body, "code_verifier");
    dropExpired();
    // A code is tried once: a wrong verifier spends it too.
    const auto found = m_flows.find(googleSecretKey(code));
    if (code.isEmpty() || found == m_flows.end())
        throw authError(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
    // The flow is copied because erasing destroys the stored one, and erasing comes before the
    // verifier check so that a failed attempt cannot be repeated.
    const Flow flow = found->second;
    m_flows.erase(found);
    // The S256 rule: the verifier's SHA-256 in unpadded base64url must equal the challenge that
    // authorize() stored.
    const QByteArray expected = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    if (!googlePkceText(verifier) || QString::fromLatin1(expected) != flow.challenge)
        throw authError(
            400, "bad_code_verifier", "code challenge does not match previously saved code verifier");

    DocumentStore &store = m_context.store();
    // The user change and the identity row are committed together at the end. The order of the
    // searches decides who signs in: linked identity, then same e-mail, then guest, then a new
    // user.
    core::Transaction transaction(store.database());
    std::optional<AuthUser> user;
    if (const auto linked = identityUser(flow.email))
        user = store.userById(*linked);
    if (!user)
        user = store.userByEmail(flow.email);
    // Reached only when the e-mail belongs to nobody yet. If an account already has it, that
    // account signs in and the guest stays as it was.
    if (!user && !flow.linkUserId.isEmpty()) {
        // The guest keeps its id and becomes the Google account.
        user = store.userById(flow.linkUserId);
        if (user) {
            user->email = flow.email;
            user->confirmedAt = nowText();
            user->isAnonymous = false;
            store.updateUser(*user);
        }
    }
    if (!user) {
        AuthUser created;
        created.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        created.email = flow.email;
        // The password is random and not kept, so nobody knows one that fits; the account is
        // entered through its identity.
        created.passwordHash = hashPassword(googleRandomToken(), m_context.options().passwordIterations);
        created.userMetadata = Json {{"email", toStd(flow.email)}, {"email_verified", true}};
        created.createdAt = nowText();
        created.confirmedAt = created.createdAt;
        store.insertUser(created);
        user = created;
    }
    // Runs for every outcome, so an account found by e-mail alone is linked from now on.
    addIdentity(flow.email, user->id);
    transaction.commit();
    return *user;
}

namespace {

QString googleRowText(const Json &row, const char *name)
{
    const auto found = row.find(name);
    return found != row.end() && found->is_string() ? fromStd(found->get<std::string>()) : QString();
}

// Without a row, all four fields are null and needs_profile is true. A phone of only blanks is
// returned as it is but still counts as incomplete.
Json readGoogleProfile(const CallContext &call, const AuthUser &user)
{
    const std::optional<Json> row = call.backend.store().row(QStringLiteral("users"), user.id);
    Json profile = Json::object();
    bool complete = row.has_value();
    for (const char *field : {"first_name", "last_name", "phone", "country_code"}) {
        const QString value = row ? googleRowText(*row, field) : QString();
        complete = complete && !value.trimmed().isEmpty();
        profile[field] = value.isEmpty() ? Json(nullptr) : Json(toStd(value));
    }
    return Json {{"needs_profile", !complete}, {"email", toStd(user.email)}, {"profile", profile}};
}

Json writeGoogleProfile(const CallContext &call, const AuthUser &user, const Json &arguments)
{
    const auto terms = arguments.find("p_accept_terms");
    // Only a JSON true counts as acceptance; a missing value, false or the text "true" stops
    // before anything is written.
    if (terms == arguments.end() || !terms->is_boolean() || !terms->get<bool>())
        throw restError(400, "P0001", QStringLiteral("Accept the terms to continue."));
    const QString firstName = procedureTextArgument(arguments, "p_first_name");
    const QString lastName = procedureTextArgument(arguments, "p_last_name");
    const QString phone = procedureTextArgument(arguments, "p_phone");
    const QString country = procedureTextArgument(arguments, "p_country_code").toUpper();
    if (firstName.isEmpty() || lastName.isEmpty() || phone.isEmpty() || country.isEmpty())
        throw restError(400, "22023", QStringLiteral("Names, phone and country are required."));
    DocumentStore &store = call.backend.store();
    const TableInfo &users = *findTable(QStringLiteral("users"));
    const std::vector<Json> samePhone = store.findRows(
        users, {RowCondition {QStringLiteral("json_extract(r.doc, '$.phone') = ?"), {phone}}});
    // The caller's own row may hold the same phone, so saving a profile again passes. A row of
    // someone else gives 23505, PostgreSQL's code for a unique violation.
    for (const Json &other : samePhone) {
        if (googleRowText(other, "user_id") != user.id)
            throw restError(409, "23505",
                QStringLiteral("duplicate key value violates unique constraint \"users_phone_key\""));
    }
    const std::optional<Json> before = store.row(users.name, user.id);
    // The defaults apply to a new row only. An existing row keeps its role, blocked state and
    // creation time, because the lines below overwrite just the profile fields.
    Json after
        = before.value_or(Json {{"user_id", toStd(user.id)}, {"role", "landlord"}, {"created_by", nullptr},
            {"is_blocked", false}, {"blocked_reason", nullptr}, {"created_at", toStd(nowText())}});
    after["first_name"] = toStd(firstName);
    after["last_name"] = toStd(lastName);
    after["phone"] = toStd(phone);
    after["country_code"] = toStd(country);
    after["email"] = toStd(user.email);
    after["updated_at"] = toStd(nowText());
    core::Transaction transaction(store.database());
    store.putRow(users, user.id, after, user.id);
    // The acceptance stays with the account, beside the names the profile gave.
    AuthUser accepted = user;
    accepted.userMetadata["terms_accepted_at"] = toStd(nowText());
    store.updateUser(accepted);
    transaction.commit();
    // Published after the commit, so listeners hear only of stored rows. Whether a row existed
    // before decides between update and insert, and a new row has an empty object as its old
    // value.
    call.backend.publishRowChanges({{users.name, before ? RowChange::Type::update : RowChange::Type::insert,
        after, before.value_or(Json::object()), user.id}});
    return Json(nullptr);
}

} // namespace

void registerGoogleProcedures(HandlerRegistry &registry)
{
    registry.procedures[QStringLiteral("google_account_profile")]
        = [](const CallContext &call, const Json &arguments) {
              const AuthUser user = signedInProcedureCaller(call, "google_account_profile");
              // One procedure both reads and writes: either of these two arguments selects
              // writing, even if its value is null. A call with only p_last_name still reads.
              if (arguments.contains("p_first_name") || arguments.contains("p_accept_terms"))
                  return writeGoogleProfile(call, user, arguments);
              return readGoogleProfile(call, user);
          };
}

} // namespace backend
