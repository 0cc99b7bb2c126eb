#pragma once

#include "core/json_utils.h"
#include "features/app_version/domain/app_version.h"
#include "store/backend_client.h"

namespace app_version {

// The row of "app_versions"; a required column missing or of another kind throws core::JsonReadError.
struct AppVersionInfoModel : AppVersionInfo {
    static AppVersionInfoModel fromJson(const core::OrderedJson &row);
};

class AppVersionRemoteDataSource {
public:
    virtual ~AppVersionRemoteDataSource() = default;
    // None when no release is published for the platform.
    virtual QCoro::Task<std::optional<AppVersionInfoModel>> getAppVersionInfo() = 0;
};

// The newest "windows" row by created_at (rows without one last).
class AppVersionRemoteDataSourceImpl final : public AppVersionRemoteDataSource {
public:
    static constexpr const char *platformName = "windows";

    explicit AppVersionRemoteDataSourceImpl(store::BackendClient &client) : m_client(client) { }
    QCoro::Task<std::optional<AppVersionInfoModel>> getAppVersionInfo() override;

private:
    store::BackendClient &m_client;
};

// Backend errors: "Database error: <message>"; anything else: "An unexpected error occurred: <error>".
class AppVersionRepositoryImpl final : public AppVersionRepository {
public:
    explicit AppVersionRepositoryImpl(AppVersionRemoteDataSource &remote) : m_remote(remote) { }
    QCoro::Task<core::Result<std::optional<AppVersionInfo>>> getAppVersionInfo() override;

private:
    AppVersionRemoteDataSource &m_remote;
};

// This build's version text and build number.
PackageInfo currentPackageInfo();

} // namespace app_version
