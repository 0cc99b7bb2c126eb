#pragma once

#include "core/clock.h"
#include "features/backup/data/backup_data_model.h"
#include "features/backup/domain/backup_repository.h"

namespace store {
class VadarRepository;
}

namespace backup {

// Writes a decoded backup into the store for one owner, all in one transaction: in replace mode
// the owner's records that the backup does not hold are deleted (their backend deletions queued),
// then every record is re-owned and written with its queued backend upsert, and queued deletions
// of the restored ids are cancelled. A failure rolls everything back and is thrown.
class BackupRestoreWriter {
public:
    BackupRestoreWriter(store::VadarRepository &store, const core::Clock &clock) : m_store(store), m_clock(clock) { }

    // Records are taken in chunks of this many, with one progress report each.
    static constexpr int chunkSize = 512;

    // Throws; a record whose id belongs to another owner's local row fails the whole restore.
    ImportResult write(const BackupDataModel &backup, const QString &ownerId, bool replaceExisting,
        const ImportProgressReceiver &onProgress);

private:
    store::VadarRepository &m_store;
    const core::Clock &m_clock;
};

} // namespace backup
