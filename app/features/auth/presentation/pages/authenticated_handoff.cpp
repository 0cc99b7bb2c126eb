/*
 * Moves unsent work between users when a sign-in completes, then sends the page home. The
 * callbacks are copied out of the services before the single wait, and the controller is asked
 * again afterwards, so a late answer acts on the current sign-in.
 */
#include "features/auth/presentation/pages/authenticated_handoff.h"

#include "core/session/auth_session_data_source.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/pages/auth_page_services.h"

#include <QDebug>

namespace auth {

QCoro::Task<bool> finishAuthenticatedHandoff(const AuthPageServices &services, AuthSuccess success,
    QPointer<QWidget> page, std::function<void()> goHome)
{
    QPointer<AuthBloc> bloc(services.bloc);
    auto quarantine = services.quarantineQueue;
    auto restore = services.restoreQueue;
    std::optional<QString> last;
    if (services.local)
        last = co_await services.local->getLastUserId();
    if (!bloc)
        co_return false;
    const auto *now = std::get_if<AuthSuccess>(&bloc->state());
    if (!now || now->user.userId != success.user.userId)
        co_return false;
    const QString newId = success.user.userId;
    // A first sign-in, with no stored id or an empty one, or the same user returning quarantines
    // nothing.
    if (last && !last->isEmpty() && *last != newId) {
        qInfo().noquote() << QStringLiteral("USER SWITCH DETECTED! Old: %1, New: %2.").arg(*last, newId);
        if (quarantine)
            quarantine(*last);
    }
    if (restore)
        restore(newId);
    // A closed page skips the navigation, yet the result is still true.
    if (page && goHome)
        goHome();
    co_return true;
}

} // namespace auth
