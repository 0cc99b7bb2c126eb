/*
 * Runs a profile update: the state goes to in progress, the use case is awaited, and the state
 * settles on success or failure. A stored row is also announced on the event bus with the clock's
 * time.
 */
#include "features/users/presentation/user_bloc.h"

#include <QDebug>
#include <QPointer>

namespace users {

UserBloc::UserBloc(UpdateUserUseCase &updateUser, core::EventBus &bus, core::Clock &clock, QObject *parent)
    : Controller(UserInitial {}, parent), m_updateUser(updateUser), m_bus(bus), m_clock(clock)
{
}

QCoro::Task<> UserBloc::handle(UserEvent event)
{
    co_await onUpdateProfileRequested(std::get<UpdateProfileRequested>(std::move(event)));
}

QCoro::Task<> UserBloc::onUpdateProfileRequested(UpdateProfileRequested event)
{
    // The controller can be deleted while the request is pending; this pointer then reads null and
    // the coroutine ends before it touches a member.
    QPointer<UserBloc> self(this);
    setState(ProfileUpdateInProgress {});
    const core::Result<core::User> stored = co_await m_updateUser.call(std::move(event.user));
    if (!self)
        co_return;
    if (!stored) {
        setState(ProfileUpdateFailure {stored.error().customErrorMessage});
        co_return;
    }
    setState(ProfileUpdateSuccess {*stored});
    m_bus.publish(core::UserDataChangedEvent {m_clock.now(), std::make_shared<const core::User>(*stored)});
    qInfo().noquote() << "UserBloc: Published UserDataChangedEvent for user " + stored->userId;
}

} // namespace users
