/*
 * Defines how operations report an expected error: a function returns Result<T>, holding either
 * its value or a Failure with a kind and a message. The failing side builds the Failure with a
 * named factory and wraps it with fail(), and the caller tests the Result and branches on the
 * kind.
 */
#pragma once

#include <QString>

#include <expected>

namespace core {

// The value a fallible operation hands back instead of throwing.
enum class FailureKind {
    // A new kind also needs a case in failureKindName, or it is reported as plain "Failure".
    serverFailure,
    genericFailure,
    cacheFailure,
    networkFailure,
    permissionDeniedFailure,
    authFailure,
    sessionExpiredFailure,
    authUnverifiedFailure,
};

struct Failure {
    FailureKind kind = FailureKind::genericFailure;
    QString customErrorMessage;
    // Only set for authUnverifiedFailure.
    QString email;

    static Failure server(QString message) { return {FailureKind::serverFailure, std::move(message), {}}; }
    static Failure generic(QString message) { return {FailureKind::genericFailure, std::move(message), {}}; }
    static Failure cache(QString message) { return {FailureKind::cacheFailure, std::move(message), {}}; }
    static Failure network(QString message) { return {FailureKind::networkFailure, std::move(message), {}}; }
    static Failure permissionDenied(QString message)
    {
        return {FailureKind::permissionDeniedFailure, std::move(message), {}};
    }
    static Failure auth(QString message) { return {FailureKind::authFailure, std::move(message), {}}; }
    static Failure sessionExpired(QString message)
    {
        return {FailureKind::sessionExpiredFailure, std::move(message), {}};
    }
    // AuthUnverifiedFailure.forEmail
    static Failure authUnverifiedForEmail(QString email, QString message)
    {
        return {FailureKind::authUnverifiedFailure, std::move(message), std::move(email)};
    }

    // A session-expired failure is also an auth failure.
    bool isAuthFailure() const
    {
        return kind == FailureKind::authFailure || kind == FailureKind::sessionExpiredFailure;
    }

    // Compares the kind, the message and the email, so two failures of one kind with different
    // messages are unequal.
    bool operator==(const Failure &) const = default;
};

const char *failureKindName(FailureKind kind);

template <class T>
using Result = std::expected<T, Failure>;

// The wrapper names no value type, so the same return statement converts to a Result<T> of
// whatever T the function returns.
inline std::unexpected<Failure> fail(Failure failure)
{
    return std::unexpected<Failure>(std::move(failure));
}

} // namespace core
