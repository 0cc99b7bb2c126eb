#pragma once

#include "core/json_utils.h"
#include "features/properties/models/property_model.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace properties {

// The property domain's direct access to the backend: picture files and the remote refresh's reads.
class PropertyDataSource {
public:
    virtual ~PropertyDataSource() = default;

    // The public address of the stored picture.
    virtual QCoro::Task<QString> uploadPropertyFile(QByteArray bytes, QString fileName, QString propertyId)
        = 0;
    // Never fails.
    virtual QCoro::Task<> deletePropertyFiles(QStringList urls) = 0;
    // The ids of the properties the backend's grants give the user, in the backend's order.
    virtual QCoro::Task<QStringList> getUserPropertyAccess(QString userId) = 0;
    // The backend's properties whose data owner is the user, in the backend's order.
    virtual QCoro::Task<std::vector<PropertyModel>> getPropertiesByUserId(QString userId) = 0;
    // Every backend property log row of the properties, read in chunks of ids and pages to the end.
    virtual QCoro::Task<core::OrderedJson> getPropertyLogRows(QStringList propertyIds) = 0;
    // The bytes of an object of the bucket "property-files".
    virtual QCoro::Task<QByteArray> downloadPropertyFile(QString objectPath) = 0;
};

} // namespace properties
