#include "features/properties/data/datasources/property_remote_data_source_impl.h"

#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/logger.h"
#include "features/properties/data/datasources/storage_file_helpers.h"
#include "features/sync/data/sync_types.h"
#include "store/backend_client.h"

#include <algorithm>
#include <stdexcept>

namespace properties {

namespace {

// A year, in seconds: a stored picture never changes under its path's URL for long.
const QString pictureCacheSeconds = QStringLiteral("31536000");

void addDebugBreadcrumb(const QString &message)
{
    Breadcrumb breadcrumb;
    breadcrumb.message = message;
    breadcrumb.level = LogLevel::debug;
    breadcrumb.timestamp = Clock::system().now().toUtc();
    CrashReporter::instance().addBreadcrumb(std::move(breadcrumb));
}

QString lastPathPart(const QString &fileName)
{
    const qsizetype cut
        = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? fileName : fileName.mid(cut + 1);
}

} // namespace

PropertyRemoteDataSourceImpl::PropertyRemoteDataSourceImpl(store::BackendClient &client)
    : m_client(client) { }

QCoro::Task<QString> PropertyRemoteDataSourceImpl::uploadPropertyFile(
    QByteArray bytes, QString fileName, QString propertyId)
{
    try {
        // Pictures go up as they are: there is no image preparation step yet, so the content type
        // comes from the file name.
        if (bytes.isEmpty())
            throw std::invalid_argument("The media file cannot be empty.");
        const QString contentType = contentTypeForFileName(fileName);
        const QString path
            = QStringLiteral("properties/") + propertyId + QLatin1Char('/') + lastPathPart(fileName);
        co_await m_client.upload(
            bucket(), path, std::move(bytes), contentType, true, std::nullopt, pictureCacheSeconds);
        const QString url = m_client.publicUrl(bucket(), path);
        Logger::log(QStringLiteral("Successfully uploaded property image (") + contentType
            + QStringLiteral(") to: ") + url);
        co_return url;
    } catch (...) {
        const QString error = store::syncErrorText(std::current_exception());
        Logger::log(QStringLiteral("Error uploading property file: ") + error, LogLevel::error, error);
        throw;
    }
}

QCoro::Task<> PropertyRemoteDataSourceImpl::deletePropertyFiles(QStringList urls)
{
    if (urls.isEmpty())
        co_return;
    std::exception_ptr failure;
    try {
        const QString storageUrl = m_client.baseUrl() + QStringLiteral("/storage/v1");
        Logger::log(QStringLiteral("🗑️ Attempting to delete up to %1 remote files...").arg(urls.size()));
        QStringList paths;
        for (const QString &url : urls) {
            const BucketObjectPath found = bucketObjectPath(url, storageUrl, bucket());
            switch (found.kind) {
            case BucketObjectPath::Kind::path:
                paths.append(found.path);
                addDebugBreadcrumb(QStringLiteral("📝 Queued for deletion: ") + found.path);
                break;
            case BucketObjectPath::Kind::outsideStorage:
                addDebugBreadcrumb(QStringLiteral("⏭️ Skipping non-bucket URL: ") + url);
                break;
            case BucketObjectPath::Kind::noPath:
                CrashReporter::instance().captureMessage(
                    QStringLiteral("⚠️ Could not extract a valid file path from bucket URL: ") + url);
                break;
            case BucketObjectPath::Kind::unreadable:
                CrashReporter::instance().captureMessage(
                    QStringLiteral("⚠️ Error parsing URL for deletion: ") + url + QStringLiteral(" - ")
                    + found.error);
                break;
            }
        }
        if (paths.isEmpty()) {
            Logger::log(QStringLiteral("ℹ️ No valid files found to delete from the bucket."));
            co_return;
        }
        co_await m_client.removeObjects(bucket(), paths);
        Logger::log(QStringLiteral("✅ Successfully deleted %1 remote files from bucket.").arg(paths.size()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString error = store::syncErrorText(failure);
        Logger::log(QStringLiteral("❌ Top-level error during remote file deletion: ") + error,
            LogLevel::error, error);
    }
}

} // namespace properties
