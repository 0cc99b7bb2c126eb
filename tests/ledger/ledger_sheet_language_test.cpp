/*
 * Opens the ledger page's sheets, changes the language or the calendar while one is on show, and
 * checks that the texts follow while the choice made, the text typed and the keyboard stay. The
 * shared steps are in the fixture: expectFollowsAmharic switches the locale and compares, and
 * readInAmharicAndClose wraps it for the table-driven tests, reading the English texts first and
 * returning to English afterwards. Locale and calendar outlast a single test, so the fixture's
 * destructor and a scope guard put them back. The last test instead writes screens of May's
 * payment details in each look.
 */
#include "ledger_fee_records.h"

#include "features/ledger/presentation/widgets/actions/contract_action_handler.h"
#include "i18n/translations.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>

#include <functional>

namespace lease {
namespace {

// Translates into whichever locale is active at the call, so the result is Amharic only once the
// switch has been made. Called earlier it would give the English text, and a comparison with it
// would prove nothing.
QString amharic(const char *key)
{
    return SlangUtils::tr(QString::fromLatin1(key));
}

// The texts of the labels and buttons shown in `sheet`.
QStringList shownTexts(const QWidget *sheet)
{
    QStringList shown;
    // isVisible() is also false when an ancestor is hidden, so widgets that are still alive but
    // not on show are left out.
    for (QLabel *label : sheet->findChildren<QLabel *>())
        if (label->isVisible())
            shown << label->text();
    // A button adds two entries, its caption and its accessible name, so an icon button with no
    // caption can still match a key, and an accessible name left in English is caught as well.
    for (QAbstractButton *button : sheet->findChildren<QAbstractButton *>())
        if (button->isVisible())
            shown << button->text() << button->accessibleName();
    return shown;
}

// The fixture that adds the language switch to the payments tests. Several tests look for English
// words such as "Renew" or "Today", so each test has to leave the locale in English for the next
// one.
class LedgerSheetLanguageTest : public LedgerPaymentsTest {
protected:
    // A failed ASSERT leaves the test body early but the fixture is still destroyed, so English
    // comes back here even when a test stops in the middle of its Amharic part.
    ~LedgerSheetLanguageTest() override { runTask(LocaleSettings::setLocale(AppLocale::en)); }

    // After the landlord switches to Amharic with `sheet` open: its header reads `titleKey`, each
    // of `keys` shows in Amharic and none of `english` is left, and what `focused` finds keeps the
    // keyboard.
    void expectFollowsAmharic(QWidget *sheet, const char *titleKey, const QList<const char *> &keys,
        const QStringList &english, const std::function<QWidget *()> &focused)
    {
        core::CraftedModal *modal = core::CraftedModal::of(sheet);
        ASSERT_NE(modal, nullptr);
        // The surface's accessible name stands for the header. It is read before the switch so
        // that the assertion after it can show the Amharic title differs; if the two were equal,
        // the wait for the new title would succeed at once without anything having changed.
        const QString englishTitle = modal->surface()->accessibleName();
        runTask(LocaleSettings::setLocale(AppLocale::am));
        ASSERT_NE(amharic(titleKey), englishTitle);
        EXPECT_TRUE(waitUntil([&] { return modal->surface()->accessibleName() == amharic(titleKey); }))
            << modal->surface()->accessibleName().toStdString();
        // The header may change before the rest of the sheet does. The texts below are collected
        // once, without a retry, so pending events have to be worked off first.
        drainEvents();
        const QStringList shown = shownTexts(sheet);
        for (const char *key : keys)
            EXPECT_TRUE(shown.contains(amharic(key))) << key << " in " << shown.join(u'|').toStdString();
        // The comparison is with whole texts, not parts of them: "Today" is found only as a label
        // or button reading exactly that. `english` therefore has to hold complete texts.
        for (const QString &text : english)
            EXPECT_FALSE(shown.contains(text)) << text.toStdString();
        // `focused` is called afresh on each poll, because a sheet that rebuilds itself on the
        // switch may replace the control, and the keyboard may reach the new one a little later.
        EXPECT_TRUE(waitUntil([&] { return focused() && focused()->hasFocus(); }))
            << "the keyboard moved to "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : "nothing");
    }

