#include "features/auth/domain/usecases/session_use_cases.h"

#include <QDebug>

namespace auth {

QCoro::Task<Result<std::optional<LoginResult>>> LoginUser::call(QString email, QString password)
{
    if (email.isEmpty() || password.isEmpty())
        co_return fail(Failure::server(QStringLiteral("Email and password cannot be empty.")));
    co_return co_await m_repository.login(std::move(email), std::move(password));
}

QCoro::Task<Result<void>> HandleSuccessfulLogin::call(User user)
{
    try {
        const QString id = user.userId;
        m_session.updateUser(std::move(user));
        qInfo().noquote() << "Updated in-memory UserSession with user: " + id;
        m_bus.publish(UserLoggedInEvent {m_clock.now()});
        qInfo().noquote() << "Published UserLoggedInEvent for user: " + id;
    } catch (const std::exception &error) {
        const QString text = QString::fromUtf8(error.what());
        qInfo().noquote() << "Failed to handle successful login: " + text;
        co_return fail(
            Failure::generic(QStringLiteral("Failed to complete login setup: Exception: ") + text));
    }
    co_return Result<void>();
}

} // namespace auth
