/*
 * Shows the current terms of a contract on a card, starts the recording of a payment and edits the
 * rent or the payment cycle. Three flags make the card busy: one covers the open record sheet, the
 * others an operation sent off, and those two are cleared when the bloc reports an end or the
 * owner refuses the change. The editor keeps its input in members and rebuilds its widgets from
 * them. A valid value passes from the editor through the sheet's wrapper, which closes the modal,
 * to the card's callback, which marks the card busy before it tells the owner.
 */
#include "features/ledger/presentation/widgets/payments/payment_actions.h"

#include "features/ledger/presentation/widgets/payments/payment_icons.h"

#include "config/router/page_subscription.h"
#include "core/currency_input_formatter.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "core/number_formatter.h"
#include "core/numeric_range_formatter.h"
#include "core/session/user_session.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/ledger/presentation/widgets/payments/payment_workflow.h"
#include "i18n/refusal_texts.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace lease {

namespace {

QString monthsWord(const RentalViewContext &context, int months)
{
    return context.text(months == 1 ? QStringLiteral("month") : QStringLiteral("months"));
}

// The tappable strip of the terms card, in the primary colour.
class TermsStrip : public QAbstractButton {
public:
    explicit TermsStrip(QWidget *parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {240, 40}; }

protected:
    // QAbstractButton leaves painting to its subclass, so the states are drawn here: the tint
    // rises from 0.1 to 0.16 while pressed, and a border 1.5 wide marks the keyboard focus.
    void paintEvent(QPaintEvent *) override
    {
        const Theme &t = core::KitTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        core::KitPaint::roundedBox(p, QRectF(rect()), 12,
            colors::withAlpha(t.scheme.primary, isDown() ? 0.16 : 0.1), hasFocus() ? t.scheme.primary : 0,
            hasFocus() ? 1.5 : 0);
        QFont f = font();
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(core::qc(t.scheme.primary));
        // Keeps the text clear of the icon. At a width of 240 the text runs from 12 to 204 and the
        // icon's box from 208 to 232; longer text is elided.
        const QRectF textBox = QRectF(rect()).adjusted(12, 0, -36, 0);
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
            fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width())));
        core::KitPaint::icon(
            p, QRectF(width() - 32, 0, 24, height()), PaymentIcon::edit, 18, t.scheme.primary);
    }
};

} // namespace

PaymentActionsWidget::PaymentActionsWidget(
    leasing::LeaseBloc &bloc, RentalViewContext context, Options options, QWidget *parent)
    : QWidget(parent), m_bloc(bloc), m_context(context), m_options(std::move(options))
{
    setObjectName(QStringLiteral("payment-actions-") + m_options.contract.contractId.value_or(QString()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new LeaseIconTile(PaymentIcon::payments, 16, QSize(28, 28), leaseTheme().scheme.primary,
        colors::withAlpha(leaseTheme().scheme.primary, 0.12), 9));
    auto *title = new QLabel(m_context.text(QStringLiteral("editPaymentTerms")));
    core::followTextLook(
        title, [](const Theme &t) { return t.text.titleSmall.withWeight(700); },
        [](const Theme &t) { return t.scheme.onSurface; });
    header->addWidget(title, 1);
    column->addLayout(header);
    // Missing terms read as a cycle of 1 and a rent of 0. showCurrentTermsEditor uses the same
    // fallbacks, so the strip and the editor start from equal values.
    const int cycle = int(m_options.agreement.paymentCycle.value_or(1));
    const QString rent
        = core::NumberFormatter::formatCurrency(m_options.agreement.rentPrice.value_or(0), {}, false)
              .trimmed();
    m_strip = new TermsStrip(this);
    m_strip->setObjectName(QStringLiteral("payment-terms-strip"));
    m_strip->setText(rent + QLatin1Char(' ') + m_context.text(QStringLiteral("every")) + QLatin1Char(' ')
        + QString::number(cycle) + QLatin1Char(' ') + monthsWord(m_context, cycle));
    m_strip->setAccessibleName(
        m_context.text(QStringLiteral("editPaymentTerms")) + QStringLiteral(": ") + m_strip->text());
    connect(m_strip, &QAbstractButton::clicked, this, [this] {
        if (!isBusy())
            showCurrentTermsEditor();
    });
    column->addWidget(m_strip);

    // A success and an error both end the wait, since a failed operation must free the card too.
    // The action of the state decides; other states and actions leave the flags alone.
    routing::subscribe(this, m_bloc, [this](const leasing::LeaseState &state) {
        const auto ended = [](LeaseAction action) {
            return action == LeaseAction::recordPayment || action == LeaseAction::bulkRecord
                || action == LeaseAction::updatePayment || action == LeaseAction::updateLease;
        };
        bool done = false;
        if (const auto *d = std::get_if<leasing::LeaseDone>(&state))
            done = ended(d->action);
        else if (const auto *e = std::get_if<leasing::LeaseError>(&state))
            done = ended(e->action);
        // The sheet flag is kept, because handlePaymentRecording clears it itself when its sheet
        // closes.
        if (done)
            setFlags(m_sheetOpen, false, false);
    });
}

// Changes to the flags go through here so that the look of the card follows them. A caller passes
// the present value of each flag it does not mean to change.
void PaymentActionsWidget::setFlags(bool sheetOpen, bool recording, bool terms)
{
    m_sheetOpen = sheetOpen;
    m_recordingPayment = recording;
    m_updatingTerms = terms;
    applyBusy();
}

// Brings the dimming and the strip in line with the flags. It can be called repeatedly, as the
// effect is added just when missing and removed just when present; setGraphicsEffect deletes the
// one it replaces.
void PaymentActionsWidget::applyBusy()
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    if (isBusy() && !effect) {
        effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.5);
        setGraphicsEffect(effect);
    } else if (!isBusy() && effect)
        setGraphicsEffect(nullptr);
    m_strip->setEnabled(!isBusy());
}

