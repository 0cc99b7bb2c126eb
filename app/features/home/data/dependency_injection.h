#pragma once

#include "core/app_exception.h"
#include "core/secure_storage.h"
#include "core/service_registry.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace core {
class UserSession;
class AuthLocalSessionDataSource;
}

namespace store {
class HttpTransport;
class PerformanceIndexInstaller;
} // namespace store

// What the start-up takes from its surroundings. Empty folders and null pointers mean the
// desktop's own: the XDG configuration folder, the Documents folder, the keyring, the network.
struct DependencySettings {
    QString backendBaseUrl;
    // Sent as "apikey".
    QString publicKey;
    QString preferencesFolder;
    // The folder of tavenor.db and its queue file.
    QString storeFolder;
    QString quarantineFolder;
    std::shared_ptr<core::SecureStorage> secureStorage;
    std::shared_ptr<store::HttpTransport> transport;
    // Null: the process-wide installer.
    store::PerformanceIndexInstaller *indexInstaller = nullptr;
    // The feature groups, run after the core registrations; none: only the core is registered.
    std::function<QCoro::Task<>(core::ServiceRegistry &)> featureGroups;
};

// A core start-up step that failed; the message says which and why. Local files are left as found.
class StartupError : public core::AppException {
public:
    using core::AppException::AppException;
};

// Fills the registry: preferences, secure storage, the local store with its start-up repairs, the
// backend client, the event bus, the local session source, the restored user session, the
// breadcrumbs, the feature groups and last the starter of the background services. Throws
// StartupError when a core step fails.
QCoro::Task<> mainInitializeDependencies(core::ServiceRegistry &registry, DependencySettings settings);
QCoro::Task<> mainInitializeDependencies(DependencySettings settings);

// The session kept on the secure store, back in memory: the user, a team member's property ids (as
// texts, also when stored as numbers) and the guest flag.
QCoro::Task<std::shared_ptr<core::UserSession>> restoreUserSession(core::AuthLocalSessionDataSource &source);
