/*
 * Turns the error kinds of the rent computations into LeaseError kinds and builds the text that
 * the LeaseError constructor passes to its base class as the message.
 */
#include "features/lease/data/repositories/lease_errors.h"

namespace lease {

LeaseError LeaseError::fromRental(const RentalError &error)
{
    switch (error.kind) {
    case RentalErrorKind::format:
        return {Kind::format, error.message};
    case RentalErrorKind::argument:
        return {Kind::argument, error.message};
    // A type error becomes bare, so textOf returns its message without a prefix.
    case RentalErrorKind::type:
        break;
    }
    return {Kind::bare, error.message};
}

QString LeaseError::textOf(Kind kind, const QString &message)
{
    switch (kind) {
    case Kind::state:
        return QStringLiteral("Bad state: ") + message;
    case Kind::argument:
        return QStringLiteral("Invalid argument(s): ") + message;
    case Kind::plain:
        return QStringLiteral("Exception: ") + message;
    case Kind::format:
        return QStringLiteral("FormatException: ") + message;
    case Kind::bare:
        break;
    }
    return message;
}

} // namespace lease
