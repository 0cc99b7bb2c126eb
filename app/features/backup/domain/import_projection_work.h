#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace backup {

// What an import needs of the read model's projection service: the owner's background projection
// work held back while an import writes, the pending-import mark, and the owner's rebuild after it.
class ImportProjectionWork {
public:
    virtual ~ImportProjectionWork() = default;

    // Runs job with the owner's projection work paused (nested pauses count), inside the bulk
    // database cache scope; lifts the pause when job ends, also when it throws, and rethrows.
    virtual QCoro::Task<> withOwnerWorkPaused(QString ownerId, std::function<QCoro::Task<>()> job) = 0;
    // Records that the owner's projections must be rebuilt; throws "No import owner" for an empty id.
    virtual QCoro::Task<> markImportPending(QString ownerId) = 0;
    // Re-projects the owner's properties (stage "properties", progress per page), then the rollups
    // ("rollups") and the rent reminders ("reminders"), and clears the pending mark. Throws on failure.
    virtual QCoro::Task<> rebuildOwnerAfterImport(QString ownerId,
        std::function<void(int current, int total)> onProgress,
        std::function<void(const QString &stage)> onStage)
        = 0;
};

} // namespace backup
