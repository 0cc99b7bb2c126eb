#pragma once

#include "core/log_level.h"

#include <QString>

#include <optional>

namespace core {

// The application's one logging call. Entries go to the crash reporter, never to the console:
// debug and info become breadcrumbs, a warning a captured message, an error a captured exception.
class Logger {
public:
    static void log(const QString &message, LogLevel level = LogLevel::info,
        const std::optional<QString> &error = std::nullopt,
        const std::optional<QString> &stackTrace = std::nullopt);
};

} // namespace core
