/*
 * Registers the lease data objects in the service registry, in three steps. The first builds the
 * remote source and the lease repository at once, so the services it fetches must be registered
 * before this module. The other two add mostly factories that run on first request and look up
 * what the first step registered, the remote source by the name "remote". Objects that take plain
 * references or pointers are wrapped by keepingDependencies together with the shared pointers
 * behind them.
 */
#include "features/lease/lease_module.h"

#include "core/registration_support.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/lease/data/contract_finance_query_impl.h"
#include "features/lease/data/datasources/lease_remote_data_source_impl.h"
#include "features/lease/data/lease_ledger_read_side.h"
#include "features/lease/data/lease_read_side.h"
#include "features/lease/data/repositories/lease_reads.h"
#include "features/lease/data/repositories/lease_repository_impl.h"
#include "store/backend_client.h"
#include "store/receive_progress.h"
#include "store/vadar_repository.h"

namespace lease {

using core::keepingDependencies;
using core::registeredAs;

namespace {

QCoro::Task<> leaseInitializeDependencies(core::ServiceRegistry &registry)
{
    {
        auto client = registry.get<store::BackendClient>();
        // Progress reporting is optional: without a registered ReceiveProgress the source is given
        // a null pointer.
        auto progress = registry.isRegistered<store::ReceiveProgress>()
            ? registry.get<store::ReceiveProgress>()
            : nullptr;
        registry.registerSingleton<lease::LeaseRemoteDataSourceImpl>(
            keepingDependencies(std::make_unique<lease::LeaseRemoteDataSourceImpl>(*client, progress.get()),
                client, progress),
            QStringLiteral("remote"));
    }
    {
        auto session = registry.get<core::UserSession>();
        auto store = registry.get<store::VadarRepository>();
        auto readSide = registry.get<lease::LeaseReadSide>();
        registry.registerSingleton<lease::LeaseRepositoryImpl>(
            keepingDependencies(std::make_unique<lease::LeaseRepositoryImpl>(*session, *store, *readSide),
                session, store, readSide));
    }
    // Nothing is awaited above; this statement is what makes the function a coroutine, as its Task
    // return type needs.
    co_return;
}

// The lease commands: the writes and reads under their interfaces.
void leaseCommandsInitializeDependencies(core::ServiceRegistry &registry)
{
    // The factories run after this function has returned, so they capture a pointer to the
    // registry, which must still exist when they are called.
    core::ServiceRegistry *r = &registry;
    // Writes go through the LeaseRepositoryImpl registered by the first step; no second repository
    // is built for them.
    registry.registerLazySingleton<lease::LeaseWriteRepository>(
        [r] { return registeredAs<lease::LeaseWriteRepository>(r->get<lease::LeaseRepositoryImpl>()); });
    registry.registerLazySingleton<lease::LeaseReadRepository>([r] {
        auto session = r->get<core::UserSession>();
        auto store = r->get<store::VadarRepository>();
        auto readSide = r->get<lease::LeaseLedgerReadSide>();
        auto remote = r->get<lease::LeaseRemoteDataSourceImpl>(QStringLiteral("remote"));
        return keepingDependencies<lease::LeaseReadRepository>(
            std::make_unique<lease::LeaseReads>(*session, *store, *readSide, remote.get()), session, store,
            readSide, remote);
    });
}

// The ledger rows' reader and the contract finances.
void ledgerInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    // This builds a LeaseReads of its own, separate from the one behind LeaseReadRepository, so
    // state kept inside one instance would not be seen by the other.
    registry.registerLazySingleton<lease::LedgerDataQuery>([r] {
        auto session = r->get<core::UserSession>();
        auto store = r->get<store::VadarRepository>();
        auto readSide = r->get<lease::LeaseLedgerReadSide>();
        auto remote = r->get<lease::LeaseRemoteDataSourceImpl>(QStringLiteral("remote"));
        return keepingDependencies<lease::LedgerDataQuery>(
            std::make_unique<lease::LeaseReads>(*session, *store, *readSide, remote.get()), session, store,
            readSide, remote);
    });
    // The implementation receives the shared pointers themselves, so keepingDependencies is not
    // needed here.
    registry.registerLazySingleton<lease::ContractFinanceQuery>([r] {
        return std::make_shared<lease::ContractFinanceQueryImpl>(
            r->get<store::VadarRepository>(), r->get<lease::LeaseReadSide>(), r->get<core::UserSession>());
    });
}

} // namespace

QCoro::Task<> LeaseModule::registerServices(core::ServiceRegistry &registry)
{
    // Awaited before the factories are added, so whatever they look up from this step is there by
    // the time one can run.
    co_await leaseInitializeDependencies(registry);
    leaseCommandsInitializeDependencies(registry);
    ledgerInitializeDependencies(registry);
}

} // namespace lease
