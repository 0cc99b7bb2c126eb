#include "features/sync/data/sync_stats.h"

namespace store {

OrderedJson SyncStats::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["lastSyncAttempt"] = lastSyncAttempt ? OrderedJson(toStdString(*lastSyncAttempt)) : OrderedJson();
    json["successfulSyncs"] = successfulSyncs;
    json["failedSyncs"] = failedSyncs;
    json["totalOperationsProcessed"] = totalOperationsProcessed;
    json["lastError"] = lastError
        ? OrderedJson {{"error", toStdString(lastError->error)}, {"time", toStdString(lastError->time)}}
        : OrderedJson();
    return json;
}

} // namespace store
