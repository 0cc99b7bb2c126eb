#include "features/home/data/dependency_injection.h"

#include "core/event_bus.h"
#include "core/json_utils.h"
#include "core/keychain_secure_storage.h"
#include "core/preferences_store.h"
#include "core/service/breadcrumb_bloc.h"
#include "core/session/auth_session_data_source.h"
#include "core/session/user_session.h"
#include "features/notifications/domain/notification_event_handler.h"
#include "store/backend_client.h"
#include "store/backend_session_store.h"
#include "store/maintenance/performance_indexes.h"
#include "store/network_http_transport.h"
#include "store/receive_progress.h"
#include "store/store_startup.h"
#include "store/vadar_repository.h"

#include <QDebug>

#include <exception>

namespace {

// The backend client keeps a reference to its transport; the registered pointer owns both.
struct StartupBackendHolder {
    std::shared_ptr<store::HttpTransport> transport;
    std::unique_ptr<store::BackendClient> client;
};

std::shared_ptr<store::BackendClient> makeStartupBackendClient(
    std::shared_ptr<store::HttpTransport> transport, const DependencySettings &settings)
{
    auto holder = std::make_shared<StartupBackendHolder>();
    holder->transport = std::move(transport);
    holder->client = std::make_unique<store::BackendClient>(
        *holder->transport, store::BackendSettings {settings.backendBaseUrl, settings.publicKey});
    store::BackendClient *client = holder->client.get();
    return std::shared_ptr<store::BackendClient>(std::move(holder), client);
}

// The store lives in the process-wide slot of VadarRepository; the registry shares it.
std::shared_ptr<store::VadarRepository> startupStorePointer()
{
    return store::VadarRepository::shared();
}

void startLocalStore(const DependencySettings &settings, const std::shared_ptr<store::BackendClient> &backend)
{
    store::StoreSettings storeSettings;
    storeSettings.backendBaseUrl = settings.backendBaseUrl;
    storeSettings.publicKey = settings.publicKey;
    storeSettings.storeFolder = settings.storeFolder;
    storeSettings.transport = settings.transport;
    storeSettings.mainClient = backend;
    storeSettings.quarantineFolder = settings.quarantineFolder;
    store::PerformanceIndexInstaller &indexes
        = settings.indexInstaller ? *settings.indexInstaller : store::PerformanceIndexInstaller::instance();
    core::Result<void> started;
    try {
        started = store::startStore(std::move(storeSettings), indexes);
    } catch (const std::exception &error) {
        throw StartupError(
            QStringLiteral("The local database could not be prepared: ") + QString::fromUtf8(error.what()));
    }
    if (!started)
        throw StartupError(
            QStringLiteral("The local database could not be opened: ") + started.error().customErrorMessage);
}

} // namespace

QCoro::Task<std::shared_ptr<core::UserSession>> restoreUserSession(core::AuthLocalSessionDataSource &source)
{
    const std::optional<QString> userData = co_await source.getUserData();
    const std::optional<QString> propertyAccess = co_await source.getPropertyAccessData();
    const bool isGuest = co_await source.getIsGuestSession();

    auto session = std::make_shared<core::UserSession>();
    // A record that cannot be read counts as signed out; it stays stored, untouched.
    if (userData && !userData->isEmpty()) {
        core::Result<core::OrderedJson> json = core::parseJson(*userData);
        if (json && json->is_object())
            session->updateUser(core::User::fromJson(*json));
        else
            qWarning().noquote() << "⚠️ The stored user record is not a JSON object; starting signed out";
    }
    if (propertyAccess && !propertyAccess->isEmpty()) {
        core::Result<core::OrderedJson> json = core::parseJson(*propertyAccess);
        if (json && json->is_array()) {
            QStringList ids;
            for (const core::OrderedJson &element : *json)
                ids.append(element.is_string() ? QString::fromStdString(element.get<std::string>())
                                               : core::dumpCompact(element));
            session->updatePropertyAccess(ids);
        } else {
            qWarning().noquote() << "⚠️ The stored property access is not a JSON array; none restored";
        }
    }
    session->updateGuestMode(isGuest);
    co_return session;
}

