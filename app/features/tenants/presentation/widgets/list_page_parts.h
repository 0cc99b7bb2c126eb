#pragma once

#include "shared/lease_kit/lease_surfaces.h"

#include <QList>

#include <functional>

class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QObject;
class QWidget;

namespace lease {

// The counter tiles of a list page's header in place of the ones `layout` held.
LeaseMetrics *replaceListCounters(QVBoxLayout *layout, const QList<LeaseMetricData> &tiles, QWidget *host);
// The pause after which a list page's search is sent: every change of `search` calls `typed` at once
// and starts the returned timer again, whose timeout calls `send`.
QTimer *debounceListSearch(QLineEdit *search, int milliseconds, std::function<void()> send,
    std::function<void()> typed, QObject *owner);
// Empties a list page's search without a signal, after taking the focus from whatever held it.
void clearListSearch(QWidget *page, QLineEdit *search);
// A page header's back button: the back arrow, flat, 40 square, named (and its tooltip) `name`.
QPushButton *pageBackButton(const QString &name, QWidget *parent);
// Names the back button (and its tooltip) in the language shown.
void nameBackButton(QPushButton *button, const QString &name);

} // namespace lease
