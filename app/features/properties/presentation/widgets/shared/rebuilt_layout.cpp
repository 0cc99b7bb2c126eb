/*
 * Takes each item out of a layout, descending into nested layouts, and leaves the widgets to be
 * deleted by the event loop.
 */
#include "features/properties/presentation/widgets/shared/rebuilt_layout.h"

#include <QLayout>
#include <QWidget>

namespace properties {

void clearRebuiltLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
            // Deleting the item leaves its widget alive for the deferred deletion.
            delete item;
        } else if (QLayout *nested = item->layout()) {
            clearRebuiltLayout(nested);
            delete nested; // the item is the layout
        } else {
            delete item;
        }
    }
}

} // namespace properties
