/*
 * Answers what an AppLocale is called and finds interface texts for objects of the UI tree. An
 * object gets its texts by a walk up its parents to the nearest TranslationProvider. The named
 * getters then ask the table through textOrKey, so a text the table lacks shows as its key. The
 * index operator instead tells its caller that the text is missing.
 */
#include "i18n/translations.h"

#include <stdexcept>

QString appLocaleName(AppLocale locale)
{
    return locale == AppLocale::am ? QStringLiteral("AppLocale.am") : QStringLiteral("AppLocale.en");
}

QString appLocaleLanguageCode(AppLocale locale)
{
    return locale == AppLocale::am ? QStringLiteral("am") : QStringLiteral("en");
}

QLocale appDateLocale(AppLocale locale)
{
    return locale == AppLocale::am ? QLocale(QLocale::Amharic, QLocale::Ethiopia)
                                   : QLocale(QLocale::English, QLocale::UnitedStates);
}

QList<QLocale> AppLocaleUtils::supportedLocales()
{
    // Keeps the order of LocaleSettings::supportedLocales(). A bare language code leaves the
    // territory to Qt, unlike appDateLocale, which names it.
    QList<QLocale> locales;
    for (const AppLocale locale : LocaleSettings::supportedLocales())
        locales.append(QLocale(appLocaleLanguageCode(locale)));
    return locales;
}

const Translations &Translations::of(const QObject *context)
{
    // The provider sits on the root object as its child, so each ancestor is asked for one among its
    // direct children as well as for being one itself.
    for (const QObject *object = context; object; object = object->parent()) {
        // A provider passed as the context itself ends the search here; a null context skips the
        // loop and ends in the throw.
        if (const auto *provider = qobject_cast<const TranslationProvider *>(object))
            return provider->translations();
        if (const auto *provider
            = object->findChild<TranslationProvider *>(QString(), Qt::FindDirectChildrenOnly))
            return provider->translations();
    }
    throw std::logic_error("Translations::of found no TranslationProvider above this object; wrap the "
                           "application's root in a TranslationProvider");
}

std::optional<QString> Translations::operator[](QStringView key) const
{
    // The constructor accepts a null table, and each key then counts as missing.
    if (!m_table)
        return std::nullopt;
    if (const QString *text = m_table->find(key))
        return *text;
    return std::nullopt;
}

QString Translations::textOrKey(QStringView key) const
{
    // An empty text in the table still counts as found and comes back empty, not as the key.
    if (auto text = (*this)[key])
        return *std::move(text);
    return key.toString();
}

QString Translations::appTitle() const
{
    return textOrKey(u"appTitle");
}
QString Translations::add() const
{
    return textOrKey(u"add");
}
QString Translations::call() const
{
    return textOrKey(u"call");
}
QString Translations::contract() const
{
    return textOrKey(u"contract");
}
QString Translations::months() const
{
    return textOrKey(u"months");
}
QString Translations::name() const
{
    return textOrKey(u"name");
}
QString Translations::outstanding() const
{
    return textOrKey(u"outstanding");
}
QString Translations::payment() const
{
    return textOrKey(u"payment");
}
QString Translations::remove() const
{
    return textOrKey(u"remove");
}
