/*
 * Turns a period's payments and expense logs into an editable tax calculation, shows the result as
 * a preview and hands a report request to the caller. Fields write their text into m_inputs,
 * recalculate() derives m_result from it, and rebuild() makes the widgets again from both.
 * Handlers that change what the form contains call them in that order; typing only refreshes the
 * summary labels in place. Widgets last until the next rebuild, so state that must survive belongs
 * in the members. generate() fixes the request, waits briefly, closes the modal and then calls the
 * caller's callback.
 */
#include "features/reports/presentation/widgets/tax_calculation_sheet.h"
#include "features/reports/presentation/widgets/tax_sheet_fields.h"

#include "core/currency_input_formatter.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_modal.h"
#include "core/number_formatter.h"
#include "shared/lease_kit/lease_layout.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

namespace tax {

namespace {

using Calendar = core::EthiopianCalendarService;
using sheet::buttonText;
using sheet::formatAsMoney;
using sheet::infinity;
using sheet::numberField;
using sheet::plain;
using sheet::wholeUnits;

} // namespace

// Fills the inputs from the country's tax rules and the report date's year, then builds the form.
// The order matters: the currency must be known before recalculate() formats money, and the scroll
// area and box must exist before rebuild() fills them.
TaxCalculationBottomSheet::TaxCalculationBottomSheet(Inputs inputs, TaxSheetSettings settings,
    QList<core::Country> catalogue, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_in(std::move(inputs)), m_settings(std::move(settings)),
      m_catalogue(std::move(catalogue)), m_context(context)
{
    setObjectName(QStringLiteral("tax-calculation-sheet"));
    m_currency = baseCurrency(m_settings.baseCurrencyCode, m_catalogue);
    const QString &code = m_settings.countryCode;
    // The period starts as the year, by the calendar service's reckoning, that holds the report
    // date.
    m_start = Calendar::getFirstDayOfYear(m_in.reportDate);
    m_end = Calendar::getLastDayOfYear(m_in.reportDate);
    m_allowance = TaxBracketUtility::getIndividualNoBooksAllowancePercent(code);
    m_notes = TaxBracketUtility::presumptiveNotes(code);
    m_flatRate = TaxBracketUtility::getIndividualFlatRate(code);
    // A country with a flat rate for individuals starts on that method, the others on brackets.
    m_inputs.calculationMethod
        = m_flatRate ? IndividualCalculationMethod::flatRate : IndividualCalculationMethod::brackets;
    // Rates come as fractions and the fields hold whole percentages, so 0.5 becomes 50. Without an
    // allowance the field still gets a starting value of 50, and the flat rate below starts from
    // 10 in the same way.
    m_inputs.standardDeductionPercent = m_allowance ? plain(*m_allowance * 100, 0) : QStringLiteral("50");
    m_inputs.corporateRatePercent = plain(TaxBracketUtility::getCorporateTaxRate(code) * 100, 0);
    m_inputs.individualFlatRatePercent = plain(m_flatRate.value_or(0.1) * 100, 0);
    // Needs the country code in m_settings, and must come before recalculate(), which reads the
    // bracket rows.
    loadBrackets();
    const PeriodTotals totals = periodTotals(m_in.payments, m_in.propertyLogs, m_start, m_end);
    m_inputs.totalIncome = totals.incomeText();
    m_inputs.propertyExpenses = totals.propertyExpensesText();

    m_box = new QVBoxLayout(this);
    m_box->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_box->addWidget(m_scroll, 1);
    // rebuild() shows figures from m_result, so they are worked out first.
    recalculate();
    rebuild();
}

// Opens the sheet in a modal and returns the modal. The modal's own scrolling is turned off
// because the sheet scrolls its content itself and keeps its action buttons below the scrolled
// part.
core::CraftedModal *TaxCalculationBottomSheet::show(QWidget *page, Inputs inputs, TaxSheetSettings settings,
    QList<core::Country> catalogue, const routing::PageContext &context)
{
    auto *sheet = new TaxCalculationBottomSheet(
        std::move(inputs), std::move(settings), std::move(catalogue), context);
    sheet->setMinimumHeight(480);
    core::CraftedWorkflowOptions options;
    options.title = context.text(QStringLiteral("taxCalculation"));
    options.titleIcon = core::ModalTitleIcon {0xea5f, std::nullopt, std::nullopt};
    options.wrapContentWithScroll = false;
    return core::showCraftedWorkflowModal(page, sheet, options);
}

QString TaxCalculationBottomSheet::money(double amount) const
{
    return formatTaxMoney(amount, m_currency);
}

// Works out m_result from the input texts and refreshes the totals on screen. It makes no widgets,
// so it can run on each keystroke without taking the field away from the user. Rows that appear or
// vanish need rebuild() as well.
void TaxCalculationBottomSheet::recalculate()
{
    m_result = calculateTax(
        m_inputs, [this](double v) { return money(v); }, m_context.text(QStringLiteral("noTaxPayable")));
    // A label is null when the form has no such row, as with the standard deduction under the
    // itemized method.
    auto set = [this](QLabel *label, double value, bool expense) {
        if (label)
            label->setText((expense ? QStringLiteral("- ") : QString()) + money(value));
    };
    set(m_additionalLabel, m_result.additionalExpensesTotal, true);
    set(m_standardLabel, m_result.totalDeductions, true);
    set(m_taxableLabel, m_result.taxableIncome, false);
}

// Sums payments and logs again for the new period. This replaces the income and property expenses,
// including figures typed by hand. The rebuild is needed because the fields copy their text only
// when they are made.
void TaxCalculationBottomSheet::setPeriod(const core::DateTime &start, const core::DateTime &end)
{
    m_start = start;
    m_end = end;
    const PeriodTotals totals = periodTotals(m_in.payments, m_in.propertyLogs, m_start, m_end);
    m_inputs.totalIncome = totals.incomeText();
    m_inputs.propertyExpenses = totals.propertyExpensesText();
    recalculate();
    rebuild();
}

// Switches between the form and the preview. The preview's figures are worked out afresh on the
// way in; on the way back the form is made from the same inputs, so nothing typed is lost.
void TaxCalculationBottomSheet::setPreview(bool preview)
{
    if (preview)
        recalculate();
    // Looked up before rebuild() replaces the focused button. Focus outside the sheet is left
    // where it is.
    const QWidget *focus = QApplication::focusWidget();
    const bool focusedHere = focus && isAncestorOf(focus);
    m_preview = preview;
    rebuild();
    // The next step's button: Generate PDF in the preview, Calculate in the form.
    if (focusedHere)
        if (auto *next = m_actions->findChild<QWidget *>(
                preview ? QStringLiteral("tax-generate") : QStringLiteral("tax-calculate")))
            next->setFocus(Qt::TabFocusReason);
}

// Going back to the defaults loads the country's brackets again and drops custom edits. Going to
// custom keeps the rows on show as the starting point and fills in their slice taxes. The flag is
// set first because updateCustomBracketCalculations() returns at once while the defaults are in
// use.
void TaxCalculationBottomSheet::setUseDefaultBrackets(bool useDefault)
{
    m_inputs.useDefaultBrackets = useDefault;
    if (useDefault)
        loadBrackets();
    else
        updateCustomBracketCalculations();
    recalculate();
    rebuild();
}

// Makes a wrapping label in the theme's secondary text colour. A variant colour of 0 counts as not
// set, and the normal text colour is used.
QLabel *TaxCalculationBottomSheet::muted(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    QPalette p = label->palette();
    const ColorScheme &s = m_context.theme().scheme;
    p.setColor(QPalette::WindowText, QColor::fromRgba(s.onSurfaceVariant ? s.onSurfaceVariant : s.onSurface));
    label->setPalette(p);
    return label;
}

// Frames the children under a bold title, in the order given. The layout makes them children of
// the frame, so they go when the card goes. The title's key also forms the object name, as in
// "tax-card-taxPeriod".
QWidget *TaxCalculationBottomSheet::card(const QString &titleKey, char32_t, const QList<QWidget *> &children)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("tax-card-") + titleKey);
    frame->setFrameShape(QFrame::StyledPanel);
    auto *box = new QVBoxLayout(frame);
    box->setContentsMargins(16, 12, 16, 14);
    box->setSpacing(8);
    auto *title = new QLabel(m_context.text(titleKey));
    title->setFont(m_context.theme().text.titleMedium.withWeight(700).font());
    title->setWordWrap(true);
    box->addWidget(title);
    for (QWidget *child : children)
        box->addWidget(child);
    return frame;
}

