/*
 * Builds the JSON form of the sync statistics, with its five keys present and in assignment order
 * even when no run has happened.
 */
#include "features/sync/data/sync_stats.h"

namespace store {

core::OrderedJson SyncStats::toJson() const
{
    core::OrderedJson json = core::OrderedJson::object();
    // A default-constructed OrderedJson is null, so an unset time still writes its key.
    json["lastSyncAttempt"] = lastSyncAttempt ? core::OrderedJson(core::toStdString(*lastSyncAttempt)) : core::OrderedJson();
    json["successfulSyncs"] = successfulSyncs;
    json["failedSyncs"] = failedSyncs;
    json["totalOperationsProcessed"] = totalOperationsProcessed;
    json["lastError"] = lastError
        ? core::OrderedJson {{"error", core::toStdString(lastError->error)}, {"time", core::toStdString(lastError->time)}}
        : core::OrderedJson();
    return json;
}

} // namespace store
