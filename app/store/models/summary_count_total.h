#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace store {

// Per data owner and count type ("ASSETS"), the portfolio totals. Written by SQL triggers.
struct SummaryCountTotal {
    std::optional<qint64> primaryKey;

    std::optional<QString> userId;
    QString totalCountType;
    qint64 totalSites = 0;
    qint64 totalBuildings = 0;
    qint64 totalFloors = 0;
    qint64 totalRooms = 0;
    qint64 totalTenants = 0;

    bool operator==(const SummaryCountTotal &) const = default;
};

} // namespace store
