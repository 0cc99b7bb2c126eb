/*
 * Wires access control into the application: services into the registry, then two pages into the
 * router. The services build on each other, from the backend client through the remote data source
 * and the repository to the use cases and the bloc. The objects hold plain references to what they
 * use, so the shared pointers of those dependencies travel with them. The pages follow the same
 * rule by tying the pointers to their own destruction.
 */
#include "features/access_control/access_control_module.h"

#include "config/router/router.h"
#include "core/registration_support.h"
#include "core/session/user_session.h"
#include "features/access_control/data/datasources/access_control_remote_data_source.h"
#include "features/access_control/data/repositories/access_control_repository_impl.h"
#include "features/access_control/domain/usecases/access_control_use_cases.h"
#include "features/access_control/presentation/controllers/access_control_bloc.h"
#include "features/access_control/presentation/pages/team_management_page.h"
#include "features/access_control/presentation/pages/user_access_page.h"
#include "features/auth/presentation/controllers/team_bloc.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/sync/presentation/controllers/sync_bloc.h"
#include "store/backend_client.h"
#include "store/vadar_repository.h"

namespace access_control {

using core::keepingDependencies;
using core::registeredAs;

namespace {

QCoro::Task<> accessControlInitializeDependencies(core::ServiceRegistry &registry)
{
    // The lambdas below are stored in the registry and run later, after this function has ended.
    // They copy this pointer, so the registry must still be at the same address then.
    core::ServiceRegistry *r = &registry;
    {
        // The data source stores only a reference to the client, so the client's pointer is handed
        // over together with it.
        auto client = registry.get<store::BackendClient>();
        registry.registerSingleton<access_control::AccessControlRemoteDataSource>(
            keepingDependencies<access_control::AccessControlRemoteDataSource>(
                std::make_unique<access_control::AccessControlRemoteDataSourceImpl>(*client), client));
    }
    {
        // Resolves the data source registered in the block above, so the two blocks cannot change
        // places.
        auto remote = registry.get<access_control::AccessControlRemoteDataSource>();
        auto store = registry.get<store::VadarRepository>();
        auto session = registry.get<core::UserSession>();
        registry.registerSingleton<access_control::AccessControlRepository>(
            keepingDependencies<access_control::AccessControlRepository>(
                std::make_unique<access_control::AccessControlRepositoryImpl>(*remote, *store, *session),
                remote, store, session));
    }
    // Registers one use case type; the std::type_identity argument carries the type, because a
    // lambda's template parameter is awkward to name in a call. The repository is looked up when
    // the use case is first built, not here.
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
    // Each run builds a new bloc from the four use cases and the session. The bloc takes them by
    // reference, hence the five pointers passed along after it.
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
    // Nothing above awaits; this statement is what makes the function a coroutine, as its return
    // type requires.
    co_return;
}

} // namespace

QCoro::Task<> AccessControlModule::registerServices(core::ServiceRegistry &registry)
{
    co_await accessControlInitializeDependencies(registry);
    // The factory for the bloc comes from the call above. The /user-access route asks for this
    // shared instance, not for a bloc of its own.
    core::registerSharedInstance<AccessControlBloc>(registry);
}

void AccessControlModule::registerRoutes(routing::Router &router)
{
    router.addRoute({
        .path = QStringLiteral("/team-management"),
        .name = QStringLiteral("teamManagement"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            auto team = request.registry.get<auth::TeamBloc>(core::sharedInstance());
            auto *page = new TeamManagementPage(*team, request.context, request.parent);
            // The empty slot exists for its capture: it holds the bloc as long as the connection
            // lives. QObject emits destroyed from its own destructor, after the page's destructor
            // has run, so the page can still use its reference while it is torn down.
            QObject::connect(page, &QObject::destroyed, [team] {});
            return page;
        },
    });
    // The member whose access is edited comes with the navigation.
    router.addRoute({
        .path = QStringLiteral("/user-access"),
        .name = QStringLiteral("userAccess"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            auto access = request.registry.get<AccessControlBloc>(core::sharedInstance());
            auto properties = request.registry.get<catalogue::PropertyBloc>();
            auto sync = request.registry.get<SyncBloc>();
            // The page is built around this user, which is why the route lists core::User under
            // requiredExtras and names /team-management as the fallback.
            const core::User member = request.route.extra.value<core::User>();
            auto *page
                = new UserAccessPage(*access, *properties, *sync, member, request.context, request.parent);
            // One tuple holds all three blocs until the page is gone, for the same reason as on
            // the team page.
            QObject::connect(
                page, &QObject::destroyed, [kept = std::make_tuple(access, properties, sync)] {});
            return page;
        },
        .requiredExtras = {routing::RequiredExtra::of<core::User>()},
        .extrasFallback = QStringLiteral("/team-management"),
    });
}

} // namespace access_control
