#pragma once

// The property the kill test's writer writes, so the test reads back the same form.

#include "store/models/property.h"

#include <QString>

inline store::Property killWriterProperty(const QString &id, const QString &name)
{
    store::Property property;
    property.propertyId = id;
    property.userId = QStringLiteral("owner-1");
    property.propertyName = name;
    property.propertyType = core::PropertyType::building;
    property.serverHierarchyType = core::PropertyType::building;
    property.updatedAt = core::DateTime::utc(2026, 12, 1, 8, 0);
    return property;
}
