/*
 * Runs the real dependency start-up with the home feature groups on a temporary store and checks
 * what the registry holds afterwards: the names it knows, the controllers that exist at once or
 * are made on request, and the owner whose work is scheduled. The fixture passes one secure
 * storage to the start-up, so a test that needs a signed-in user writes it there first, then calls
 * start(), then questions the registry. Requests go to a transport that refuses them, so the
 * results come from local state alone.
 */
#include "features/home/presentation/feature_dependencies.h"

#include "core/clock.h"
#include "core/in_memory_secure_storage.h"
#include "core/session/auth_session_data_source.h"
#include "core/session/user_session.h"
#include "features/access_control/presentation/controllers/access_control_bloc.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/controllers/team_bloc.h"
#include "features/backup/presentation/controllers/backup_bloc.h"
#include "features/home/data/dependency_injection.h"
#include "features/lease/data/lease_read_side.h"
#include "features/notifications/domain/notification_event_handler.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "features/summary/presentation/controllers/summary_bloc.h"
#include "features/summary/presentation/controllers/total_summary_bloc.h"
#include "features/sync/presentation/controllers/sync_bloc.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "startup_test_settings.h"
#include "store/maintenance/performance_indexes.h"
#include "store/vadar_repository.h"
#include "support/event_loop.h"

#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

class FeatureDependenciesTest : public ::testing::Test {
protected:
    // The first drain lets work that is still queued run while the objects it refers to exist; the
    // second handles what their destruction has queued. The process-wide repository is reset last,
    // so that the next test opens its own store in a new folder.
    void TearDown() override
    {
        drainEvents();
        // What the registry made refers to the store; it goes first.
        m_registry.reset();
        drainEvents();
        store::VadarRepository::resetForTesting();
    }

    void start()
    {
        // The feature groups are added to the shared test settings because those leave them unset.
        // runTask keeps the event loop turning until the start-up coroutine has ended, so a test
        // may question the registry as soon as start() returns.
        DependencySettings given = homeStartupTestSettings(m_folder, m_secure, &m_indexes);
        given.featureGroups = home::featureInitializeDependencies;
        runTask(mainInitializeDependencies(m_registry, std::move(given)));
    }

    // Call this before start(): it writes through the same m_secure that start() hands to the
    // registry, and a user stored later would miss the start-up. A failed ASSERT_TRUE leaves only
    // this helper, not the test that called it.
    void storeSignedInUser(const char *json)
    {
        core::AuthSessionDataSourceImpl source(*m_secure);
        ASSERT_TRUE(runTask(source.saveUserData(QString::fromUtf8(json))));
    }

    // Members are destroyed from the bottom up, so the order matters: m_indexes is built on
    // m_clock and must come after it, and the folder must outlive whatever keeps files in it.
    QTemporaryDir m_folder;
    std::shared_ptr<core::InMemorySecureStorage> m_secure = std::make_shared<core::InMemorySecureStorage>();
    core::FakeClock m_clock;
    store::PerformanceIndexInstaller m_indexes {m_clock};
    core::ServiceRegistry m_registry;
};

// The registry refuses a second registration of a name, so a start that completes registered
// nothing twice; every name it holds must then resolve.
TEST_F(FeatureDependenciesTest, EveryRegisteredNameResolves)
{
    start();

    // Expected names are written without their namespace. A registered name such as auth::AuthBloc
    // matches by its ending; the second form, the name followed by a space, accepts entries that
    // carry more text after the type.
    const QStringList names = m_registry.registeredNames();
    for (const char *expected : {"PmsProjectionService", "PmsReadRepository", "AuthRepository", "AuthBloc",
             "GuestAccountCubit", "PropertyRepository", "PropertyLogRepository", "PublicListingCubit",
             "LeaseRepositoryImpl", "SettingsBloc", "CurrencyExchangeService", "NotificationEventHandler",
             "LeaseNotificationSource", "TeamBloc", "UserBloc", "NativeAdsService", "CheckAppVersionUseCase",
             "AccessControlBloc", "BackupBloc", "SyncBloc", "TotalSummaryBloc", "SummaryBloc",
             "GoogleOAuthTransport", "GoogleAuthService"})
        EXPECT_TRUE(std::ranges::any_of(names,
            [&](const QString &name) {
                return name.endsWith(QString::fromLatin1(expected))
                    || name.contains(QString::fromLatin1(expected) + QLatin1Char(' '));
            }))
            << expected << " missing from " << names.join(QStringLiteral(", ")).toStdString();
    // Comparing with an empty list, instead of asking whether it is empty, makes a failure print
    // the names that do not resolve.
    EXPECT_EQ(m_registry.unresolvable(), QStringList());
    // This controller is made from a parameter, so it is fetched with getWithParam. The parameter
    // type is spelled out because std::nullopt alone would not give std::optional<QString>.
    std::shared_ptr<settings::SettingsBloc> settingsBloc
        = m_registry.getWithParam<settings::SettingsBloc, std::optional<QString>>(std::nullopt);
    EXPECT_NE(settingsBloc, nullptr);
}

