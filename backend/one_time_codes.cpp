/*
 * Issues mailed codes and tracks them in a table with one row per address and purpose. A row
 * starts out waiting with a code hash, and a successful check clears the hash and stamps
 * verified_at, which turns the same row into a proof. Taking the proof deletes the row. Issuing
 * again overwrites the row in either state, so an address holds at most one code or proof per
 * purpose.
 */
#include "one_time_codes.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace backend {

namespace {

QString purposeName(CodePurpose purpose)
{
    switch (purpose) {
    case CodePurpose::signup:
        return QStringLiteral("signup");
    case CodePurpose::invite:
        return QStringLiteral("invite");
    case CodePurpose::passwordReset:
        return QStringLiteral("password_reset");
    case CodePurpose::emailChange:
        return QStringLiteral("email_change");
    }
    return {};
}

// Both issue and check hash through here with the address as given, so the two calls have to spell
// it alike for a code to match.
QString codeHash(const QString &email, const QString &code)
{
    // The address salts the hash, so equal codes of two addresses differ in the table.
    return QString::fromLatin1(
        QCryptographicHash::hash((email + u'\n' + code).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The message is sent as a JSON object with a single "error" field, and issue throws the result.
HttpError functionError(int status, const QString &message)
{
    return HttpError {HttpResponse::json(status, Json {{"error", toStd(message)}})};
}

} // namespace

OneTimeCodes::OneTimeCodes(BackendContext &context) : m_context(context)
{
    // The primary key is what makes the later INSERT OR REPLACE overwrite the earlier code.
    // code_hash may be null because null marks a used code.
    m_context.store().database().exec(
        "CREATE TABLE IF NOT EXISTS auth_codes (email TEXT NOT NULL, purpose TEXT NOT NULL, "
        "user_id TEXT NOT NULL, code_hash TEXT, expires_at INTEGER NOT NULL, attempts INTEGER NOT NULL "
        "DEFAULT 0, sent_at INTEGER NOT NULL, verified_at INTEGER, PRIMARY KEY (email, purpose))");
}

QString OneTimeCodes::issue(const QString &email, CodePurpose purpose, const QString &userId)
{
    core::Database &db = m_context.store().database();
    const qint64 now = m_context.nowSeconds();
    core::Statement last = db.prepare("SELECT sent_at FROM auth_codes WHERE email = ?1 AND purpose = ?2");
    last.bind(1, email).bind(2, purposeName(purpose));
    // With a code sent at 1000, a request at 1059 is refused and one at 1060 goes through. The
    // wait also holds after the code was checked, until its proof is taken and the row is gone.
    if (last.step() && now - last.columnInt64(0) < resendIntervalSeconds)
        throw functionError(429, QStringLiteral("Please wait a minute before requesting another code."));

    // The system generator gives 0 to 999999, and padding keeps six digits: 42 becomes "000042".
    const QString code
        = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    const qint64 lifetime = purpose == CodePurpose::invite ? inviteLifetimeSeconds : lifetimeSeconds;
    // Replacing the row sets attempts back to 0 and clears verified_at, so a new code also
    // discards an unused proof of the same purpose.
    core::Statement put = db.prepare("INSERT OR REPLACE INTO auth_codes (email, purpose, user_id, code_hash, "
                               "expires_at, attempts, sent_at, verified_at) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, NULL)");
    put.bind(1, email).bind(2, purposeName(purpose)).bind(3, userId).bind(4, codeHash(email, code));
    put.bind(5, now + lifetime).bind(6, now);
    put.exec();
    return code;
}

std::optional<OneTimeCodes::Checked> OneTimeCodes::check(
    const QString &email, const QString &code, std::initializer_list<CodePurpose> purposes)
{
    core::Database &db = m_context.store().database();
    const qint64 now = m_context.nowSeconds();
    // Spaces around a typed or pasted code are dropped before hashing.
    const QString hash = codeHash(email, code.trimmed());
    bool waiting = false;
    // The purposes are tried in the order given and the first match wins, leaving codes of the
    // other purposes waiting.
    for (const CodePurpose purpose : purposes) {
        core::Statement find = db.prepare("SELECT user_id, code_hash, expires_at, attempts FROM auth_codes "
                                    "WHERE email = ?1 AND purpose = ?2 AND code_hash IS NOT NULL");
        find.bind(1, email).bind(2, purposeName(purpose));
        if (!find.step())
            continue;
        // A code is still good in the second it expires: with expires_at 1600 it passes at 1600
        // and not at 1601. After five misses even the right code is skipped.
        if (find.columnInt64(2) < now || find.columnInt64(3) >= maxAttempts)
            continue;
        // Set before the comparison, so a wrong guess at a live code can be told from there being
        // no live code.
        waiting = true;
        if (find.columnText(1) != hash)
            continue;
        const QString userId = find.columnText(0);
        // Clearing the hash makes the code single use, since the search above wants a hash. The
        // row stays behind as the proof.
        core::Statement use = db.prepare("UPDATE auth_codes SET code_hash = NULL, verified_at = ?3 "
                                   "WHERE email = ?1 AND purpose = ?2");
        use.bind(1, email).bind(2, purposeName(purpose)).bind(3, now);
        use.exec();
        return Checked {purpose, userId};
    }
    // The count also rises for waiting codes of purposes that were not asked for. When no live
    // code was found, nothing is written.
    if (waiting) {
        core::Statement miss = db.prepare(
            "UPDATE auth_codes SET attempts = attempts + 1 WHERE email = ?1 AND code_hash IS NOT NULL");
        miss.bind(1, email);
        miss.exec();
    }
    return std::nullopt;
}

// Shared by takeProof and hasProof, so both accept exactly the same rows and differ only in
// whether the row is removed.
bool OneTimeCodes::proof(CodePurpose purpose, const QString &email, const QString &userId, bool take)
{
    core::Database &db = m_context.store().database();
    // At 10000 the oldest accepted check is 9100, and a proof verified at exactly 9100 still
    // counts.
    const qint64 oldest = m_context.nowSeconds() - proofSeconds;
    // Only fixed text goes into the statement; the address or user id is bound as a value.
    const QString where = email.isEmpty() ? QStringLiteral("user_id = ?1") : QStringLiteral("email = ?1");
    core::Statement statement = db.prepare((take ? QStringLiteral("DELETE FROM auth_codes WHERE ")
                                           : QStringLiteral("SELECT 1 FROM auth_codes WHERE "))
        + where + QStringLiteral(" AND purpose = ?2 AND code_hash IS NULL AND verified_at >= ?3"));
    statement.bind(1, email.isEmpty() ? userId : email).bind(2, purposeName(purpose)).bind(3, oldest);
    if (!take)
        return statement.step();
    statement.exec();
    // Finding and removing the proof is one DELETE, so one proof cannot satisfy two takes. The
    // count has to be read before another statement changes rows.
    return db.changes() > 0;
}

bool OneTimeCodes::takeProof(CodePurpose purpose, const QString &email, const QString &userId)
{
    return proof(purpose, email, userId, true);
}

bool OneTimeCodes::hasProof(CodePurpose purpose, const QString &email, const QString &userId)
{
    return proof(purpose, email, userId, false);
}

// Goes by user id, so it reaches the rows of every address the user was issued codes for.
void OneTimeCodes::forgetUser(const QString &userId)
{
    core::Statement forget = m_context.store().database().prepare("DELETE FROM auth_codes WHERE user_id = ?1");
    forget.bind(1, userId);
    forget.exec();
}

} // namespace backend
