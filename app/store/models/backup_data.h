#pragma once

#include "core/date_time.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace store {

// A backup record as the store keeps it (the backup feature has its own file and entity).
struct BackupData {
    std::optional<qint64> primaryKey;

    std::optional<QString> id;
    std::optional<QString> userId;
    std::optional<QString> userEmail;
    QString version;
    core::DateTime exportedAt;
    std::optional<core::DateTime> updatedAt;
    QString content;
    qint64 recordCount = 0;
    std::optional<QString> filePath;
    std::optional<QString> checksum;

    bool operator==(const BackupData &) const = default;
};

} // namespace store
