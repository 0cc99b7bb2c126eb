/*
 * Gives each failure kind a fixed English name that does not depend on the failure's message.
 */
#include "core/failure.h"

namespace core {

const char *failureKindName(FailureKind kind)
{
    switch (kind) {
    case FailureKind::serverFailure: return "ServerFailure";
    case FailureKind::genericFailure: return "GenericFailure";
    case FailureKind::cacheFailure: return "CacheFailure";
    case FailureKind::networkFailure: return "NetworkFailure";
    case FailureKind::permissionDeniedFailure: return "PermissionDeniedFailure";
    case FailureKind::authFailure: return "AuthFailure";
    case FailureKind::sessionExpiredFailure: return "SessionExpiredFailure";
    case FailureKind::authUnverifiedFailure: return "AuthUnverifiedFailure";
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new kind has no case.
    return "Failure";
}

} // namespace core
