#pragma once

namespace core {

// Severity of a log entry, in order.
enum class LogLevel { debug, info, warning, error };

} // namespace core
