/*
 * Builds two chains of services, each from repository through use case to controller, and
 * registers every link as a singleton. Each link is taken back from the registry before the next
 * is built on it, so the order within a chain is fixed. The objects hold plain references to what
 * they use, and keepingDependencies ties the owners of those dependencies to the registered
 * object.
 */
#include "features/summary/summary_module.h"

#include "core/data_change_notifier.h"
#include "core/event_bus.h"
#include "core/registration_support.h"
#include "core/session/user_session.h"
#include "features/summary/data/repositories/summary_counts_repository_impl.h"
#include "features/summary/domain/usecases/summary_use_cases.h"
#include "features/summary/presentation/controllers/summary_bloc.h"
#include "features/summary/presentation/controllers/total_summary_bloc.h"

namespace summary {

using core::keepingDependencies;
using core::registeredAs;

namespace {

// The read side and the session must be obtainable from the registry when this runs.
QCoro::Task<> totalSummaryInitializeDependencies(core::ServiceRegistry &registry)
{
    auto readSide = registry.get<summary::SummaryReadSide>();
    auto session = registry.get<core::UserSession>();
    // Registered under the interface type, the same type the lookup below asks for.
    registry.registerSingleton<summary::TotalSummaryRepository>(
        keepingDependencies<summary::TotalSummaryRepository>(
            std::make_unique<summary::SummaryCountTotalsRepositoryImpl>(*readSide, *session), readSide,
            session));
    auto repository = registry.get<summary::TotalSummaryRepository>();
    registry.registerSingleton<summary::GetTotalSummaryCountsUseCase>(keepingDependencies(
        std::make_unique<summary::GetTotalSummaryCountsUseCase>(*repository), repository));
    auto useCase = registry.get<summary::GetTotalSummaryCountsUseCase>();
    // The notifier comes from instance() and not from the registry, so it is not among the kept
    // dependencies.
    registry.registerSingleton<summary::TotalSummaryBloc>(keepingDependencies(
        std::make_unique<summary::TotalSummaryBloc>(*useCase, *session, core::DataChangeNotifier::instance()),
        useCase, session));
    co_return;
}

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
    // This controller also takes the event bus by reference, so the bus joins the kept
    // dependencies.
    registry.registerSingleton<summary::SummaryBloc>(
        keepingDependencies(std::make_unique<summary::SummaryBloc>(
                                *useCase, *session, core::DataChangeNotifier::instance(), *bus),
            useCase, session, bus));
    co_return;
}

} // namespace

QCoro::Task<> SummaryModule::registerServices(core::ServiceRegistry &registry)
{
    // The chains share the read side and the session but use nothing of each other's.
    co_await totalSummaryInitializeDependencies(registry);
    co_await summaryInitializeDependencies(registry);
}

} // namespace summary
