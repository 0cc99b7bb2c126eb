#include "features/users/presentation/controllers/user_bloc.h"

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
    QPointer<UserBloc> self(this);
    setState(ProfileUpdateInProgress {});
    const core::Result<core::User> stored = co_await m_updateUser.call(std::move(event.user));
    if (!self)
        co_return;
    if (!stored) {
        setState(ProfileUpdateFailure {stored.error().customErrorMessage});
        co_return;
    }
    // The screen that made this controller may close, and free it, on the success it hears: the
    // row's change is told all the same, through what outlives the controller.
    core::EventBus &bus = m_bus;
    const core::DateTime now = m_clock.now();
    setState(ProfileUpdateSuccess {*stored});
    bus.publish(core::UserDataChangedEvent {now, std::make_shared<const core::User>(*stored)});
    qInfo().noquote() << "UserBloc: Published UserDataChangedEvent for user " + stored->userId;
}

} // namespace users
