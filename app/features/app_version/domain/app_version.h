#pragma once

#include "core/failure.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace app_version {

// The newest release of this platform as the backend lists it.
struct AppVersionInfo {
    QString platform;
    qint64 versionCode = 0;
    QString versionName;
    qint64 minSupportedVersionCode = 0;
    bool isForceUpdate = false;
    bool isKillSwitchActive = false;
    std::optional<QString> updateMessage;
    std::optional<QString> downloadUrl;

    bool operator==(const AppVersionInfo &) const = default;
};

enum class AppVersionStatus { upToDate, optionalUpdate, forceUpdate, killSwitch };

QString appVersionStatusText(AppVersionStatus status);

struct AppVersionCheckResult {
    AppVersionStatus status = AppVersionStatus::upToDate;
    std::optional<QString> installedVersion;
    std::optional<QString> latestVersion;
    std::optional<QString> message;
    std::optional<QString> downloadUrl;

    static AppVersionCheckResult optionalUpdate(
        QString installedVersion, std::optional<QString> downloadUrl, QString latestVersion, QString message);
    static AppVersionCheckResult forceUpdate(
        QString installedVersion, std::optional<QString> downloadUrl, QString latestVersion, QString message);
    static AppVersionCheckResult killSwitch(std::optional<QString> downloadUrl, QString message);
    static AppVersionCheckResult upToDate() { return {}; }

    bool operator==(const AppVersionCheckResult &) const = default;
};

// The running build: its version text ("1.4.2") and its build number text ("42").
struct PackageInfo {
    QString version;
    QString buildNumber;
};

class AppVersionRepository {
public:
    virtual ~AppVersionRepository() = default;
    // None when no release is published: nothing to update to.
    [[nodiscard]] virtual QCoro::Task<core::Result<std::optional<AppVersionInfo>>> getAppVersionInfo() = 0;
};

// Decides what the running build must do about the newest release; never throws.
class CheckAppVersionUseCase {
public:
    // packageInfo may throw; that becomes a failure.
    CheckAppVersionUseCase(AppVersionRepository &repository, std::function<PackageInfo()> packageInfo);

    [[nodiscard]] QCoro::Task<core::Result<AppVersionCheckResult>> call();

    // The decision alone, for a release and the running build.
    static AppVersionCheckResult decide(const AppVersionInfo &release, const PackageInfo &package);

private:
    AppVersionRepository &m_repository;
    std::function<PackageInfo()> m_packageInfo;
};

// After a sign-in: offers an optional or forced update through the update dialog.
class AppVersionChecker {
public:
    struct Context {
        // False once the screen that asked is gone.
        std::function<bool()> isMounted;
        // Shows the update dialog; forced dialogs cannot be dismissed.
        std::function<void(const AppVersionCheckResult &result, bool forced)> showUpdateDialog;
    };

    explicit AppVersionChecker(CheckAppVersionUseCase &useCase) : m_useCase(useCase) { }

    QCoro::Task<> checkAndShowUpdateDialog(Context context);

private:
    CheckAppVersionUseCase &m_useCase;
};

} // namespace app_version
