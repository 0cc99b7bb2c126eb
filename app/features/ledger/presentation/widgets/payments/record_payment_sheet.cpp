/*
 * Shows the sheet in which a rental payment is recorded or adjusted and returns the confirmed
 * record as a coroutine result. showRecordRentalPayment loads the finance ledger where it is
 * needed, opens the state and puts the sheet into a modal. The cards in the sheet change m_state
 * and then queue a refresh, which builds the sections anew from that state; the amount editor and
 * the footer stay across such rebuilds. Confirming asks the state for a record and emits it, and a
 * modal closed without one gives nullopt.
 */
#include "features/ledger/presentation/widgets/payments/record_payment_sheet.h"

#include "features/ledger/presentation/widgets/payments/payment_icons.h"

#include "core/app_exception.h"
#include "core/currency_input_formatter.h"
#include "core/due_date_utils.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "features/lease/domain/queries/contract_finance_query.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/ledger/presentation/widgets/payments/contract_ledger_parts.h"
#include "features/ledger/presentation/widgets/payments/payment_workflow.h"
#include "features/ledger/presentation/widgets/payments/rental_finance_components.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_layout.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace lease {

namespace {

// The label is made without a parent; the layout or section it is added to has to take it over.
QLabel *sheetText(const QString &text, core::StyleOf style, core::ColorOf color)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    core::followTextLook(label, std::move(style), std::move(color));
    return label;
}

// Two cards side by side from `threshold` wide, else stacked.
QWidget *pair(QWidget *a, QWidget *b, int threshold)
{
    auto *columns = new PaymentWorkflowColumns({a, b}, 4, 4);
    columns->setThreshold(threshold);
    return columns;
}

} // namespace

// Builds either a single message, when nothing is outstanding, or the scrolling sections with a
// footer of error, balance and button. The translations are held by pointer, so they must outlive
// the sheet or be replaced when the language changes.
RecordRentalPaymentSheet::RecordRentalPaymentSheet(
    RecordRentalPaymentState state, RentalViewContext texts, QWidget *parent)
    : QWidget(parent), m_state(std::move(state)), m_translations(&texts.texts.get()),
      m_settings(texts.settings)
{
    setObjectName(QStringLiteral("record-payment-sheet"));
    // Made once as a hidden child of the sheet. The partial payment card borrows it while it is
    // open, so the typed text and the cursor survive a rebuild.
    m_amount = new QLineEdit(this);
    m_amount->setObjectName(QStringLiteral("received-amount"));
    m_amount->hide();
    m_amount->setText(m_state.amountInput());
    // This signal comes from the user's typing and not from setText, so the corrected text written
    // back below does not call the handler again.
    connect(m_amount, &QLineEdit::textEdited, this, [this](const QString &text) {
        // The formatter gets the last accepted text next to the new one, so the state must still
        // hold the old input at this point.
        const auto formatted = core::CurrencyInputFormatter::formatEditUpdate(
            core::TextEditValue::withCursor(m_state.amountInput(), int(m_state.amountInput().size())),
            core::TextEditValue::withCursor(text, m_amount->cursorPosition()));
        // Text that is already well formed is left alone, since setting it would move the cursor.
        if (formatted.text != text) {
            m_amount->setText(formatted.text);
            m_amount->setCursorPosition(std::max(0, formatted.selectionExtent));
        }
        m_state.setAmountInput(formatted.text);
        // Only the footer is brought up to date here; a full refresh on each keystroke would
        // replace the field being typed in.
        refreshFooter();
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Leaves before the sections and the footer are made, which is why refresh and refreshFooter
    // first test for their widgets.
    if (m_state.outstanding().isEmpty()) {
        auto *done = sheetText(
            context().text(QStringLiteral("contractDurationCompleted")),
            [](const Theme &t) { return t.text.bodyMedium; },
            [](const Theme &t) { return t.scheme.onSurface; });
        done->setObjectName(QStringLiteral("record-payment-completed"));
        layout->addWidget(done);
        // The language handler at the end of the constructor is not reached on this path, so the
        // message needs its own.
        connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, done, [this, done] {
            m_translations = &LocaleSettings::instance().current();
            done->setText(context().text(QStringLiteral("contractDurationCompleted")));
        });
        return;
    }
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("record-payment-sections"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Its controls take the focus and scroll it along; the area itself is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_sections = new QVBoxLayout(m_content);
    m_sections->setContentsMargins(0, 0, 0, 0);
    m_sections->setSpacing(10);
    scroll->setWidget(m_content);
    // The stretch gives spare height to the sections, while the error, the balance and the button
    // stay in view below the scroll area.
    layout->addWidget(scroll, 1);

    m_error = sheetText(
        QString(), [](const Theme &t) { return t.text.bodySmall.withWeight(600); },
        [](const Theme &t) { return t.scheme.error; });
    m_error->setObjectName(QStringLiteral("record-payment-error"));
    m_error->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_error);
    m_balance = sheetText(
        QString(), [](const Theme &t) { return t.text.titleSmall.withWeight(800); },
        [](const Theme &t) { return t.scheme.onSurface; });
    m_balance->setObjectName(QStringLiteral("record-payment-balance"));
    m_balance->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_balance);
    m_confirm = new QPushButton;
    m_confirm->setObjectName(QStringLiteral("record-payment-confirm"));
    retextConfirm();
    m_confirm->setMinimumHeight(46);
    connect(m_confirm, &QPushButton::clicked, this, &RecordRentalPaymentSheet::confirm);
    layout->addWidget(m_confirm);
    // Must come after the footer widgets are made: refresh places the button in the Tab order and
    // fills the labels.
    refresh();
    // A language chosen while the sheet is shown: every text again, with what was typed and chosen.
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, [this] {
        // The pointer has to move to the new translations first, because the texts below are read
        // through it.
        m_translations = &LocaleSettings::instance().current();
        retextConfirm();
        refresh();
    });
}