    // `sheet` with `focusName` (or a control inside it) holding the keyboard, read in Amharic: its
    // header `titleKey`, each of `keys` in Amharic and none in English, the keyboard kept and what
    // `kept` checks; then closed, in English again.
    void readInAmharicAndClose(QWidget *sheet, const char *titleKey, const QList<const char *> &keys,
        const QString &focusName, const std::function<void()> &kept)
    {
        // The window and the sheet's name are taken while the sheet is known to exist. After the
        // modal is popped the sheet may be deleted, so the closing wait goes by name and doesn't
        // touch `sheet`.
        QWidget *window = sheet->window();
        const QString sheetName = sheet->objectName();
        // Translated while English is still active, so each key is checked twice: its Amharic text
        // has to show and its English text has to be gone. A key that reads the same in both
        // languages would fail here and can't be listed.
        QStringList english;
        for (const char *key : keys)
            english << SlangUtils::tr(QString::fromLatin1(key));
        expectFollowsAmharic(sheet, titleKey, keys, english, [&]() -> QWidget * {
            // The name may belong to a container whose inner line edit has the keyboard. In that
            // case the inner control is returned; otherwise the named widget is, and its own
            // hasFocus() decides. isAncestorOf() is false for the widget itself, which is why a
            // widget focused directly takes the second way.
            QWidget *shown = shownIn<QWidget>(window, focusName);
            QWidget *focused = QApplication::focusWidget();
            return shown && focused && shown->isAncestorOf(focused) ? focused : shown;
        });
        // Runs before the return to English, since some of these checks compare with amharic(). A
        // failed ASSERT inside expectFollowsAmharic returns only from that method, so this line
        // and the switch back are still reached.
        kept();
        runTask(LocaleSettings::setLocale(AppLocale::en));
        QPointer<core::CraftedModal> modal = core::CraftedModal::of(sheet);
        ASSERT_NE(modal, nullptr);
        modal->pop();
        // The next row of a table may look for controls of the same names, so the sheet has to be
        // off the screen before this method returns.
        ASSERT_TRUE(waitUntil([&] { return !shownIn<QWidget>(window, sheetName); }));
        drainEvents();
    }
};

// A refused partial payment, its amount being typed, read in Amharic with the amount kept.
TEST_F(LedgerSheetLanguageTest, TheRecordPaymentSheetFollowsALanguageChosenWhileShown)
{
    open();
    // Qt gives the keyboard to a widget only in the active window. Without this line hasFocus()
    // would stay false and the last wait in expectFollowsAmharic would run out.
    QApplication::setActiveWindow(page->window());
    inView<QPushButton>(QStringLiteral("ledger-pinned-record-payment"))->click();
    RecordRentalPaymentSheet *shown = sheet();
    ASSERT_NE(shown, nullptr);
    press(shown, QStringLiteral("payment-partial-choice"));
    QLineEdit *amount = shown->amountEditor();
    amount->setFocus(Qt::TabFocusReason);
    amount->clear();
    // Zero counts as nothing received, so confirming is refused and the message appears. That
    // gives the switch an error text to translate, besides the fixed labels.
    QTest::keyClicks(amount, QStringLiteral("0"));
    // Read back from the field rather than assumed to be "0", so the later comparison holds
    // whatever the editor makes of the key press.
    const QString typed = amount->text();
    shown->confirmButton()->click();
    drainEvents();
    ASSERT_TRUE(shown->errorLabel()->isVisible()) << "nothing received is refused";
    ASSERT_EQ(shown->errorLabel()->text(), SlangUtils::tr(QStringLiteral("allocationValidation")));
    // Set once more after the refusal, so the focus check starts from a known place whatever the
    // confirm click did to the keyboard.
    amount->setFocus(Qt::TabFocusReason);

    expectFollowsAmharic(shown, "recordPayment",
        {"allocationValidation", "confirmPaymentAllocation", "paymentAllocation", "paymentDate", "today"},
        {QStringLiteral("Payment Allocation"), QStringLiteral("Confirm payment"), QStringLiteral("Today")},
        [amount] { return amount; });
    // This asks for the same editor object, not one that looks alike. The finder passed above also
    // returns the old pointer, so this test, unlike the ones that look controls up by name,
    // requires the editor to survive the switch.
    EXPECT_EQ(shown->amountEditor(), amount);
    EXPECT_EQ(amount->text(), typed) << "what was typed stays";
    EXPECT_EQ(amount->accessibleName(), amharic("amountReceived"));
    EXPECT_TRUE(shown->state().partial());
    EXPECT_TRUE(writes.recorded.isEmpty());
}

// The renewal's start day chosen as today, read in Amharic with the choice and the keyboard kept.
TEST_F(LedgerSheetLanguageTest, TheRenewalStartDateSheetFollowsALanguageChosenWhileShown)
{
    open();
    QApplication::setActiveWindow(page->window());
    const leasing::ContractActionHost host {page.get(), router.context(), &leaseBloc, std::nullopt, {}};
    leasing::ContractActionHandler::renewWithConfirmation(
        host, query.data.agreements.front(), {}, query.data.contracts.front());
    // The confirmation is found by its English caption, which works only because the locale has
    // not been switched yet. The loop has no break, so with several visible matches the last one
    // is clicked.
    QAbstractButton *renew = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QAbstractButton *button : page->window()->findChildren<QAbstractButton *>())
            if (button->isVisible() && button->text() == QStringLiteral("Renew"))
                renew = button;
        return renew != nullptr;
    }));
    renew->click();
    QWidget *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = page->window()->findChild<QWidget *>(QStringLiteral("renewStartDateSheet"));
        return sheet && sheet->isVisible();
    }));
    // The second choice: the day after the old end, then today.
    const auto today = [sheet]() -> QRadioButton * {
        // The buttons are collected again at each call, as the switch may rebuild them. Anything
        // but exactly two visible choices gives null, so a changed set of choices fails the test
        // instead of selecting a different day.
        QList<QRadioButton *> shown;
        for (QRadioButton *choice : sheet->findChildren<QRadioButton *>())
            if (choice->isVisible())
                shown << choice;
        return shown.size() == 2 ? shown.back() : nullptr;
    };
    ASSERT_NE(today(), nullptr);
    today()->click();
    today()->setFocus(Qt::TabFocusReason);
    expectFollowsAmharic(sheet, "selectRenewalStartDate",
        {"renewalStartDateInfo", "contractStartDate", "actualPaidDateDescription", "today", "confirm"},
        {QStringLiteral("The previous contract has ended. Please select when the new contract starts."),
            QStringLiteral("Contract Start Date"), QStringLiteral("Confirm")},
        today);
    EXPECT_TRUE(today()->isChecked()) << "the day chosen stays";
}

