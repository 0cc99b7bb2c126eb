#include "core/kit/kit_text.h"

#include "i18n/translations.h"

namespace core {

QString kitText(const QString &keyOrText, const QStringList &args)
{
    return SlangUtils::localizedText(LocaleSettings::instance().current(), keyOrText, args);
}

} // namespace core
