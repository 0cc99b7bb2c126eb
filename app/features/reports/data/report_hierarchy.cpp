/*
 * Looks up a report's properties by id, follows their parents upward, and turns the resulting
 * root-first chains into sort orders and display texts. walkUp carries the traversal for both
 * hierarchy and effectiveOwners, which differ only in the visitor they pass. The chains then go to
 * compareHierarchies for ordering and to HierarchyLabels for headings and labels. Every comparison
 * reduces a property to a PropertyOrderKey first. After construction only the chain cache changes,
 * and const methods fill it without a lock.
 */
#include "features/reports/data/report_hierarchy.h"

#include <QRegularExpression>
#include <QSet>

namespace reports {

PropertyIndex::PropertyIndex(const QList<properties::Property> &properties)
{
    for (const properties::Property &property : properties) {
        m_byId.insert(property.propertyId.value_or(QString()), property);
        // The parent id is recorded even when no property in the list has it, because hasChildren
        // answers from what the children state.
        if (property.parentId && !property.parentId->isEmpty())
            m_parents.insert(*property.parentId);
    }
}

// The pointer refers into m_byId, which is filled only by the constructor. It is good for as long
// as the index lives and is not assigned to.
const properties::Property *PropertyIndex::find(const std::optional<QString> &id) const
{
    if (!id)
        return nullptr;
    const auto it = m_byId.constFind(*id);
    return it == m_byId.cend() ? nullptr : &*it;
}

// False means that the visitor never answered true, whether the walk ended at a root, at a missing
// parent or at a loop. With A under B and B under A, a walk from A visits A, then B, and ends on
// meeting A again.
bool PropertyIndex::walkUp(
    const std::optional<QString> &id, const std::function<bool(const properties::Property &)> &visit) const
{
    QSet<QString> seen;
    for (const properties::Property *property = find(id); property; property = find(property->parentId)) {
        const QString key = property->propertyId.value_or(QString());
        if (seen.contains(key))
            return false;
        seen.insert(key);
        if (visit(*property))
            return true;
    }
    return false;
}

Hierarchy PropertyIndex::hierarchy(const std::optional<QString> &id) const
{
    // Also guards the dereferences of id below, since find gives null for an absent id. Unknown
    // ids take no place in the cache.
    if (!find(id))
        return {};
    if (const auto kept = m_chains.constFind(*id); kept != m_chains.cend())
        return *kept;
    // The walk runs from the property to its root, hence the prepend. The visitor answers false
    // throughout to reach the top.
    Hierarchy chain;
    walkUp(id, [&chain](const properties::Property &property) {
        chain.prepend(property);
        return false;
    });
    m_chains.insert(*id, chain);
    return chain;
}

QList<properties::PropertyOwner> PropertyIndex::effectiveOwners(const std::optional<QString> &id) const
{
    QList<properties::PropertyOwner> owners;
    // An empty owner list counts like an absent one and the walk goes on to the parent. Answering
    // true at the first filled list lets the nearest owners win; lists of different levels are not
    // merged.
    walkUp(id, [&owners](const properties::Property &property) {
        if (!property.owners || property.owners->empty())
            return false;
        owners = QList<properties::PropertyOwner>(property.owners->begin(), property.owners->end());
        return true;
    });
    return owners;
}

std::optional<QString> PropertyIndex::primaryOwnerName(const std::optional<QString> &id) const
{
    const QList<properties::PropertyOwner> owners = effectiveOwners(id);
    for (const properties::PropertyOwner &owner : owners) {
        if (owner.isPrimary)
            return owner.name;
    }
    if (owners.isEmpty())
        return std::nullopt;
    return owners.front().name;
}

// The tests run from specific to general and the first match decides: "GF" is 0, "B2" and "-2" are
// -2 under both rules, "3rd floor" is 3 and "Mezzanine" is 999.
qint64 floorLevel(const QString &name, FloorRules rules)
{
    // The word boundary keeps longer words out: "G1" and "Garden 2" are not ground and get their
    // levels 1 and 2 from the digits.
    static const QRegularExpression ground(QStringLiteral("^(ground|gf|g)\\b"));
    static const QRegularExpression basement(QStringLiteral("^(basement|lower|underground)\\b"));
    static const QRegularExpression bNumber(QStringLiteral("^b(\\d+)\\b"));
    static const QRegularExpression minusNumber(QStringLiteral("^-(\\d+)\\b"));
    static const QRegularExpression digits(QStringLiteral("(\\d+)"));
    const QString text = name.trimmed().toLower();
    // The patterns pass digits only, so the fallback serves a run too long for qint64.
    const auto number = [](const QString &run, qint64 fallback) {
        bool ok = false;
        const qint64 value = run.toLongLong(&ok);
        return ok ? value : fallback;
    };
    if (ground.match(text).hasMatch())
        return 0;
    // The number may stand anywhere in the name: "Lower level 3" is -3, and "Basement" without a
    // number is -1.
    if (rules == FloorRules::periodReport && basement.match(text).hasMatch()) {
        const auto run = digits.match(text);
        return run.hasMatch() ? -number(run.captured(1), 1) : -1;
    }
    for (const QRegularExpression *pattern : {&bNumber, &minusNumber}) {
        if (const auto match = pattern->match(text); match.hasMatch())
            return -number(match.captured(1), 1);
    }
    // Must come before the plain digits, or "Basement 2" under the tax rules would become floor 2
    // instead of -1.
    if (basement.match(text).hasMatch())
        return -1;
    if (const auto run = digits.match(text); run.hasMatch())
        return number(run.captured(1), 999);
    return 999;
}

namespace {

// Joins all ASCII digits of the name, so "1-02" gives 102 and "A12" gives 12. A name without
// digits, or with too many for qint64, gets 999999.
qint64 roomNumber(const QString &name)
{
    QString digits;
    for (const QChar c : name) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? value : 999999;
}

int sign(qint64 value)
{
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

} // namespace

PropertyOrderKey propertyOrderKey(const properties::Property &property, FloorRules rules)
{
    using Kind = PropertyOrderKey::Kind;
    PropertyOrderKey key;
    key.name = property.propertyName;
    // Lowercased so that "Floor" and "floor" order alike; an absent type orders by name.
    const QString type = property.propertyType.value_or(QString()).toLower();
    if (type == QLatin1String("floor")) {
        key.kind = Kind::floor;
        key.rank = floorLevel(property.propertyName, rules);
    } else if (type == QLatin1String("room")) {
        key.kind = Kind::room;
        key.rank = roomNumber(property.propertyName);
    }
    return key;
}

int compareOrderKeys(const PropertyOrderKey &a, const PropertyOrderKey &b)
{
    using Kind = PropertyOrderKey::Kind;
    // Two floors on one level are equal whatever their names, as "Ground" and "GF" are. Rooms with
    // the same number go on to the name, and so do pairs of different kinds.
    if (a.kind == Kind::floor && b.kind == Kind::floor)
        return sign(a.rank - b.rank);
    if (a.kind == Kind::room && b.kind == Kind::room) {
        if (const int byNumber = sign(a.rank - b.rank))
            return byNumber;
    }
    return sign(QString::compare(a.name, b.name, Qt::CaseSensitive));
}

int compareProperties(const properties::Property &a, const properties::Property &b, FloorRules rules)
{
    return compareOrderKeys(propertyOrderKey(a, rules), propertyOrderKey(b, rules));
}

int compareHierarchies(const Hierarchy &a, const Hierarchy &b, FloorRules rules)
{
    // An empty chain sorts before a filled one, and the check keeps front and back off empty
    // lists.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty() ? 0 : a.isEmpty() ? -1 : 1;
    if (const int byRoot
        = sign(QString::compare(a.front().propertyName, b.front().propertyName, Qt::CaseSensitive)))
        return byRoot;
    // The levels between are not compared: under one root, room 101 on floor 2 comes before room
    // 102 on floor 1.
    return compareProperties(a.back(), b.back(), rules);
}

QString HierarchyLabels::label(const properties::Property &property) const
{
    if (property.propertyType == QLatin1String("room")) {
        // The test looks for the English prefix in the stored name, while the prefix added below
        // is in the user's language.
        if (property.propertyName.toLower().startsWith(QLatin1String("room -")))
            return property.propertyName;
        return context.text(QStringLiteral("room")) + QStringLiteral(" - ") + property.propertyName;
    }
    if (property.propertyType == QLatin1String("floor"))
        return context.floor(property.propertyName);
    return property.propertyName;
}

// "N/A" stands for no chain at all, "-" for a chain whose only element was skipped.
// descriptiveGroupHeader relies on the difference.
QString HierarchyLabels::formatHierarchy(const Hierarchy &hierarchy, bool skipFirst) const
{
    if (hierarchy.isEmpty())
        return QStringLiteral("N/A");
    QStringList labels;
    for (qsizetype i = skipFirst ? 1 : 0; i < hierarchy.size(); ++i)
        labels.append(label(hierarchy[i]));
    return labels.isEmpty() ? QStringLiteral("-") : labels.join(QStringLiteral(" - "));
}

QString HierarchyLabels::formatLeafOnly(const Hierarchy &hierarchy) const
{
    return hierarchy.isEmpty() ? QStringLiteral("N/A") : label(hierarchy.back());
}

QString HierarchyLabels::parentPathKey(const Hierarchy &hierarchy) const
{
    if (hierarchy.size() > 1)
        return formatHierarchy(hierarchy.first(hierarchy.size() - 1));
    return context.text(QStringLiteral("generalProperties"));
}

QString HierarchyLabels::descriptiveGroupHeader(const Hierarchy &chain) const
{
    if (chain.isEmpty())
        return context.text(QStringLiteral("property"));
    const properties::Property &first = chain.front();
    const QString kind
        = first.propertyType ? context.text(*first.propertyType) : context.text(QStringLiteral("property"));
    QString heading = kind + QStringLiteral(": ") + first.propertyName;
    const QString rest = formatHierarchy(chain, true);
    // A chain of one property leaves "-" after the skip, and the heading then ends at the root's
    // name.
    if (!rest.isEmpty() && rest != QLatin1String("-"))
        heading += QStringLiteral(" - ") + rest;
    return heading;
}

// A single property stays its own group, so a root-level property still has something to be headed
// by.
Hierarchy HierarchyLabels::parentChain(const Hierarchy &hierarchy)
{
    return hierarchy.size() >= 2 ? hierarchy.first(hierarchy.size() - 1) : hierarchy;
}

// Roots without an id share a key when their names are equal, and all empty chains share
// "root_unknown".
QString HierarchyLabels::rootKey(const Hierarchy &hierarchy)
{
    if (hierarchy.isEmpty())
        return QStringLiteral("root_unknown");
    return hierarchy.front().propertyId.value_or(hierarchy.front().propertyName);
}

} // namespace reports
