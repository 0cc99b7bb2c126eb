#pragma once

#include "features/sync/domain/services/sync_file_services.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace store {
class BackendClient;
}

namespace properties {

// The property feature's direct access to the backend's file storage: pictures in the bucket
// "property-files" under "properties/<property id>/<file name>".
class PropertyRemoteDataSourceImpl final : public store::SyncPropertyFiles {
public:
    static QString bucket() { return QStringLiteral("property-files"); }

    // The client must outlive the data source and every task it hands out.
    explicit PropertyRemoteDataSourceImpl(store::BackendClient &client);

    // Stores the picture (replacing an object of the same path) and returns its public URL. Only the
    // part of the file name after its last slash or backslash is used. Failures are logged and
    // rethrown.
    QCoro::Task<QString> uploadPropertyFile(QByteArray bytes, QString fileName, QString propertyId) override;
    // Removes the objects of "property-files" that the public URLs name; other URLs are passed over.
    // Never fails: every error is logged.
    QCoro::Task<> deletePropertyFiles(QStringList urls) override;

private:
    store::BackendClient &m_client;
};

} // namespace properties
