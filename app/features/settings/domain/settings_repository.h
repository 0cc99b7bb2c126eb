/*
 * Defines how settings are read and stored without saying where: an abstract repository and two
 * one-call wrappers over it. The wrappers hold it by reference, so it must outlive them.
 */
#pragma once

#include "features/settings/domain/app_settings.h"

#include <qcoro/qcorotask.h>

namespace settings {

// Plain values: a failure of the preferences store reaches the caller as an exception.
class SettingsRepository {
public:
    virtual ~SettingsRepository() = default;
    virtual QCoro::Task<AppSettings> getSettings() = 0;
    virtual QCoro::Task<> updateSettings(AppSettings settings) = 0;
};

class GetSettings {
public:
    explicit GetSettings(SettingsRepository &repository) : m_repository(repository) { }
    QCoro::Task<AppSettings> call() { return m_repository.getSettings(); }

private:
    SettingsRepository &m_repository;
};

class UpdateSettings {
public:
    explicit UpdateSettings(SettingsRepository &repository) : m_repository(repository) { }
    // Passed by value, because a coroutine would keep a reference parameter as a mere reference,
    // which could dangle once it suspends.
    QCoro::Task<> call(AppSettings settings) { return m_repository.updateSettings(std::move(settings)); }

private:
    SettingsRepository &m_repository;
};

} // namespace settings
