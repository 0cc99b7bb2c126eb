#include "features/app_version/data/app_version_remote_data_source.h"

#include "support/stand_in_session.h"

#include <gtest/gtest.h>

using namespace app_version;

namespace {

// Both flags are off and the message is absent unless a case asks for them, so a case shows just
// what decides it.
AppVersionInfo release(qint64 code, qint64 minimum, bool force = false, bool kill = false,
    std::optional<QString> message = std::nullopt)
{
    // The values go in by position, so a change in the field order of AppVersionInfo has to be
    // followed here.
    return {"windows", code, "2.0.0", minimum, force, kill, std::move(message),
        QStringLiteral("https://example.com/get")};
}

// Name and platform together form the id, so two rows of one test need to differ in at least one
// of them.
core::OrderedJson versionRow(const char *platform, qint64 code, const char *name, const char *createdAt)
{
    core::OrderedJson row = {{"id", std::string(name) + platform}, {"platform", platform},
        {"version_code", code}, {"version_name", name}, {"min_supported_version_code", 1}};
    // A null time leaves the key out of the row altogether, which is how the sorting test gets a
    // release without a time.
    if (createdAt)
        row["created_at"] = createdAt;
    return row;
}

class VersionCheck : public ::testing::Test {
protected:
    // Runs the whole chain for one installed build and returns once the task has finished, so the
    // local use case outlives its own call. The build is text, as in PackageInfo, which lets a
    // test pass something that is not a number.
    core::Result<AppVersionCheckResult> check(const QString &build)
    {
        CheckAppVersionUseCase useCase(repository, [build] {
            return PackageInfo {QStringLiteral("1.4.2"), build};
        });
        return runTask(useCase.call());
    }

    // Members are initialised in this order: the data source needs the client of the session, and
    // the repository needs the data source. Reordering them would bind to objects that do not
    // exist yet.
    StandInSession standIn;
    AppVersionRemoteDataSourceImpl remote {*standIn.client};
    AppVersionRepositoryImpl repository {remote};
};

} // namespace

TEST(VersionDecision, TheFirstRuleThatHoldsDecides)
{
    // With latest 10 and minimum 5, build 4 is below the minimum and forced, while 5 is not below
    // it and gets an optional offer. The force flag turns the offer for build 9 into a forced one
    // but leaves build 10 alone. The kill switch wins even for build 99. The builds "1.4.2" and ""
    // behave like 0: forced under minimum 5, optional under minimum 0.
    struct Case {
        AppVersionInfo release;
        QString build;
        AppVersionStatus status;
        QString message;
    } cases[] = {
        {release(10, 5, false, true), "99", AppVersionStatus::killSwitch,
            "This version of the app is no longer supported."},
        {release(10, 5), "4", AppVersionStatus::forceUpdate, "You must update to continue using the app."},
        {release(10, 5, true), "9", AppVersionStatus::forceUpdate, "A critical update is available."},
        {release(10, 5, true), "10", AppVersionStatus::upToDate, ""},
        {release(10, 5), "5", AppVersionStatus::optionalUpdate, "A new version is available!"},
        {release(10, 5), "1.4.2", AppVersionStatus::forceUpdate,
            "You must update to continue using the app."},
        {release(10, 0), "", AppVersionStatus::optionalUpdate, "A new version is available!"},
        {release(10, 5, false, true, QStringLiteral("Gone")), "1", AppVersionStatus::killSwitch, "Gone"},
        {release(10, 5, false, false, QStringLiteral("Please update")), "6", AppVersionStatus::optionalUpdate,
            "Please update"},
    };
    for (const Case &c : cases) {
        const AppVersionCheckResult result = CheckAppVersionUseCase::decide(c.release, {"1.4.2", c.build});
        EXPECT_EQ(result.status, c.status) << c.build.toStdString();
        // An absent message compares as an empty one, so the up-to-date case can expect "".
        EXPECT_EQ(result.message.value_or(QString()), c.message) << c.build.toStdString();
    }
    // Compares the whole result, which also covers the installed version, the address and the
    // latest name that the table leaves out.
    const AppVersionCheckResult optional = CheckAppVersionUseCase::decide(release(10, 5), {"1.4.2", "6"});
    EXPECT_EQ(optional,
        AppVersionCheckResult::optionalUpdate(
            "1.4.2", "https://example.com/get", "2.0.0", "A new version is available!"));
    const AppVersionCheckResult killed
        = CheckAppVersionUseCase::decide(release(10, 5, false, true), {"1.4.2", "1"});
    // A killed release reports no installed version but still carries the download address.
    EXPECT_EQ(killed.installedVersion, std::nullopt);
    EXPECT_EQ(killed.downloadUrl, "https://example.com/get");
}

TEST_F(VersionCheck, TheNewestWindowsReleaseCountsAndARowWithoutATimeSortsLast)
{
    standIn.putRow("app_versions", "a", versionRow("windows", 5, "1.5.0", "2026-01-01T00:00:00Z"));
    standIn.putRow("app_versions", "b", versionRow("windows", 7, "1.7.0", "2026-03-01T00:00:00Z"));
    standIn.putRow("app_versions", "c", versionRow("windows", 9, "1.9.0", nullptr));
    standIn.putRow("app_versions", "d", versionRow("android", 50, "5.0.0", "2026-06-01T00:00:00Z"));
    // Build 6 is older than 7, 9 and 50 alike, so the status alone would not tell which row was
    // used. The name does: 1.9.0 would mean the row without a time was taken, 5.0.0 the Android
    // one.
    const core::Result<AppVersionCheckResult> result = check("6");
    ASSERT_TRUE(result) << result.error().customErrorMessage.toStdString();
    EXPECT_EQ(result->status, AppVersionStatus::optionalUpdate);
    EXPECT_EQ(result->latestVersion, "1.7.0");
}

