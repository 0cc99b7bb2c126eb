/*
 * Checks how settings become a JSON document and come back, first with the model alone and then
 * through a preferences store. The model tests parse literal JSON and compare the fields read. The
 * store tests put text under the key app_settings, read it through SettingsLocalDataSourceImpl and
 * then look at the store itself, because a read may also write a repaired document back. A test
 * makes its own store, so nothing passes from one to the next. The last two go through the
 * repository, one with writes told to fail and one with real files in a temporary folder.
 */
#include "core/json_map_reader.h"
#include "core/preferences_store.h"
#include "features/settings/data/app_settings_model.h"
#include "features/settings/data/settings_local_data_source.h"
#include "features/settings/data/settings_repository_impl.h"

#include "support/event_loop.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace settings;

namespace {

AppSettingsModel readDocument(const char *json, QStringList *problems = nullptr)
{
    return AppSettingsModel::fromJson(core::OrderedJson::parse(json), problems);
}

// Reads the text in the store directly instead of asking the data source, since getSettings()
// could itself repair and rewrite the document being checked.
core::OrderedJson storedDocument(const core::InMemoryPreferencesStore &store)
{
    return core::OrderedJson::parse(store.values().value(QStringLiteral("app_settings")).toStdString());
}

// Copies are found by prefix because the data source chooses the rest of the key; the tests count
// them and take the first.
QStringList unreadableCopies(const core::InMemoryPreferencesStore &store)
{
    QStringList keys;
    for (const QString &key : store.values().keys()) {
        if (key.startsWith(QLatin1String(SettingsLocalDataSourceImpl::unreadableKeyPrefix)))
            keys << key;
    }
    return keys;
}

} // namespace

TEST(SettingsDocument, AnEmptyObjectReadsAsTheDefaults)
{
    const AppSettingsModel model = readDocument("{}");
    // The cast leaves the plain settings to compare with a default object. The checks after it pin
    // what the default lists hold, which this equality would not notice changing on both sides.
    EXPECT_EQ(AppSettings(model), AppSettings {});
    EXPECT_EQ(model.expenseTemplates.size(), 10);
    EXPECT_EQ(model.issueTemplates.first().id, "leakingRoof");
    EXPECT_EQ(model.expenseTemplates[1].title, "Water bill");
    EXPECT_EQ(model.expenseTemplates[1].localizationKey, "utilityWaterBill");
}

