/*
 * Splits a contract's length into years and months and lets two dropdowns change it. The selector
 * holds one duration; a pick derives a new one through withYears or withMonths, and pick stores
 * it, brings both fields in line and reports the total. The limits are applied in the duration
 * itself, so the fields need no checks of their own.
 */
#include "features/leasing/presentation/widgets/contract_duration.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_dropdown_field.h"
#include "i18n/translations.h"

#include <QHBoxLayout>

#include <algorithm>

namespace leasing {

ContractDuration ContractDuration::fromMonths(int total)
{
    // Out of range lengths are held to the limits: below 0 becomes 0. A total of 30 gives 2 years
    // and 6 months.
    const int months = std::clamp(total, 0, maxMonths);
    return {months / 12, months % 12};
}

ContractDuration ContractDuration::between(const core::DateTime &start, const core::DateTime &end)
{
    // Equal or reversed dates give an empty duration, without asking the calendar.
    if (!end.isAfter(start))
        return {};
    return fromMonths(core::EthiopianCalendarService::calculateMonthsBetween(start, end));
}

ContractDuration ContractDuration::withYears(int value) const
{
    const int chosen = std::clamp(value, 0, maxYears);
    // At the highest year the months fall to 0, so the length cannot pass the limit.
    return {chosen, chosen == maxYears ? 0 : months};
}

ContractDuration ContractDuration::withMonths(int value) const
{
    // 12 is kept as it is and not carried over: one year with 12 months stays so, while
    // fromMonths(24) gives 2 years and 0 months.
    return {years, monthsLocked() ? 0 : std::clamp(value, 0, 12)};
}

QString durationValueLabel(int value, const QString &singularKey, const QString &pluralKey)
{
    if (value <= 0)
        return SlangUtils::tr(QStringLiteral("notSet"));
    return QString::number(value) + QLatin1Char(' ') + SlangUtils::tr(value == 1 ? singularKey : pluralKey);
}

namespace {

core::CraftedDropdownField *durationDropdown(int count, int value, const QString &singular,
    const QString &plural, char32_t icon, std::function<void(int)> onPick, QWidget *parent)
{
    core::CraftedDropdownOptions options;
    // Both ends are included: a count of 12 gives 13 entries, with 0 shown as not set.
    for (int entry = 0; entry <= count; ++entry)
        options.items.append(entry);
    options.value = value;
    options.label = SlangUtils::tr(singular);
    options.leadingIcon = icon;
    options.useNativeButton = true;
    options.nativeButtonStyle = core::CraftedNativeButtonStyle::materialFloatingLabel;
    options.fillWidth = true;
    options.itemLabel = [singular, plural](const QVariant &item) -> std::optional<QString> {
        return durationValueLabel(item.toInt(), singular, plural);
    };
    options.onChanged = [onPick = std::move(onPick)](const QVariant &item) { onPick(item.toInt()); };
    auto *field = new core::CraftedDropdownField(options, parent);
    field->setAccessibleName(options.label);
    return field;
}

} // namespace

ContractDurationSelector::ContractDurationSelector(
    int totalMonths, std::function<void(int)> onChanged, QWidget *parent)
    : QWidget(parent), m_duration(ContractDuration::fromMonths(totalMonths)),
      m_onChanged(std::move(onChanged))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_years = durationDropdown(
        ContractDuration::maxYears, m_duration.years, QStringLiteral("year"), QStringLiteral("years"), 0xe916,
        [this](int years) { pick(m_duration.withYears(years)); }, this);
    m_years->setObjectName(QStringLiteral("contractDurationYears"));
    m_months = durationDropdown(
        12, m_duration.months, QStringLiteral("month"), QStringLiteral("months"), 0xe878,
        [this](int months) { pick(m_duration.withMonths(months)); }, this);
    m_months->setObjectName(QStringLiteral("contractDurationMonths"));
    // A selector opened at the full length starts with its months locked.
    m_months->setEnabled(!m_duration.monthsLocked());
    row->addWidget(m_years, 1);
    row->addWidget(m_months, 1);
}

// Each pick counts from the length chosen so far; five years take the months to 0 and lock them.
void ContractDurationSelector::pick(const ContractDuration &duration)
{
    m_duration = duration;
    // Both fields are set whichever was picked, since a choice of years can also clear the months.
    m_years->setValue(duration.years);
    m_months->setValue(duration.months);
    m_months->setEnabled(!duration.monthsLocked());
    // Told last, when the stored duration and both fields already agree.
    if (m_onChanged)
        m_onChanged(duration.total());
}

} // namespace leasing
