/*
 * Moves lease files to and from two storage buckets. Uploads build an object path from the ids and
 * file name and then share one routine that stores the bytes, derives the public URL and logs the
 * outcome. Deletions go the other way, turning public URLs back into object paths before one bulk
 * removal. The two deletions differ in how they end on failure: the tenant one only logs, the
 * contract one also rethrows.
 */
#include "features/lease/data/datasources/lease_remote_data_source_impl.h"

#include "core/logger.h"
#include "features/properties/data/datasources/storage_file_helpers.h"
#include "store/backend_client.h"

namespace lease {

namespace {

const QString fileCacheSeconds = QStringLiteral("3600");

} // namespace

LeaseRemoteDataSourceImpl::LeaseRemoteDataSourceImpl(
    store::BackendClient &client, store::ReceiveProgress *progress)
    : m_client(client), m_progress(progress)
{
}

// The parameters are taken by value so that they live in the coroutine's frame across the
// co_await, whatever the caller does with its own copies.
QCoro::Task<QString> LeaseRemoteDataSourceImpl::uploadFile(
    QString bucket, QString path, QByteArray bytes, QString fileName, QString kind)
{
    try {
        // The content type comes from the file name alone; the bytes are not inspected. It must be
        // computed before the upload is awaited because it is one of its arguments.
        const QString contentType = properties::contentTypeForFileName(fileName);
        co_await m_client.upload(
            bucket, path, std::move(bytes), contentType, true, std::nullopt, fileCacheSeconds);
        // Reached only when the upload did not throw, so a URL is never returned for a failed
        // upload.
        const QString url = m_client.publicUrl(bucket, path);
        core::Logger::log(
            QStringLiteral("Successfully uploaded ") + kind + QStringLiteral(" file to: ") + url);
        co_return url;
    } catch (...) {
        properties::logFailure(
            QStringLiteral("Error uploading ") + kind + QStringLiteral(" file: "), std::current_exception());
        throw;
    }
}

QCoro::Task<QString> LeaseRemoteDataSourceImpl::uploadTenantFile(
    QByteArray bytes, QString fileName, QString fileType, QString tenantId)
{
    const QString path
        = QStringLiteral("tenants/") + tenantId + QLatin1Char('/') + fileType + QLatin1Char('/') + fileName;
    // The path ends in the file name, so a second upload with the same tenant, type and name
    // targets the same object.
    QCoro::Task<QString> upload
        = uploadFile(tenantBucket(), path, std::move(bytes), fileName, QStringLiteral("tenant"));
    co_return co_await std::move(upload);
}

QCoro::Task<QString> LeaseRemoteDataSourceImpl::uploadContractFile(
    QString contractId, QByteArray bytes, QString fileName)
{
    const QString path = QStringLiteral("contracts/") + contractId + QStringLiteral("/doc/") + fileName;
    QCoro::Task<QString> upload
        = uploadFile(contractBucket(), path, std::move(bytes), fileName, QStringLiteral("contract"));
    co_return co_await std::move(upload);
}

QCoro::Task<> LeaseRemoteDataSourceImpl::deleteTenantFiles(QStringList urls)
{
    if (urls.isEmpty())
        co_return;
    std::exception_ptr failure;
    try {
        core::Logger::log(
            QStringLiteral("🗑️ Tenant Files: Attempting to delete up to %1 remote files...")
                .arg(urls.size()));
        const properties::ObjectPathTexts texts {QStringLiteral("📝 Queued for tenant file deletion: "),
            QStringLiteral("⚠️ Error parsing tenant URL for deletion: ")};
        // The result can be shorter than urls, even empty, in which case no removal request is
        // sent.
        const QStringList paths = properties::bucketObjectPaths(urls, m_client, tenantBucket(), texts);
        if (!paths.isEmpty()) {
            co_await m_client.removeObjects(tenantBucket(), paths);
            core::Logger::log(
                QStringLiteral("✅ Successfully deleted %1 remote tenant files.").arg(paths.size()));
        }
    } catch (...) {
        // The exception is kept for the log below and not rethrown, so the caller cannot tell from
        // the task that the removal failed.
        failure = std::current_exception();
    }
    if (failure)
        properties::logFailure(
            QStringLiteral("❌ Top-level error during remote tenant file deletion: "), failure);
}

QCoro::Task<> LeaseRemoteDataSourceImpl::deleteContractFiles(QStringList urls)
{
    if (urls.isEmpty())
        co_return;
    try {
        const properties::ObjectPathTexts texts {QStringLiteral("Queued for contract file deletion: "),
            QStringLiteral("Error parsing contract URL for deletion: ")};
        const QStringList paths = properties::bucketObjectPaths(urls, m_client, contractBucket(), texts);
        if (!paths.isEmpty()) {
            co_await m_client.removeObjects(contractBucket(), paths);
            core::Logger::log(
                QStringLiteral("Successfully deleted %1 remote contract files.").arg(paths.size()));
        }
    } catch (...) {
        properties::logFailure(QStringLiteral("Top-level error during remote contract file deletion: "),
            std::current_exception());
        // Rethrown so that the awaiting caller learns that the removal did not complete.
        throw;
    }
}

} // namespace lease