// The deposit chosen for May's fee, its agreement still open, read in Amharic with the choice kept.
TEST_F(LedgerSheetLanguageTest, TheFeeSettlementSheetFollowsALanguageChosenWhileShown)
{
    // The records are handed over before open(), and the pointer is kept so that the number of
    // settlements can be read at the end.
    auto finance = unpaidMayFeeWithDeposit(query.data);
    financeRecords = finance;
    open();
    QApplication::setActiveWindow(page->window());
    QWidget *fee = feeSheetOfMay(*page);
    ASSERT_NE(fee, nullptr);
    fee->findChild<QAbstractButton *>(QStringLiteral("funding-deposit"))->click();
    const auto deposit = [&] { return shownIn<QAbstractButton>(fee, QStringLiteral("funding-deposit")); };
    // Both conditions are needed: the option must be on show and so must the agreement text that
    // goes with the deposit. Only then is the sheet in the state whose translation is to be
    // checked.
    ASSERT_TRUE(waitUntil([&] {
        return deposit() && shownTexts(fee).contains(SlangUtils::tr(QStringLiteral("tenantLandlordAgreed")));
    }));
    deposit()->setFocus(Qt::TabFocusReason);
    // Unlike the deposit option, which is looked up at every use, this pointer is read again after
    // the switch. The save button therefore has to live on through the change of language.
    auto *save = fee->findChild<QAbstractButton *>(QStringLiteral("collect-late-fee-save"));
    ASSERT_FALSE(save->isEnabled());

    expectFollowsAmharic(fee, "collectLateFee",
        {"fromSecurityDeposit", "tenantPaidDirectly", "feeWaived", "tenantLandlordAgreed", "saveChanges"},
        {QStringLiteral("From security deposit"), QStringLiteral("Save Changes"),
            QStringLiteral("The landlord and tenant agreed to this charge and funding source.")},
        deposit);
    EXPECT_FALSE(save->isEnabled()) << "the deposit stays chosen and still waits for the agreement";
    // Neither choosing the deposit nor changing the language may settle the fee by itself.
    EXPECT_EQ(finance->settled, 0);
}

