#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace store {

// The backend file operations the sync needs: the property and lease data sources registered under
// the name "remote" implement them.
class SyncPropertyFiles {
public:
    virtual ~SyncPropertyFiles() = default;
    // Returns the file's public URL.
    virtual QCoro::Task<QString> uploadPropertyFile(QByteArray bytes, QString fileName, QString propertyId)
        = 0;
    virtual QCoro::Task<> deletePropertyFiles(QStringList urls) = 0;
};

class SyncLeaseFiles {
public:
    virtual ~SyncLeaseFiles() = default;
    // fileType: "picture" or "id".
    virtual QCoro::Task<QString> uploadTenantFile(
        QByteArray bytes, QString fileName, QString fileType, QString tenantId)
        = 0;
    virtual QCoro::Task<QString> uploadContractFile(QString contractId, QByteArray bytes, QString fileName)
        = 0;
    virtual QCoro::Task<> deleteTenantFiles(QStringList urls) = 0;
    virtual QCoro::Task<> deleteContractFiles(QStringList urls) = 0;
};

} // namespace store
