/*
 * Asks in a modal sheet for the amount, date and note of a deposit received or refunded, and hands
 * them back as an entry, without recording anything itself. The coroutine builds the lasting
 * fields, draws the parts that depend on the choices, opens the modal and waits for its result.
 * The handlers and the coroutine share one state object: taps, typing and date picks write to it,
 * and the draw function rebuilds the changing parts from it. Save checks that state and closes the
 * modal only when the amount passes, so a dismissed sheet yields nothing.
 */
#include "features/ledger/presentation/widgets/payments/deposit_sheet.h"

#include "core/currency_input_formatter.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_modal.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/ledger/presentation/widgets/payments/contract_ledger_parts.h"
#include "features/ledger/presentation/widgets/payments/payment_icons.h"
#include "features/ledger/presentation/widgets/payments/payment_workflow.h"
#include "shared/lease_kit/lease_layout.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>

namespace lease {

namespace lp = ledgerparts;

// Turns the field's text into an amount, or nothing when it can't be used: "1,250.50" loses its
// comma and gives 1250.5. Both the Save check and the final entry go through here, so they apply
// the same limits.
std::optional<double> readDepositAmount(const QString &text)
{
    QString plain = text;
    plain.remove(QLatin1Char(','));
    bool ok = false;
    const double value = plain.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || lp::cents(value) < 1 || value > rentalAmountLimit)
        return std::nullopt;
    return value;
}