// Days are truncated and held within 1 to 15, so 0 and -2 give 1, 40 gives 15 and 7.9 gives 7,
// while a text counts as no number and gives 3. Enum names must match in case, though two old
// names are still understood. An empty list is a choice and stays; null brings the ten defaults.
// The colour 4278190335 needs a 64-bit read: in a signed 32-bit field it would become -16776961.
TEST(SettingsDocument, ReadsEachKeyByItsRules)
{
    // The predicate lets rows check fields of different types in one loop; `what` names the row on
    // failure, where the predicate could only say false.
    struct Case {
        const char *json;
        std::function<bool(const AppSettings &)> holds;
        const char *what;
    } cases[] = {
        {R"({"dueSoonDays":0})", [](auto &s) { return s.dueSoonDays == 1; }, "0 days reads as 1"},
        {R"({"dueSoonDays":40})", [](auto &s) { return s.dueSoonDays == 15; }, "40 days reads as 15"},
        {R"({"dueSoonDays":7.9})", [](auto &s) { return s.dueSoonDays == 7; }, "7.9 truncates to 7"},
        {R"({"dueSoonDays":-2})", [](auto &s) { return s.dueSoonDays == 1; }, "-2 reads as 1"},
        {R"({"dueSoonDays":"5"})", [](auto &s) { return s.dueSoonDays == 3; }, "a text reads as 3"},
        {R"({"font":"uniformRoundedCondensedBold"})",
            [](auto &s) { return s.font == core::AppFont::uniformRoundedCondensed; },
            "the old bold font name"},
        {R"({"font":"Inter"})", [](auto &s) { return s.font == core::AppFont::uniformRoundedCondensed; },
            "a capital"},
        {R"({"font":"inter"})", [](auto &s) { return s.font == core::AppFont::inter; }, "an exact name"},
        {R"({"propertyCardStyle":"tenantFocus"})",
            [](auto &s) { return s.propertyCardStyle == core::PropertyCardStyle::wihib; },
            "the old card style name"},
        {R"({"propertyCardStyle":"Classic"})",
            [](auto &s) { return s.propertyCardStyle == core::PropertyCardStyle::overlay; },
            "a capitalised style"},
        {R"({"themeMode":"ThemeMode.dark"})", [](auto &s) { return s.themeMode == core::ThemeMode::dark; },
            "theme mode"},
        {R"({"themeMode":"dark"})", [](auto &s) { return s.themeMode == core::ThemeMode::system; },
            "a bare mode name"},
        {R"({"phoneDisplaySize":"large"})",
            [](auto &s) { return s.phoneDisplaySize == core::AppDisplaySize::large; }, "display size"},
        {R"({"expenseTemplates":[]})", [](auto &s) { return s.expenseTemplates.isEmpty(); },
            "an empty list stays"},
        {R"({"expenseTemplates":null})", [](auto &s) { return s.expenseTemplates.size() == 10; },
            "null list"},
        {R"({"primaryColorLight":4278190335})", [](auto &s) { return s.primaryColorLight == 4278190335LL; },
            "a colour above 2^31"},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(c.holds(readDocument(c.json))) << c.what;
}

TEST(SettingsDocument, TemplateElementsThatCannotBeShownAreSkipped)
{
    // An element is dropped when it is no object, has an empty id, or has a blank title and no
    // localizationKey. The element `keyed` survives its empty title because its key can supply the
    // words.
    const AppSettingsModel model = readDocument(R"({"issueTemplates":[
        5, "text",
        {"id":"", "title":"No id"},
        {"id":"blank", "title":"   "},
        {"id":"keyed", "title":"", "localizationKey":"leakingRoof"},
        {"id":"zero", "title":"Zero", "defaultAmount":0},
        {"id":"minus", "title":"Minus", "defaultAmount":-5},
        {"id":"text", "title":"Text", "defaultAmount":"12"},
        {"id":"fee", "title":" Fee ", "defaultAmount":150}]})");
    QStringList ids;
    for (const PropertyLogTemplate &entry : model.issueTemplates)
        ids << entry.id;
    EXPECT_EQ(ids, (QStringList {"keyed", "zero", "minus", "text", "fee"}));
    // Indexes count the five elements kept, so 1 is `zero`. An amount of 0, -5 or the text "12" is
    // left unset without losing the template; 150 is kept.
    EXPECT_EQ(model.issueTemplates[1].defaultAmount, std::nullopt);
    EXPECT_EQ(model.issueTemplates[2].defaultAmount, std::nullopt);
    EXPECT_EQ(model.issueTemplates[3].defaultAmount, std::nullopt);
    EXPECT_EQ(model.issueTemplates[4].defaultAmount, 150.0);
    // The title is judged blank or not by its trimmed form, but is stored with its spaces.
    EXPECT_EQ(model.issueTemplates[4].title, " Fee ");
}

TEST(SettingsDocument, AValueOfTheWrongKindFallsBackForItsKeyAlone)
{
    QStringList problems;
    const AppSettingsModel model = readDocument(R"({"selectedCountryCode":5, "notificationsEnabled":"yes",
        "baseCurrencyCode":"USD", "useEthiopianCalendar":true, "dueSoonDays":9,
        "expenseTemplates":[{"id":7,"title":"Broken id"},{"id":"ok","title":"Kept"}]})",
        &problems);
    EXPECT_EQ(model.selectedCountryCode, "ET");
    EXPECT_TRUE(model.notificationsEnabled);
    EXPECT_EQ(model.baseCurrencyCode, "USD");
    EXPECT_TRUE(model.useEthiopianCalendar);
    EXPECT_EQ(model.dueSoonDays, 9);
    // The element with a numeric id is left out and its neighbour stays, so one bad element does
    // not bring back the ten default templates.
    ASSERT_EQ(model.expenseTemplates.size(), 1);
    EXPECT_EQ(model.expenseTemplates.first().id, "ok");
    // The order is that of reading and not of the document, where selectedCountryCode stands
    // before notificationsEnabled. A template's key is reported by its bare name, without its
    // list.
    EXPECT_EQ(problems, (QStringList {"notificationsEnabled", "selectedCountryCode", "id"}));
    // A root that is no object has no keys to fall back for one by one, so the read throws.
    EXPECT_THROW(AppSettingsModel::fromJson(core::OrderedJson::array()), core::JsonReadError);
}