// The label depends on whether a stored payment is being adjusted or a new one recorded. Runs
// again after a language change.
void RecordRentalPaymentSheet::retextConfirm()
{
    m_confirm->setText(context().text(
        m_state.adjusting() ? QStringLiteral("saveChanges") : QStringLiteral("confirmPaymentAllocation")));
    m_confirm->setAccessibleName(m_confirm->text());
}

QString RecordRentalPaymentSheet::fullDate(const core::DateTime &date) const
{
    return core::EthiopianCalendarService::formatFullDate(date);
}

// Throws the sections away and builds them from m_state, carrying over the focus, the cursor and
// the Tab position. Handlers of controls inside the sections must queue this call and not make it
// directly, since it removes the control that is still sending its signal.
void RecordRentalPaymentSheet::refresh()
{
    if (!m_sections)
        return;
    // Read before the editor is moved and hidden, which takes the focus from it.
    const bool amountFocused = m_amount->hasFocus();
    const int cursor = m_amount->cursorPosition();
    // The sections made again keep their place in the Tab order, before Confirm, and the focus.
    QWidget *before = leaseTabStopBefore(m_content);
    const std::optional<LeaseFocusMark> focused = amountFocused ? std::nullopt : leaseFocusMark(m_content);
    // The amount editor outlives the field that shows it.
    if (m_amountField)
        m_amountField->setController(nullptr);
    // Back under the sheet before the old sections go: left inside the field that shows it, the
    // editor would be deleted with that field.
    m_amount->setParent(this);
    m_amount->hide();
    while (QLayoutItem *item = m_sections->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Deletion waits for the event loop, so the old section is hidden now to keep it from
            // showing beside the new one.
            w->hide();
            w->deleteLater();
        }
        // takeAt passes the layout item to the caller, and deleting it does not delete the widget
        // it held.
        delete item;
    }
    m_sections->addWidget(allocationSection());
    m_sections->addWidget(dateSection());
    for (QWidget *fee : feeSections())
        m_sections->addWidget(fee);
    m_sections->addStretch(1);
    leaseTabOrder({m_content, m_confirm}, before);
    // The new field shows the editor once laid out; the focus waits for it.
    if (amountFocused && m_state.partial()) {
        // The editor has a visible field only while a partial payment is chosen, so otherwise the
        // focus is not given back to it.
        m_amount->setFocus();
        // The text may have become shorter in the rebuild, so the old position is limited to its
        // length.
        m_amount->setCursorPosition(std::min(cursor, int(m_amount->text().size())));
    }
    leaseRestoreFocus(focused, m_content);
    refreshFooter();
}

