#pragma once

#include "core/appearance.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace settings {

// One suggestion of the expense or issue lists.
struct PropertyLogTemplate {
    QString id;
    QString title;
    // Shown instead of the title, in the current language, when present.
    std::optional<QString> localizationKey;
    // Greater than 0 when present.
    std::optional<double> defaultAmount;

    bool operator==(const PropertyLogTemplate &) const = default;
};

QList<PropertyLogTemplate> defaultExpenseTemplates();
QList<PropertyLogTemplate> defaultIssueTemplates();

// The user's preferences on this device, shared by every account that signs in on it.
struct AppSettings {
    static constexpr quint32 defaultPrimaryColorLight = 0xFF5A9BD5;
    static constexpr quint32 defaultPrimaryColorDark = 0xFF388CDC;

    core::AppFont font = core::AppFont::uniformRoundedCondensed;
    core::AppDisplaySize phoneDisplaySize = core::AppDisplaySize::compact;
    core::PropertyCardStyle propertyCardStyle = core::PropertyCardStyle::overlay;
    bool propertyCardAccents = true;
    bool pinExactPrimary = false;
    core::ThemeMode themeMode = core::ThemeMode::system;
    QString preferredLanguage = QStringLiteral("en");
    bool notificationsEnabled = true;
    // Kept as stored; nothing changes or reads it.
    qint64 refreshInterval = 15;
    bool useEthiopianCalendar = false;
    QString selectedCountryCode = QStringLiteral("ET");
    // The display currency.
    QString selectedCurrencyCode = QStringLiteral("ETB");
    // The currency amounts are recorded in.
    QString baseCurrencyCode = QStringLiteral("ETB");
    qint64 primaryColorLight = defaultPrimaryColorLight;
    qint64 primaryColorDark = defaultPrimaryColorDark;
    QList<PropertyLogTemplate> expenseTemplates = defaultExpenseTemplates();
    QList<PropertyLogTemplate> issueTemplates = defaultIssueTemplates();
    // 1..15.
    int dueSoonDays = 3;

    // Every field but refreshInterval; a field left out keeps its value.
    struct Changes {
        std::optional<core::AppFont> font;
        std::optional<core::AppDisplaySize> phoneDisplaySize;
        std::optional<core::PropertyCardStyle> propertyCardStyle;
        std::optional<bool> propertyCardAccents;
        std::optional<bool> pinExactPrimary;
        std::optional<core::ThemeMode> themeMode;
        std::optional<QString> preferredLanguage;
        std::optional<bool> notificationsEnabled;
        std::optional<bool> useEthiopianCalendar;
        std::optional<QString> selectedCountryCode;
        std::optional<QString> selectedCurrencyCode;
        std::optional<QString> baseCurrencyCode;
        std::optional<qint64> primaryColorLight;
        std::optional<qint64> primaryColorDark;
        std::optional<QList<PropertyLogTemplate>> expenseTemplates;
        std::optional<QList<PropertyLogTemplate>> issueTemplates;
        std::optional<int> dueSoonDays;
    };
    AppSettings copyWith(const Changes &changes) const;

    bool operator==(const AppSettings &) const = default;
};

size_t qHash(const PropertyLogTemplate &value, size_t seed = 0);
size_t qHash(const AppSettings &value, size_t seed = 0);

} // namespace settings
