#pragma once

#include "config/router/feature_module.h"
#include "features/reports/presentation/widgets/period_report_actions.h"

namespace core {
class UserSession;
}

namespace routing {
struct PageRequest;
}

namespace reports {

// The report road over the read model, for a page that offers reports: the properties the user may
// report on and their records, the countries and the settings in force.
ReportServices reportServices(const routing::PageRequest &request, core::UserSession *session);

// The module of the reports: their screens are sheets and menus of other pages, which take the
// report road above.
class ReportsModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("reports"); }
};

} // namespace reports
