/*
 * Tests the helpers that turn a tenant's phone into call and message links, word the reminder
 * text, and lay out the month and year grids of the period picker. A phone text is followed from
 * its cleaning through the built URL to a recording desktop handler. The wording and grid tests
 * pass fixed dates in, so their results don't depend on the day they run. The calendar type is
 * shared by the whole process, so the grid tests switch it through a scoped guard.
 */
#include "core/ethiopian_calendar_service.h"
#include "features/reminders/presentation/widgets/reminder_actions.h"
#include "features/reminders/presentation/widgets/reminder_period.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const TranslationTable &englishTable()
{
    // Loaded once at the first call and kept until the program ends, so the address handed to
    // Translations stays valid.
    static const TranslationTable table = LocaleSettings::loadBundledTable(AppLocale::en);
    return table;
}

// Sets the calendar for one block. The destructor goes back to Gregorian rather than to the type
// found before, so guards are not for nesting. It also runs when a failed ASSERT leaves the block
// early.
struct CalendarGuard {
    explicit CalendarGuard(bool ethiopian) { core::EthiopianCalendarService::setCalendarType(ethiopian); }
    ~CalendarGuard() { core::EthiopianCalendarService::setCalendarType(false); }
};

TEST(ReminderActions, OnlyDigitsAndALeadingPlusReachTheAddress)
{
    struct Case {
        QString phone;
        std::optional<QString> dialable;
    };
    // A plus counts only in front of the digits, so "12+34" becomes "1234". A text without a digit
    // gives no number at all, not an empty one.
    const std::vector<Case> cases {
        {"+251 911-22 33 44", "+251911223344"},
        {" 0911 223344 ", "0911223344"},
        {"0911;rm -rf ~?body=x", "0911"},
        {"12+34", "1234"},
        {"call me", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lease::dialablePhone(c.phone), c.dialable) << c.phone.toStdString();

    EXPECT_FALSE(lease::callUrl("n/a").has_value());
    ASSERT_TRUE(lease::callUrl("+251 911 22").has_value());
    EXPECT_EQ(lease::callUrl("+251 911 22")->toString(), QStringLiteral("tel:+25191122"));
    // Of "&x=1" the digit alone gets through, so the number ends in 221 and nothing of the phone
    // text can start a second query part.
    const auto sms = lease::messageUrl("+251 (911) 22&x=1", QStringLiteral("Hi Sara,\nPay 5 & thanks?"));
    ASSERT_TRUE(sms.has_value());
    // Compared fully encoded, because the default form of toString shows some escapes decoded,
    // such as %20 as a space.
    EXPECT_EQ(sms->toString(QUrl::FullyEncoded),
        QStringLiteral("sms:+251911221?body=Hi%20Sara%2C%0APay%205%20%26%20thanks%3F"));
}

// Records what the desktop would have been asked to open.
class UrlCatcher final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

TEST(ReminderActions, CallAndMessageGoThroughTheDesktopHandlers)
{
    UrlCatcher catcher;
    // The handler is looked up by name, so the catcher needs a slot called open that takes a QUrl.
    QDesktopServices::setUrlHandler(QStringLiteral("tel"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("sms"), &catcher, "open");
    EXPECT_TRUE(lease::openCall("+251-911"));
    EXPECT_TRUE(lease::openMessage("0911", QStringLiteral("ok")));
    // Without digits no URL is built, so the catcher ends up with two addresses, not three.
    EXPECT_FALSE(lease::openCall("none"));
    // Handlers are set for the whole process. They are taken back before the ASSERT, which returns
    // at once when it fails.
    QDesktopServices::unsetUrlHandler(QStringLiteral("tel"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("sms"));
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened[0].toString(), QStringLiteral("tel:+251911"));
    EXPECT_EQ(catcher.opened[1].toString(), QStringLiteral("sms:0911?body=ok"));
}

TEST(ReminderActions, MessageCountsCalendarDaysAndUsesTheWorkspaceCurrency)
{
    const Translations texts(AppLocale::en, &englishTable());
    settings::AppSettings dollars;
    dollars.baseCurrencyCode = QStringLiteral("USD");
    const lease::RentalViewContext inDollars {texts, &dollars};
    // Without settings the amount reads in Birr with the unit behind it; with USD set, the code
    // stands in front.
    const lease::RentalViewContext inBirr {texts};
    // Half an hour before midnight, so that counting hours and counting dates give different
    // answers: midnight of 11 June is 30 minutes away but one calendar day on.
    const core::DateTime now = core::DateTime::local(2026, 6, 10, 23, 30);
    struct Case {
        core::DateTime due;
        QString key;
        QString phrase;
    };
    // 13 June 01:00 is 49.5 hours ahead yet 3 days by date, and 8 June 23:59 is less than 48 hours
    // back yet 2 days overdue.
    const std::vector<Case> cases {
        {core::DateTime::local(2026, 6, 11), "paymentReminderDueSoon", "is due in 1 Day."},
        {core::DateTime::local(2026, 6, 13, 1), "paymentReminderDueSoon", "is due in 3 Days."},
        {core::DateTime::local(2026, 6, 10), "paymentReminderDueToday", "is due today."},
        {core::DateTime::local(2026, 6, 8, 23, 59), "paymentReminderOverdue", "is overdue by 2 Days."},
        {core::DateTime::local(2026, 6, 9), "paymentReminderOverdue", "is overdue by 1 Day."},
    };
    for (const Case &c : cases) {
        const lease::ReminderMessage message = lease::reminderMessage(inDollars, c.due, "Sara", 1500, now);
        EXPECT_EQ(message.key, c.key);
        EXPECT_TRUE(message.text.startsWith(QStringLiteral("Hi Sara,\n"))) << message.text.toStdString();
        EXPECT_TRUE(message.text.contains(c.phrase)) << message.text.toStdString();
        EXPECT_TRUE(message.text.contains(QStringLiteral("USD 1,500"))) << message.text.toStdString();
        EXPECT_FALSE(message.text.contains(QStringLiteral("Birr")));
    }
    const auto birr = lease::reminderMessage(inBirr, now, "Abebe", 2000, now);
    EXPECT_TRUE(birr.text.contains(QStringLiteral("2,000 Birr"))) << birr.text.toStdString();
}

TEST(ReminderPeriod, GridsFollowTheCalendar)
{
    {
        const CalendarGuard gregorian(false);
        const core::DateTime selected = core::DateTime::local(2025, 3, 14);
        const auto months = lease::reminderMonthCells(core::DateTime::local(2025, 1, 1), selected);
        ASSERT_EQ(months.size(), 12u);
        EXPECT_EQ(months[2].label, QStringLiteral("March"));
        EXPECT_TRUE(months[2].selected);
        EXPECT_EQ(std::count_if(months.begin(), months.end(), [](const auto &c) { return c.selected; }), 1);
        // The first date picks the year shown, the second the chosen month. March 2025 marks no
        // cell of 2026, whose March cell carries 1 March 2026.
        const auto nextYear = lease::reminderMonthCells(core::DateTime::local(2026, 1, 1), selected);
        EXPECT_TRUE(std::none_of(nextYear.begin(), nextYear.end(), [](const auto &c) { return c.selected; }));
        EXPECT_EQ(nextYear[2].date, core::DateTime::local(2026, 3, 1));

        const auto years = lease::reminderYearCells(core::DateTime::local(2025, 1, 1), selected);
        // Twelve years on either side of the shown one: 2025 - 12 = 2013 up to 2025 + 12 = 2037,
        // which puts 2025 at index 12.
        ASSERT_EQ(years.size(), 25u);
        EXPECT_EQ(years.front().label, QStringLiteral("2013"));
        EXPECT_EQ(years.back().label, QStringLiteral("2037"));
        EXPECT_TRUE(years[12].selected);
        EXPECT_EQ(lease::reminderPeriodLabel(ReminderViewType::monthly, selected, selected),
            QStringLiteral("March 2025"));
        EXPECT_EQ(
            lease::reminderPeriodShortLabel(ReminderViewType::monthly, selected), QStringLiteral("Mar 2025"));
        EXPECT_FALSE(lease::reminderPeriodShortLabel(ReminderViewType::yearly, selected).has_value());
        EXPECT_EQ(lease::stepReminderPeriod(ReminderViewType::monthly, core::DateTime::local(2025, 12, 1), 1),
            core::DateTime::local(2026, 1, 1));
    }
    {
        const CalendarGuard ethiopian(true);
        // 8 September 2025 lies in Pagume, the short thirteenth month of 2017.
        const core::DateTime pagume = core::DateTime::local(2025, 9, 8);
        // The grid is asked for by the first day of the Ethiopian year that holds the date. That
        // year has 13 cells, with Pagume last at index 12.
        const auto months
            = lease::reminderMonthCells(core::EthiopianCalendarService::getFirstDayOfYear(pagume), pagume);
        ASSERT_EQ(months.size(), 13u);
        EXPECT_TRUE(months[12].selected);
        EXPECT_FALSE(months[12].label.contains(core::EthiopianCalendarService::formatYear(pagume)));
    }
}

TEST(ReminderPeriod, LabelsAndGridSizes)
{
    // The year is cut from the end and only if a month name is left in front; "2025" alone and
    // "2025 March" come back unchanged.
    EXPECT_EQ(lease::monthLabelWithoutYear("March 2025", "2025"), QStringLiteral("March"));
    EXPECT_EQ(lease::monthLabelWithoutYear("2025", "2025"), QStringLiteral("2025"));
    EXPECT_EQ(lease::monthLabelWithoutYear("2025 March", "2025"), QStringLiteral("2025 March"));
    struct Case {
        bool months;
        int width;
        int columns;
        int maxHeight;
    };
    // 600 is the first wide width. One pixel less keeps both grids at three columns and 360 high;
    // from 600 on, months take four columns and years five.
    for (const Case &c : std::vector<Case> {
             {true, 599, 3, 360}, {true, 600, 4, 430}, {false, 599, 3, 360}, {false, 600, 5, 430}}) {
        const auto metrics = lease::reminderPeriodGridMetrics(c.months, c.width);
        EXPECT_EQ(metrics.columns, c.columns) << c.width;
        EXPECT_EQ(metrics.maxHeight, c.maxHeight) << c.width;
    }
}

} // namespace

#include "reminder_actions_test.moc"
