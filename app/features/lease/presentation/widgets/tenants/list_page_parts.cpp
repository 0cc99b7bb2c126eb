/*
 * Swaps the counter tiles of a list page and empties its search field.
 */
#include "features/lease/presentation/widgets/tenants/list_page_parts.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace lease {

LeaseMetrics *replaceListCounters(QVBoxLayout *layout, const QList<LeaseMetricData> &tiles, QWidget *host)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted, and earlier LeaseMetrics
        // pointers end here.
        delete item->widget();
        delete item;
    }
    auto *metrics = new LeaseMetrics(tiles, host);
    layout->addWidget(metrics);
    return metrics;
}

void clearListSearch(QWidget *page, QLineEdit *search)
{
    if (QWidget *focused = page->focusWidget())
        focused->clearFocus();
    // Holds back the field's signals until return, so clearing it does not set off a search.
    const QSignalBlocker quiet(search);
    search->clear();
}

} // namespace lease
