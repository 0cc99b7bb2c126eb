#pragma once

#include "core/json_utils.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace store {

// The in-memory statistics of the sync runs of one engine; never stored.
struct SyncStats {
    struct Error {
        QString error;
        // ISO 8601, when the run failed.
        QString time;

        bool operator==(const Error &) const = default;
    };

    // ISO 8601, when the last run completed its upload phase.
    std::optional<QString> lastSyncAttempt;
    // Runs that completed their upload phase.
    qint64 successfulSyncs = 0;
    // Set to 0 when a run takes the lock, 1 when it then ends with an error.
    qint64 failedSyncs = 0;
    // Part of the statistics' form; no run changes it.
    qint64 totalOperationsProcessed = 0;
    // Cleared when a run takes the lock; the error of a run that failed.
    std::optional<Error> lastError;

    // {"lastSyncAttempt", "successfulSyncs", "failedSyncs", "totalOperationsProcessed", "lastError"},
    // with null for what is unset and {"error", "time"} for the last error.
    core::OrderedJson toJson() const;

    bool operator==(const SyncStats &) const = default;
};

} // namespace store
