// Backup files chosen by the user or downloaded from the cloud drive: the whole text is parsed,
// checked and verified before anything is imported.

#include "features/backup/data/backup_checksum.h"
#include "features/backup/data/backup_data_model.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const backup::BackupDecodeResult decoded = backup::decodeAndValidateBackup(fuzz::bytes(data, size));
    if (decoded.backup.has_value() == decoded.error.has_value())
        fuzz::fail("a decode gives neither or both of a backup and an error");
    if (!decoded.backup)
        return 0;
    // A decoded backup written again with its checksum decodes again to as many records.
    core::OrderedJson document = decoded.backup->toJson();
    document.erase("checksum");
    const QString checksum = backup::backupJsonChecksum(document);
    const backup::BackupDecodeResult again
        = backup::decodeAndValidateBackup(QByteArray::fromStdString(decoded.backup->copyWith(checksum).toJson().dump()));
    if (!again.backup)
        fuzz::fail("a written backup does not decode");
    if (again.backup->totalRecords() != decoded.backup->totalRecords())
        fuzz::fail("a written backup changes its record count");
    return 0;
}
