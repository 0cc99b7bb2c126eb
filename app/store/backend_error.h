#pragma once

#include "core/app_exception.h"
#include "core/failure.h"
#include "core/json_utils.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace store {

// Which part of the backend answered; auth, storage and functions write their errors in other forms
// than the REST interface.
enum class BackendService {
    auth,
    rest,
    storage,
    functions,
};

// What the backend client throws: an answer with status 400 or more, or no answer at all (status 0,
// code "timeout" or "network"). Carries the backend's code, message, details and hint.
class BackendError : public core::AppException {
public:
    BackendError(BackendService service, int status, QString code, const QString &message,
        QString details = {}, QString hint = {}, core::OrderedJson body = nullptr);

    // The error of a received answer, read from its body.
    static BackendError fromResponse(BackendService service, int status, const QByteArray &body);
    // No answer: time-outs get the code "timeout", anything else "network".
    static BackendError networkError(BackendService service, const QString &errorText, bool timedOut);

    BackendService service() const { return m_service; }
    int status() const { return httpStatus(); }
    const QString &details() const { return m_details; }
    const QString &hint() const { return m_hint; }
    // The decoded body: JSON when it was JSON, else its text; null when empty or no answer.
    const core::OrderedJson &body() const { return m_body; }

    bool isNetworkError() const { return httpStatus() == 0; }
    bool isTimeout() const { return isNetworkError() && code() == QLatin1String("timeout"); }

    // "BackendError(409, 23505): message"; never holds request data such as tokens.
    QString description() const;

private:
    BackendService m_service;
    QString m_details;
    QString m_hint;
    core::OrderedJson m_body;
};

// For repositories: no answer is a network failure, 401 an auth failure, the database's refusal
// (42501) a permission failure, anything else a server failure; the message is the backend's.
core::Failure backendFailure(const BackendError &error);

// A backend error's description, another exception's message; "unknown error" for none.
QString backendErrorText(const std::exception_ptr &error);

} // namespace store