// Makes a labelled field bound to the text that value points at: each change is written there and
// the tax is worked out again. The pointer is kept by the handler, so it must outlive the row; the
// callers pass members of m_inputs. With percent set the field takes digits and ends in a % sign,
// otherwise it is formatted as money and ends in the currency symbol.
QWidget *TaxCalculationBottomSheet::editableRow(
    const QString &labelKey, QString *value, bool percent, const QString &prefix, const QString &name)
{
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(m_context.text(labelKey) + QLatin1Char(':'));
    label->setWordWrap(true);
    h->addWidget(label, 1);
    if (!prefix.isEmpty())
        h->addWidget(new QLabel(prefix));
    QLineEdit *field = numberField(*value, m_context.text(labelKey), name);
    field->setFont(m_context.theme().text.bodyLarge.withWeight(600).font());
    field->setMaximumWidth(200);
    // Ties the label to the field, so that the label describes it to assistive tools.
    label->setBuddy(field);
    if (percent) {
        // Digits only.
        connect(field, &QLineEdit::textEdited, field, [field](const QString &text) {
            QString digits;
            for (QChar c : text)
                if (c.isDigit())
                    digits.append(c);
            // Setting the text emits textChanged but not textEdited, so this filter does not call
            // itself. Typing "12a" leaves "12" in the field.
            if (digits != text)
                field->setText(digits);
        });
    } else {
        formatAsMoney(field);
    }
    // textChanged rather than textEdited, so that text rewritten by code reaches the inputs too.
    connect(field, &QLineEdit::textChanged, this, [this, value](const QString &text) {
        *value = text;
        recalculate();
    });
    h->addWidget(field);
    auto *suffix = new QLabel(percent ? QStringLiteral("%") : m_currency.symbol);
    h->addWidget(suffix);
    return row;
}

