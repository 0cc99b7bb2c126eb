#pragma once

#include "features/properties/data/datasources/property_data_source.h"
#include "features/sync/domain/services/sync_file_services.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace store {
class BackendClient;
class ReceiveProgress;
} // namespace store

namespace properties {

// The property feature's direct access to the backend: pictures in the bucket "property-files"
// under "properties/<property id>/<file name>", and the property and grant rows of the backend.
class PropertyRemoteDataSourceImpl final : public PropertyDataSource, public store::SyncPropertyFiles {
public:
    static QString bucket() { return QStringLiteral("property-files"); }

    // The client (and the progress, when given) must outlive the data source and every task it hands
    // out. The reads and downloads of a Receive are counted in `progress`.
    explicit PropertyRemoteDataSourceImpl(
        store::BackendClient &client, store::ReceiveProgress *progress = nullptr);

    // Prepares the picture for upload (ImageCompressionUtility's default limits), stores it under the
    // prepared name (replacing an object of the same path) and returns its public URL. Only the part
    // of the file name after its last slash or backslash is used. Failures are logged and rethrown.
    QCoro::Task<QString> uploadPropertyFile(QByteArray bytes, QString fileName, QString propertyId) override;
    // Removes the objects of "property-files" that the public URLs name; other URLs are passed over.
    // Never fails: every error is logged.
    QCoro::Task<> deletePropertyFiles(QStringList urls) override;
    // Paged to the end. A row whose property_id is not text fails the read; failures are logged and rethrown.
    QCoro::Task<QStringList> getUserPropertyAccess(QString userId) override;
    // Paged to the end. Backend rows (hierarchy_type the level, property_type the market type); failures pass
    // unlogged.
    QCoro::Task<std::vector<PropertyModel>> getPropertiesByUserId(QString userId) override;
    // Chunks of store::keysPerInFilter ids, each paged to the end; any failed request fails the read.
    QCoro::Task<core::OrderedJson> getPropertyLogRows(QStringList propertyIds) override;
    QCoro::Task<QByteArray> downloadPropertyFile(QString objectPath) override;

private:
    store::BackendClient &m_client;
    store::ReceiveProgress *m_progress;
};

} // namespace properties
