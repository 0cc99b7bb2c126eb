/*
 * Checks what happens when a contract reaches its end: the earliest date it can be extended to,
 * the message shown, and the card whose buttons lead to finishing, renewing, extending or a new
 * lease. The card takes its dates and handlers from an options struct and passes a click on to the
 * matching handler. Extending goes through a separate form, which validates a new total or end
 * date on confirm and calls its handler only when the choice is accepted. In the compact form the
 * card opens a picker first, then the form, and both must be closed in order.
 */
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_modal.h"
#include "features/ledger/presentation/widgets/payments/contract_completion_card.h"
#include "features/ledger/presentation/widgets/payments/payment_workflow.h"
#include "support/event_loop.h"
#include "support/time_zone.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Translations is given a pointer to the table, so the table is declared first and both are
// static. Being local to the function, they are also ready when the context below is built before
// main runs.
const Translations &english()
{
    static const TranslationTable table = LocaleSettings::loadBundledTable(AppLocale::en);
    static const Translations texts(AppLocale::en, &table);
    return texts;
}

const lease::RentalViewContext context {english()};

core::DateTime at(int y, int m, int d, int h = 0, int min = 0)
{
    return core::DateTime::local(y, m, d, h, min);
}

TEST(ContractCompletionCard, TheEarliestNewEndIsTheNextCalendarDay)
{
    // Holds plain numbers because a local time depends on the zone in force. The conversion waits
    // until the loop has set the zone of the case.
    struct Day {
        int y, m, d, h = 0, min = 0;
        core::DateTime local() const { return at(y, m, d, h, min); }
    };
    const struct {
        const char *zone;
        Day start;
        std::optional<Day> end;
        int months;
        Day expected;
    } cases[] = {
        // The end date's time of day is kept.
        {"Africa/Addis_Ababa", {2024, 3, 10}, Day {2025, 3, 10, 9, 30}, 12, {2025, 3, 11, 9, 30}},
        // No end date: the start plus the months, then a day.
        {"Africa/Addis_Ababa", {2024, 1, 10}, std::nullopt, 12, {2025, 1, 11}},
        // No months either: the day after now (now is 2024-06-15 10:00).
        {"Africa/Addis_Ababa", {2024, 1, 10}, std::nullopt, 0, {2024, 6, 16, 10}},
        // The end's day is 23 hours long: 24 hours on would pass the next day's midnight by an hour.
        {"America/New_York", {2023, 3, 10}, Day {2024, 3, 10}, 12, {2024, 3, 11}},
        // And 25 hours long: 24 hours on would still be on the same calendar day.
        {"America/New_York", {2023, 11, 3}, Day {2024, 11, 3}, 12, {2024, 11, 4}},
    };
    for (const auto &c : cases) {
        const ScopedZone zone(c.zone);
        const auto end = c.end ? std::optional(c.end->local()) : std::nullopt;
        // The month count matters only when there is no end date, and the fixed now only when
        // there are no months either. Passing now in keeps the result independent of the day the
        // test runs.
        const auto minimum = lease::extendMinimumDate(c.start.local(), end, c.months, at(2024, 6, 15, 10));
        EXPECT_EQ(minimum.date(), c.expected.local().date()) << c.zone << " " << c.months;
        EXPECT_EQ(minimum.hour(), c.expected.h) << c.zone << " " << c.months;
        EXPECT_EQ(minimum.minute(), c.expected.min) << c.zone << " " << c.months;
    }
}

TEST(ContractCompletionCard, TheFulfilmentMessageCountsMonthsOnlyWhenThereAreSome)
{
    EXPECT_EQ(lease::contractFulfilmentMessage(context, 12),
        QStringLiteral("The contract duration has been fulfilled (12 Months). Please choose an action."));
    // The wording has no singular form, so one month reads "1 Months".
    EXPECT_EQ(lease::contractFulfilmentMessage(context, 1),
        QStringLiteral("The contract duration has been fulfilled (1 Months). Please choose an action."));
    EXPECT_EQ(lease::contractFulfilmentMessage(context, 0),
        QStringLiteral("The contract duration has been fulfilled. Please choose an action."));
}