// Makes a read-only row of label and amount. An expense is shown with a leading "- " although its
// value is passed as a positive number. When valueLabel is given it receives the amount's label,
// which lets recalculate() update the figure without a rebuild.
QWidget *TaxCalculationBottomSheet::summaryRow(
    const QString &labelKey, double value, bool expense, bool bold, QLabel **valueLabel, const QString &name)
{
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(m_context.text(labelKey) + QLatin1Char(':'));
    label->setWordWrap(true);
    if (bold)
        label->setFont(m_context.theme().text.bodyLarge.withWeight(700).font());
    h->addWidget(label, 1);
    auto *shown = new QLabel((expense ? QStringLiteral("- ") : QString()) + money(value));
    shown->setObjectName(name);
    shown->setFont(m_context.theme().text.bodyLarge.withWeight(700).font());
    if (bold) {
        QPalette p = shown->palette();
        p.setColor(QPalette::WindowText, QColor::fromRgba(m_context.theme().scheme.primary));
        shown->setPalette(p);
    }
    h->addWidget(shown);
    if (valueLabel)
        *valueLabel = shown;
    return row;
}

// Makes a row of buttons of which one is checked; ids are positions in options, starting at 0. The
// row does not track its own state: current is fixed when it is made, so choose must lead to a
// rebuild, as the callers' handlers do.
QWidget *TaxCalculationBottomSheet::toggle(const QList<std::pair<QString, char32_t>> &options, int current,
    std::function<void(int)> choose, const QString &name)
{
    auto *row = new QWidget;
    row->setObjectName(name);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    h->addStretch(1);
    // A button group is exclusive by default, so checking one button releases the other.
    auto *group = new QButtonGroup(row);
    for (int i = 0; i < options.size(); ++i) {
        auto *button = new QPushButton(buttonText(m_context.text(options[i].first)));
        button->setObjectName(name + QLatin1Char('-') + options[i].first);
        button->setCheckable(true);
        button->setChecked(i == current);
        group->addButton(button, i);
        h->addWidget(button);
    }
    h->addStretch(1);
    connect(group, &QButtonGroup::idClicked, this, [choose = std::move(choose), current](int id) {
        // A click on the option already in force would only rebuild the form for nothing.
        if (id != current)
            choose(id);
    });
    return row;
}

