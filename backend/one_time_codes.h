#pragma once

#include "backend_context.h"

#include <optional>

namespace backend {

// What a code proves once it is checked.
enum class CodePurpose { signup, invite, passwordReset, emailChange };

// Six-digit codes mailed to an address: random, kept only as a hash, single use, expiring, with a
// limit on sending (one per address and purpose a minute) and on wrong guesses (five, then the code
// is void). A checked code leaves a short-lived proof that the step after it (a new password, an
// invited member's first password) needs and uses up.
class OneTimeCodes {
public:
    static constexpr qint64 lifetimeSeconds = 600;
    static constexpr qint64 inviteLifetimeSeconds = 72 * 3600;
    static constexpr qint64 resendIntervalSeconds = 60;
    static constexpr int maxAttempts = 5;
    // How long a checked code allows the step that follows it.
    static constexpr qint64 proofSeconds = 900;

    explicit OneTimeCodes(BackendContext &context);

    // A fresh code for the address and purpose, replacing an earlier one; refused (429) within the
    // resend interval of the last one.
    QString issue(const QString &email, CodePurpose purpose, const QString &userId);

    struct Checked {
        CodePurpose purpose;
        QString userId;
    };
    // Checks a code against the address's waiting codes of these purposes; a match is used up and
    // leaves its proof. A wrong code counts against every waiting code of the address.
    std::optional<Checked> check(
        const QString &email, const QString &code, std::initializer_list<CodePurpose> purposes);

    // Uses up the proof of a checked code for the address (or the user, when the e-mail is empty);
    // false when there is none or it ran out.
    bool takeProof(CodePurpose purpose, const QString &email, const QString &userId = {});
    // Whether such a proof is waiting, without using it.
    bool hasProof(CodePurpose purpose, const QString &email, const QString &userId = {});

    // Drops every code and proof of the user (a removed account).
    void forgetUser(const QString &userId);

private:
    bool proof(CodePurpose purpose, const QString &email, const QString &userId, bool take);

    BackendContext &m_context;
};

} // namespace backend