TEST(ContractCompletionCard, TheFullCardHandsEachActionToItsHandler)
{
    QStringList calls;
    lease::ContractCompletionCard::Options options;
    options.totalMonths = 12;
    options.startDate = at(2024, 1, 1);
    options.endDate = at(2025, 1, 1);
    options.durationFulfilled = true;
    options.onFinish = [&] { calls << QStringLiteral("finish"); };
    options.onRenew = [&] { calls << QStringLiteral("renew"); };
    options.onNewLease = [&] { calls << QStringLiteral("newLease"); };
    options.onExtend = [&] { calls << QStringLiteral("extend"); };
    lease::ContractCompletionCard card(context, options);
    const auto button = [&](const char *name) {
        return card.findChild<QPushButton *>(QStringLiteral("completion-") + QLatin1String(name));
    };
    ASSERT_NE(button("finish"), nullptr);
    EXPECT_EQ(button("terminateLease"), nullptr) << "a fulfilled contract finishes";
    EXPECT_EQ(button("finish")->accessibleName(), QStringLiteral("Finish"));
    // The handlers run inside click(), so the list can be compared right after the loop and shows
    // both the order and that no handler ran twice.
    for (const char *name : {"finish", "extend", "renew", "newLease"})
        button(name)->click();
    EXPECT_EQ(calls, (QStringList {"finish", "extend", "renew", "newLease"}));

    // A card for a contract that is still running offers termination in place of finishing and has
    // no fulfilment message.
    options.durationFulfilled = false;
    lease::ContractCompletionCard running(context, options);
    EXPECT_NE(running.findChild<QPushButton *>(QStringLiteral("completion-terminateLease")), nullptr);
    EXPECT_EQ(running.findChild<QLabel *>(QStringLiteral("completion-message")), nullptr);

    // As a compact header action the card keeps a single button, and the choices move into the
    // picker that it opens.
    options.compact = options.headerAction = true;
    lease::ContractCompletionCard compact(context, options);
    EXPECT_EQ(compact.findChildren<QPushButton *>().size(), 1);
    EXPECT_EQ(compact.findChild<QPushButton *>(QStringLiteral("completion-actions"))->accessibleName(),
        QStringLiteral("Actions"));
}

TEST(ContractCompletionCard, TheExtendOptionsCheckBeforeTheyHandOn)
{
    std::optional<int> months;
    std::optional<core::DateTime> date;
    // Builds a fresh form whose handlers write to the two optionals above, so an empty optional
    // after confirm() means that the choice was refused. The current contract is 12 months long
    // and ends on January 10, 2025.
    const auto content = [&](bool durationPreferred) {
        return std::make_unique<lease::ExtendOptionsContent>(context,
            lease::ExtendOptionsContent::Options {.durationPreferred = durationPreferred,
                .totalMonths = 12,
                .startDate = at(2024, 1, 10),
                .endDate = at(2025, 1, 10),
                .now = at(2024, 6, 15),
                .onExtendByDuration = [&](int m) { months = m; },
                .onExtendToDate = [&](core::DateTime d) { date = d; }});
    };
    auto byDuration = content(true);
    // Untouched, the form does not hold a total above the current 12 months, so confirm reports
    // the reason and calls nothing.
    byDuration->confirm();
    EXPECT_FALSE(months);
    EXPECT_EQ(byDuration->errorText(), QStringLiteral("Duration must be greater than current duration"));
    auto *spin = byDuration->findChild<QSpinBox *>(QStringLiteral("extend-total-months"));
    ASSERT_NE(spin, nullptr);
    spin->setValue(18);
    byDuration->confirm();
    EXPECT_EQ(months, 18) << "the new total, not the months added";
    // No total beyond five years is offered, so none is refused after the sheet closed.
    months.reset();
    // QSpinBox clamps a value to its range, so 70 becomes 60 before confirm reads it.
    spin->setValue(70);
    byDuration->confirm();
    ASSERT_TRUE(months);
    EXPECT_EQ(*months, 60);

    // Untouched, the end-date mode extends to the minimum date.
    auto toDate = content(false);
    EXPECT_FALSE(toDate->durationMode());
    // The minimum is the day after the current end: January 10 gives January 11.
    toDate->confirm();
    ASSERT_TRUE(date);
    EXPECT_EQ(date->date(), QDate(2025, 1, 11));
    date.reset();
    // The current end itself is one day too early, so it is refused and the handler stays
    // uncalled.
    toDate->setSelectedDate(at(2025, 1, 10));
    toDate->confirm();
    EXPECT_FALSE(date);
    EXPECT_FALSE(toDate->errorText().isEmpty());
    toDate->setSelectedDate(at(2025, 6, 1));
    EXPECT_TRUE(toDate->errorText().isEmpty()) << "a new date clears the reason";
    toDate->confirm();
    EXPECT_EQ(date->date(), QDate(2025, 6, 1));

    // Switching modes keeps what was chosen in each.
    toDate->setDurationMode(true);
    // The 24 months are chosen in duration mode and must survive a visit to the end-date mode.
    toDate->setSelectedTotalMonths(24);
    toDate->setDurationMode(false);
    toDate->setDurationMode(true);
    EXPECT_EQ(toDate->findChild<QSpinBox *>(QStringLiteral("extend-total-months"))->value(), 24);
}

