#pragma once

#include "features/lease/models/lease_ledger_data.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace lease {

// The backend reads of the lease refresh.
class LeaseLedgerRemoteSource {
public:
    virtual ~LeaseLedgerRemoteSource() = default;

    // The workspace's contracts (open ones first, then by end ascending), their agreements and
    // payments (undated first, then by paid date) and its tenants, every read paged to the end; any
    // failure raises, so a partial read is never taken for the whole.
    virtual QCoro::Task<LeaseLedgerData> getLedgerData(QString ownerId) = 0;
    // The bytes of a stored object of "contract-files" or "tenant-files".
    virtual QCoro::Task<QByteArray> downloadLeaseFile(QString bucket, QString objectPath) = 0;
};

} // namespace lease
