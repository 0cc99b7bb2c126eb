#pragma once

#include "core/date_time.h"

#include <QString>

#include <ostream>

// Readable values in GoogleTest failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace core {

inline void PrintTo(const DateTime &value, std::ostream *out)
{
    *out << value.toIso8601String().toStdString();
}

} // namespace core