// Keeps the card busy without a gap from the opening of the sheet to the end of the operation. For
// a confirmed payment the flags go from sheet, to sheet and recording, to recording alone, which
// the subscription clears later. A dismissed sheet goes from sheet straight to free.
QCoro::Task<> PaymentActionsWidget::handlePaymentRecording()
{
    if (isBusy())
        co_return;
    // What is needed after the sheet closes is copied into the coroutine first, because the
    // members go with the card. The bloc is watched by a pointer of its own, since it may outlive
    // the card or go before it.
    QPointer<PaymentActionsWidget> self(this);
    const QPointer<leasing::LeaseBloc> bloc(&m_bloc);
    const ContractModel contract = m_options.contract;
    const AgreementModel agreement = m_options.agreement;
    core::UserSession *const session = m_options.session;
    // Noted before the sheet opens, to be compared with the account present when it closes. The
    // session is kept as a plain pointer and read again then, so it must outlive the sheet.
    const QString scope = session ? session->scopeSignature() : QString();
    setFlags(true, m_recordingPayment, m_updatingTerms);
    try {
        // Named first: GCC 12 destroys temporaries of a co_await expression twice.
        RecordPaymentRequest request {.ledger = m_options.ledger};
        auto opening = showRecordRentalPayment(
            this, m_context, std::move(request), financeLedgerLoader(m_options.finance));
        const auto record = co_await std::move(opening);
        // Sent even when the ledger was drawn again while the sheet was open (this card gone);
        // not when another account took the place meanwhile.
        if (record && bloc && (!session || session->scopeSignature() == scope)) {
            // Set before the event is added, so that an answer arriving at once finds the flag set
            // and clears it. In the other order the flag could stay set after the operation had
            // ended.
            if (self)
                setFlags(m_sheetOpen, true, m_updatingTerms);
            bloc->add(leasing::LeaseRecordPayment {
                contract, agreement, *record, contract.contractId.value_or(QString())});
        }
    } catch (const std::exception &) {
        // The toast needs the card as its context, so a failure after the card has gone passes
        // silently.
        if (self)
            core::CraftedToast::show(
                this, m_context.text(QStringLiteral("paymentAllocationConflict")), {.isError = true});
    }
    if (self) {
        // The recording flag keeps its value, so a payment just sent still holds the card busy.
        // The signal follows the flags, and its listeners find sheetOpen() already false.
        setFlags(false, m_recordingPayment, m_updatingTerms);
        emit sheetClosed();
    }
}

