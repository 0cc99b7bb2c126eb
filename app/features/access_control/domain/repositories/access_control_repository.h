#pragma once

#include "core/failure.h"
#include "features/access_control/domain/entities/user_property_access.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <vector>

namespace access_control {

// The grants of team members, kept offline first: every change is written locally at once and
// uploaded with the offline queue.
class AccessControlRepository {
public:
    virtual ~AccessControlRepository() = default;

    // The property ids granted to the user, from the local grants.
    [[nodiscard]] virtual QCoro::Task<core::Result<QStringList>> getUserAccessRights(QString userId) = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<void>> grantUserAccess(QString propertyId, QString userId) = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<void>> revokeUserAccess(QString propertyId, QString userId) = 0;
    // The team's grants from the backend, mirrored locally; the local ones while the backend
    // cannot be read.
    [[nodiscard]] virtual QCoro::Task<core::Result<std::vector<UserPropertyAccess>>> getAllAccessGrantsForTeam(
        QString landlordId)
        = 0;
};

} // namespace access_control
