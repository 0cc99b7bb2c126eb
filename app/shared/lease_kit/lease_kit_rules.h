#pragma once

#include <QMargins>
#include <QString>

#include <limits>
#include <optional>

// The measurements the lease page kit decides its layouts by: window classes (by the window's
// width) and the component widths where a component decides on the space it is given.
namespace LeaseKitRules {

// Narrow below 600, two-pane from 1,024, medium in between.
enum class WindowClass { narrow, medium, twoPane };
WindowClass windowClass(double windowWidth);

inline constexpr double pageMaxWidth = 1400;
inline constexpr double unlimited = std::numeric_limits<double>::infinity();

// The default padding of a workspace page by window class.
QMargins workspacePadding(WindowClass windowClass);
// The padded body's width inside `available`: all of it for an unlimited maximum.
double workspaceBodyWidth(double available, double maxWidth);
// The gap between the stacked blocks of a content stack.
int stackSpacing(bool narrow, int phoneSpacing, int spacing);

// Side section beside the main one from 900 of available width.
bool formColumnsSideBySide(double availableWidth);
// Editor actions and form actions take their wide form from a window of 840.
bool editorActionsWide(double windowWidth);
// Bottom padding of scrolling content under floating editor controls.
int editorScrollBottomPadding(bool companionActions, double windowWidth);

// Columns of a responsive collection for its usable width.
int collectionColumns(double usableWidth, int maxColumns);
// Columns of a responsive grid and the width of one cell in a wrap.
int gridColumns(double availableWidth, double minItemWidth, double spacing, int maxColumns);
double gridCellWidth(double availableWidth, int columns, double spacing);

// Entity header: compact below 390 of its own width, wide from 720.
bool entityHeaderCompact(double width);
bool entityHeaderWide(double width);
// A stored picture or document path, lower-cased and cut at the first "?", ending in ".pdf"; the
// one rule for the tile, the preview and the row.
bool isPdfPath(const QString &path);
bool entityHasMedia(const QString &path, bool hasBytes);
// In the banner layout the action shares the heading's row only with 360 or more beside the tile.
bool entityActionInRow(double contentWidth, double tileWidth);

// The hero description's line limit; none for unlimited.
std::optional<int> heroDescriptionLines(bool narrow, bool limitOnPhones, bool expand);

// Filter bar: what replaces the chips.
enum class FilterNarrowMode { dropdown, popup };
enum class FilterBarForm { chips, dropdown, popup };
FilterBarForm filterBarForm(
    double windowWidth, std::optional<FilterNarrowMode> mode, double breakpoint = 600);
// Content-sized dropdown: the widest label plus 79, held to 118..280; the trigger takes no more
// than it is given; the menu 26 more, never wider than the window minus its padding minus 24.
double dropdownDesiredWidth(double widestLabel);
double dropdownTriggerWidth(double desired, double available);
double dropdownMenuWidth(double desired, double windowWidth, double safeAreaHorizontal);

// Toolbar status line: the text of the result count and whether the clear button takes its
// short label.
QString resultCountText(const std::optional<QString> &countLabel, int total, int visible, bool filtered);
bool clearButtonShort(double lineWidth, double fullButtonWidth, double countWidth);

// Tab bar: a plain row while the estimate plus 16 fits the available width.
double tabBarEstimate(const QList<double> &labelWidths);
bool tabBarFits(double estimate, double available);

// A blank text (empty or spaces) shows no line.
bool isBlank(const std::optional<QString> &text);

} // namespace LeaseKitRules