// Changes texts in place and builds nothing, which makes it fit to run on each keystroke.
void RecordRentalPaymentSheet::refreshFooter()
{
    if (!m_balance)
        return;
    const auto &error = m_state.errorText();
    m_error->setText(error ? RefusalTexts::shown(context().texts, *error) : QString());
    m_error->setVisible(error.has_value());
    // Amounts are kept in minor units and divided by 100 for display: 125050 is shown as 1250.50,
    // in whatever form rentalMoney gives it.
    m_balance->setText(context().text(QStringLiteral("remainingBalance")) + QStringLiteral(": ")
        + rentalMoney(context(), double(m_state.balanceRemainingMinor()) / 100));
    // The typed amount can turn a partial payment into one that completes the period, so the
    // card's title and detail have to follow it between rebuilds.
    if (auto *card = qobject_cast<PaymentChoiceCard *>(m_partialCard.data())) {
        card->setTitle(context().text(m_state.partialChoiceTitleKey()));
        card->setDetail(context().text(m_state.completesPartialPeriod()
                ? QStringLiteral("completePeriodPaymentDescription")
                : QStringLiteral("partialPaymentDescription")));
    }
}

// Builds the choice of what the payment covers: the period, the partial amount and, where the
// state allows it, settling everything overdue. Each tap changes m_state at once and leaves the
// redraw to a later turn of the event loop.
QWidget *RecordRentalPaymentSheet::allocationSection()
{
    const bool locked = m_state.locked();
    const RentalPeriod &selected = m_state.selected();
    QList<QWidget *> children;
    QWidget *picker = nullptr;
    if (m_state.pickerOpen()) {
        // Each entry carries the period's key as its data, so the choice does not depend on the
        // position in the list or on the label.
        auto *combo = new QComboBox;
        combo->setObjectName(QStringLiteral("rental-period-") + selected.key());
        combo->setAccessibleName(context().text(QStringLiteral("rentalPeriod")));
        for (const RentalPeriod &period : m_state.outstanding())
            combo->addItem(rentalPeriodLabel(period), period.key());
        combo->setCurrentIndex(combo->findData(selected.key()));
        // activated is sent for a choice by the user, not for the setCurrentIndex call above, so
        // building the list selects nothing anew.
        connect(combo, &QComboBox::activated, this, [this, combo](int index) {
            const QString key = combo->itemData(index).toString();
            // The refresh replaces this combo box, so it waits until the signal has returned. The
            // key is copied first, and the sheet as context drops the call if the sheet is gone by
            // then.
            QTimer::singleShot(0, this, [this, key] {
                m_state.selectPeriod(key);
                m_amount->setText(m_state.amountInput());
                refresh();
            });
        });
        picker = combo;
    }
    // With a locked period the card looks selected, shows a lock and has no tap handler, so the
    // period cannot be changed from here.
    children.append(new PaymentChoiceCard({.title = context().text(QStringLiteral("rentalPeriod")),
        .detail = rentalPeriodLabel(selected),
        .icon = locked ? PaymentIcon::lock : PaymentIcon::calendar,
        .selected = locked || m_state.pickerOpen(),
        .onTap = locked ? std::function<void()>() :
                        [this] {
                            m_state.togglePicker();
                            QTimer::singleShot(0, this, [this] { refresh(); });
                        },
        .expandedContent = picker,
        .identityKey = QStringLiteral("rental-period-choice")}));

    // A choice may have changed the amount in the state, so the editor is set to it before a field
    // shows it.
    m_amount->setText(m_state.amountInput());
    QWidget *amountField = nullptr;
    if (m_state.partial()) {
        // The field is given the existing editor and does not make its own; refresh takes it back
        // through m_amountField before the field is deleted.
        auto *field
            = new core::CraftedTextFormField({.labelText = context().text(QStringLiteral("amountReceived")),
                                                 .suffixText = rentalCurrencyCode(context())},
                m_amount);
        m_amount->setAccessibleName(context().text(QStringLiteral("amountReceived")));
        m_amountField = field;
        amountField = field;
    }
    const bool below = m_state.receivedMinor() < m_state.balanceRemainingMinor();
    auto *partialCard = new PaymentChoiceCard({.title = context().text(m_state.partialChoiceTitleKey()),
        .detail
        = context().text(m_state.completesPartialPeriod() ? QStringLiteral("completePeriodPaymentDescription")
                                                          : QStringLiteral("partialPaymentDescription")),
        .icon = below ? PaymentIcon::pie : PaymentIcon::check,
        .selected = m_state.partial(),
        .onTap =
            [this] {
                m_state.togglePartial();
                // The focus can be set only after the refresh, because the field around the editor
                // does not exist before it.
                QTimer::singleShot(0, this, [this] {
                    m_amount->setText(m_state.amountInput());
                    refresh();
                    if (m_state.partial())
                        m_amount->setFocus();
                });
            },
        .expandedContent = amountField,
        .identityKey = QStringLiteral("payment-partial-choice")});
    m_partialCard = partialCard;
    // The total in the summary is the sum of what is still open: overdue periods with 100000 and
    // 50000 minor units left show as 2 periods and 1500.
    if (m_state.canSettleAllOverdue()) {
        qint64 overdueMinor = 0;
        for (const RentalPeriod &period : m_state.overdue())
            overdueMinor += period.remainingMinor();
        QString summary = context().text(QStringLiteral("settleOverdueSummary"));
        summary.replace(QStringLiteral("{count}"), QString::number(m_state.overdue().size()));
        summary.replace(QStringLiteral("{amount}"), rentalMoney(context(), double(overdueMinor) / 100));
        auto *overdueCard
            = new PaymentChoiceCard({.title = context().text(QStringLiteral("settleOverdueShort")),
                .detail = summary,
                .icon = PaymentIcon::clock,
                .selected = m_state.strategy() == RentalAllocationStrategy::allOverdue,
                .onTap =
                    [this] {
                        // This choice also sets the amount, so the editor is filled from the state
                        // again before the redraw.
                        m_state.settleAllOverdue();
                        QTimer::singleShot(0, this, [this] {
                            m_amount->setText(m_state.amountInput());
                            refresh();
                        });
                    },
                .identityKey = QStringLiteral("allocation-choice-allOverdue")});
        children.append(pair(overdueCard, partialCard, 440));
    } else
        children.append(partialCard);
    if (m_state.hasEarlierBalance()) {
        auto *notice = sheetText(
            context().text(QStringLiteral("outstandingAllocationRequired")),
            [](const Theme &t) { return t.text.bodySmall.withWeight(600); },
            [](const Theme &t) { return t.semantic.onWarningContainer; });
        notice->setObjectName(QStringLiteral("record-payment-earlier-balance"));
        notice->setContentsMargins(10, 8, 10, 8);
        // A label leaves its background unpainted unless filling is switched on; the Window colour
        // below is what it is filled with.
        notice->setAutoFillBackground(true);
        QPalette palette = notice->palette();
        palette.setColor(QPalette::Window, core::qc(leaseTheme().semantic.warningContainer));
        notice->setPalette(palette);
        children.append(notice);
    }
    auto *section = new PaymentWorkflowSection(context().text(QStringLiteral("paymentAllocation")),
        PaymentIcon::payments,
        context().text(locked ? QStringLiteral("lockedRentalPeriodDescription")
                              : QStringLiteral("paymentAllocationHelp")),
        children);
    section->setObjectName(QStringLiteral("record-payment-apply-section"));
    return section;
}

