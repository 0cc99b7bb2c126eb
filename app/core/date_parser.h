#pragma once

#include "core/date_time.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <variant>

namespace core {

// Turns what a spreadsheet cell or an imported file holds into a date-time.
class DateParser {
public:
    // Nothing, a date-time, a spreadsheet serial day (floating or integer) or text.
    using Value = std::variant<std::monostate, DateTime, double, qint64, QString>;

    DateParser() = delete;

    // Nothing for nothing, for empty text and for what no layout reads; the last is also reported
    // to the crash reporter.
    static std::optional<DateTime> parse(const Value &value);

private:
    static std::optional<DateTime> parseSerialDay(double serial);
    static std::optional<DateTime> parseTextMonth(const QString &text);
    static std::optional<DateTime> parseNumeric(const QString &text);
};

} // namespace core
