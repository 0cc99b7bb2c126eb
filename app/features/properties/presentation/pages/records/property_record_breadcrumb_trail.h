#pragma once

#include "read_model/rows/pms_property_records.h"

#include <QWidget>

#include <QRgb>

#include <functional>
#include <optional>
#include <vector>

namespace properties {

// The glyph of a stored property type on a trail chip (roofing for an unknown type).
char32_t recordTrailIcon(const std::optional<QString> &storedType);

// The path of a record's property as chips, the property itself first and then up to the top. A
// chip opens its property when the trail is interactive and the user may open that step.
class PropertyRecordBreadcrumbTrail : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Given the step's property and the whole path from the top.
        std::function<void(const PropertyModel &, const std::vector<PropertyModel> &)> onOpen;
        bool interactive = true;
        bool compact = false;
        // The colour of the first chip's icon; the theme's primary when none.
        std::optional<QRgb> accent;
    };
    PropertyRecordBreadcrumbTrail(
        const pms::PropertyRecordRow &row, Options options, QWidget *parent = nullptr);

    // The steps from the top down, the row's own property last.
    static std::vector<pms::PropertyRecordBreadcrumb> steps(const pms::PropertyRecordRow &row);
};

} // namespace properties
