/*
 * Hands out the session and the application's controllers, fetching each controller from the
 * registry on its first read and keeping it in a slot. Later reads return the same object, and the
 * destructor closes whatever was fetched. The registry is held by reference and must outlive the
 * reads. A new controller needs a slot, a getter, a line in the destructor and a term in
 * obtainedCount.
 */
#include "features/home/presentation/app_bloc_providers.h"

#include "core/service/breadcrumb_bloc.h"
#include "core/session/user_session.h"
#include "features/access_control/presentation/bloc/access_control_bloc.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/auth/presentation/team/team_bloc.h"
#include "features/backup/presentation/backup_bloc.h"
#include "features/settings/presentation/settings_bloc.h"
#include "features/summary/presentation/summary_bloc.h"
#include "features/summary/presentation/total_summary_bloc.h"
#include "features/sync/presentation/bloc/sync_bloc.h"
#include "features/users/presentation/user_bloc.h"

namespace home {

namespace {

// Fills the slot on the first read only. The result is dereferenced unchecked, so T must be
// registered before its getter is called.
template<class T>
T &providedController(core::ServiceRegistry &registry, std::shared_ptr<T> &slot)
{
    if (!slot)
        slot = registry.get<T>();
    return *slot;
}

// Closes explicitly because other owners may still hold the controller, and dropping this pointer
// alone would not stop it. A slot that was never filled is skipped.
template<class T>
void closeProvided(std::shared_ptr<T> &slot)
{
    if (slot)
        slot->close();
    slot.reset();
}

} // namespace

AppBlocProviders::AppBlocProviders(core::ServiceRegistry &registry)
    : m_registry(registry), m_session(registry.get<core::UserSession>())
{
}

// The order is fixed by this list, not by which controller was read first. The session is released
// but not closed. References handed out earlier must not be used afterwards.
AppBlocProviders::~AppBlocProviders()
{
    // In the reverse order of the providers.
    closeProvided(m_backup);
    closeProvided(m_breadcrumb);
    closeProvided(m_totalSummary);
    closeProvided(m_summary);
    closeProvided(m_sync);
    closeProvided(m_user);
    closeProvided(m_accessControl);
    closeProvided(m_settings);
    closeProvided(m_team);
    closeProvided(m_auth);
}

core::UserSession &AppBlocProviders::userSession()
{
    return *m_session;
}
auth::AuthBloc &AppBlocProviders::authBloc()
{
    return providedController(m_registry, m_auth);
}
auth::TeamBloc &AppBlocProviders::teamBloc()
{
    return providedController(m_registry, m_team);
}

// Does not use providedController, since the controller takes a parameter and needs a first event.
// The empty slot also marks that LoadSettings is still to be sent, so later reads do not load
// again.
settings::SettingsBloc &AppBlocProviders::settingsBloc()
{
    if (!m_settings) {
        m_settings = m_registry.getWithParam<settings::SettingsBloc, std::optional<QString>>(std::nullopt);
        m_settings->add(settings::LoadSettings {});
    }
    return *m_settings;
}

access_control::AccessControlBloc &AppBlocProviders::accessControlBloc()
{
    return providedController(m_registry, m_accessControl);
}
users::UserBloc &AppBlocProviders::userBloc()
{
    return providedController(m_registry, m_user);
}
SyncBloc &AppBlocProviders::syncBloc()
{
    return providedController(m_registry, m_sync);
}
summary::SummaryBloc &AppBlocProviders::summaryBloc()
{
    return providedController(m_registry, m_summary);
}
summary::TotalSummaryBloc &AppBlocProviders::totalSummaryBloc()
{
    return providedController(m_registry, m_totalSummary);
}
core::BreadcrumbBloc &AppBlocProviders::breadcrumbBloc()
{
    return providedController(m_registry, m_breadcrumb);
}
backup::BackupBloc &AppBlocProviders::backupBloc()
{
    return providedController(m_registry, m_backup);
}

// Counts the filled slots, without the session. After authBloc(), settingsBloc() and a second
// authBloc() the result is 2.
int AppBlocProviders::obtainedCount() const
{
    return int(bool(m_auth)) + int(bool(m_team)) + int(bool(m_settings)) + int(bool(m_accessControl))
        + int(bool(m_user)) + int(bool(m_sync)) + int(bool(m_summary)) + int(bool(m_totalSummary))
        + int(bool(m_breadcrumb)) + int(bool(m_backup));
}

} // namespace home
