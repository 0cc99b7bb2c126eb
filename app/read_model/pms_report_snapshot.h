#pragma once

#include "core/date_time.h"
#include "read_model/pms_model_columns.h"
#include "read_model/rows/pms_ledger_read_slice.h"
#include "store/store_adapter.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace core {
class Database;
}

namespace pms {

using ReportProgress = std::function<void(const QString &)>;

// Reads the records of the picked properties from the store tables. On the main connection it is
// cooperative and hands the event loop back between batches; on a worker's own connection it runs
// straight through and, when the landlord picked the whole portfolio, reads each table whole.
class PmsReportSourceReader {
public:
    PmsReportSourceReader(core::Database &database, bool cooperative)
        : m_db(database), m_cooperative(cooperative)
    {
    }

    QCoro::Task<PmsReportReadSnapshot> read(
        bool isLandlord, ReportProgress onProgress, QString ownerId, QStringList propertyIds, QString userId);
    // The properties the user may pick: top-level first, then by lower-cased name, then by id.
    QCoro::Task<std::vector<properties::PropertyModel>> selectableProperties(
        bool isLandlord, QString ownerId, QString userId);

private:
    QCoro::Task<> yieldNow();
    // Nothing to do for rows in order, a reversal for rows in reverse order; else runs of 1,024
    // sorted, then merged bottom-up. Compares the sort column's text, then the id's.
    template<class Record>
    QCoro::Task<> sortRecords(std::vector<Record> &records, bool descending);
    QCoro::Task<std::vector<properties::PropertyModel>> decodeProperties(
        const std::vector<store::LocalRow> &rows);

    core::Database &m_db;
    bool m_cooperative = false;
    // Each distinct date value decoded once in the whole read.
    StoredDates m_dates;
};

// The snapshot read on a background worker with a read-only connection of its own inside one
// deferred read transaction; progress texts arrive in order on the caller's thread. Nothing for an
// in-memory database. Throws the worker's error.
QCoro::Task<std::optional<PmsReportReadSnapshot>> loadNativeReportSnapshot(QString path, bool isLandlord,
    ReportProgress onProgress, QString ownerId, QStringList propertyIds, QString userId);

} // namespace pms
