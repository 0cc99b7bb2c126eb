/*
 * Checks a registry that hands out shared objects by type and optional name, from a ready
 * instance, a maker run once on first use, or a factory run for each request. All tests but the
 * last build their own registry, so registrations do not leak between them. Misuse throws an
 * AppException whose text names the type, and thrownMessage turns it into a string to compare.
 */
#include "core/app_exception.h"
#include "core/service_registry.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <stdexcept>

namespace {

// The names of these types appear in the expected messages, so renaming one means changing those
// strings too.
struct Preferences {
    QString file;
};
struct SessionStore {
    std::shared_ptr<Preferences> preferences;
};
struct RemoteSource {
    QString kind;
};
struct SettingsController {
    QString countryCode;
};

// The message of the AppException that call throws, or empty when it throws none.
template<class Call>
QString thrownMessage(Call call)
{
    // Only AppException is caught; any other exception passes through and fails the test that
    // called this.
    try {
        call();
    } catch (const core::AppException &error) {
        return error.message();
    }
    return {};
}

} // namespace

TEST(ServiceRegistry, LifetimesSingletonLazyAndFactory)
{
    core::ServiceRegistry registry;
    auto preferences = std::make_shared<Preferences>(Preferences {"prefs.ini"});
    registry.registerSingleton(preferences);
    int lazyMade = 0;
    // The maker calls get() while the registry is itself inside get(), so lookups must allow being
    // nested.
    registry.registerLazySingleton<SessionStore>([&] {
        ++lazyMade;
        return std::make_shared<SessionStore>(SessionStore {registry.get<Preferences>()});
    });
    int factoryMade = 0;
    registry.registerFactory<RemoteSource>([&] {
        ++factoryMade;
        return std::make_shared<RemoteSource>();
    });

    EXPECT_EQ(registry.get<Preferences>(), preferences);
    // Registering a lazy singleton, or fetching another type, must not run its maker.
    EXPECT_EQ(lazyMade, 0);
    auto session = registry.get<SessionStore>();
    EXPECT_EQ(registry.get<SessionStore>(), session);
    EXPECT_EQ(lazyMade, 1);
    EXPECT_EQ(session->preferences, preferences);

    // Both results live until the comparison ends, so the second object cannot reuse the first
    // one's address and look equal.
    EXPECT_NE(registry.get<RemoteSource>(), registry.get<RemoteSource>());
    EXPECT_EQ(factoryMade, 2);
}

TEST(ServiceRegistry, NamedRegistrationsAreSeparateFromUnnamedOnes)
{
    core::ServiceRegistry registry;
    registry.registerSingleton(std::make_shared<RemoteSource>(RemoteSource {"local"}));
    // The same type is accepted twice because the name is part of the key.
    registry.registerSingleton(std::make_shared<RemoteSource>(RemoteSource {"remote"}), "remote");

    EXPECT_EQ(registry.get<RemoteSource>()->kind, QStringLiteral("local"));
    EXPECT_EQ(registry.get<RemoteSource>("remote")->kind, QStringLiteral("remote"));
    EXPECT_TRUE(registry.isRegistered<RemoteSource>("remote"));
    // Asking about an unknown name answers false, while get() for it throws.
    EXPECT_FALSE(registry.isRegistered<RemoteSource>("other"));
    EXPECT_EQ(thrownMessage([&] { registry.get<RemoteSource>("other"); }),
        QStringLiteral("ServiceRegistry: RemoteSource named \"other\" is not registered"));
}

TEST(ServiceRegistry, ProgrammingErrorsThrowWithTheTypeName)
{
    core::ServiceRegistry registry;
    EXPECT_EQ(thrownMessage([&] { registry.get<Preferences>(); }),
        QStringLiteral("ServiceRegistry: Preferences is not registered"));

    registry.registerSingleton(std::make_shared<Preferences>());
    EXPECT_EQ(thrownMessage([&] { registry.registerSingleton(std::make_shared<Preferences>()); }),
        QStringLiteral("ServiceRegistry: Preferences is already registered"));
    // A null instance is refused on registration. A factory's null, below, can only be noticed
    // once the factory runs, so there get() throws.
    EXPECT_EQ(thrownMessage([&] { registry.registerSingleton(std::shared_ptr<SessionStore>()); }),
        QStringLiteral("ServiceRegistry: cannot register a null SessionStore"));

    registry.registerFactory<RemoteSource>([] { return std::shared_ptr<RemoteSource>(); });
    EXPECT_EQ(thrownMessage([&] { registry.get<RemoteSource>(); }),
        QStringLiteral("ServiceRegistry: the maker of RemoteSource made nothing"));
}