// Offers the due date, today or a day of the user's own. The state holds the choice, and the cards
// show it by comparing their value with it.
QWidget *RecordRentalPaymentSheet::dateSection()
{
    const auto choice = m_state.dateChoice();
    // The helper uses the surrounding variables by reference, which works because it is called
    // only within this function.
    const auto card = [&](RentalPaymentDateChoice value, const QString &name, const QString &titleKey,
                          const QString &detail, char32_t icon, std::function<void()> onTap,
                          QWidget *expanded = nullptr) {
        return new PaymentChoiceCard({.title = context().text(titleKey),
            .detail = detail,
            .icon = icon,
            .selected = choice == value,
            .onTap =
                [this, onTap] {
                    onTap();
                    QTimer::singleShot(0, this, [this] { refresh(); });
                },
            .expandedContent = expanded,
            .identityKey = name});
    };
    auto *expected = card(RentalPaymentDateChoice::expected, QStringLiteral("payment-date-expected"),
        QStringLiteral("expectedDueDate"), fullDate(m_state.selected().dueDate), PaymentIcon::event,
        [this] { m_state.chooseExpected(); });
    auto *today
        = card(RentalPaymentDateChoice::today, QStringLiteral("payment-date-today"), QStringLiteral("today"),
            fullDate(m_state.today()), PaymentIcon::today, [this] { m_state.chooseToday(); });
    QWidget *picker = nullptr;
    // The date picker exists only while the custom choice is active, and it opens on the date the
    // state holds.
    if (choice == RentalPaymentDateChoice::custom) {
        auto *datePicker = core::CraftedDatePicker::single({.selectedDate = m_state.recordedOn(),
            .onDateSelected =
                [this](core::DateTime date) {
                    // The picked moment is cut to its local day before it is stored.
                    m_state.pickDate(core::DueDateUtils::localDay(date));
                    QTimer::singleShot(0, this, [this] { refresh(); });
                },
            .label = context().text(QStringLiteral("selectDate")),
            .accessibleName = context().text(QStringLiteral("paymentDate"))});
        datePicker->setObjectName(QStringLiteral("custom-payment-date-picker"));
        picker = datePicker;
    }
    auto *custom = card(
        RentalPaymentDateChoice::custom, QStringLiteral("custom-payment-date"),
        QStringLiteral("selectOtherDate"),
        choice == RentalPaymentDateChoice::custom ? fullDate(m_state.recordedOn())
                                                  : context().text(QStringLiteral("chooseOtherPaymentDate")),
        PaymentIcon::calendar, [this] { m_state.chooseCustom(); }, picker);
    auto *section = new PaymentWorkflowSection(context().text(QStringLiteral("paymentDate")),
        PaymentIcon::calendar, context().text(QStringLiteral("selectPaymentDateDescription")),
        {pair(expected, today, 420), custom});
    section->setObjectName(QStringLiteral("record-payment-date-section"));
    return section;
}

