#pragma once

#include "core/enums.h"
#include "core/service/breadcrumb_bloc.h"
#include "features/properties/domain/queries/property_catalogue_query.h"
#include "features/properties/presentation/controllers/catalogue_read/property_catalogue_read_state.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace catalogue {

// From a tapped property to its breadcrumb path.
namespace PropertyNavigationLogic {

// "site", "building", "floor", "room" in any letter case; anything else gives none.
std::optional<core::PropertyType> stringToPropertyType(const std::optional<QString> &type);

// Home, the property's ancestors found in the chain (top first), then the property. The walk up
// stops at the first parent missing from the chain, and at a parent already met (a cycle).
QList<core::BreadcrumbItem> buildBreadcrumbPath(const QString &homeLabel,
    const properties::PropertyModel &property, const std::vector<properties::PropertyModel> &chain);

core::BreadcrumbItem propertyToBreadcrumbItem(const properties::PropertyModel &property);

// The chain the level already loaded for the same owner, user and role, else the read model's.
QCoro::Task<std::vector<properties::PropertyModel>> resolveHierarchy(bool isLandlord,
    std::optional<PropertyCatalogueReadState> levelState, QString ownerId, QString propertyId,
    properties::PropertyCatalogueQuery &query, QString userId);

} // namespace PropertyNavigationLogic

} // namespace catalogue
