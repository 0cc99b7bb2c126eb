#pragma once

#include <QString>
#include <QStringList>

namespace core {

// A translation key's text in the locale in effect; texts with blanks come back unchanged.
QString kitText(const QString &keyOrText, const QStringList &args = {});

// A label for a button's text: its "&" shown as it is, no shortcut made of it.
QString literalButtonText(const QString &label);
// The label a button's text stands for, to draw or measure.
QString shownButtonText(const QString &text);

} // namespace core
