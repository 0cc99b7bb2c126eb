/*
 * Gathers from the request's registry what a page needs to offer reports: two functions that read
 * from the repository, the session, the countries and a getter for the settings. The repository is
 * fetched without a registration check, while the countries and the settings getter are left as
 * ReportServices initialises them when their service is not registered.
 */
#include "features/reports/reports_module.h"

#include "config/router/router.h"
#include "core/registration_support.h"
#include "core/service/country_service.h"
#include "core/service_registry.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "read_model/pms_read_repository.h"

namespace reports {

ReportServices reportServices(const routing::PageRequest &request, core::UserSession *session)
{
    ReportServices services;
    std::shared_ptr<pms::PmsReadRepository> reads = request.registry.get<pms::PmsReadRepository>();
    // A report read keeps the repository it reads until it ends.
    services.selectable = [reads](bool landlord, QString owner, QString user) {
        return reads->getReportSelectableProperties(landlord, std::move(owner), std::move(user));
    };
    services.snapshot = [reads](bool landlord, std::function<void(const QString &)> progress, QString owner,
                            QStringList ids, QString user) {
        return reads->getReportSnapshot(
            landlord, std::move(progress), std::move(owner), std::move(ids), std::move(user));
    };
    services.session = session;
    // The countries are read once, when the services are put together.
    if (request.registry.isRegistered<core::CountryService>())
        services.countries = request.registry.get<core::CountryService>()->getCountries();
    // This is a function and not a value: each call reads the bloc's state at that moment, so
    // settings changed after the page was built still reach the next report.
    if (request.registry.isRegistered<settings::SettingsBloc>(core::sharedInstance()))
        services.settings = [settings = request.registry.get<settings::SettingsBloc>(
                                 core::sharedInstance())] { return settings->state().settings; };
    return services;
}

} // namespace reports