// Lists the additional expenses with their edit and remove buttons, and ends with the add button.
// Changes go into m_inputs and are followed by recalculate() and rebuild(), which makes this card
// again.
QWidget *TaxCalculationBottomSheet::expensesCard()
{
    QList<QWidget *> children;
    if (m_inputs.additionalExpenses.isEmpty()) {
        QLabel *none = muted(m_context.text(QStringLiteral("noAdditionalExpensesAdded")));
        none->setAlignment(Qt::AlignCenter);
        children.append(none);
    }
    for (int i = 0; i < m_inputs.additionalExpenses.size(); ++i) {
        // A copy, not a reference: the handlers below run later, when the list may have changed.
        const AdditionalExpense expense = m_inputs.additionalExpenses[i];
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto *description = new QLabel(expense.description);
        description->setWordWrap(true);
        h->addWidget(description, 1);
        auto *amount = new QLabel(money(expense.amount));
        amount->setFont(m_context.theme().text.bodyLarge.withWeight(700).font());
        h->addWidget(amount);
        auto *edit = new QPushButton(buttonText(m_context.text(QStringLiteral("edit"))));
        edit->setObjectName(QStringLiteral("tax-expense-edit-%1").arg(i));
        edit->setAccessibleName(
            m_context.text(QStringLiteral("taxEditExpense")) + QLatin1Char(' ') + expense.description);
        h->addWidget(edit);
        auto *remove = new QPushButton(QStringLiteral("\u2715"));
        remove->setObjectName(QStringLiteral("tax-expense-remove-%1").arg(i));
        remove->setAccessibleName(
            m_context.text(QStringLiteral("taxRemoveExpense")) + QLatin1Char(' ') + expense.description);
        remove->setFixedWidth(36);
        h->addWidget(remove);
        QPointer<TaxCalculationBottomSheet> self(this);
        connect(edit, &QPushButton::clicked, this, [self, expense]() -> QCoro::Task<> {
            // Made apart from its await: GCC 12 may destroy a temporary of an awaited expression twice.
            QCoro::Task<std::optional<AdditionalExpense>> dialog
                = showAddEditExpenseDialog(self, self->m_context, expense,
                    self->m_currency.symbol.isEmpty() ? self->m_currency.code
                                                      : self->m_settings.baseCurrencyCode);
            std::optional<AdditionalExpense> edited = co_await std::move(dialog);
            if (!self || !edited)
                co_return;
            // The entry is found by id rather than by row number. The dialog gives its result a
            // new id, so the replaced entry no longer answers to the old one; the rebuild that
            // follows makes buttons that know the new id.
            for (AdditionalExpense &e : self->m_inputs.additionalExpenses)
                if (e.id == expense.id)
                    e = *edited;
            self->recalculate();
            self->rebuild();
        });
        // Captures the id alone, so the right entry goes even if positions have shifted.
        connect(remove, &QPushButton::clicked, this, [this, id = expense.id] {
            m_inputs.additionalExpenses.removeIf([&](const AdditionalExpense &e) { return e.id == id; });
            recalculate();
            rebuild();
        });
        children.append(row);
    }
    auto *add = new QPushButton(buttonText(m_context.text(QStringLiteral("addExpense"))));
    add->setObjectName(QStringLiteral("tax-add-expense"));
    QPointer<TaxCalculationBottomSheet> self(this);
    connect(add, &QPushButton::clicked, this, [self]() -> QCoro::Task<> {
        QCoro::Task<std::optional<AdditionalExpense>> dialog = showAddEditExpenseDialog(
            self, self->m_context, std::nullopt, self->m_settings.baseCurrencyCode);
        std::optional<AdditionalExpense> added = co_await std::move(dialog);
        if (!self || !added)
            co_return;
        // New expenses go to the end of the list, which is also the order on screen.
        self->m_inputs.additionalExpenses.append(*added);
        self->recalculate();
        self->rebuild();
    });
    auto *footer = new QWidget;
    auto *h = new QHBoxLayout(footer);
    h->setContentsMargins(0, 0, 0, 0);
    h->addStretch(1);
    h->addWidget(add);
    children.append(footer);
    return card(QStringLiteral("additionalGeneralExpenses"), 0xe8b0, children);
}