void PaymentActionsWidget::showCurrentTermsEditor()
{
    const core::DateTime now = core::EthiopianCalendarService::clock().now();
    const auto effective = m_options.ledger.nextTermsEffectiveDate(now);
    // Without a date from which new terms could apply there is nothing to edit, so a notice takes
    // the place of the editor.
    if (!effective) {
        auto *text = new QLabel(m_context.text(QStringLiteral("noFutureRentalPeriods")));
        text->setObjectName(QStringLiteral("no-future-rental-periods"));
        text->setWordWrap(true);
        core::CraftedModalOptions options;
        options.title = m_context.text(QStringLiteral("editPaymentTerms"));
        core::CraftedModal *modal = core::showCraftedModalBottomSheet(this, text, options);
        // Works on copies and not on the card, which may be gone while the notice is still shown.
        // The callback is tied to the label.
        onRentalTextsChanged(text, [text, modal, texts = m_context] {
            const RentalViewContext shown = texts.inLanguageShown();
            text->setText(shown.text(QStringLiteral("noFutureRentalPeriods")));
            leasing::leaseRetitleModal(modal, shown.text(QStringLiteral("editPaymentTerms")));
        });
        return;
    }
    QPointer<PaymentActionsWidget> self(this);
    const double rent = m_options.agreement.rentPrice.value_or(0);
    const int cycle = int(m_options.agreement.paymentCycle.value_or(1));
    // The change saved is sent also when this card went away while the editor was open.
    const auto busy = [self] {
        if (self)
            self->setFlags(self->m_sheetOpen, self->m_recordingPayment, true);
    };
    // Both callbacks compare the saved value with the one the editor opened with. With a rent of
    // 1500, saving 1500 just closes the sheet, while 1600 marks the card busy and is then passed
    // to the owner.
    showPaymentTermsEditSheet(this, m_context,
        {.rentPriceText = rentalDisplayMoney(m_context, rent),
            .currentRentPrice = rent,
            .currentPaymentCycle = cycle,
            .effectiveFrom = effective,
            .onRentPriceSaved =
                [busy, rent, changed = m_options.onRentPriceChanged](double amount) {
                    // An unchanged rent starts no operation, so no answer would come to clear the
                    // terms flag.
                    if (amount == rent)
                        return;
                    // Busy comes before the owner is told: if the owner refuses at once through
                    // termsChangeRefused, the flag is cleared after it was set and not before.
                    busy();
                    if (changed)
                        changed(amount);
                },
            .onPaymentCycleSaved =
                [busy, cycle, changed = m_options.onPaymentCycleChanged](int months) {
                    // As for the rent, an unchanged cycle must not leave the card busy.
                    if (months == cycle)
                        return;
                    busy();
                    if (changed)
                        changed(months);
                }});
}

// The way out for a change that never became a lease operation. No state of the bloc would follow
// it, so the terms flag is cleared here, and a recording under way keeps its own flag.
void PaymentActionsWidget::termsChangeRefused(const QString &message)
{
    setFlags(m_sheetOpen, m_recordingPayment, false);
    core::CraftedToast::show(this, RefusalTexts::shown(m_context.texts, message), {.isError = true});
}

PaymentTermsEditor::PaymentTermsEditor(
    RentalViewContext context, PaymentTermsEditorOptions options, QWidget *parent)
    : QWidget(parent), m_context(context), m_options(std::move(options))
{
    setObjectName(QStringLiteral("payment-terms-editor"));
    const double rent = m_options.currentRentPrice;
    // A whole rent starts without decimals, so 1500 is "1500" and 1250.5 is "1250.5". Fifteen
    // significant digits hide the rounding noise of a double, such as 0.30000000000000004, which
    // becomes "0.3".
    const QString plain
        = rent == std::floor(rent) ? QString::number(qint64(rent)) : QString::number(rent, 'g', 15);
    // The starting text goes through the formatter used for typing, so the field opens in the form
    // that typing would give it.
    m_amount = core::CurrencyInputFormatter::formatEditUpdate(
        {}, core::TextEditValue::withCursor(plain, plain.size()))
                   .text;
    m_cycle = QString::number(m_options.currentPaymentCycle);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    // No term is selected yet, so the first build shows two closed cards without a field or a Save
    // button.
    rebuild();
    // A language chosen while it is shown: its texts again, with what was typed and chosen.
    onRentalTextsChanged(this, [this] {
        m_context = m_context.inLanguageShown();
        rebuild();
    });
}

