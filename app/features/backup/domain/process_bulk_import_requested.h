#pragma once

#include "core/date_time.h"
#include "features/backup/domain/excel_row_data.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace backup {

// The spreadsheet import request that the Excel import sheet fills.
struct ProcessBulkImportRequested {
    QString filePath;
    QString masterSheet;
    // "property", "tenant", "contract" → the sheet to read; a missing section reads the master sheet.
    std::map<QString, QString> sectionSheets;
    std::map<QString, ColumnMapping> sectionMappings;
    // Always holds "unitName".
    QStringList linkingKeys;
    std::map<QString, QStringList> sectionKeys;
    // "new", "existing_site" or "existing_building".
    QString placementMode;
    QString siteName;
    QString buildingName;
    std::optional<QString> existingSiteId;
    std::optional<QString> existingBuildingId;
    int floorCount = 0;
    int basementCount = 0;
    bool autoCreateFloors = true;
    // The end of leases without one; none keeps them open-ended, as in the file.
    std::optional<core::DateTime> defaultEndDate;
    qint64 defaultPaymentCycle = 1;
    ColumnMapping columnMapping;
    std::optional<QString> paymentsFilePath;
    std::optional<QString> paymentsSheetName;
    std::optional<ColumnMapping> paymentsColumnMapping;

    bool operator==(const ProcessBulkImportRequested &) const = default;
};

// Where the units of an import go; the values come unchanged from the request.
struct BulkImportPlacement {
    QString placementMode;
    QString siteName;
    QString buildingName;
    std::optional<QString> existingSiteId;
    std::optional<QString> existingBuildingId;
    bool autoCreateFloors = true;
    int floorCount = 0;
    int basementCount = 0;

    static BulkImportPlacement of(const ProcessBulkImportRequested &request)
    {
        return {request.placementMode, request.siteName, request.buildingName, request.existingSiteId,
            request.existingBuildingId, request.autoCreateFloors, request.floorCount, request.basementCount};
    }
    bool operator==(const BulkImportPlacement &) const = default;
};

} // namespace backup