// Builds the input form from m_inputs and m_result. Which rows appear depends on the owner type,
// the deduction and calculation methods and the country's rules, so a handler that changes one of
// these has to rebuild. It also renews the label pointers that recalculate() writes to.
QWidget *TaxCalculationBottomSheet::buildForm()
{
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setSpacing(12);
    const bool individual = m_inputs.ownerType == OwnerType::individual;

    core::CraftedDatePickerOptions period;
    // The picker is made with the current period, so it still shows the chosen range after the
    // rebuild that setPeriod() causes.
    period.selectedRange = core::DateRange {m_start, m_end};
    period.label = m_context.text(QStringLiteral("selectTaxPeriod"));
    period.firstDate = core::DateTime::localMidnight(QDate(2000, 1, 1));
    period.lastDate = core::DateTime::localMidnight(QDate(2100, 1, 1));
    period.onRangeSelected = [this](core::DateRange range) { setPeriod(range.start, range.end); };
    auto *picker = core::CraftedDatePicker::range(period);
    picker->setObjectName(QStringLiteral("tax-period"));
    v->addWidget(card(QStringLiteral("taxPeriod"), 0xe916, {picker}));

    v->addWidget(card(QStringLiteral("taxpayerType"), 0xe7fd,
        {toggle(
            {{QStringLiteral("individual"), 0xe7fd}, {QStringLiteral("corporate"), 0xe0af}},
            individual ? 0 : 1,
            [this](int id) {
                // Only the owner type changes; the methods and rates chosen for an individual stay
                // in m_inputs and are back when the user returns.
                m_inputs.ownerType = id == 0 ? OwnerType::individual : OwnerType::corporate;
                recalculate();
                rebuild();
            },
            QStringLiteral("tax-owner-type"))}));

    QList<QWidget *> income;
    income.append(editableRow(QStringLiteral("totalYearlyIncome"), &m_inputs.totalIncome, false, QString(),
        QStringLiteral("tax-total-income")));
    // Deduction methods apply to individuals only; a corporate owner goes straight on to the
    // expenses.
    if (individual) {
        auto *section = new QWidget;
        auto *sv = new QVBoxLayout(section);
        sv->setContentsMargins(0, 4, 0, 4);
        auto *heading = new QLabel(m_context.text(QStringLiteral("expenseDeductionMethod")));
        heading->setFont(m_context.theme().text.titleSmall.withWeight(700).font());
        sv->addWidget(heading);
        auto *h = new QHBoxLayout;
        const bool standard = m_inputs.deductionMethod == DeductionMethod::standard;
        h->addWidget(muted(m_context.text(standard ? QStringLiteral("applyStandardDeductionNoBooks")
                                                   : QStringLiteral("deductActualRecordedExpenses"))),
            1);
        // The choice is offered only where the country has an allowance for individuals without
        // books. Elsewhere a note says that expenses are itemized.
        if (m_allowance) {
            h->addWidget(toggle(
                {{QStringLiteral("itemized"), 0}, {QStringLiteral("standard"), 0}}, standard ? 1 : 0,
                [this](int id) {
                    m_inputs.deductionMethod
                        = id == 1 ? DeductionMethod::standard : DeductionMethod::itemized;
                    recalculate();
                    rebuild();
                },
                QStringLiteral("tax-deduction-method")));
        } else {
            h->addWidget(muted(m_context.text(QStringLiteral("itemizedOnly"))));
        }
        sv->addLayout(h);
        if (m_allowance && standard)
            sv->addWidget(editableRow(QStringLiteral("standardRate"), &m_inputs.standardDeductionPercent,
                true, QString(), QStringLiteral("tax-standard-rate")));
        // The country's notes are shown with the standard method, or where there is no allowance.
        // They are left out when an allowance exists but the user itemizes.
        if (m_notes && (!m_allowance || standard))
            sv->addWidget(muted(*m_notes));
        income.append(section);
    }
    income.append(editableRow(QStringLiteral("propertyExpenses"), &m_inputs.propertyExpenses, false,
        QStringLiteral("-"), QStringLiteral("tax-property-expenses")));
    // summaryRow() fills a plain pointer, which is then copied into the member. The same variable
    // serves the three rows in turn, so each copy must be made before the next call.
    QLabel *label = nullptr;
    income.append(summaryRow(QStringLiteral("additionalExpenses"), m_result.additionalExpensesTotal, true,
        false, &label, QStringLiteral("tax-additional-total")));
    m_additionalLabel = label;
    // Cleared first, because this row exists only for an individual on the standard deduction.
    // Otherwise recalculate() would go on writing to a label of the previous form.
    m_standardLabel = nullptr;
    if (individual && m_inputs.deductionMethod == DeductionMethod::standard) {
        income.append(summaryRow(QStringLiteral("standardDeduction"), m_result.totalDeductions, true, false,
            &label, QStringLiteral("tax-standard-deduction")));
        m_standardLabel = label;
    }
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    income.append(line);
    // The taxable income closes the card as its result, so it alone is bold and in the primary
    // colour.
    income.append(summaryRow(QStringLiteral("taxableIncome"), m_result.taxableIncome, false, true, &label,
        QStringLiteral("tax-taxable-income")));
    m_taxableLabel = label;
    v->addWidget(card(QStringLiteral("incomeAndExpenses"), 0xe227, income));
    v->addWidget(expensesCard());

    // An individual chooses between brackets and a flat rate, and only the chosen method's inputs
    // are built. A corporate owner has just the one rate.
    if (individual) {
        QList<QWidget *> method;
        const bool flat = m_inputs.calculationMethod == IndividualCalculationMethod::flatRate;
        method.append(toggle(
            {{QStringLiteral("taxBrackets"), 0}, {QStringLiteral("flatRate"), 0}}, flat ? 1 : 0,
            [this](int id) {
                m_inputs.calculationMethod
                    = id == 1 ? IndividualCalculationMethod::flatRate : IndividualCalculationMethod::brackets;
                recalculate();
                rebuild();
            },
            QStringLiteral("tax-method")));
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        method.append(divider);
        if (flat) {
            if (m_notes && m_flatRate)
                method.append(muted(*m_notes));
            method.append(editableRow(QStringLiteral("flatTaxRate"), &m_inputs.individualFlatRatePercent,
                true, QString(), QStringLiteral("tax-flat-rate")));
        } else {
            method.append(bracketsSection());
        }
        v->addWidget(card(QStringLiteral("taxCalculationMethod"), 0xea5f, method));
    } else {
        v->addWidget(card(QStringLiteral("corporateTaxRate"), 0xe0af,
            {muted(m_context.text(QStringLiteral("corporateTaxInfo"))),
                editableRow(QStringLiteral("flatTaxRate"), &m_inputs.corporateRatePercent, true, QString(),
                    QStringLiteral("tax-corporate-rate"))}));
    }
    // Takes up the spare height, so the cards keep to the top when the form is shorter than the
    // sheet.
    v->addStretch(1);
    return content;
}

