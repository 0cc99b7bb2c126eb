/*
 * Checks the text that rental screens show for money, period statuses and period dates. Money
 * cases go through a view context that joins translations with optional settings and an optional
 * display currency, which decide the currency code and the rate. Date cases depend on two
 * process-wide settings, the time zone and the calendar type, so scoped guards set them before a
 * date is built or formatted. Status cases compare the bundled English and Amharic tables.
 */
#include "core/ethiopian_calendar_service.h"
#include "features/leasing/presentation/widgets/rental_labels.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Both tables are loaded on the first call, whichever locale is asked for, and live until the
// process ends. Translations takes a pointer to its table, so a table local to a test would have
// to outlive each object built on it.
const TranslationTable &table(AppLocale locale)
{
    static const TranslationTable english = LocaleSettings::loadBundledTable(AppLocale::en);
    static const TranslationTable amharic = LocaleSettings::loadBundledTable(AppLocale::am);
    return locale == AppLocale::am ? amharic : english;
}

lease::RentalPeriod periodOf(core::DateTime due, core::DateTime end)
{
    lease::RentalPeriod period;
    period.dueDate = due;
    period.periodEnd = end;
    return period;
}

// The calendar type is shared by the whole process, so a test that switches it must put it back
// even when an assertion returns early. The destructor sets the Gregorian calendar rather than the
// value found before, so guards do not nest.
struct LabelCalendarGuard {
    explicit LabelCalendarGuard(bool ethiopian)
    {
        core::EthiopianCalendarService::setCalendarType(ethiopian);
    }
    ~LabelCalendarGuard() { core::EthiopianCalendarService::setCalendarType(false); }
};

