#pragma once

#include <QString>
#include <QStringList>

namespace core {

// A translation key's text in the locale in effect; texts with blanks come back unchanged.
QString kitText(const QString &keyOrText, const QStringList &args = {});

} // namespace core
