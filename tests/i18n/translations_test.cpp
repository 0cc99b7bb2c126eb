#include "i18n/translations.h"

#include "core/ethiopian_calendar_service.h"

#include "support/event_loop.h"
#include "support/test_paths.h"

#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>

namespace {

const TranslationTable &bundled(AppLocale locale)
{
    static const TranslationTable en = TranslationTable::fromResource(QStringLiteral(":/i18n/en.json"));
    static const TranslationTable am = TranslationTable::fromResource(QStringLiteral(":/i18n/am.json"));
    return locale == AppLocale::am ? am : en;
}

Translations bundledTranslations(AppLocale locale)
{
    return Translations(locale, &bundled(locale));
}

std::set<QString> placeholders(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("\\{[A-Za-z0-9_]+\\}"));
    std::set<QString> found;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured());
    return found;
}

// Collects the warning lines written while it lives.
class WarningCapture {
public:
    WarningCapture()
    {
        s_lines = &m_lines;
        m_previous
            = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
                  if (type == QtWarningMsg)
                      s_lines->append(text);
              });
    }
    ~WarningCapture()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    const QStringList &lines() const { return m_lines; }

private:
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous;
};

} // namespace

// ---- The delivered tables ----

TEST(TranslationTables, BothHoldTheSameKeysInTheSameOrder)
{
    const TranslationTable &en = bundled(AppLocale::en);
    const TranslationTable &am = bundled(AppLocale::am);
    ASSERT_FALSE(en.isEmpty());
    EXPECT_EQ(en.keys(), am.keys());
    EXPECT_EQ(en.size(), en.keys().size()); // no key twice
}

