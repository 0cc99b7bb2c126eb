#pragma once

class QLayout;

namespace properties {

// Empties `layout` for a rebuild, nested layouts and their widgets included. The widgets leave the
// tree at once (a control may still be in its own handler, and a search by name must not find
// them) and are deleted later.
void clearRebuiltLayout(QLayout *layout);

} // namespace properties
