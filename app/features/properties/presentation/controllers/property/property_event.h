#pragma once

#include "core/enums.h"
#include "features/properties/domain/bulk_building_plan.h"
#include "features/properties/domain/entities/property.h"
#include "features/properties/domain/entities/property_owner.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace catalogue {

using properties::BulkBuildingPlan;
using properties::Property;
using properties::PropertyOwner;

// Every request names the asking screen by its scope; the answering states carry it back.

struct PropertyCreate {
    Property property;
    std::optional<QList<QByteArray>> pictureFiles;
    std::optional<QString> scope;
};

struct PropertyEdit {
    Property property;
    std::optional<QList<QByteArray>> pictureFiles;
    std::optional<QStringList> removePictureUrls;
    std::optional<QString> scope;
};

struct PropertyDelete {
    QString propertyId;
    std::optional<QString> scope;
    bool preserveTenants = false;
};

struct PropertyGetByUserId {
    std::optional<QString> parentId;
    std::optional<QString> propertyType;
    std::optional<QString> scope;
    bool fromRemote = false;
};

struct AddPropertyRequested {
    std::optional<QString> parentId;
    core::PropertyType propertyType = core::PropertyType::site;
};

// Owner changes may name their screen too, so that their failures reach it.
struct PropertyAddOwner {
    QString propertyId;
    PropertyOwner owner;
    std::optional<QString> scope;
};

struct PropertyUpdateOwner {
    QString propertyId;
    PropertyOwner owner;
    std::optional<QString> scope;
};

struct PropertyRemoveOwner {
    QString propertyId;
    QString ownerId;
    std::optional<QString> scope;
};

// Whole buildings (under new sites or one existing site); the copies of the first plan's values are
// kept for senders and read by nobody.
struct PropertyBulkCreateHierarchy {
    QList<BulkBuildingPlan> plans;
    std::optional<QString> parentId;
    std::optional<QString> siteName;
    QString name;
    int floors = 0;
    int basements = 0;
    QList<int> roomsPerFloor;
    std::optional<QString> scope;
};

// New levels of a building; roomsPerFloor: the basements from the deepest up, then the floors
// from the lowest up.
struct PropertyBulkCreateFloors {
    QString parentId;
    int floors = 0;
    int basements = 0;
    QList<int> roomsPerFloor;
    std::optional<QString> scope;
};

struct PropertyBulkCreateRooms {
    QString parentId;
    int rooms = 0;
    std::optional<QString> scope;
};

// Sent by the controller itself when the account or workspace changed.
struct PropertySessionScopeChanged {
    QString signature;
};

using PropertyEvent
    = std::variant<PropertyCreate, PropertyEdit, PropertyDelete, PropertyGetByUserId, AddPropertyRequested,
        PropertyAddOwner, PropertyUpdateOwner, PropertyRemoveOwner, PropertyBulkCreateHierarchy,
        PropertyBulkCreateFloors, PropertyBulkCreateRooms, PropertySessionScopeChanged>;

} // namespace catalogue