TEST(SettingsDocument, WritesAllKeysInOrderAndReadsBackEqual)
{
    // An enum, a text, a list and a number are changed, so that one of them lost in writing or
    // reading would return as its default and break the equality below.
    AppSettings changed = AppSettings {}.copyWith({.font = core::AppFont::alice,
        .themeMode = core::ThemeMode::light,
        .selectedCountryCode = QStringLiteral("KE"),
        .expenseTemplates = QList<PropertyLogTemplate> {{"rent", "Rent", std::nullopt, 12.5}},
        .dueSoonDays = 7});
    const core::OrderedJson json = AppSettingsModel(changed).toJson();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
        (std::vector<std::string> {"font", "phoneDisplaySize", "propertyCardStyle", "propertyCardAccents",
            "pinExactPrimary", "themeMode", "preferredLanguage", "notificationsEnabled", "refreshInterval",
            "useEthiopianCalendar", "selectedCountryCode", "selectedCurrencyCode", "baseCurrencyCode",
            "primaryColorLight", "primaryColorDark", "expenseTemplates", "issueTemplates", "dueSoonDays"}));
    // The prefix has to be written: a bare mode name such as `dark` is read as the system mode,
    // and the choice would be lost.
    EXPECT_EQ(json["themeMode"], "ThemeMode.light");
    // The unset localizationKey is written as null and not left out, so the element keeps its four
    // keys.
    EXPECT_EQ(json["expenseTemplates"][0].dump(),
        R"({"id":"rent","title":"Rent","localizationKey":null,"defaultAmount":12.5})");
    EXPECT_EQ(AppSettings(AppSettingsModel::fromJson(json)), changed);
    // Equal settings must hash alike to be found in a QHash or QSet. The line after this one makes
    // sure the round trip did not merely compare two default objects.
    EXPECT_EQ(qHash(AppSettings(AppSettingsModel::fromJson(json))), qHash(changed));
    EXPECT_NE(changed, AppSettings {});
}

TEST(SettingsStore, FirstStartWritesTheDefaults)
{
    core::InMemoryPreferencesStore store;
    SettingsLocalDataSourceImpl local(store);
    // The store is still empty, so this read has to write the document that is examined next; 18
    // is the number of keys toJson() writes.
    EXPECT_EQ(AppSettings(runTask(local.getSettings())), AppSettings {});
    const core::OrderedJson stored = storedDocument(store);
    EXPECT_EQ(stored.size(), 18u);
    EXPECT_EQ(stored["issueTemplates"].size(), 10u);
}

TEST(SettingsStore, RepairsMissingListsAndOutOfRangeDaysOnly)
{
    core::InMemoryPreferencesStore store;
    SettingsLocalDataSourceImpl local(store);
    // The empty expenseTemplates is a choice to keep, while the missing issueTemplates is filled
    // with ten defaults and saved.
    store.setString(
        "app_settings", R"({"expenseTemplates":[],"dueSoonDays":5.0,"selectedCountryCode":"KE"})");
    AppSettingsModel read = runTask(local.getSettings());
    EXPECT_EQ(read.issueTemplates.size(), 10);
    EXPECT_TRUE(read.expenseTemplates.isEmpty());
    EXPECT_EQ(storedDocument(store)["issueTemplates"].size(), 10u);

    store.setString("app_settings", R"({"expenseTemplates":[],"issueTemplates":[],"dueSoonDays":5.0})");
    // Counted after the text is put in place, so a difference can come only from getSettings().
    const int writes = store.writeCount();
    EXPECT_EQ(runTask(local.getSettings()).dueSoonDays, 5);
    EXPECT_EQ(store.writeCount(), writes) << "5.0 equals 5: nothing to repair";

    store.setString("app_settings", R"({"expenseTemplates":[],"issueTemplates":[],"dueSoonDays":0})");
    EXPECT_EQ(runTask(local.getSettings()).dueSoonDays, 1);
    EXPECT_EQ(storedDocument(store)["dueSoonDays"], 1);
    // Raising 0 to 1 replaces the value without keeping the old text aside; a copy is made for a
    // value of the wrong kind, as a later test checks.
    EXPECT_TRUE(unreadableCopies(store).isEmpty());
}

