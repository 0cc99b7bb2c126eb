#pragma once

#include <QString>

namespace pms {

// A progress event of an owner's projection: "background projection", "catalogue",
// "portfolio totals" or "ready".
struct PmsProjectionProgress {
    QString ownerId;
    int processedCount = 0;
    bool isRunning = false;
    QString stage;

    bool operator==(const PmsProjectionProgress &) const = default;
};

} // namespace pms
