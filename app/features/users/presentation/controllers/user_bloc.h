/*
 * Defines the event and the states through which widgets and the profile controller talk. A widget
 * adds an update request, then watches the state go to in progress and on to success or failure;
 * the stored row or the error message travels inside that last state.
 */
#pragma once

#include "core/clock.h"
#include "core/controller.h"
#include "core/event_bus.h"
#include "features/users/domain/user_repository.h"

#include <variant>

namespace users {

struct UpdateProfileRequested {
    core::User user;
    bool operator==(const UpdateProfileRequested &) const = default;
};
using UserEvent = std::variant<UpdateProfileRequested>;

struct UserInitial {
    bool operator==(const UserInitial &) const = default;
};
struct ProfileUpdateInProgress {
    bool operator==(const ProfileUpdateInProgress &) const = default;
};
// The row as the backend stored it.
struct ProfileUpdateSuccess {
    core::User user;
    bool operator==(const ProfileUpdateSuccess &) const = default;
};
// Carries the failure's own message, which the profile page and the profile sheet show as it is.
struct ProfileUpdateFailure {
    QString message;
    bool operator==(const ProfileUpdateFailure &) const = default;
};
using UserState
    = std::variant<UserInitial, ProfileUpdateInProgress, ProfileUpdateSuccess, ProfileUpdateFailure>;

// The profile screen's controller: stores the profile and tells the rest of the application.
class UserBloc final : public core::Controller<UserState, UserEvent> {
public:
    UserBloc(UpdateUserUseCase &updateUser, core::EventBus &bus, core::Clock &clock = core::Clock::system(),
        QObject *parent = nullptr);

protected:
    QCoro::Task<> handle(UserEvent event) override;

private:
    QCoro::Task<> onUpdateProfileRequested(UpdateProfileRequested event);

    // Held by reference and not owned, so the use case, the bus and the clock must outlive the
    // controller.
    UpdateUserUseCase &m_updateUser;
    core::EventBus &m_bus;
    core::Clock &m_clock;
};

} // namespace users
