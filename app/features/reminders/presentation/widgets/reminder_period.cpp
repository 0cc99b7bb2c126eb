/*
 * Supplies the labels, date steps and grid cells for choosing a reminder period. A monthly view
 * works in months and every other view type in years. Calendar arithmetic and wording go through
 * EthiopianCalendarService, so results depend on the calendar active at the time of the call. For
 * the cells, the visible year decides which are built and the selected date decides which is
 * marked.
 */
#include "features/reminders/presentation/widgets/reminder_period.h"

#include "core/ethiopian_calendar_service.h"

#include <QRegularExpression>

namespace lease {

using core::EthiopianCalendarService;

QString reminderPeriodLabel(ReminderViewType type, const core::DateTime &month, const core::DateTime &year)
{
    return type == ReminderViewType::monthly ? EthiopianCalendarService::formatMonthYear(month)
                                             : EthiopianCalendarService::formatYear(year);
}

std::optional<QString> reminderPeriodShortLabel(ReminderViewType type, const core::DateTime &month)
{
    if (type != ReminderViewType::monthly)
        return std::nullopt;
    return EthiopianCalendarService::getMonthAbbreviation(month, 3) + QLatin1Char(' ')
        + EthiopianCalendarService::formatYear(month);
}

core::DateTime stepReminderPeriod(ReminderViewType type, const core::DateTime &date, int step)
{
    return type == ReminderViewType::monthly ? EthiopianCalendarService::changeMonth(date, step)
                                             : EthiopianCalendarService::changeYear(date, step);
}

// Removes the year only at the end and after a space: "March 2025" with "2025" gives "March",
// while "2025" alone does not match and stays. The year is escaped so that its characters are
// matched literally.
QString monthLabelWithoutYear(const QString &monthYear, const QString &year)
{
    static const QString pattern = QStringLiteral("\\s+%1\\s*$");
    QString label = monthYear;
    label.replace(QRegularExpression(pattern.arg(QRegularExpression::escape(year))), QString());
    label = label.trimmed();
    return label.isEmpty() ? monthYear : label;
}

std::vector<PeriodChoiceCell> reminderMonthCells(
    const core::DateTime &visibleYear, const core::DateTime &selected)
{
    const int months = EthiopianCalendarService::isEthiopianCalendar() ? 13 : 12;
    const int year = EthiopianCalendarService::getYear(visibleYear);
    // A month is marked only if its year matches too: with March 2025 selected, the third cell is
    // marked for 2025 and none for 2026.
    const bool selectedYear = year == EthiopianCalendarService::getYear(selected);
    const int selectedMonth = EthiopianCalendarService::getMonth(selected);
    std::vector<PeriodChoiceCell> cells;
    for (int i = 0; i < months; ++i) {
        const core::DateTime date = EthiopianCalendarService::getDateForMonth(year, i + 1);
        cells.push_back({date,
            monthLabelWithoutYear(
                EthiopianCalendarService::formatMonthYear(date), EthiopianCalendarService::formatYear(date)),
            selectedYear && selectedMonth == i + 1});
    }
    return cells;
}

std::vector<PeriodChoiceCell> reminderYearCells(
    const core::DateTime &visibleYear, const core::DateTime &selected)
{
    const int selectedYear = EthiopianCalendarService::getYear(selected);
    std::vector<PeriodChoiceCell> cells;
    for (int offset = -12; offset <= 12; ++offset) {
        // Each date is brought back to the first day of its year, whatever day visibleYear falls
        // on. For 2025 the cells run from 2013 to 2037, with 2025 at index 12.
        const core::DateTime date = EthiopianCalendarService::getFirstDayOfYear(
            EthiopianCalendarService::changeYear(visibleYear, offset));
        cells.push_back({date, EthiopianCalendarService::formatYear(date),
            EthiopianCalendarService::getYear(date) == selectedYear});
    }
    return cells;
}

PeriodGridMetrics reminderPeriodGridMetrics(bool months, int screenWidth)
{
    const bool wide = screenWidth >= 600;
    if (months)
        return wide ? PeriodGridMetrics {4, 2.25, 430} : PeriodGridMetrics {3, 1.9, 360};
    return wide ? PeriodGridMetrics {5, 2.15, 430} : PeriodGridMetrics {3, 2.0, 360};
}

} // namespace lease