TEST(SettingsStore, AnUnreadableDocumentIsKeptAsideBeforeTheDefaultsReplaceIt)
{
    // One text is valid JSON with an array as its root, the other is no JSON at all. Each gets its
    // own store, or the second count would include the first copy.
    for (const char *text : {"[1,2]", "not json {"}) {
        core::InMemoryPreferencesStore store;
        SettingsLocalDataSourceImpl local(store);
        store.setString("app_settings", text);
        EXPECT_EQ(AppSettings(runTask(local.getSettings())), AppSettings {}) << text;
        const QStringList copies = unreadableCopies(store);
        ASSERT_EQ(copies.size(), 1) << text;
        EXPECT_EQ(store.values().value(copies.first()), QString::fromUtf8(text));
        EXPECT_EQ(storedDocument(store).size(), 18u);
    }
}

TEST(SettingsStore, AKeyOfTheWrongKindKeepsTheOtherChoicesAndACopyOfTheOldText)
{
    core::InMemoryPreferencesStore store;
    SettingsLocalDataSourceImpl local(store);
    // The raw string contains a line break and indentation, so the last check proves that the copy
    // is the old text itself and not the parsed document written out again.
    const QString text = R"({"selectedCountryCode":5,"baseCurrencyCode":"USD","expenseTemplates":[],
        "issueTemplates":[],"dueSoonDays":4})";
    store.setString("app_settings", text);
    const AppSettingsModel read = runTask(local.getSettings());
    EXPECT_EQ(read.baseCurrencyCode, "USD");
    EXPECT_EQ(read.dueSoonDays, 4);
    EXPECT_EQ(read.selectedCountryCode, "ET");
    EXPECT_EQ(storedDocument(store)["selectedCountryCode"], "ET");
    EXPECT_EQ(storedDocument(store)["baseCurrencyCode"], "USD");
    ASSERT_EQ(unreadableCopies(store).size(), 1);
    EXPECT_EQ(store.values().value(unreadableCopies(store).first()), text);
}

TEST(SettingsStore, AFailedWriteReachesTheCallerAndKeepsTheOldDocument)
{
    core::InMemoryPreferencesStore store;
    SettingsLocalDataSourceImpl local(store);
    SettingsRepositoryImpl repository(local);
    UpdateSettings update(repository);
    // This save succeeds and stores 6, which differs from the default of 3, so the last check can
    // tell the old document from a fresh one.
    runTask(update.call(AppSettings {}.copyWith({.dueSoonDays = 6})));
    store.failWrites(QStringLiteral("disk full"));
    // The error has to pass through the data source, the repository and the use case to whoever
    // awaits the task.
    EXPECT_THROW(runTask(update.call(AppSettings {}.copyWith({.dueSoonDays = 9}))), core::PreferencesError);
    // Writes work again before the read, because reading may also write when there is something to
    // repair.
    store.failWrites(std::nullopt);
    GetSettings get(repository);
    EXPECT_EQ(runTask(get.call()).dueSoonDays, 6);
}

TEST(SettingsStore, TheFileStoreWritesAJsonFileInItsFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The subfolder does not exist in the new temporary folder, so the store has to create it
    // before a file can be written there.
    core::FilePreferencesStore store(folder.path() + QStringLiteral("/config/tavenor"));
    SettingsLocalDataSourceImpl local(store);
    SettingsRepositoryImpl repository(local);
    runTask(repository.updateSettings(AppSettings {}.copyWith({.preferredLanguage = QStringLiteral("am")})));
    // The file is opened without the store, which shows that it holds plain JSON and not just
    // something the store can read back.
    QFile file(store.filePath(QStringLiteral("app_settings")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(core::OrderedJson::parse(file.readAll().toStdString())["preferredLanguage"], "am");
    EXPECT_EQ(runTask(repository.getSettings()).preferredLanguage, "am");
    // A key becomes part of a file path, so one with a separator is refused, for reading as well
    // as writing.
    EXPECT_THROW(store.setString(QStringLiteral("../escape"), QStringLiteral("x")), core::PreferencesError);
    EXPECT_THROW((void)store.getString(QStringLiteral("a/b")), core::PreferencesError);
    store.remove(QStringLiteral("app_settings"));
    EXPECT_FALSE(QFile::exists(store.filePath(QStringLiteral("app_settings"))));
}
