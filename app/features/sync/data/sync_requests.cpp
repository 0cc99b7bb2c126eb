#include "features/sync/data/sync_requests.h"

#include "store/backend_client.h"
#include "store/http_jobs_queue.h"
#include "store/http_request.h"
#include "store/queued_request_url.h"

#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <array>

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

namespace {

constexpr bool isPlainUrlLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('.')
        || c == QLatin1Char('_') || c == QLatin1Char('~');
}

// Characters a queued URL's query may hold for plainEntityOf: none that a parse would encode,
// decode or take as another delimiter.
constexpr bool isPlainQueryChar(QChar c)
{
    return isPlainUrlLetter(c) || c == QLatin1Char('=') || c == QLatin1Char('&') || c == QLatin1Char(',');
}

constexpr bool isPlainTableChar(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
}

// Whether every character of the text passes the test; a table of the ASCII answers, as this runs
// over every queued URL.
template<bool (*test)(QChar)>
bool allPlain(QStringView text)
{
    static constexpr auto answers = [] {
        std::array<bool, 128> table {};
        for (char16_t c = 0; c < 128; ++c)
            table[c] = test(QChar(c));
        return table;
    }();
    return std::all_of(
        text.begin(), text.end(), [](QChar c) { return c.unicode() < 128 && answers[c.unicode()]; });
}

} // namespace

QueuedEntityNames::QueuedEntityNames(const QString &baseUrl) : m_base(baseUrl, QUrl::StrictMode)
{
    m_expected = store::basePathSegments(m_base);
    m_expected << QStringLiteral("rest") << QStringLiteral("v1");

    // The text fast path only for a base already in its fully encoded form, whose URLs then parse
    // to the same origin and path segments as the base itself.
    QString plain = baseUrl;
    while (plain.endsWith(QLatin1Char('/')))
        plain.chop(1);
    const bool plainText = std::all_of(plain.begin(), plain.end(),
        [](QChar c) { return isPlainUrlLetter(c) || c == QLatin1Char(':') || c == QLatin1Char('/'); });
    if (!plainText || !m_base.isValid() || m_base.scheme().isEmpty() || m_base.hasQuery()
        || m_base.hasFragment() || !m_base.userInfo().isEmpty())
        return;
    const QUrl parsed(plain, QUrl::StrictMode);
    QStringList segments = store::basePathSegments(parsed);
    segments << QStringLiteral("rest") << QStringLiteral("v1");
    if (parsed.toString(QUrl::FullyEncoded) != plain || !store::hasSameOrigin(parsed, m_base)
        || segments != m_expected)
        return;
    m_baseHasPath = !parsed.path().split(QLatin1Char('/'), Qt::SkipEmptyParts).isEmpty();
    m_plainPrefix = plain + QStringLiteral("/rest/v1/");
}

std::optional<QueuedEntity> QueuedEntityNames::plainEntityOf(const QString &url) const
{
    if (m_plainPrefix.isEmpty() || !url.startsWith(m_plainPrefix))
        return std::nullopt;
    const qsizetype tableStart = m_plainPrefix.size();
    const qsizetype mark = url.indexOf(QLatin1Char('?'), tableStart);
    if (mark <= tableStart)
        return std::nullopt;
    const QStringView tableName = QStringView(url).mid(tableStart, mark - tableStart);
    const QStringView query = QStringView(url).mid(mark + 1);
    if (!allPlain<isPlainTableChar>(tableName) || !allPlain<isPlainQueryChar>(query))
        return std::nullopt;

    // Looked up by the view: a synced table's names are shared rather than copied for each row.
    const SyncedTable *table = nullptr;
    for (const SyncedTable &synced : syncedTables()) {
        if (synced.table == tableName) {
            table = &synced;
            break;
        }
    }
    QueuedEntity entity;
    entity.url = url;
    // Nothing in it that its parse would change.
    entity.encodedUrl = url;
    if (!m_baseHasPath)
        entity.table = table ? table->table : tableName.toString();
    entity.entityId = QStringLiteral("unknown");
    entity.entityType = QStringLiteral("Unknown");
    std::optional<QStringView> value;
    for (const QStringView item : query.tokenize(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        // Empty items and items without a value are left to the parse.
        if (equals <= 0)
            return std::nullopt;
        if (!value && table && item.first(equals) == table->keyColumn)
            value = item.mid(equals + 1);
    }
    if (!table)
        return entity;
    entity.entityType = table->entityType;
    if (value) {
        // Only the operator is cut off, as requestKeyValue does.
        const qsizetype op = value->indexOf(QLatin1String("eq."));
        entity.entityId = (op < 0 ? *value : value->mid(op + 3)).toString();
    }
    return entity;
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
    if (std::optional<QueuedEntity> plain = names.plainEntityOf(row.url))
        return std::move(*plain);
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
    const std::vector<HttpJobRow> rows = queue.rows();
    SyncBatch batch;
    batch.reserve(rows.size());
    QString headersText;
    std::map<QString, QString> headers;
    for (const HttpJobRow &row : rows) {
        const QueuedEntity entity = queuedEntityOf(row, names);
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

SyncOperation syncOperationOfListedRow(const HttpJobRow &row, const QueuedEntity &entity)
{
    SyncOperation operation;
    operation.queueId = row.id;
    // As serializedQueueRow names the request.
    operation.request.method = row.requestMethod;
    operation.request.url = entity.encodedUrl;
    operation.entityId = entity.entityId;
    operation.entityType = entity.entityType;
    operation.method = row.requestMethod;
    return operation;
}

std::map<QString, std::vector<SyncOperation>> groupOperationsForBatching(const SyncBatch &batch)
{
    return groupOperationsForBatching(SyncBatch(batch));
}

std::map<QString, std::vector<SyncOperation>> groupOperationsForBatching(SyncBatch &&batch)
{
    // Taken over, so that the caller's batch is freed here rather than kept for its whole run.
    SyncBatch taken = std::move(batch);
    batch.clear();
    std::map<QString, std::vector<SyncOperation>> groups;
    // Runs of operations of one type and method are the rule: their group is looked up once a run.
    bool inRun = false;
    QString runType;
    QString runMethod;
    std::vector<SyncOperation> *group = nullptr;
    for (SyncOperation &operation : taken) {
        if (!inRun || operation.entityType != runType || operation.method != runMethod) {
            const std::optional<SyncedTable> table = syncedTableForEntityType(operation.entityType);
            const QString kind
                = isUpsertMethod(operation.method) ? QStringLiteral("UPSERT") : operation.method;
            group = table ? &groups[table->table + QLatin1Char('-') + kind] : nullptr;
            inRun = true;
            runType = operation.entityType;
            runMethod = operation.method;
        }
        if (group)
            group->push_back(std::move(operation));
    }
    return groups;
}

bool isUpsertMethod(const QString &method)
{
    return method == QLatin1String("POST") || method == QLatin1String("PATCH");
}

} // namespace store
