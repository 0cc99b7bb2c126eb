/*
 * Checks how a device id is derived from hardware details, kept in storage and reused, and what
 * happens when either side fails. The fixture swaps the real surroundings for an in-memory store,
 * a scripted hardware source and a fixed clock, so hashes and fallback values can be written out
 * as exact strings. Each test changes the fakes first, then runs the asynchronous call to its end
 * with runTask and inspects both the result and the stored keys. The last two tests leave the
 * fixture aside and exercise the real hardware source and the in-memory store directly.
 */
#include "core/clock.h"
#include "core/device_utils.h"
#include "core/in_memory_secure_storage.h"
#include "support/event_loop.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class FakeDeviceInformation final : public core::DeviceInformationSource {
public:
    core::DeviceInformation read() const override
    {
        // Counted before the throw, so a failed attempt shows in the count too.
        ++reads;
        if (fails)
            throw std::runtime_error("WMI query failed");
        return information;
    }

    core::DeviceInformation information {QStringLiteral("OFFICE-PC"), 8, 16384, QStringLiteral("Ubuntu 24.04 LTS")};
    bool fails = false;
    // Mutable because read() is const yet has to count its calls.
    mutable int reads = 0;
};

class DeviceUtilsTest : public ::testing::Test {
protected:
    std::optional<QString> stored(const char *key) { return runTask(storage.read(QString::fromLatin1(key))); }

    core::InMemorySecureStorage storage;
    FakeDeviceInformation device;
    core::FakeClock clock {core::DateTime::utc(2024, 1, 1)};
    // Members are initialised in declaration order, so this one must stay below the three it is
    // built from.
    core::DeviceUtils utils {storage, device, &clock};
};

} // namespace

TEST_F(DeviceUtilsTest, DerivesIdFromHardwareFingerprintAndStoresBoth)
{
    const QString id = runTask(utils.getDeviceId());

    // First 32 hex digits of SHA-256("OFFICE-PC816384").
    EXPECT_EQ(id, QStringLiteral("c08b7c0441fd461e1d301078834bed6a"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch());
    EXPECT_EQ(stored(core::DeviceUtils::deviceIdKey), id);
    // The fingerprint is the computer name followed directly by the memory size, "OFFICE-PC" +
    // "16384"; the core count of 8 and the system name play no part in it.
    EXPECT_EQ(stored(core::DeviceUtils::fingerprintKey), QStringLiteral("OFFICE-PC816384"));
}

TEST_F(DeviceUtilsTest, SecondCallReadsTheStoredId)
{
    const QString first = runTask(utils.getDeviceId());
    // Renaming the computer would give another fingerprint, so an equal id shows that the stored
    // one won.
    device.information.computerName = QStringLiteral("RENAMED-PC");
    const QString second = runTask(utils.getDeviceId());

    EXPECT_EQ(second, first);
    EXPECT_EQ(device.reads, 1);
}

TEST_F(DeviceUtilsTest, StoredEmptyIdIsTreatedAsMissing)
{
    // A null string is stored, so the key exists but holds no usable id; the derived id must then
    // replace it.
    ASSERT_TRUE(runTask(storage.write(QString::fromLatin1(core::DeviceUtils::deviceIdKey), QString())));

    const QString id = runTask(utils.getDeviceId());

    EXPECT_EQ(id, QStringLiteral("c08b7c0441fd461e1d301078834bed6a"));
    EXPECT_EQ(stored(core::DeviceUtils::deviceIdKey), id);
}

TEST_F(DeviceUtilsTest, UnreadableDeviceInformationFallsBackToTimeFingerprint)
{
    device.fails = true;

    const QString id = runTask(utils.getDeviceId());

    // 2024-01-01T00:00:00Z is 1704067200000 ms; first 32 hex digits of SHA-256("fallback_1704067200000").
    EXPECT_EQ(stored(core::DeviceUtils::fingerprintKey), QStringLiteral("fallback_1704067200000"));
    EXPECT_EQ(id, QStringLiteral("2d6273fad8dc88d8f8cdb35d35301a02"));
}

TEST_F(DeviceUtilsTest, IdIsReturnedEvenWhenStorageRefusesToKeepIt)
{
    // Set before the first call, so the id has to be derived and returned without ever being kept.
    storage.setFailure(core::Failure::cache(QStringLiteral("keyring locked")));

    EXPECT_EQ(runTask(utils.getDeviceId()), QStringLiteral("c08b7c0441fd461e1d301078834bed6a"));
    EXPECT_FALSE(storage.contains(QString::fromLatin1(core::DeviceUtils::deviceIdKey)));
}

TEST_F(DeviceUtilsTest, ProfileFromDeviceInformationOrFallback)
{
    struct Case {
        const char *name;
        bool fails;
        QMap<QString, QString> expected;
    };
    // The fake supplies only "Ubuntu 24.04 LTS" as system name, so the word "Linux" in the
    // readable row is added by DeviceUtils.
    const Case cases[] = {
        {"readable", false,
            {{"os", "Linux Ubuntu 24.04 LTS"}, {"model", "PC"}, {"name", "OFFICE-PC (Linux)"}}},
        {"unreadable", true, {{"os", "linux"}, {"model", "Unknown"}, {"name", "Unknown Device"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        device.fails = c.fails;
        EXPECT_EQ(runTask(utils.getDeviceProfile()), c.expected);
    }
}

TEST(SystemDeviceInformationSource, DescribesThisComputer)
{
    // Real hardware differs between machines, so only lower bounds can be checked.
    const core::DeviceInformation information = core::SystemDeviceInformationSource().read();
    EXPECT_GE(information.processorCores, 1);
    EXPECT_GT(information.memoryMegabytes, 0);
}

TEST(InMemorySecureStorage, WritesReadsAndRemoves)
{
    core::InMemorySecureStorage storage;
    const QString key = QStringLiteral("access_token");

    EXPECT_EQ(runTask(storage.read(key)), std::nullopt);
    ASSERT_TRUE(runTask(storage.write(key, QStringLiteral("one"))));
    ASSERT_TRUE(runTask(storage.write(key, QStringLiteral("two"))));
    EXPECT_EQ(runTask(storage.read(key)), QStringLiteral("two"));
    ASSERT_TRUE(runTask(storage.remove(key)));
    EXPECT_EQ(runTask(storage.read(key)), std::nullopt);
    // Removing a key that is already gone still counts as success.
    EXPECT_TRUE(runTask(storage.remove(key)));

    // From here the store refuses writes: the result carries exactly this failure and the key
    // stays unset.
    storage.setFailure(core::Failure::cache(QStringLiteral("locked")));
    const core::Result<void> refused = runTask(storage.write(key, QStringLiteral("three")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), core::Failure::cache(QStringLiteral("locked")));
    EXPECT_EQ(runTask(storage.read(key)), std::nullopt);
}
