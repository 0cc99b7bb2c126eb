#include "guest_procedures.h"

#include "account_rules.h"

namespace backend {

namespace {

AuthUser signedInAccount(const CallContext &call, const char *procedure)
{
    const QString denied = QStringLiteral("permission denied for function %1").arg(QLatin1String(procedure));
    if (!call.caller.signedIn() || !call.backend.store().sessionExists(call.caller.sessionId))
        throw restError(401, "42501", denied);
    const auto user = call.backend.store().userById(call.caller.userId);
    if (!user)
        throw restError(401, "42501", denied);
    return *user;
}

QString guestArgument(const Json &arguments, const char *name)
{
    const auto found = arguments.find(name);
    if (found == arguments.end() || found->is_null())
        return {};
    if (!found->is_string())
        throw restError(400, "22023", QStringLiteral("%1 must be a text").arg(QLatin1String(name)));
    return fromStd(found->get<std::string>()).trimmed();
}

Json ensureGuestAccount(const CallContext &call, const Json &)
{
    const AuthUser user = signedInAccount(call, "ensure_guest_account");
    if (!user.isAnonymous)
        throw restError(400, "P0001", QStringLiteral("Only a guest session has a guest account."));
    createAccountRow(call.backend, user);
    return call.backend.store().row(QStringLiteral("users"), user.id).value_or(Json(nullptr));
}

Json finalizeGuestAccount(const CallContext &call, const Json &arguments)
{
    const AuthUser user = signedInAccount(call, "finalize_guest_account");
    if (user.isAnonymous || user.email.isEmpty())
        throw restError(400, "P0001", QStringLiteral("Confirm the account's e-mail address first."));
    DocumentStore &store = call.backend.store();
    const std::optional<Json> before = store.row(QStringLiteral("users"), user.id);
    if (!before)
        throw restError(404, "P0002", QStringLiteral("The guest account has no user record."));
    Json after = *before;
    after["first_name"] = toStd(guestArgument(arguments, "p_first_name"));
    after["last_name"] = toStd(guestArgument(arguments, "p_last_name"));
    after["phone"] = toStd(guestArgument(arguments, "p_phone"));
    const QString country = guestArgument(arguments, "p_country_code").toUpper();
    after["country_code"] = country.isEmpty() ? Json(nullptr) : Json(toStd(country));
    after["email"] = toStd(user.email);
    after["updated_at"] = toStd(nowText());
    const TableInfo &users = *findTable(QStringLiteral("users"));
    Transaction transaction(store.database());
    store.putRow(users, user.id, after, user.id);
    transaction.commit();
    call.backend.publishRowChanges({{users.name, RowChange::Type::update, after, *before, user.id}});
    return after;
}

} // namespace

void registerGuestProcedures(HandlerRegistry &registry)
{
    registry.procedures["ensure_guest_account"] = ensureGuestAccount;
    registry.procedures["finalize_guest_account"] = finalizeGuestAccount;
}

} // namespace backend
