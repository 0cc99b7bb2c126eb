#pragma once

#include <QString>

#include <exception>

namespace core {

// The message of a caught exception, for console lines and reports.
QString errorText(const std::exception_ptr &error);

} // namespace core
