/*
 * Keeps the rules for rows of the users table in one place: how a new account's row is filled,
 * which columns users may not change on their own row, and how an account is blocked. The two
 * writers build a complete row, store it in a transaction and publish the change after the commit.
 * Two further helpers serve procedures by checking the caller's session and reading text
 * arguments, with failures thrown as REST errors.
 */
#include "account_rules.h"

#include <QDateTime>

namespace backend {

namespace {

const TableInfo &usersTable()
{
    return *findTable(QStringLiteral("users"));
}

} // namespace

// The texts have a fixed width and are all in UTC, so comparing them as text also puts them in
// time order.
QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

void createAccountRow(BackendContext &context, const AuthUser &user)
{
    DocumentStore &store = context.store();
    // An existing row is left untouched, so a repeated call cannot reset a member's role or lift a
    // block.
    if (store.row(QStringLiteral("users"), user.id))
        return;
    const Json &metadata = user.userMetadata;
    // Metadata comes from the client, so a value that is not a string counts as missing. A phone
    // sent as the number 5 becomes "" through textOrEmpty, while a country_code of the wrong type
    // becomes null.
    const auto text = [&](const char *name) -> Json {
        const auto found = metadata.find(name);
        return found != metadata.end() && found->is_string() ? *found : Json(nullptr);
    };
    const Json orEmpty = Json("");
    const auto textOrEmpty = [&](const char *name) {
        const Json value = text(name);
        return value.is_null() ? orEmpty : value;
    };
    const Json row = {{"user_id", toStd(user.id)}, {"first_name", textOrEmpty("first_name")},
        {"last_name", textOrEmpty("last_name")}, {"phone", textOrEmpty("phone")},
        {"email", user.email.isEmpty() ? Json(nullptr) : Json(toStd(user.email))}, {"role", "landlord"},
        {"created_by", nullptr}, {"is_blocked", false}, {"blocked_reason", nullptr},
        {"country_code", text("country_code")}, {"created_at", toStd(nowText())},
        {"updated_at", toStd(nowText())}};
    core::Transaction transaction(store.database());
    store.putRow(usersTable(), user.id, row, user.id);
    transaction.commit();
    context.publishRowChanges({{usersTable().name, RowChange::Type::insert, row, Json::object(), user.id}});
}

void refuseSelfAdministration(
    const TableInfo &table, const Json &before, const Json &after, const Caller &caller)
{
    // Only the caller's own row in users is judged here; any other write passes through unchanged.
    if (table.name != u"users" || cellText(before, QStringLiteral("user_id")) != caller.userId)
        return;
    for (const char *column : {"role", "created_by", "is_blocked", "blocked_reason"}) {
        // A missing column counts as null. Leaving out a blocked_reason that was null is therefore
        // no change, but leaving out an is_blocked that was true is one and is refused.
        const Json was = before.value(column, Json());
        const Json will = after.value(column, Json());
        if (was != will)
            throw restError(403, "42501",
                QStringLiteral("permission denied: column %1 of table \"users\" is set by an administrator")
                    .arg(QString::fromLatin1(column)));
    }
}

bool setUserBlocked(
    BackendContext &context, const QString &userId, bool blocked, const std::optional<QString> &reason)
{
    DocumentStore &store = context.store();
    core::Transaction transaction(store.database());
    // Read inside the transaction because the whole row is written back, with only three columns
    // changed.
    const std::optional<Json> before = store.row(QStringLiteral("users"), userId);
    if (!before)
        return false;
    Json after = *before;
    after["is_blocked"] = blocked;
    // Without a reason the column becomes null, so unblocking an account also clears the text of
    // the earlier block.
    after["blocked_reason"] = reason ? Json(toStd(*reason)) : Json(nullptr);
    after["updated_at"] = toStd(nowText());
    store.putRow(usersTable(), userId, after, cellText(after, usersTable().ownerColumn));
    transaction.commit();
    context.publishRowChanges({{usersTable().name, RowChange::Type::update, after, *before,
        cellText(after, usersTable().ownerColumn)}});
    return true;
}

AuthUser signedInProcedureCaller(const CallContext &call, const char *procedure)
{
    const QString denied = QStringLiteral("permission denied for function %1").arg(QLatin1String(procedure));
    // An ended session and a deleted account give the same 401 text, which names only the
    // procedure.
    if (!call.caller.signedIn() || !call.backend.store().sessionExists(call.caller.sessionId))
        throw restError(401, "42501", denied);
    const auto user = call.backend.store().userById(call.caller.userId);
    if (!user)
        throw restError(401, "42501", denied);
    return *user;
}

QString procedureTextArgument(const Json &arguments, const char *name)
{
    const auto found = arguments.find(name);
    if (found == arguments.end() || found->is_null())
        return {};
    // Other types are refused and not converted: the number 7 gives a 400, while " a " is accepted
    // and returned as "a".
    if (!found->is_string())
        throw restError(400, "22023", QStringLiteral("%1 must be a text").arg(QLatin1String(name)));
    return fromStd(found->get<std::string>()).trimmed();
}

} // namespace backend