// The button the visible widget of that name is or holds.
QAbstractButton *sheetButton(QWidget *window, const QString &name)
{
    // Null when nothing visible has that name. If the widget is not a button itself, the first
    // button inside it is taken, and only the outer widget has been checked for visibility.
    QWidget *w = shownIn<QWidget>(window, name);
    auto *button = qobject_cast<QAbstractButton *>(w);
    return button || !w ? button : w->findChild<QAbstractButton *>();
}

// The visible line edit inside the widget of that name.
QLineEdit *sheetEdit(QWidget *window, const QString &name)
{
    // qobject_cast accepts null and returns null, so a name that isn't on show passes the cast and
    // ends as null on the last line.
    QWidget *holder = shownIn<QWidget>(window, name);
    if (auto *edit = qobject_cast<QLineEdit *>(holder))
        return edit;
    return holder ? holder->findChild<QLineEdit *>() : nullptr;
}

// Each sheet of the expenses tab, a choice made or an amount typed in it, read in Amharic: its
// header and texts in the language chosen, the choice, the text and the keyboard kept.
TEST_F(LedgerSheetLanguageTest, TheExpensesTabsSheetsFollowALanguageChosenWhileShown)
{
    // One row for each sheet. `opener` and `sheet` are object names, `title` and `keys` are
    // translation keys. The callbacks receive the window and find their controls by name, because
    // the sheets don't exist yet when the table is built.
    struct Case {
        const char *opener;
        const char *sheet;
        const char *title;
        QList<const char *> keys;
        // Makes the choice or types, and names the control that then holds the keyboard.
        std::function<QWidget *(QWidget *window)> prepare;
        std::function<void(QWidget *window)> kept;
    };
    const QList<Case> cases {
        {"contract-finance-history-button", "contract-finance-history", "contractFinanceHistory",
            {"depositReceived", "tenantLandlordAgreed", "loadMoreRecords"},
            [](QWidget *window) -> QWidget * {
                // The click comes first, so the language changes with more than the first page
                // loaded. A missing button is returned as null and stops the test at the assertion
                // after prepare.
                QAbstractButton *more = sheetButton(window, QStringLiteral("finance-history-more"));
                if (more) {
                    more->click();
                    more->setFocus(Qt::TabFocusReason);
                }
                return more;
            },
            [](QWidget *window) {
                // Counted down from held-60, the newest, held-11 is the 50th deposit and held-10
                // the next one. The two checks together fix the place in the list: falling back to
                // the first page would lose held-11, and loading again would bring in held-10.
                EXPECT_NE(shownIn<QWidget>(window, QStringLiteral("finance-history-entry-held-11")), nullptr)
                    << "the records shown after More stay shown";
                EXPECT_EQ(shownIn<QWidget>(window, QStringLiteral("finance-history-entry-held-10")), nullptr);
            }},
        {"deposit-record", "deposit-sheet", "recordDeposit",
            {"depositRecordHelp", "rentalTermsValidation", "saveChanges"},
            [](QWidget *window) -> QWidget * {
                QLineEdit *amount = sheetEdit(window, QStringLiteral("deposit-amount"));
                if (amount) {
                    QTest::keyClicks(amount, QStringLiteral("0"));
                    // Refused, so the message stands under the field.
                    sheetButton(window, QStringLiteral("deposit-save"))->click();
                    // The outcome of this wait is not checked here. If the message never came, the
                    // "rentalTermsValidation" key would be missing from the sheet's texts and the
                    // case would fail there.
                    waitUntil(
                        [&] { return shownIn<QWidget>(window, QStringLiteral("deposit-amount-error")); });
                    amount->setFocus(Qt::TabFocusReason);
                }
                return amount;
            },
            [](QWidget *window) {
                // Looked up again by name, so the check holds whether the sheet kept its editor or
                // built a new one and carried the text over.
                QLineEdit *amount = sheetEdit(window, QStringLiteral("deposit-amount"));
                ASSERT_NE(amount, nullptr);
                EXPECT_EQ(amount->text(), QStringLiteral("0"));
                EXPECT_EQ(amount->accessibleName(), amharic("rentalTermsAmountHint"));
                EXPECT_EQ(sheetEdit(window, QStringLiteral("deposit-note"))->placeholderText(),
                    amharic("description"));
            }},
        {"contract-expense-log-sink", "expense-funding", "resolveExpenseFunding",
            {"fundingSource", "landlordPaid", "tenantPaidDirectly", "tenantLandlordAgreed", "saveChanges"},
            [](QWidget *window) -> QWidget * {
                if (QAbstractButton *tenant = sheetButton(window, QStringLiteral("funding-tenant")))
                    tenant->click();
                QAbstractButton *shown = nullptr;
                // Choosing the tenant brings up the agreement choice, and the button is fetched
                // again only once that is visible. If the wait runs out first, `shown` can still
                // be null, which the caller's assertion reports.
                waitUntil([&] {
                    return shownIn<QWidget>(window, QStringLiteral("rental-agreement-choice"))
                        && (shown = sheetButton(window, QStringLiteral("funding-tenant")));
                });
                if (shown)
                    shown->setFocus(Qt::TabFocusReason);
                return shown;
            },
            [](QWidget *window) {
                EXPECT_NE(shownIn<QWidget>(window, QStringLiteral("rental-agreement-choice")), nullptr)
                    << "the tenant stays chosen";
            }},
    };
    auto finance = std::make_shared<FeeRecords>(query.data);
    // More records than one page of the history holds; one agreed on.
    for (int i = 1; i <= 60; ++i) {
        // The dates run from 2 April 2024 for held-1 to 31 May 2024 for held-60, so a higher
        // number means a later deposit. Sixty entries leave some unloaded after one press of More,
        // so that button stays on show for its translation and focus checks.
        RentalFinanceEntry held
            = roomEntry(QStringLiteral("held-%1").arg(i), RentalFinanceKind::depositReceived, 100,
                core::DateTime::localMidnight(QDate(2024, 4, 1).addDays(i)));
        // The agreed deposit is the latest one, so its agreement text is among the entries on show
        // when "tenantLandlordAgreed" is looked for.
        held.agreed = i == 60;
        finance->logs.append(FeeRecords::logOf(held));
    }
    // The third case opens the funding sheet from an expense in the log, which this entry
    // supplies.
    finance->logs.append(sinkExpense());
    financeRecords = finance;
    open();
    QApplication::setActiveWindow(page->window());
    QWidget *window = page->window();
    // Each round starts at the tab button and ends with its sheet closed and English active, so a
    // row doesn't depend on what the row before it left open.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sheet);
        QAbstractButton *tab = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] { return (tab = sheetButton(window, QStringLiteral("contract-expenses-tab-c1"))); }));
        tab->click();
        QAbstractButton *opener = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            opener = sheetButton(window, QString::fromLatin1(c.opener));
            return opener && opener->isEnabled();
        }));
        opener->click();
        QWidget *sheet = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (sheet = shownIn<QWidget>(window, QString::fromLatin1(c.sheet))); }));
        // Only the control's name is passed on. The pointer is a guarded one and is used just
        // until the name has been read, since the switch may delete the control.
        QPointer<QWidget> focus = c.prepare(window);
        ASSERT_NE(focus, nullptr);
        const QString focusName = focus->objectName();
        readInAmharicAndClose(sheet, c.title, c.keys, focusName, [&] { c.kept(window); });
    }
    // Across the cases a deposit of 0 was refused and a funding source chosen but not saved, so no
    // deposit and no settlement may have been written.
    EXPECT_TRUE(finance->deposits.isEmpty());
    EXPECT_TRUE(finance->settlements.isEmpty());
}

