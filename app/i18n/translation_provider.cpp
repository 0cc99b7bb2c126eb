#include "i18n/translations.h"

TranslationProvider::TranslationProvider(QObject *root, LocaleSettings &settings)
    : QObject(root), m_settings(settings), m_translations(&settings.current())
{
    connect(&m_settings, &LocaleSettings::translationsChanged, this, &TranslationProvider::refresh);
}

void TranslationProvider::refresh()
{
    // While a table is still loading, current() gives English; the load's own refresh follows.
    const Translations *next = &m_settings.current();
    if (next == m_translations)
        return;
    m_translations = next;
    emit translationsChanged();
}
