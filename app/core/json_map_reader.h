#pragma once

#include "core/date_time.h"
#include "core/json_utils.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace core {

// Thrown by the data models' JSON readers. A type error is a value of the wrong kind (or a
// required value missing); a format error a text that does not parse. No partial model is ever
// returned.
class JsonReadError : public std::runtime_error {
public:
    enum class Kind { type, format };

    JsonReadError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message)
    {
    }

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};

// Reads a stored or received date text; throws to fail the whole read.
using DateReader = std::function<core::DateTime(const QString &)>;

// The standard ISO-8601 reader: a zone gives a UTC value, no zone a local one; anything else is a
// format error.
core::DateTime readIsoDate(const QString &text);

// Member readers with the models' rules: a missing member and a null one read alike as nothing,
// a value of another kind throws a type error.
class JsonMapReader {
public:
    // Throws a type error when json is not an object.
    explicit JsonMapReader(const core::OrderedJson &json);

    bool has(std::string_view key) const;
    // nullptr for a missing or null member.
    const core::OrderedJson *value(std::string_view key) const;

    std::optional<QString> text(std::string_view key) const;
    // Missing or null is a type error.
    QString requiredText(std::string_view key) const;
    // The text form of any value: texts as they are, numbers and booleans as written.
    std::optional<QString> textForm(std::string_view key) const;
    // Numbers of any kind; a numeric text is a type error.
    std::optional<double> number(std::string_view key) const;
    // Numbers, and texts that parse as a real after trimming; other texts are a format error.
    std::optional<double> numberOrNumericText(std::string_view key) const;
    // Whole numbers only; a real such as 1.0 is a type error.
    std::optional<qint64> integer(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    // The text through the date reader.
    std::optional<core::DateTime> date(std::string_view key, const DateReader &parseDate) const;
    std::optional<core::OrderedJson> object(std::string_view key) const;
    // nullptr for a missing or null member; another kind than an array is a type error.
    const core::OrderedJson *array(std::string_view key) const;

    [[noreturn]] void failType(std::string_view key, const char *expected) const;

private:
    const core::OrderedJson &m_json;
};

// The text form that a stored-value parser reads from any JSON value.
QString jsonTextForm(const core::OrderedJson &value);

} // namespace core
