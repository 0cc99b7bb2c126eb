/*
 * Works out whether the running build is current, may be updated, must be updated or is switched
 * off, and passes the result on to the update dialog. CheckAppVersionUseCase::call awaits the
 * newest release, reads the local package info and lets decide compare the build numbers.
 * AppVersionChecker awaits that call and opens the dialog for optional and forced updates; other
 * results are just logged. Failures travel as core::Result values.
 */
#include "features/app_version/domain/app_version.h"

#include "core/app_exception.h"

#include <QDebug>

namespace app_version {

QString appVersionStatusText(AppVersionStatus status)
{
    switch (status) {
    case AppVersionStatus::upToDate:
        return QStringLiteral("AppVersionStatus.upToDate");
    case AppVersionStatus::optionalUpdate:
        return QStringLiteral("AppVersionStatus.optionalUpdate");
    case AppVersionStatus::forceUpdate:
        return QStringLiteral("AppVersionStatus.forceUpdate");
    case AppVersionStatus::killSwitch:
        return QStringLiteral("AppVersionStatus.killSwitch");
    }
    // Reached only for a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new status lacks a case.
    return {};
}

// The parameters are not in field order: downloadUrl comes second here but last in the struct.
// latestVersion and message are both QString, so swapping them would still compile.
AppVersionCheckResult AppVersionCheckResult::optionalUpdate(
    QString installedVersion, std::optional<QString> downloadUrl, QString latestVersion, QString message)
{
    return {AppVersionStatus::optionalUpdate, std::move(installedVersion), std::move(latestVersion),
        std::move(message), std::move(downloadUrl)};
}

AppVersionCheckResult AppVersionCheckResult::forceUpdate(
    QString installedVersion, std::optional<QString> downloadUrl, QString latestVersion, QString message)
{
    return {AppVersionStatus::forceUpdate, std::move(installedVersion), std::move(latestVersion),
        std::move(message), std::move(downloadUrl)};
}

AppVersionCheckResult AppVersionCheckResult::killSwitch(std::optional<QString> downloadUrl, QString message)
{
    return {
        AppVersionStatus::killSwitch, std::nullopt, std::nullopt, std::move(message), std::move(downloadUrl)};
}

CheckAppVersionUseCase::CheckAppVersionUseCase(
    AppVersionRepository &repository, std::function<PackageInfo()> packageInfo)
    : m_repository(repository), m_packageInfo(std::move(packageInfo))
{
}

// The first matching rule wins. With installed 42 and versionCode 45, a minimum of 43 forces the
// update, while a minimum of 40 makes it optional unless isForceUpdate is set.
AppVersionCheckResult CheckAppVersionUseCase::decide(
    const AppVersionInfo &release, const PackageInfo &package)
{
    // The fallback replaces only a missing message; an empty string from the release is kept.
    const auto messageOr
        = [&](const char *fallback) { return release.updateMessage.value_or(QString::fromUtf8(fallback)); };
    if (release.isKillSwitchActive)
        return AppVersionCheckResult::killSwitch(
            release.downloadUrl, messageOr("This version of the app is no longer supported."));
    // Text that is not a whole decimal number, or that overflows, counts as build 0: "42" gives
    // 42, "1.4" gives 0.
    bool parsed = false;
    qint64 installed = package.buildNumber.toLongLong(&parsed, 10);
    if (!parsed)
        installed = 0;
    if (installed < release.minSupportedVersionCode)
        return AppVersionCheckResult::forceUpdate(package.version, release.downloadUrl, release.versionName,
            messageOr("You must update to continue using the app."));
    if (release.isForceUpdate && installed < release.versionCode)
        return AppVersionCheckResult::forceUpdate(package.version, release.downloadUrl, release.versionName,
            messageOr("A critical update is available."));
    if (installed < release.versionCode)
        return AppVersionCheckResult::optionalUpdate(package.version, release.downloadUrl,
            release.versionName, messageOr("A new version is available!"));
    return AppVersionCheckResult::upToDate();
}

QCoro::Task<core::Result<AppVersionCheckResult>> CheckAppVersionUseCase::call()
{
    const core::Result<std::optional<AppVersionInfo>> release = co_await m_repository.getAppVersionInfo();
    if (!release)
        co_return core::fail(release.error());
    if (!*release)
        co_return AppVersionCheckResult::upToDate();
    try {
        // Without a packageInfo function the build number is empty, so decide treats it as 0.
        co_return decide(**release, m_packageInfo ? m_packageInfo() : PackageInfo {});
    } catch (const std::exception &error) {
        const auto *app = dynamic_cast<const core::AppException *>(&error);
        co_return core::fail(core::Failure::server(QStringLiteral("Could not read local app version: ")
            + (app ? app->message() : QString::fromUtf8(error.what()))));
    }
}

QCoro::Task<> AppVersionChecker::checkAndShowUpdateDialog(Context context)
{
    // A missing isMounted counts as mounted. The lambda may refer to context across the co_await
    // because the by-value parameter lives in the coroutine frame.
    const auto mounted = [&] { return !context.isMounted || context.isMounted(); };
    if (!mounted())
        co_return;
    const core::Result<AppVersionCheckResult> result = co_await m_useCase.call();
    // Asked again because the screen can disappear while the check is awaited.
    if (!mounted())
        co_return;
    if (!result) {
        qInfo().noquote() << "In-app version check failed: " + result.error().customErrorMessage;
        co_return;
    }
    qInfo().noquote() << QStringLiteral("✅ 4. Logic complete. Result status is: ")
            + appVersionStatusText(result->status);
    if (result->status == AppVersionStatus::optionalUpdate) {
        qInfo().noquote() << QStringLiteral("▶️ 5. Preparing to show OPTIONAL update dialog...");
        if (context.showUpdateDialog)
            context.showUpdateDialog(*result, false);
    } else if (result->status == AppVersionStatus::forceUpdate) {
        qInfo().noquote() << QStringLiteral("▶️ 5. Preparing to show FORCED update dialog...");
        if (context.showUpdateDialog)
            context.showUpdateDialog(*result, true);
    }
}

} // namespace app_version
