/*
 * Saves the rows of a bulk import in two phases. The whole import is first planned in memory from
 * what the store holds, so that an error in planning leaves nothing written. The plan is then
 * written in chunks of whole rows, with a progress report after each chunk and a chance to cancel
 * between chunks. Both phases share one PlannedImport, whose records run parallel to the
 * spreadsheet rows, and the result is worked out from it and the number of rows written. A failure
 * or cancel partway keeps the finished chunks and is reported as a stopped import.
 */
#include "features/backup/data/spreadsheet_import_writer.h"

#include "features/backup/data/spreadsheet_import_plan.h"

#include "core/event_loop_turn.h"
#include "core/logger.h"
#include "core/wal_checkpoint.h"
#include "features/backup/domain/import_floor_rules.h"
#include "features/backup/domain/spreadsheet_import_source.h"
#include "store/vadar_repository.h"

#include <QLoggingCategory>

#include <cmath>
#include <memory>

// Off unless enabled (QT_LOGGING_RULES): its lines name tenants and amounts and stay on this machine.
Q_LOGGING_CATEGORY(lcSpreadsheetImport, "tavenor.backup.import", QtInfoMsg)

namespace backup {
namespace {

using namespace importing;
using import_plan::breadcrumb;
using import_plan::ImportPlan;
namespace Rules = ImportFloorRules;

QString quotedName(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Zero counts of rooms, floor rentals and payments are left out of the text. For mode
// "existing_site", building B, 3 rooms, 1 floor rental, 2 payments and automatic floors it gives:
// Successfully created "B" in existing site with 3 rooms and 1 floors auto-distributed with 2
// payments.
QString successMessage(const QString &mode, const QString &siteName, const QString &buildingName, int rooms,
    int floorRentals, int floors, int basements, bool autoCreateFloors, int payments)
{
    QStringList parts;
    if (rooms > 0)
        parts.append(QStringLiteral("%1 rooms").arg(rooms));
    if (floorRentals > 0)
        parts.append(QStringLiteral("%1 floors").arg(floorRentals));
    const QString summary = parts.join(QStringLiteral(" and "));
    const QString paymentPart = payments > 0 ? QStringLiteral(" with %1 payments").arg(payments) : QString();
    const QString contents = autoCreateFloors
        ? QStringLiteral("%1 auto-distributed%2").arg(summary, paymentPart)
        : QStringLiteral("%1 floors, %2 basements, and %3%4")
              .arg(floors)
              .arg(basements)
              .arg(summary, paymentPart);
    // Passing both values to one arg() call replaces the markers in a single pass, so a "%2"
    // inside a building name is not taken for a marker.
    if (mode == QLatin1String("existing_site"))
        return QStringLiteral("Successfully created %1 in existing site with %2.")
            .arg(quotedName(buildingName), contents);
    if (!siteName.isEmpty())
        return QStringLiteral("Successfully created site %1 with building %2 with %3.")
            .arg(quotedName(siteName), quotedName(buildingName), contents);
    return QStringLiteral("Successfully created %1 with %2.").arg(quotedName(buildingName), contents);
}

} // namespace

SpreadsheetImportWriter::SpreadsheetImportWriter(
    store::VadarRepository &store, CurrentUserId currentUserId, const core::Clock &clock)
    : m_store(store), m_currentUserId(std::move(currentUserId)), m_clock(clock)
{
}

namespace {

// Logs the error as well as wrapping it, so call it once per failure.
core::Failure saveFailure(const QString &text)
{
    core::Logger::log(
        QStringLiteral("Bulk save failed: ") + text + QLatin1Char('\n'), core::LogLevel::error, text);
    return core::Failure::server(QStringLiteral("Failed to save data: ") + text);
}

// The planned import: every record, and what each spreadsheet row places.
struct PlannedImport {
    PlannedImport(store::VadarRepository &store, const QString &owner, core::DateTime now)
        : plan(store, owner, now)
    {
    }
    ImportPlan plan;
    // records[i] belongs to rows[i]. Chunking, writing and the final counts all rely on this
    // shared index.
    std::vector<ImportPlan::RowRecords> records;
};

// Plans the whole import from what the store holds, giving way between slices of rows; throws what
// the store or the floor rules throw. Nothing is written until the plan is whole.
QCoro::Task<std::unique_ptr<PlannedImport>> planImport(store::VadarRepository &store, const QString &owner,
    core::DateTime now, const BulkImportPlacement &placement, const std::vector<ExcelRowData> &rows,
    const std::optional<std::vector<PaymentRowData>> &payments)
{
    // A mode that is neither of these two strings is handled as a new building. The reference
    // parameters must outlive the task, which holds because the caller keeps them in its own
    // coroutine frame while it awaits.
    const bool existingBuilding = placement.placementMode == QLatin1String("existing_building");
    const bool existingSite = placement.placementMode == QLatin1String("existing_site");
    auto planned = std::make_unique<PlannedImport>(store, owner, now);
    ImportPlan &plan = planned->plan;
    std::vector<ImportPlan::RowRecords> &records = planned->records;
    // The new building's floors, known before any id is handed out.
    std::vector<FloorLevel> levels;
    // For an existing building levels stays empty, so no ids are reserved for floors below.
    if (!existingBuilding) {
        if (placement.autoCreateFloors) {
            core::Logger::log(QStringLiteral("🔍 Auto-creating floors based on room names..."));
            std::vector<QString> names;
            for (const ExcelRowData &row : rows)
                names.push_back(row.unitName);
            levels = Rules::derivedFloorLevels(names);
            QStringList floors;
            QStringList basements;
            // The log shows levels without their sign: a basement at level -2 is listed as 2 under
            // basements. Reversing the list changes only the log text, not levels.
            for (const FloorLevel &level : levels)
                (level.isBasement ? basements : floors).append(QString::number(std::abs(level.level)));
            std::reverse(basements.begin(), basements.end());
            core::Logger::log(
                QStringLiteral("🔍 Detected floors: [%1], basements: [%2]")
                    .arg(floors.join(QStringLiteral(", ")), basements.join(QStringLiteral(", "))));
        } else {
            core::Logger::log(QStringLiteral("📐 Creating %1 floors and %2 basements manually...")
                                  .arg(placement.floorCount)
                                  .arg(placement.basementCount));
            levels = Rules::countedFloorLevels(placement.floorCount, placement.basementCount);
        }
    }
    // A site, a building, the floors, and for each row its room and lease, then the payments.
    plan.reserveNewIds(2 + levels.size() + 4 * rows.size() + (payments ? payments->size() : 0));
    // The building id is dereferenced without a check here; saveBulkImport has already refused
    // this mode without an id.
    if (existingBuilding) {
        plan.useExistingFloors(*placement.existingBuildingId);
    } else {
        // An existing site's id becomes the building's parent. For a new building any id in the
        // placement is dropped, and the parent is a newly planned site or, when the site name is
        // empty, none.
        std::optional<QString> parent = placement.existingSiteId;
        if (!existingSite) {
            parent.reset();
            if (!placement.siteName.isEmpty())
                parent = plan.planSite(placement.siteName);
        }
        const QString building = plan.planBuilding(placement.buildingName, parent);
        // The floors must be planned before the rows, because the loop below looks up a floor for
        // each row in plan.floors().
        plan.planFloors(building, levels);
        core::Logger::log(QStringLiteral("✅ Created %1 floors/basements").arg(plan.floors().size()));
    }

    // Both vectors gain exactly one entry per row, which lets the lease loop use one index for
    // rows, units and records.
    std::vector<ImportPlan::Unit> units;
    units.reserve(rows.size());
    records.reserve(rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const ExcelRowData &row = rows[index];
        ImportPlan::Unit unit;
        ImportPlan::RowRecords placed;
        // A row whose unit name denotes a whole floor is matched to that floor and planned as a
        // rental of it; other rows become rooms on the floor their name points to.
        if (Rules::isFloorRental(row.unitName)) {
            const FloorInfo &floor
                = Rules::floorForRental(Rules::extractFloorInfoFromRental(row.unitName), plan.floors());
            breadcrumb((existingBuilding ? QStringLiteral("🏢 Existing Building Floor Rental: ")
                                         : QStringLiteral("🏢 Floor Rental: "))
                + quotedName(row.unitName) + QStringLiteral(" → ") + floor.name
                + (existingBuilding ? QString() : QStringLiteral(" (entire floor)")));
            unit = plan.planFloorRental(row, floor);
            placed.floorRental = true;
        } else {
            const FloorInfo &floor = Rules::determineFloorForRoom(row.unitName, plan.floors());
            const auto [room, existed] = plan.planRoom(row, floor);
            unit = room;
            placed.roomExisted = existed;
            if (!existingBuilding)
                breadcrumb((existed ? QStringLiteral("🔄 Updated existing room: ")
                                    : QStringLiteral("✅ Created new room: "))
                    + row.unitName);
        }
        placed.unitId = unit.propertyId;
        units.push_back(unit);
        records.push_back(placed);
        // Adding 1 puts the pause after a full slice rather than before the first row: with a
        // slice of 100 rows it would come after indexes 99 and 199.
        if ((index + 1) % SpreadsheetImportWriter::planSliceRows == 0) {
            QCoro::Task<> turn = core::letEventLoopTurn();
            co_await std::move(turn);
        }
    }
    // Leases are loaded in one call for the units of all rows, which is why planning them takes a
    // second loop.
    plan.loadLeasesOf(units);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        records[index].lease = plan.planLease(rows[index], units[index]);
        if ((index + 1) % SpreadsheetImportWriter::planSliceRows == 0) {
            QCoro::Task<> turn = core::letEventLoopTurn();
            co_await std::move(turn);
        }
    }