// The deposit and fee history writes its dates again in a calendar chosen while it is open.
TEST_F(LedgerSheetLanguageTest, TheHistoryFollowsACalendarChosenWhileShown)
{
    auto finance = std::make_shared<FeeRecords>(query.data);
    const core::DateTime received = on(2024, 4, 1);
    finance->logs = {FeeRecords::logOf(
        roomEntry(QStringLiteral("held-1"), RentalFinanceKind::depositReceived, 100, received))};
    financeRecords = finance;
    open();
    QWidget *window = page->window();
    // Set up before the first change of calendar, so every way out of the test, a failed ASSERT
    // included, ends with apply(false).
    const auto restore = qScopeGuard([] { core::CalendarSetting::instance().apply(false); });
    core::CalendarSetting::instance().apply(false);
    // A button that doesn't appear or stays disabled is reported under its name without ending the
    // test here. The wait for the history then fails in its turn.
    const auto press = [&](const char *name) {
        QAbstractButton *button = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            button = sheetButton(window, QString::fromLatin1(name));
            return button && button->isEnabled();
        })) << name;
        if (button)
            button->click();
    };
    // Formats the day in the calendar asked for, then applies the opposite one. That restores the
    // earlier setting only if the calendar asked for was not already active, as in the one call
    // below: Gregorian is active, true is applied for the text, then false again.
    const auto dayIn = [](const core::DateTime &day, bool ethiopian) {
        core::CalendarSetting::instance().apply(ethiopian);
        const QString text = core::EthiopianCalendarService::formatFullDate(day);
        core::CalendarSetting::instance().apply(!ethiopian);
        return text;
    };
    press("contract-expenses-tab-c1");
    press("contract-finance-history-button");
    QWidget *history = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (history = shownIn<QWidget>(window, QStringLiteral("contract-finance-history"))); }));
    const QString gregorian = core::EthiopianCalendarService::formatFullDate(received);
    ASSERT_TRUE(shownTexts(history).contains(gregorian));
    const QString ethiopian = dayIn(received, true);
    // If both calendars wrote this day alike, the wait below would succeed without the history
    // having changed.
    ASSERT_NE(ethiopian, gregorian);
    core::CalendarSetting::instance().apply(true);
    EXPECT_TRUE(waitUntil([&] { return shownTexts(history).contains(ethiopian); }))
        << shownTexts(history).join(u'|').toStdString();
    core::CalendarSetting::instance().apply(false);
    core::CraftedModal::of(history)->pop();
    ASSERT_TRUE(
        waitUntil([&] { return !shownIn<QWidget>(window, QStringLiteral("contract-finance-history")); }));
}

