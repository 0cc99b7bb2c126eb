#pragma once

#include "config/theme/app_theme.h"
#include "core/date_time.h"
#include "features/lease/domain/lease_action.h"

#include <QWidget>

#include <functional>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace lease {

// The month of a year (monthly) or the year (any other type) to show: a grid of cells in the active
// calendar, with a year navigator above the months. A tap hands the cell's first day to `chosen`.
// The grid is as tall as its cells up to its maximum height, and scrolls beyond it.
class ReminderPeriodPickerSheet final : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString previousYear;
        QString nextYear;
    };

    ReminderPeriodPickerSheet(ReminderViewType type, const core::DateTime &selected, const Theme &theme,
        Texts texts, int screenWidth, std::function<void(const core::DateTime &)> chosen,
        QWidget *parent = nullptr);

    const core::DateTime &visibleYear() const { return m_visibleYear; }

private:
    void rebuild();

    ReminderViewType m_type;
    core::DateTime m_selected;
    core::DateTime m_visibleYear;
    Theme m_theme;
    int m_screenWidth;
    std::function<void(const core::DateTime &)> m_chosen;
    QLabel *m_year = nullptr;
    QGridLayout *m_grid = nullptr;
    // The grid scrolls beyond the height its metrics allow.
    QScrollArea *m_gridScroll = nullptr;
};

} // namespace lease
