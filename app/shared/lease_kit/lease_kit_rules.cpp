/*
 * Turns widths, counts and flags into layout decisions and keeps no state between calls, so a
 * widget can ask again on each resize and compare the answer with the form it already shows. A
 * width equal to a breakpoint belongs to the wider form. Some answers feed others: the count from
 * gridColumns() is what gridCellWidth() divides by, and the estimate from tabBarEstimate() is what
 * tabBarFits() tests.
 */
#include "shared/lease_kit/lease_kit_rules.h"

#include "i18n/translations.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace LeaseKitRules {

WindowClass windowClass(double windowWidth)
{
    if (windowWidth < 600)
        return WindowClass::narrow;
    return windowWidth >= 1024 ? WindowClass::twoPane : WindowClass::medium;
}

QMargins workspacePadding(WindowClass windowClass)
{
    switch (windowClass) {
    case WindowClass::narrow:
        return {14, 10, 14, 8};
    case WindowClass::medium:
        return {16, 12, 16, 12};
    case WindowClass::twoPane:
        break;
    }
    return {12, 10, 12, 12};
}

double workspaceBodyWidth(double available, double maxWidth)
{
    return std::isfinite(maxWidth) ? std::min(available, maxWidth) : available;
}

int stackSpacing(bool narrow, int phoneSpacing, int spacing)
{
    return narrow ? phoneSpacing : spacing;
}

bool formColumnsSideBySide(double availableWidth)
{
    return availableWidth >= 900;
}

bool editorActionsWide(double windowWidth)
{
    return windowWidth >= 840;
}

int editorScrollBottomPadding(bool companionActions, double windowWidth)
{
    if (companionActions)
        return 160;
    return editorActionsWide(windowWidth) ? 96 : 16;
}

int collectionColumns(double usableWidth, int maxColumns)
{
    if (usableWidth < 720)
        return 1;
    // Whole columns of 340 are counted: 1019 gives 2 and 1020 gives 3, if maxColumns allows it.
    const int fitting = int(usableWidth) / 340;
    return fitting < 2 ? 1 : std::min(maxColumns, fitting);
}

int gridColumns(double availableWidth, double minItemWidth, double spacing, int maxColumns)
{
    // A row of n items has n - 1 gaps, so one gap is added to the width and each item counts with
    // its own: 700 with items of 220 and gaps of 10 is 710 / 230, so 3.
    const int fitting = int(std::floor((availableWidth + spacing) / (minItemWidth + spacing)));
    // std::clamp needs an upper bound no lower than its lower one, also for a maxColumns of 0.
    return std::clamp(fitting, 1, std::max(1, maxColumns));
}

double gridCellWidth(double availableWidth, int columns, double spacing)
{
    return (availableWidth - (columns - 1) * spacing) / columns;
}

bool entityHeaderCompact(double width)
{
    return width < 390;
}

bool entityHeaderWide(double width)
{
    return width >= 720;
}

bool isPdfPath(const QString &path)
{
    QString lowered = path.trimmed().toLower();
    // The query goes before the ending is tested: "Lease.PDF?v=2" becomes "lease.pdf" and passes.
    if (const qsizetype query = lowered.indexOf(u'?'); query >= 0)
        lowered.truncate(query);
    return lowered.size() >= 4 && lowered.endsWith(u".pdf");
}

bool entityHasMedia(const QString &path, bool hasBytes)
{
    return hasBytes || !path.trimmed().isEmpty();
}

bool entityActionInRow(double contentWidth, double tileWidth)
{
    return contentWidth - tileWidth - 12 >= 360;
}

std::optional<int> heroDescriptionLines(bool narrow, bool limitOnPhones, bool expand)
{
    if (expand || (narrow && !limitOnPhones))
        return std::nullopt;
    return narrow ? 3 : 2;
}

FilterBarForm filterBarForm(double windowWidth, std::optional<FilterNarrowMode> mode, double breakpoint)
{
    if (!mode || windowWidth >= breakpoint)
        return FilterBarForm::chips;
    return *mode == FilterNarrowMode::dropdown ? FilterBarForm::dropdown : FilterBarForm::popup;
}

double dropdownDesiredWidth(double widestLabel)
{
    return std::clamp(widestLabel + 79, 118.0, 280.0);
}

double dropdownTriggerWidth(double desired, double available)
{
    return std::isfinite(available) ? std::min(desired, available) : desired;
}

double dropdownMenuWidth(double desired, double windowWidth, double safeAreaHorizontal)
{
    // A desired 280 asks for 306, but a window of 320 without side padding leaves 296. The inner
    // maximum keeps a tiny window from giving a negative width.
    return std::min(desired + 26, std::max(0.0, windowWidth - safeAreaHorizontal - 24));
}

QString resultCountText(const std::optional<QString> &countLabel, int total, int visible, bool filtered)
{
    if (countLabel)
        return *countLabel;
    if (filtered)
        return SlangUtils::tr(
            "resultsCount", {}, {{"visible", QString::number(visible)}, {"total", QString::number(total)}});
    return SlangUtils::tr("totalCount", {}, {{"total", QString::number(total)}});
}

bool clearButtonShort(double lineWidth, double fullButtonWidth, double countWidth)
{
    // On a line of 400, a button of 270 exceeds the 260 allowed, and one of 200 beside a count of
    // 190 would need 402.
    return fullButtonWidth > lineWidth * 0.65 || countWidth + 12 + fullButtonWidth > lineWidth;
}

double tabBarEstimate(const QList<double> &labelWidths)
{
    double total = 0;
    // Labels of 50, 60 and 70 give 91 + 101 + 111, and two gaps of 6 make 315.
    for (double w : labelWidths)
        total += w + 41;
    if (labelWidths.size() > 1)
        total += 6 * double(labelWidths.size() - 1);
    return total;
}

bool tabBarFits(double estimate, double available)
{
    return estimate + 16 <= available;
}

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace LeaseKitRules
