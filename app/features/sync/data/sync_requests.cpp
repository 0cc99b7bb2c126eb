#include "features/sync/data/sync_requests.h"

#include "store/backend_client.h"
#include "store/http_jobs_queue.h"
#include "store/http_request.h"
#include "store/queued_request_url.h"

#include <QStringDecoder>
#include <QUrl>

namespace store {

SerializedRequest serializeRequest(const HttpRequest &request)
{
    SerializedRequest serialized;
    serialized.method = request.method;
    serialized.url = request.url.toString(QUrl::FullyEncoded);
    for (const auto &[name, value] : request.headers)
        serialized.headers[name] = value;
    if (request.encoding == BodyEncoding::utf8) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(request.body);
        serialized.body = decoder.hasError() ? QStringLiteral("[]") : text;
    } else {
        serialized.body = decodeBody(request.body, request.encoding);
    }
    return serialized;
}

QueuedEntityNames::QueuedEntityNames(const QString &baseUrl) : m_base(baseUrl, QUrl::StrictMode)
{
    m_expected = store::basePathSegments(m_base);
    m_expected << QStringLiteral("rest") << QStringLiteral("v1");
}

std::pair<QString, QString> QueuedEntityNames::entityInfo(const QString &url) const
{
    return entityInfo(QUrl(url, QUrl::StrictMode));
}

std::pair<QString, QString> QueuedEntityNames::entityInfo(const QUrl &parsed) const
{
    const std::pair<QString, QString> unknown {QStringLiteral("unknown"), QStringLiteral("Unknown")};
    if (!store::hasSameOrigin(parsed, m_base))
        return unknown;

    const QStringList segments = store::decodedPathSegments(parsed);
    if (segments.size() != m_expected.size() + 1 || segments.mid(0, m_expected.size()) != m_expected)
        return unknown;

    const std::optional<SyncedTable> table = syncedTableForName(segments.back());
    if (!table)
        return unknown;
    const std::optional<QString> id = requestKeyValue(parsed, table->keyColumn);
    return {id.value_or(QStringLiteral("unknown")), table->entityType};
}

std::pair<QString, QString> entityInfoFromUrl(const QString &url, const QString &baseUrl)
{
    return QueuedEntityNames(baseUrl).entityInfo(url);
}

QueuedEntity queuedEntityOf(const HttpJobRow &row, const QueuedEntityNames &names)
{
    QueuedEntity entity;
    entity.url = row.url;
    // Parsed once: its fully encoded text parses back to the same parts.
    const QUrl parsed(row.url);
    entity.encodedUrl = parsed.toString(QUrl::FullyEncoded);
    std::tie(entity.entityId, entity.entityType) = names.entityInfo(parsed);
    entity.table = requestTableName(parsed);
    return entity;
}

namespace {

// The row's request in serialised form, as serializeRequest(HttpJobsQueue::toRequest(row)) makes it.
// The queue's rows mostly share one header text: its parsed form is kept in `headers` while it is
// the same.
SerializedRequest serializedQueueRow(const HttpJobRow &row, const QString &encodedUrl, QString &headersText,
    std::map<QString, QString> &headers)
{
    const BodyEncoding encoding = bodyEncodingFromName(row.encoding).value_or(BodyEncoding::utf8);
    // A UTF-8 body of valid text without a leading byte-order mark comes back from its round trip
    // as it went in.
    const bool bodyAsStored
        = encoding == BodyEncoding::utf8 && row.body.isValidUtf16() && !row.body.startsWith(QChar(0xFEFF));
    if (!bodyAsStored || headersText.isNull() || row.headers != headersText) {
        SerializedRequest serialized = serializeRequest(HttpJobsQueue::toRequest(row));
        headersText = row.headers.isNull() ? QStringLiteral("") : row.headers;
        headers = serialized.headers;
        return serialized;
    }
    SerializedRequest serialized;
    serialized.method = row.requestMethod;
    serialized.url = encodedUrl;
    serialized.headers = headers;
    serialized.body = row.body;
    return serialized;
}

} // namespace

SyncBatch syncBatchOf(HttpJobsQueue &queue, const QString &baseUrl)
{
    const QueuedEntityNames names(baseUrl);
    std::optional<QueuedEntity> last;
    return syncBatchOf(queue, [&names, &last](const HttpJobRow &row) -> const QueuedEntity & {
        last = queuedEntityOf(row, names);
        return *last;
    });
}

SyncBatch syncBatchOf(
    HttpJobsQueue &queue, const std::function<const QueuedEntity &(const HttpJobRow &)> &entityOf)
{
    SyncBatch batch;
    QString headersText;
    std::map<QString, QString> headers;
    for (const HttpJobRow &row : queue.rows()) {
        const QueuedEntity &entity = entityOf(row);
        SyncOperation operation;
        operation.queueId = row.id;
        operation.request = serializedQueueRow(row, entity.encodedUrl, headersText, headers);
        operation.entityId = entity.entityId;
        operation.entityType = entity.entityType;
        operation.method = row.requestMethod;
        batch.push_back(std::move(operation));
    }
    return batch;
}

std::map<QString, std::vector<SyncOperation>> groupOperationsForBatching(const SyncBatch &batch)
{
    return groupOperationsForBatching(SyncBatch(batch));
}

std::map<QString, std::vector<SyncOperation>> groupOperationsForBatching(SyncBatch &&batch)
{
    std::map<QString, std::vector<SyncOperation>> groups;
    for (SyncOperation &operation : batch) {
        const std::optional<SyncedTable> table = syncedTableForEntityType(operation.entityType);
        if (!table)
            continue;
        const QString kind = isUpsertMethod(operation.method) ? QStringLiteral("UPSERT") : operation.method;
        groups[table->table + QLatin1Char('-') + kind].push_back(std::move(operation));
    }
    return groups;
}

bool isUpsertMethod(const QString &method)
{
    return method == QLatin1String("POST") || method == QLatin1String("PATCH");
}

} // namespace store
