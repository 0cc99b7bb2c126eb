#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace core {

// The rules of the searchable dropdown that do not depend on drawing.
namespace DropdownLogic {
// "underMaintenance" → "Under Maintenance", "RentPeriod.month" → "Month", "ETB" → "Etb".
QString humanizeIdentifier(const QString &text);
// Lower case, trimmed, common Latin accents folded, whitespace runs collapsed.
QString normalizeText(const QString &text);
// An empty query (after trimming) matches everything; else a substring of the normalized label.
bool matches(const QString &label, const QString &query);
// Items without later duplicates, the current value appended when missing, the empty choice first
// when offered (an invalid QVariant is the empty choice).
QList<QVariant> searchableItems(const QList<QVariant> &items, const QVariant &value, bool includeNullOption);

struct WidthOptions {
    std::optional<double> dropdownWidth;
    bool fillWidth = false;
    bool autoDropdownWidth = true;
    std::optional<double> width;
    double minDropdownWidth = 150;
    double maxDropdownWidth = 400;
    double itemPaddingH = 20; // left + right of the row padding
};
// The popup width; absent means the trigger's width. `labelWidths` are the measured list labels,
// `hasIcon` whether each has a list icon and icons are shown.
std::optional<double> popupWidth(
    const WidthOptions &options, const QList<double> &labelWidths, const QList<bool> &hasIcon);
// The popup's greatest height for n entries of height h.
double popupHeight(int entries, double itemHeight, bool searchMode);
}

} // namespace core
 // namespace DropdownLogic
