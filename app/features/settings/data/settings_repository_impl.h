/*
 * Declares the repository that serves settings from a local data source, held by reference, so the
 * source must outlive the repository and its running tasks.
 */
#pragma once

#include "features/settings/data/settings_local_data_source.h"
#include "features/settings/domain/settings_repository.h"

namespace settings {

class SettingsRepositoryImpl final : public SettingsRepository {
public:
    explicit SettingsRepositoryImpl(SettingsLocalDataSource &local) : m_local(local) { }

    QCoro::Task<AppSettings> getSettings() override;
    QCoro::Task<> updateSettings(AppSettings settings) override;

private:
    SettingsLocalDataSource &m_local;
};

} // namespace settings
