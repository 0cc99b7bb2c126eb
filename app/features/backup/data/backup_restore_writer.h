#pragma once

#include "core/clock.h"
#include "features/backup/data/backup_data_model.h"
#include "features/backup/domain/backup_repository.h"

#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace store {
class VadarRepository;
}

namespace backup {

// A replace stopped by Cancel, rolled back.
class ImportCancelled : public std::runtime_error {
public:
    ImportCancelled();
};

// Writes a decoded backup into the store for one owner: every record is re-owned and written with
// its queued backend upsert, and queued deletions of the restored ids are cancelled.
//
// A merge is written in chunks, each in one transaction, the event loop turning between them so
// that the counts are painted and Cancel is heard; a stop there, or a failure after a chunk, keeps
// the chunks written (each record whole with its queued request) and reports them. A replace is
// all or nothing: the owner's records that the backup does not hold are deleted (their backend
// deletions queued) and every record is written, chunk by chunk with the event loop turning
// between them, in one transaction held across those turns; a failure or a Cancel rolls it back,
// leaving the store as it was. No sync runs meanwhile.
class BackupRestoreWriter {
public:
    // derivedRowsRebuiltAfter: the caller rebuilds the owner's hierarchy summaries and read model
    // from the rows once the write has ended, so the chunks of a merge and of a replace (its
    // clear included) are written without the connection's triggers, which keep both row by row.
    BackupRestoreWriter(
        store::VadarRepository &store, const core::Clock &clock, bool derivedRowsRebuiltAfter = false)
        : m_store(store), m_clock(clock), m_derivedRowsRebuiltAfter(derivedRowsRebuiltAfter)
    {
    }

    // Records are taken in chunks of this many, with one progress report each.
    static constexpr int chunkSize = 512;

    // The backup must outlive the task. Throws when nothing was written (ImportCancelled for a
    // replace stopped by Cancel); a record whose id belongs to another owner's local row refuses
    // the whole restore before anything is written.
    QCoro::Task<ImportResult> write(
        const BackupDataModel &backup, QString ownerId, bool replaceExisting, ImportWriteControl control);

private:
    QCoro::Task<ImportResult> replace(
        const BackupDataModel &backup, QString ownerId, ImportWriteControl control);

    store::VadarRepository &m_store;
    const core::Clock &m_clock;
    bool m_derivedRowsRebuiltAfter;
};

} // namespace backup
