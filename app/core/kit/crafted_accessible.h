#pragma once

class QWidget;

namespace core {

// What assistive technology is told of the kit's painted controls: the dropdown is a combo box with
// its value and its disabled and expanded states, modals are dialogs, toasts and flush bars alerts.
namespace CraftedAccessible {
// Registers the interfaces once; every control that needs them calls this when built.
void install();
// Announces a dialog that has just opened.
void announceDialog(QWidget *surface);
// Announces an alert that has just appeared.
void announceAlert(QWidget *message);
// Tells of a new value of a combo box.
void announceValue(QWidget *control);
// Tells that a control's popup opened or closed.
void announceExpanded(QWidget *control);
} // namespace CraftedAccessible

} // namespace core
