/*
 * Turns settings events into new states and stored settings. Most events reduce to a changed
 * AppSettings, which is shown first and stored after; loading and the notification switch have
 * flows of their own because they wait for further services. The object can be destroyed while a
 * task is suspended, so each flow holds a QPointer to it and checks that before touching members
 * again. Errors end up as text in the state instead of leaving these flows as exceptions.
 */
#include "features/settings/presentation/controllers/settings_bloc.h"

#include "core/app_exception.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

namespace settings {

namespace {

// The application's own exceptions carry their text in message(); others give what(), read as
// UTF-8.
QString settingsErrorText(const std::exception &error)
{
    if (const auto *app = dynamic_cast<const core::AppException *>(&error))
        return app->message();
    return QString::fromUtf8(error.what());
}

// Handed to copyWith as a callable that yields no error, which is different from handing over no
// callable.
std::optional<QString> noSettingsError()
{
    return std::nullopt;
}

} // namespace

SettingsBloc::SettingsBloc(SettingsBlocServices services, GetSettings &getSettings,
    std::optional<QString> countryCode, core::AuthLocalSessionDataSource &sessionData,
    UpdateSettings &updateSettings, core::UserSession &session, QObject *parent)
    : Controller(SettingsState {}, parent), m_services(std::move(services)), m_getSettings(getSettings),
      m_sessionData(sessionData), m_updateSettings(updateSettings), m_session(session)
{
    // Gives the first state the country's currency before anything is loaded. Nothing is stored
    // here, and an absent, empty or unusable code leaves the defaults.
    if (countryCode && !countryCode->isEmpty()) {
        if (std::optional<AppSettings> moved
            = withCountry(state().settings, *countryCode, RecordingCurrency::stays)) {
            SettingsState first = state();
            first.settings = *moved;
            setState(first);
        }
    }
}

// Drops a state equal to the current one, so setState runs only for a real change.
void SettingsBloc::emitState(SettingsState next)
{
    if (next == state())
        return;
    setState(std::move(next));
}

// Selects the country and its default currency for display; the recording currency moves only with
// follows. From ETB to a country using USD, stays gives display USD and recording ETB, follows
// gives USD for both. Without a usable country the result is empty and callers change nothing.
std::optional<AppSettings> SettingsBloc::withCountry(
    const AppSettings &settings, const QString &countryCode, RecordingCurrency recording) const
{
    // An unset lookup service counts as an unknown country.
    const std::optional<core::Country> country
        = m_services.countryByCode ? m_services.countryByCode(countryCode) : std::nullopt;
    // The empty list has to be ruled out before defaultCurrency() is asked for below.
    if (!country || country->currencies.isEmpty()) {
        qWarning().noquote() << "Settings: no default currency for the country" << countryCode;
        return std::nullopt;
    }
    const QString currency = country->defaultCurrency().code;
    AppSettings::Changes changes {.selectedCountryCode = countryCode, .selectedCurrencyCode = currency};
    if (recording == RecordingCurrency::follows)
        changes.baseCurrencyCode = currency;
    return settings.copyWith(changes);
}

// An event that yields no settings, such as an unknown country, ends here with neither a new state
// nor a write.
QCoro::Task<> SettingsBloc::handle(SettingsEvent event)
{
    if (auto *load = std::get_if<LoadSettings>(&event)) {
        co_await onLoad(*load);
        co_return;
    }
    if (auto *toggle = std::get_if<ToggleNotifications>(&event)) {
        co_await onToggleNotifications(std::move(*toggle));
        co_return;
    }
    if (std::optional<AppSettings> next = changedSettings(event))
        co_await applyUpdate(std::move(*next));
}

// Computes the settings an event asks for without emitting or storing them. Choosing a base
// currency sets the display currency too, while choosing a display currency leaves the base alone.
// Days are clamped to 1..15, so 0 becomes 1 and 40 becomes 15.
std::optional<AppSettings> SettingsBloc::changedSettings(const SettingsEvent &event) const
{
    const AppSettings &current = state().settings;
    // The lambda is compiled for every event type, so the last branch is needed even for those
    // that handle() takes itself.
    return std::visit(
        [&]<class E>(const E &change) -> std::optional<AppSettings> {
            if constexpr (std::is_same_v<E, UpdateSettingsEvent>)
                return change.settings;
            else if constexpr (std::is_same_v<E, ToggleCalendarType>)
                return current.copyWith({.useEthiopianCalendar = !current.useEthiopianCalendar});
            else if constexpr (std::is_same_v<E, ChangeLanguage>)
                return current.copyWith({.preferredLanguage = change.languageCode});
            else if constexpr (std::is_same_v<E, ChangeThemeMode>)
                return current.copyWith({.themeMode = change.themeMode});
            else if constexpr (std::is_same_v<E, ChangeThemeColor>)
                return current.copyWith(
                    {.primaryColorLight = change.lightColor, .primaryColorDark = change.darkColor});
            else if constexpr (std::is_same_v<E, ChangeExactAccentColor>)
                return current.copyWith({.pinExactPrimary = change.pinExactPrimary});
            else if constexpr (std::is_same_v<E, ChangePropertyCardAccents>)
                return current.copyWith({.propertyCardAccents = change.enabled});
            else if constexpr (std::is_same_v<E, ChangeDisplayCurrency>)
                return current.copyWith({.selectedCurrencyCode = change.currencyCode});
            else if constexpr (std::is_same_v<E, ChangeBaseCurrency>)
                return current.copyWith(
                    {.selectedCurrencyCode = change.currencyCode, .baseCurrencyCode = change.currencyCode});
            else if constexpr (std::is_same_v<E, ChangeBaseCountry>)
                return withCountry(current, change.countryCode, RecordingCurrency::follows);
            else if constexpr (std::is_same_v<E, ChangeDueSoonDays>)
                return current.copyWith({.dueSoonDays = std::clamp(change.days, 1, 15)});
            else if constexpr (std::is_same_v<E, ChangePropertyCardStyle>)
                return current.copyWith({.propertyCardStyle = change.style});
            else if constexpr (std::is_same_v<E, ChangeFont>)
                return current.copyWith({.font = change.font});
            else
                return std::nullopt;
        },
        event);
}

// Shows the new settings at once and stores them afterwards. If storing fails, they stay in the
// state together with the error.
QCoro::Task<> SettingsBloc::applyUpdate(AppSettings next)
{
    QPointer<SettingsBloc> self(this);
    // Must be worked out before emitState, after which the state already holds the new days.
    const bool dueSoonChanged = next.dueSoonDays != state().settings.dueSoonDays;
    const SettingsState saving = state().copyWith(next, true, noSettingsError);
    emitState(saving);
    std::optional<QString> failure;
    try {
        co_await m_updateSettings.call(next);
    } catch (const std::exception &error) {
        failure = settingsErrorText(error);
    }
    // Checked before both outcomes, since each of them uses members.
    if (!self)
        co_return;
    if (failure) {
        emitState(saving.copyWith(std::nullopt, false, [&] { return failure; }));
        co_return;
    }
    emitState(saving.copyWith(std::nullopt, false));
    // Runs only after a successful write. Going from 3 to 5 days asks for a refresh if
    // notifications are on; asking for 40 when 15 is already set does not, as the clamped value is
    // unchanged.
    if (dueSoonChanged && next.notificationsEnabled && m_services.requestNotificationRefresh)
        m_services.requestNotificationRefresh();
}

// Flips the flag in the state, stores it, then schedules or cancels. A failure at any of these
// waits takes the flag in the state back.
QCoro::Task<> SettingsBloc::onToggleNotifications(ToggleNotifications event)
{
    QPointer<SettingsBloc> self(this);
    // Remembered before the flip, as it later decides between scheduling and cancelling and is the
    // value to return to.
    const bool wasEnabled = state().settings.notificationsEnabled;
    const AppSettings next = state().settings.copyWith({.notificationsEnabled = !wasEnabled});
    emitState(state().copyWith(next));
    std::optional<QString> failure;
    try {
        co_await m_updateSettings.call(next);
        if (!wasEnabled) {
            qInfo().noquote() << "Settings: Notifications enabled - scheduling notifications";
            if (m_services.scheduleDueNotifications)
                co_await m_services.scheduleDueNotifications(event.showImmediate);
        } else {
            qInfo().noquote() << "Settings: Notifications disabled - cancelling all notifications";
            if (m_services.cancelAllNotifications)
                co_await m_services.cancelAllNotifications();
        }
    } catch (const std::exception &error) {
        failure = settingsErrorText(error);
    }
    // Called even when the controller is gone, because the event lives in the coroutine's frame.
    // The check of self comes after it, as the callback itself might destroy the controller.
    if (event.finished)
        event.finished(!failure);
    if (!self || !failure)
        co_return;
    qWarning().noquote() << "Error in notification toggle: " + *failure;
    // Built from the present state, not from the earlier copy, so other settings changed during
    // the waits survive and only this flag goes back.
    const AppSettings restored = state().settings.copyWith({.notificationsEnabled = wasEnabled});
    const QString message = QStringLiteral("Failed to update notification settings: ") + *failure;
    emitState(state().copyWith(restored, std::nullopt, [&] { return std::optional<QString>(message); }));
}

// Reads the stored settings and, where the profile's country should apply, moves them to it before
// showing them. The state changes only at the start and the end, so no half-finished result is
// seen.
QCoro::Task<> SettingsBloc::onLoad(LoadSettings event)
{
    QPointer<SettingsBloc> self(this);
    emitState(state().copyWith(std::nullopt, true, noSettingsError));
    std::optional<QString> failure;
    try {
        AppSettings stored = co_await m_getSettings.call();
        if (!self)
            co_return;
        const std::shared_ptr<const core::User> user = m_session.user();
        const std::optional<QString> userId
            = user && !user->userId.isEmpty() ? std::optional<QString>(user->userId) : std::nullopt;
        const std::optional<QString> lastUserId = co_await m_sessionData.getLastUserId();
        if (!self)
            co_return;
        const bool hasCountry = event.countryCode && !event.countryCode->isEmpty();
        // With nobody signed in this is false; with no last user recorded, anyone signed in counts
        // as another user.
        const bool otherUser = userId && userId != lastUserId;
        // A display currency the user picked is a choice of theirs as well: the profile's country
        // would set it back to the country's own at every sign-in.
        const bool stillDefaults = stored.selectedCountryCode == QLatin1String("ET")
            && stored.baseCurrencyCode == QLatin1String("ETB")
            && stored.selectedCurrencyCode == QLatin1String("ETB");
        std::optional<AppSettings> moved;
        // A returning user who chose USD for display keeps it, while a different user gets the
        // country's currency. The recording currency stays in both cases.
        if (hasCountry && (otherUser || stillDefaults))
            moved = withCountry(stored, *event.countryCode, RecordingCurrency::stays);
        if (moved) {
            // Stored before the user is recorded: if this fails for a new user, the last user is
            // unchanged and the next load tries again.
            co_await m_updateSettings.call(*moved);
            if (!self)
                co_return;
            stored = *moved;
        }
        // The device's last user is recorded unless only the untouched defaults followed the country.
        if (userId && (otherUser || !moved)) {
            const core::Result<void> saved = co_await m_sessionData.saveLastUserId(*userId);
            if (!self)
                co_return;
            // Turns a failed result into an exception, so it takes the same path as the other
            // failures.
            if (!saved)
                throw core::AppException(saved.error().customErrorMessage);
        }
        emitState(state().copyWith(stored, false));
        co_return;
    } catch (const std::exception &error) {
        failure = settingsErrorText(error);
    }
    // A failed load keeps the settings shown so far, ends the busy state and sets the error.
    if (self)
        emitState(state().copyWith(std::nullopt, false, [&] { return failure; }));
}

} // namespace settings
