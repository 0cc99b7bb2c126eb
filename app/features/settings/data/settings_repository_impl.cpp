/*
 * Converts between the domain value and the stored model around the data source: a read keeps only
 * the AppSettings part, an update wraps it.
 */
#include "features/settings/data/settings_repository_impl.h"

namespace settings {

QCoro::Task<AppSettings> SettingsRepositoryImpl::getSettings()
{
    co_return AppSettings(co_await m_local.getSettings());
}

QCoro::Task<> SettingsRepositoryImpl::updateSettings(AppSettings settings)
{
    co_await m_local.updateSettings(AppSettingsModel(settings));
}

} // namespace settings