// Builds the read-only result page from m_result. The gross income is the exception: it is parsed
// from the input text. setPreview() runs recalculate() before this, so the figures match the form.
QWidget *TaxCalculationBottomSheet::buildPreview()
{
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setSpacing(12);
    const double income = parseCurrency(m_inputs.totalIncome);
    // Makes one line of the preview. Its text can be selected with the mouse, so a figure can be
    // copied.
    auto tile = [this](const QString &text, bool bold, std::optional<QRgb> color, const QString &name) {
        auto *label = new QLabel(text);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (bold)
            label->setFont(m_context.theme().text.titleMedium.withWeight(700).font());
        if (color) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, QColor::fromRgba(*color));
            label->setPalette(p);
        }
        return label;
    };
    QList<QWidget *> summary;
    summary.append(tile(m_context.text(QStringLiteral("grossIncome")) + QStringLiteral(": ") + money(income),
        false, std::nullopt, QStringLiteral("tax-preview-gross")));
    // Without deductions the line is dropped rather than shown as zero.
    if (m_result.totalDeductions > 0)
        summary.append(tile(QStringLiteral("- ") + m_context.text(QStringLiteral("totalDeductedExpenses"))
                + QStringLiteral(": ") + money(m_result.totalDeductions),
            false, std::nullopt, QStringLiteral("tax-preview-deductions")));
    summary.append(tile(m_context.text(QStringLiteral("taxableIncome")) + QStringLiteral(": ")
            + money(m_result.taxableIncome),
        true, std::nullopt, QStringLiteral("tax-preview-taxable")));
    v->addWidget(card(QStringLiteral("incomeAndExpensesSummary"), 0xe227, summary));
    v->addWidget(card(QStringLiteral("appliedFormula"), 0xe24a,
        {tile(m_result.appliedFormula, false, std::nullopt, QStringLiteral("tax-preview-formula"))}));
    v->addWidget(card(QStringLiteral("calculatedTax"), 0xe90e,
        {tile(money(m_result.calculatedTax), true, m_context.theme().scheme.error,
            QStringLiteral("tax-preview-tax"))}));
    // Net income is what remains of the gross after deductions and tax: 100,000 with 50,000
    // deducted and 9,000 of tax leaves 41,000.
    v->addWidget(card(QStringLiteral("netIncomeAfterTax"), 0xe850,
        {tile(money(income - m_result.totalDeductions - m_result.calculatedTax), true, std::nullopt,
            QStringLiteral("tax-preview-net"))}));
    v->addStretch(1);
    return content;
}

