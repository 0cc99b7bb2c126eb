/*
 * Two procedures that act on the signed-in caller's own `users` row, found by the caller's id and
 * not by an argument. The first serves only anonymous callers and creates the row; the second
 * needs a caller who is no longer anonymous and has an e-mail, and fails with 404 if that row is
 * missing.
 */
#include "guest_procedures.h"

#include "account_rules.h"

namespace backend {

namespace {

Json ensureGuestAccount(const CallContext &call, const Json &)
{
    const AuthUser user = signedInProcedureCaller(call, "ensure_guest_account");
    if (!user.isAnonymous)
        throw restError(400, "P0001", QStringLiteral("Only a guest session has a guest account."));
    createAccountRow(call.backend, user);
    // Read back from the store, so the caller gets the stored row, or JSON null if there is none.
    return call.backend.store().row(QStringLiteral("users"), user.id).value_or(Json(nullptr));
}

Json finalizeGuestAccount(const CallContext &call, const Json &arguments)
{
    const AuthUser user = signedInProcedureCaller(call, "finalize_guest_account");
    if (user.isAnonymous || user.email.isEmpty())
        throw restError(400, "P0001", QStringLiteral("Confirm the account's e-mail address first."));
    DocumentStore &store = call.backend.store();
    const std::optional<Json> before = store.row(QStringLiteral("users"), user.id);
    if (!before)
        throw restError(404, "P0002", QStringLiteral("The guest account has no user record."));
    // Starting from a copy keeps the columns not set below; `before` stays unchanged for the
    // change notice.
    Json after = *before;
    after["first_name"] = toStd(procedureTextArgument(arguments, "p_first_name"));
    after["last_name"] = toStd(procedureTextArgument(arguments, "p_last_name"));
    after["phone"] = toStd(procedureTextArgument(arguments, "p_phone"));
    const QString country = procedureTextArgument(arguments, "p_country_code").toUpper();
    // "de" is stored as "DE", an empty code as null.
    after["country_code"] = country.isEmpty() ? Json(nullptr) : Json(toStd(country));
    after["email"] = toStd(user.email);
    after["updated_at"] = toStd(nowText());
    const TableInfo &users = *findTable(QStringLiteral("users"));
    core::Transaction transaction(store.database());
    store.putRow(users, user.id, after, user.id);
    transaction.commit();
    // Published only after the commit, so a write that throws announces nothing.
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
