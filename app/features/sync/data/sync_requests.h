#pragma once

// The queued requests as a sync run reads them: serialised, named by entity and grouped per table.

#include "features/sync/data/sync_types.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace store {

class HttpJobsQueue;
struct HttpJobRow;
struct HttpRequest;

SerializedRequest serializeRequest(const HttpRequest &request);

// (entity id, entity type), from the URL alone: only a URL of the store's backend (same scheme,
// host and port as its base URL) whose path is exactly the base path + "/rest/v1/<table>" names a
// synced table; any other is ("unknown", "Unknown").
std::pair<QString, QString> entityInfoFromUrl(const QString &url, const QString &baseUrl);

// What a queued row's URL names, read once per row: its fully encoded text, the entity
// (entityInfoFromUrl) and the table after "/rest/v1/" (nothing for another path).
struct QueuedEntity {
    QString url;
    QString encodedUrl;
    QString entityId;
    QString entityType;
    std::optional<QString> table;
};

// entityInfoFromUrl against one base URL, read once for the many URLs of a queue.
class QueuedEntityNames {
public:
    explicit QueuedEntityNames(const QString &baseUrl);
    std::pair<QString, QString> entityInfo(const QString &url) const;
    // The same, of a URL already parsed.
    std::pair<QString, QString> entityInfo(const QUrl &parsed) const;

    // What a URL in the form the store queues names, read from its text without a parse: the base
    // URL's own text, "/rest/v1/<table>" and a query of unreserved characters, "=", "&" and ",".
    // Nothing for any other URL, which needs the parse.
    std::optional<QueuedEntity> plainEntityOf(const QString &url) const;

private:
    QUrl m_base;
    // The base path's segments followed by "rest" and "v1".
    QStringList m_expected;
    // The base URL's text without trailing slashes followed by "/rest/v1/", when that text is the
    // base's fully encoded form; empty otherwise.
    QString m_plainPrefix;
    // Whether the base URL has a path of its own (then no "/rest/v1/" table is named, as
    // requestTableName reads it).
    bool m_baseHasPath = false;
};

QueuedEntity queuedEntityOf(const HttpJobRow &row, const QueuedEntityNames &names);

// The queue's rows, oldest first, as operations of a run.
SyncBatch syncBatchOf(HttpJobsQueue &queue, const QString &baseUrl);
// The operation of a row as HttpJobsQueue::rowsWithoutBodies lists it, with what its URL names (a
// run reads it once per row): the operation syncBatchOf gives, except that its request's headers
// and body stay empty.
SyncOperation syncOperationOfListedRow(const HttpJobRow &row, const QueuedEntity &entity);

// "<table>-UPSERT" / "<table>-DELETE" / "<table>-<METHOD>" → operations in batch order; operations
// of no synced table are left out.
std::map<QString, std::vector<SyncOperation>> groupOperationsForBatching(const SyncBatch &batch);
// The same, moving the operations into their groups; the batch is left empty.
std::map<QString, std::vector<SyncOperation>> groupOperationsForBatching(SyncBatch &&batch);

bool isUpsertMethod(const QString &method);

} // namespace store
