#pragma once

#include <QWidget>

#include <vector>

namespace catalogue {

// The controls under `root` that Tab stops at, in the order they were made; a widget that passes
// its focus on is left to its proxy.
std::vector<QWidget *> tabStopsIn(QWidget *root);

// Moves the focus from `from` to the next (or previous) stop that takes it: shown, enabled and
// reached by Tab. Past the last stop (before the first) the focus goes to the control that Qt's
// focus chain holds next outside `page`. False when `from` is none of the stops.
bool moveTabFocus(QWidget *page, const std::vector<QWidget *> &stops, QWidget *from, bool next);

} // namespace catalogue
