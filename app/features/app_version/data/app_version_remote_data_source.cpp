/*
 * Reads the newest published release for the platform from the backend and turns it into a result
 * for the version check. The data source sends the query and parses the row, logging errors and
 * passing them on; the repository converts those errors into a failure with a message. Having no
 * published release is a success with an empty value, not an error. The running program's own
 * version comes from build-time macros.
 */
#include "features/app_version/data/app_version_remote_data_source.h"

#include "core/json_map_reader.h"

#include <QDebug>
#include <QUrl>

#ifndef TAVENOR_VERSION_TEXT
// Used only when the build does not define the macro itself, as is the build number below.
#define TAVENOR_VERSION_TEXT "0.0.0"
#endif
#ifndef TAVENOR_BUILD_NUMBER
#define TAVENOR_BUILD_NUMBER "0"
#endif

namespace app_version {

AppVersionInfoModel AppVersionInfoModel::fromJson(const core::OrderedJson &row)
{
    const core::JsonMapReader reader(row);
    // A missing number stops the parse with an error naming its key, for example "Missing
    // version_code", because a default could be mistaken for a real version.
    const auto required = [&](std::string_view key) {
        const std::optional<qint64> value = reader.integer(key);
        if (!value)
            throw core::JsonReadError(core::JsonReadError::Kind::type,
                QStringLiteral("Missing %1").arg(QString::fromUtf8(key.data(), qsizetype(key.size()))));
        return *value;
    };
    AppVersionInfoModel model;
    model.platform = reader.requiredText("platform");
    model.versionCode = required("version_code");
    model.versionName = reader.requiredText("version_name");
    model.minSupportedVersionCode = required("min_supported_version_code");
    // A missing flag counts as false, so an incomplete row neither forces an update nor activates
    // the kill switch.
    model.isForceUpdate = reader.boolean("is_force_update").value_or(false);
    model.isKillSwitchActive = reader.boolean("is_kill_switch_active").value_or(false);
    model.updateMessage = reader.text("update_message");
    model.downloadUrl = reader.text("download_url");
    return model;
}

QCoro::Task<std::optional<AppVersionInfoModel>> AppVersionRemoteDataSourceImpl::getAppVersionInfo()
{
    core::OrderedJson rows;
    try {
        // Newest first, rows without a time last (the database's default would put them first).
        // A list of at most one row: an empty one says that no release is published.
        store::TableQuery query = m_client.from(QStringLiteral("app_versions"));
        query.select(QStringLiteral("*"))
            .eq(QStringLiteral("platform"), QString::fromLatin1(platformName))
            .order(QStringLiteral("created_at"), false)
            .limit(1);
        store::HttpRequest request = query.buildRequest(QStringLiteral("GET"));
        // The sort option is added by editing the finished query text, turning created_at.desc
        // into created_at.desc.nullslast. This relies on the query builder writing exactly that
        // text; if it wrote another form, nothing would be replaced and rows without a time would
        // come first. The query is read and set back in encoded form so that its escapes survive.
        request.url.setQuery(
            request.url.query(QUrl::FullyEncoded)
                .replace(QStringLiteral("created_at.desc"), QStringLiteral("created_at.desc.nullslast")),
            QUrl::StrictMode);
        const store::HttpResponse response
            = co_await m_client.send(std::move(request), store::BackendService::rest);
        rows = store::parseResponseJson(store::BackendService::rest, response);
    } catch (const store::BackendError &error) {
        if (error.isNetworkError())
            qWarning().noquote() << "Generic error fetching app version: " + error.description();
        else
            qWarning().noquote() << "Supabase error fetching app version: " + error.message();
        throw;
    }
    // A separate block from the request above, so a reply of the wrong shape is logged apart from
    // backend errors.
    try {
        // The empty list has to be handled before front() is called below, which needs at least
        // one element.
        if (rows.is_array() && rows.empty()) {
            qInfo().noquote() << QStringLiteral("No app version is published for this platform.");
            co_return std::nullopt;
        }
        if (!rows.is_array())
            throw core::JsonReadError(
                core::JsonReadError::Kind::type, QStringLiteral("Expected a list of rows"));
        co_return AppVersionInfoModel::fromJson(rows.front());
    } catch (const std::exception &error) {
        qWarning().noquote() << "Generic error fetching app version: " + QString::fromUtf8(error.what());
        throw;
    }
}

QCoro::Task<core::Result<std::optional<AppVersionInfo>>> AppVersionRepositoryImpl::getAppVersionInfo()
{
    // The handlers only fill in this text, and the single return at the end builds the failure
    // from it. They are tried in order, so the general std::exception handler has to stay last.
    QString message;
    try {
        std::optional<AppVersionInfoModel> release = co_await m_remote.getAppVersionInfo();
        // Returns a successful result holding an empty optional, which callers must tell apart
        // from a failure.
        if (!release)
            co_return std::optional<AppVersionInfo>();
        co_return std::optional<AppVersionInfo>(std::move(*release));
    } catch (const store::BackendError &error) {
        // Network errors are worded as unexpected and use description(); other backend errors are
        // worded as database errors and use message().
        message = error.isNetworkError()
            ? QStringLiteral("An unexpected error occurred: ") + error.description()
            : QStringLiteral("Database error: ") + error.message();
    } catch (const core::JsonReadError &error) {
        message = QStringLiteral("An unexpected error occurred: ") + error.message();
    } catch (const std::exception &error) {
        message = QStringLiteral("An unexpected error occurred: ") + QString::fromUtf8(error.what());
    }
    co_return core::fail(core::Failure::server(message));
}

// Both values are texts fixed at compile time, so the build number is a string here while the
// release's version code is an integer.
PackageInfo currentPackageInfo()
{
    return {QStringLiteral(TAVENOR_VERSION_TEXT), QStringLiteral(TAVENOR_BUILD_NUMBER)};
}

} // namespace app_version
