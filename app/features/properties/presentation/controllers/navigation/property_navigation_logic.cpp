/*
 * Works out where a property sits and turns that into breadcrumb items with routes.
 * resolveHierarchy gets the chain of a property, from the loaded level if it fits and else from
 * the query; buildBreadcrumbPath then walks that chain upwards and uses propertyToBreadcrumbItem
 * for each step. No state is kept between calls.
 */
#include "features/properties/presentation/controllers/navigation/property_navigation_logic.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace catalogue {

std::optional<core::PropertyType> PropertyNavigationLogic::stringToPropertyType(
    const std::optional<QString> &type)
{
    if (!type)
        return std::nullopt;
    // Only the input is lowered, so the match relies on enumName giving lower-case names.
    const QString lower = type->toLower();
    for (const auto candidate : {core::PropertyType::site, core::PropertyType::building,
             core::PropertyType::floor, core::PropertyType::room}) {
        if (lower == core::enumName(candidate))
            return candidate;
    }
    return std::nullopt;
}

core::BreadcrumbItem PropertyNavigationLogic::propertyToBreadcrumbItem(
    const properties::PropertyModel &property)
{
    const QString type = property.propertyType.value_or(QString());
    // The route opens the list one level below the property: a building leads to its floors. A
    // room has no level below it and goes home, as does an unknown or missing type.
    const QString lower = type.toLower();
    const QString route = lower == QLatin1String("site") ? QStringLiteral("/buildings")
        : lower == QLatin1String("building")             ? QStringLiteral("/floors")
        : lower == QLatin1String("floor")                ? QStringLiteral("/rooms")
                                                         : QStringLiteral("/home");
    QVariantMap arguments;
    // The opened page lists children, so the property's own id is passed as their parent.
    arguments.insert(QStringLiteral("parentId"), property.propertyId.value_or(QString()));
    arguments.insert(QStringLiteral("title"), property.propertyName);
    arguments.insert(QStringLiteral("propertyType"), type);
    return {property.propertyName, route, arguments};
}

QList<core::BreadcrumbItem> PropertyNavigationLogic::buildBreadcrumbPath(const QString &homeLabel,
    const properties::PropertyModel &property, const std::vector<properties::PropertyModel> &chain)
{
    QList<core::BreadcrumbItem> path {{homeLabel, QStringLiteral("/home"), std::nullopt}};
    // Holds pointers into the chain, which must stay unchanged while the path is built.
    QHash<QString, const properties::PropertyModel *> byId;
    for (const auto &model : chain) {
        if (model.propertyId)
            byId.insert(*model.propertyId, &model);
    }
    std::vector<const properties::PropertyModel *> ancestors;
    QSet<QString> met;
    // The property counts as met from the start, so a parent link leading back to it ends the
    // walk.
    if (property.propertyId)
        met.insert(*property.propertyId);
    std::optional<QString> parent = property.parentId;
    // The walk collects from the bottom up. For a floor F in building B on site S it finds B, then
    // S; reversed and framed, the path is Home, S, B, F.
    while (parent && byId.contains(*parent) && !met.contains(*parent)) {
        met.insert(*parent);
        const properties::PropertyModel *model = byId.value(*parent);
        ancestors.push_back(model);
        parent = model->parentId;
    }
    std::reverse(ancestors.begin(), ancestors.end());
    for (const auto *model : ancestors)
        path << propertyToBreadcrumbItem(*model);
    path << propertyToBreadcrumbItem(property);
    return path;
}

// The values are taken by copy because the coroutine may outlive the caller's arguments. The query
// is a reference and must live until the task ends.
QCoro::Task<std::vector<properties::PropertyModel>> PropertyNavigationLogic::resolveHierarchy(bool isLandlord,
    std::optional<PropertyCatalogueReadState> levelState, QString ownerId, QString propertyId,
    properties::PropertyCatalogueQuery &query, QString userId)
{
    // Owner, user and role must all match, or a chain loaded for another view of the workspace
    // would be used. A property the level does not hold gives an empty chain and falls through to
    // the query.
    if (levelState && levelState->request.workspaceOwnerId == ownerId && levelState->request.userId == userId
        && levelState->request.isLandlord == isLandlord) {
        const auto chain = levelState->hierarchies.value(propertyId);
        if (!chain.empty())
            co_return chain;
    }
    QStringList ids;
    ids << propertyId;
    const properties::PropertyHierarchyList chains = co_await query.getPropertyHierarchies(ownerId, ids);
    for (const auto &entry : chains) {
        if (entry.first == propertyId)
            co_return entry.second;
    }
    // No chain found is no error: buildBreadcrumbPath then gives just Home and the property.
    co_return std::vector<properties::PropertyModel> {};
}

} // namespace catalogue
