#include "features/properties/data/datasources/property_remote_data_source_impl.h"

#include "core/logger.h"
#include "features/properties/data/datasources/storage_file_helpers.h"
#include "store/backend_client.h"

#include <algorithm>
#include <stdexcept>

namespace properties {

namespace {

// A year, in seconds: a stored picture never changes under its path's URL for long.
const QString pictureCacheSeconds = QStringLiteral("31536000");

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
        logFailure(QStringLiteral("Error uploading property file: "), std::current_exception());
        throw;
    }
}

QCoro::Task<> PropertyRemoteDataSourceImpl::deletePropertyFiles(QStringList urls)
{
    if (urls.isEmpty())
        co_return;
    std::exception_ptr failure;
    try {
        Logger::log(QStringLiteral("🗑️ Attempting to delete up to %1 remote files...").arg(urls.size()));
        const ObjectPathTexts texts {QStringLiteral("📝 Queued for deletion: "),
            QStringLiteral("⚠️ Error parsing URL for deletion: "),
            QStringLiteral("⏭️ Skipping non-bucket URL: "),
            QStringLiteral("⚠️ Could not extract a valid file path from bucket URL: ")};
        const QStringList paths = bucketObjectPaths(urls, m_client, bucket(), texts);
        if (paths.isEmpty()) {
            Logger::log(QStringLiteral("ℹ️ No valid files found to delete from the bucket."));
            co_return;
        }
        co_await m_client.removeObjects(bucket(), paths);
        Logger::log(QStringLiteral("✅ Successfully deleted %1 remote files from bucket.").arg(paths.size()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logFailure(QStringLiteral("❌ Top-level error during remote file deletion: "), failure);
}

} // namespace properties