TEST_F(FeatureDependenciesTest, AppWideControllersExistAfterStartOthersOnRequest)
{
    start();

    // hasInstance only looks and makes nothing. These checks therefore come before the first get,
    // which could create the very instance whose absence is being checked.
    EXPECT_TRUE(m_registry.hasInstance<auth::AuthBloc>());
    EXPECT_TRUE(m_registry.hasInstance<SyncBloc>());
    EXPECT_TRUE(m_registry.hasInstance<summary::TotalSummaryBloc>());
    EXPECT_TRUE(m_registry.hasInstance<summary::SummaryBloc>());
    EXPECT_FALSE(m_registry.hasInstance<notifications::NotificationEventHandler>());
    EXPECT_FALSE(m_registry.hasInstance<notifications::AppInitializer>());

    // Equal pointers mean one shared instance, different ones a new object for each request. Both
    // results of a comparison live until it is done, so a new object cannot land on the address of
    // one already freed and look the same.
    EXPECT_EQ(m_registry.get<auth::AuthBloc>(), m_registry.get<auth::AuthBloc>());
    EXPECT_EQ(m_registry.get<SyncBloc>(), m_registry.get<SyncBloc>());
    EXPECT_NE(m_registry.get<backup::BackupBloc>(), m_registry.get<backup::BackupBloc>());
    EXPECT_NE(m_registry.get<auth::TeamBloc>(), m_registry.get<auth::TeamBloc>());
    EXPECT_NE(m_registry.get<access_control::AccessControlBloc>(),
        m_registry.get<access_control::AccessControlBloc>());
    // The writes, the counters and the pages read through the read repository itself.
    pms::PmsReadRepository *read = m_registry.get<pms::PmsReadRepository>().get();
    // The empty type_identity argument lets the compiler deduce View. A base class may lie at
    // another address inside the repository, so the pointer is cast to View before the comparison.
    // The trace names the interface, because all the calls below fail on the same EXPECT_EQ.
    const auto resolvesToRead = [&]<class View>(std::type_identity<View>) {
        SCOPED_TRACE(typeid(View).name());
        EXPECT_EQ(m_registry.get<View>().get(), static_cast<View *>(read));
    };
    resolvesToRead(std::type_identity<lease::LeaseReadSide>());
    resolvesToRead(std::type_identity<lease::LeaseLedgerReadSide>());
    resolvesToRead(std::type_identity<properties::PropertyReadSide>());
    resolvesToRead(std::type_identity<summary::SummaryReadSide>());
    resolvesToRead(std::type_identity<properties::PropertyCatalogueQuery>());
    resolvesToRead(std::type_identity<properties::PropertyRecordsQuery>());
    resolvesToRead(std::type_identity<lease::TenantListQuery>());
    resolvesToRead(std::type_identity<lease::ReminderQuery>());
    resolvesToRead(std::type_identity<lease::PaymentHistoryQuery>());
    resolvesToRead(std::type_identity<lease::DashboardQuery>());
}

// The state is read straight after construction, with no turn of the event loop in between, so
// these defaults must be in the initial state and not arrive by a later load. Two requests with
// the same parameter still give two controllers.
TEST_F(FeatureDependenciesTest, SettingsWithoutACountryStartInEthiopianBirr)
{
    start();

    std::shared_ptr<settings::SettingsBloc> first
        = m_registry.getWithParam<settings::SettingsBloc, std::optional<QString>>(std::nullopt);
    std::shared_ptr<settings::SettingsBloc> second
        = m_registry.getWithParam<settings::SettingsBloc, std::optional<QString>>(std::nullopt);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->state().settings.selectedCountryCode, QStringLiteral("ET"));
    EXPECT_EQ(first->state().settings.selectedCurrencyCode, QStringLiteral("ETB"));
}

// A landlord's own workspace, a team member's landlord's; nobody signed in, none.
struct OwnerWorkCase {
    const char *name;
    // Null means that nothing is written to the secure storage before the start.
    const char *storedUser;
    // Null means that neither of the two owner ids may be scheduled.
    const char *scheduledOwner;
};

class OwnerWorkAtStartTest : public FeatureDependenciesTest,
                             public ::testing::WithParamInterface<OwnerWorkCase> { };

// Both ids are checked in every case, so a wrong owner is caught as well as a missing one. For
// TeamMember, owner-1 is expected because it stands in created_by, while u-2, the signed-in user's
// own id, must not be scheduled.
TEST_P(OwnerWorkAtStartTest, TheSignedInWorkspaceIsScheduled)
{
    if (GetParam().storedUser)
        storeSignedInUser(GetParam().storedUser);

    start();

    std::shared_ptr<pms::PmsProjectionService> projection = m_registry.get<pms::PmsProjectionService>();
    for (const char *owner : {"owner-1", "u-2"})
        EXPECT_EQ(projection->isOwnerScheduled(QString::fromLatin1(owner)),
            GetParam().scheduledOwner
                && QString::fromLatin1(owner) == QString::fromLatin1(GetParam().scheduledOwner))
            << owner;
}

// The last argument turns the name of each case into the test's suffix, so these names must be
// unique and hold only characters that are valid in a test name, with no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(StartupOwner, OwnerWorkAtStartTest,
    ::testing::Values(OwnerWorkCase {"NobodySignedIn", nullptr, nullptr},
        OwnerWorkCase {"Landlord",
            R"({"user_id":"owner-1","first_name":"A","last_name":"B","phone":"","role":"landlord"})",
            "owner-1"},
        OwnerWorkCase {"TeamMember",
            R"({"user_id":"u-2","first_name":"A","last_name":"B","phone":"","role":"team_member","created_by":"owner-1"})",
            "owner-1"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
