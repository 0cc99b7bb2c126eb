/*
 * Moves property pictures to and from a storage bucket and reads property, access and log rows
 * from backend tables. An upload turns an id and a file name into an object path and returns its
 * public URL; deletion goes back from such URLs to paths. The table reads fetch page after page in
 * a fixed order. Errors are treated differently: upload and the access read log and rethrow,
 * deletion logs and carries on, and the other calls let exceptions through unlogged. The progress
 * object is optional and may be null.
 */
#include "features/properties/data/datasources/property_remote_data_source_impl.h"

#include "core/json_map_reader.h"
#include "core/logger.h"
#include "core/service/image_compression_utility.h"
#include "features/properties/data/datasources/storage_file_helpers.h"
#include "store/backend_client.h"
#include "store/backend_paged_read.h"
#include "store/backend_table_query.h"
#include "store/receive_progress.h"

#include <algorithm>
#include <stdexcept>

namespace properties {

namespace {

// A year, in seconds: a stored picture never changes under its path's URL for long.
const QString pictureCacheSeconds = QStringLiteral("31536000");

// Cuts after whichever separator comes last, so names with either kind of slash, or both, work. A
// name without one is returned whole, and one that ends in a separator gives an empty text, which
// the upload rejects.
QString lastPathPart(const QString &fileName)
{
    const qsizetype cut
        = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? fileName : fileName.mid(cut + 1);
}

} // namespace

PropertyRemoteDataSourceImpl::PropertyRemoteDataSourceImpl(
    store::BackendClient &client, store::ReceiveProgress *progress)
    : m_client(client), m_progress(progress)
{
}

QCoro::Task<QString> PropertyRemoteDataSourceImpl::uploadPropertyFile(
    QByteArray bytes, QString fileName, QString propertyId)
{
    try {
        // Empty bytes fail here; other pictures become AVIF (JPEG when that fails), PDF and AVIF stay.
        core::PreparedMediaUpload prepared
            = co_await core::ImageCompressionUtility::prepareForUpload(bytes, fileName);
        const QString contentType = prepared.contentType;
        // Taken from the prepared upload, not from the argument, so that the name belongs to the
        // bytes that are really sent.
        const QString name = lastPathPart(prepared.fileName);
        // Each part names one segment of the property's own folder in the bucket.
        for (const QString &segment : {propertyId, name}) {
            // An id such as "a/b" or ".." would otherwise put the object outside the property's
            // folder. The check must come before the path is joined, when the parts can still be
            // told apart.
            if (segment.isEmpty() || segment == QStringLiteral(".") || segment == QStringLiteral("..")
                || segment.contains(QLatin1Char('/')) || segment.contains(QLatin1Char('\\')))
                throw std::invalid_argument("The property id or file name cannot name a storage object.");
        }
        // Id "p1" and name "front.avif" give "properties/p1/front.avif".
        const QString path = QStringLiteral("properties/") + propertyId + QLatin1Char('/') + name;
        // The bytes are moved out here, so prepared.bytes must not be read afterwards.
        co_await m_client.upload(
            bucket(), path, std::move(prepared.bytes), contentType, true, std::nullopt, pictureCacheSeconds);
        const QString url = m_client.publicUrl(bucket(), path);
        core::Logger::log(QStringLiteral("Successfully uploaded property image (") + contentType
            + QStringLiteral(") to: ") + url);
        co_return url;
    } catch (...) {
        logFailure(QStringLiteral("Error uploading property file: "), std::current_exception());
        // Rethrows the original exception after logging, so the caller still sees its type.
        throw;
    }
}

QCoro::Task<> PropertyRemoteDataSourceImpl::deletePropertyFiles(QStringList urls)
{
    if (urls.isEmpty())
        co_return;
    // Held outside the try and logged at the end without a rethrow. The caller therefore cannot
    // tell a failed deletion from a finished one except through the log.
    std::exception_ptr failure;
    try {
        core::Logger::log(
            QStringLiteral("🗑️ Attempting to delete up to %1 remote files...").arg(urls.size()));
        // The texts are filled in by position, so their order has to follow the fields of
        // ObjectPathTexts.
        const ObjectPathTexts texts {QStringLiteral("📝 Queued for deletion: "),
            QStringLiteral("⚠️ Error parsing URL for deletion: "),
            QStringLiteral("⏭️ Skipping non-bucket URL: "),
            QStringLiteral("⚠️ Could not extract a valid file path from bucket URL: ")};
        // Addresses outside the bucket or without a usable path are dropped with a log line, so
        // there may be fewer paths than addresses; the success message counts the paths.
        const QStringList paths = bucketObjectPaths(urls, m_client, bucket(), texts);
        if (paths.isEmpty()) {
            core::Logger::log(QStringLiteral("ℹ️ No valid files found to delete from the bucket."));
            co_return;
        }
        co_await m_client.removeObjects(bucket(), paths);
        core::Logger::log(
            QStringLiteral("✅ Successfully deleted %1 remote files from bucket.").arg(paths.size()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logFailure(QStringLiteral("❌ Top-level error during remote file deletion: "), failure);
}

QCoro::Task<QStringList> PropertyRemoteDataSourceImpl::getUserPropertyAccess(QString userId)
{
    try {
        // The sort column is what makes paging reliable: without a fixed order, a row could turn
        // up on two pages or on none.
        const core::OrderedJson rows
            = co_await store::fetchAllPages(m_client.from(QStringLiteral("user_property_access"))
                                                .select(QStringLiteral("property_id"))
                                                .eq(QStringLiteral("user_id"), userId)
                                                .order(QStringLiteral("property_id")),
                m_progress);
        if (!rows.is_array())
            throw core::AppException(QStringLiteral("The property access rows are not a list."));
        QStringList ids;
        for (const core::OrderedJson &row : rows) {
            // A row that is no object gets the end iterator, so it fails the same check as one
            // whose id is missing or not text. A single bad row fails the whole read, so a caller
            // never takes a shortened list for the user's full access.
            const auto found = row.is_object() ? row.find("property_id") : row.end();
            if (found == row.end() || !found->is_string())
                throw core::AppException(QStringLiteral("A property access row holds no property id text."));
            ids.append(core::fromStdString(found->get<std::string>()));
        }
        core::Logger::log(
            QStringLiteral("Fetched %1 property access IDs for user ").arg(ids.size()) + userId);
        co_return ids;
    } catch (...) {
        logFailure(QStringLiteral("Error fetching user property access for ") + userId + QStringLiteral(": "),
            std::current_exception());
        throw;
    }
}

QCoro::Task<std::vector<PropertyModel>> PropertyRemoteDataSourceImpl::getPropertiesByUserId(QString userId)
{
    // Selects by the owner column of the properties table, whereas getUserPropertyAccess reads the
    // separate grants table.
    const core::OrderedJson rows = co_await store::fetchAllPages(m_client.from(QStringLiteral("properties"))
                                                                     .select(QStringLiteral("*"))
                                                                     .eq(QStringLiteral("user_id"), userId)
                                                                     .order(QStringLiteral("property_id")),
        m_progress);
    if (!rows.is_array())
        throw core::AppException(QStringLiteral("The property rows are not a list."));
    std::vector<PropertyModel> models;
    models.reserve(rows.size());
    // An exception from fromJson ends the read; no partial list is returned.
    for (const core::OrderedJson &row : rows)
        models.push_back(PropertyModel::fromJson(row));
    co_return models;
}

QCoro::Task<core::OrderedJson> PropertyRemoteDataSourceImpl::getPropertyLogRows(QStringList propertyIds)
{
    // Starts as an array because a default JSON value is null, and a result without rows would
    // then not be an empty list.
    core::OrderedJson rows = core::OrderedJson::array();
    // Each run of ids is a separate query read to its last page. Rows are sorted by log_id within
    // a run only; across runs the ids can step back, so callers must not count on one overall
    // order.
    for (const QStringList &run : store::keyRuns(propertyIds)) {
        std::vector<store::FilterValue> values;
        values.reserve(run.size());
        for (const QString &id : run)
            values.emplace_back(id);
        const core::OrderedJson page
            = co_await store::fetchAllPages(m_client.from(QStringLiteral("property_logs"))
                                                .select(QStringLiteral("*"))
                                                .in(QStringLiteral("property_id"), values)
                                                .order(QStringLiteral("log_id")),
                m_progress);
        for (const core::OrderedJson &row : page)
            rows.push_back(row);
    }
    co_return rows;
}

QCoro::Task<QByteArray> PropertyRemoteDataSourceImpl::downloadPropertyFile(QString objectPath)
{
    QByteArray bytes = co_await m_client.download(bucket(), objectPath);
    // Counted only after the download has succeeded, since a failure throws before this point.
    if (m_progress)
        m_progress->addFile();
    co_return bytes;
}

} // namespace properties
