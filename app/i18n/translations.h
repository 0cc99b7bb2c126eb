#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <qcoro/qcorotask.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

enum class AppLocale { en, am };

QString appLocaleName(AppLocale locale); // "AppLocale.en"
QString appLocaleLanguageCode(AppLocale locale); // "en", "am"
// The locale of month and day names and of numbers for the interface language: en_US or am_ET.
QLocale appDateLocale(AppLocale locale);

namespace AppLocaleUtils {
inline constexpr AppLocale baseLocale = AppLocale::en;
// The platform locales of every AppLocale, in enumeration order (English, then Amharic).
QList<QLocale> supportedLocales();
} // namespace AppLocaleUtils

// One locale's texts by key, loaded once from a flat JSON object (key → text).
class TranslationTable {
public:
    TranslationTable() = default;

    // A document that is not a flat object of texts gives an empty table (and a warning line), so
    // every key then shows as itself; members that are not texts are skipped.
    static TranslationTable fromJson(const QByteArray &utf8, const QString &origin);
    static TranslationTable fromResource(const QString &path);

    // Exact, case-sensitive match; no allocation.
    const QString *find(QStringView key) const;
    qsizetype size() const { return qsizetype(m_texts.size()); }
    bool isEmpty() const { return m_texts.empty(); }
    // In the order of the document.
    const QStringList &keys() const { return m_keys; }

private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(QStringView key) const noexcept { return qHash(key); }
    };
    struct KeyEqual {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
    };

    std::unordered_map<QString, QString, KeyHash, KeyEqual> m_texts;
    QStringList m_keys;
};

// The texts of one locale, looked up by exact key.
class Translations {
public:
    Translations(AppLocale locale, const TranslationTable *table) : m_locale(locale), m_table(table) { }

    // The translations in effect for an object of the UI tree: those of the nearest TranslationProvider
    // on it or on one of its ancestors. Throws std::logic_error when there is none.
    static const Translations &of(const QObject *context);

    AppLocale locale() const { return m_locale; }
    QString languageCode() const { return appLocaleLanguageCode(m_locale); }

    // The key's text, or nothing when the table has no such key. No fallback, no placeholders.
    std::optional<QString> operator[](QStringView key) const;

    QString appTitle() const;
    QString add() const;
    QString call() const;
    QString contract() const;
    QString months() const;
    QString name() const;
    QString outstanding() const;
    QString payment() const;
    QString remove() const;

private:
    QString textOrKey(QStringView key) const;

    AppLocale m_locale;
    const TranslationTable *m_table;
};

// Builds and keeps the translations of each locale; switches the locale in effect.
class LocaleSettings : public QObject {
    Q_OBJECT
public:
    // Gives a locale's table. Runs on a worker thread for every locale but the base one.
    using TableLoader = std::function<TranslationTable(AppLocale)>;

    // The English translations are built at once; the others on their first switch.
    explicit LocaleSettings(QObject *parent = nullptr);
    explicit LocaleSettings(TableLoader loader, QObject *parent = nullptr);
    ~LocaleSettings() override;

    // The process-wide settings; on their locale's change the UI thread's date locale follows.
    static LocaleSettings &instance();
    // The delivered tables, ":/i18n/<language code>.json".
    static TranslationTable loadBundledTable(AppLocale locale);

    // Switches the locale in effect; the Amharic table is loaded on the first switch to it.
    static QCoro::Task<AppLocale> setLocale(AppLocale locale);
    // The same on this object.
    QCoro::Task<AppLocale> switchLocale(AppLocale locale);

    // The translations in effect: those of the current locale once built, else English.
    const Translations &current() const;
    // English until the first switch.
    AppLocale currentLocale() const;
    // The translations built so far for the locale, or nullptr.
    const Translations *translations(AppLocale locale) const;
    bool isBuilding(AppLocale locale) const;
    static std::vector<AppLocale> supportedLocales();

signals:
    void localeChanged(AppLocale locale);
    // Every time the providers must refresh (after each switch and each completed load).
    void translationsChanged();

private:
    struct Built;

    QCoro::Task<> build(AppLocale locale);
    void setCurrentLocale(AppLocale locale);

    TableLoader m_loader;
    std::array<std::unique_ptr<Built>, 2> m_built;
    std::array<bool, 2> m_building {};
    std::optional<AppLocale> m_currentLocale;
    quint64 m_lastSwitch = 0;
};

// Placed on the root of the UI tree (as a child of the root object); everything below it reaches the
// translations in effect through Translations::of and re-translates on translationsChanged.
class TranslationProvider : public QObject {
    Q_OBJECT
public:
    explicit TranslationProvider(QObject *root, LocaleSettings &settings = LocaleSettings::instance());

    const Translations &translations() const { return *m_translations; }

signals:
    // Only when the translations in effect are another object than before.
    void translationsChanged();

private:
    void refresh();

    LocaleSettings &m_settings;
    const Translations *m_translations;
};

// Text lookup by key at run time, with fallback texts and placeholder filling.
namespace SlangUtils {

using Params = std::vector<std::pair<QString, QString>>;

// The built-in text of a key the tables may lack, by language code ("en", "am").
std::optional<QString> fallbackText(QStringView languageCode, QStringView key);

// The key's text in the given translations; then the built-in fallback table of that language;
// else the key itself. Fills "{0}", "{1}", ... from args, then "{name}" from params, in order.
QString lookup(const Translations &translations, const QString &key, const QStringList &args = {},
    const Params &params = {});
// Like lookup, but a value that is empty or contains a blank is display text and comes back unchanged.
QString localizedText(const Translations &translations, const QString &keyOrText,
    const QStringList &args = {}, const Params &params = {});
// The same against the translations in effect.
QString tr(const QString &key, const QStringList &args = {}, const Params &params = {});

} // namespace SlangUtils