// The error belonged to the field being left, so it goes. The typed texts stay in their members
// and are there again when the user switches back.
void PaymentTermsEditor::select(Term term)
{
    m_selected = term;
    m_errorKey.reset();
    rebuild();
}

// Throws away the widgets and builds them anew from the members. Whatever has to survive, such as
// typed text, selection or error, must be in a member before this is called; the old field is not
// read.
void PaymentTermsEditor::rebuild()
{
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Gives the input for the selected term and null for the other, so at most one card holds a
    // field.
    const auto field = [this](Term term) -> QWidget * {
        if (m_selected != term)
            return nullptr;
        const bool amount = term == Term::amount;
        auto *f = new core::CraftedTextFormField({.initialValue = amount ? m_amount : m_cycle,
            .labelText = m_context.text(QStringLiteral("enter")) + QLatin1Char(' ')
                + m_context.text(amount ? QStringLiteral("rentPrice") : QStringLiteral("paymentCycle")),
            .suffixText = amount ? QString() : m_context.text(QStringLiteral("month")),
            .maxLength = amount ? std::optional<int>() : std::optional<int>(2),
            .inputPattern = amount ? QString() : QStringLiteral("[0-9]*")});
        f->setObjectName(amount ? QStringLiteral("terms-rent-field") : QStringLiteral("terms-cycle-field"));
        // The limits are added to the range message here and must agree with the check in save()
        // and with the formatter below.
        if (m_errorKey)
            f->setErrorText(m_context.text(*m_errorKey)
                + (*m_errorKey == QStringLiteral("range") ? QStringLiteral(": 1–12") : QString()));
        QLineEdit *edit = f->effectiveController();
        // textEdited is not emitted by setText, so the correction written back below does not
        // enter this handler again.
        connect(edit, &QLineEdit::textEdited, this, [this, edit, amount](const QString &text) {
            QString &held = amount ? m_amount : m_cycle;
            const core::TextEditValue next = core::TextEditValue::withCursor(text, edit->cursorPosition());
            // Just the text is remembered between edits, so the old cursor is taken to be at its
            // end.
            const core::TextEditValue old = core::TextEditValue::withCursor(held, int(held.size()));
            const core::TextEditValue shown = amount
                ? core::CurrencyInputFormatter::formatEditUpdate(old, next)
                : core::NumericRangeFormatter(1, 12).formatEditUpdate(old, next);
            // The field is written only when the formatter changed something, because setText
            // moves the cursor to the end. The cursor is then put where the formatter wants it,
            // and not below 0.
            if (shown.text != text) {
                edit->setText(shown.text);
                edit->setCursorPosition(std::max(0, shown.selectionExtent));
            }
            held = shown.text;
        });
        // Enter in the field saves, as the button does.
        connect(edit, &QLineEdit::returnPressed, this, &PaymentTermsEditor::save);
        // The field has no place in the layout yet, so the focus waits for the event loop. With
        // the field as context, the call is dropped if a rebuild deletes it first.
        QTimer::singleShot(0, edit, [edit] { edit->setFocus(); });
        return f;
    };
    const int cycle = m_options.currentPaymentCycle;
    // A tap is answered through a zero timer because select() rebuilds the editor and removes the
    // card that was tapped. The other card follows the same rule.
    m_layout->addWidget(new PaymentChoiceCard({.title = m_context.text(QStringLiteral("rentPrice")),
        .detail = m_options.rentPriceText + QLatin1Char('\n')
            + m_context.text(QStringLiteral("rentPriceDescription")),
        .icon = PaymentIcon::payments,
        .selected = m_selected == Term::amount,
        .onTap = [this] { QTimer::singleShot(0, this, [this] { select(Term::amount); }); },
        .expandedContent = field(Term::amount),
        .identityKey = QStringLiteral("terms-rent-choice")}));
    m_layout->addWidget(new PaymentChoiceCard({.title = m_context.text(QStringLiteral("paymentCycle")),
        .detail = QString::number(cycle) + QLatin1Char(' ')
            + m_context.text(cycle == 1 ? QStringLiteral("month") : QStringLiteral("months"))
            + QLatin1Char('\n') + m_context.text(QStringLiteral("paymentCycleDescription")),
        .icon = PaymentIcon::repeat,
        .selected = m_selected == Term::cycle,
        .onTap = [this] { QTimer::singleShot(0, this, [this] { select(Term::cycle); }); },
        .expandedContent = field(Term::cycle),
        .identityKey = QStringLiteral("terms-cycle-choice")}));
    if (m_selected) {
        auto *save = new QPushButton(m_context.text(QStringLiteral("saveChanges")));
        save->setObjectName(QStringLiteral("terms-save"));
        save->setAccessibleName(save->text());
        save->setMinimumHeight(46);
        save->setEnabled(!m_saving);
        connect(save, &QPushButton::clicked, this, &PaymentTermsEditor::save);
        m_layout->addWidget(save);
    }
}