// Builds the panel below the scroll area for the current mode: one button to calculate in the
// form, or edit and generate in the preview. Each rebuild() makes it again, so m_preview and
// m_generating must be set beforehand.
QWidget *TaxCalculationBottomSheet::buildActions()
{
    auto *panel = new QWidget;
    auto *h = new QHBoxLayout(panel);
    h->setContentsMargins(12, 8, 12, 12);
    if (!m_preview) {
        auto *calculate = new QPushButton(buttonText(m_context.text(QStringLiteral("calculateAndPreview"))));
        calculate->setObjectName(QStringLiteral("tax-calculate"));
        calculate->setDefault(true);
        connect(calculate, &QPushButton::clicked, this, [this] { setPreview(true); });
        h->addWidget(calculate, 1);
    } else {
        auto *edit = new QPushButton(buttonText(m_context.text(QStringLiteral("edit"))));
        edit->setObjectName(QStringLiteral("tax-edit"));
        connect(edit, &QPushButton::clicked, this, [this] { setPreview(false); });
        auto *pdf = new QPushButton(buttonText(m_context.text(QStringLiteral("generatePDF"))));
        pdf->setObjectName(QStringLiteral("tax-generate"));
        // Disabled while a report is on its way; generate() rebuilds after setting the flag to get
        // this effect.
        pdf->setEnabled(!m_generating);
        connect(pdf, &QPushButton::clicked, this, [this] { generate(); });
        h->addWidget(edit, 1);
        h->addWidget(pdf, 1);
    }
    return panel;
}

// Replaces the content and the action panel with new ones made from the current state, and carries
// over the scroll position and the focus. Call it after the state has changed. Widget pointers
// taken from the old content should not be used afterwards.
void TaxCalculationBottomSheet::rebuild()
{
    // Read before the old content is taken out, since the scroll bar follows whatever content is
    // set.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // The control with the focus is made again: the focus goes to its new self.
    const std::optional<LeaseFocusMark> focused = leaseFocusMark(this);
    QWidget *content = m_preview ? buildPreview() : buildForm();
    // Taken out first because setWidget() deletes the widget it replaces at once. Many rebuilds
    // start from a click on a control inside that content, which must outlive its own signal;
    // deleteLater() waits for the event loop.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(content);
    if (old) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // There is no panel yet on the first call, from the constructor. Later the old one may hold
    // the very button that was clicked, so it too is deleted later.
    if (m_actions) {
        m_box->removeWidget(m_actions);
        m_actions->hide();
        m_actions->deleteLater();
    }
    m_actions = buildActions();
    m_box->addWidget(m_actions);
    // Comes after both parts are in place, so a control in the content or in the panel can be
    // found.
    leaseRestoreFocus(focused, this);
    // The scroll bar's range depends on the layout of the new content, which is not settled yet. A
    // value set now could be cut to a range that is too small, so it is set on the next turn of
    // the event loop.
    QTimer::singleShot(0, m_scroll, [scroll = QPointer<QScrollArea>(m_scroll), scrolled] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(scrolled);
    });
}

// Builds the report request, waits, closes the modal and then hands the request to the caller. The
// flag turns away a second call during the wait, and the rebuild shows the button as disabled.
void TaxCalculationBottomSheet::generate()
{
    if (m_generating)
        return;
    m_generating = true;
    rebuild();
    recalculate();
    // Made before the wait, so the report holds the figures as they were at the click.
    TaxReportRequest request
        = buildTaxReportRequest(m_inputs, m_result, m_start, m_end, m_settings.countryCode);
    QPointer<TaxCalculationBottomSheet> self(this);
    QTimer::singleShot(generateDelayMs, this, [self, request = std::move(request)] {
        if (!self)
            return;
        // Closing the sheet during the wait abandons the report.
        core::CraftedModal *modal = core::CraftedModal::of(self);
        if (modal && modal->isClosing())
            return;
        // Copied out of the sheet before the modal is closed, so that the call below does not
        // depend on the sheet still being there.
        auto onGenerate = self->m_in.onGenerate;
        if (modal)
            modal->pop();
        if (onGenerate)
            onGenerate(request);
        // Closing the modal or the callback may have destroyed the sheet, so the flag is cleared
        // only if it still exists.
        if (self)
            self->m_generating = false;
    });
}