TEST(RentalLabels, MoneyTakesThePatternAndTheBaseCurrency)
{
    const Translations texts(AppLocale::en, &table(AppLocale::en));
    const lease::RentalViewContext bare {texts};
    settings::AppSettings dollars;
    dollars.baseCurrencyCode = QStringLiteral("USD");
    const lease::RentalViewContext withSettings {texts, &dollars};
    settings::AppSettings blank;
    blank.baseCurrencyCode = QString();
    const lease::RentalViewContext blankCode {texts, &blank};

    // Amounts are rounded to two decimals, then trailing zeros are dropped: 999.999 becomes 1,000
    // and 1234567.891 becomes 1,234,567.89. An amount that rounds to zero loses its minus sign,
    // and NaN reads as 0. A currency given with the call wins over the base currency, and without
    // a usable base code the text falls back to ETB.
    const struct {
        const lease::RentalViewContext &context;
        double amount;
        std::optional<QString> currency;
        QString expected;
    } cases[] = {
        {bare, 1234.5, {}, QStringLiteral("1,234.5 ETB")},
        {bare, 1000, {}, QStringLiteral("1,000 ETB")},
        {bare, 0.5, {}, QStringLiteral("0.5 ETB")},
        {bare, 0, {}, QStringLiteral("0 ETB")},
        {bare, 1234567.891, {}, QStringLiteral("1,234,567.89 ETB")},
        {bare, 999.999, {}, QStringLiteral("1,000 ETB")},
        {bare, 0.125, {}, QStringLiteral("0.13 ETB")},
        {bare, -2500.05, {}, QStringLiteral("-2,500.05 ETB")},
        {bare, -0.001, {}, QStringLiteral("0 ETB")},
        {bare, std::numeric_limits<double>::quiet_NaN(), {}, QStringLiteral("0 ETB")},
        {bare, 12, QStringLiteral("EUR"), QStringLiteral("12 EUR")},
        {withSettings, 12, {}, QStringLiteral("12 USD")},
        {withSettings, 12, QStringLiteral("ETB"), QStringLiteral("12 ETB")},
        {blankCode, 12, {}, QStringLiteral("12 ETB")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lease::rentalMoney(c.context, c.amount, c.currency), c.expected) << c.amount;
    EXPECT_EQ(lease::rentalCurrencyCode(bare), QStringLiteral("ETB"));
    EXPECT_EQ(lease::rentalCurrencyCode(withSettings), QStringLiteral("USD"));
}

// The pair of the settings waits for its rate only when it converts; an amount reads "…" until the
// rate is known, "---" when there is none, and the converted figure with the display code after.
TEST(RentalLabels, DisplayMoneyConvertsByTheRateOfTheChosenCurrency)
{
    const Translations texts(AppLocale::en, &table(AppLocale::en));
    settings::AppSettings settings;
    settings.baseCurrencyCode = QStringLiteral("ETB");
    settings.selectedCurrencyCode = QStringLiteral("USD");
    EXPECT_TRUE(lease::RentalDisplayCurrency::of(&settings, true).reading());
    // The flag says whether there is anything to convert with. Without it the chosen USD is
    // ignored and amounts stay in the base currency at rate 1.
    const lease::RentalDisplayCurrency unconverted = lease::RentalDisplayCurrency::of(&settings, false);
    EXPECT_EQ(unconverted.code, QStringLiteral("ETB")) << "nothing to convert with";
    EXPECT_EQ(unconverted.rate, 1.0);
    settings.selectedCurrencyCode = QString();
    EXPECT_EQ(lease::RentalDisplayCurrency::of(&settings, true).code, QStringLiteral("ETB"))
        << "no display currency chosen: the base";
    EXPECT_EQ(lease::RentalDisplayCurrency::of(nullptr, true).rate, 1.0);

    // No rate and no failure mark means the rate is still being read. The fourth member tells a
    // failed read from a pending one.
    const lease::RentalDisplayCurrency reading {QStringLiteral("ETB"), QStringLiteral("USD")};
    const lease::RentalDisplayCurrency failed {
        QStringLiteral("ETB"), QStringLiteral("USD"), std::nullopt, true};
    const lease::RentalDisplayCurrency dollars {QStringLiteral("ETB"), QStringLiteral("USD"), 0.0175};
    // The converted figure follows the same rounding as plain money: 1234.5 × 0.0175 = 21.60375,
    // shown as 21.6. Without a display currency the base amount is shown.
    const struct {
        const lease::RentalDisplayCurrency *display;
        double amount;
        QString expected;
    } cases[] = {
        {nullptr, 1234.5, QStringLiteral("1,234.5 ETB")},
        {&reading, 1234.5, QString(QChar(0x2026))},
        {&failed, 1234.5, QStringLiteral("---")},
        {&dollars, 10000, QStringLiteral("175 USD")},
        {&dollars, 1234.5, QStringLiteral("21.6 USD")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lease::rentalDisplayMoney({texts, nullptr, c.display}, c.amount), c.expected) << c.amount;
}

TEST(RentalLabels, StatusLabelsComeFromTheTables)
{
    const Translations english(AppLocale::en, &table(AppLocale::en));
    const Translations amharic(AppLocale::am, &table(AppLocale::am));
    const struct {
        lease::RentalPeriodStatus status;
        QString text;
    } cases[] = {
        {lease::RentalPeriodStatus::paid, QStringLiteral("Paid")},
        {lease::RentalPeriodStatus::partiallyPaid, QStringLiteral("Partially Paid")},
        {lease::RentalPeriodStatus::dueToday, QStringLiteral("Due Today")},
        {lease::RentalPeriodStatus::upcoming, QStringLiteral("Upcoming")},
        {lease::RentalPeriodStatus::overdue, QStringLiteral("Overdue")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lease::rentalStatusLabel({english}, c.status), c.text);
        // The Amharic wording is not fixed here. A label that falls back to the English text would
        // still fail the comparison below.
        const QString am = lease::rentalStatusLabel({amharic}, c.status);
        EXPECT_FALSE(am.isEmpty());
        EXPECT_NE(am, c.text) << "Amharic has its own text";
    }
}

TEST(RentalLabels, ThePeriodEndsOnTheCalendarDayBeforeItsEnd)
{
    const LabelCalendarGuard gregorian(false);
    // The period's end is exclusive, so the label shows the day before it: an end of Apr 1 reads
    // Mar 31, and an end of Mar 1 in a leap year reads Feb 29.
    const struct {
        const char *zone;
        QDate due;
        QDate end;
        QString expected;
    } cases[] = {
        {"Africa/Addis_Ababa", {2024, 3, 1}, {2024, 4, 1}, QStringLiteral("Mar 1, 2024 – Mar 31, 2024")},
        {"Africa/Addis_Ababa", {2024, 2, 1}, {2024, 3, 1}, QStringLiteral("Feb 1, 2024 – Feb 29, 2024")},
        // The day before the end has 23 hours: 24 hours back lands on the day before it.
        {"America/New_York", {2024, 2, 11}, {2024, 3, 11}, QStringLiteral("Feb 11, 2024 – Mar 10, 2024")},
        {"America/New_York", {2024, 10, 4}, {2024, 11, 4}, QStringLiteral("Oct 4, 2024 – Nov 3, 2024")},
    };
    for (const auto &c : cases) {
        // The zone must be in force before the midnights are built, because the same date starts
        // at a different instant in each zone.
        const ScopedZone zone(c.zone);
        const auto period
            = periodOf(core::DateTime::localMidnight(c.due), core::DateTime::localMidnight(c.end));
        EXPECT_EQ(lease::rentalPeriodLabel(period), c.expected)
            << c.zone << " " << c.end.toString().toStdString();
    }
}

TEST(RentalLabels, TheEthiopianCalendarNamesTheSameDays)
{
    const LabelCalendarGuard ethiopian(true);
    const auto due = core::DateTime::local(2024, 9, 11);
    const auto end = core::DateTime::local(2024, 10, 11);
    const QString label = lease::rentalPeriodLabel(periodOf(due, end));
    EXPECT_EQ(label,
        core::EthiopianCalendarService::formatFullDate(due) + QStringLiteral(" – ")
            + core::EthiopianCalendarService::formatFullDate(core::DateTime::local(2024, 10, 10)));
    // The expected text above comes from the same formatter, so both sides would agree even if the
    // calendar switch had no effect. September 11, 2024 is the first day of the Ethiopian year
    // 2017, so this year proves that the switch worked.
    EXPECT_TRUE(label.endsWith(QStringLiteral("2017"))) << label.toStdString();
}

} // namespace
