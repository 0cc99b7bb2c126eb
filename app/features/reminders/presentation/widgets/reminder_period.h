#pragma once

#include "core/date_time.h"
#include "features/lease/domain/lease_action.h"

#include <QString>

#include <optional>
#include <vector>

namespace lease {

// The period header's texts: "March 2025" (or the Ethiopian month and year) for a month, the year
// alone otherwise; the short form "Mar 2025" exists for months only.
QString reminderPeriodLabel(ReminderViewType type, const core::DateTime &month, const core::DateTime &year);
std::optional<QString> reminderPeriodShortLabel(ReminderViewType type, const core::DateTime &month);
// The date one month (monthly) or one year (any other type) before or after, in the active calendar.
core::DateTime stepReminderPeriod(ReminderViewType type, const core::DateTime &date, int step);

// One cell of the period picker: the first day of its month or year at local midnight.
struct PeriodChoiceCell {
    core::DateTime date;
    QString label;
    bool selected = false;
};

// The months of the visible year (13 with the Ethiopian calendar), labelled without the year.
std::vector<PeriodChoiceCell> reminderMonthCells(
    const core::DateTime &visibleYear, const core::DateTime &selected);
// The 25 years from 12 before to 12 after the visible year.
std::vector<PeriodChoiceCell> reminderYearCells(
    const core::DateTime &visibleYear, const core::DateTime &selected);
// A month's label with a trailing year removed; the whole text when nothing would remain.
QString monthLabelWithoutYear(const QString &monthYear, const QString &year);

struct PeriodGridMetrics {
    int columns = 3;
    double aspectRatio = 1.9;
    int maxHeight = 360;
};
PeriodGridMetrics reminderPeriodGridMetrics(bool months, int screenWidth);

} // namespace lease