TEST(ContractCompletionCard, TheHeaderPickerClosesBeforeItOpensTheExtendSheet)
{
    QWidget window;
    window.resize(900, 700);
    std::optional<int> months;
    // Starts as true so that the check at the end also fails when the handler never runs.
    bool sheetShownAtHandler = true;
    lease::ContractCompletionCard::Options options;
    options.totalMonths = 12;
    options.startDate = at(2024, 1, 1);
    options.endDate = at(2025, 1, 1);
    options.compact = options.headerAction = true;
    // Looks for visible forms at the moment the handler runs, since a check after the wait could
    // not tell whether the form closed before or after the call.
    options.onExtendByDuration = [&](int m) {
        months = m;
        sheetShownAtHandler = false;
        for (auto *c : window.findChildren<lease::ExtendOptionsContent *>())
            sheetShownAtHandler |= c->isVisible();
    };
    // The window owns the card as its Qt parent. The picker and the form are also found through
    // the window.
    auto *card = new lease::ContractCompletionCard(context, options, &window);
    window.show();
    card->findChild<QPushButton *>(QStringLiteral("completion-actions"))->click();
    EXPECT_TRUE(card->sheetOpen());
    QPushButton *extend = nullptr;
    // The picker may appear after the click has returned, so the test waits for a button that is
    // really visible, not just created.
    ASSERT_TRUE(waitUntil([&] {
        for (auto *b : window.findChildren<QPushButton *>(QStringLiteral("completion-extend")))
            if (b->isVisible())
                extend = b;
        return extend != nullptr;
    }));
    extend->click();
    lease::ExtendOptionsContent *content = nullptr;
    // findChildren also returns hidden widgets, so this waits until the picker is destroyed, not
    // merely hidden, and the form exists.
    ASSERT_TRUE(waitUntil([&] {
        content = window.findChild<lease::ExtendOptionsContent *>();
        return content
            && window.findChildren<QWidget *>(QStringLiteral("completion-action-picker")).isEmpty();
    })) << "the picker is gone when the extend sheet shows";
    content->setDurationMode(true);
    content->setSelectedTotalMonths(20);
    content->confirm();
    // The handler may run after confirm() has returned. The form may be gone by then, so content
    // is not used beyond this point.
    ASSERT_TRUE(waitUntil([&] { return months.has_value(); }));
    EXPECT_EQ(*months, 20);
    EXPECT_FALSE(sheetShownAtHandler) << "closed before the handler";
    EXPECT_FALSE(card->sheetOpen());
}

} // namespace
