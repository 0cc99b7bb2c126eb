/*
 * Supplies the built-in template lists, the way to derive changed settings from existing ones, and
 * hashes to go with the defaulted equality. Settings are treated as values: a change yields a new
 * object and leaves the old one alone. A field added to the settings has to be added to copyWith
 * and to the hash by hand, since neither follows from the struct.
 */
#include "features/settings/domain/app_settings.h"

#include <QHashFunctions>

namespace settings {

namespace {

// Each id serves as the localization key too, so a built-in entry can be shown translated, with
// the title as its plain text. No amount is suggested.
QList<PropertyLogTemplate> templatesOf(std::initializer_list<std::pair<const char *, const char *>> rows)
{
    QList<PropertyLogTemplate> list;
    for (const auto &[id, title] : rows) {
        const QString key = QString::fromLatin1(id);
        list.append(PropertyLogTemplate {key, QString::fromLatin1(title), key, std::nullopt});
    }
    return list;
}

// Tests whether a change is present, not its value, so false, 0 or an empty string counts as a
// change.
template<class T>
T changedOr(const std::optional<T> &change, const T &current)
{
    return change ? *change : current;
}

} // namespace

QList<PropertyLogTemplate> defaultExpenseTemplates()
{
    // Built on the first call and then shared: returning the QList copies no entries until someone
    // modifies the copy.
    static const QList<PropertyLogTemplate> list
        = templatesOf({{"utilityElectricBill", "Electricity bill"}, {"utilityWaterBill", "Water bill"},
            {"repairRoofLeak", "Roof leak repair"}, {"cleaningServiceFee", "Cleaning service fee"},
            {"marketingAdCost", "Advertising cost"}, {"payrollSecurityGuard", "Security guard salary"},
            {"repairDoorLock", "Door lock replacement"}, {"repairExteriorGate", "Gate repair"},
            {"repairPlumbingToilet", "Toilet repair"}, {"repairPlumbingSink", "Sink repair"}});
    return list;
}

QList<PropertyLogTemplate> defaultIssueTemplates()
{
    static const QList<PropertyLogTemplate> list = templatesOf({{"leakingRoof", "Leaking roof"},
        {"brokenWindow", "Broken window"}, {"heatingNotWorking", "Heating not working"},
        {"plumbingClogged", "Clogged plumbing"}, {"electricalOutage", "Electrical outage"},
        {"doorLockJammed", "Jammed door lock"}, {"wallCracks", "Wall cracks"}, {"moldGrowth", "Mold growth"},
        {"noiseComplaint", "Noise complaint"}, {"pestInfestation", "Pest infestation"}});
    return list;
}

AppSettings AppSettings::copyWith(const Changes &changes) const
{
    // Starting from a full copy carries over refreshInterval, which Changes cannot set.
    AppSettings next = *this;
    next.font = changedOr(changes.font, font);
    next.phoneDisplaySize = changedOr(changes.phoneDisplaySize, phoneDisplaySize);
    next.propertyCardStyle = changedOr(changes.propertyCardStyle, propertyCardStyle);
    next.propertyCardAccents = changedOr(changes.propertyCardAccents, propertyCardAccents);
    next.pinExactPrimary = changedOr(changes.pinExactPrimary, pinExactPrimary);
    next.themeMode = changedOr(changes.themeMode, themeMode);
    next.preferredLanguage = changedOr(changes.preferredLanguage, preferredLanguage);
    next.notificationsEnabled = changedOr(changes.notificationsEnabled, notificationsEnabled);
    next.useEthiopianCalendar = changedOr(changes.useEthiopianCalendar, useEthiopianCalendar);
    next.selectedCountryCode = changedOr(changes.selectedCountryCode, selectedCountryCode);
    next.selectedCurrencyCode = changedOr(changes.selectedCurrencyCode, selectedCurrencyCode);
    next.baseCurrencyCode = changedOr(changes.baseCurrencyCode, baseCurrencyCode);
    next.primaryColorLight = changedOr(changes.primaryColorLight, primaryColorLight);
    next.primaryColorDark = changedOr(changes.primaryColorDark, primaryColorDark);
    next.expenseTemplates = changedOr(changes.expenseTemplates, expenseTemplates);
    next.issueTemplates = changedOr(changes.issueTemplates, issueTemplates);
    next.dueSoonDays = changedOr(changes.dueSoonDays, dueSoonDays);
    return next;
}

// The has_value flags keep an absent key apart from an empty one, and an absent amount apart from
// 0.0, as equality does.
size_t qHash(const PropertyLogTemplate &value, size_t seed)
{
    return qHashMulti(seed, value.id, value.title, value.localizationKey.value_or(QString()),
        value.localizationKey.has_value(), value.defaultAmount.value_or(0.0),
        value.defaultAmount.has_value());
}

// Covers the fields that operator== compares, refreshInterval included, and no others, so equal
// settings hash equally.
size_t qHash(const AppSettings &value, size_t seed)
{
    seed = qHashMulti(seed, int(value.font), int(value.phoneDisplaySize), int(value.propertyCardStyle),
        value.propertyCardAccents, value.pinExactPrimary, int(value.themeMode), value.preferredLanguage,
        value.notificationsEnabled, value.refreshInterval, value.useEthiopianCalendar);
    seed = qHashMulti(seed, value.selectedCountryCode, value.selectedCurrencyCode, value.baseCurrencyCode,
        value.primaryColorLight, value.primaryColorDark);
    for (const PropertyLogTemplate &entry : value.expenseTemplates)
        seed = qHash(entry, seed);
    // The size marks where the list ends. Without it, expenses {a, b} with no issues would run
    // through the same steps as expenses {a} with issues {b}.
    seed = qHashMulti(seed, value.expenseTemplates.size());
    for (const PropertyLogTemplate &entry : value.issueTemplates)
        seed = qHash(entry, seed);
    return qHashMulti(seed, value.issueTemplates.size(), value.dueSoonDays);
}

} // namespace settings
