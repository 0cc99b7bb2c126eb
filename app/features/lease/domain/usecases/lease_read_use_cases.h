/*
 * Thin entry points for the two lease reads, each returning the repository's task with its result
 * or failure untouched.
 */
#pragma once

#include "features/lease/domain/repositories/lease_read_repository.h"

namespace lease {

class GetLeaseUseCase {
public:
    explicit GetLeaseUseCase(LeaseReadRepository &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<std::vector<LeaseRecord>>> call(bool fromRemote = false)
    {
        return m_repository.getLease(fromRemote);
    }

private:
    // Held by reference and not owned, so the repository must outlive the use case.
    LeaseReadRepository &m_repository;
};

class GetAvailableTenantsUseCase {
public:
    explicit GetAvailableTenantsUseCase(LeaseReadRepository &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<std::vector<Tenant>>> call() { return m_repository.getAvailableTenants(); }

private:
    LeaseReadRepository &m_repository;
};

} // namespace lease