TEST(TranslationTables, EveryKeyOfTheScreensIsInBothTablesOnce)
{
    // The list of keys the screens, dialogs and reports are written against.
    QFile list(testsupport::besideTests(TAVENOR_SOURCE_DIR "/tests/i18n/data/table_keys.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList keys = QString::fromUtf8(list.readAll()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(QSet<QString>(keys.cbegin(), keys.cend()).size(), keys.size());
    for (const AppLocale locale : LocaleSettings::supportedLocales())
        for (const QString &key : keys)
            EXPECT_NE(bundled(locale).find(key), nullptr)
                << appLocaleName(locale).toStdString() << " " << key.toStdString();

    // A key given twice in a document loses one of its texts without notice.
    for (const QString &path : {QStringLiteral(":/i18n/en.json"), QStringLiteral(":/i18n/am.json")}) {
        WarningCapture warnings;
        EXPECT_FALSE(TranslationTable::fromResource(path).isEmpty());
        EXPECT_EQ(warnings.lines(), QStringList()) << path.toStdString();
    }
}

TEST(TranslationTables, KeysTheCoreUtilitiesReadArePresent)
{
    const char *keys[] = {"appTitle", "appName", "groundFloor", "ordinal_st", "ordinal_nd", "ordinal_rd",
        "ordinal_th", "ordinalFloor", "basementFloor", "cancel", "perDay", "perWeek", "perMonth", "perYear",
        "forRent", "forSale", "needsRenovation", "underMaintenance", "underConstruction", "newConstruction",
        "toBeBuilt", "renovation", "updatedRemodeled", "moveInReady", "add", "call", "contract", "months",
        "name", "outstanding", "payment", "remove", "search"};
    for (const char *key : keys) {
        EXPECT_NE(bundled(AppLocale::en).find(QString::fromLatin1(key)), nullptr) << key;
        EXPECT_NE(bundled(AppLocale::am).find(QString::fromLatin1(key)), nullptr) << key;
    }
}

TEST(TranslationTables, NoTextIsEmptyOrPaddedWithSpaces)
{
    for (const AppLocale locale : LocaleSettings::supportedLocales()) {
        const TranslationTable &table = bundled(locale);
        for (const QString &key : table.keys()) {
            const QString &text = *table.find(key);
            EXPECT_FALSE(text.isEmpty()) << key.toStdString();
            EXPECT_EQ(text, text.trimmed())
                << appLocaleName(locale).toStdString() << " " << key.toStdString();
        }
    }
}

TEST(TranslationTables, AmharicPlaceholdersMatchEnglishSaveThePluralSuffix)
{
    // Amharic does not inflect "second", so it has no plural suffix to fill.
    const QString pluralKey = QStringLiteral("waitToRecordAnotherPayment");
    for (const QString &key : bundled(AppLocale::en).keys()) {
        std::set<QString> expected = placeholders(*bundled(AppLocale::en).find(key));
        if (key == pluralKey)
            expected.erase(QStringLiteral("{pluralSuffix}"));
        EXPECT_EQ(placeholders(*bundled(AppLocale::am).find(key)), expected) << key.toStdString();
    }
}

TEST(TranslationTables, QuotedTextsOfBothLanguages)
{
    struct Case {
        const char *key;
        QString en;
        QString am;
    };
    const Case cases[] = {
        {"am", "en", "አማ"},
        {"gc", "G.C", "ግ.ዘ.አ."},
        {"ec", "E.C", "ኢ.ዘ.አ."},
        {"s", "s", "ዎች"},
        {"and", "and", "እና"},
        {"or", "or", "ወይም"},
        {"left", "left", "ይቀራል"},
        {"ago", "ago", "በፊት"},
        {"fullStop", ".", "።"},
        {"hierarchyLevel", "Hierarchy level", "የተዋረድ ደረጃ"},
        {"hierarchyType", "Hierarchy level", "የተዋረድ ደረጃ"},
        {"overdueBy", "Overdue", "አልፎታል"},
        {"overdueSingular", "Overdue", "የዘገየ"},
        {"overdue", "Overdue", "የዘገዩ"},
        {"ordinal_th", "{0}th", "{0}ኛ"},
        {"ordinal_st", "{0}st", "{0}ኛ"},
        {"ordinal_nd", "{0}nd", "{0}ኛ"},
        {"ordinal_rd", "{0}rd", "{0}ኛ"},
        {"basementFloor", "Basement Floor {level}", "ከመሬት በታች {level}"},
        {"dontForgetToPushAfterChanges", "Don\u2019t forget to press send after making changes",
            "ለውጦችን ካደረጉ በኋላ «ላክ»ን መጫንዎን አይርሱ"},
        {"appTitle", "Rent", "ኪራይ"},
        {"appName", "Tavenor", "ታቬኖር"},
    };
    for (const Case &c : cases) {
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(bundledTranslations(AppLocale::en)[key], c.en) << c.key;
        EXPECT_EQ(bundledTranslations(AppLocale::am)[key], c.am) << c.key;
    }
}

TEST(TranslationTables, TextsShownSideBySideDifferInBothLanguages)
{
    // A dialog's two buttons, or two columns of one table, that read the same cannot be told apart.
    const std::pair<const char *, const char *> pairs[] = {
        {"cancel", "delete"},
        {"cancel", "deleteContract"},
        {"dueDate", "paymentDate"},
        {"rate", "amount"},
        {"status", "condition"},
        {"signIn", "signUp"},
        {"previous", "next"},
        {"confirm", "cancel"},
    };
    for (const AppLocale locale : LocaleSettings::supportedLocales()) {
        const Translations translations = bundledTranslations(locale);
        for (const auto &[first, second] : pairs)
            EXPECT_NE(translations[QString::fromLatin1(first)], translations[QString::fromLatin1(second)])
                << appLocaleName(locale).toStdString() << " " << first << " / " << second;
    }
}

TEST(TranslationTables, PaymentRemindersKeepTheirLineBreaks)
{
    for (const char *key : {"paymentReminderMessage", "paymentReminderOverdue", "paymentReminderDueToday",
             "paymentReminderDueSoon"}) {
        const QString text = *bundledTranslations(AppLocale::en)[QString::fromLatin1(key)];
        const QStringList lines = text.split(u'\n');
        ASSERT_EQ(lines.size(), 3) << key;
        EXPECT_EQ(lines.first(), QStringLiteral("Hi {tenantName},")) << key;
        EXPECT_EQ(lines.last(), QStringLiteral("Thank you!")) << key;
        EXPECT_TRUE(bundledTranslations(AppLocale::am)[QString::fromLatin1(key)]->contains(u'\n')) << key;
    }
}

TEST(TranslationTables, AmharicErrorKeepsTheCause)
{
    EXPECT_EQ(
        SlangUtils::lookup(bundledTranslations(AppLocale::en), "error", {"disk full"}), "Error: disk full");
    EXPECT_EQ(
        SlangUtils::lookup(bundledTranslations(AppLocale::am), "error", {"disk full"}), "ስህተት: disk full");
}

TEST(TranslationTables, PluralSuffixIsEnglishOnly)
{
    const SlangUtils::Params seconds {{"seconds", "5"}};
    EXPECT_EQ(
        SlangUtils::lookup(bundledTranslations(AppLocale::en), "waitToRecordAnotherPayment", {}, seconds),
        "You can record another payment in 5 second{pluralSuffix}.");
    EXPECT_EQ(
        SlangUtils::lookup(bundledTranslations(AppLocale::am), "waitToRecordAnotherPayment", {}, seconds),
        "ሌላ ክፍያ ለመመዝገብ 5 ሰከንድ ይጠብቁ።");
}

TEST(TranslationTables, DamagedDocumentsGiveEmptyTablesAndAWarning)
{
    struct Case {
        const char *name;
        QByteArray json;
        qsizetype size;
    };
    const Case cases[] = {
        {"not JSON", "{\"appTitle\": \"Rent\"", 0},
        {"an array", "[\"appTitle\", \"Rent\"]", 0},
        {"invalid UTF-8", "{\"appTitle\": \"R\xff\"}", 0},
        {"a non-text member", "{\"appTitle\": \"Rent\", \"count\": 3}", 1},
        {"a key twice", "{\"appTitle\": \"Rent\", \"appTitle\": \"Lease\"}", 1},
    };
    for (const Case &c : cases) {
        WarningCapture warnings;
        const TranslationTable table = TranslationTable::fromJson(c.json, QStringLiteral("test"));
        EXPECT_EQ(table.size(), c.size) << c.name;
        EXPECT_EQ(warnings.lines().size(), 1) << c.name;
    }

    WarningCapture warnings;
    const TranslationTable missing = TranslationTable::fromResource(QStringLiteral(":/i18n/missing.json"));
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_EQ(warnings.lines().size(), 1);
    EXPECT_EQ(SlangUtils::lookup(Translations(AppLocale::am, &missing), "groundFloor"), "groundFloor");
}

// ---- Translations ----

TEST(Translations, LookupIsExactAndCaseSensitive)
{
    struct Case {
        QString key;
        std::optional<QString> en;
        std::optional<QString> am;
    };
    const Case cases[] = {
        {"search", "Search", "ፈልግ"},
        {"Search", std::nullopt, std::nullopt},
        {" search", std::nullopt, std::nullopt},
        {"search ", std::nullopt, std::nullopt},
        {"sear", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"noSuchKeyAnywhere", std::nullopt, std::nullopt},
        {"groundFloor", "Ground Floor", "የመሬት ወለል"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(bundledTranslations(AppLocale::en)[c.key], c.en) << c.key.toStdString();
        EXPECT_EQ(bundledTranslations(AppLocale::am)[c.key], c.am) << c.key.toStdString();
    }
}

TEST(Translations, AccessorsGiveTheTextsOfTheirKeys)
{
    struct Case {
        QString (Translations::*accessor)() const;
        const char *key;
        QString am;
    };
    const Case cases[] = {
        {&Translations::appTitle, "appTitle", "ኪራይ"},
        {&Translations::add, "add", "ያክሉ"},
        {&Translations::call, "call", "ይደውሉ"},
        {&Translations::contract, "contract", "ውል"},
        {&Translations::months, "months", "ወራት"},
        {&Translations::name, "name", "ስም"},
        {&Translations::outstanding, "outstanding", "ቀሪ ክፍያ"},
        {&Translations::payment, "payment", "ክፍያ"},
        {&Translations::remove, "remove", "ያስወግድ"},
    };
    const Translations en = bundledTranslations(AppLocale::en);
    const Translations am = bundledTranslations(AppLocale::am);
    for (const Case &c : cases) {
        EXPECT_EQ(std::optional((en.*c.accessor)()), en[QString::fromLatin1(c.key)]) << c.key;
        EXPECT_EQ((am.*c.accessor)(), c.am) << c.key;
    }
    EXPECT_EQ(en.appTitle(), "Rent");
}

TEST(Translations, OfFindsTheProviderOnAnAncestor)
{
    LocaleSettings settings;
    QObject root;
    auto *provider = new TranslationProvider(&root, settings);
    QObject page(&root);
    QObject label(&page);

    EXPECT_EQ(&Translations::of(&label), &provider->translations());
    EXPECT_EQ(&Translations::of(&root), &provider->translations());
    EXPECT_EQ(&Translations::of(provider), &provider->translations());
    EXPECT_EQ(Translations::of(&label).locale(), AppLocale::en);
}

TEST(Translations, OfWithoutProviderFailsNamingIt)
{
    QObject orphan;
    try {
        Translations::of(&orphan);
        FAIL() << "expected a failure";
    } catch (const std::logic_error &error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains("TranslationProvider"));
    }
}

TEST(Translations, LocaleNamesAndSupportedOrder)
{
    EXPECT_EQ(LocaleSettings::supportedLocales(), (std::vector<AppLocale> {AppLocale::en, AppLocale::am}));
    const QList<QLocale> locales = AppLocaleUtils::supportedLocales();
    ASSERT_EQ(locales.size(), 2);
    EXPECT_EQ(locales[0].language(), QLocale::English);
    EXPECT_EQ(locales[1].language(), QLocale::Amharic);
    EXPECT_EQ(appLocaleName(AppLocale::en), "AppLocale.en");
    EXPECT_EQ(appLocaleName(AppLocale::am), "AppLocale.am");
    EXPECT_EQ(bundledTranslations(AppLocale::am).languageCode(), "am");
}

// ---- LocaleSettings ----

namespace {

// Settings whose loader counts the loads of each table; the loader runs on a worker thread. A held
// Amharic load waits until the test releases it, so a test can act while it is under way.
struct CountingSettings {
    explicit CountingSettings(bool holdAmharic = false)
        : settings(
            std::make_unique<LocaleSettings>([loads = loads, gate = gate, holdAmharic](AppLocale locale) {
                ++(*loads)[locale == AppLocale::am ? 1 : 0];
                if (locale == AppLocale::am && holdAmharic)
                    gate->acquire();
                return LocaleSettings::loadBundledTable(locale);
            }))
    {
    }

    int loadsOf(AppLocale locale) const { return (*loads)[locale == AppLocale::am ? 1 : 0]; }
    void releaseAmharic() const { gate->release(); }
    LocaleSettings *operator->() const { return settings.get(); }

    std::shared_ptr<std::array<std::atomic<int>, 2>> loads
        = std::make_shared<std::array<std::atomic<int>, 2>>();
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    std::unique_ptr<LocaleSettings> settings;
};

} // namespace

TEST(LocaleSettings, StartsInEnglishWithoutTheAmharicTable)
{
    const CountingSettings settings;
    EXPECT_EQ(settings->currentLocale(), AppLocale::en);
    EXPECT_EQ(settings->current().locale(), AppLocale::en);
    EXPECT_EQ(settings->current().appTitle(), "Rent");
    EXPECT_EQ(settings->translations(AppLocale::am), nullptr);
    EXPECT_EQ(settings.loadsOf(AppLocale::en), 1);
    EXPECT_EQ(settings.loadsOf(AppLocale::am), 0);
}

TEST(LocaleSettings, FirstSwitchToEnglishBroadcastsOnce)
{
    const CountingSettings settings;
    QSignalSpy localeChanges(settings.settings.get(), &LocaleSettings::localeChanged);
    QObject root;
    auto *provider = new TranslationProvider(&root, *settings.settings);
    QSignalSpy providerChanges(provider, &TranslationProvider::translationsChanged);

    EXPECT_EQ(runTask(settings->switchLocale(AppLocale::en)), AppLocale::en);
    EXPECT_EQ(runTask(settings->switchLocale(AppLocale::en)), AppLocale::en);

    ASSERT_EQ(localeChanges.count(), 1);
    EXPECT_EQ(localeChanges.first().first().value<AppLocale>(), AppLocale::en);
    EXPECT_EQ(providerChanges.count(), 0); // the English translations were in effect all along
    EXPECT_EQ(settings.loadsOf(AppLocale::en), 1);
}

TEST(LocaleSettings, SwitchToAmharicRetranslatesProviders)
{
    const CountingSettings settings;
    QObject root;
    auto *provider = new TranslationProvider(&root, *settings.settings);
    QObject label(provider->parent());
    QSignalSpy providerChanges(provider, &TranslationProvider::translationsChanged);

    runTask(settings->switchLocale(AppLocale::am));
    EXPECT_EQ(settings->currentLocale(), AppLocale::am);
    EXPECT_EQ(Translations::of(&label).locale(), AppLocale::am);
    EXPECT_EQ(SlangUtils::lookup(Translations::of(&label), "groundFloor"), "የመሬት ወለል");
    EXPECT_EQ(providerChanges.count(), 1);

    runTask(settings->switchLocale(AppLocale::en));
    EXPECT_EQ(Translations::of(&label).locale(), AppLocale::en);
    EXPECT_EQ(providerChanges.count(), 2);
}

TEST(LocaleSettings, TwoSwitchesToAmharicLoadItOnce)
{
    const CountingSettings settings(true);
    QObject root;
    auto *provider = new TranslationProvider(&root, *settings.settings);

    auto first = settings->switchLocale(AppLocale::am);
    ASSERT_TRUE(settings->isBuilding(AppLocale::am));
    // The second finds the load under way and does not wait for it; English shows meanwhile.
    auto second = settings->switchLocale(AppLocale::am);
    EXPECT_TRUE(second.isReady());
    EXPECT_FALSE(first.isReady());
    EXPECT_EQ(settings->currentLocale(), AppLocale::am);
    EXPECT_EQ(provider->translations().locale(), AppLocale::en);

    settings.releaseAmharic();
    EXPECT_EQ(runTask(std::move(first)), AppLocale::am);
    EXPECT_EQ(runTask(std::move(second)), AppLocale::am);
    EXPECT_EQ(provider->translations().locale(), AppLocale::am);
    const Translations *amharic = settings->translations(AppLocale::am);

    runTask(settings->switchLocale(AppLocale::en));
    runTask(settings->switchLocale(AppLocale::am));
    EXPECT_EQ(settings.loadsOf(AppLocale::am), 1);
    EXPECT_EQ(settings->translations(AppLocale::am), amharic); // reused, not rebuilt
    EXPECT_EQ(&settings->current(), amharic);
}

TEST(LocaleSettings, LaterSwitchWinsOverASlowerEarlierLoad)
{
    const CountingSettings settings(true);
    QSignalSpy localeChanges(settings.settings.get(), &LocaleSettings::localeChanged);
    auto toAmharic = settings->switchLocale(AppLocale::am);
    runTask(settings->switchLocale(AppLocale::en));
    settings.releaseAmharic();
    runTask(std::move(toAmharic));

    EXPECT_EQ(settings->currentLocale(), AppLocale::en);
    EXPECT_EQ(settings->current().locale(), AppLocale::en);
    EXPECT_NE(settings->translations(AppLocale::am), nullptr); // the load itself is kept
    EXPECT_EQ(localeChanges.count(), 1);
}

TEST(LocaleSettings, SwitchingWithAMissingTableShowsKeys)
{
    LocaleSettings broken([](AppLocale locale) {
        return locale == AppLocale::am ? TranslationTable::fromResource(QStringLiteral(":/i18n/missing.json"))
                                       : LocaleSettings::loadBundledTable(locale);
    });
    EXPECT_EQ(runTask(broken.switchLocale(AppLocale::am)), AppLocale::am);
    EXPECT_EQ(broken.current().locale(), AppLocale::am);
    EXPECT_EQ(SlangUtils::lookup(broken.current(), "groundFloor"), "groundFloor");
}

TEST(LocaleSettings, ProcessWideSwitchDrivesTr)
{
    LocaleSettings &settings = LocaleSettings::instance();
    EXPECT_EQ(&settings, &LocaleSettings::instance());
    EXPECT_EQ(runTask(LocaleSettings::setLocale(AppLocale::am)), AppLocale::am);
    EXPECT_EQ(SlangUtils::tr("ordinalFloor", {"3ኛ"}), "3ኛ ወለል");
    runTask(LocaleSettings::setLocale(AppLocale::en));
    EXPECT_EQ(SlangUtils::tr("ordinalFloor", {"3rd"}), "3rd Floor");
}

TEST(LocaleSettings, GregorianDatesOfTheUiThreadSpeakTheInterfaceLanguage)
{
    using Cal = core::EthiopianCalendarService;
    const core::DateTime date = core::DateTime::local(2026, 12, 17);
    struct Case {
        AppLocale locale;
        bool ethiopian;
        QString monthYear;
        QString fullDate;
        QString cut;
    };
    const Case cases[] = {
        {AppLocale::am, false, "ዲሴምበር 2026", "ዲሴም 17, 2026", "17 ዲሴም, 2026"},
        {AppLocale::am, true, "ታኅሳስ 2019", "ታኅሳስ 8, 2019", "ታህሳስ 8, 2019"},
        {AppLocale::en, false, "December 2026", "Dec 17, 2026", "17 Dec, 2026"},
    };
    for (const Case &c : cases) {
        runTask(LocaleSettings::setLocale(c.locale));
        Cal::setCalendarType(c.ethiopian);
        EXPECT_EQ(Cal::formatMonthYear(date), c.monthYear) << appLocaleName(c.locale).toStdString();
        EXPECT_EQ(Cal::formatFullDate(date), c.fullDate) << appLocaleName(c.locale).toStdString();
        EXPECT_EQ(Cal::formatFullDate(date, std::nullopt, 4), c.cut) << appLocaleName(c.locale).toStdString();
    }
    Cal::setCalendarType(false);
    EXPECT_EQ(Cal::dateLocale(), Cal::defaultDateLocale());

    // Settings other than the process-wide ones leave the thread's dates alone.
    LocaleSettings other;
    runTask(other.switchLocale(AppLocale::am));
    EXPECT_EQ(Cal::formatMonthYear(date), "December 2026");
}

// ---- SlangUtils ----

TEST(SlangUtils, LookupCases)
{
    // A key that only the test table has, to show which source wins and how placeholders are filled.
    const TranslationTable custom = TranslationTable::fromJson(
        R"({"mixed": "{0} and {1} and {name}", "twice": "{0}-{0}", "recordOptions": "Mine"})", "test");
    const Translations en = bundledTranslations(AppLocale::en);
    const Translations am = bundledTranslations(AppLocale::am);
    const Translations test(AppLocale::en, &custom);

    struct Case {
        const char *name;
        const Translations &translations;
        QString key;
        QStringList args;
        SlangUtils::Params params;
        QString expected;
    };
    const Case cases[] = {
        {"table text with position", en, "ordinal_rd", {"3"}, {}, "3rd"},
        {"amharic ordinal", am, "ordinal_st", {"1"}, {}, "1ኛ"},
        {"missing everywhere", en, "noSuchKey", {}, {}, "noSuchKey"},
        {"key with spaces", en, " groundFloor ", {}, {}, " groundFloor "},
        {"other capitals", en, "GroundFloor", {}, {}, "GroundFloor"},
        {"fallback in english", en, "recordOptions", {}, {}, "Expense & issue options"},
        {"fallback in amharic", am, "recordOptions", {}, {}, "የወጪና ችግር አማራጮች"},
        {"table beats fallback", test, "recordOptions", {}, {}, "Mine"},
        {"named values", en, "resultsCount", {}, {{"visible", "3"}, {"total", "10"}}, "3 of 10 results"},
        {"placeholder after a prefix", am, "pleaseEnterNewPassword", {}, {{"email", "a@b.et"}},
            "እባክዎ ለa@b.et አዲስ የይለፍ ቃል ያስገቡ"},
        {"every occurrence", test, "twice", {"x"}, {}, "x-x"},
        {"unfilled stays", en, "basementFloor", {}, {}, "Basement Floor {level}"},
        // Positions first: a later position fills what an earlier value brought in; a named value that
        // holds "{0}" keeps it.
        {"positions then names", test, "mixed", {"{1}", "B"}, {{"name", "{0}"}}, "B and B and {0}"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SlangUtils::lookup(c.translations, c.key, c.args, c.params), c.expected) << c.name;
}

TEST(SlangUtils, LocalizedTextLeavesDisplayTextAlone)
{
    const Translations en = bundledTranslations(AppLocale::en);
    const Translations am = bundledTranslations(AppLocale::am);
    struct Case {
        const Translations &translations;
        QString value;
        QStringList args;
        QString expected;
    };
    const Case cases[] = {
        {en, "Under Maintenance", {}, "Under Maintenance"},
        {am, "Under Maintenance", {}, "Under Maintenance"},
        {en, "", {}, ""},
        {en, "Floor {0}", {"3"}, "Floor {0}"}, // display text is not filled
        {en, "underMaintenance", {}, "Under Maintenance"},
        {am, "underMaintenance", {}, "በጥገና ላይ"},
        {am, "moveInReady", {}, "ለመግባት ዝግጁ"},
        {en, "ordinalFloor", {"2nd"}, "2nd Floor"},
        {en, "notAKey", {}, "notAKey"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SlangUtils::localizedText(c.translations, c.value, c.args), c.expected)
            << c.value.toStdString();
}

TEST(SlangUtils, FallbackTableByLanguage)
{
    EXPECT_EQ(SlangUtils::fallbackText(u"en", u"moveToIssues"), "Move to issues");
    EXPECT_EQ(SlangUtils::fallbackText(u"am", u"moveToIssues"), "ወደ ችግሮች ያዛውሩ");
    EXPECT_EQ(SlangUtils::fallbackText(u"fr", u"moveToIssues"), std::nullopt);
    EXPECT_EQ(SlangUtils::fallbackText(u"en", u"MoveToIssues"), std::nullopt);
    EXPECT_EQ(SlangUtils::fallbackText(u"en", u"groundFloor"), std::nullopt);
}
