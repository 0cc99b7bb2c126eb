#pragma once

#include "core/date_time.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace core {
class CraftedDropdownField;
}

namespace leasing {

// A contract length as years (0 to 5) and months (0 to 12); never more than 60 months in total.
struct ContractDuration {
    static constexpr int maxYears = 5;
    static constexpr int maxMonths = 60;
    int years = 0;
    int months = 0;

    int total() const { return years * 12 + months; }
    // Split into years and months, clamped to 0..60.
    static ContractDuration fromMonths(int total);
    // Months from start to end in the calendar in force (a later day of the month counts one more),
    // capped at 60; zero when the end is not after the start.
    static ContractDuration between(const core::DateTime &start, const core::DateTime &end);
    // Five years takes the months to 0, so the length stays within 60.
    ContractDuration withYears(int value) const;
    ContractDuration withMonths(int value) const;
    // While the years are 5 the months cannot be chosen.
    bool monthsLocked() const { return years >= maxYears; }
    bool operator==(const ContractDuration &) const = default;
};

// "Not Set" for 0, else the number and the singular or plural unit ("1 Year", "7 Months").
QString durationValueLabel(int value, const QString &singularKey, const QString &pluralKey);

// Two dropdowns side by side, years 0..5 and months 0..12, for a total number of months; the months
// are locked while the years are 5. Tells every change of either as the new total.
class ContractDurationSelector : public QWidget {
    Q_OBJECT
public:
    ContractDurationSelector(int totalMonths, std::function<void(int)> onChanged, QWidget *parent = nullptr);
    core::CraftedDropdownField *yearsField() const { return m_years; }
    core::CraftedDropdownField *monthsField() const { return m_months; }
    int totalMonths() const { return m_duration.total(); }

private:
    void pick(const ContractDuration &duration);

    ContractDuration m_duration;
    std::function<void(int)> m_onChanged;
    core::CraftedDropdownField *m_years = nullptr;
    core::CraftedDropdownField *m_months = nullptr;
};

} // namespace leasing