QCoro::Task<std::optional<DepositSheetEntry>> showDepositSheet(
    QWidget *context, RentalViewContext texts, ContractFinancialLedger ledger, QString code, bool refund)
{
    QPointer<QWidget> guard(context);
    // A required deposit in another currency than this sheet's counts as 0, so its figure is never
    // offered under the wrong currency.
    const double required = ledger.requiredDepositCurrency().value_or(QString()) == code
        ? ledger.requiredDeposit().value_or(0)
        : 0;
    const qint64 heldMinor = ledger.heldMinor().value_or(0);
    // Subtracting in minor units avoids fractions drifting: 5000 required with 300000 minor held
    // leaves 2000.00. The result is negative when more is held than required, which the top-up
    // card below has to rule out.
    const double remaining = double(lp::cents(required) - heldMinor) / 100;
    // Gives what can be refunded on a given day, capped by what is held now. If 4000 was held on
    // the chosen day but only 3000 remains today, a back-dated refund is limited to 3000. The
    // inner max keeps the upper bound from falling below 0, since std::clamp requires ordered
    // bounds.
    const auto availableAt = [ledger, heldMinor](const core::DateTime &day) {
        const qint64 at = ledger.heldMinorAt(day).value_or(0);
        return double(std::clamp<qint64>(at, 0, std::max<qint64>(0, heldMinor))) / 100;
    };

    // What the user has entered so far, kept outside the widgets so that it outlives each redraw
    // and the closing of the modal. Either custom is true and preset is empty, or preset names the
    // chosen card.
    struct Sheet {
        QString amount;
        bool custom = true;
        std::optional<QString> preset;
        // The key of the refusal shown under the fields.
        std::optional<QString> errorKey;
        QString note;
        core::DateTime date;
    };
    auto state = std::make_shared<Sheet>();
    // The texts of the language shown now: one chosen while the sheet is shown draws it again.
    auto shown = std::make_shared<RentalViewContext>(texts);
    state->date = core::EthiopianCalendarService::clock().now().toLocal();
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("deposit-sheet"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *content = new QWidget(body);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content);
    // The amount and note fields are made once and put back on each redraw, so their text and
    // connections are kept.
    auto *amountField = new QLineEdit(body);
    amountField->setObjectName(QStringLiteral("deposit-amount"));
    amountField->setMinimumHeight(40);
    // Runs for typing only: textEdited isn't emitted by setText, so writing the formatted text
    // back doesn't call this handler again. The amount in the state serves as the old value the
    // formatter compares with.
    QObject::connect(amountField, &QLineEdit::textEdited, body, [state, amountField](const QString &text) {
        const auto formatted = core::CurrencyInputFormatter::formatEditUpdate(
            core::TextEditValue::withCursor(state->amount, int(state->amount.size())),
            core::TextEditValue::withCursor(text, amountField->cursorPosition()));
        if (formatted.text != text) {
            amountField->setText(formatted.text);
            amountField->setCursorPosition(std::max(0, formatted.selectionExtent));
        }
        state->amount = formatted.text;
    });
    auto *note = new QLineEdit(body);
    note->setObjectName(QStringLiteral("deposit-note"));
    note->setMinimumHeight(40);
    QObject::connect(
        note, &QLineEdit::textEdited, body, [state](const QString &text) { state->note = text; });
    auto *save = lp::button(QString(), QStringLiteral("deposit-save"), false);
    column->addWidget(save);
    const QString titleKey = refund ? QStringLiteral("refundDeposit") : QStringLiteral("recordDeposit");
    // The sheet's parts top to bottom, Save last.
    const auto drawnParts = [contentLayout, save] {
        QList<QWidget *> parts;
        for (int i = 0; i < contentLayout->count(); ++i)
            if (QWidget *w = contentLayout->itemAt(i)->widget())
                parts.append(w);
        return parts << save;
    };
    // The parts that follow the choices, drawn again on every change.
    auto draw = std::make_shared<std::function<void()>>();
    *draw = [=, weak = std::weak_ptr(draw)] {
        // Puts the redraw off until control is back in the event loop, because it discards the
        // very card or picker whose handler asked for it. The function holds only a weak pointer
        // to itself; a shared one would form a cycle and never be freed.
        const auto again = [weak] {
            if (const auto d = weak.lock())
                QTimer::singleShot(0, [d] { (*d)(); });
        };
        // The parts made again keep their place in the Tab order, before Save, and the focus.
        QWidget *before = leaseTabStopBefore(content);
        const std::optional<LeaseFocusMark> focused = leaseFocusMark(content);
        // takeAt passes ownership of the layout item to this loop, so each item is deleted here.
        // The two lasting fields are only hidden; other widgets are hidden at once and destroyed
        // later by the event loop.
        while (QLayoutItem *item = contentLayout->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                if (w == amountField || w == note) {
                    w->hide();
                    delete item;
                    continue;
                }
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        // Read through the shared pointer on each drawing, hiding the outer parameter of the same
        // name, which keeps the language the sheet was opened with.
        const RentalViewContext &texts = *shown;
        const QString amountHint = texts.text(QStringLiteral("rentalTermsAmountHint"));
        amountField->setAccessibleName(amountHint);
        amountField->setPlaceholderText(amountHint);
        note->setAccessibleName(texts.text(QStringLiteral("description")));
        note->setPlaceholderText(texts.text(QStringLiteral("description")));
        leasing::leaseSetButtonText(save, texts.text(QStringLiteral("saveChanges")));
        contentLayout->addWidget(lp::bodyText(texts.text(QStringLiteral("depositRecordHelp"))));
        const double available = availableAt(state->date);
        if (refund) {
            auto *heldLine = lp::bodyText(texts.text(QStringLiteral("depositHeld")) + QStringLiteral(": ")
                + rentalMoney(texts, available, code));
            heldLine->setObjectName(QStringLiteral("deposit-available"));
            contentLayout->addWidget(heldLine);
        }
        QList<QWidget *> cards;
        // Sets the state's amount itself, since filling the field from code doesn't reach the
        // typing handler.
        const auto choose = [state, amountField, again](const QString &preset, double amount) {
            state->custom = false;
            state->preset = preset;
            state->errorKey.reset();
            state->amount = lp::twoDecimals(amount);
            amountField->setText(state->amount);
            again();
        };
        // When a deposit is recorded and none is required in this currency, no cards are drawn and
        // the custom amount field, selected from the start, stands alone.
        if (refund || required > 0) {
            const double presetAmount = refund ? available : required;
            // The "required" preset also stands for refunding the full available amount. With
            // nothing refundable on the chosen date the card gets an empty tap handler.
            auto *preset = new PaymentChoiceCard({.title
                = texts.text(refund ? QStringLiteral("refundDeposit") : QStringLiteral("depositRequired")),
                .detail = rentalMoney(texts, presetAmount, code),
                .icon = PaymentIcon::savings,
                .selected = state->preset == QStringLiteral("required"),
                .onTap = (refund && lp::cents(available) <= 0)
                    ? std::function<void()>()
                    : std::function<void()>(
                        [choose, presetAmount] { choose(QStringLiteral("required"), presetAmount); }),
                .identityKey = refund ? QStringLiteral("deposit-refund-amount")
                                      : QStringLiteral("deposit-required-amount")});
            cards.append(preset);
            // Offered only when part of the deposit is held. With 5000 required, 2000 held gives a
            // 3000 card; 0 held would repeat the full amount, and 6000 held gives -1000, so
            // neither shows it.
            if (!refund && remaining > 0 && lp::cents(remaining) < lp::cents(required))
                cards.append(
                    new PaymentChoiceCard({.title = texts.text(QStringLiteral("depositRemainingRequired")),
                        .detail = rentalMoney(texts, remaining, code),
                        .icon = PaymentIcon::addCard,
                        .selected = state->preset == QStringLiteral("topUp"),
                        .onTap = [choose, remaining] { choose(QStringLiteral("topUp"), remaining); },
                        .identityKey = QStringLiteral("deposit-top-up-amount")}));
            cards.append(new PaymentChoiceCard({.title = texts.text(QStringLiteral("depositCustomAmount")),
                .detail = texts.text(QStringLiteral("rentalTermsAmountHint")),
                .icon = PaymentIcon::edit,
                .selected = state->custom,
                .onTap =
                    [state, amountField, again] {
                        state->custom = true;
                        state->preset.reset();
                        state->errorKey.reset();
                        state->amount.clear();
                        amountField->clear();
                        again();
                    },
                .identityKey = QStringLiteral("deposit-custom-amount")}));
            contentLayout->addWidget(new PaymentWorkflowColumns(cards, 1, 2));
        }
        // With a preset chosen the field stays out of the layout, hidden by the teardown above;
        // show() undoes that hiding when it returns.
        if (state->custom) {
            contentLayout->addWidget(amountField);
            amountField->show();
        }
        core::CraftedDatePickerOptions picker;
        picker.selectedDate = state->date;
        // A preset refund follows the date, as the sum available differs by day. A custom amount
        // is left as typed and checked against the new date on Save. If the new day has nothing
        // available, the amount becomes zero, which Save refuses.
        picker.onDateSelected = [state, refund, availableAt, again](core::DateTime day) {
            state->date = day;
            state->errorKey.reset();
            if (refund && state->preset)
                state->amount = lp::twoDecimals(availableAt(day));
            again();
        };
        auto *date = core::CraftedDatePicker::single(picker);
        date->setObjectName(QStringLiteral("deposit-date"));
        date->setAccessibleName(texts.text(QStringLiteral("paymentDate")));
        contentLayout->addWidget(date);
        contentLayout->addWidget(note);
        note->show();
        // The state holds the key rather than the message, so a redraw after a language change
        // shows the error in the new language.
        if (state->errorKey)
            contentLayout->addWidget(
                lp::errorLine(texts.text(*state->errorKey), QStringLiteral("deposit-amount-error")));
        // In the order drawn: the fields kept from the first drawing come before the parts made since.
        leaseTabOrder(drawnParts(), before);
        leaseRestoreFocus(focused, content);
    };
    (*draw)();
    core::CraftedModal *modal = lp::openSheet(context, body, texts.text(titleKey), PaymentIcon::savings, 560);
    // The new texts must be stored before drawing, because the draw function reads them from
    // there. This handler and the Save handler hold the shared pointers that keep the draw
    // function alive for its weak reference.
    onRentalTextsChanged(body, [shown, modal, titleKey, draw] {
        *shown = shown->inLanguageShown();
        leasing::leaseRetitleModal(modal, shown->text(titleKey));
        (*draw)();
    });
    // The Tab chain went round from the fields made before the drawing: the sheet opens on the
    // first field as drawn.
    leaseFocusFirst(drawnParts());
    // A refused amount leaves the sheet open and redraws it with the reason. The refund limit is
    // compared in cents for the date now chosen, so 3000.01 is refused where 3000.00 is available.
    QObject::connect(save, &QPushButton::clicked, body, [state, refund, availableAt, modal, draw] {
        const auto amount = readDepositAmount(state->amount);
        if (!amount)
            state->errorKey = QStringLiteral("rentalTermsValidation");
        else if (refund && lp::cents(*amount) > lp::cents(availableAt(state->date)))
            state->errorKey = QStringLiteral("depositRefundLimit");
        else {
            // The modal carries only a yes; the entered values stay in the shared state for the
            // coroutine to read.
            modal->pop(QVariant(true));
            return;
        }
        QTimer::singleShot(0, [draw] { (*draw)(); });
    });
    auto closing = modal->result();
    // The wait can outlast the widgets, so the code after it uses only the answer and the shared
    // state, which the coroutine itself keeps alive.
    const std::optional<QVariant> answer = co_await std::move(closing);
    // Saved is saved: the entry is handed back even when the screen that asked was drawn again
    // meanwhile; the caller decides whether it still applies.
    if (!answer || !answer->toBool())
        co_return std::nullopt;
    const auto amount = readDepositAmount(state->amount);
    if (!amount)
        co_return std::nullopt;
    // The date is returned as last picked, or as the moment the sheet was opened if it was never
    // changed.
    co_return DepositSheetEntry {*amount, state->date, state->note.trimmed()};
}

} // namespace lease
