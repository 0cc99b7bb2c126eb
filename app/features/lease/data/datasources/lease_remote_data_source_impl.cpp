#include "features/lease/data/datasources/lease_remote_data_source_impl.h"

#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/logger.h"
#include "features/properties/data/datasources/storage_file_helpers.h"
#include "features/sync/data/sync_types.h"
#include "store/backend_client.h"

namespace lease {

namespace {

const QString fileCacheSeconds = QStringLiteral("3600");

void addDebugBreadcrumb(const QString &message)
{
    Breadcrumb breadcrumb;
    breadcrumb.message = message;
    breadcrumb.level = LogLevel::debug;
    breadcrumb.timestamp = Clock::system().now().toUtc();
    CrashReporter::instance().addBreadcrumb(std::move(breadcrumb));
}

struct RemovalTexts {
    QString queued;
    QString parseError;
};

// The object paths of the bucket that the URLs name; unusable URLs are passed over.
QStringList objectPaths(
    const QStringList &urls, const QString &storageUrl, const QString &bucket, const RemovalTexts &texts)
{
    QStringList paths;
    for (const QString &url : urls) {
        const properties::BucketObjectPath found = properties::bucketObjectPath(url, storageUrl, bucket);
        if (found.kind == properties::BucketObjectPath::Kind::unreadable) {
            CrashReporter::instance().captureMessage(
                texts.parseError + url + QStringLiteral(" - ") + found.error);
        } else if (found.kind == properties::BucketObjectPath::Kind::path) {
            paths.append(found.path);
            addDebugBreadcrumb(texts.queued + found.path);
        }
    }
    return paths;
}

} // namespace

LeaseRemoteDataSourceImpl::LeaseRemoteDataSourceImpl(store::BackendClient &client) : m_client(client) { }

QCoro::Task<QString> LeaseRemoteDataSourceImpl::uploadFile(
    QString bucket, QString path, QByteArray bytes, QString fileName)
{
    const QString contentType = properties::contentTypeForFileName(fileName);
    co_await m_client.upload(
        bucket, path, std::move(bytes), contentType, true, std::nullopt, fileCacheSeconds);
    co_return m_client.publicUrl(bucket, path);
}

QCoro::Task<QString> LeaseRemoteDataSourceImpl::uploadTenantFile(
    QByteArray bytes, QString fileName, QString fileType, QString tenantId)
{
    try {
        const QString path = QStringLiteral("tenants/") + tenantId + QLatin1Char('/') + fileType
            + QLatin1Char('/') + fileName;
        const QString url = co_await uploadFile(tenantBucket(), path, std::move(bytes), fileName);
        Logger::log(QStringLiteral("Successfully uploaded tenant file to: ") + url);
        co_return url;
    } catch (...) {
        const QString error = store::syncErrorText(std::current_exception());
        Logger::log(QStringLiteral("Error uploading tenant file: ") + error, LogLevel::error, error);
        throw;
    }
}

QCoro::Task<QString> LeaseRemoteDataSourceImpl::uploadContractFile(
    QString contractId, QByteArray bytes, QString fileName)
{
    try {
        const QString path = QStringLiteral("contracts/") + contractId + QStringLiteral("/doc/") + fileName;
        const QString url = co_await uploadFile(contractBucket(), path, std::move(bytes), fileName);
        Logger::log(QStringLiteral("Successfully uploaded contract file to: ") + url);
        co_return url;
    } catch (...) {
        const QString error = store::syncErrorText(std::current_exception());
        Logger::log(QStringLiteral("Error uploading contract file: ") + error, LogLevel::error, error);
        throw;
    }
}

QCoro::Task<> LeaseRemoteDataSourceImpl::deleteTenantFiles(QStringList urls)
{
    if (urls.isEmpty())
        co_return;
    std::exception_ptr failure;
    try {
        Logger::log(QStringLiteral("🗑️ Tenant Files: Attempting to delete up to %1 remote files...")
                        .arg(urls.size()));
        const QStringList paths
            = objectPaths(urls, m_client.baseUrl() + QStringLiteral("/storage/v1"), tenantBucket(),
                {QStringLiteral("📝 Queued for tenant file deletion: "),
                    QStringLiteral("⚠️ Error parsing tenant URL for deletion: ")});
        if (!paths.isEmpty()) {
            co_await m_client.removeObjects(tenantBucket(), paths);
            Logger::log(QStringLiteral("✅ Successfully deleted %1 remote tenant files.").arg(paths.size()));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString error = store::syncErrorText(failure);
        Logger::log(QStringLiteral("❌ Top-level error during remote tenant file deletion: ") + error,
            LogLevel::error, error);
    }
}

QCoro::Task<> LeaseRemoteDataSourceImpl::deleteContractFiles(QStringList urls)
{
    if (urls.isEmpty())
        co_return;
    try {
        const QStringList paths
            = objectPaths(urls, m_client.baseUrl() + QStringLiteral("/storage/v1"), contractBucket(),
                {QStringLiteral("Queued for contract file deletion: "),
                    QStringLiteral("Error parsing contract URL for deletion: ")});
        if (!paths.isEmpty()) {
            co_await m_client.removeObjects(contractBucket(), paths);
            Logger::log(QStringLiteral("Successfully deleted %1 remote contract files.").arg(paths.size()));
        }
    } catch (...) {
        const QString error = store::syncErrorText(std::current_exception());
        Logger::log(QStringLiteral("Top-level error during remote contract file deletion: ") + error,
            LogLevel::error, error);
        throw;
    }
}

} // namespace lease
