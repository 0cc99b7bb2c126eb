#pragma once

#include "core/app_exception.h"
#include "core/failure.h"
#include "features/lease/domain/rent_schedule_records.h"

#include <QString>

namespace lease {

// A rule violation raised inside a lease operation; its text form becomes the failure's text
// when the operation gives no fixed text of its own.
class LeaseError : public core::AppException {
public:
    // bare: the message is its own text (a type error of the computations).
    enum class Kind { state, argument, plain, format, bare };

    LeaseError(Kind kind, const QString &message) : core::AppException(textOf(kind, message)), m_kind(kind) { }

    static LeaseError state(const QString &message) { return {Kind::state, message}; }
    static LeaseError plain(const QString &message) { return {Kind::plain, message}; }
    // The computations' errors keep their own text form.
    static LeaseError fromRental(const RentalError &error);

    Kind kind() const { return m_kind; }

private:
    static QString textOf(Kind kind, const QString &message);
    Kind m_kind;
};

// A failure raised as it stands; the error wrapper hands it on unchanged.
class LeaseFailureError : public core::AppException {
public:
    explicit LeaseFailureError(core::Failure failure)
        : core::AppException(failure.customErrorMessage), m_failure(std::move(failure))
    {
    }
    const core::Failure &failure() const { return m_failure; }

private:
    core::Failure m_failure;
};

// The occupancy check refused a lease; the message is meant for the user.
class LeaseAssignmentConflictException : public core::AppException {
public:
    explicit LeaseAssignmentConflictException(const QString &activeLeaseMessage)
        : core::AppException(activeLeaseMessage)
    {
    }
    const QString &activeLeaseMessage() const { return message(); }
};

// The value of a computation or its error raised as a LeaseError.
template<class T>
T valueOrRaise(RentalResult<T> result)
{
    if (!result)
        throw LeaseError::fromRental(result.error());
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace lease
