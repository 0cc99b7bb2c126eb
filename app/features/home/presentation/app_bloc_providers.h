#pragma once

#include "core/service_registry.h"

#include <memory>

namespace core {
class BreadcrumbBloc;
}
class SyncBloc;
namespace core {
class UserSession;
}
namespace auth {
class AuthBloc;
class TeamBloc;
} // namespace auth
namespace settings {
class SettingsBloc;
}
namespace access_control {
class AccessControlBloc;
}
namespace users {
class UserBloc;
}
namespace summary {
class SummaryBloc;
class TotalSummaryBloc;
} // namespace summary
namespace backup {
class BackupBloc;
}

namespace home {

// The user session and the application's controllers for every screen below the root. Each
// controller is obtained on its first read and closed when the providers go away; the factory-made
// ones are the instances every screen below reads.
class AppBlocProviders {
public:
    explicit AppBlocProviders(core::ServiceRegistry &registry);
    ~AppBlocProviders();
    AppBlocProviders(const AppBlocProviders &) = delete;
    AppBlocProviders &operator=(const AppBlocProviders &) = delete;

    core::UserSession &userSession();
    auth::AuthBloc &authBloc();
    auth::TeamBloc &teamBloc();
    // Made without a country and sent LoadSettings at once.
    settings::SettingsBloc &settingsBloc();
    access_control::AccessControlBloc &accessControlBloc();
    users::UserBloc &userBloc();
    SyncBloc &syncBloc();
    summary::SummaryBloc &summaryBloc();
    summary::TotalSummaryBloc &totalSummaryBloc();
    core::BreadcrumbBloc &breadcrumbBloc();
    backup::BackupBloc &backupBloc();

    // How many controllers were obtained so far.
    int obtainedCount() const;

private:
    core::ServiceRegistry &m_registry;
    std::shared_ptr<core::UserSession> m_session;
    std::shared_ptr<auth::AuthBloc> m_auth;
    std::shared_ptr<auth::TeamBloc> m_team;
    std::shared_ptr<settings::SettingsBloc> m_settings;
    std::shared_ptr<access_control::AccessControlBloc> m_accessControl;
    std::shared_ptr<users::UserBloc> m_user;
    std::shared_ptr<SyncBloc> m_sync;
    std::shared_ptr<summary::SummaryBloc> m_summary;
    std::shared_ptr<summary::TotalSummaryBloc> m_totalSummary;
    std::shared_ptr<core::BreadcrumbBloc> m_breadcrumb;
    std::shared_ptr<backup::BackupBloc> m_backup;
};

} // namespace home
