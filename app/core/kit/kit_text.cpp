/*
 * Looks up interface text in the current locale and turns plain labels into button text and back.
 */
#include "core/kit/kit_text.h"

#include "i18n/translations.h"

namespace core {

QString kitText(const QString &keyOrText, const QStringList &args)
{
    return SlangUtils::localizedText(LocaleSettings::instance().current(), keyOrText, args);
}

QString literalButtonText(const QString &label)
{
    // Qt draws "&&" as one "&", so "R&D" becomes "R&&D".
    return QString(label).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString shownButtonText(const QString &text)
{
    return QString(text).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

} // namespace core
