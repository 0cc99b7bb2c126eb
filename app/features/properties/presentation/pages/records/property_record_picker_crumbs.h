#pragma once

#include "read_model/rows/pms_property_records.h"

#include <QScrollArea>

#include <functional>

class QHBoxLayout;

namespace properties {

// The property picker's path as one row of crumbs that scrolls sideways: each step's name, chevrons
// between, the last marked as where the picker stands. A step the user may browse is a button that
// browses to it (`onBrowseTo` with the count of steps kept); another cannot be pressed. A new path
// scrolls the row to its end. Its accessible name is the path read out.
class PropertyRecordPickerCrumbs final : public QScrollArea {
    Q_OBJECT
public:
    explicit PropertyRecordPickerCrumbs(QWidget *parent = nullptr);

    std::function<void(int count)> onBrowseTo;
    void setPath(const std::vector<pms::PropertyRecordBreadcrumb> &path);

private:
    void scrollToEnd();

    QWidget *m_row = nullptr;
    QHBoxLayout *m_layout = nullptr;
    QString m_key;
    QString m_shown;
    bool m_toEnd = false;
};

} // namespace properties
