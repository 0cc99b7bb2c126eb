#pragma once

#include "backend_context.h"

#include <optional>

namespace backend {

// The present moment in UTC as the backend writes it into rows (ISO 8601 with milliseconds).
QString nowText();

// The "users" row a new account gets at sign-up, as the hosted project's trigger on new accounts
// writes it: the id, the e-mail, the names, phone and country from the sign-up metadata, the role
// landlord and not blocked. Nothing when the account has a row already.
void createAccountRow(BackendContext &context, const AuthUser &user);

// Refuses (403, 42501) a user's own write that changes the columns of the user's row that only the
// backend sets (role, created_by, is_blocked, blocked_reason): a user cannot raise the account's
// rights, leave the inviting landlord's workspace or unblock the account.
void refuseSelfAdministration(
    const TableInfo &table, const Json &before, const Json &after, const Caller &caller);

// An administrator's block or unblock of an account: writes the row and publishes the change as
// any committed write is published (realtime subscribers of the row see it). False when the
// account has no row.
bool setUserBlocked(BackendContext &context, const QString &userId, bool blocked,
    const std::optional<QString> &reason = std::nullopt);

// The signed-in account calling a procedure; 401 42501 ("permission denied for function …") otherwise.
AuthUser signedInProcedureCaller(const CallContext &call, const char *procedure);
// A text parameter of a procedure, trimmed; empty when missing or null, 400 22023 when not a text.
QString procedureTextArgument(const Json &arguments, const char *name);

} // namespace backend
