#pragma once

#include "core/clock.h"
#include "core/date_time.h"

#include <QString>

#include <memory>
#include <variant>

namespace core {

struct User;

// Signals about the user or the session that one feature raises and others react to. Each event
// records the local time at which it was made; the default is the system clock's now, and code
// with an injected Clock passes clock.now().

struct UserLoggedInEvent {
    static constexpr const char *typeName = "UserLoggedInEvent";
    DateTime timestamp = Clock::system().now();
    bool operator==(const UserLoggedInEvent &) const = default;
};

struct UserLoggedOutEvent {
    static constexpr const char *typeName = "UserLoggedOutEvent";
    DateTime timestamp = Clock::system().now();
    bool operator==(const UserLoggedOutEvent &) const = default;
};

struct UserDataChangedEvent {
    static constexpr const char *typeName = "UserDataChangedEvent";
    DateTime timestamp = Clock::system().now();
    std::shared_ptr<const User> user;
    bool operator==(const UserDataChangedEvent &) const = default;
};

struct SessionRefreshedEvent {
    static constexpr const char *typeName = "SessionRefreshedEvent";
    DateTime timestamp = Clock::system().now();
    bool operator==(const SessionRefreshedEvent &) const = default;
};

struct TeamDataChangedEvent {
    static constexpr const char *typeName = "TeamDataChangedEvent";
    DateTime timestamp = Clock::system().now();
    bool operator==(const TeamDataChangedEvent &) const = default;
};

using DomainEvent = std::variant<UserLoggedInEvent, UserLoggedOutEvent, UserDataChangedEvent,
    SessionRefreshedEvent, TeamDataChangedEvent>;

// The kind's type name, for example "UserLoggedOutEvent".
inline QString domainEventTypeName(const DomainEvent &event)
{
    return std::visit([](const auto &kind) { return QString::fromUtf8(kind.typeName); }, event);
}

inline DateTime domainEventTimestamp(const DomainEvent &event)
{
    return std::visit([](const auto &kind) { return kind.timestamp; }, event);
}

} // namespace core
