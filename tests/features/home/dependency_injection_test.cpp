/*
 * Runs the application's start-up wiring against a temporary folder and in-memory secure storage,
 * and checks what ends up in the service registry. A test first puts its conditions in place, such
 * as a stored session or an unusable database, then calls start() and looks at the registry or the
 * error. The order matters, because start-up reads the stored records and opens the database while
 * it runs. The repository is one instance for the whole process, so it is reset after each test.
 */
#include "features/home/data/dependency_injection.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/event_bus.h"
#include "core/in_memory_secure_storage.h"
#include "core/preferences_store.h"
#include "core/service/breadcrumb_bloc.h"
#include "core/session/auth_session_data_source.h"
#include "core/session/user_session.h"
#include "features/notifications/domain/notification_event_handler.h"
#include "startup_test_settings.h"
#include "store/backend_client.h"
#include "store/maintenance/performance_indexes.h"
#include "store/vadar_repository.h"
#include "support/event_loop.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace {

// An unreadable file gives an empty array. That cannot be mistaken for an empty file, whose
// SHA-256 digest is still 32 bytes.
QByteArray startupFileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The registry is declared last and so destroyed first, while the index installer, clock, storage
// and folder handed to start-up still exist.
class MainDependenciesTest : public ::testing::Test {
protected:
    void TearDown() override { store::VadarRepository::resetForTesting(); }

    QString storeFolder() const { return m_folder.filePath(QStringLiteral("store")); }
    QString databasePath() const { return storeFolder() + QStringLiteral("/tavenor.db"); }

    // Hands over the same secure storage and index installer that the tests hold, so a test can
    // fill the one before start() and inspect the other after it.
    DependencySettings settings() { return homeStartupTestSettings(m_folder, m_secure, &m_indexes); }

    void start() { runTask(mainInitializeDependencies(m_registry, settings())); }

    QTemporaryDir m_folder;
    std::shared_ptr<core::InMemorySecureStorage> m_secure = std::make_shared<core::InMemorySecureStorage>();
    core::FakeClock m_clock;
    store::PerformanceIndexInstaller m_indexes {m_clock};
    core::ServiceRegistry m_registry;
};

TEST_F(MainDependenciesTest, FirstStartOpensTheStoreAndRestoresNoSession)
{
    start();

    std::shared_ptr<core::UserSession> session = m_registry.get<core::UserSession>();
    EXPECT_EQ(session->user(), nullptr);
    // No value means that there is no access list, which is different from a list with no entries.
    EXPECT_FALSE(session->accessiblePropertyIds().has_value());
    EXPECT_FALSE(session->isGuest());

    EXPECT_TRUE(QFile::exists(databasePath()));
    EXPECT_TRUE(QFile::exists(storeFolder() + QStringLiteral("/tavenor_http_jobs.db")));
    store::VadarRepository &storeInstance = *m_registry.get<store::VadarRepository>();
    // Addresses are compared to show that the registry holds the process-wide instance and not a
    // second repository.
    EXPECT_EQ(&storeInstance, &store::VadarRepository::instance());
    EXPECT_EQ(storeInstance.mainClient(), m_registry.get<store::BackendClient>().get());
    core::Statement versions
        = storeInstance.database().prepare(QStringLiteral("SELECT COUNT(*) FROM MigrationVersions"));
    // The row has to be stepped to before its column is read. A count above zero shows that
    // migrations were recorded.
    ASSERT_TRUE(versions.step());
    EXPECT_GT(versions.columnInt64(0), 0);
    // The indexes wait for the first frame and more; start-up does not.
    EXPECT_TRUE(m_indexes.isScheduled());
    EXPECT_FALSE(m_indexes.isInstalled());
    EXPECT_EQ(m_registry.get<core::EventBus>().get(), &core::EventBus::instance());
}

TEST_F(MainDependenciesTest, StoredSessionComesBack)
{
    core::AuthSessionDataSourceImpl source(*m_secure);
    ASSERT_TRUE(runTask(source.saveUserData(QStringLiteral(
        R"({"user_id":"u-1","first_name":"Abebe","last_name":"K","phone":"","role":"team_member","created_by":"owner-9"})"))));
    ASSERT_TRUE(runTask(source.savePropertyAccessData(QStringLiteral(R"([12, "p-7", 3])"))));
    ASSERT_TRUE(runTask(source.saveIsGuestSession(true)));

    start();

    std::shared_ptr<core::UserSession> session = m_registry.get<core::UserSession>();
    ASSERT_NE(session->user(), nullptr);
    EXPECT_EQ(session->user()->userId, QStringLiteral("u-1"));
    // The stored numbers come back as strings and in text order: 12 stands before 3 because the
    // character 1 sorts before 3.
    EXPECT_EQ(session->accessiblePropertyIds(), (QStringList {"12", "3", "p-7"}));
    EXPECT_TRUE(session->isGuest());
}

TEST_F(MainDependenciesTest, UnreadableStoredRecordsStartSignedOutAndStayStored)
{
    core::AuthSessionDataSourceImpl source(*m_secure);
    ASSERT_TRUE(runTask(source.saveUserData(QStringLiteral("{not json"))));
    // Valid JSON, but an object where the access list is an array, so it counts as unreadable as
    // well.
    ASSERT_TRUE(runTask(source.savePropertyAccessData(QStringLiteral(R"({"id": 1})"))));

    start();

    std::shared_ptr<core::UserSession> session = m_registry.get<core::UserSession>();
    EXPECT_EQ(session->user(), nullptr);
    EXPECT_FALSE(session->accessiblePropertyIds().has_value());
    // Start-up ignores the broken record but does not erase it.
    EXPECT_EQ(runTask(source.getUserData()), QStringLiteral("{not json"));
}

