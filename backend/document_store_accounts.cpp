// The document store's accounts: users, their sessions and their refresh tokens.
#include "document_store.h"

namespace backend {

namespace {

// A guest's account has no address: NULL, not an empty text that UNIQUE would allow only once.
std::optional<QString> storedEmail(const QString &email)
{
    return email.isEmpty() ? std::nullopt : std::optional(email.toLower());
}

// Takes the columns by position, so each SELECT that feeds it must list id, email, password_hash,
// user_metadata, created_at, confirmed_at and is_anonymous in this order. The statement must stand
// on a row: callers step first and return nullopt when there is none.
AuthUser readUser(core::Statement &statement)
{
    AuthUser user;
    user.id = statement.columnText(0);
    user.email = statement.columnText(1);
    user.passwordHash = statement.columnText(2);
    user.userMetadata = Json::parse(statement.columnText(3).toStdString());
    user.createdAt = statement.columnText(4);
    user.confirmedAt = statement.columnText(5);
    user.isAnonymous = statement.columnInt64(6) != 0;
    return user;
}

} // namespace

// Finds no guest, whatever is passed: a guest's address is NULL in the table, and = is never true
// of NULL.
std::optional<AuthUser> DocumentStore::userByEmail(const QString &email)
{
    core::Statement statement = m_db.prepare(
        "SELECT id, email, password_hash, user_metadata, created_at, confirmed_at, is_anonymous "
        "FROM auth_users WHERE email = ?1");
    statement.bind(1, email.toLower());
    if (!statement.step())
        return std::nullopt;
    return readUser(statement);
}

std::optional<AuthUser> DocumentStore::userById(const QString &id)
{
    core::Statement statement = m_db.prepare(
        "SELECT id, email, password_hash, user_metadata, created_at, confirmed_at, is_anonymous "
        "FROM auth_users WHERE id = ?1");
    statement.bind(1, id);
    if (!statement.step())
        return std::nullopt;
    return readUser(statement);
}

void DocumentStore::insertUser(const AuthUser &user)
{
    core::Statement statement
        = m_db.prepare("INSERT INTO auth_users (id, email, password_hash, user_metadata, created_at, "
                       "confirmed_at, is_anonymous) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    statement.bind(1, user.id).bind(2, storedEmail(user.email)).bind(3, user.passwordHash);
    statement.bind(4, fromStd(user.userMetadata.dump())).bind(5, user.createdAt);
    // An empty time is stored as NULL, here and in updateUser.
    statement.bind(6, user.confirmedAt.isEmpty() ? std::nullopt : std::optional(user.confirmedAt));
    statement.bind(7, qint64(user.isAnonymous));
    statement.exec();
}

// Writes every field but created_at from `user`, so a caller that wants to change one field should
// start from a user read by userById or userByEmail; a field left at its default would overwrite
// the stored value. An unknown id matches no row and changes nothing.
void DocumentStore::updateUser(const AuthUser &user)
{
    core::Statement statement
        = m_db.prepare("UPDATE auth_users SET email = ?2, password_hash = ?3, "
                       "user_metadata = ?4, confirmed_at = ?5, is_anonymous = ?6 WHERE id = ?1");
    // The numbers are not those of insertUser: with created_at left out, confirmed_at is ?5 here
    // and ?6 there.
    statement.bind(1, user.id).bind(2, storedEmail(user.email)).bind(3, user.passwordHash);
    statement.bind(4, fromStd(user.userMetadata.dump()));
    statement.bind(5, user.confirmedAt.isEmpty() ? std::nullopt : std::optional(user.confirmedAt));
    statement.bind(6, qint64(user.isAnonymous));
    statement.exec();
}

void DocumentStore::deleteUser(const QString &id)
{
    // The sessions and tokens go first, so none of them is left naming a user who is gone.
    endUserSessions(id);
    core::Statement statement = m_db.prepare("DELETE FROM auth_users WHERE id = ?1");
    statement.bind(1, id);
    statement.exec();
}

void DocumentStore::endUserSessions(const QString &userId)
{
    // Tokens go before sessions, so no token is left pointing at a session that has been deleted.
    core::Statement tokens = m_db.prepare("DELETE FROM auth_refresh_tokens WHERE user_id = ?1");
    tokens.bind(1, userId);
    tokens.exec();
    core::Statement sessions = m_db.prepare("DELETE FROM auth_sessions WHERE user_id = ?1");
    sessions.bind(1, userId);
    sessions.exec();
}

// Adds a token to a session and creates the session with its first token. For example, token A
// with session S and no parent stores S and A; its successor B, with the same S and parent A, adds
// only the token.
void DocumentStore::addRefreshToken(
    const QString &token, const QString &userId, const QString &sessionId, const QString &parent)
{
    // OR IGNORE lets a later token of the same session pass: the session row already stored stays
    // as it is.
    core::Statement session
        = m_db.prepare("INSERT OR IGNORE INTO auth_sessions (id, user_id) VALUES (?1, ?2)");
    session.bind(1, sessionId).bind(2, userId);
    session.exec();
    core::Statement statement = m_db.prepare(
        "INSERT INTO auth_refresh_tokens (token, user_id, session_id, parent) VALUES (?1, ?2, ?3, ?4)");
    statement.bind(1, token).bind(2, userId).bind(3, sessionId);
    // A session's first token has no parent. It is stored as NULL, which the lookup in
    // unusedChildToken can never match.
    if (parent.isEmpty())
        statement.bind(4, nullptr);
    else
        statement.bind(4, parent);
    statement.exec();
}

// Tells whether a token already has a successor that still waits for its use. With B added as the
// child of A, asking for A gives B until useRefreshToken(B) marks it, and nullopt after that.
// Should several children be unused, which one comes back is not fixed.
std::optional<QString> DocumentStore::unusedChildToken(const QString &parent)
{
    core::Statement find
        = m_db.prepare("SELECT token FROM auth_refresh_tokens WHERE parent = ?1 AND used = 0 LIMIT 1");
    find.bind(1, parent);
    if (!find.step())
        return std::nullopt;
    return find.columnText(0);
}

// Marks a token as used and reports how it stood before the call: alreadyUsed is false the first
// time and true from then on. The row is kept rather than deleted, so a repeated token can be told
// from an unknown one, which gives nullopt. Once its session has ended, its row is gone and it
// counts as unknown too.
std::optional<DocumentStore::RefreshUse> DocumentStore::useRefreshToken(const QString &token)
{
    core::Statement find
        = m_db.prepare("SELECT user_id, session_id, used FROM auth_refresh_tokens WHERE token = ?1");
    find.bind(1, token);
    if (!find.step())
        return std::nullopt;
    RefreshUse use {find.columnText(0), find.columnText(1), find.columnInt64(2) != 0};
    if (!use.alreadyUsed) {
        core::Statement mark = m_db.prepare("UPDATE auth_refresh_tokens SET used = 1 WHERE token = ?1");
        mark.bind(1, token);
        mark.exec();
    }
    return use;
}

// Ends one session with its whole chain of tokens, while the user's other sessions stay. An
// unknown id deletes nothing.
void DocumentStore::endSession(const QString &sessionId)
{
    core::Statement tokens = m_db.prepare("DELETE FROM auth_refresh_tokens WHERE session_id = ?1");
    tokens.bind(1, sessionId);
    tokens.exec();
    core::Statement session = m_db.prepare("DELETE FROM auth_sessions WHERE id = ?1");
    session.bind(1, sessionId);
    session.exec();
}

// True from the first addRefreshToken of a session until endSession, endUserSessions or deleteUser
// removes its row.
bool DocumentStore::sessionExists(const QString &sessionId)
{
    core::Statement statement = m_db.prepare("SELECT 1 FROM auth_sessions WHERE id = ?1");
    statement.bind(1, sessionId);
    return statement.step();
}

} // namespace backend