    // Payments come last because they are matched to the leases planned above.
    if (payments && !payments->empty()) {
        if (!existingBuilding)
            core::Logger::log(QStringLiteral("💰 Starting payment import: %1 payments").arg(payments->size()));
        const int count = plan.planPayments(*payments);
        if (!existingBuilding)
            core::Logger::log(QStringLiteral("✅ Imported %1 payments").arg(count));
    }

    co_return planned;
}

// The result of the rows [0, rowsDone) written; `stopped` when the rest was not.
ImportResult resultOf(
    const PlannedImport &planned, const BulkImportPlacement &placement, std::size_t rowsDone, bool stopped)
{
    const bool existingBuilding = placement.placementMode == QLatin1String("existing_building");
    const bool existingSite = placement.placementMode == QLatin1String("existing_site");
    const ImportPlan &plan = planned.plan;
    // These counts come from what was written, not from what was planned, so they also hold for an
    // import that ended early.
    const ImportPlan::Written &written = plan.written();
    int floorRentals = 0;
    int roomsThere = 0;
    // Only the rows written are counted: if 6 of 10 rows are done and 2 of those are floor
    // rentals, the summary shows 4 rooms and 2 floor rentals.
    for (std::size_t index = 0; index < rowsDone; ++index) {
        floorRentals += planned.records[index].floorRental ? 1 : 0;
        roomsThere += planned.records[index].roomExisted ? 1 : 0;
    }
    const int paymentCount = written.payments;
    const int rowCount = int(rowsDone);

    ImportResult result;
    result.tenants = written.tenants;
    result.contracts = written.contracts;
    result.agreements = written.agreements;
    result.payments = paymentCount;
    // Holds the rows done and the rows planned, such as 6 of 10. The failure path of
    // saveBulkImport relies on this being set when stopped is true.
    if (stopped)
        result.stopped = ImportStopped {rowCount, int(planned.records.size())};
    ImportSummary summary;
    summary.placement = existingBuilding ? ImportSummary::Placement::existingBuilding
        : existingSite                   ? ImportSummary::Placement::existingSite
                                         : ImportSummary::Placement::newBuilding;
    summary.siteName = existingSite || existingBuilding ? QString() : placement.siteName;
    summary.buildingName = placement.buildingName;
    summary.rooms = rowCount - floorRentals;
    summary.floorRentals = floorRentals;
    summary.floorsMade = plan.createdFloors();
    summary.rowCount = rowCount;
    summary.roomsThere = existingBuilding ? 0 : roomsThere;
    // A stopped import never counts as nothing new, since the rows it did not reach may hold new
    // data.
    summary.nothingNew = written.records == 0 && !stopped;
    result.summary = summary;
    if (existingBuilding) {
        result.properties = rowCount;
        result.message = floorRentals == 0
            ? QStringLiteral("Successfully added/updated %1 units in existing building.").arg(rowCount)
            : QStringLiteral("Successfully processed %1 rooms and %2 full-floor rentals.")
                  .arg(rowCount - floorRentals)
                  .arg(floorRentals);
    } else {
        int floors = 0;
        int basements = 0;
        for (const FloorInfo &floor : plan.floors())
            ++(floor.isBasement ? basements : floors);
        // Counts floors, rows, a site if one was written, and 1 for the building: 4 floors and 10
        // rows with a new site give 4 + 10 + 1 + 1 = 16.
        result.properties = int(plan.floors().size()) + rowCount + (plan.siteWritten() ? 1 : 0) + 1;
        result.message = successMessage(placement.placementMode,
            existingSite ? QString() : placement.siteName, placement.buildingName, rowCount - floorRentals,
            floorRentals, floors, basements, placement.autoCreateFloors, paymentCount);
    }
    // Comes after both branches above because it replaces the message and the property count they
    // set.
    if (summary.nothingNew) {
        // A file imported before: nothing was created, and the message must not say otherwise.
        result.properties = 0;
        result.message = QStringLiteral("Nothing new to import: the %1 rows of the file are already there.")
                             .arg(rowCount);
    } else if (roomsThere > 0 && !existingBuilding) {
        result.message = result.message.value_or(QString())
            + QStringLiteral(" %1 of the rooms were already there.").arg(roomsThere);
    }
    return result;
}

} // namespace

// The arguments are taken by value so that they live in this coroutine's frame across its
// suspensions; planImport holds references to them.
QCoro::Task<core::Result<ImportResult>> SpreadsheetImportWriter::saveBulkImport(BulkImportPlacement placement,
    std::vector<ExcelRowData> rows, std::optional<std::vector<PaymentRowData>> payments,
    ImportWriteControl control)
{
    // An unset user callback, a missing id and an empty id all end the import before the store is
    // touched.
    const std::optional<QString> owner = m_currentUserId ? m_currentUserId() : std::nullopt;
    if (!owner || owner->isEmpty())
        co_return core::fail(core::Failure::generic(QStringLiteral("User not authenticated")));
    if (placement.placementMode == QLatin1String("existing_building") && !placement.existingBuildingId)
        co_return core::fail(core::Failure::generic(QStringLiteral("No building selected")));
    if (placement.placementMode == QLatin1String("existing_site") && !placement.existingSiteId)
        co_return core::fail(core::Failure::generic(QStringLiteral("No site selected")));

    std::unique_ptr<PlannedImport> planned;
    // The error text is carried out of the catch blocks because co_await is not allowed inside a
    // handler, and the log copying still has to be awaited after a failed write.
    std::optional<QString> failure;
    try {
        // The clock is read once, so the whole plan works with a single time.
        QCoro::Task<std::unique_ptr<PlannedImport>> planning
            = planImport(m_store, *owner, m_clock.now().toLocal(), placement, rows, payments);
        planned = co_await std::move(planning);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure)
        co_return core::fail(saveFailure(*failure));
    const auto cancelled = [&control] { return control.cancelled && control.cancelled(); };
    // Planning does not look at the cancel flag, so a cancel made during it takes effect here.
    // Nothing has been written yet, which is why this is a plain failure and not a stopped result.
    if (cancelled())
        co_return core::fail(core::Failure::generic(importCancelledMessage()));

    // Chunk by chunk, each row whole with its queued requests; the event loop turns between chunks.
    // The logs are copied into the files on a worker between chunks rather than by a commit.
    core::LogCopiesOffThread logCopies(m_store.database());
    const std::size_t total = rows.size();
    const QString progressText = savingProgressText(
        qsizetype(total), payments ? std::optional<qsizetype>(qsizetype(payments->size())) : std::nullopt);
    std::size_t done = 0;
    bool stopped = false;
    // The body runs at least once, so writeRows is called even for an import without rows.
    do {
        // The chunk covers rows [done, end). The loop moves forward only if end lies beyond done
        // while rows remain.
        const std::size_t end = planned->plan.chunkEnd(planned->records, done, chunkRecords);
        try {
            planned->plan.writeRows(planned->records, done, end);
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        // Leaving before done advances keeps it at the rows of the chunks that succeeded, which is
        // the count reported below.
        if (failure)
            break;
        done = end;
        if (control.onProgress)
            control.onProgress({ImportStage::properties, progressText, int(done), int(total)});
        // Checked before the cancel flag, so a cancel that arrives after the last chunk does not
        // mark a complete import as stopped.
        if (done >= total)
            break;
        QCoro::Task<> copying = logCopies.betweenCommits();
        co_await std::move(copying);
        // The turn has to come before the flag is read: it lets a waiting cancel click be handled,
        // so the import can stop before the next chunk.
        QCoro::Task<> turn = core::letEventLoopTurn();
        co_await std::move(turn);
        stopped = cancelled();
    } while (!stopped);
    // Reached however the loop ends, whether complete, cancelled or failed, so the copying is
    // finished before any result is returned.
    QCoro::Task<> copying = logCopies.finish();
    co_await std::move(copying);

    // With no chunk completed there is no partial result to report, so the caller gets a plain
    // error.
    if (failure && done == 0)
        co_return core::fail(saveFailure(*failure));
    if (failure) {
        // The rows before stay, whole: reported as written, with the reason the rest was not.
        ImportResult result = resultOf(*planned, placement, done, true);
        result.stopped->failure = saveFailure(*failure).customErrorMessage;
        co_return result;
    }
    // When stopped is false here, done equals total and the result describes the whole import.
    co_return resultOf(*planned, placement, done, stopped);
}

} // namespace backup
