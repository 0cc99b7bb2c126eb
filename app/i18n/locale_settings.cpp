#include "i18n/translations.h"

#include "core/ethiopian_calendar_service.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace {

std::size_t indexOf(AppLocale locale)
{
    return locale == AppLocale::am ? 1 : 0;
}

// Kept out of the coroutine: GCC 12 destroys temporaries of a co_await expression twice.
QFuture<TranslationTable> loadInBackground(LocaleSettings::TableLoader loader, AppLocale locale)
{
    return QtConcurrent::run([loader = std::move(loader), locale] { return loader(locale); });
}

} // namespace

// A table and the translations that read it, kept together so the translations' pointer stays valid.
struct LocaleSettings::Built {
    Built(AppLocale locale, TranslationTable loaded) : table(std::move(loaded)), translations(locale, &table)
    {
    }
    Built(const Built &) = delete;
    Built &operator=(const Built &) = delete;

    TranslationTable table;
    Translations translations;
};

LocaleSettings::LocaleSettings(QObject *parent)
    : LocaleSettings(&LocaleSettings::loadBundledTable, parent) { }

LocaleSettings::LocaleSettings(TableLoader loader, QObject *parent)
    : QObject(parent), m_loader(std::move(loader))
{
    const AppLocale base = AppLocaleUtils::baseLocale;
    m_built[indexOf(base)] = std::make_unique<Built>(base, m_loader(base));
}

LocaleSettings::~LocaleSettings() = default;

LocaleSettings &LocaleSettings::instance()
{
    // Never destroyed: screens refer to its translations until the process ends.
    static auto *settings = [] {
        auto *made = new LocaleSettings;
        // Made and switched on the UI thread, so its thread's Gregorian dates speak the language.
        QObject::connect(made, &LocaleSettings::localeChanged, made,
            [](AppLocale locale) { core::EthiopianCalendarService::setDateLocale(appDateLocale(locale)); });
        return made;
    }();
    return *settings;
}

TranslationTable LocaleSettings::loadBundledTable(AppLocale locale)
{
    return TranslationTable::fromResource(
        QStringLiteral(":/i18n/%1.json").arg(appLocaleLanguageCode(locale)));
}

QCoro::Task<AppLocale> LocaleSettings::setLocale(AppLocale locale)
{
    co_return co_await instance().switchLocale(locale);
}

QCoro::Task<AppLocale> LocaleSettings::switchLocale(AppLocale locale)
{
    const quint64 switchNumber = ++m_lastSwitch;
    QPointer<LocaleSettings> self(this);
    co_await build(locale);
    if (!self)
        co_return locale;
    // A switch made while this one waited for its table has the last word: the user's latest choice
    // must not be overturned by a slower, earlier load.
    if (switchNumber == m_lastSwitch)
        setCurrentLocale(locale);
    emit translationsChanged();
    // The widgets that word themselves (the kit's controls, the frame's menus) follow the language
    // as they would a translator's.
    if (this == &instance() && QCoreApplication::instance())
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::LanguageChange));
    co_return locale;
}

QCoro::Task<> LocaleSettings::build(AppLocale locale)
{
    const std::size_t index = indexOf(locale);
    // Already built, or an earlier switch is building it: that switch refreshes the providers when done.
    if (m_built[index] || m_building[index])
        co_return;
    m_building[index] = true;
    QPointer<LocaleSettings> self(this);
    QFuture<TranslationTable> loading = loadInBackground(m_loader, locale);
    TranslationTable table = co_await loading;
    if (!self)
        co_return;
    m_built[index] = std::make_unique<Built>(locale, std::move(table));
    m_building[index] = false;
}

void LocaleSettings::setCurrentLocale(AppLocale locale)
{
    if (m_currentLocale == locale)
        return;
    m_currentLocale = locale;
    emit localeChanged(locale);
}

const Translations &LocaleSettings::current() const
{
    if (const Translations *built = translations(currentLocale()))
        return *built;
    return m_built[indexOf(AppLocaleUtils::baseLocale)]->translations;
}

AppLocale LocaleSettings::currentLocale() const
{
    return m_currentLocale.value_or(AppLocaleUtils::baseLocale);
}

const Translations *LocaleSettings::translations(AppLocale locale) const
{
    const auto &built = m_built[indexOf(locale)];
    return built ? &built->translations : nullptr;
}

bool LocaleSettings::isBuilding(AppLocale locale) const
{
    return m_building[indexOf(locale)];
}

std::vector<AppLocale> LocaleSettings::supportedLocales()
{
    return {AppLocale::en, AppLocale::am};
}
