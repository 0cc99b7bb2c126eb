#pragma once

#include "shared/lease_kit/lease_surfaces.h"

#include <QList>

class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace lease {

// The counter tiles of a list page's header in place of the ones `layout` held.
LeaseMetrics *replaceListCounters(QVBoxLayout *layout, const QList<LeaseMetricData> &tiles, QWidget *host);
// Empties a list page's search without a signal, after taking the focus from whatever held it.
void clearListSearch(QWidget *page, QLineEdit *search);

} // namespace lease
