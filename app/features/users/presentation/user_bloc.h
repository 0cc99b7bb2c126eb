/*
 * Describes a profile update as values: a request goes in, and a variant holding one of four
 * states comes out. The controller moves from initial to in progress and on to success or failure,
 * and a further request starts again at in progress.
 */
#pragma once

#include "core/clock.h"
#include "core/controller.h"
#include "core/event_bus.h"
#include "features/users/domain/user_repository.h"

#include <variant>

namespace users {

// Holds a whole user, though the remote data source sends just the names, the phone and, when
// known, the country.
struct UpdateProfileRequested {
    User user;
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
    User user;
    bool operator==(const ProfileUpdateSuccess &) const = default;
};
struct ProfileUpdateFailure {
    QString message;
    bool operator==(const ProfileUpdateFailure &) const = default;
};
using UserState
    = std::variant<UserInitial, ProfileUpdateInProgress, ProfileUpdateSuccess, ProfileUpdateFailure>;

// The profile screen's controller: stores the profile and tells the rest of the application.
class UserBloc final : public Controller<UserState, UserEvent> {
public:
    UserBloc(UpdateUserUseCase &updateUser, EventBus &bus, Clock &clock = Clock::system(),
        QObject *parent = nullptr);

protected:
    QCoro::Task<> handle(UserEvent event) override;

private:
    QCoro::Task<> onUpdateProfileRequested(UpdateProfileRequested event);

    // References to objects owned elsewhere, which must live longer than the controller.
    UpdateUserUseCase &m_updateUser;
    EventBus &m_bus;
    Clock &m_clock;
};

} // namespace users
