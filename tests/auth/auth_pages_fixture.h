/*
 * Builds the sign-in stack the account pages need, from a fake clock and in-memory storage up
 * through the use cases to the bloc, and hands it to them through one services object. A test
 * queues answers in the fake repository, acts on a page or adds an event to the bloc, calls
 * settle(), then reads what was recorded. Toasts, queue moves and bloc states each land in a list
 * of strings in the order they happened, so one comparison checks content, order and count.
 */
#pragma once

// The account pages over the real authentication controller, with fake repositories, a router
// and a page environment whose toasts the test reads.

#include "auth_fakes.h"
#include "config/router/router.h"
#include "core/event_bus.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "core/session/session_change_service.h"
#include "core/session/user_session.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/pages/auth_page_services.h"
#include "i18n/translations.h"
#include "support/event_loop.h"
#include "support/screens.h"

#include <QStringList>

#include <gtest/gtest.h>

class AuthPagesFixture : public ::testing::Test {
protected:
    AuthPagesFixture()
    {
        environment.setToastSink(
            [this](QWidget *, const QString &message, const core::ToastOptions &options) {
                // Options with both flags set count as an error, since that flag is asked first.
                toasts.append((options.isError            ? QStringLiteral("error: ")
                                      : options.isWarning ? QStringLiteral("warning: ")
                                                          : QStringLiteral("success: "))
                    + message);
            });
        keyring.answerLater = true;
        services.bloc = &bloc;
        services.local = &local;
        services.quarantineQueue
            = [this](const QString &id) { queueMoves.append(QStringLiteral("quarantine ") + id); };
        services.restoreQueue
            = [this](const QString &id) { queueMoves.append(QStringLiteral("restore ") + id); };
        QObject::connect(&bloc, &core::ControllerBase::stateChanged,
            [this] { states.append(core::heldTypeName(bloc.state())); });
    }
    ~AuthPagesFixture() override
    {
        // This body runs while every member still exists. The lists are declared after the bloc
        // and so destroyed before it; a state announced in between would be appended to a dead
        // list.
        bloc.close();
        drainEvents();
    }

    void settle()
    {
        // Draining first lets queued work reach the bloc, which could otherwise look idle before
        // it began. The last drain delivers what the finished work posted. A bloc still busy after
        // a second does not fail here, so the test's own checks must show it.
        drainEvents();
        waitUntil([this] { return bloc.isIdle(); }, std::chrono::milliseconds(1000));
        drainEvents();
    }

    routing::PageContext context() { return router.context(); }

    // A picture's theme and language, also for the pages' own environment.
    void applyVariant(const ScreenVariant &variant)
    {
        applyScreenVariant(variant);
        environment.setTheme(core::KitTheme::current());
    }

    static core::User user(const QString &id)
    {
        core::User made;
        made.userId = id;
        made.firstName = QStringLiteral("Almaz");
        made.email = id + QStringLiteral("@example.com");
        made.role = core::UserRole::landlord;
        return made;
    }

    // Members are built in the order they are declared, and many take references to earlier ones,
    // so keep each below what it is given.
    core::FakeClock clock {core::DateTime::utc(2025, 6, 1, 8)};
    core::InMemorySecureStorage storage;
    // The keyring answers from the event loop, as the desktop's does.
    LaterSecureStorage keyring {storage};
    core::AuthSessionDataSourceImpl local {keyring, clock};
    FakeConfigRemote remote {clock};
    auth::SessionConfigService config {remote, local, clock};
    FakeAuthRepository authRepository;
    core::UserSession session;
    core::EventBus bus;
    core::SessionChangeService sessionChanges;
    FakeUserWatch watch;
    auth::LoginUser loginUser {authRepository};
    auth::LogoutUser logoutUser {authRepository};
    auth::GetCurrentUser getCurrentUser {authRepository};
    auth::RefreshSessionUseCase refreshSession {authRepository};
    auth::HandleSuccessfulLogin handleLogin {session, bus, clock};
    auth::CheckSessionTimeout checkTimeout {local, config, clock};
    auth::HandleSessionTimeout handleTimeout {local, session, bus, clock};
    auth::AuthBloc bloc {{loginUser, logoutUser, getCurrentUser, refreshSession, handleLogin, checkTimeout,
        handleTimeout, watch, local, session, bus, sessionChanges, clock,
        []() -> QCoro::Task<bool> { co_return false; }}};

    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    auth::AuthPageServices services;
    QStringList toasts;
    QStringList queueMoves;
    QStringList states;
};
