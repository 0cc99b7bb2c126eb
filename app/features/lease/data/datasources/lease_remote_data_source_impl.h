#pragma once

#include "features/lease/data/datasources/lease_ledger_remote_source.h"
#include "features/sync/domain/services/sync_file_services.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace store {
class BackendClient;
class ReceiveProgress;
} // namespace store

namespace lease {

// The lease feature's direct access to the backend's file storage: tenant files in "tenant-files"
// under "tenants/<tenant id>/<file type>/<file name>", contract documents in "contract-files" under
// "contracts/<contract id>/doc/<file name>". Files go up unchanged.
class LeaseRemoteDataSourceImpl final : public store::SyncLeaseFiles, public LeaseLedgerRemoteSource {
public:
    static QString tenantBucket() { return QStringLiteral("tenant-files"); }
    static QString contractBucket() { return QStringLiteral("contract-files"); }

    // The client (and the progress, when given) must outlive the data source and every task it hands
    // out. The reads and downloads of a Receive are counted in `progress`.
    explicit LeaseRemoteDataSourceImpl(
        store::BackendClient &client, store::ReceiveProgress *progress = nullptr);

    // Both store the file (replacing an object of the same path) and return its public URL; failures
    // are logged and rethrown. fileType: "picture" or "id".
    QCoro::Task<QString> uploadTenantFile(
        QByteArray bytes, QString fileName, QString fileType, QString tenantId) override;
    QCoro::Task<QString> uploadContractFile(QString contractId, QByteArray bytes, QString fileName) override;
    // Removes the objects that the public URLs name; other URLs are passed over. Never fails.
    QCoro::Task<> deleteTenantFiles(QStringList urls) override;
    // As deleteTenantFiles, but a failed removal is logged and rethrown.
    QCoro::Task<> deleteContractFiles(QStringList urls) override;

    // Reads of the lease refresh (lease_remote_ledger_reads.cpp): the id filters go in runs of
    // store::keysPerInFilter ids, every request paged to the end. Failures are logged and rethrown.
    QCoro::Task<LeaseLedgerData> getLedgerData(QString ownerId) override;
    QCoro::Task<QByteArray> downloadLeaseFile(QString bucket, QString objectPath) override;

private:
    // Logs the outcome under the kind of file ("tenant", "contract"); a failure is rethrown.
    QCoro::Task<QString> uploadFile(
        QString bucket, QString path, QByteArray bytes, QString fileName, QString kind);

    store::BackendClient &m_client;
    store::ReceiveProgress *m_progress;
};

} // namespace lease
