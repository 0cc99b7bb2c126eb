#pragma once

#include "core/json_utils.h"
#include "features/settings/domain/app_settings.h"

#include <QStringList>

namespace settings {

// The template's stored object; a member of the wrong kind reads as missing and, when problems is
// given, is noted there.
PropertyLogTemplate propertyLogTemplateFromJson(const core::OrderedJson &object, QStringList *problems = nullptr);
core::OrderedJson propertyLogTemplateToJson(const PropertyLogTemplate &entry);

// The stored form of AppSettings: the document "app_settings".
struct AppSettingsModel : AppSettings {
    AppSettingsModel() = default;
    explicit AppSettingsModel(const AppSettings &settings) : AppSettings(settings) { }

    // Reads every key on its own: a missing or null key, or one whose value has another kind than
    // the key's (noted in problems when given), takes its default; unknown keys are ignored.
    // Throws core::JsonReadError only when the document is not an object.
    static AppSettingsModel fromJson(const core::OrderedJson &object, QStringList *problems = nullptr);
    // All eighteen keys, in the fields' order.
    core::OrderedJson toJson() const;

    // A number truncated toward zero and clamped to 1..15; anything else gives 3.
    static int readDueSoonDays(const core::OrderedJson *value);
    // The objects of an array with an id and a title or key; anything but an array gives the defaults.
    static QList<PropertyLogTemplate> readTemplates(const core::OrderedJson *value,
        const QList<PropertyLogTemplate> &defaults, QStringList *problems = nullptr);
};

} // namespace settings
