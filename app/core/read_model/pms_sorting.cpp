/*
 * Derives sort keys from a name and kind, and reduces loosely typed SQL values to 0 or 1.
 */
#include "core/read_model/pms_sorting.h"

#include "core/floor_sorting_utils.h"

#include <QRegularExpression>

namespace pms {

PmsSortKey sortingFor(const QString &name, const QString &kind)
{
    PmsSortKey key;
    const QString lowerKind = kind.toLower();
    if (lowerKind == QLatin1String("site"))
        key.bucket = 0;
    else if (lowerKind == QLatin1String("building"))
        key.bucket = 1;
    else if (lowerKind == QLatin1String("floor"))
        key.bucket = 2;
    else if (lowerKind == QLatin1String("room"))
        key.bucket = 3;
    key.name = name.trimmed().toLower();
    // Floors take their number from the floor name parser, not from the first digits in the name.
    if (key.bucket == 2) {
        key.number = double(FloorSortingUtils::parseFloorName(name).order);
        return key;
    }
    // The first number anywhere in the name counts: "Room 12.5b" gives 12.5. A name without digits
    // keeps the key's default number.
    static const QRegularExpression number(QStringLiteral(R"(-?\d+(?:\.\d+)?)"));
    const QRegularExpressionMatch match = number.match(key.name);
    if (match.hasMatch())
        key.number = match.captured(0).toDouble();
    return key;
}

int toSqliteBool(const SqlValue &value)
{
    // Only exactly 1 is true, so 2 and -1 both give 0.
    if (const auto *integer = std::get_if<qint64>(&value))
        return *integer == 1 ? 1 : 0;
    if (const auto *real = std::get_if<double>(&value))
        return *real == 1.0 ? 1 : 0;
    if (const auto *text = std::get_if<QString>(&value))
        return (*text == QLatin1String("1") || text->toLower() == QLatin1String("true")) ? 1 : 0;
    return 0;
}

} // namespace pms