// Makes one section per late fee in the state, in the state's order, and none when there are no
// fees.
QList<QWidget *> RecordRentalPaymentSheet::feeSections()
{
    QList<QWidget *> out;
    for (const RecordPaymentFee &fee : m_state.fees()) {
        // Copied because the handlers below need the key after this loop has ended.
        const QString key = fee.periodKey;
        QList<QWidget *> children;
        auto *choices = new RentalFundingChoices(context(), m_state.feeFunding(key),
            m_state.feeOptions(fee.amountMinor), [this, key](RentalFunding funding) {
                m_state.setFeeFunding(key, funding);
                QTimer::singleShot(0, this, [this] { refresh(); });
            });
        children.append(choices);
        // Paying a fee from the deposit needs an agreement, so its card appears just for that
        // funding. Changing the funding therefore has to rebuild the section.
        if (m_state.feeFunding(key) == RentalFunding::deposit)
            children.append(
                rentalAgreementChoiceCard(context(), m_state.feeAgreed(key), [this, key](bool agreed) {
                    m_state.setFeeAgreed(key, agreed);
                    QTimer::singleShot(0, this, [this] { refresh(); });
                }));
        auto *section = new PaymentWorkflowSection(context().text(QStringLiteral("lateFeeReview")),
            PaymentIcon::warning,
            rentalPeriodLabel(fee.period) + QStringLiteral(" · ")
                + rentalMoney(context(), double(fee.amountMinor) / 100, m_state.feeCurrency()),
            children);
        section->setObjectName(QStringLiteral("late-fee-") + key);
        out.append(section);
    }
    return out;
}

// The state decides whether the input can be recorded; the sheet shows its error or passes its
// record on.
void RecordRentalPaymentSheet::confirm()
{
    // A press while the state is already submitting is ignored, so one payment is not emitted
    // twice.
    if (m_state.submitting())
        return;
    const auto record = m_state.confirm();
    // Runs before the record is looked at, so that a refusal shows its error and an accepted entry
    // clears an old one.
    refreshFooter();
    if (record)
        emit confirmed(*record);
}

