#include "features/access_control/access_control_module.h"

#include "core/registration_support.h"
#include "core/session/user_session.h"
#include "features/access_control/data/datasources/access_control_remote_data_source.h"
#include "features/access_control/data/repositories/access_control_repository_impl.h"
#include "features/access_control/domain/usecases/access_control_use_cases.h"
#include "features/access_control/presentation/bloc/access_control_bloc.h"
#include "store/backend_client.h"
#include "store/vadar_repository.h"

namespace access_control {

using core::keepingDependencies;
using core::registeredAs;

namespace {

QCoro::Task<> accessControlInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    {
        auto client = registry.get<store::BackendClient>();
        registry.registerSingleton<access_control::AccessControlRemoteDataSource>(
            keepingDependencies<access_control::AccessControlRemoteDataSource>(
                std::make_unique<access_control::AccessControlRemoteDataSourceImpl>(*client), client));
    }
    {
        auto remote = registry.get<access_control::AccessControlRemoteDataSource>();
        auto store = registry.get<store::VadarRepository>();
        auto session = registry.get<core::UserSession>();
        registry.registerSingleton<access_control::AccessControlRepository>(
            keepingDependencies<access_control::AccessControlRepository>(
                std::make_unique<access_control::AccessControlRepositoryImpl>(*remote, *store, *session),
                remote, store, session));
    }
    const auto useCase = [r]<class UseCase>(std::type_identity<UseCase>) {
        r->registerLazySingleton<UseCase>([r] {
            auto repository = r->get<access_control::AccessControlRepository>();
            return keepingDependencies(std::make_unique<UseCase>(*repository), repository);
        });
    };
    useCase(std::type_identity<access_control::GetUserAccessRightsUseCase> {});
    useCase(std::type_identity<access_control::GrantUserAccessUseCase> {});
    useCase(std::type_identity<access_control::RevokeUserAccessUseCase> {});
    useCase(std::type_identity<access_control::GetAllAccessGrantsForTeamUseCase> {});
    registry.registerFactory<access_control::AccessControlBloc>([r] {
        auto rights = r->get<access_control::GetUserAccessRightsUseCase>();
        auto grant = r->get<access_control::GrantUserAccessUseCase>();
        auto revoke = r->get<access_control::RevokeUserAccessUseCase>();
        auto team = r->get<access_control::GetAllAccessGrantsForTeamUseCase>();
        auto session = r->get<core::UserSession>();
        return keepingDependencies(
            std::make_unique<access_control::AccessControlBloc>(*rights, *grant, *revoke, *team, *session),
            rights, grant, revoke, team, session);
    });
    co_return;
}

} // namespace

QCoro::Task<> AccessControlModule::registerServices(core::ServiceRegistry &registry)
{
    co_await accessControlInitializeDependencies(registry);
    core::registerSharedInstance<AccessControlBloc>(registry);
}

} // namespace access_control
