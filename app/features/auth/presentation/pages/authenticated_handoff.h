#pragma once

#include "features/auth/presentation/controllers/auth_state.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace auth {

struct AuthPageServices;

// After a sign-in that a page started: parks the previous user's unsent changes when another user
// signed in before, gives the new user theirs back, and goes home. It waits once, for the last
// user's id; when by then the controller no longer reports this same user signed in (a sign-out
// or another sign-in came first), it moves no queue at all. True when it handed over.
QCoro::Task<bool> finishAuthenticatedHandoff(const AuthPageServices &services, AuthSuccess success,
    QPointer<QWidget> page, std::function<void()> goHome);

} // namespace auth