// The payment terms editor and the completion sheets, each with a choice made or a refusal shown,
// read in Amharic with the choice and the keyboard kept.
TEST_F(LedgerSheetLanguageTest, TheTermsAndCompletionSheetsFollowALanguageChosenWhileShown)
{
    open();
    QApplication::setActiveWindow(page->window());
    QWidget *window = page->window();
    const leasing::ContractActionHost host {page.get(), router.context(), &leaseBloc, std::nullopt, {}};
    leasing::PaymentAdjustmentDialogs dialogs;
    // A compact card of its own, whose Actions open the picker.
    ContractCompletionCard::Options compact;
    // Twelve months, from 1 April 2024 to 1 April 2025. The extend case later chooses 10 months,
    // which is shorter than this and is therefore refused.
    compact.totalMonths = 12;
    compact.startDate = on(2024, 4, 1);
    compact.endDate = on(2025, 4, 1);
    compact.durationFulfilled = true;
    compact.compact = compact.headerAction = true;
    // The page is the card's parent and deletes it. The card is shown explicitly because a child
    // added to a parent already on show stays hidden until then.
    auto *card = new ContractCompletionCard({router.context().translations()}, compact, page.get());
    card->show();
    // Returns null when the button doesn't appear in time, and reports nothing itself; the waits
    // that follow in the test show the failure.
    const auto pressShown = [window](const char *name) {
        QAbstractButton *button = nullptr;
        if (waitUntil([&] { return (button = sheetButton(window, QString::fromLatin1(name))); }))
            button->click();
        return button;
    };
    // Here the callbacks capture the test's own locals, which outlive the loop, and `prepare`
    // returns the name of the control instead of the control. An empty name means the choice could
    // not be made and ends the test.
    struct Case {
        const char *sheet;
        const char *title;
        QList<const char *> keys;
        std::function<void()> open;
        // Makes the choice, and names the control that then holds the keyboard.
        std::function<QString()> prepare;
        std::function<void()> kept;
    };
    const QList<Case> cases {
        {"payment-terms-editor", "editPaymentTerms", {"rentPrice", "paymentCycle", "required", "saveChanges"},
            [&] { inView<QAbstractButton>(QStringLiteral("payment-terms-strip"))->click(); },
            [&] {
                pressShown("terms-cycle-choice");
                QLineEdit *cycle = nullptr;
                // The custom choice is expected to move the keyboard into its field by itself, so
                // the wait covers both the field appearing and its focus.
                waitUntil([&] {
                    return (cycle = sheetEdit(window, QStringLiteral("terms-cycle-field")))
                        && cycle->hasFocus();
                });
                if (cycle) {
                    // Deleting the whole value and pressing Return submits an empty cycle. It is
                    // refused, which puts up the text of "required" listed in the keys, and `kept`
                    // checks that no edit was written.
                    cycle->selectAll();
                    QTest::keyClick(cycle, Qt::Key_Backspace);
                    QTest::keyClick(cycle, Qt::Key_Return);
                }
                return QStringLiteral("terms-cycle-field");
            },
            [&] {
                EXPECT_EQ(sheetEdit(window, QStringLiteral("terms-cycle-field"))->text(), QString());
                EXPECT_TRUE(writes.edited.isEmpty());
            }},
        {"contractCompletionSheet", "contractCompleted", {"finish", "extend", "renew", "newLease"},
            [&] {
                dialogs.showContractCompletionDialog(
                    host, query.data.contracts.front(), query.data.agreements.front(), {}, {});
            },
            [&] {
                // The button only gets the keyboard and is not pressed, so there is no choice to
                // verify and `kept` is empty.
                shownIn<QWidget>(window, QStringLiteral("completion-renew"))->setFocus(Qt::TabFocusReason);
                return QStringLiteral("completion-renew");
            },
            [] {}},
        {"completion-action-picker", "actions", {"finish", "extend", "renew", "newLease"},
            [&] { card->findChild<QPushButton *>(QStringLiteral("completion-actions"))->click(); },
            [&] {
                shownIn<QWidget>(window, QStringLiteral("completion-newLease"))->setFocus(Qt::TabFocusReason);
                return QStringLiteral("completion-newLease");
            },
            [] {}},
        {"extend-options", "extendContract", {"extendContractDuration", "selectNewEndDate"},
            [&] {
                // Two steps: the card's actions button opens the picker, and the picker's extend
                // entry opens the options sheet that this row is about.
                card->findChild<QPushButton *>(QStringLiteral("completion-actions"))->click();
                pressShown("completion-extend");
            },
            [&] {
                auto *content = window->findChild<ExtendOptionsContent *>();
                if (!content)
                    return QString();
                content->setDurationMode(true);
                content->setSelectedTotalMonths(10);
                // No longer than now: refused.
                content->confirm();
                // The name is returned even if this field is missing. The focus wait in
                // expectFollowsAmharic then finds nothing visible under it and fails.
                auto *months = content->findChild<QWidget *>(QStringLiteral("extend-total-months"));
                if (months)
                    months->setFocus(Qt::TabFocusReason);
                return QStringLiteral("extend-total-months");
            },
            [&] {
                auto *content = window->findChild<ExtendOptionsContent *>();
                ASSERT_NE(content, nullptr);
                EXPECT_TRUE(content->durationMode());
                // The message is read from the content object, as its key is not in this row's
                // list. It has to be in Amharic now although the refusal happened in English.
                EXPECT_EQ(content->errorText(), amharic("durationMustBeGreater"));
                auto *chip = shownIn<QWidget>(window, QStringLiteral("extend-chip"));
                ASSERT_NE(chip, nullptr);
                // The number must stay and only the unit change. A chip that kept its old text, or
                // went back to another length, would fail.
                EXPECT_EQ(qobject_cast<QLabel *>(chip)->text(), QStringLiteral("10 ") + amharic("months"))
                    << "the length chosen stays";
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sheet);
        // The order matters: open the sheet, wait until it is visible, then prepare, since prepare
        // looks for controls that exist only inside it.
        c.open();
        QWidget *sheet = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (sheet = shownIn<QWidget>(window, QString::fromLatin1(c.sheet))); }));
        const QString focusName = c.prepare();
        ASSERT_FALSE(focusName.isEmpty());
        readInAmharicAndClose(sheet, c.title, c.keys, focusName, [&] { c.kept(); });
    }
}

