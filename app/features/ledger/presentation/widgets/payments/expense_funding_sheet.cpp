/*
 * Asks who paid for an expense and hands the answer back as a settlement, which it leaves to the
 * caller to store. The tenancy is looked up first, then a modal opens whose upper part is thrown
 * away and rebuilt from one shared choice, while the Save button stays the same object. The cards
 * write to that choice and schedule a redraw. The coroutine resumes when the modal closes and
 * builds the settlement from the same choice.
 */
#include "features/ledger/presentation/widgets/payments/expense_funding_sheet.h"

#include "core/kit/crafted_modal.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/ledger/presentation/widgets/payments/contract_ledger_parts.h"
#include "features/ledger/presentation/widgets/payments/payment_icons.h"
#include "features/ledger/presentation/widgets/payments/payment_workflow.h"
#include "features/ledger/presentation/widgets/payments/rental_finance_components.h"
#include "shared/lease_kit/lease_layout.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace lease {

namespace lp = ledgerparts;

QCoro::Task<std::optional<RentalExpenseSettlement>> showExpenseFunding(QWidget *context,
    RentalViewContext texts, std::shared_ptr<ContractFinanceQuery> finance, properties::PropertyLog expense)
{
    // The look-up suspends the coroutine, and the widget can be deleted meanwhile. It is checked
    // before it is used as the parent of the sheet.
    QPointer<QWidget> guard(context);
    const QString code = rentalCurrencyCode(texts);
    auto finding = finance->forExpense(expense, code);
    const std::optional<ContractFinanceSnapshot> snapshot = co_await std::move(finding);
    if (!guard)
        co_return std::nullopt;
    struct Choice {
        RentalFunding funding = RentalFunding::landlord;
        bool agreed = false;
    };
    // Shared, because the callbacks of the cards and the coroutine itself must see the same
    // choice, across redraws and after the sheet has closed.
    auto choice = std::make_shared<Choice>();
    // A missing amount counts as 0, and a missing deposit figure as nothing held. Save is then
    // refused for the tenant and the deposit, but not for the landlord.
    const double amount = expense.amount.value_or(0);
    const double held = snapshot ? snapshot->ledger.held().value_or(0) : 0;
    // Without a tenancy there is nobody else to charge, so the landlord is the one choice.
    const QList<RentalFunding> offered = snapshot
        ? QList<RentalFunding> {RentalFunding::landlord, RentalFunding::tenant, RentalFunding::deposit}
        : QList<RentalFunding> {RentalFunding::landlord};
    // The texts of the language shown now: one chosen while the sheet is shown draws it again.
    auto shown = std::make_shared<RentalViewContext>(texts);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("expense-funding"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Everything above Save, drawn again on every change.
    auto *content = new QWidget(body);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(8);
    column->addWidget(content);
    auto *save = lp::button(QString(), QStringLiteral("expense-funding-save"), false);
    column->addWidget(save);
    // The function refers to itself through a weak pointer, since a strong one would be a cycle
    // that is never freed. The coroutine and the language callback below hold the strong ones.
    auto draw = std::make_shared<std::function<void()>>();
    *draw = [=, weak = std::weak_ptr(draw)] {
        // The redraw waits for the event loop because it removes the very card whose handler is
        // running. The timer holds the function, so it survives until it has run.
        const auto again = [weak] {
            if (const auto d = weak.lock())
                QTimer::singleShot(0, [d] { (*d)(); });
        };
        const RentalViewContext &texts = *shown;
        // The parts made again keep their place in the Tab order, before Save, and the focus.
        QWidget *before = leaseTabStopBefore(content);
        const std::optional<LeaseFocusMark> focused = leaseFocusMark(content);
        // takeAt gives up ownership of the item, so it is deleted here. The widget is hidden at
        // once because deleteLater acts later, and it would otherwise show beside its replacement.
        while (QLayoutItem *item = contentLayout->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        contentLayout->addWidget(lp::label(
            expense.title, [](const Theme &t) { return t.text.titleMedium; },
            [](const Theme &t) { return t.scheme.onSurface; }));
        auto *amountLabel = lp::label(
            rentalMoney(texts, amount, code),
            [](const Theme &t) { return t.text.headlineSmall.withWeight(800); },
            [](const Theme &t) { return t.scheme.onSurface; });
        amountLabel->setObjectName(QStringLiteral("expense-funding-amount"));
        contentLayout->addWidget(amountLabel);
        auto *choices = new QWidget;
        auto *choicesLayout = new QVBoxLayout(choices);
        choicesLayout->setContentsMargins(0, 0, 0, 0);
        choicesLayout->setSpacing(8);
        contentLayout->addWidget(new PaymentWorkflowSection(
            texts.text(QStringLiteral("fundingSource")), PaymentIcon::wallet, QString(), {choices}));
        choicesLayout->addWidget(
            new RentalFundingChoices(texts, choice->funding, offered, [choice, again](RentalFunding f) {
                choice->funding = f;
                // An agreement belongs to the source it was given for, so a new source has to be
                // agreed again.
                choice->agreed = false;
                again();
            }));
        if (snapshot) {
            auto *heldLine = lp::bodyText(texts.text(QStringLiteral("depositHeld")) + QStringLiteral(": ")
                + rentalMoney(texts, held, code));
            heldLine->setObjectName(QStringLiteral("expense-funding-held"));
            choicesLayout->addWidget(heldLine);
        }
        if (choice->funding != RentalFunding::landlord)
            choicesLayout->addWidget(
                rentalAgreementChoiceCard(texts, choice->agreed, [choice, again](bool agreed) {
                    choice->agreed = agreed;
                    again();
                }));
        // The landlord can be saved at once; the others need the agreement and a positive amount.
        // For an expense of 300 with 250 held, the deposit stays refused even when agreed, while
        // the tenant can be saved once agreed.
        const bool positive = lp::cents(amount) > 0;
        bool enabled = true;
        if (choice->funding == RentalFunding::tenant)
            enabled = choice->agreed && positive;
        else if (choice->funding == RentalFunding::deposit)
            enabled = choice->agreed && positive && lp::cents(amount) <= lp::cents(held);
        leasing::leaseSetButtonText(save, texts.text(QStringLiteral("saveChanges")));
        save->setEnabled(enabled);
        leaseTabOrder({content, save}, before);
        leaseRestoreFocus(focused, content);
    };
    (*draw)();
    const QString titleKey = QStringLiteral("resolveExpenseFunding");
    core::CraftedModal *modal = lp::openSheet(context, body, texts.text(titleKey), PaymentIcon::receipt, 560);
    onRentalTextsChanged(body, [shown, modal, titleKey, draw] {
        *shown = shown->inLanguageShown();
        leasing::leaseRetitleModal(modal, shown->text(titleKey));
        (*draw)();
    });
    // The value true marks Save; a result that is missing or not true is taken below as dismissed.
    QObject::connect(save, &QPushButton::clicked, body, [modal] { modal->pop(QVariant(true)); });
    auto closing = modal->result();
    const std::optional<QVariant> answer = co_await std::move(closing);
    // The choice saved is handed back even when the screen that asked was drawn again meanwhile.
    if (!answer || !answer->toBool())
        co_return std::nullopt;
    RentalExpenseSettlement settlement;
    // Without a tenancy both ids keep their defaults, which fits the landlord as the sole choice
    // offered.
    if (snapshot) {
        settlement.contractId = snapshot->ledger.contract().contractId.value_or(QString());
        settlement.tenantId = snapshot->ledger.contract().tenantId.value_or(QString());
    }
    settlement.funding = choice->funding;
    settlement.amount = amount;
    settlement.currency = code;
    settlement.agreed = choice->agreed;
    co_return settlement;
}

} // namespace lease
