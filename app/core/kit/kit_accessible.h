#pragma once

class QWidget;

namespace core {

// Accessibility of the kit's painted navigation controls: rail buttons report their selected and
// expanded states, decorative images are hidden from assistive technology.
namespace KitAccessible {
// Registers the interface factory once; every control that needs it calls this when built.
void install();
void notifyStateChanged(QWidget *widget);
// Marks a menu's row (and a row that opens a submenu) for the interface factory.
inline constexpr const char *menuItemProperty = "kitMenuItem";
inline constexpr const char *menuSubmenuProperty = "kitMenuSubmenu";
} // namespace KitAccessible

} // namespace core
