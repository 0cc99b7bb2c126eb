#pragma once

#include "read_model/rows/pms_property_records.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace properties {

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
    };
    PropertyRecordBreadcrumbTrail(
        const pms::PropertyRecordRow &row, Options options, QWidget *parent = nullptr);

    // The steps from the top down, the row's own property last.
    static std::vector<pms::PropertyRecordBreadcrumb> steps(const pms::PropertyRecordRow &row);
};

} // namespace properties
