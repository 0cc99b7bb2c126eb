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

std::pair<QString, QString> entityInfoFromUrl(const QString &url, const QString &baseUrl)
{
    const std::pair<QString, QString> unknown {QStringLiteral("unknown"), QStringLiteral("Unknown")};
    const QUrl parsed(url, QUrl::StrictMode);
    const QUrl base(baseUrl, QUrl::StrictMode);
    if (!parsed.isValid() || !base.isValid() || parsed.scheme().isEmpty() || parsed.scheme() != base.scheme()
        || parsed.host() != base.host() || store::effectivePort(parsed) != store::effectivePort(base)
        || parsed.userInfo() != base.userInfo())
        return unknown;

    // Segments are decoded one by one, so that an encoded "/" never splits one.
    auto segmentsOf = [](const QUrl &address) {
        QStringList segments = address.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
        for (QString &segment : segments)
            segment = QUrl::fromPercentEncoding(segment.toUtf8());
        return segments;
    };
    QStringList expected = segmentsOf(base);
    while (!expected.isEmpty() && expected.back().isEmpty())
        expected.removeLast();
    if (expected.isEmpty())
        expected.append(QString());
    expected << QStringLiteral("rest") << QStringLiteral("v1");
    const QStringList segments = segmentsOf(parsed);
    if (segments.size() != expected.size() + 1 || segments.mid(0, expected.size()) != expected)
        return unknown;

    const std::optional<SyncedTable> table = syncedTableForName(segments.back());
    if (!table)
        return unknown;
    const std::optional<QString> id = requestKeyValue(parsed, table->keyColumn);
    return {id.value_or(QStringLiteral("unknown")), table->entityType};
}

SyncBatch syncBatchOf(HttpJobsQueue &queue, const QString &baseUrl)
{
    SyncBatch batch;
    for (const HttpJobRow &row : queue.rows()) {
        const HttpRequest request = HttpJobsQueue::toRequest(row);
        SyncOperation operation;
        operation.queueId = row.id;
        operation.request = serializeRequest(request);
        std::tie(operation.entityId, operation.entityType)
            = entityInfoFromUrl(operation.request.url, baseUrl);
        operation.method = request.method;
        batch.push_back(std::move(operation));
    }
    return batch;
}

std::map<QString, std::vector<SyncOperation>> groupOperationsForBatching(const SyncBatch &batch)
{
    std::map<QString, std::vector<SyncOperation>> groups;
    for (const SyncOperation &operation : batch) {
        const std::optional<SyncedTable> table = syncedTableForEntityType(operation.entityType);
        if (!table)
            continue;
        const QString kind = isUpsertMethod(operation.method) ? QStringLiteral("UPSERT") : operation.method;
        groups[table->table + QLatin1Char('-') + kind].push_back(operation);
    }
    return groups;
}

bool isUpsertMethod(const QString &method)
{
    return method == QLatin1String("POST") || method == QLatin1String("PATCH");
}

} // namespace store