TEST_F(VersionCheck, NoReleaseIsNoUpdateAndABrokenRowOrARefusalAFailureThatStopsNothing)
{
    // A row for another platform makes the table non-empty, so the result also depends on the
    // platform being told apart.
    standIn.putRow("app_versions", "other", versionRow("android", 50, "5.0.0", "2026-06-01T00:00:00Z"));
    const core::Result<AppVersionCheckResult> missing = check("1");
    ASSERT_TRUE(missing) << missing.error().customErrorMessage.toStdString();
    EXPECT_EQ(*missing, AppVersionCheckResult::upToDate());

    // Reads of the table now answer 500 with this code and message. The fault is cleared again
    // below, or the broken row would never be reached.
    standIn.server->faults().add({QStringLiteral("app_versions"), {}, QStringLiteral("GET"), 500,
        QStringLiteral("XX000"), QStringLiteral("boom")});
    const core::Result<AppVersionCheckResult> refused = check("1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().customErrorMessage, "Database error: boom");
    standIn.server->faults().clear();

    // The code is present but null. It has to end as a failure and not be read as 0.
    core::OrderedJson broken = versionRow("windows", 5, "1.5.0", "2026-01-01T00:00:00Z");
    broken["version_code"] = nullptr;
    standIn.putRow("app_versions", "broken", broken);
    const core::Result<AppVersionCheckResult> unreadable = check("1");
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().customErrorMessage.startsWith("An unexpected error occurred: "))
        << unreadable.error().customErrorMessage.toStdString();

    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void.
    CheckAppVersionUseCase throwing(
        repository, []() -> PackageInfo { throw std::runtime_error("no package"); });
    // A readable row under the key of the broken one leaves the package callback as the cause of
    // the failure.
    standIn.putRow("app_versions", "broken", versionRow("windows", 5, "1.5.0", "2026-01-01T00:00:00Z"));
    const core::Result<AppVersionCheckResult> noPackage = runTask(throwing.call());
    ASSERT_FALSE(noPackage);
    EXPECT_EQ(noPackage.error().customErrorMessage, "Could not read local app version: no package");
}

TEST(VersionCheckOfThisBuild, AStandInPublishingThisBuildsReleaseFindsItUpToDate)
{
    const PackageInfo package = currentPackageInfo();
    StandInSession standIn([&](backend::BackendOptions &options) {
        options.release
            = backend::BackendOptions::Release {package.buildNumber.toLongLong(), package.version};
    });
    AppVersionRemoteDataSourceImpl remote(*standIn.client);
    AppVersionRepositoryImpl repository(remote);
    const auto check = [&](const QString &build) {
        CheckAppVersionUseCase useCase(repository, [&] { return PackageInfo {package.version, build}; });
        return runTask(useCase.call());
    };
    const core::Result<AppVersionCheckResult> same = check(package.buildNumber);
    ASSERT_TRUE(same) << same.error().customErrorMessage.toStdString();
    EXPECT_EQ(same->status, AppVersionStatus::upToDate);
    // The row is read for real: an older build is offered this one.
    const core::Result<AppVersionCheckResult> older = check(QStringLiteral("0"));
    ASSERT_TRUE(older) << older.error().customErrorMessage.toStdString();
    // A build number of 0, or one that is not a number and so converts to 0, makes build "0" no
    // older than the release, and there is nothing to offer.
    if (package.buildNumber.toLongLong() > 0) {
        EXPECT_EQ(older->status, AppVersionStatus::optionalUpdate);
        EXPECT_EQ(older->latestVersion, package.version);
    }
}

TEST_F(VersionCheck, TheCheckerOffersOnlyUpdatesAndOnlyToAScreenStillThere)
{
    standIn.putRow("app_versions", "a", versionRow("windows", 7, "1.7.0", "2026-03-01T00:00:00Z"));
    CheckAppVersionUseCase useCase(repository, [] {
        return PackageInfo {QStringLiteral("1.0.0"), QStringLiteral("3")};
    });
    AppVersionChecker checker(useCase);
    std::vector<std::pair<AppVersionStatus, bool>> shown;
    bool mounted = true;
    // Both callbacks capture by reference, so changing mounted below changes what this same
    // context answers.
    const AppVersionChecker::Context context {[&] { return mounted; },
        [&](const AppVersionCheckResult &result, bool forced) { shown.emplace_back(result.status, forced); }};
    runTask(checker.checkAndShowUpdateDialog(context));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front(), std::make_pair(AppVersionStatus::optionalUpdate, false));

    // Build 3 is still older than 7, so an offer is due and the missing screen is the one thing
    // that holds it back.
    mounted = false;
    runTask(checker.checkAndShowUpdateDialog(context));
    EXPECT_EQ(shown.size(), 1u);

    mounted = true;
    // Its April time makes this row newer than the March one, so it is the release that counts
    // although both have code 7. The screen is back by now and cannot be the reason for the
    // silence.
    core::OrderedJson killed = versionRow("windows", 7, "1.7.0", "2026-04-01T00:00:00Z");
    killed["is_kill_switch_active"] = true;
    standIn.putRow("app_versions", "k", killed);
    runTask(checker.checkAndShowUpdateDialog(context));
    EXPECT_EQ(shown.size(), 1u) << "a kill switch is acted on only at start-up";
}
