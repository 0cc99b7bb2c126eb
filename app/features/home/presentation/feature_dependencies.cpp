#include "features/home/presentation/feature_dependencies.h"

#include "core/data_change_notifier.h"
#include "core/event_bus.h"
#include "core/session/user_session.h"
#include "features/home/presentation/registration_support.h"
#include "features/summary/data/repositories/summary_counts_repository_impl.h"
#include "features/summary/domain/usecases/summary_use_cases.h"
#include "features/summary/presentation/summary_bloc.h"
#include "features/summary/presentation/total_summary_bloc.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"

namespace home {

namespace {

// One interface of the read repository, resolved to the repository itself.
template<class View>
void registerReadView(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    if (!registry.isRegistered<View>())
        registry.registerLazySingleton<View>(
            [r]() -> std::shared_ptr<View> { return r->get<pms::PmsReadRepository>(); });
}

} // namespace

// --- 1. read model ---

void readModelInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    if (!registry.isRegistered<pms::PmsProjectionService>())
        registry.registerLazySingleton<pms::PmsProjectionService>([r] {
            std::shared_ptr<store::VadarRepository> store = featureStore(*r);
            return keepingDependencies(std::make_unique<pms::PmsProjectionService>(*store), store);
        });
    if (!registry.isRegistered<pms::PmsReadRepository>())
        registry.registerLazySingleton<pms::PmsReadRepository>([r] {
            std::shared_ptr<pms::PmsProjectionService> projection = r->get<pms::PmsProjectionService>();
            return keepingDependencies(std::make_unique<pms::PmsReadRepository>(*projection), projection);
        });
    // The read repository answers the read sides of the property writes, the lease writes and the
    // counters, and the query interfaces of the pages.
    registerReadView<properties::PropertyReadSide>(registry);
    registerReadView<lease::LeaseReadSide>(registry);
    registerReadView<summary::SummaryReadSide>(registry);
    registerReadView<properties::PropertyCatalogueQuery>(registry);
    registerReadView<properties::PropertyRecordsQuery>(registry);
    registerReadView<lease::TenantListQuery>(registry);
    registerReadView<lease::ReminderQuery>(registry);
    registerReadView<lease::PaymentHistoryQuery>(registry);
    registerReadView<lease::DashboardQuery>(registry);

    const std::shared_ptr<const core::User> user = registry.get<core::UserSession>()->user();
    if (!user)
        return;
    const bool landlord = user->role == core::UserRole::landlord;
    const QString owner = landlord ? user->userId : user->createdBy.value_or(user->userId);
    registry.get<pms::PmsProjectionService>()->scheduleOwner(owner);
}

// --- 16. total summary ---

QCoro::Task<> totalSummaryInitializeDependencies(core::ServiceRegistry &registry)
{
    auto readSide = registry.get<summary::SummaryReadSide>();
    auto session = registry.get<core::UserSession>();
    registry.registerSingleton<summary::TotalSummaryRepository>(
        keepingDependencies<summary::TotalSummaryRepository>(
            std::make_unique<summary::SummaryCountTotalsRepositoryImpl>(*readSide, *session), readSide,
            session));
    auto repository = registry.get<summary::TotalSummaryRepository>();
    registry.registerSingleton<summary::GetTotalSummaryCountsUseCase>(keepingDependencies(
        std::make_unique<summary::GetTotalSummaryCountsUseCase>(*repository), repository));
    auto useCase = registry.get<summary::GetTotalSummaryCountsUseCase>();
    registry.registerSingleton<summary::TotalSummaryBloc>(keepingDependencies(
        std::make_unique<summary::TotalSummaryBloc>(*useCase, *session, core::DataChangeNotifier::instance()),
        useCase, session));
    co_return;
}

// --- 17. summary ---

QCoro::Task<> summaryInitializeDependencies(core::ServiceRegistry &registry)
{
    auto readSide = registry.get<summary::SummaryReadSide>();
    auto session = registry.get<core::UserSession>();
    registry.registerSingleton<summary::SummaryRepository>(keepingDependencies<summary::SummaryRepository>(
        std::make_unique<summary::SummaryCountsRepositoryImpl>(*readSide, *session), readSide, session));
    auto repository = registry.get<summary::SummaryRepository>();
    registry.registerSingleton<summary::GetSummaryCountsUseCase>(
        keepingDependencies(std::make_unique<summary::GetSummaryCountsUseCase>(*repository), repository));
    auto useCase = registry.get<summary::GetSummaryCountsUseCase>();
    auto bus = registry.get<core::EventBus>();
    registry.registerSingleton<summary::SummaryBloc>(
        keepingDependencies(std::make_unique<summary::SummaryBloc>(
                                *useCase, *session, core::DataChangeNotifier::instance(), *bus),
            useCase, session, bus));
    co_return;
}

QCoro::Task<> featureInitializeDependencies(core::ServiceRegistry &registry)
{
    readModelInitializeDependencies(registry);
    co_await authInitializeDependencies(registry);
    co_await guestAccountInitializeDependencies(registry);
    co_await propertyInitializeDependencies(registry);
    co_await publicListingInitializeDependencies(registry);
    co_await leaseInitializeDependencies(registry);
    co_await settingsInitializeDependencies(registry);
    co_await notificationInitializeDependencies(registry);
    co_await teamInitializeDependencies(registry);
    co_await userInitializeDependencies(registry);
    co_await adsInitializeDependencies(registry);
    co_await appVersionInitializeDependencies(registry);
    co_await accessControlInitializeDependencies(registry);
    co_await backupInitializeDependencies(registry);
    syncInitializeDependencies(registry);
    co_await totalSummaryInitializeDependencies(registry);
    co_await summaryInitializeDependencies(registry);
}

} // namespace home