// May's details, its late fee left unpaid, in every look (opened anew over the page drawn anew).
TEST_F(LedgerSheetLanguageTest, PaymentDetailsScreens)
{
    financeRecords = unpaidMayFee(query.data);
    open();
    // Looks for the button each time and counts only a visible one, so it also tells whether the
    // details are on show: null means they are closed.
    const auto collect = [&]() -> QAbstractButton * {
        for (auto *button :
            page->window()->findChildren<QAbstractButton *>(QStringLiteral("collect-late-fee-fee-may")))
            if (button->isVisible())
                return button;
        return nullptr;
    };
    const auto showDetails = [&] {
        auto *status = inView<QAbstractButton>(QStringLiteral("payment-status-r-may"));
        if (status)
            status->click();
        return waitUntil([&] { return collect() != nullptr; });
    };
    ASSERT_TRUE(showDetails());
    // The amounts of May are tiles of their own, not rows of the section.
    QLabel *received = nullptr;
    // The label's full name is not spelled out, only its beginning. What matters is its parent: a
    // PaymentTintedBox shows that the amount sits in a tile.
    for (QLabel *label : page->window()->findChildren<QLabel *>())
        if (label->isVisible() && label->objectName().startsWith(QStringLiteral("received-")))
            received = label;
    ASSERT_NE(received, nullptr);
    EXPECT_NE(qobject_cast<PaymentTintedBox *>(received->parentWidget()), nullptr);
    writeScreens(*page, QStringLiteral("payment-details"), {.apply = [&](const ScreenVariant &variant) {
        if (QAbstractButton *shown = collect())
            if (core::CraftedModal *modal = core::CraftedModal::of(shown)) {
                modal->pop();
                // The old details must be gone first. Otherwise showDetails() would find their
                // button still visible and report success before the new ones had opened.
                waitUntil([&] { return collect() == nullptr; });
            }
        applyLook(variant);
        // The target is emptied and then set back, so the page is drawn again under the new look.
        // The wait after it makes sure the ledger is on show before May's status is looked for.
        page->setTarget(QString(), core::PropertyType::room, std::nullopt);
        page->setTarget(paymentsProperty, core::PropertyType::room, std::nullopt);
        waitUntil([&] { return page->shown() == LedgerPage::Shown::ledger; });
        EXPECT_TRUE(showDetails());
    }});
}

} // namespace
} // namespace lease
