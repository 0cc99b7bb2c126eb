#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <vector>

enum class AppLocale { en, am };

QString appLocaleName(AppLocale locale);          // "AppLocale.en"
QString appLocaleLanguageCode(AppLocale locale); // "en", "am"

class TranslationTable;

// The texts of one locale, looked up by exact key.
class Translations {
public:
    Translations(AppLocale locale, const TranslationTable *table) : m_locale(locale), m_table(table) {}

    AppLocale locale() const { return m_locale; }
    QString languageCode() const { return appLocaleLanguageCode(m_locale); }

    // The key's text, or nothing when the table has no such key. No fallback, no placeholders.
    std::optional<QString> operator[](QStringView key) const;

    QString appTitle() const;

private:
    AppLocale m_locale;
    const TranslationTable *m_table;
};

// Builds and keeps the translations of each locale; switches the locale in effect.
class LocaleSettings : public QObject {
    Q_OBJECT
public:
    static LocaleSettings &instance();

    // Switches the locale in effect; the Amharic table is loaded on the first switch to it.
    static QCoro::Task<AppLocale> setLocale(AppLocale locale);

    // The translations in effect (English until a switch completes).
    const Translations &current() const;
    AppLocale currentLocale() const;
    static std::vector<AppLocale> supportedLocales();

signals:
    void localeChanged(AppLocale locale);
    void translationsChanged();
};

// Text lookup by key at run time, with fallback texts and placeholder filling.
namespace SlangUtils {

using Params = std::vector<std::pair<QString, QString>>;

// The key's text in the given translations; then the built-in fallback table of that language;
// else the key itself. Fills "{0}", "{1}", ... from args, then "{name}" from params, in order.
QString lookup(const Translations &translations, const QString &key, const QStringList &args = {},
               const Params &params = {});
// Like lookup, but a value that is empty or contains a blank is display text and comes back unchanged.
QString localizedText(const Translations &translations, const QString &keyOrText, const QStringList &args = {},
                      const Params &params = {});
// The same against the translations in effect.
QString tr(const QString &key, const QStringList &args = {}, const Params &params = {});

} // namespace SlangUtils
