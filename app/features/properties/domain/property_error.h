#pragma once

#include "core/app_exception.h"

#include <QString>

namespace properties {

// A rule violation raised inside a property operation. Its text form ("Bad state: …" for a state
// error, "Exception: …" for a plain one, "FormatException: …" for a format error) becomes the
// failure's text when the operation has no fixed text of its own; reason() is the bare message.
class PropertyError : public core::AppException {
public:
    enum class Kind { state, plain, format };

    PropertyError(Kind kind, const QString &message)
        : core::AppException(textOf(kind, message)), m_kind(kind), m_reason(message)
    {
    }

    static PropertyError state(const QString &message) { return {Kind::state, message}; }
    static PropertyError plain(const QString &message) { return {Kind::plain, message}; }
    static PropertyError format(const QString &message) { return {Kind::format, message}; }

    Kind kind() const { return m_kind; }
    const QString &reason() const { return m_reason; }

private:
    static QString textOf(Kind kind, const QString &message)
    {
        switch (kind) {
        case Kind::state:
            return QStringLiteral("Bad state: ") + message;
        case Kind::plain:
            return QStringLiteral("Exception: ") + message;
        case Kind::format:
            break;
        }
        return QStringLiteral("FormatException: ") + message;
    }

    Kind m_kind;
    QString m_reason;
};

// The refusal of any other write while a bulk creation holds the store's transaction open.
inline QString bulkCreationHoldsWritesMessage()
{
    return QStringLiteral(
        "Properties are being created in bulk. This change was not saved; try again once it has finished.");
}

} // namespace properties
