/*
 * Sorts a caught exception by its dynamic type, to word it for a failure message or to tell
 * whether the backend was out of reach.
 */
#include "features/auth/data/datasources/auth_errors.h"

#include "store/backend_error.h"

namespace auth {

QString errorTextForm(const std::exception &error)
{
    if (const auto *backend = dynamic_cast<const store::BackendError *>(&error))
        return backend->message();
    // For example, an own error with "No user" gives "Exception: No user".
    if (const auto *own = dynamic_cast<const core::AppException *>(&error))
        return QStringLiteral("Exception: ") + own->message();
    return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
}

bool isSocketError(const std::exception &error)
{
    const auto *backend = dynamic_cast<const store::BackendError *>(&error);
    return backend && backend->isNetworkError();
}

} // namespace auth