TEST_F(MainDependenciesTest, BreadcrumbsAreOneControllerStartingAtHome)
{
    start();

    std::shared_ptr<core::BreadcrumbBloc> first = m_registry.get<core::BreadcrumbBloc>();
    EXPECT_EQ(m_registry.get<core::BreadcrumbBloc>(), first);
    ASSERT_EQ(first->state().items.size(), 1);
    EXPECT_EQ(first->state().items.front().label, QStringLiteral("Home"));
    EXPECT_EQ(first->state().items.front().route, QStringLiteral("/home"));
    EXPECT_EQ(first->state().currentRoute, QStringLiteral("/home"));
}

TEST_F(MainDependenciesTest, AppInitializerIsMadeOnItsFirstRequestNotStarted)
{
    start();

    // Has to be checked before the get below, since that call is what creates the object.
    EXPECT_FALSE(m_registry.hasInstance<notifications::AppInitializer>());
    std::shared_ptr<notifications::AppInitializer> initializer
        = m_registry.get<notifications::AppInitializer>();
    EXPECT_FALSE(initializer->isStarted());
    EXPECT_EQ(m_registry.get<notifications::AppInitializer>(), initializer);
}

TEST_F(MainDependenciesTest, EveryRegistrationResolves)
{
    start();

    const QStringList names = m_registry.registeredNames();
    // Only the end of each name is compared, which allows for a namespace in front.
    for (const char *expected : {"PreferencesStore", "SecureStorage", "VadarRepository", "BackendClient",
             "EventBus", "AuthLocalSessionDataSource", "UserSession", "BreadcrumbBloc", "AppInitializer",
             "BackendSessionStore", "ReceiveProgress"})
        EXPECT_TRUE(std::ranges::any_of(
            names, [&](const QString &name) { return name.endsWith(QString::fromLatin1(expected)); }))
            << expected << " missing from " << names.join(QStringLiteral(", ")).toStdString();
    // The eleven names above are the full set; a new registration needs an entry in the list and a
    // higher count.
    EXPECT_EQ(names.size(), 11);
    EXPECT_EQ(m_registry.unresolvable(), QStringList());
}

struct UnopenableStoreCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char *name;
    // Prepares the store folder; returns what keeps the database busy, if anything.
    std::function<std::optional<core::Database>(const QString &databasePath)> prepare;
};

class UnopenableStoreTest : public MainDependenciesTest,
                            public ::testing::WithParamInterface<UnopenableStoreCase> { };

TEST_P(UnopenableStoreTest, FailsWithAClearMessageAndLeavesTheFilesAlone)
{
    // SQLite does not create missing folders, so this one has to exist before a case opens a
    // database in it.
    ASSERT_TRUE(QDir().mkpath(storeFolder()));
    // Kept alive across start(), because destroying the connection would release its lock.
    std::optional<core::Database> holder = GetParam().prepare(databasePath());
    QMap<QString, QByteArray> before;
    for (const QString &file : QDir(storeFolder()).entryList(QDir::Files))
        before.insert(file, startupFileDigest(storeFolder() + QLatin1Char('/') + file));

    try {
        start();
        FAIL() << "start-up went on over a database it cannot use";
    } catch (const StartupError &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("The local database could not be")))
            << error.message().toStdString();
    }

    EXPECT_FALSE(m_registry.isRegistered<store::VadarRepository>());
    EXPECT_FALSE(m_registry.isRegistered<core::UserSession>());
    // Closes the connection, which ends its open transaction and lock before the files are read
    // again.
    holder.reset();
    QMap<QString, QByteArray> after;
    for (const QString &file : QDir(storeFolder()).entryList(QDir::Files))
        after.insert(file, startupFileDigest(storeFolder() + QLatin1Char('/') + file));
    // Goes through the files from before, so added files are allowed. A deleted one has no entry
    // in after and yields an empty array, which differs from its digest.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
}

INSTANTIATE_TEST_SUITE_P(StartupStore, UnopenableStoreTest,
    ::testing::Values(UnopenableStoreCase {"PathIsAFolder",
                          [](const QString &path) -> std::optional<core::Database> {
                              // A folder in the place of the database file cannot be opened as a
                              // database.
                              QDir().mkpath(path);
                              QFile marker(path + QStringLiteral("/keep.txt"));
                              marker.open(QIODevice::WriteOnly);
                              marker.write("kept");
                              return std::nullopt;
                          }},
        UnopenableStoreCase {"LockedByAnotherWriter",
            [](const QString &path) -> std::optional<core::Database> {
                core::Database other = core::Database::open(path);
                // Committed before the lock is taken, so the file has content that must survive.
                other.exec(QStringLiteral("CREATE TABLE kept (value TEXT); INSERT INTO kept VALUES ('x')"));
                // Takes the write lock at once instead of at the first write, so start-up finds
                // the database busy.
                other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
                return other;
            }}),
    [](const ::testing::TestParamInfo<UnopenableStoreCase> &info) { return std::string(info.param.name); });

} // namespace