TEST(ServiceRegistry, ReassignmentOnlyWhenAllowed)
{
    core::ServiceRegistry registry;
    registry.registerSingleton(std::make_shared<Preferences>(Preferences {"first"}));
    // Without this the second registration would throw "already registered", as the test above
    // shows.
    registry.setAllowReassignment(true);
    registry.registerSingleton(std::make_shared<Preferences>(Preferences {"second"}));
    EXPECT_EQ(registry.get<Preferences>()->file, QStringLiteral("second"));
}

TEST(ServiceRegistry, LazyMakerMayNameTypesRegisteredLaterButNotItself)
{
    core::ServiceRegistry registry;
    // The maker runs only on the first get(), so Preferences may still be unregistered here.
    registry.registerLazySingleton<SessionStore>(
        [&] { return std::make_shared<SessionStore>(SessionStore {registry.get<Preferences>()}); });
    registry.registerSingleton(std::make_shared<Preferences>(Preferences {"late"}));
    EXPECT_EQ(registry.get<SessionStore>()->preferences->file, QStringLiteral("late"));

    // This maker asks for the type it is making. The registry has to notice that its maker is
    // still running, or the two would call each other until the stack ran out.
    registry.registerLazySingleton<RemoteSource>([&] {
        registry.get<RemoteSource>();
        return std::make_shared<RemoteSource>();
    });
    EXPECT_EQ(thrownMessage([&] { registry.get<RemoteSource>(); }),
        QStringLiteral("ServiceRegistry: RemoteSource depends on itself"));
}

TEST(ServiceRegistry, FailedLazyMakerIsTriedAgain)
{
    core::ServiceRegistry registry;
    int attempts = 0;
    registry.registerLazySingleton<Preferences>([&] {
        // The first attempt throws. The registry must neither store that failure nor leave the
        // entry marked as being made, or the next get() could not start afresh. The third get()
        // finds the stored object, so attempts stays at 2.
        if (++attempts == 1)
            throw std::runtime_error("preferences not ready");
        return std::make_shared<Preferences>();
    });
    EXPECT_THROW(registry.get<Preferences>(), std::runtime_error);
    auto made = registry.get<Preferences>();
    EXPECT_EQ(registry.get<Preferences>(), made);
    EXPECT_EQ(attempts, 2);
}

TEST(ServiceRegistry, FactoryWithParameterGetsTheRequestsValue)
{
    core::ServiceRegistry registry;
    registry.registerFactoryWithParam<SettingsController, QString>(
        [](QString code) { return std::make_shared<SettingsController>(SettingsController {code}); });

    EXPECT_EQ(
        registry.getWithParam<SettingsController>(QStringLiteral("ET"))->countryCode, QStringLiteral("ET"));
    EXPECT_EQ(thrownMessage([&] { registry.get<SettingsController>(); }),
        QStringLiteral("ServiceRegistry: SettingsController needs a parameter"));
    // 42 is an int where the factory was registered for a QString. Only the presence of a message
    // is checked, not its wording.
    EXPECT_FALSE(thrownMessage([&] { registry.getWithParam<SettingsController>(42); }).isEmpty());
}

TEST(ServiceRegistry, UnregisterAndReset)
{
    core::ServiceRegistry registry;
    registry.registerSingleton(std::make_shared<Preferences>());
    registry.registerSingleton(std::make_shared<RemoteSource>(), "remote");

    EXPECT_TRUE(registry.unregister<Preferences>());
    // The result tells whether anything was removed, so a second call answers false instead of
    // throwing.
    EXPECT_FALSE(registry.unregister<Preferences>());
    EXPECT_FALSE(registry.isRegistered<Preferences>());
    // Works without allowing reassignment, because unregistering freed the key.
    registry.registerSingleton(std::make_shared<Preferences>());

    registry.reset();
    EXPECT_FALSE(registry.isRegistered<Preferences>());
    EXPECT_FALSE(registry.isRegistered<RemoteSource>("remote"));
}

TEST(ServiceRegistry, InstanceIsOneRegistryForTheProcess)
{
    EXPECT_EQ(&core::ServiceRegistry::instance(), &core::ServiceRegistry::instance());
}
