/*
 * Runs the account requests: a handler takes the call and a JSON body and returns a JSON reply or
 * throws an HttpError that carries the failure reply. The handlers share the context's store,
 * while OneTimeCodes issues and checks the mailed codes. For an invitation or a lost password, one
 * handler mails a code, verifyEmailOtp checks it and leaves a proof, and setPassword or
 * resetPassword takes that proof before it writes the password. An e-mail change has its own
 * check, tied to the signed-in user. Account writes run in a transaction, and row changes are
 * published after its commit.
 */
#include "account_functions.h"

#include "account_rules.h"
#include "mail_outbox.h"
#include "one_time_codes.h"
#include "password_hash.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>

namespace backend {

namespace {

// The lookup result is dereferenced untested, so the name must be one that findTable knows; the
// callers here pass literals.
const TableInfo &table(const char *name)
{
    return *findTable(QString::fromLatin1(name));
}

// Hands the error back instead of throwing it, so that each call site says throw itself and the
// end of the branch stays visible there.
HttpError failure(int status, const QString &message)
{
    return HttpError {HttpResponse::json(status, Json {{"error", toStd(message)}})};
}

HttpResponse success(Json reply = Json::object())
{
    return HttpResponse::json(200, reply);
}

// A missing field and a field of another JSON type both give an empty string. A code sent as the
// number 123456 is therefore read as empty, not as the text "123456".
QString text(const Json &body, const char *name)
{
    const auto found = body.find(name);
    return found != body.end() && found->is_string() ? fromStd(found->get<std::string>()) : QString();
}

// Addresses are trimmed and put in lower case before any lookup, code issue or code check, so that
// case or stray spaces cannot split one address into two keys.
QString address(const Json &body, const char *name)
{
    return text(body, name).trimmed().toLower();
}

// The pattern tests only the shape: one @, no white space, and a dot inside the domain part. The
// limit of 254 counts UTF-8 bytes, so a non-ASCII letter uses up more than one.
void requireAddress(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (!pattern.match(email).hasMatch() || email.toUtf8().size() > 254)
        throw failure(400, QStringLiteral("Please enter a valid email address."));
}

// The two limits use different units: the minimum counts UTF-16 units, the maximum UTF-8 bytes.
// Forty letters "é" pass the first test but take 80 bytes and are refused by the second.
void requirePassword(const QString &password)
{
    if (password.size() < 6)
        throw failure(422, QStringLiteral("Password should be at least 6 characters."));
    if (password.toUtf8().size() > 72)
        throw failure(422, QStringLiteral("Password cannot be longer than 72 characters."));
}

// One text for a wrong code, an expired code and a code of another account, so the reply does not
// tell which test failed.
const QString invalidCode = QStringLiteral("The verification code is invalid or has expired.");

// A signed-in caller whose session still exists.
AuthUser signedInUser(const CallContext &call)
{
    // The session is looked up in the store on each call, so a caller whose session has ended is
    // refused at once.
    if (!call.caller.signedIn() || !call.backend.store().sessionExists(call.caller.sessionId))
        throw failure(401, QStringLiteral("Please sign in again."));
    // A session alone does not show that the account still exists, so the user is loaded too; a
    // missing one gets the same 401.
    const auto user = call.backend.store().userById(call.caller.userId);
    if (!user)
        throw failure(401, QStringLiteral("Please sign in again."));
    return *user;
}

// A signed-in landlord: the caller's own users row says so.
Json signedInLandlord(const CallContext &call)
{
    const AuthUser user = signedInUser(call);
    // The role is read from the stored row on each call and not from the caller data, so a changed
    // role counts from the next call on.
    const std::optional<Json> row = call.backend.store().row(QStringLiteral("users"), user.id);
    if (!row || cellText(*row, QStringLiteral("role")) != u"landlord")
        throw failure(403, QStringLiteral("Only a landlord can manage team members."));
    return *row;
}

// Empty when the account has no row. Guests are such a case: AuthService::anonymousSignUp inserts
// a user without a users row.
std::optional<Json> usersRow(BackendContext &context, const QString &userId)
{
    return context.store().row(QStringLiteral("users"), userId);
}

// The user object the code check answers with.
Json verifiedUser(const AuthUser &user, const std::optional<Json> &row)
{
    // Without a row the names and the phone become empty strings. A column that is present but
    // null stays null, because value() uses the default only for a missing key.
    const auto column = [&](const char *name) { return row ? row->value(name, Json("")) : Json(""); };
    return Json {{"id", toStd(user.id)}, {"first_name", column("first_name")},
        {"last_name", column("last_name")}, {"phone", column("phone")}, {"email", toStd(user.email)}};
}

// Tells apart the two kinds of rows: createAccountRow writes the role landlord and no created_by,
// while inviteUser writes another role and the landlord's id.
bool isInvitedMember(const Json &row)
{
    return cellText(row, QStringLiteral("role")) != u"landlord"
        && !cellText(row, QStringLiteral("created_by")).isEmpty();
}

void mailCode(BackendContext &context, const QString &to, CodePurpose purpose, const QString &code)
{
    const MailOutbox outbox(context.outboxFolder());
    // The lifetimes in these mails are fixed words and not read from the issued code, so they must
    // be kept in step with the real lifetimes. There is no default case, which lets a compiler
    // warn about a purpose without a mail.
    switch (purpose) {
    case CodePurpose::signup:
        outbox.send(to, QStringLiteral("Your Tavenor verification code"),
            QStringLiteral("Your verification code is %1. It expires in 10 minutes.").arg(code));
        return;
    case CodePurpose::invite:
        outbox.send(to, QStringLiteral("You are invited to a Tavenor team"),
            QStringLiteral("Open Tavenor, choose to accept an invitation, enter this e-mail address and "
                           "the code %1. The code expires in 72 hours.")
                .arg(code));
        return;
    case CodePurpose::passwordReset:
        outbox.send(to, QStringLiteral("Your Tavenor password reset code"),
            QStringLiteral("Your password reset code is %1. It expires in 10 minutes. If you did not ask "
                           "for it, ignore this mail.")
                .arg(code));
        return;
    case CodePurpose::emailChange:
        outbox.send(to, QStringLiteral("Confirm your new Tavenor e-mail address"),
            QStringLiteral("Your confirmation code is %1. It expires in 10 minutes.").arg(code));
        return;
    }
}

// Issuing comes first because it can refuse with 429, and then no mail leaves. Handlers that also
// insert a user call this just before their commit, so a refusal keeps the new user from being
// stored.
void sendCode(BackendContext &context, const QString &email, CodePurpose purpose, const QString &userId)
{
    const QString code = OneTimeCodes(context).issue(email, purpose, userId);
    mailCode(context, email, purpose, code);
}

HttpResponse signupWithOtp(const CallContext &call, const Json &body)
{
    BackendContext &context = call.backend;
    const QString email = address(body, "email");
    const QString password = text(body, "password");
    // Both input checks run before the transaction and the costly hash, so a bad request ends
    // early.
    requireAddress(email);
    requirePassword(password);
    // The duplicate test, the insert and the code belong together: when sendCode throws, nothing
    // is committed and the address stays free for another try.
    core::Transaction transaction(context.store().database());
    if (context.store().userByEmail(email))
        throw failure(422, QStringLiteral("User already registered"));
    // confirmedAt is left empty on purpose: the password grant in AuthService::token refuses the
    // account until verifyEmailOtp fills it in.
    AuthUser user;
    user.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    user.email = email;
    user.passwordHash = hashPassword(password, context.options().passwordIterations);
    // createAccountRow reads these same four keys when it builds the users row, so a key renamed
    // here must be renamed there as well.
    user.userMetadata = Json {{"first_name", toStd(text(body, "firstName").trimmed())},
        {"last_name", toStd(text(body, "lastName").trimmed())},
        {"phone", toStd(text(body, "phone").trimmed())},
        {"country_code", toStd(text(body, "countryCode").trimmed().toUpper())}};
    user.createdAt = nowText();
    context.store().insertUser(user);
    sendCode(context, email, CodePurpose::signup, user.id);
    transaction.commit();
    // Called after the commit because it runs its own transaction and publishes the new row
    // itself.
    createAccountRow(context, user);
    const Json &data = user.userMetadata;
    // The answer holds the user but no tokens; the client signs in separately once the address is
    // confirmed.
    return HttpResponse::json(201,
        Json {{"user",
            {{"id", toStd(user.id)}, {"first_name", data["first_name"]}, {"last_name", data["last_name"]},
                {"phone", data["phone"]}, {"email", toStd(email)}, {"country_code", data["country_code"]}}}});
}

HttpResponse verifyEmailOtp(const CallContext &call, const Json &body)
{
    BackendContext &context = call.backend;
    const QString email = address(body, "email");
    OneTimeCodes codes(context);
    core::Transaction transaction(context.store().database());
    // The purpose emailChange is left out of the list: such a code is accepted only together with
    // the session of the account that asked for it.
    const auto checked = codes.check(
        email, text(body, "code"), {CodePurpose::signup, CodePurpose::invite, CodePurpose::passwordReset});
    // The user comes from the id kept with the code and is then compared with the address, so a
    // code for an address the account no longer has is refused.
    auto user = checked ? context.store().userById(checked->userId) : std::nullopt;
    if (!user || user->email != email) {
        transaction.commit(); // the wrong guess counts
        throw failure(400, invalidCode);
    }
    // Any of these codes proves the address.
    if (user->confirmedAt.isEmpty()) {
        // Only a first confirmation sets the time; a later password reset code leaves the earlier
        // one as it is.
        user->confirmedAt = nowText();
        context.store().updateUser(*user);
    }
    // A sign-up code has served its purpose once the address is confirmed, so its proof is taken
    // at once. The proofs of an invitation or a password reset must stay, because setPassword and
    // resetPassword ask for them later.
    if (checked->purpose == CodePurpose::signup)
        codes.takeProof(CodePurpose::signup, email);
    transaction.commit();
    return success(Json {{"verified", true}, {"user", verifiedUser(*user, usersRow(context, user->id))}});
}

// The type field only selects the password reset; for any other value the state of the account
// decides which code is sent. A confirmed landlord who asks for anything but a reset gets no mail.
HttpResponse resendVerificationCode(const CallContext &call, const Json &body)
{
    BackendContext &context = call.backend;
    const QString email = address(body, "email");
    const QString type = text(body, "type");
    const auto user = context.store().userByEmail(email);
    // Unknown addresses get the same answer as known ones.
    if (user) {
        // An invited member may also have an unconfirmed address, so the invite test has to come
        // before the sign-up test. A sign-up code would confirm the address but leave no proof for
        // setPassword, and the member could not finish.
        const auto row = usersRow(context, user->id);
        if (type == u"password_reset") {
            // An account without a password has nothing to reset; an invited member finishes the
            // invitation instead.
            if (!user->passwordHash.isEmpty())
                sendCode(context, email, CodePurpose::passwordReset, user->id);
        } else if (row && isInvitedMember(*row) && user->passwordHash.isEmpty()) {
            sendCode(context, email, CodePurpose::invite, user->id);
        } else if (user->confirmedAt.isEmpty()) {
            sendCode(context, email, CodePurpose::signup, user->id);
        }
    }
    return success(Json {{"message", "If the address needs a code, a new one has been sent."}});
}

// Reports the first state that applies, so the order of the tests matters, and writes nothing. The
// proof is only looked at with hasProof, not taken, so a client can ask again and setPassword
// still finds it.
HttpResponse checkUserStatus(const CallContext &call, const Json &body)
{
    BackendContext &context = call.backend;
    const QString email = address(body, "email");
    const auto user = context.store().userByEmail(email);
    const auto row = user ? usersRow(context, user->id) : std::nullopt;
    // The default nullptr becomes a JSON null, and the reply then has no "user" key at all.
    const auto answer = [](const char *status, const char *message, Json user = nullptr) {
        Json reply = {{"status", status}, {"message", message}};
        if (!user.is_null())
            reply["user"] = std::move(user);
        return success(reply);
    };
    if (!user || !row)
        return answer("NO_ACCOUNT", "No account was found for this email. Ask your landlord to invite you.");
    // Landlords are sorted out first; below this block the row is known to belong to an invited
    // member.
    if (!isInvitedMember(*row)) {
        if (user->confirmedAt.isEmpty())
            return answer("NEEDS_EMAIL_VERIFICATION", "Enter the verification code sent to your email.");
        return answer("LANDLORD_ACCOUNT", "This account belongs to a landlord and cannot be invited.");
    }
    if (!user->passwordHash.isEmpty())
        return answer("READY_TO_LOGIN", "Your account is ready. Please sign in.");
    // The member's record, and so the id that sets the password, only after the mailed code was checked.
    if (OneTimeCodes(context).hasProof(CodePurpose::invite, QString(), user->id))
        return answer("INVITED_NEEDS_PASSWORD", "Your email is verified. Create a password to finish.", *row);
    return answer("NEEDS_EMAIL_VERIFICATION", "Enter the verification code sent to your email.");
}

// Works without a session: the proof left by a checked invite code shows that the caller may set
// this account's first password.
HttpResponse setPassword(const CallContext &call, const Json &body)
{
    BackendContext &context = call.backend;
    const QString userId = text(body, "userId");
    const QString password = text(body, "password");
    requirePassword(password);
    core::Transaction transaction(context.store().database());
    auto user = context.store().userById(userId);
    // takeProof stands last because it uses the proof up. An unknown user or an account that
    // already has a password fails before it is reached.
    if (!user || !user->passwordHash.isEmpty()
        || !OneTimeCodes(context).takeProof(CodePurpose::invite, QString(), userId))
        throw failure(403, QStringLiteral("Verify the code sent to your email before creating a password."));
    user->passwordHash = hashPassword(password, context.options().passwordIterations);
    // The proof goes back to a mailed code, so the address counts as confirmed. With an empty
    // time, password sign-in would still be refused.
    if (user->confirmedAt.isEmpty())
        user->confirmedAt = nowText();
    context.store().updateUser(*user);
    transaction.commit();
    return success(Json {{"message", "Password set successfully."}});
}

HttpResponse forgotPassword(const CallContext &call, const Json &body)
{
    BackendContext &context = call.backend;
    const QString email = address(body, "email");
    const auto user = context.store().userByEmail(email);
    // An invited member without a password gets no mail here, yet the reply is the same as for an
    // unknown address.
    if (user && !user->passwordHash.isEmpty())
        sendCode(context, email, CodePurpose::passwordReset, user->id);
    return success(Json {{"message", "If an account exists for this email, a reset code has been sent."}});
}

// Last step of the recovery: forgotPassword mails the code, verifyEmailOtp checks it, and this
// call takes the proof. The proof is looked up by address, so the client must send the same
// address in all three steps.
HttpResponse resetPassword(const CallContext &call, const Json &body)
{
    BackendContext &context = call.backend;
    const QString email = address(body, "email");
    const QString password = text(body, "newPassword");
    requirePassword(password);
    core::Transaction transaction(context.store().database());
    auto user = context.store().userByEmail(email);
    if (!user || !OneTimeCodes(context).takeProof(CodePurpose::passwordReset, email))
        throw failure(403, QStringLiteral("Verify the reset code sent to your email first."));
    user->passwordHash = hashPassword(password, context.options().passwordIterations);
    // The new password and the end of the old sessions are committed together, so neither takes
    // hold without the other.
    context.store().updateUser(*user);
    // Whoever knew the old password is signed out everywhere.
    context.store().endUserSessions(user->id);
    transaction.commit();
    return success(Json {{"message", "Password reset successfully."}});
}

// Only mails a code to the new address. The account keeps its old address until
// verifyEmailChangeOtp accepts that code.
HttpResponse changeEmail(const CallContext &call, const Json &body)
{
    BackendContext &context = call.backend;
    const AuthUser user = signedInUser(call);
    const QString email = address(body, "newEmail");
    // A session alone is not enough to move an account to another address. The password is tested
    // before the address, so a caller without it does not learn whether that address is in use.
    if (!checkPassword(text(body, "password"), user.passwordHash))
        throw failure(400, QStringLiteral("The password you entered is incorrect."));
    requireAddress(email);
    if (email == user.email)
        throw failure(400, QStringLiteral("The new email is the same as the current one."));
    // This is only an early answer: the address can be taken while the code is on its way, so
    // verifyEmailChangeOtp looks again.
    if (context.store().userByEmail(email))
        throw failure(409, QStringLiteral("This email is already used by another account."));
    sendCode(context, email, CodePurpose::emailChange, user.id);
    return success(Json {{"message", "Verification code sent to new email."}});
}

HttpResponse verifyEmailChangeOtp(const CallContext &call, const Json &body)
{
    BackendContext &context = call.backend;
    AuthUser user = signedInUser(call);
    const QString email = address(body, "email");
    OneTimeCodes codes(context);
    core::Transaction transaction(context.store().database());
    const auto checked = codes.check(email, text(body, "code"), {CodePurpose::emailChange});
    // A correct code still fails when it was issued for another account. The commit before the
    // throw keeps the failed try on record.
    if (!checked || checked->userId != user.id) {
        transaction.commit();
        throw failure(400, invalidCode);
    }
    // The proof is taken before the address is tested, so the code is spent even when the address
    // turns out to be in use; the commit in that branch keeps it so.
    codes.takeProof(CodePurpose::emailChange, email);
    if (context.store().userByEmail(email)) {
        transaction.commit();
        throw failure(409, QStringLiteral("This email is already used by another account."));
    }
    user.email = email;
    context.store().updateUser(user);
    // The address is held both by the account and by its users row, and both are written in this
    // transaction so that they agree. Without a row, a new one starts from the user_id alone and
    // the change is published as an insert.
    const std::optional<Json> before = usersRow(context, user.id);
    Json after = before.value_or(Json {{"user_id", toStd(user.id)}});
    after["email"] = toStd(email);
    after["updated_at"] = toStd(nowText());
    const TableInfo &users = table("users");
    context.store().putRow(users, user.id, after, user.id);
    transaction.commit();
    // Published only after the commit, so that subscribers do not hear of a change that was then
    // not stored.
    context.publishRowChanges({{users.name, before ? RowChange::Type::update : RowChange::Type::insert, after,
        before.value_or(Json::object()), user.id}});
    return success(Json {{"user", after}});
}

HttpResponse inviteUser(const CallContext &call, const Json &body)
{
    BackendContext &context = call.backend;
    const Json landlord = signedInLandlord(call);
    const QString email = address(body, "email");
    requireAddress(email);
    // No role means manager. The comparison is exact, so "Manager" is refused, and so is
    // "landlord": an invitation cannot create another landlord.
    const QString role = text(body, "role").isEmpty() ? QStringLiteral("manager") : text(body, "role");
    if (role != u"manager" && role != u"assistant")
        throw failure(400, QStringLiteral("A team member is a manager or an assistant."));
    core::Transaction transaction(context.store().database());
    if (context.store().userByEmail(email))
        throw failure(409, QStringLiteral("A user with this email already exists."));
    // No password hash is set. The empty hash marks an open invitation, and checkUserStatus,
    // resendVerificationCode and setPassword all rely on it.
    AuthUser member;
    member.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    member.email = email;
    member.userMetadata = Json {{"first_name", toStd(text(body, "firstName").trimmed())},
        {"last_name", toStd(text(body, "lastName").trimmed())}};
    member.createdAt = nowText();
    context.store().insertUser(member);
    // The row is built here because createAccountRow would make the member a landlord. created_by
    // ties the member to the inviting landlord, and removeTeamMember compares it later; the
    // country is taken over from the landlord, or null when there is none.
    const Json row = {{"user_id", toStd(member.id)}, {"first_name", member.userMetadata["first_name"]},
        {"last_name", member.userMetadata["last_name"]}, {"phone", ""}, {"email", toStd(email)},
        {"role", toStd(role)}, {"created_by", landlord["user_id"]}, {"is_blocked", false},
        {"blocked_reason", nullptr}, {"country_code", landlord.value("country_code", Json(nullptr))},
        {"created_at", toStd(member.createdAt)}, {"updated_at", toStd(member.createdAt)}};
    const TableInfo &users = table("users");
    context.store().putRow(users, member.id, row, member.id);
    // Sent before the commit: if the code is refused, neither the member nor the row is kept and
    // the landlord can invite the address again.
    sendCode(context, email, CodePurpose::invite, member.id);
    transaction.commit();
    context.publishRowChanges({{users.name, RowChange::Type::insert, row, Json::object(), member.id}});
    return success(Json {{"message", "Invitation sent."}, {"user_id", toStd(member.id)}});
}

HttpResponse removeTeamMember(const CallContext &call, const Json &body)
{
    BackendContext &context = call.backend;
    const Json landlord = signedInLandlord(call);
    const QString memberId = text(body, "member_id");
    // An empty id skips the lookup and ends in the same 404 as an unknown one. A landlord's own id
    // ends there too, since the created_by of a row made at sign-up is null.
    const std::optional<Json> row = memberId.isEmpty() ? std::nullopt : usersRow(context, memberId);
    // Rows of other landlords' members answer as if they did not exist.
    if (!row || cellText(*row, QStringLiteral("created_by")) != cellText(landlord, QStringLiteral("user_id")))
        throw failure(404, QStringLiteral("Team member not found."));
    DocumentStore &store = context.store();
    // Changes are gathered while the rows still exist, because each one carries the old content,
    // and they are published in one go after the commit.
    std::vector<RowChange> changes;
    core::Transaction transaction(store.database());
    for (const char *name : {"user_property_access", "user_devices"}) {
        const TableInfo &info = table(name);
        // A grants table names the person concerned in its member column; otherwise the rows are
        // found by their owner. The id is bound to the question mark and not pasted into the
        // condition.
        const RowCondition condition = info.access == TableAccess::grants
            ? RowCondition {QStringLiteral("r.member = ?"), {memberId}}
            : RowCondition {QStringLiteral("r.owner = ?"), {memberId}};
        for (const Json &found : store.findRows(info, {condition})) {
            const QString key = cellText(found, info.key);
            store.deleteRow(info.name, key);
            // The owner given with the change is read from the row itself and need not be the
            // removed member.
            changes.push_back({info.name, RowChange::Type::remove, Json::object(), found,
                cellText(found, info.ownerColumn)});
        }
    }
    store.deleteRow(QStringLiteral("users"), memberId);
    changes.push_back({QStringLiteral("users"), RowChange::Type::remove, Json::object(), *row, memberId});
    // Codes are dropped with the account, so that an open invitation does not outlast the member
    // it was sent to.
    OneTimeCodes(context).forgetUser(memberId);
    // The account goes last, after the rows that refer to it. From then on signedInUser finds no
    // user and refuses the member.
    store.deleteUser(memberId);
    transaction.commit();
    context.publishRowChanges(changes);
    return success(Json {{"message", "Team member removed."}});
}

} // namespace

// Gives other files access to the local sendCode; AuthService::updateUser uses it for the new
// address of a guest.
void sendAccountCode(BackendContext &context, const QString &email, CodePurpose purpose, const QString &userId)
{
    sendCode(context, email, purpose, userId);
}

// Nothing here tests for a signed-in caller. A handler that needs one calls signedInUser or
// signedInLandlord itself before it writes, and a new handler has to do the same.
void registerAccountFunctions(HandlerRegistry &registry)
{
    registry.functions["signup-with-otp"] = signupWithOtp;
    registry.functions["verify-email-otp"] = verifyEmailOtp;
    registry.functions["resend-verification-code"] = resendVerificationCode;
    registry.functions["check-user-status"] = checkUserStatus;
    registry.functions["set-password"] = setPassword;
    registry.functions["forgot-password"] = forgotPassword;
    registry.functions["reset-password"] = resetPassword;
    registry.functions["change-email"] = changeEmail;
    registry.functions["verify-email-change-otp"] = verifyEmailChangeOtp;
    registry.functions["invite-user"] = inviteUser;
    registry.functions["remove-team-member"] = removeTeamMember;
}

} // namespace backend
