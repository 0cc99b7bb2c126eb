#pragma once

#include "core/enums.h"

#include "features/properties/models/property_model.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

namespace catalogue {
class PropertyBloc;
}

namespace core {
class CraftedModal;
}

namespace properties {

// Reads one stored property; none when it is gone or out of reach.
using PropertyReader = std::function<QCoro::Task<std::optional<PropertyModel>>(QString propertyId)>;

// The entry points of property creation, each in the adaptive modal over `context`; every write
// goes through `bloc`, which must outlive the modal.

// The choice between one property and many at once for `propertyType` under `parentId`.
// `readProperty` gives the single form the path above `parentId`.
core::CraftedModal *showAddPropertyOptions(QWidget *context, catalogue::PropertyBloc &bloc,
    core::PropertyType propertyType, std::optional<QString> parentId, PropertyReader readProperty = {});
// The property form creating one property; closes once it is stored.
core::CraftedModal *showSinglePropertyCreateSheet(QWidget *context, catalogue::PropertyBloc &bloc,
    core::PropertyType propertyType, std::optional<QString> parentId = std::nullopt,
    PropertyReader readProperty = {});
// The bulk sheet at `level`, with the summary toggle in its header; `onCreated` runs after it closed
// on a creation.
core::CraftedModal *showBulkCreatePropertySheet(QWidget *context, catalogue::PropertyBloc &bloc,
    core::PropertyType level, const QString &title, std::function<void()> onCreated = {},
    std::optional<QString> parentId = std::nullopt, char32_t titleIcon = 0,
    std::function<void()> onReviewProperties = {});

} // namespace properties
