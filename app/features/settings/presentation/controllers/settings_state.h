#pragma once

#include "features/settings/domain/app_settings.h"

#include <functional>
#include <optional>

namespace settings {

struct SettingsState {
    static constexpr const char *typeName = "SettingsState";

    AppSettings settings;
    // A load or a save runs.
    bool isLoading = false;
    // The last failure's text; cleared when the next load or save starts.
    std::optional<QString> error;

    // error: none leaves it; a producer sets it to what it yields (none clears it).
    SettingsState copyWith(std::optional<AppSettings> nextSettings = std::nullopt,
        std::optional<bool> nextLoading = std::nullopt,
        std::function<std::optional<QString>()> nextError = nullptr) const
    {
        SettingsState next = *this;
        if (nextSettings)
            next.settings = std::move(*nextSettings);
        if (nextLoading)
            next.isLoading = *nextLoading;
        if (nextError)
            next.error = nextError();
        return next;
    }

    bool operator==(const SettingsState &) const = default;
};

} // namespace settings
