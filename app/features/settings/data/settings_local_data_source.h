#pragma once

#include "core/clock.h"
#include "core/preferences_store.h"
#include "features/settings/data/app_settings_model.h"

#include <qcoro/qcorotask.h>

namespace settings {

class SettingsLocalDataSource {
public:
    virtual ~SettingsLocalDataSource() = default;
    virtual QCoro::Task<AppSettingsModel> getSettings() = 0;
    virtual QCoro::Task<> updateSettings(AppSettingsModel model) = 0;
    virtual QCoro::Task<> clearSettings() = 0;
};

// The document under "app_settings" of the preferences store. A document that cannot be read as
// it stands (not JSON, not an object, or keys of the wrong kind) is first copied aside under
// "app_settings.unreadable-<UTC time>", so the user's earlier text is never lost.
class SettingsLocalDataSourceImpl final : public SettingsLocalDataSource {
public:
    static constexpr const char *settingsKey = "app_settings";
    static constexpr const char *unreadableKeyPrefix = "app_settings.unreadable-";

    explicit SettingsLocalDataSourceImpl(core::PreferencesStore &store, core::Clock &clock = core::Clock::system());

    // Reads, repairs and returns the stored settings; the defaults, written, when there are none.
    // Throws PreferencesError when the store cannot be read or the defaults cannot be written.
    QCoro::Task<AppSettingsModel> getSettings() override;
    QCoro::Task<> updateSettings(AppSettingsModel model) override;
    QCoro::Task<> clearSettings() override;

private:
    void keepUnreadableCopy(const QString &text);
    void writeDocument(const AppSettingsModel &model);

    core::PreferencesStore &m_store;
    core::Clock &m_clock;
};

} // namespace settings
