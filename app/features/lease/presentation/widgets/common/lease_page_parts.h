#pragma once

#include "config/theme/app_typography.h"

#include <QRgb>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace leasing {

// A wrapping text in the style and colour given.
QLabel *leaseTextLabel(const QString &text, const TextStyle &style, QRgb color, QWidget *parent);
// A button whose text is also its accessible name.
QPushButton *leaseActionButton(const QString &text, const QString &objectName, QWidget *parent);

} // namespace leasing
