#include "features/settings/data/app_settings_model.h"

#include "core/json_map_reader.h"

#include <cmath>

namespace settings {

namespace {

const OrderedJson *settingsMember(const OrderedJson &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

void noteSettingsProblem(QStringList *problems, const char *key)
{
    if (problems)
        problems->append(QString::fromLatin1(key));
}

bool settingsFlag(const OrderedJson &object, const char *key, bool fallback, QStringList *problems)
{
    const OrderedJson *value = settingsMember(object, key);
    if (!value)
        return fallback;
    if (!value->is_boolean()) {
        noteSettingsProblem(problems, key);
        return fallback;
    }
    return value->get<bool>();
}

QString settingsText(
    const OrderedJson &object, const char *key, const QString &fallback, QStringList *problems)
{
    const OrderedJson *value = settingsMember(object, key);
    if (!value)
        return fallback;
    if (!value->is_string()) {
        noteSettingsProblem(problems, key);
        return fallback;
    }
    return fromStdString(value->get<std::string>());
}

qint64 settingsInteger(const OrderedJson &object, const char *key, qint64 fallback, QStringList *problems)
{
    const OrderedJson *value = settingsMember(object, key);
    if (!value)
        return fallback;
    if (!value->is_number_integer()) {
        noteSettingsProblem(problems, key);
        return fallback;
    }
    return value->is_number_unsigned() ? qint64(value->get<quint64>()) : value->get<qint64>();
}

template<class E>
std::optional<E> settingsEnumByName(const OrderedJson &object, const char *key)
{
    const OrderedJson *value = settingsMember(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return enumFromName<E>(fromStdString(value->get<std::string>()));
}

OrderedJson optionalTextJson(const std::optional<QString> &text)
{
    return text ? OrderedJson(toStdString(*text)) : OrderedJson(nullptr);
}

} // namespace

PropertyLogTemplate propertyLogTemplateFromJson(const OrderedJson &object, QStringList *problems)
{
    PropertyLogTemplate entry;
    entry.id = settingsText(object, "id", QString(), problems);
    entry.title = settingsText(object, "title", QString(), problems);
    const OrderedJson *key = settingsMember(object, "localizationKey");
    if (key && key->is_string())
        entry.localizationKey = fromStdString(key->get<std::string>());
    else if (key)
        noteSettingsProblem(problems, "localizationKey");
    const OrderedJson *amount = settingsMember(object, "defaultAmount");
    if (amount && amount->is_number()) {
        const double number = amount->get<double>();
        if (std::isfinite(number) && number > 0)
            entry.defaultAmount = number;
    }
    return entry;
}

OrderedJson propertyLogTemplateToJson(const PropertyLogTemplate &entry)
{
    OrderedJson json = OrderedJson::object();
    json["id"] = toStdString(entry.id);
    json["title"] = toStdString(entry.title);
    json["localizationKey"] = optionalTextJson(entry.localizationKey);
    json["defaultAmount"] = entry.defaultAmount ? OrderedJson(*entry.defaultAmount) : OrderedJson(nullptr);
    return json;
}

int AppSettingsModel::readDueSoonDays(const OrderedJson *value)
{
    double days = 3;
    if (value && value->is_number()) {
        days = std::trunc(value->get<double>());
        if (!std::isfinite(days))
            days = days > 0 ? 15 : 1;
    }
    return int(std::clamp(days, 1.0, 15.0));
}

QList<PropertyLogTemplate> AppSettingsModel::readTemplates(
    const OrderedJson *value, const QList<PropertyLogTemplate> &defaults, QStringList *problems)
{
    if (!value || !value->is_array())
        return defaults;
    QList<PropertyLogTemplate> kept;
    for (const OrderedJson &element : *value) {
        if (!element.is_object())
            continue;
        PropertyLogTemplate entry = propertyLogTemplateFromJson(element, problems);
        if (entry.id.isEmpty())
            continue;
        if (!entry.title.trimmed().isEmpty() || entry.localizationKey)
            kept.append(std::move(entry));
    }
    return kept;
}

AppSettingsModel AppSettingsModel::fromJson(const OrderedJson &object, QStringList *problems)
{
    if (!object.is_object())
        throw core::JsonReadError(
            core::JsonReadError::Kind::type, QStringLiteral("The settings are not an object"));
    AppSettingsModel model;
    const OrderedJson *font = settingsMember(object, "font");
    if (font && font->is_string() && font->get<std::string>() == "uniformRoundedCondensedBold")
        model.font = AppFont::uniformRoundedCondensed;
    else
        model.font = settingsEnumByName<AppFont>(object, "font").value_or(AppFont::uniformRoundedCondensed);
    model.phoneDisplaySize
        = settingsEnumByName<AppDisplaySize>(object, "phoneDisplaySize").value_or(AppDisplaySize::compact);
    const OrderedJson *style = settingsMember(object, "propertyCardStyle");
    if (style && style->is_string() && style->get<std::string>() == "tenantFocus")
        model.propertyCardStyle = PropertyCardStyle::wihib;
    else
        model.propertyCardStyle = settingsEnumByName<PropertyCardStyle>(object, "propertyCardStyle")
                                      .value_or(PropertyCardStyle::overlay);
    model.propertyCardAccents = settingsFlag(object, "propertyCardAccents", true, problems);
    model.pinExactPrimary = settingsFlag(object, "pinExactPrimary", false, problems);
    model.themeMode = ThemeMode::system;
    if (const OrderedJson *mode = settingsMember(object, "themeMode"); mode && mode->is_string()) {
        for (ThemeMode value : enumValues<ThemeMode>()) {
            if (fromStdString(mode->get<std::string>()) == enumText(value))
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
    model.expenseTemplates
        = readTemplates(settingsMember(object, "expenseTemplates"), defaultExpenseTemplates(), problems);
    model.issueTemplates
        = readTemplates(settingsMember(object, "issueTemplates"), defaultIssueTemplates(), problems);
    model.dueSoonDays = readDueSoonDays(settingsMember(object, "dueSoonDays"));
    return model;
}

OrderedJson AppSettingsModel::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["font"] = toStdString(enumName(font));
    json["phoneDisplaySize"] = toStdString(enumName(phoneDisplaySize));
    json["propertyCardStyle"] = toStdString(enumName(propertyCardStyle));
    json["propertyCardAccents"] = propertyCardAccents;
    json["pinExactPrimary"] = pinExactPrimary;
    json["themeMode"] = toStdString(enumText(themeMode));
    json["preferredLanguage"] = toStdString(preferredLanguage);
    json["notificationsEnabled"] = notificationsEnabled;
    json["refreshInterval"] = refreshInterval;
    json["useEthiopianCalendar"] = useEthiopianCalendar;
    json["selectedCountryCode"] = toStdString(selectedCountryCode);
    json["selectedCurrencyCode"] = toStdString(selectedCurrencyCode);
    json["baseCurrencyCode"] = toStdString(baseCurrencyCode);
    json["primaryColorLight"] = primaryColorLight;
    json["primaryColorDark"] = primaryColorDark;
    OrderedJson expenses = OrderedJson::array();
    for (const PropertyLogTemplate &entry : expenseTemplates)
        expenses.push_back(propertyLogTemplateToJson(entry));
    json["expenseTemplates"] = std::move(expenses);
    OrderedJson issues = OrderedJson::array();
    for (const PropertyLogTemplate &entry : issueTemplates)
        issues.push_back(propertyLogTemplateToJson(entry));
    json["issueTemplates"] = std::move(issues);
    json["dueSoonDays"] = dueSoonDays;
    return json;
}

} // namespace settings
