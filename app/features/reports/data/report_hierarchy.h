#pragma once

#include "features/properties/domain/entities/property.h"
#include "features/reports/data/report_render_context.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace reports {

using Hierarchy = QList<properties::Property>;

// Records by id; a later record with the same id replaces an earlier one, an absent id is "".
template<class T>
QHash<QString, T> indexById(const QList<T> &items, std::optional<QString> T::*id)
{
    QHash<QString, T> map;
    for (const T &item : items)
        map.insert((item.*id).value_or(QString()), item);
    return map;
}

// The report's properties by id, and the walks up their parents. Every walk stops at a parent
// that is missing and at the first property met twice, so a loop of parents cannot hang a report.
class PropertyIndex {
public:
    explicit PropertyIndex(const QList<properties::Property> &properties);

    const properties::Property *find(const std::optional<QString> &id) const;
    // Root first, the property itself last; empty for an absent or unknown id. Each property's
    // chain is walked once and kept (so an index is for one thread at a time).
    Hierarchy hierarchy(const std::optional<QString> &id) const;
    // The property's own owners, else the nearest ancestor's.
    QList<properties::PropertyOwner> effectiveOwners(const std::optional<QString> &id) const;
    // The first owner marked primary among the effective owners, else the first.
    std::optional<QString> primaryOwnerName(const std::optional<QString> &id) const;
    // Ids that are some report property's parent.
    bool hasChildren(const QString &id) const { return m_parents.contains(id); }

private:
    // Visits the property and its ancestors until visit answers true (then true).
    bool walkUp(const std::optional<QString> &id,
        const std::function<bool(const properties::Property &)> &visit) const;

    QHash<QString, properties::Property> m_byId;
    QSet<QString> m_parents;
    mutable QHash<QString, Hierarchy> m_chains;
};

// How a floor name orders: ground 0, basements below, else the first number, else 999.
enum class FloorRules {
    // "Basement 2" is -2.
    periodReport,
    // Every basement is -1.
    taxReport,
};
qint64 floorLevel(const QString &name, FloorRules rules = FloorRules::periodReport);
// Floors by level, rooms by their digits (999999 without), everything else by name.
int compareProperties(const properties::Property &a, const properties::Property &b,
    FloorRules rules = FloorRules::periodReport);
// What compareProperties compares of a property, made once where many comparisons of it follow.
struct PropertyOrderKey {
    enum class Kind { other, floor, room };
    Kind kind = Kind::other;
    // A floor's level, a room's number.
    qint64 rank = 0;
    QString name;
};
PropertyOrderKey propertyOrderKey(
    const properties::Property &property, FloorRules rules = FloorRules::periodReport);
int compareOrderKeys(const PropertyOrderKey &a, const PropertyOrderKey &b);
// Root names first, then the last elements.
int compareHierarchies(const Hierarchy &a, const Hierarchy &b, FloorRules rules = FloorRules::periodReport);

// Texts of properties in the render context's language.
struct HierarchyLabels {
    const ReportRenderContext &context;

    // A room as "Room - <name>" unless so named, a floor by its display name, else the name.
    QString label(const properties::Property &property) const;
    QString formatHierarchy(const Hierarchy &hierarchy, bool skipFirst = false) const;
    QString formatLeafOnly(const Hierarchy &hierarchy) const;
    // The ancestors' labels; every root-level property shares the "generalProperties" group.
    QString parentPathKey(const Hierarchy &hierarchy) const;
    // "Site: Green Park - Block A".
    QString descriptiveGroupHeader(const Hierarchy &chain) const;
    // The hierarchy without its last element, unless it has only one.
    static Hierarchy parentChain(const Hierarchy &hierarchy);
    // The root's id, else its name.
    static QString rootKey(const Hierarchy &hierarchy);
};

} // namespace reports