// Reads the remembered text and not the field, so the button and Enter act alike. A failed check
// sets the error key and rebuilds to show it, and the text stays as typed.
void PaymentTermsEditor::save()
{
    // m_saving is set just before a value is handed on and is not reset in this class, so one
    // editor hands on at most one value, even on a second Enter.
    if (m_saving || !m_selected)
        return;
    const bool amount = *m_selected == Term::amount;
    const QString text = (amount ? m_amount : m_cycle).trimmed();
    if (text.isEmpty()) {
        m_errorKey = QStringLiteral("required");
        rebuild();
        return;
    }
    if (amount) {
        // Drops grouping marks and whatever else is not a digit or a point, so "1,250.5" becomes
        // "1250.5". Text such as "1.2.3" keeps both points, fails the conversion and gets the
        // error.
        QString digits;
        for (const QChar c : text)
            if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
                digits.append(c);
        bool ok = false;
        const double value = digits.toDouble(&ok);
        if (!ok || !std::isfinite(value)) {
            m_errorKey = QStringLiteral("invalidConfiguration");
            rebuild();
            return;
        }
        m_saving = true;
        // Called without a check, so the callback must be set; calling an empty std::function
        // throws. showPaymentTermsEditSheet fills in both.
        m_options.onRentPriceSaved(value);
        return;
    }
    bool ok = false;
    const int months = text.toInt(&ok);
    // Needed besides the formatter, because the starting text does not pass through it: a current
    // cycle of 24 opens as "24" and is refused here if saved as it stands.
    if (!ok || months < 1 || months > 12) {
        m_errorKey = QStringLiteral("range");
        rebuild();
        return;
    }
    m_saving = true;
    m_options.onPaymentCycleSaved(months);
}

// Puts the editor in a modal and wraps both callbacks, so that the modal closes before the caller
// hears of the value and can open something of its own.
void showPaymentTermsEditSheet(QWidget *context, RentalViewContext texts, PaymentTermsEditorOptions options)
{
    // The callbacks must exist before the editor, and the editor before the modal. This shared
    // slot is captured empty and filled once the modal is shown; it turns null when the modal is
    // deleted.
    auto modal = std::make_shared<QPointer<core::CraftedModal>>();
    auto rentSaved = options.onRentPriceSaved;
    auto cycleSaved = options.onPaymentCycleSaved;
    options.onRentPriceSaved = [modal, rentSaved](double value) {
        if (*modal)
            (*modal)->pop();
        if (rentSaved)
            rentSaved(value);
    };
    options.onPaymentCycleSaved = [modal, cycleSaved](int value) {
        if (*modal)
            (*modal)->pop();
        if (cycleSaved)
            cycleSaved(value);
    };
    // Copied before the options are moved into the editor, as the subtitle needs the date again at
    // each change of language.
    const auto effective = options.effectiveFrom;
    auto *editor = new PaymentTermsEditor(texts, std::move(options));
    const auto subtitle = [effective](const RentalViewContext &shown) {
        return effective ? shown.text(QStringLiteral("termsEffectiveFrom")) + QStringLiteral(": ")
                + core::EthiopianCalendarService::formatFullDate(*effective)
                         : shown.text(QStringLiteral("selectOption"));
    };
    core::CraftedModalOptions o;
    o.title = texts.text(QStringLiteral("editPaymentTerms"));
    o.subtitle = subtitle(texts);
    o.titleIcon = core::ModalTitleIcon {PaymentIcon::edit};
    *modal = core::showCraftedModalBottomSheet(context, editor, o);
    onRentalTextsChanged(editor, [modal, texts, subtitle] {
        const RentalViewContext shown = texts.inLanguageShown();
        leasing::leaseRetitleModal(*modal, shown.text(QStringLiteral("editPaymentTerms")), subtitle(shown));
    });
}

} // namespace lease
