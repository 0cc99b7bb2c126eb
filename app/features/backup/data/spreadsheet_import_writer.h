#pragma once

#include "core/clock.h"
#include "core/failure.h"
#include "features/backup/domain/backup_repository.h"
#include "features/backup/domain/excel_row_data.h"
#include "features/backup/domain/import_result.h"
#include "features/backup/domain/process_bulk_import_requested.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstddef>

#include <functional>
#include <optional>
#include <vector>

namespace store {
class VadarRepository;
}

namespace backup {

// Saves the rows of a spreadsheet import into the property hierarchy: the site and building (or
// the chosen existing ones), their floors, a room per unit (or the floor itself for a whole-floor
// rental), each complete lease's tenant, contract and agreement, and the payments.
//
// The whole import is planned from what the store holds before anything is written, so that a
// refused file leaves nothing behind. It is then written in chunks of rows, each in one transaction
// with its queued backend requests and the event loop turning between chunks: a row is written
// whole (its unit, lease and payments) or not at all, and an import stopped between two chunks
// keeps the rows before and reports them. Records are found again instead of duplicated (the building of the
// same name in the same place, its floors by name, a room by name on its floor, the unit's tenant of the same
// name, that tenant's contract, the contract's agreement, a payment of the same day and amount on
// the same agreement); a record that would not change is not written, so running the same file
// again writes nothing.
//
// This is the body that the import runner runs (under the import lock, with the owner's
// projection work paused).
class SpreadsheetImportWriter {
public:
    using CurrentUserId = std::function<std::optional<QString>()>;

    SpreadsheetImportWriter(store::VadarRepository &store, CurrentUserId currentUserId,
        const core::Clock &clock = core::Clock::system());

    // Records a chunk holds at most, unless one row alone holds more (its unit, lease and
    // payments): a chunk's transaction takes about a frame or two.
    static constexpr int chunkRecords = 500;
    // Rows planned between two turns of the event loop: the plan, whole before the first write,
    // takes a few tens of microseconds a row.
    static constexpr std::size_t planSliceRows = 250;

    // Cancelled before the first chunk: importCancelledMessage(), nothing written.
    [[nodiscard]] QCoro::Task<core::Result<ImportResult>> saveBulkImport(BulkImportPlacement placement,
        std::vector<ExcelRowData> rows, std::optional<std::vector<PaymentRowData>> payments,
        ImportWriteControl control = {});

private:
    store::VadarRepository &m_store;
    CurrentUserId m_currentUserId;
    const core::Clock &m_clock;
};

} // namespace backup
