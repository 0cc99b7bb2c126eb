#pragma once

#include "core/app_exception.h"
#include "core/failure.h"

#include <exception>

namespace auth {

// A failure the remote source raises as it stands: an unconfirmed e-mail, a network failure or an
// expired session. The repository hands it on unchanged.
class FailureError : public core::AppException {
public:
    explicit FailureError(core::Failure failure)
        : core::AppException(failure.customErrorMessage), m_failure(std::move(failure))
    {
    }
    const core::Failure &failure() const { return m_failure; }

private:
    core::Failure m_failure;
};

// The secure store refused a read or write.
class SecureStoreError : public core::AppException {
public:
    explicit SecureStoreError(const core::Failure &failure) : core::AppException(failure.customErrorMessage) { }
};

// How an error reads in a failure's message: the backend client's errors as the backend worded
// them, an error of our own as "Exception: " and its message.
QString errorTextForm(const std::exception &error);

// A backend answer never came (no connection, time-out).
bool isSocketError(const std::exception &error);

} // namespace auth
