#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <concepts>
#include <cstddef>
#include <optional>
#include <ranges>
#include <vector>

namespace core {

// Field access for the floor and room utilities, which only read a property's id, name, parent id
// and hierarchy level. Accepts both the short field names (id, name) and the model's own
// (propertyId, propertyName), and a parent id held as text or as an optional text.
namespace hierarchy {

template<class P>
QString id(const P &property)
{
    if constexpr (requires { property.propertyId; })
        return QString(property.propertyId);
    else
        return QString(property.id);
}

template<class P>
QString name(const P &property)
{
    if constexpr (requires { property.propertyName; })
        return QString(property.propertyName);
    else
        return QString(property.name);
}

template<class P>
std::optional<QString> parentId(const P &property)
{
    if constexpr (requires { property.parentId.has_value(); }) {
        if (!property.parentId.has_value())
            return std::nullopt;
        return QString(*property.parentId);
    } else {
        return QString(property.parentId);
    }
}

// The hierarchy level is compared in lower case ("floor", "room").
template<class P>
bool isLevel(const P &property, QLatin1String level)
{
    return QString(property.propertyType).toLower() == level;
}

template<class P>
bool isChildOf(const P &property, const QString &parent)
{
    return parentId(property) == parent;
}

} // namespace hierarchy

template<class P>
concept HierarchyNamed = requires(const P &property)
{
    {
        hierarchy::id(property)
        } -> std::same_as<QString>;
    {
        hierarchy::name(property)
        } -> std::same_as<QString>;
    {
        hierarchy::parentId(property)
        } -> std::same_as<std::optional<QString>>;
    {QString(property.propertyType)};
};

// A list of properties to read.
template<class L>
concept HierarchyRange = std::ranges::input_range<const L> && HierarchyNamed<std::ranges::range_value_t<L>>;

// A list of properties that a sort can rebuild in a new order (QList, std::vector).
template<class L>
concept HierarchyList = HierarchyRange<L> && std::ranges::random_access_range<const L> && requires(
    L &list, const std::ranges::range_value_t<L> &property)
{
    list.reserve(1);
    list.push_back(property);
};

namespace hierarchy {

template<HierarchyRange L>
QStringList names(const L &properties)
{
    QStringList result;
    for (const auto &property : properties)
        result.append(name(property));
    return result;
}

// The properties at the given positions, in that order.
template<HierarchyList L>
L reordered(const L &properties, const std::vector<qsizetype> &order)
{
    L result;
    result.reserve(static_cast<qsizetype>(order.size()));
    for (qsizetype index : order)
        result.push_back(*(std::ranges::begin(properties) + index));
    return result;
}

}

} // namespace core
 // namespace hierarchy
