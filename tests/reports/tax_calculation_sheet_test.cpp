/*
 * Drives the tax calculation sheet the way a user would, with simulated clicks and key presses in
 * a window, and checks its fields, its live result and the request it hands over. The fixture
 * feeds the sheet fixed payments and expenses, opens it in a modal and finds buttons, labels and
 * edits by object name. A press can make the sheet rebuild its panels, so events are drained
 * around each one and widgets are looked up again afterwards. Requests end up in a list of the
 * fixture, where a test can count and read them. The last test takes pictures of the sheet and
 * needs a folder for them.
 */
#include "config/router/router.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_theme.h"
#include "core/service/country_service.h"
#include "core/service_registry.h"
#include "features/reports/presentation/widgets/tax_calculation_sheet.h"
#include "support/event_loop.h"
#include "support/screens.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;
using tax::TaxCalculationBottomSheet;

namespace {

// Holds one window and what a sheet needs to open in it. GoogleTest builds a new fixture for each
// test, so the request list starts empty and no sheet is left over from the test before.
class TaxSheetTest : public ::testing::Test {
protected:
    TaxSheetTest() { window.resize(900, 800); }

    // The income of 2025 is 120,000 and its settled expenses 20,000; a payment of 2024 and an
    // unsettled expense stay out.
    TaxCalculationBottomSheet::Inputs inputs()
    {
        TaxCalculationBottomSheet::Inputs in;
        // A date in the middle of the year, so that a period from January 1 to December 31 shows
        // the sheet widens it to the whole year.
        in.reportDate = core::DateTime::localMidnight(QDate(2025, 3, 10));
        for (auto [day, amount] : {std::pair {QDate(2025, 1, 5), 70'000.0},
                 std::pair {QDate(2025, 12, 31), 50'000.0}, std::pair {QDate(2024, 12, 31), 9'999.0}}) {
            lease::Payment p;
            // Paid at 23:00, so the payment of December 31 counts only if the period runs to the
            // end of its last day and not to that day's midnight.
            p.actualPayedDate = core::DateTime::local(day.year(), day.month(), day.day(), 23);
            p.paidAmount = amount;
            in.payments.append(p);
        }
        properties::PropertyLog settled;
        settled.logType = core::LogType::expense;
        settled.amount = 20'000;
        settled.resolvedAt = core::DateTime::localMidnight(QDate(2025, 6, 1));
        // Copied from the settled expense and then stripped of its resolved date, so that date
        // alone can be the reason it stays out. Counting it would give 40,000 of expenses, not
        // 20,000.
        properties::PropertyLog open = settled;
        open.resolvedAt.reset();
        in.propertyLogs = {settled, open};
        // The callback keeps a pointer to the fixture and only records the request; no PDF is
        // rendered here.
        in.onGenerate = [this](tax::TaxReportRequest request) { requests.append(request); };
        return in;
    }

    // Opens a new sheet and points both modal and sheet at it. The country code picks the tax
    // rules, while the currency stays ETB whatever the country, so amounts read in Br.
    TaxCalculationBottomSheet *open(const QString &country = QStringLiteral("ET"))
    {
        modal = TaxCalculationBottomSheet::show(
            &window, inputs(), {country, QStringLiteral("ETB")}, countries.getCountries(), router.context());
        // Searched under this modal's own surface, so a sheet of an earlier modal that is still
        // closing cannot be picked up instead.
        sheet = modal->surface()->findChild<TaxCalculationBottomSheet *>();
        return sheet;
    }

    // Looks inside the sheet only, unlike click() and shown(), which search the whole window and
    // so reach the expense dialog too. Needs an open sheet.
    template<class W = QWidget>
    W *find(const QString &name) const
    {
        return sheet->findChild<W *>(name);
    }
    void click(const QString &name)
    {
        // Panels replaced by a rebuild go first.
        drainEvents();
        auto *b = window.findChild<QAbstractButton *>(name);
        // A fatal assertion in a helper returns from the helper alone: the test is marked as
        // failed but carries on with its next line.
        ASSERT_NE(b, nullptr) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        // Lets the rebuild that the click asked for finish, so the caller sees the new panels and
        // texts.
        drainEvents();
    }
    // A missing label gives a text that no expectation uses, so the comparison fails with a
    // readable message instead of a null pointer being followed.
    QString shown(const QString &name) const
    {
        auto *label = window.findChild<QLabel *>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }

    core::CountryService countries;
    // Members are built in the order they are declared, and the router takes the registry and the
    // environment, so both must stay above it.
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    QWidget window;
    // Turns null by itself once the modal is deleted, which lets the Screens test ask whether
    // there is still one to close.
    QPointer<core::CraftedModal> modal;
    // A plain pointer that is not cleared when the sheet goes away. After the modal has closed, do
    // not use it until open() has set it again.
    TaxCalculationBottomSheet *sheet = nullptr;
    QList<tax::TaxReportRequest> requests;
};

TEST_F(TaxSheetTest, OpensWithTheCountrysRulesAndThePeriodsTotals)
{
    window.show();
    open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->startDate().date(), QDate(2025, 1, 1));
    EXPECT_EQ(sheet->endDate().date(), QDate(2025, 12, 31));
    // The last day's payment at 23:00 counts; last year's and the unsettled expense do not.
    EXPECT_EQ(sheet->fields().totalIncome, QStringLiteral("120000.00"));
    EXPECT_EQ(sheet->fields().propertyExpenses, QStringLiteral("20000.00"));
    EXPECT_EQ(sheet->fields().calculationMethod, tax::IndividualCalculationMethod::brackets);
    EXPECT_EQ(sheet->fields().standardDeductionPercent, QStringLiteral("50"));
    EXPECT_EQ(sheet->fields().corporateRatePercent, QStringLiteral("30"));
    ASSERT_EQ(sheet->fields().bracketRows.size(), 6);
    EXPECT_EQ(sheet->fields().bracketRows[1].min, QStringLiteral("24000.01"));
    // The last bracket has no upper bound, and the sheet shows that as an infinity sign instead of
    // a number.
    EXPECT_EQ(sheet->fields().bracketRows.last().max, QStringLiteral("\u221E"));
    EXPECT_EQ(sheet->fields().bracketRows.last().ratePercent, QStringLiteral("35.0"));
    EXPECT_NE(find(QStringLiteral("tax-deduction-method")), nullptr);
    // 100,000 taxable: the fifth row's 30 % less its deduction.
    EXPECT_EQ(sheet->result().taxableIncome, 100'000);
    EXPECT_EQ(shown(QStringLiteral("tax-taxable-income")), QStringLiteral("100,000 Br"));

    // Typing a new income recomputes at once.
    auto *income = find<QLineEdit>(QStringLiteral("tax-total-income"));
    ASSERT_NE(income, nullptr);
    // Selecting the old text makes the first key replace it; without this the digits would be
    // added to the existing amount.
    income->selectAll();
    QTest::keyClicks(income, QStringLiteral("220000"));
    EXPECT_EQ(income->text(), QStringLiteral("220,000"));
    // 220,000 less the same 20,000 of expenses. The text was regrouped with a comma while typing,
    // and the amount is still read correctly.
    EXPECT_EQ(sheet->result().taxableIncome, 200'000);
    EXPECT_EQ(shown(QStringLiteral("tax-taxable-income")), QStringLiteral("200,000 Br"));
}

// By keyboard: a toggle pressed with Space keeps the focus on its button as the sheet is drawn
// again, Calculate & Preview hands it to Generate PDF and Edit back to Calculate (the focus fell
// out of the sheet at every press).
TEST_F(TaxSheetTest, TheKeyboardKeepsItsPlaceAsTheSheetIsDrawnAgain)
{
    window.show();
    // Qt reports a focus widget only while one of its windows is active, so without this every
    // step would read "nothing".
    QApplication::setActiveWindow(&window);
    open();
    ASSERT_NE(sheet, nullptr);
    // All steps run on one sheet, so their order counts: individual undoes corporate before the
    // method and deduction toggles are pressed, and tax-edit can only follow tax-calculate, which
    // opens the preview.
    const struct {
        const char *press;
        const char *focused;
    } steps[] = {
        {"tax-owner-type-corporate", "tax-owner-type-corporate"},
        {"tax-owner-type-individual", "tax-owner-type-individual"},
        {"tax-method-flatRate", "tax-method-flatRate"},
        {"tax-deduction-method-standard", "tax-deduction-method-standard"},
        {"tax-calculate", "tax-generate"},
        {"tax-edit", "tax-calculate"},
    };
    for (const auto &step : steps) {
        drainEvents();
        auto *button = window.findChild<QAbstractButton *>(QString::fromLatin1(step.press));
        ASSERT_NE(button, nullptr) << step.press;
        // keyClick sends the key straight to the button without moving the focus there, so the
        // focus is placed first, as Tab would do.
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        drainEvents();
        QWidget *focus = QApplication::focusWidget();
        EXPECT_EQ(focus ? focus->objectName().toStdString() : std::string("nothing"), step.focused)
            << "after " << step.press;
    }
}

TEST_F(TaxSheetTest, CountriesPrefillTheirMethodAndRates)
{
    window.show();
    struct Case {
        const char *country;
        tax::IndividualCalculationMethod method;
        const char *corporate, *flat;
        bool deductionToggle;
        qsizetype rows;
    };
    // None of these three offers the deduction toggle, while Ethiopia in the first test does. The
    // flat rate is filled in even where brackets are the method, ready for a switch.
    for (const Case &c : {Case {"TZ", tax::IndividualCalculationMethod::flatRate, "30", "10", false, 0},
             Case {"US", tax::IndividualCalculationMethod::brackets, "21", "10", false, 7},
             Case {"KE", tax::IndividualCalculationMethod::brackets, "30", "10", false, 6}}) {
        open(QString::fromLatin1(c.country));
        EXPECT_EQ(sheet->fields().calculationMethod, c.method) << c.country;
        EXPECT_EQ(sheet->fields().corporateRatePercent, QString::fromLatin1(c.corporate)) << c.country;
        EXPECT_EQ(sheet->fields().individualFlatRatePercent, QString::fromLatin1(c.flat)) << c.country;
        EXPECT_EQ(find(QStringLiteral("tax-deduction-method")) != nullptr, c.deductionToggle) << c.country;
        // Zero means the number of rows is not checked, as for TZ, which starts on the flat rate.
        if (c.rows) {
            EXPECT_EQ(sheet->fields().bracketRows.size(), c.rows) << c.country;
        }
        // Closes this country's sheet before the next one opens in the same window.
        modal->pop();
        drainEvents();
    }
}

TEST_F(TaxSheetTest, CustomBracketsAddRemoveAndRechain)
{
    window.show();
    open();
    click(QStringLiteral("tax-bracket-source-custom"));
    EXPECT_FALSE(sheet->fields().useDefaultBrackets);
    // The last row has no upper bound, so there is no full slice to tax and dashes stand in for
    // the amount.
    EXPECT_EQ(sheet->taxOnSlice().last(), QStringLiteral("---"));
    click(QStringLiteral("tax-add-bracket"));
    const auto &rows = sheet->fields().bracketRows;
    ASSERT_EQ(rows.size(), 7);
    // The new row goes in before the open-ended one. It starts at 168,000, where the last row
    // began, is 50,000 wide and has a rate of 0; the last row moves up to start at 218,000 and
    // keeps its 35.0.
    EXPECT_EQ(rows[5].min, QStringLiteral("168,000"));
    EXPECT_EQ(rows[5].max, QStringLiteral("218,000"));
    EXPECT_EQ(rows[5].ratePercent, QStringLiteral("0"));
    EXPECT_EQ(rows[6].min, QStringLiteral("218,000"));
    EXPECT_EQ(rows[6].ratePercent, QStringLiteral("35.0"));
    EXPECT_EQ(sheet->taxOnSlice()[5], QStringLiteral("0 Br"));
    EXPECT_EQ(sheet->taxOnSlice()[6], QStringLiteral("---"));
    // Removing a middle row starts the next one a cent above the row before.
    click(QStringLiteral("tax-bracket-remove-1"));
    ASSERT_EQ(sheet->fields().bracketRows.size(), 6);
    // The removed row ran from 24,000.01 to 48,000. The row after it moves up to index 1 and now
    // starts at 24,000, the maximum of row 0.
    EXPECT_EQ(sheet->fields().bracketRows[1].min, QStringLiteral("24,000"));
    // A rate above the slider's 60 stays in the field; above 100 it becomes 100.
    auto *rate = find<QLineEdit>(QStringLiteral("tax-bracket-rate-2"));
    ASSERT_NE(rate, nullptr);
    rate->selectAll();
    QTest::keyClicks(rate, QStringLiteral("75"));
    EXPECT_EQ(sheet->fields().bracketRows[2].ratePercent, QStringLiteral("75"));
    EXPECT_EQ(sheet->sliderValues()[2], 60);
    rate->selectAll();
    QTest::keyClicks(rate, QStringLiteral("120"));
    EXPECT_EQ(rate->text(), QStringLiteral("100"));
    // Moving the slider writes its rate into the field.
    auto *slider = find<QSlider>(QStringLiteral("tax-bracket-slider-2"));
    ASSERT_NE(slider, nullptr);
    // The slider stands at its end of 60 here, so 35 is a real change; QSlider sends no signal
    // when the value stays the same. The field pointer is used again below, so neither typing nor
    // sliding may rebuild the row.
    slider->setValue(35);
    EXPECT_EQ(rate->text(), QStringLiteral("35"));
    EXPECT_EQ(sheet->fields().bracketRows[2].ratePercent, QStringLiteral("35"));
    // Back to the country's table: added rows and edits are gone.
    click(QStringLiteral("tax-bracket-source-defaultConfig"));
    EXPECT_EQ(sheet->fields().bracketRows.size(), 6);
    EXPECT_EQ(sheet->fields().bracketRows[2].ratePercent, QStringLiteral("20.0"));
}

TEST_F(TaxSheetTest, RateTextsAreCheckedAndCut)
{
    // Everything from the second point on is cut, a value above 100 becomes 100, and a text with
    // no number in it becomes empty.
    EXPECT_EQ(TaxCalculationBottomSheet::limitRateText(QStringLiteral("12.5.3")), QStringLiteral("12.5"));
    EXPECT_EQ(TaxCalculationBottomSheet::limitRateText(QStringLiteral("120")), QStringLiteral("100"));
    EXPECT_EQ(TaxCalculationBottomSheet::limitRateText(QStringLiteral("abc")), QString());
    // The check returns the key of a message to translate, not the message, and nothing at all for
    // a valid rate.
    EXPECT_EQ(TaxCalculationBottomSheet::percentageErrorKey(QStringLiteral("-3")),
        std::optional<QString>(QStringLiteral("taxRateNegative")));
    EXPECT_EQ(TaxCalculationBottomSheet::percentageErrorKey(QStringLiteral("101")),
        std::optional<QString>(QStringLiteral("taxRateAbove100")));
    EXPECT_EQ(TaxCalculationBottomSheet::percentageErrorKey(QStringLiteral("1.2.")),
        std::optional<QString>(QStringLiteral("taxRateInvalidNumber")));
    EXPECT_EQ(TaxCalculationBottomSheet::percentageErrorKey(QStringLiteral("35")), std::nullopt);
}

TEST_F(TaxSheetTest, AnExpenseOfCentsKeepsItsCentsWhenEditedAndSavedUnchanged)
{
    EXPECT_EQ(TaxCalculationBottomSheet::amountFieldText(1234.56), QStringLiteral("1,234.56"));
    EXPECT_EQ(TaxCalculationBottomSheet::amountFieldText(1235), QStringLiteral("1,235"));
    EXPECT_EQ(TaxCalculationBottomSheet::amountFieldText(0.5), QStringLiteral("0.50"));
    window.show();
    open();
    // Waits up to five seconds for a dialog field to exist and be visible, looking it up afresh on
    // each try. On a timeout it may return null, so the callers check before typing.
    auto dialogField = [&](const QString &name) {
        QLineEdit *field = nullptr;
        waitUntil(
            [&] { return (field = window.findChild<QLineEdit *>(name)) != nullptr && field->isVisible(); },
            5s);
        return field;
    };
    click(QStringLiteral("tax-add-expense"));
    // Nothing typed: both fields say why.
    click(QStringLiteral("tax-expense-confirm"));
    EXPECT_EQ(shown(QStringLiteral("tax-expense-amount-error")), QStringLiteral("Amount cannot be empty"));
    QLineEdit *description = dialogField(QStringLiteral("tax-expense-description"));
    ASSERT_NE(description, nullptr);
    QTest::keyClicks(description, QStringLiteral("  Roof repair "));
    QLineEdit *amount = dialogField(QStringLiteral("tax-expense-amount"));
    QTest::keyClicks(amount, QStringLiteral("0"));
    click(QStringLiteral("tax-expense-confirm"));
    EXPECT_EQ(
        shown(QStringLiteral("tax-expense-amount-error")), QStringLiteral("Enter an amount above zero"));
    // The refused confirm left the dialog open with the same field in it, so the pointer from
    // before is still good.
    amount->clear();
    QTest::keyClicks(amount, QStringLiteral("1234.56"));
    EXPECT_EQ(amount->text(), QStringLiteral("1,234.56"));
    click(QStringLiteral("tax-expense-confirm"));
    ASSERT_TRUE(waitUntil([&] { return sheet->fields().additionalExpenses.size() == 1; }, 5s));
    // The spaces typed around the description are trimmed when it is saved.
    EXPECT_EQ(sheet->fields().additionalExpenses[0].description, QStringLiteral("Roof repair"));
    EXPECT_DOUBLE_EQ(sheet->fields().additionalExpenses[0].amount, 1234.56);
    EXPECT_DOUBLE_EQ(sheet->result().additionalExpensesTotal, 1234.56);
    drainEvents();

    click(QStringLiteral("tax-expense-edit-0"));
    amount = dialogField(QStringLiteral("tax-expense-amount"));
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->text(), QStringLiteral("1,234.56"));
    // Confirmed without touching a field: the amount goes from number to text and back, and a
    // field text without decimals would lose the 56 cents here.
    click(QStringLiteral("tax-expense-confirm"));
    ASSERT_TRUE(waitUntil(
        [&] { return window.findChild<QWidget *>(QStringLiteral("tax-expense-dialog")) == nullptr; }, 5s));
    // Still one expense, so saving an edit replaces the entry and does not add a second.
    ASSERT_EQ(sheet->fields().additionalExpenses.size(), 1);
    EXPECT_DOUBLE_EQ(sheet->fields().additionalExpenses[0].amount, 1234.56);

    click(QStringLiteral("tax-expense-remove-0"));
    EXPECT_TRUE(sheet->fields().additionalExpenses.isEmpty());
    EXPECT_EQ(sheet->result().additionalExpensesTotal, 0);
}

TEST_F(TaxSheetTest, GeneratePdfHandsOverOneRequestAndClosesTheSheet)
{
    window.show();
    open();
    click(QStringLiteral("tax-owner-type-corporate"));
    click(QStringLiteral("tax-calculate"));
    ASSERT_TRUE(sheet->isPreview());
    EXPECT_EQ(shown(QStringLiteral("tax-preview-taxable")), QStringLiteral("Taxable Income: 100,000 Br"));
    // Corporate tax is flat: 100,000 at 30%.
    EXPECT_EQ(shown(QStringLiteral("tax-preview-tax")), QStringLiteral("30,000 Br"));
    click(QStringLiteral("tax-generate"));
    // A second press while it prepares is ignored (the button is off).
    click(QStringLiteral("tax-generate"));
    ASSERT_TRUE(waitUntil([&] { return !requests.isEmpty(); }, 5s));
    // The first request is already in the list. Waiting one more full delay gives a second one
    // time to arrive before they are counted.
    QTest::qWait(TaxCalculationBottomSheet::generateDelayMs + 100);
    ASSERT_EQ(requests.size(), 1);
    const tax::TaxReportRequest &r = requests[0];
    EXPECT_EQ(r.ownerType, QStringLiteral("OwnerType.corporate"));
    EXPECT_EQ(r.totalYearlyIncome, 120'000);
    EXPECT_EQ(r.calculatedTax, 30'000);
    // The sheet holds the rate as the text 30, the request as the fraction 0.3.
    EXPECT_DOUBLE_EQ(r.corporateRate, 0.3);
    EXPECT_TRUE(r.taxBrackets.isEmpty());
    EXPECT_EQ(r.startDate->date(), QDate(2025, 1, 1));
    EXPECT_TRUE(waitUntil([&] { return window.findChild<TaxCalculationBottomSheet *>() == nullptr; }, 5s));
}

TEST_F(TaxSheetTest, ClosingDuringTheWaitWritesNoReport)
{
    window.show();
    open();
    click(QStringLiteral("tax-calculate"));
    click(QStringLiteral("tax-generate"));
    modal->pop();
    // Waits past the moment when the report would have been made. Only the fixture's list is read
    // afterwards, since the sheet may be gone.
    QTest::qWait(TaxCalculationBottomSheet::generateDelayMs + 150);
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(TaxSheetTest, Screens)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    window.show();
    ScreenOptions options;
    // Run for each variant: the old sheet is closed and the look applied before a new one opens,
    // so the sheet is built entirely in the new language and theme.
    options.apply = [this](const ScreenVariant &variant) {
        if (modal)
            modal->pop();
        drainEvents();
        applyScreenLook(variant, environment);
        open();
        drainEvents();
    };
    writeScreens(window, QStringLiteral("tax-sheet"), options);
    // A copy of the first step, which the next two build on. Calling options.apply from inside its
    // own replacement would recurse without end.
    const auto apply = options.apply;
    options.apply = [this, apply](const ScreenVariant &variant) {
        apply(variant);
        sheet->setPreview(true);
        drainEvents();
    };
    writeScreens(window, QStringLiteral("tax-sheet-preview"), options);
    options.apply = [this, apply](const ScreenVariant &variant) {
        apply(variant);
        sheet->setUseDefaultBrackets(false);
        sheet->addBracket();
        drainEvents();
        auto *scroll = sheet->findChild<QScrollArea *>();
        // The added row makes the content taller, and the scroll range knows it only after the
        // events above are drained; set earlier, this would stop short of the bottom.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        drainEvents();
    };
    writeScreens(window, QStringLiteral("tax-sheet-brackets"), options);
}

} // namespace
