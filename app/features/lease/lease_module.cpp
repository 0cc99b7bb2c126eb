#include "features/lease/lease_module.h"

#include "core/registration_support.h"
#include "core/session/user_session.h"
#include "features/lease/data/datasources/lease_remote_data_source_impl.h"
#include "features/lease/data/lease_read_side.h"
#include "features/lease/data/repositories/lease_repository_impl.h"
#include "store/backend_client.h"
#include "store/vadar_repository.h"

namespace lease {

using core::keepingDependencies;
using core::registeredAs;

namespace {

QCoro::Task<> leaseInitializeDependencies(core::ServiceRegistry &registry)
{
    {
        auto client = registry.get<store::BackendClient>();
        registry.registerSingleton<lease::LeaseRemoteDataSourceImpl>(
            keepingDependencies(std::make_unique<lease::LeaseRemoteDataSourceImpl>(*client), client),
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
    co_return;
}

} // namespace

QCoro::Task<> LeaseModule::registerServices(core::ServiceRegistry &registry)
{
    co_await leaseInitializeDependencies(registry);
}

} // namespace lease
