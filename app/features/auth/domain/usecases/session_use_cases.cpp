/*
 * Rejects empty credentials before the repository is asked, and turns a finished login into shared
 * session state. The user is stored before the login event is published, so subscribers that read
 * the session find the new user; an exception from either step comes back as a failed result.
 */
#include "features/auth/domain/usecases/session_use_cases.h"

#include <QDebug>

namespace auth {

QCoro::Task<core::Result<std::optional<LoginResult>>> LoginUser::call(QString email, QString password)
{
    if (email.isEmpty() || password.isEmpty())
        co_return core::fail(core::Failure::server(QStringLiteral("Email and password cannot be empty.")));
    co_return co_await m_repository.login(std::move(email), std::move(password));
}

QCoro::Task<core::Result<void>> HandleSuccessfulLogin::call(core::User user)
{
    try {
        // Copied first because user is moved from on the next line.
        const QString id = user.userId;
        m_session.updateUser(std::move(user));
        qInfo().noquote() << "Updated in-memory UserSession with user: " + id;
        m_bus.publish(core::UserLoggedInEvent {m_clock.now()});
        qInfo().noquote() << "Published UserLoggedInEvent for user: " + id;
    } catch (const std::exception &error) {
        const QString text = QString::fromUtf8(error.what());
        qInfo().noquote() << "Failed to handle successful login: " + text;
        co_return core::fail(
            core::Failure::generic(QStringLiteral("Failed to complete login setup: Exception: ") + text));
    }
    co_return core::Result<void>();
}

} // namespace auth
