#pragma once

#include "core/controller.h"
#include "core/country.h"
#include "core/session/auth_session_data_source.h"
#include "core/session/user_session.h"
#include "features/settings/domain/settings_repository.h"
#include "features/settings/presentation/controllers/settings_event.h"
#include "features/settings/presentation/controllers/settings_state.h"

#include <functional>

namespace settings {

// What the controller asks of the notification pipeline and the country list. An empty function is
// a service the registry does not hold.
struct SettingsBlocServices {
    // CountryService::getCountryByCode.
    std::function<std::optional<core::Country>(const QString &code)> countryByCode;
    // NotificationEventHandler::requestRefresh (debounced there).
    std::function<void()> requestNotificationRefresh;
    // ScheduleDueNotificationsUseCase, showing the summaries due now when asked; may throw.
    std::function<QCoro::Task<>(bool showImmediate)> scheduleDueNotifications;
    // CancelAllNotificationsUseCase; may throw.
    std::function<QCoro::Task<>()> cancelAllNotifications;
};

// The settings of the whole interface. Every change is saved before the next event starts. The base
// currency, in which amounts are recorded, changes only when the user picks one (ChangeBaseCurrency,
// or a whole UpdateSettingsEvent); a sign-in or a picked country moves the country and the display
// currency only.
class SettingsBloc final : public core::Controller<SettingsState, SettingsEvent> {
public:
    // With countryCode the first state holds that country and its default currency for display.
    SettingsBloc(SettingsBlocServices services, GetSettings &getSettings, std::optional<QString> countryCode,
        core::AuthLocalSessionDataSource &sessionData, UpdateSettings &updateSettings,
        core::UserSession &session, QObject *parent = nullptr);

protected:
    QCoro::Task<> handle(SettingsEvent event) override;

private:
    QCoro::Task<> onLoad(LoadSettings event);
    QCoro::Task<> onToggleNotifications(ToggleNotifications event);
    QCoro::Task<> applyUpdate(AppSettings next);
    // The settings an event other than LoadSettings and ToggleNotifications asks for; none when the
    // event cannot be applied (a country without a currency).
    std::optional<AppSettings> changedSettings(const SettingsEvent &event) const;
    // The settings moved to the country: its code and its default currency.
    // A country the user picks moves the recording currency with the display one; the profile's
    // country at a sign-in moves only the display currency, so amounts already recorded on this
    // device keep the currency they were recorded in.
    enum class RecordingCurrency { follows, stays };
    std::optional<AppSettings> withCountry(
        const AppSettings &settings, const QString &countryCode, RecordingCurrency recording) const;
    void emitState(SettingsState next);

    SettingsBlocServices m_services;
    GetSettings &m_getSettings;
    core::AuthLocalSessionDataSource &m_sessionData;
    UpdateSettings &m_updateSettings;
    core::UserSession &m_session;
};

} // namespace settings
