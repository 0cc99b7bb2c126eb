#pragma once

#include <QString>

#include <optional>

namespace backup {

// The steps an import passes through, in order.
enum class ImportStage {
    validating,
    clearingExisting,
    properties,
    tenants,
    contracts,
    agreements,
    payments,
    logs,
    finalizing
};

// "ImportStage." followed by the value's name.
QString importStageText(ImportStage stage);

struct ImportProgress {
    ImportStage stage = ImportStage::validating;
    QString message;
    int current = 0;
    // 0: the step has no measurable progress.
    int total = 0;

    bool operator==(const ImportProgress &) const = default;
};

// What a spreadsheet import made, for the sentence that reports it in the user's language.
struct ImportSummary {
    enum class Placement { newBuilding, existingSite, existingBuilding };
    Placement placement = Placement::newBuilding;
    // Empty without a new site.
    QString siteName;
    QString buildingName;
    int rooms = 0;
    int floorRentals = 0;
    // Floors and basements created (not those the building had).
    int floorsMade = 0;
    int rowCount = 0;
    int roomsThere = 0;
    // The file was imported before: nothing was written.
    bool nothingNew = false;

    bool operator==(const ImportSummary &) const = default;
};

// An import that ended between two of its chunks: `done` of the `total` rows (records, for a
// restore) were written, each whole with its queued requests; the rest was not written.
struct ImportStopped {
    int done = 0;
    int total = 0;
    // Why the next chunk could not be written; none when the user stopped the import.
    std::optional<QString> failure;

    bool operator==(const ImportStopped &) const = default;
};

struct ImportResult {
    int properties = 0;
    int tenants = 0;
    int contracts = 0;
    int agreements = 0;
    int payments = 0;
    int logs = 0;
    // The summary sentence of a spreadsheet import.
    std::optional<QString> message;
    std::optional<ImportSummary> summary;
    // Set when the import was stopped before its end; the counts are of what was written.
    std::optional<ImportStopped> stopped;

    int total() const { return properties + tenants + contracts + agreements + payments + logs; }
    bool operator==(const ImportResult &) const = default;
};

} // namespace backup
