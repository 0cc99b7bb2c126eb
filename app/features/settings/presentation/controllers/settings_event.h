#pragma once

#include "features/settings/domain/app_settings.h"

#include <functional>
#include <variant>

namespace settings {

// Reads the stored settings; after a sign-in with the profile's country.
struct LoadSettings {
    std::optional<QString> countryCode;
};
struct UpdateSettingsEvent {
    AppSettings settings;
};
// From the settings page's switch: the summaries due now are shown at once, and `finished` hears
// whether saving and scheduling (or cancelling) went through, after both are over.
struct ToggleNotifications {
    bool showImmediate = false;
    std::function<void(bool succeeded)> finished;
};
struct ToggleCalendarType { };
struct ChangeLanguage {
    QString languageCode;
};
struct ChangeThemeMode {
    core::ThemeMode themeMode;
};
struct ChangeThemeColor {
    qint64 lightColor;
    qint64 darkColor;
};
struct ChangeExactAccentColor {
    bool pinExactPrimary;
};
struct ChangePropertyCardAccents {
    bool enabled;
};
struct ChangeDisplayCurrency {
    QString currencyCode;
};
// The currency amounts are recorded in; the display currency follows it.
struct ChangeBaseCurrency {
    QString currencyCode;
};
struct ChangeBaseCountry {
    QString countryCode;
};
struct ChangeDueSoonDays {
    int days;
};
struct ChangePropertyCardStyle {
    core::PropertyCardStyle style;
};
struct ChangeFont {
    core::AppFont font;
};

using SettingsEvent = std::variant<LoadSettings, UpdateSettingsEvent, ToggleNotifications, ToggleCalendarType,
    ChangeLanguage, ChangeThemeMode, ChangeThemeColor, ChangeExactAccentColor, ChangePropertyCardAccents,
    ChangeDisplayCurrency, ChangeBaseCurrency, ChangeBaseCountry, ChangeDueSoonDays, ChangePropertyCardStyle,
    ChangeFont>;

} // namespace settings