QCoro::Task<> mainInitializeDependencies(core::ServiceRegistry &registry, DependencySettings settings)
{
    const QString preferencesFolder = settings.preferencesFolder.isEmpty()
        ? core::FilePreferencesStore::defaultFolder()
        : settings.preferencesFolder;
    registry.registerSingleton<core::PreferencesStore>(
        std::make_shared<core::FilePreferencesStore>(preferencesFolder));

    std::shared_ptr<core::SecureStorage> givenStorage = settings.secureStorage;
    registry.registerLazySingleton<core::SecureStorage>(
        [givenStorage]() -> std::shared_ptr<core::SecureStorage> {
            if (givenStorage)
                return givenStorage;
            return std::make_shared<core::KeychainSecureStorage>();
        });

    if (!settings.transport)
        settings.transport = std::make_shared<store::NetworkHttpTransport>();
    std::shared_ptr<store::BackendClient> backend = makeStartupBackendClient(settings.transport, settings);
    startLocalStore(settings, backend);
    registry.registerSingleton<store::VadarRepository>(startupStorePointer());
    registry.registerSingleton<store::BackendClient>(backend);
    // The counts of a Receive, told by the remote reads and shown by the catalogue.
    registry.registerSingleton<store::ReceiveProgress>(std::make_shared<store::ReceiveProgress>());

    registry.registerLazySingleton<core::EventBus>(
        [] { return std::shared_ptr<core::EventBus>(&core::EventBus::instance(), [](core::EventBus *) {}); });

    // The registry keeps the storage for the life of the process, so the source's reference holds.
    std::shared_ptr<core::SecureStorage> secureStorage = registry.get<core::SecureStorage>();
    // The backend session of the last run comes back before anything asks the backend, and every
    // later change of it (sign-in, refresh, sign-out) is kept.
    {
        auto sessionStore = std::make_shared<store::BackendSessionStore>(*backend, *secureStorage);
        co_await sessionStore->restore();
        store::BackendSessionStore *raw = sessionStore.get();
        registry.registerSingleton<store::BackendSessionStore>(std::shared_ptr<store::BackendSessionStore>(
            raw, [sessionStore, backend, secureStorage](store::BackendSessionStore *) mutable {
                sessionStore.reset();
                backend.reset();
                secureStorage.reset();
            }));
    }
    auto sessionSource = std::make_shared<core::AuthSessionDataSourceImpl>(*secureStorage);
    registry.registerSingleton<core::AuthLocalSessionDataSource>(sessionSource);

    std::shared_ptr<core::UserSession> session;
    try {
        session = co_await restoreUserSession(*sessionSource);
    } catch (const std::exception &error) {
        throw StartupError(QStringLiteral("The signed-in session could not be restored: ")
            + QString::fromUtf8(error.what()));
    }
    registry.registerSingleton<core::UserSession>(session);

    // Its first state is the home path: one item "Home" at "/home", the current route "/home".
    registry.registerLazySingleton<core::BreadcrumbBloc>(
        [] { return std::make_shared<core::BreadcrumbBloc>(); });

    // Read model, authentication, guest account, property, public listing, lease, settings,
    // notification, team, user, ads, app version, access control, backup, sync, total summary, summary.
    if (settings.featureGroups)
        co_await settings.featureGroups(registry);

    core::ServiceRegistry *registryPointer = &registry;
    registry.registerLazySingleton<notifications::AppInitializer>([registryPointer] {
        // Made with its services not started; the application root starts them.
        return std::make_shared<notifications::AppInitializer>(
            *registryPointer, *registryPointer->get<core::UserSession>());
    });
}

QCoro::Task<> mainInitializeDependencies(DependencySettings settings)
{
    co_await mainInitializeDependencies(core::ServiceRegistry::instance(), std::move(settings));
}
