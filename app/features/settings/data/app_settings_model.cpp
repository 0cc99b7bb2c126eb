/*
 * Reads the app's settings from a JSON object and writes them back. Reading is lenient: fromJson
 * throws when the root is no object, but a missing or mistyped member falls back to its default,
 * so one bad value does not cost the user the rest. The settings helpers do this member by member,
 * and some of them add the key of a mistyped value to an optional problem list. toJson writes the
 * same keys, so a key or an enum text must be changed on both sides together.
 */
#include "features/settings/data/app_settings_model.h"

#include "core/json_map_reader.h"

#include <cmath>

namespace settings {

namespace {

// Treats an explicit null like a missing member, so callers test one pointer and a null is not
// noted as a problem. The pointer points into `object` and is valid only while that object lives
// unchanged.
const core::OrderedJson *settingsMember(const core::OrderedJson &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

// Callers that do not want the list pass null. Only the bare key is noted, so a bad "title" inside
// a template does not tell which template it came from.
void noteSettingsProblem(QStringList *problems, const char *key)
{
    if (problems)
        problems->append(QString::fromLatin1(key));
}

// A missing flag gives the fallback silently; one of another type, such as 1 or "true", gives it
// too but is noted.
bool settingsFlag(const core::OrderedJson &object, const char *key, bool fallback, QStringList *problems)
{
    const core::OrderedJson *value = settingsMember(object, key);
    if (!value)
        return fallback;
    if (!value->is_boolean()) {
        noteSettingsProblem(problems, key);
        return fallback;
    }
    return value->get<bool>();
}

QString settingsText(
    const core::OrderedJson &object, const char *key, const QString &fallback, QStringList *problems)
{
    const core::OrderedJson *value = settingsMember(object, key);
    if (!value)
        return fallback;
    if (!value->is_string()) {
        noteSettingsProblem(problems, key);
        return fallback;
    }
    return core::fromStdString(value->get<std::string>());
}

// Accepts only numbers stored as integers: 15 is read, while 15.0 and "15" are noted and give the
// fallback.
qint64 settingsInteger(const core::OrderedJson &object, const char *key, qint64 fallback, QStringList *problems)
{
    const core::OrderedJson *value = settingsMember(object, key);
    if (!value)
        return fallback;
    if (!value->is_number_integer()) {
        noteSettingsProblem(problems, key);
        return fallback;
    }
    // The JSON library keeps signed and unsigned integers apart: a parsed 15 is unsigned and takes
    // the first branch, -15 takes the second.
    return value->is_number_unsigned() ? qint64(value->get<quint64>()) : value->get<qint64>();
}

// Has no problem list: a value that is no string gives nullopt without a note, and the caller
// picks the default with value_or.
template<class E>
std::optional<E> settingsEnumByName(const core::OrderedJson &object, const char *key)
{
    const core::OrderedJson *value = settingsMember(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return core::enumFromName<E>(core::fromStdString(value->get<std::string>()));
}

// An absent text is written as null, which settingsMember reads back as absent.
core::OrderedJson optionalTextJson(const std::optional<QString> &text)
{
    return text ? core::OrderedJson(core::toStdString(*text)) : core::OrderedJson(nullptr);
}

} // namespace

// Converts one template without judging it: a missing id or title stays empty, and readTemplates
// decides whether the entry is kept.
PropertyLogTemplate propertyLogTemplateFromJson(const core::OrderedJson &object, QStringList *problems)
{
    PropertyLogTemplate entry;
    entry.id = settingsText(object, "id", QString(), problems);
    entry.title = settingsText(object, "title", QString(), problems);
    const core::OrderedJson *key = settingsMember(object, "localizationKey");
    if (key && key->is_string())
        entry.localizationKey = core::fromStdString(key->get<std::string>());
    else if (key)
        noteSettingsProblem(problems, "localizationKey");
    const core::OrderedJson *amount = settingsMember(object, "defaultAmount");
    if (amount && amount->is_number()) {
        const double number = amount->get<double>();
        // Zero, negative and non-finite amounts leave the template without a default amount and
        // are not noted.
        if (std::isfinite(number) && number > 0)
            entry.defaultAmount = number;
    }
    return entry;
}

core::OrderedJson propertyLogTemplateToJson(const PropertyLogTemplate &entry)
{
    core::OrderedJson json = core::OrderedJson::object();
    json["id"] = core::toStdString(entry.id);
    json["title"] = core::toStdString(entry.title);
    json["localizationKey"] = optionalTextJson(entry.localizationKey);
    json["defaultAmount"] = entry.defaultAmount ? core::OrderedJson(*entry.defaultAmount) : core::OrderedJson(nullptr);
    return json;
}

// Gives a whole number from 1 to 15, or 3 when the value is missing or no number. The fraction is
// cut before the limits apply: 7.9 gives 7, 0.5 becomes 0 and then 1, and 40 gives 15.
int AppSettingsModel::readDueSoonDays(const core::OrderedJson *value)
{
    double days = 3;
    if (value && value->is_number()) {
        days = std::trunc(value->get<double>());
        // NaN would pass through clamp, and its conversion to int is undefined, so non-finite
        // values are settled first: positive infinity gives 15, negative infinity and NaN give 1.
        if (!std::isfinite(days))
            days = days > 0 ? 15 : 1;
    }
    return int(std::clamp(days, 1.0, 15.0));
}

// The defaults stand in only when there is no array. An empty array gives an empty list, so a user
// who removed every template does not get the defaults back. Unusable elements are dropped one by
// one and the others keep their order.
QList<PropertyLogTemplate> AppSettingsModel::readTemplates(
    const core::OrderedJson *value, const QList<PropertyLogTemplate> &defaults, QStringList *problems)
{
    if (!value || !value->is_array())
        return defaults;
    QList<PropertyLogTemplate> kept;
    for (const core::OrderedJson &element : *value) {
        if (!element.is_object())
            continue;
        // Conversion comes before the checks, so problems are noted even for an entry that is then
        // dropped.
        PropertyLogTemplate entry = propertyLogTemplateFromJson(element, problems);
        if (entry.id.isEmpty())
            continue;
        // An entry needs something to show: a title of blanks is enough only together with a
        // localization key.
        if (!entry.title.trimmed().isEmpty() || entry.localizationKey)
            kept.append(std::move(entry));
    }
    return kept;
}

AppSettingsModel AppSettingsModel::fromJson(const core::OrderedJson &object, QStringList *problems)
{
    if (!object.is_object())
        throw core::JsonReadError(
            core::JsonReadError::Kind::type, QStringLiteral("The settings are not an object"));
    AppSettingsModel model;
    const core::OrderedJson *font = settingsMember(object, "font");
    // A second stored name is accepted for this font. toJson writes the enum's own name, so the
    // next save replaces it.
    if (font && font->is_string() && font->get<std::string>() == "uniformRoundedCondensedBold")
        model.font = core::AppFont::uniformRoundedCondensed;
    else
        model.font = settingsEnumByName<core::AppFont>(object, "font").value_or(core::AppFont::uniformRoundedCondensed);
    model.phoneDisplaySize
        = settingsEnumByName<core::AppDisplaySize>(object, "phoneDisplaySize").value_or(core::AppDisplaySize::compact);
    const core::OrderedJson *style = settingsMember(object, "propertyCardStyle");
    // This stored name also stands for another enum value. It needs its own branch because the
    // fallback here is overlay, not wihib.
    if (style && style->is_string() && style->get<std::string>() == "tenantFocus")
        model.propertyCardStyle = core::PropertyCardStyle::wihib;
    else
        model.propertyCardStyle = settingsEnumByName<core::PropertyCardStyle>(object, "propertyCardStyle")
                                      .value_or(core::PropertyCardStyle::overlay);
    model.propertyCardAccents = settingsFlag(object, "propertyCardAccents", true, problems);
    model.pinExactPrimary = settingsFlag(object, "pinExactPrimary", false, problems);
    // The theme mode is matched by enumText and not by enumName as the other enums are, which is
    // also how toJson writes it. System stays in place when no text matches.
    model.themeMode = core::ThemeMode::system;
    if (const core::OrderedJson *mode = settingsMember(object, "themeMode"); mode && mode->is_string()) {
        for (core::ThemeMode value : core::enumValues<core::ThemeMode>()) {
            if (core::fromStdString(mode->get<std::string>()) == core::enumText(value))
                model.themeMode = value;
        }
    }
    model.preferredLanguage = settingsText(object, "preferredLanguage", QStringLiteral("en"), problems);
    model.notificationsEnabled = settingsFlag(object, "notificationsEnabled", true, problems);
    model.refreshInterval = settingsInteger(object, "refreshInterval", 15, problems);
    model.useEthiopianCalendar = settingsFlag(object, "useEthiopianCalendar", false, problems);
    model.selectedCountryCode = settingsText(object, "selectedCountryCode", QStringLiteral("ET"), problems);
    model.selectedCurrencyCode
        = settingsText(object, "selectedCurrencyCode", QStringLiteral("ETB"), problems);
    model.baseCurrencyCode = settingsText(object, "baseCurrencyCode", QStringLiteral("ETB"), problems);
    model.primaryColorLight
        = settingsInteger(object, "primaryColorLight", AppSettings::defaultPrimaryColorLight, problems);
    model.primaryColorDark
        = settingsInteger(object, "primaryColorDark", AppSettings::defaultPrimaryColorDark, problems);
    // Passing the member's pointer lets a missing or null list arrive as null and take the
    // defaults.
    model.expenseTemplates
        = readTemplates(settingsMember(object, "expenseTemplates"), defaultExpenseTemplates(), problems);
    model.issueTemplates
        = readTemplates(settingsMember(object, "issueTemplates"), defaultIssueTemplates(), problems);
    model.dueSoonDays = readDueSoonDays(settingsMember(object, "dueSoonDays"));
    return model;
}

// Writes each setting even when it equals its default, so a later change of a default in fromJson
// does not alter settings already saved.
core::OrderedJson AppSettingsModel::toJson() const
{
    core::OrderedJson json = core::OrderedJson::object();
    json["font"] = core::toStdString(core::enumName(font));
    json["phoneDisplaySize"] = core::toStdString(core::enumName(phoneDisplaySize));
    json["propertyCardStyle"] = core::toStdString(core::enumName(propertyCardStyle));
    json["propertyCardAccents"] = propertyCardAccents;
    json["pinExactPrimary"] = pinExactPrimary;
    json["themeMode"] = core::toStdString(core::enumText(themeMode));
    json["preferredLanguage"] = core::toStdString(preferredLanguage);
    json["notificationsEnabled"] = notificationsEnabled;
    json["refreshInterval"] = refreshInterval;
    json["useEthiopianCalendar"] = useEthiopianCalendar;
    json["selectedCountryCode"] = core::toStdString(selectedCountryCode);
    json["selectedCurrencyCode"] = core::toStdString(selectedCurrencyCode);
    json["baseCurrencyCode"] = core::toStdString(baseCurrencyCode);
    json["primaryColorLight"] = primaryColorLight;
    json["primaryColorDark"] = primaryColorDark;
    core::OrderedJson expenses = core::OrderedJson::array();
    for (const PropertyLogTemplate &entry : expenseTemplates)
        expenses.push_back(propertyLogTemplateToJson(entry));
    json["expenseTemplates"] = std::move(expenses);
    core::OrderedJson issues = core::OrderedJson::array();
    for (const PropertyLogTemplate &entry : issueTemplates)
        issues.push_back(propertyLogTemplateToJson(entry));
    json["issueTemplates"] = std::move(issues);
    // Written as held: the limits belong to reading, so a 20 stored here would come back as 15.
    json["dueSoonDays"] = dueSoonDays;
    return json;
}

} // namespace settings