// Asks for an expense in a modal and returns it, or nothing when the user backs out. Given an
// expense it edits, otherwise it adds. The parameters are taken by value because this is a
// coroutine: they live in its frame and stay valid while it waits for the answer.
QCoro::Task<std::optional<AdditionalExpense>> TaxCalculationBottomSheet::showAddEditExpenseDialog(
    QWidget *context, routing::PageContext texts, std::optional<AdditionalExpense> expense,
    QString currencyCode)
{
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("tax-expense-dialog"));
    auto *v = new QVBoxLayout(form);
    auto *descriptionLabel = new QLabel(texts.text(QStringLiteral("description")));
    auto *description = new QLineEdit(expense ? expense->description : QString());
    description->setObjectName(QStringLiteral("tax-expense-description"));
    description->setPlaceholderText(texts.text(QStringLiteral("expenseDescription")));
    description->setAccessibleName(texts.text(QStringLiteral("description")));
    descriptionLabel->setBuddy(description);
    auto *descriptionError = new QLabel;
    descriptionError->setObjectName(QStringLiteral("tax-expense-description-error"));
    auto *amountLabel = new QLabel(texts.text(QStringLiteral("amount")));
    auto *amountRow = new QHBoxLayout;
    // An existing amount is written with its cents, so 1234.5 comes back as 1234.50 and is not
    // rounded by opening the dialog.
    auto *amount = new QLineEdit(expense ? amountFieldText(expense->amount) : QString());
    amount->setObjectName(QStringLiteral("tax-expense-amount"));
    amount->setAccessibleName(texts.text(QStringLiteral("amount")));
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    formatAsMoney(amount);
    amountLabel->setBuddy(amount);
    amountRow->addWidget(amount, 1);
    amountRow->addWidget(new QLabel(currencyCode));
    auto *amountError = new QLabel;
    amountError->setObjectName(QStringLiteral("tax-expense-amount-error"));
    // Both messages start hidden and appear only after a failed confirm.
    for (QLabel *error : {descriptionError, amountError}) {
        QPalette p = error->palette();
        p.setColor(QPalette::WindowText, QColor::fromRgba(texts.theme().scheme.error));
        error->setPalette(p);
        error->hide();
    }
    v->addWidget(descriptionLabel);
    v->addWidget(description);
    v->addWidget(descriptionError);
    v->addWidget(amountLabel);
    v->addLayout(amountRow);
    v->addWidget(amountError);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(buttonText(texts.text(QStringLiteral("cancel"))));
    cancel->setObjectName(QStringLiteral("tax-expense-cancel"));
    auto *confirm
        = new QPushButton(buttonText(texts.text(expense ? QStringLiteral("save") : QStringLiteral("add"))));
    confirm->setObjectName(QStringLiteral("tax-expense-confirm"));
    confirm->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    v->addLayout(buttons);

    core::CraftedWorkflowOptions options;
    options.maxWidth = 480;
    options.title = texts.text(
        expense ? QStringLiteral("editAdditionalExpense") : QStringLiteral("addAdditionalExpense"));
    core::CraftedModal *modal = core::showCraftedWorkflowModal(context, form, options);
    // The button handlers go through a guarded pointer, which turns null if the modal is
    // destroyed.
    QPointer<core::CraftedModal> guard(modal);
    // Closes without a result, which ends the wait below with no answer.
    QObject::connect(cancel, &QPushButton::clicked, form, [guard] {
        if (guard)
            guard->pop();
    });
    // Checks both fields and closes only when both pass, so two mistakes are reported together and
    // the dialog stays open. The captures are copies, as the handler runs after this call has been
    // suspended.
    QObject::connect(confirm, &QPushButton::clicked, form, [=] {
        const QString text = description->text().trimmed();
        const double value = parseCurrency(amount->text());
        std::optional<QString> descriptionKey, amountKey;
        if (text.isEmpty())
            descriptionKey = QStringLiteral("descriptionCannotBeEmpty");
        // An empty amount gets its own message; a zero or negative one is reported as invalid. A
        // description made only of spaces counts as empty.
        if (amount->text().trimmed().isEmpty())
            amountKey = QStringLiteral("amountCannotBeEmpty");
        else if (value <= 0)
            amountKey = QStringLiteral("invalidAmount");
        // Set on each attempt, so a message disappears once its field has been put right.
        descriptionError->setText(descriptionKey ? texts.text(*descriptionKey) : QString());
        descriptionError->setVisible(descriptionKey.has_value());
        amountError->setText(amountKey ? texts.text(*amountKey) : QString());
        amountError->setVisible(amountKey.has_value());
        if (descriptionKey || amountKey || !guard)
            return;
        // The result travels through the modal as a map. It gets a fresh id for an edit as well as
        // for a new expense, so callers must match an edited entry by the id they had before.
        QVariantMap result {{QStringLiteral("description"), text}, {QStringLiteral("amount"), value},
            {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)}};
        guard->pop(result);
    });
    description->setFocus();
    // Suspends here until the modal is closed; the lines above have already shown it and connected
    // its buttons.
    const std::optional<QVariant> answer = co_await modal->result();
    if (!answer)
        co_return std::nullopt;
    // Reads back the keys that the confirm handler wrote, so the two places must use the same
    // names.
    const QVariantMap map = answer->toMap();
    co_return AdditionalExpense {map.value(QStringLiteral("description")).toString(),
        map.value(QStringLiteral("amount")).toDouble(), map.value(QStringLiteral("id")).toString()};
}

} // namespace tax