// Without a query the returned function is empty, and the caller has to test it before calling.
FinanceLedgerLoader financeLedgerLoader(std::shared_ptr<ContractFinanceQuery> finance)
{
    if (!finance)
        return {};
    return [finance](const RentalPaymentLedger &ledger,
               QString currency) -> QCoro::Task<std::optional<ContractFinancialLedger>> {
        // Captures belong to the lambda object and not to the coroutine's frame, so a local copy
        // keeps the query alive while the load is waiting.
        const std::shared_ptr<ContractFinanceQuery> store = finance;
        // Copied out of the ledger, which came by reference, so nothing after the wait reads the
        // caller's object.
        const Contract contract = ledger.contract();
        // Named first: GCC 12 destroys temporaries of a co_await expression twice.
        auto loading = store->load(
            contract.propertyId.value_or(QString()), contract.contractId.value_or(QString()), currency);
        ContractFinanceSnapshot snapshot = co_await std::move(loading);
        co_return std::move(snapshot.ledger);
    };
}

// Returns the confirmed payment, or nullopt when the opener disappeared during loading or the
// modal closed without a confirmation. Throws AppException when the state refuses to open, so
// callers must be ready for both.
QCoro::Task<std::optional<PaymentModel>> showRecordRentalPayment(
    QWidget *context, RentalViewContext texts, RecordPaymentRequest request, FinanceLedgerLoader loader)
{
    QPointer<QWidget> guard(context);
    const QString currency = rentalCurrencyCode(texts);
    std::optional<ContractFinancialLedger> financeLedger;
    // The finance ledger is loaded just for a new payment on a contract with rental terms; an
    // adjustment opens without it and without the delay.
    if (!request.editingReceipt && request.ledger.contract().rentalTermsJson && loader) {
        auto loading = loader(request.ledger, currency);
        financeLedger = co_await std::move(loading);
    }
    // The wait above may have outlived the opener, and there is then nothing left to show the
    // sheet over.
    if (!guard)
        co_return std::nullopt;
    auto state = RecordRentalPaymentState::open({.ledger = request.ledger,
        .editingReceipt = request.editingReceipt,
        .lockPeriod = request.lockPeriod,
        .preferredDueDate = request.preferredDueDate,
        .financeLedger = std::move(financeLedger),
        .feeCurrency = currency,
        .today = core::DueDateUtils::today(core::EthiopianCalendarService::clock().now())});
    // The refusal reaches the caller as an exception before any widget has been made, so nothing
    // needs to be cleaned up.
    if (!state)
        throw core::AppException(state.error().text());
    auto *sheet = new RecordRentalPaymentSheet(std::move(*state), texts);
    // Shared between this coroutine and the signal handler. It starts empty, which is the answer
    // when the modal is dismissed.
    auto record = std::make_shared<std::optional<PaymentModel>>();
    const QString titleKey
        = request.editingReceipt ? QStringLiteral("adjustPayment") : QStringLiteral("recordPayment");
    const QString subtitleKey = QStringLiteral("paymentAllocationDescription");
    core::CraftedModalOptions options;
    options.title = texts.text(titleKey);
    options.subtitle = texts.text(subtitleKey);
    options.titleIcon = core::ModalTitleIcon {PaymentIcon::payments};
    options.maxWidth = 760;
    options.maxHeightFactor = 0.8;
    // The sheet scrolls its own sections; a second scroll area around it would carry the balance
    // and the button out of view.
    options.wrapContentWithScroll = false;
    // Over what outlives a redraw of the ledger under the sheet, so that its answer always comes.
    core::CraftedModal *modal
        = core::showCraftedModalBottomSheet(ledgerparts::lastingOpener(context), sheet, options);
    // The modal's title lies outside the sheet, so the sheet's own language handler does not reach
    // it.
    QObject::connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, sheet,
        [settings = texts.settings, modal, titleKey, subtitleKey] {
            const RentalViewContext now {LocaleSettings::instance().current(), settings};
            leasing::leaseRetitleModal(modal, now.text(titleKey), now.text(subtitleKey));
        });
    QObject::connect(
        sheet, &RecordRentalPaymentSheet::confirmed, modal, [modal, record](const PaymentModel &p) {
            *record = p;
            modal->pop(true);
        });
    auto closing = modal->result();
    co_await std::move(closing);
    // Confirmed is confirmed: the record is handed back even when `context` went away meanwhile.
    co_return *record;
}

} // namespace lease
