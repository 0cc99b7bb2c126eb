#pragma once

#include "read_model/rows/pms_ledger_read_slice.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace pms {

class PmsProjectionService;
class PmsReadRepository;

} // namespace pms
namespace pms {

// A tenant's contract history for the tenant screens, read from the store tables.
class TenantContractReads {
public:
    TenantContractReads(PmsProjectionService &projection, PmsReadRepository &repository)
        : m_projection(projection), m_repository(repository)
    {
    }

    // Every contract of the tenant (newest start first) with its agreements, payments, the
    // properties' chains and their logs; a team member sees only contracts on granted properties.
    // The empty snapshot when the tenant is unknown or not visible to the user.
    QCoro::Task<PmsReportReadSnapshot> readTenantContractSnapshot(
        bool isLandlord, QString ownerId, QString tenantId, QString userId);

private:
    PmsProjectionService &m_projection;
    PmsReadRepository &m_repository;
};

} // namespace pms
