#pragma once

// The queued requests as a sync run reads them: serialised, named by entity and grouped per table.

#include "features/sync/data/sync_types.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <utility>
#include <vector>

namespace store {

class HttpJobsQueue;
struct HttpRequest;

SerializedRequest serializeRequest(const HttpRequest &request);

// (entity id, entity type), from the URL alone: only a URL of the store's backend (same scheme,
// host and port as its base URL) whose path is exactly the base path + "/rest/v1/<table>" names a
// synced table; any other is ("unknown", "Unknown").
std::pair<QString, QString> entityInfoFromUrl(const QString &url, const QString &baseUrl);

// entityInfoFromUrl against one base URL, read once for the many URLs of a queue.
class QueuedEntityNames {
public:
    explicit QueuedEntityNames(const QString &baseUrl);
    std::pair<QString, QString> entityInfo(const QString &url) const;

private:
    QUrl m_base;
    // The base path's segments followed by "rest" and "v1".
    QStringList m_expected;
};

// The queue's rows, oldest first, as operations of a run.
SyncBatch syncBatchOf(HttpJobsQueue &queue, const QString &baseUrl);

// "<table>-UPSERT" / "<table>-DELETE" / "<table>-<METHOD>" → operations in batch order; operations
// of no synced table are left out.
std::map<QString, std::vector<SyncOperation>> groupOperationsForBatching(const SyncBatch &batch);

bool isUpsertMethod(const QString &method);

} // namespace store
