/*
 * Turns free-form floor names into numeric levels and orders lists of names by them. floorOrder
 * has parseFloorName read the names first, then sorts positions instead of the names, so a caller
 * can rearrange its own records to match. Patterns are tried in a fixed order and the first match
 * decides.
 */
#include "core/floor_sorting_utils.h"

#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace core {

namespace {

// The depth is counted downwards as a positive number and negated here, so depth 2 sorts as -2.
FloorInfo basementOf(const QString &name, qint64 depth)
{
    return {-depth, name, false, true};
}

FloorInfo regularFloor(const QString &name, qint64 number)
{
    return {number, name, false, false};
}

} // namespace

namespace FloorSortingUtils {

// An empty or overflowing run of digits makes toLongLong clear ok.
qint64 digitsOr(const QString &digits, qint64 fallback)
{
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? value : fallback;
}

FloorInfo parseFloorName(const QString &name)
{
    using RE = QRegularExpression;
    // The \b keeps "Garden" out while "G" and "Ground Floor" match.
    static const RE groundName(QStringLiteral(R"(^(ground|gf|g)\b.*)"), RE::CaseInsensitiveOption);
    static const RE basementName(
        QStringLiteral(R"(^(basement|lower|underground)\b.*)"), RE::CaseInsensitiveOption);
    static const RE bNumber(QStringLiteral(R"(^b(\d+).*)"));
    static const RE minusNumber(QStringLiteral(R"(^-(\d+).*)"));
    static const RE leadingNumber(QStringLiteral(R"(^(\d+)(?:st|nd|rd|th)?\s*(floor)?.*)"));
    static const RE floorNumber(QStringLiteral(R"(^floor\s*(\d+).*)"));
    static const RE anyNumber(QStringLiteral(R"(\d+)"));

    // The number patterns below are case-sensitive, so "B2" matches only because it is lowered
    // here.
    const QString text = name.trimmed().toLower();

    if (groundName.match(text).hasMatch()) {
        // "Ground Lower" and the like are the level below ground.
        if (text.contains(QLatin1String("lower")))
            return basementOf(name, 1);
        return {0, name, true, false};
    }
    if (basementName.match(text).hasMatch()) {
        const auto number = anyNumber.match(text);
        return basementOf(name, number.hasMatch() ? FloorSortingUtils::digitsOr(number.captured(0), 1) : 1);
    }
    if (const auto match = bNumber.match(text); match.hasMatch())
        return basementOf(name, FloorSortingUtils::digitsOr(match.captured(1), 1));
    if (const auto match = minusNumber.match(text); match.hasMatch())
        return basementOf(name, FloorSortingUtils::digitsOr(match.captured(1), 1));
    if (const auto match = leadingNumber.match(text); match.hasMatch())
        return regularFloor(name, FloorSortingUtils::digitsOr(match.captured(1), 1));
    if (const auto match = floorNumber.match(text); match.hasMatch())
        return regularFloor(name, FloorSortingUtils::digitsOr(match.captured(1), 1));
    // Catches "Level 3". Digits too long to fit give 999, the same level as a name without digits.
    if (const auto match = anyNumber.match(name); match.hasMatch())
        return regularFloor(name, FloorSortingUtils::digitsOr(match.captured(0), 999));
    return regularFloor(name, 999);
}

// For "Roof", "2nd Floor", "B1" the levels are 999, 2 and -1, so the result is 2, 1, 0.
std::vector<qsizetype> floorOrder(const QStringList &names)
{
    std::vector<FloorInfo> infos;
    infos.reserve(names.size());
    for (const QString &name : names)
        infos.push_back(parseFloorName(name));
    std::vector<qsizetype> order(infos.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Stability keeps equal names in their given order.
    std::ranges::stable_sort(order, [&](qsizetype a, qsizetype b) {
        if (infos[a].order != infos[b].order)
            return infos[a].order < infos[b].order;
        return QString::compare(infos[a].name, infos[b].name, Qt::CaseSensitive) < 0;
    });
    return order;
}

}

} // namespace core
 // namespace FloorSortingUtils
