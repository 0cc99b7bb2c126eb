#pragma once

class QWidget;

namespace core {

// Accessibility of the kit's painted controls: rail buttons, chips, drawer tiles and section headers
// report their selected or expanded states, a segmented toggle its segments, decorative images are
// hidden from assistive technology.
namespace KitAccessible {
// Registers the interface factory once; every control that needs it calls this when built.
void install();
void notifyStateChanged(QWidget *widget);
// Marks a menu's row (and a row that opens a submenu) for the interface factory.
inline constexpr const char *menuItemProperty = "kitMenuItem";
inline constexpr const char *menuSubmenuProperty = "kitMenuSubmenu";
// A painted control read as a button: set before it is first queried. `checkedProperty` (bool) makes
// it checkable and tells whether it is checked, `expandedProperty` (bool) whether what it opens is
// open. A widget that is no QAbstractButton is pressed with the Space key.
inline constexpr const char *buttonProperty = "kitButton";
inline constexpr const char *checkedProperty = "kitChecked";
inline constexpr const char *expandedProperty = "kitExpanded";
// (bool) The control opens a menu or a list.
inline constexpr const char *hasPopupProperty = "kitHasPopup";
// Sets `property` to `value` and tells assistive technology of the change.
void setState(QWidget *widget, const char *property, bool value);
} // namespace KitAccessible

} // namespace core
