/*
 * Leads the user through finishing, renewing, replacing or extending a contract and ends in an
 * event added to the host's bloc. The first three flows are chains of callbacks: a confirmation,
 * for a renewal the start day, then the rent still owed, then the overstay fee, where each step
 * calls the next and a dismissed sheet simply ends the chain. Sheets keep the user's choices in
 * shared state outside their widgets, because their content is rebuilt when theme or language
 * changes. Extending is one sheet that sends its event directly. Schedule questions are answered
 * by recalculating the payment ledger from the contract, its agreements and payments.
 */
#include "features/ledger/presentation/widgets/actions/contract_action_handler.h"

#include "config/router/router.h"
#include "core/clock.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_expansion_tile.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "core/service/currency_exchange_service.h"
#include "core/service_registry.h"
#include "features/lease/domain/contract_utils.h"
#include "features/lease/domain/queries/contract_finance_query.h"
#include "features/lease/domain/rent_payment_ledger.h"
#include "features/leasing/presentation/widgets/contract_duration.h"
#include "features/leasing/presentation/widgets/lease_action_toasts.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/leasing/presentation/widgets/lease_rules.h"
#include "features/leasing/presentation/widgets/rental_labels.h"
#include "features/ledger/presentation/widgets/actions/contract_action_events.h"
#include "features/ledger/presentation/widgets/payments/payment_workflow.h"
#include "features/ledger/presentation/widgets/payments/rental_finance_components.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace leasing {

using core::DateTime;
using Calendar = core::EthiopianCalendarService;

// A host can supply its own `today` function; the system clock is read only without one. The flows
// here take the time from this method, so one supplied clock moves the due rent, the overstay days
// and the renewal dates together.
core::DateTime ContractActionHost::now() const
{
    return today ? today() : core::Clock::system().now();
}

namespace {

// Converts to local time before cutting to midnight, so that comparisons go by the user's calendar
// day. An instant of 22:30 UTC on 3 May, in a zone three hours ahead, becomes midnight of 4 May.
DateTime dayOf(const DateTime &value)
{
    return DateTime::localMidnight(value.toLocal().date());
}

// The schedule's agreements: the current one under the contract, and a placeholder for every
// other agreement the payments name.
QList<lease::Agreement> scheduleAgreements(const lease::ContractModel &contract,
    const lease::AgreementModel &agreement, const QList<lease::PaymentModel> &payments)
{
    QList<lease::Agreement> agreements;
    lease::Agreement current = agreement;
    // Set on the copy whatever the agreement held before, so that it and the placeholders all name
    // the contract being calculated.
    current.contractId = contract.contractId;
    // Without an update time the current agreement gets the first day of year 1, which still
    // leaves it one microsecond later than the placeholders below.
    if (!current.updatedAt)
        current.updatedAt = DateTime::local(1, 1, 1);
    agreements.append(current);
    // Starting with the current agreement's own id keeps its payments from adding a placeholder
    // for it.
    QStringList seen {agreement.agreementId.value_or(QString())};
    for (const auto &payment : payments) {
        const QString id = payment.agreementId.value_or(QString());
        // Payments without an agreement id add nothing, and a repeated id adds one placeholder.
        // With current agreement A, payments naming A, B, B and none give the list A, B.
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen << id;
        lease::Agreement placeholder;
        placeholder.agreementId = id;
        placeholder.contractId = contract.contractId;
        // One microsecond before the date given to a current agreement without an update time, so
        // a placeholder never ties with it when agreements are compared by update time.
        placeholder.updatedAt = DateTime::local(1, 1, 1).addMicroseconds(-1);
        agreements.append(placeholder);
    }
    return agreements;
}

// Copies the models, in their order, into the list type the ledger calculation takes; a list of
// one element type does not convert to a list of another by itself.
QList<lease::Payment> asPayments(const QList<lease::PaymentModel> &payments)
{
    QList<lease::Payment> out;
    for (const auto &payment : payments)
        out.append(payment);
    return out;
}

// The result points at the host's settings instead of holding a copy, so it is valid only as long
// as those settings are. Without settings the pointer is null.
lease::RentalViewContext viewContext(const ContractActionHost &host)
{
    return {host.context.translations(), host.settings ? &*host.settings : nullptr};
}

// The flows wait on dialogs, sheets and a finance read, and the screen or the bloc may be gone
// when they resume. Steps therefore ask this again on entry and after waiting, and stop silently
// when it is false.
bool alive(const ContractActionHost &host)
{
    return host.screen && host.bloc;
}

// Finds the modal from the content inside it, so buttons need no pointer to the sheet. The result
// reaches the sheet's `finished` handler; content that is in no modal is left alone.
void closeModalOf(QWidget *content, const std::optional<QVariant> &result = std::nullopt)
{
    if (core::CraftedModal *modal = core::CraftedModal::of(content))
        modal->pop(result);
}

// `next` is handed over as the dialog's confirm callback and is called nowhere else, so cancelling
// ends the flow before anything has changed. Titles and messages are passed as translation keys,
// not as text.
void confirm(const ContractActionHost &host, const QString &titleKey, const QString &messageKey,
    const QString &confirmKey, std::function<void()> next)
{
    if (!alive(host))
        return;
    core::CraftedDialogOptions options;
    options.title = host.context.text(titleKey);
    options.message = host.context.text(messageKey);
    options.icon = 0xe88e;
    options.accentColor = core::KitTheme::current().semantic.warning;
    options.confirmText = host.context.text(confirmKey);
    options.cancelText = host.context.text(QStringLiteral("cancel"));
    options.maxWidth = 520;
    options.onConfirm = std::move(next);
    auto *dialog = new core::CraftedDialog(options, host.screen);
    dialog->setObjectName(QStringLiteral("contractActionConfirm"));
    core::CraftedDialog::open(dialog, host.screen);
}

// Rent still owed by today: a sheet that sends the landlord back to the payments or lets the flow
// go on without collecting it.
void verifyDebtAndExecute(const ContractActionHost &host, const lease::AgreementModel &agreement,
    const QList<lease::PaymentModel> &payments, const lease::ContractModel &contract,
    std::function<void()> next)
{
    // Without a contract id the flow ends here: no sheet appears and `next` does not run.
    if (!alive(host) || !contract.contractId)
        return;
    const QList<lease::RentalPeriod> due = dueOutstandingPeriods(contract, agreement, payments, host.now());
    // With nothing due the next step runs at once, within this call, and the user sees no sheet.
    if (due.isEmpty()) {
        next();
        return;
    }
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("outstandingRentReview"));
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    // The content and its builder exist before the sheet does, so the builder shares a pointer
    // that is filled in once the sheet is open. While it is null the retitling is skipped; if the
    // sheet is destroyed the pointer becomes null again.
    auto modal = std::make_shared<QPointer<core::CraftedModal>>();
    // Built again in the theme and language chosen while it is open.
    const auto fill = [=] {
        if (*modal)
            leaseRetitleModal(*modal, host.context.text(QStringLiteral("reviewOutstandingRent")),
                host.context.text(QStringLiteral("reviewOutstandingRentDescription")));
        // The focus has to be remembered before the layout is cleared, since the widget holding it
        // is about to be replaced. It is given back at the end of the rebuild.
        const LeaseFocusMemory focus = LeaseFocusMemory::capture(content);
        leaseClearLayout(outer);
        const Theme &theme = core::KitTheme::current();
        const auto texts = viewContext(host);
        auto *body = new QWidget(content);
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        qint64 totalMinor = 0;
        for (const lease::RentalPeriod &period : due) {
            // The sum is kept in whole minor units and divided by 100 only for display, so no
            // rounding errors add up. Periods owing 150050 and 50000 total 200050, which is passed
            // on as 2000.50.
            totalMinor += period.remainingMinor();
            auto *row = new QHBoxLayout;
            row->addWidget(leaseTextLabel(lease::rentalPeriodLabel(period), theme.text.bodyMedium,
                               theme.scheme.onSurface, body),
                1);
            row->addWidget(leaseTextLabel(lease::rentalMoney(texts, double(period.remainingMinor()) / 100),
                theme.text.bodyMedium.withWeight(700), theme.scheme.error, body));
            column->addLayout(row);
        }
        auto *total = new QHBoxLayout;
        total->addWidget(leaseTextLabel(host.context.text(QStringLiteral("outstanding")),
                             theme.text.titleSmall, theme.scheme.onSurface, body),
            1);
        total->addWidget(leaseTextLabel(lease::rentalMoney(texts, double(totalMinor) / 100),
            theme.text.titleSmall.withWeight(800), theme.scheme.error, body));
        column->addLayout(total);
        auto *back = leaseActionButton(
            host.context.text(QStringLiteral("backToPayments")), QStringLiteral("backToPayments"), body);
        auto *skip = leaseActionButton(host.context.text(QStringLiteral("continueWithoutCollecting")),
            QStringLiteral("continueWithoutCollecting"), body);
        column->addWidget(back);
        column->addWidget(skip);
        // Both buttons only close the sheet with an answer; the handler of `finished` below acts
        // on it. Going back answers false, which has the same effect as dismissing the sheet.
        QObject::connect(back, &QPushButton::clicked, content, [content] { closeModalOf(content, false); });
        QObject::connect(skip, &QPushButton::clicked, content, [content] { closeModalOf(content, true); });
        outer->addWidget(body);
        focus.restore(content);
    };
    host.context.onAppearanceChanged(content, fill);
    core::CraftedModalOptions options;
    options.title = host.context.text(QStringLiteral("reviewOutstandingRent"));
    options.subtitle = host.context.text(QStringLiteral("reviewOutstandingRentDescription"));
    options.titleIcon = core::ModalTitleIcon {0xe850};
    core::CraftedModal *sheet = core::showCraftedModalBottomSheet(host.screen, content, options);
    *modal = sheet;
    // The flow goes on only for an explicit true. A missing result, as when no button was used,
    // and a false one both end it. With the screen as context, the connection is dropped when the
    // screen is destroyed.
    QObject::connect(sheet, &core::CraftedModal::finished, host.screen,
        [host, next](const std::optional<QVariant> &result) {
            if (result && result->toBool() && alive(host))
                next();
        });
}

// The fee's tile in the display currency: "…" until its rate is read, then the converted amount.
QCoro::Task<> showOverstayFeeConverted(std::shared_ptr<core::CurrencyExchangeService> exchange,
    std::shared_ptr<lease::RentalDisplayCurrency> display, std::function<void()> shown)
{
    // The caller does not keep the task, so everything needed after the wait is held by value in
    // the parameters. The shared `display` is the same object the sheet's tile text is made from,
    // so writing to it is enough to change that text.
    try {
        auto reading = lease::readRentalDisplayRate(std::move(exchange), *display);
        *display = co_await std::move(reading);
    } catch (const std::exception &) {
        // A failed read is not reported to the user here; it is marked in the display currency,
        // and the tile is refreshed either way.
        display->failed = true;
    }
    shown();
}

// The overstay sheet: the days and the calculated fee as tiles, the amount to record, who pays it
// (the deposit only when it still holds some, with the tenant's agreement and within what it holds)
// when the contract's finances are known, then Waive or Record. `heldMinor` is none without them.
void openOverstayFeeSheet(const ContractActionHost &host, const lease::AgreementModel &agreement,
    const lease::ContractModel &contract, const OverstayFee &fee, const QString &currency,
    std::optional<qint64> heldMinor, std::function<void(std::optional<lease::PaymentModel>)> finish)
{
    // An absent amount and an amount of 0 differ: absent hides the choice of who pays altogether,
    // while 0 shows it without the deposit.
    const bool withFinances = heldMinor.has_value();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("overstayFeeSheet"));
    auto *column = new QVBoxLayout(content);
    column->setSpacing(10);
    // What the user chose and typed, kept when the sheet is built again in another theme or language.
    struct Choice {
        OverstayFunding funding = OverstayFunding::tenant;
        bool agreed = false;
        QString amountText;
        // Kept as a translation key, not as text, so that a rebuild shows the error in the
        // language then chosen.
        std::optional<QString> amountErrorKey;
    };
    auto choice = std::make_shared<Choice>();
    // The field starts with the calculated fee, which the user may change. A fee of 12345 minor
    // units is handed to the formatter as 123.45.
    choice->amountText = lease::rentalAmountText(double(fee.amountMinor) / 100);
    // Two levels of optional keep three outcomes apart. Outer empty: no decision was made and the
    // flow ends. Outer set with inner empty: go on without a fee record. Both set: go on with that
    // record.
    auto decided = std::make_shared<std::optional<std::optional<lease::PaymentModel>>>();
    auto modal = std::make_shared<QPointer<core::CraftedModal>>();
    // The calculated fee is shown in the display currency; the amount recorded stays in the base one.
    core::ServiceRegistry &registry = host.context.router().registry();
    // Stays null when no exchange service is registered; the display currency is told so through
    // the flag passed to it below.
    std::shared_ptr<core::CurrencyExchangeService> exchange;
    if (registry.isRegistered<core::CurrencyExchangeService>())
        exchange = registry.get<core::CurrencyExchangeService>();
    auto display = std::make_shared<lease::RentalDisplayCurrency>(
        lease::RentalDisplayCurrency::of(host.settings ? &*host.settings : nullptr, exchange != nullptr));
    // Each rebuild makes a new tile, while the rate may arrive at any time. The shared pointer
    // names the latest tile, so the converted amount does not go to one that was already deleted.
    auto chargeTile = std::make_shared<QPointer<LeaseOutstandingMetric>>();
    const double feeAmount = double(fee.amountMinor) / 100;
    // Reads `display` at the moment it is called, so the same function gives the text both before
    // and after the rate has arrived.
    const auto feeShown = [host, display, feeAmount] {
        return lease::rentalDisplayMoney(
            {host.context.translations(), host.settings ? &*host.settings : nullptr, display.get()},
            feeAmount);
    };
    // Shared by the record and waive buttons. The time is read when a button is pressed, not when
    // the sheet is opened.
    const auto feeRecord = [agreement, contract, currency, host, withFinances](
                               qint64 minor, OverstayFunding funding, bool agreed) {
        OverstayFeeInput input;
        input.amountMinor = minor;
        input.funding = funding;
        input.agreed = agreed;
        input.currency = currency;
        input.withFinances = withFinances;
        return overstayFeeRecord(agreement, contract, input, host.now());
    };
    const auto fill = [=] {
        if (*modal)
            leaseRetitleModal(*modal, host.context.text(QStringLiteral("proRatedCost")));
        const LeaseFocusMemory focus = LeaseFocusMemory::capture(content);
        leaseClearLayout(column);
        const Theme &theme = core::KitTheme::current();
        const auto texts = viewContext(host);
        LeaseHeroHeader::Options hero;
        hero.icon = 0xef6e;
        hero.description = host.context.text(QStringLiteral("overstayDescription"));
        hero.expandDescription = true;
        hero.showTitle = false;
        column->addWidget(new LeaseHeroHeader(hero, content));
        // What the days past the end come to.
        auto *tiles = new QWidget(content);
        auto *tileRow = new QHBoxLayout(tiles);
        tileRow->setContentsMargins(0, 0, 0, 0);
        tileRow->setSpacing(8);
        auto *days = new LeaseOutstandingMetric(0xe8b5, host.context.text(QStringLiteral("duration")),
            QString::number(fee.daysPast) + QLatin1Char(' ') + host.context.text(QStringLiteral("days")),
            theme.scheme.onSecondaryContainer, theme.scheme.secondaryContainer, tiles);
        days->setObjectName(QStringLiteral("overstayDays"));
        auto *charge = new LeaseOutstandingMetric(0xef6e, host.context.text(QStringLiteral("proRatedCost")),
            feeShown(), theme.scheme.onPrimaryContainer, theme.scheme.primaryContainer, tiles);
        charge->setObjectName(QStringLiteral("overstayFeeAmount"));
        *chargeTile = charge;
        tileRow->addWidget(days, 1);
        tileRow->addWidget(charge, 1);
        // The placeholders are filled after translation, so each language can put them where its
        // sentence needs them. With 5 days past the end and a cycle of 3 months, {days} becomes 5
        // and {cycle} becomes 3.
        auto *explained
            = leaseTextLabel(host.context.text(QStringLiteral("overstayProRatedAmountDescription"))
                                 .replace(QStringLiteral("{days}"), QString::number(fee.daysPast))
                                 .replace(QStringLiteral("{cycle}"), QString::number(fee.cycleMonths)),
                theme.text.bodySmall, theme.scheme.onSurfaceVariant, content);
        auto *calculated
            = new lease::PaymentWorkflowSection(host.context.text(QStringLiteral("proRatedCost")), 0xe8b0,
                QString(), {tiles, explained}, content);
        core::CraftedTextFormField::Options field;
        field.labelText = host.context.text(QStringLiteral("proRatedCost"));
        field.hintText = host.context.text(QStringLiteral("enterAmount"));
        // Taken from the shared choice and not from the fee, so that an amount already typed
        // survives a rebuild.
        field.initialValue = choice->amountText;
        field.prefixIcon = 0xe227;
        field.suffixText = currency;
        auto *amount = new core::CraftedTextFormField(field, nullptr, content);
        amount->setObjectName(QStringLiteral("overstayFeeField"));
        if (choice->amountErrorKey)
            amount->setErrorText(host.context.text(*choice->amountErrorKey));
        auto *charged = new lease::PaymentWorkflowSection(
            host.context.text(QStringLiteral("proRatedCost")), 0xef63, QString(), {amount}, content);
        column->addWidget(new lease::PaymentWorkflowColumns({calculated, charged}, 12, 10, content));
        // Made here, ahead of its place in the layout, because the functions below that refresh it
        // capture the pointer. It moves into the button row further down.
        auto *record = leaseActionButton(host.context.text(QStringLiteral("collectAndFinish")),
            QStringLiteral("recordOverstayFee"), content);
        // Must run after every change of amount, payer or agreement, as label and enabled state
        // depend on them. The label speaks of collecting only when the tenant pays; the other
        // choices just save.
        const auto refreshRecord = [=] {
            const auto typed = parseMoneyMinor(choice->amountText);
            leaseSetButtonText(record,
                host.context.text(choice->funding == OverstayFunding::tenant
                        ? QStringLiteral("collectAndFinish")
                        : QStringLiteral("saveChanges")));
            // Text that cannot be read as money is passed as no amount, and an unknown deposit as
            // 0.
            record->setEnabled(canRecordOverstayFee(choice->funding, choice->agreed,
                typed ? std::optional<qint64>(*typed) : std::nullopt, heldMinor.value_or(0)));
        };
        if (withFinances) {
            // Who pays: rebuilt on every choice.
            auto *funding = new QWidget(content);
            funding->setObjectName(QStringLiteral("overstayFunding"));
            auto *fundingColumn = new QVBoxLayout(funding);
            fundingColumn->setContentsMargins(0, 0, 0, 0);
            fundingColumn->setSpacing(8);
            // The function is held by a shared pointer so that it can schedule itself again.
            // Inside itself it keeps only a weak one; a shared capture would form a cycle and
            // neither would ever be freed.
            auto fillFunding = std::make_shared<std::function<void()>>();
            *fillFunding = [=, weakFill = std::weak_ptr<std::function<void()>>(fillFunding)] {
                leaseClearLayout(fundingColumn);
                QList<lease::RentalFunding> options {
                    lease::RentalFunding::tenant, lease::RentalFunding::unpaid};
                // The deposit is offered only when something is left in it. Waiving is not among
                // these options, since it has a button of its own.
                if (*heldMinor > 0)
                    options << lease::RentalFunding::deposit;
                const auto shown = choice->funding == OverstayFunding::deposit ? lease::RentalFunding::deposit
                    : choice->funding == OverstayFunding::unpaid               ? lease::RentalFunding::unpaid
                                                                               : lease::RentalFunding::tenant;
                // The rebuild waits for the next turn of the event loop, because it deletes the
                // very widgets whose callback is running. With `funding` as the timer's context,
                // nothing runs if the section is gone by then.
                const auto rebuild = [weakFill, funding] {
                    if (auto again = weakFill.lock())
                        QTimer::singleShot(0, funding, [again] { (*again)(); });
                };
                fundingColumn->addWidget(new lease::RentalFundingChoices(
                    texts, shown, options,
                    [=](lease::RentalFunding chosen) {
                        choice->funding = chosen == lease::RentalFunding::deposit ? OverstayFunding::deposit
                            : chosen == lease::RentalFunding::unpaid              ? OverstayFunding::unpaid
                                                                                  : OverstayFunding::tenant;
                        // The agreement belongs to the choice it was given under. Choosing the
                        // deposit, agreeing, switching to the tenant and back to the deposit
                        // leaves it to be given again.
                        choice->agreed = false;
                        // The button is updated at once, ahead of the delayed rebuild, so it does
                        // not stay enabled for the previous choice in between.
                        refreshRecord();
                        rebuild();
                    },
                    funding));
                if (choice->funding == OverstayFunding::deposit) {
                    // Read afresh because this builder also runs later than the surrounding one,
                    // on each choice of payer.
                    const Theme &now = core::KitTheme::current();
                    auto *held = leaseTextLabel(host.context.text(QStringLiteral("depositHeld"))
                            + QStringLiteral(": ") + lease::rentalMoney(texts, double(*heldMinor) / 100),
                        now.text.bodyMedium, now.scheme.onSurfaceVariant, funding);
                    held->setObjectName(QStringLiteral("overstayDepositHeld"));
                    fundingColumn->addWidget(held);
                    fundingColumn->addWidget(
                        lease::rentalAgreementChoiceCard(texts, choice->agreed, [=](bool agreed) {
                            // The answer is stored before the two calls that follow, as both read
                            // it: the button to decide whether it is enabled, the rebuild to draw
                            // the card.
                            choice->agreed = agreed;
                            refreshRecord();
                            rebuild();
                        }));
                }
            };
            (*fillFunding)();
            // The section keeps its builder as long as it lives.
            QObject::connect(funding, &QObject::destroyed, [fillFunding] {});
            column->addWidget(new lease::PaymentWorkflowSection(
                host.context.text(QStringLiteral("fundingSource")), 0xe850, QString(), {funding}, content));
        }
        auto *buttons = new QWidget(content);
        auto *buttonRow = new QHBoxLayout(buttons);
        buttonRow->setContentsMargins(0, 0, 0, 0);
        auto *waive = leaseActionButton(
            host.context.text(QStringLiteral("waiveFee")), QStringLiteral("waiveFee"), buttons);
        // From here on the row owns the button. It is given twice the stretch of the waive button,
        // so it takes the larger share of the width.
        record->setParent(buttons);
        buttonRow->addWidget(waive, 1);
        buttonRow->addWidget(record, 2);
        column->addWidget(buttons);
        // Saves each edit at once, since a rebuild may come at any moment. The remembered error is
        // dropped only when the field itself no longer shows one; otherwise it would vanish on the
        // next rebuild while still applying.
        QObject::connect(amount, &core::CraftedTextFormField::textChanged, record, [=] {
            choice->amountText = amount->text();
            if (amount->errorText().isEmpty())
                choice->amountErrorKey.reset();
            refreshRecord();
        });
        // Sets the button's first label and state, including after a rebuild, when the saved
        // choice may differ from the defaults.
        refreshRecord();
        QObject::connect(record, &QPushButton::clicked, content, [=] {
            const auto typed = parseMoneyMinor(amount->text());
            // Two cases share this branch: unreadable text shows the message of its parse error,
            // while an amount that was read but is not positive, such as 0, asks for an amount.
            if (!typed || *typed <= 0) {
                choice->amountErrorKey
                    = typed ? QStringLiteral("enterAmount") : moneyInputErrorKey(typed.error());
                amount->setErrorText(host.context.text(*choice->amountErrorKey));
                return;
            }
            // The same rule that enables the button is applied again to the text read on this
            // click, so the record does not depend on the button's state being current.
            if (!canRecordOverstayFee(choice->funding, choice->agreed, *typed, heldMinor.value_or(0)))
                return;
            *decided = std::optional<lease::PaymentModel>(feeRecord(*typed, choice->funding, choice->agreed));
            // The decision has to be stored before closing, because the `finished` handler reads
            // it from there and ignores the modal's result.
            closeModalOf(content, true);
        });
        // A waived fee is recorded with the calculated amount, not with what was typed in the
        // field, and without the tenant's agreement.
        QObject::connect(waive, &QPushButton::clicked, content, [=] {
            // Without the finances a waived fee leaves nothing to record.
            *decided = withFinances ? std::optional<lease::PaymentModel>(
                           feeRecord(fee.amountMinor, OverstayFunding::waived, false))
                                    : std::optional<lease::PaymentModel>();
            closeModalOf(content, true);
        });
        focus.restore(content);
    };
    host.context.onAppearanceChanged(content, fill);
    // The task is started only when a rate is still to be read, and the sheet opens without
    // waiting for it. If the sheet is closed first, the tile pointer is null and the late result
    // is dropped.
    if (display->reading())
        std::ignore = showOverstayFeeConverted(exchange, display, [chargeTile, feeShown] {
            if (*chargeTile)
                (*chargeTile)->setValue(feeShown());
        });
    core::CraftedModalOptions options;
    options.title = host.context.text(QStringLiteral("proRatedCost"));
    options.titleIcon = core::ModalTitleIcon {0xe002};
    options.useRootNavigator = true;
    core::CraftedModal *sheet = core::showCraftedModalBottomSheet(host.screen, content, options);
    *modal = sheet;
    // Closing the sheet without pressing either button leaves `decided` empty, so `finish` is not
    // called and the contract stays as it is. The double dereference passes on the inner optional,
    // which may itself be empty.
    QObject::connect(sheet, &core::CraftedModal::finished, host.screen,
        [host, decided, finish](const std::optional<QVariant> &) {
            if (*decided && alive(host))
                finish(**decided);
        });
}

// Reads what the contract's deposit still holds, then opens the sheet; a failed read ends the flow
// with its message.
QCoro::Task<> openOverstayFeeSheetWithFinances(ContractActionHost host,
    std::shared_ptr<lease::ContractFinanceQuery> finances, lease::AgreementModel agreement,
    lease::ContractModel contract, OverstayFee fee, QString currency,
    std::function<void(std::optional<lease::PaymentModel>)> finish)
{
    // All parameters are taken by value because the caller returns while the read is pending, and
    // references to its arguments would then dangle.
    qint64 held = 0;
    std::optional<QString> failure;
    try {
        auto reading = finances->load(
            contract.propertyId.value_or(QString()), contract.contractId.value_or(QString()), currency);
        const lease::ContractFinanceSnapshot snapshot = co_await std::move(reading);
        // A ledger that gives no held amount, or a negative one, counts as 0. The sheet then still
        // asks who pays but does not offer the deposit.
        held = std::max<qint64>(0, snapshot.ledger.heldMinor().value_or(0));
    } catch (const std::exception &error) {
        // Only the text is kept here. It is shown after the check that the screen still exists, as
        // the toast needs the screen.
        failure = QString::fromUtf8(error.what());
    }
    if (!alive(host))
        co_return;
    if (failure) {
        LeaseActionToasts::showErrorToast(host.screen, host.context, *failure);
        // Returning without calling `finish` is what ends the flow: neither a termination nor a
        // renewal is sent after a failed read.
        co_return;
    }
    // An amount is passed even when it is 0, which tells the sheet that the finances are known.
    openOverstayFeeSheet(host, agreement, contract, fee, currency, held, std::move(finish));
}

// The fee for days kept past the planned end: recorded (with who pays it), waived, or nothing
// when the tenant left in time.
void showOverstayFeeDialog(const ContractActionHost &host, const lease::AgreementModel &agreement,
    const lease::ContractModel &contract, std::function<void(std::optional<lease::PaymentModel>)> finish)
{
    if (!alive(host))
        return;
    // A missing rent, or one that cannot be converted to minor units, enters the fee calculation
    // as 0.
    const auto rent = lease::rentMinorUnits(agreement.rentPrice.value_or(0));
    const OverstayFee fee
        = overstayFee(contract.contractEndDate, host.now(), rent ? *rent : 0, agreement.paymentCycle);
    // A contract without an end date, one not yet past it, or a fee of nothing needs no decision.
    // `finish` is then called at once with no fee, so the caller goes on without a sheet.
    if (!contract.contractEndDate || fee.daysPast <= 0 || fee.amountMinor <= 0) {
        finish(std::nullopt);
        return;
    }
    const QString currency = lease::rentalCurrencyCode(viewContext(host));
    core::ServiceRegistry &registry = host.context.router().registry();
    // The held deposit can be read only with a contract id and a registered query. Otherwise the
    // sheet opens directly, with no held amount and so without the choice of who pays.
    if (contract.contractId && registry.isRegistered<lease::ContractFinanceQuery>()) {
        openOverstayFeeSheetWithFinances(host, registry.get<lease::ContractFinanceQuery>(), agreement,
            contract, fee, currency, std::move(finish));
        return;
    }
    openOverstayFeeSheet(host, agreement, contract, fee, currency, std::nullopt, std::move(finish));
}

void dispatchTerminate(const ContractActionHost &host, const lease::ContractModel &contract,
    const lease::AgreementModel &agreement, const std::optional<lease::PaymentModel> &fee)
{
    if (!alive(host))
        return;
    // The event always carries a payment. When there is no fee, a default-constructed one takes
    // its place, so whoever handles the event has to tell an empty record from a real one.
    host.bloc->add(LeaseTerminateContract {contract, agreement, fee.value_or(lease::PaymentModel {})});
}

// Hands the button back twice: as a widget to put in the layout, and through `out` for the
// caller's later updates. `out` is written without a check and must not be null.
QWidget *radioOption(const QString &title, const DateTime &date, QRadioButton **out, QWidget *parent)
{
    auto *option = new QRadioButton(title + QStringLiteral(" · ") + Calendar::formatFullDate(date), parent);
    option->setAccessibleName(title);
    option->setMinimumHeight(36);
    *out = option;
    return option;
}

// The first day of the renewal: the day after the old end, today, or a day picked.
void showRenewStartDateDialog(const ContractActionHost &host, const lease::ContractModel &contract,
    std::function<void(DateTime)> chosen)
{
    if (!alive(host))
        return;
    // A contract without an end date is treated as ending today, which makes tomorrow the
    // suggested start.
    const DateTime end = dayOf(contract.contractEndDate.value_or(host.now()));
    // Counts a calendar day instead of adding 24 hours, so a change of clocks cannot shift the
    // result. An end on 31 March gives 1 April.
    const DateTime defaultStart = DateTime::localMidnight(end.date().addDays(1));
    const DateTime today = dayOf(host.now());
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("renewStartDateSheet"));
    auto *column = new QVBoxLayout(content);
    column->setSpacing(10);
    // These values live outside the widgets, so a rebuild keeps the chosen day and the folded
    // state, and the handler can still read them once the sheet has closed.
    auto selected = std::make_shared<DateTime>(defaultStart);
    auto pickerOpen = std::make_shared<bool>(true);
    auto confirmed = std::make_shared<bool>(false);
    auto modal = std::make_shared<QPointer<core::CraftedModal>>();
    // Built again in the theme and language chosen while it is open; the day chosen stays.
    const auto fill = [=] {
        if (*modal)
            leaseRetitleModal(*modal, host.context.text(QStringLiteral("selectRenewalStartDate")));
        const LeaseFocusMemory focus = LeaseFocusMemory::capture(content);
        leaseClearLayout(column);
        const Theme &theme = core::KitTheme::current();
        column->addWidget(leaseTextLabel(host.context.text(QStringLiteral("renewalStartDateInfo")),
            theme.text.bodyMedium, theme.scheme.onSurfaceVariant, content));
        QRadioButton *dayAfter = nullptr;
        QRadioButton *todayOption = nullptr;
        core::CraftedDatePickerOptions picker;
        picker.label = host.context.text(QStringLiteral("selectStartDate"));
        picker.selectedDate = *selected;
        picker.firstDate = end;
        picker.icon = 0xe935; // calendar
        auto *date = core::CraftedDatePicker::single(picker, content);
        date->setObjectName(QStringLiteral("renewStartDate"));
        date->setAccessibleName(host.context.text(QStringLiteral("selectStartDate")));
        // The picker in a card of the start date that folds, with what the date means.
        const QString meaning = host.context.text(QStringLiteral("actualPaidDateDescription"));
        auto *heading = leaseTextLabel(host.context.text(QStringLiteral("contractStartDate")),
            theme.text.titleSmall.withWeight(700), theme.scheme.onSurface, content);
        heading->setToolTip(meaning);
        auto *explained
            = leaseTextLabel(meaning, theme.text.bodySmall, theme.scheme.onSurfaceVariant, content);
        explained->setObjectName(QStringLiteral("renewStartDateDescription"));
        explained->setToolTip(meaning);
        core::CraftedExpansionTile::Options card;
        card.title = heading;
        card.headerChildren = {explained};
        card.children = {date};
        card.childrenPadding = {12, 4, 12, 12};
        card.leading = 0xe935;
        // Opens or folds the new card as the user last left the old one; the connection below
        // records each change.
        card.initiallyExpanded = *pickerOpen;
        auto *tile = new core::CraftedExpansionTile(card);
        tile->setObjectName(QStringLiteral("renewStartDateCard"));
        tile->setToolTip(meaning);
        QObject::connect(tile, &core::CraftedExpansionTile::expansionChanged, content,
            [pickerOpen](bool open) { *pickerOpen = open; });
        column->addWidget(new LeaseCardSurface(tile, {.padding = QMargins(0, 2, 0, 2)}, content));
        column->addWidget(radioOption(
            host.context.text(QStringLiteral("startDayAfterEndDate")), defaultStart, &dayAfter, content));
        dayAfter->setObjectName(QStringLiteral("renewStartDayAfterEnd"));
        column->addWidget(
            radioOption(host.context.text(QStringLiteral("today")), today, &todayOption, content));
        todayOption->setObjectName(QStringLiteral("renewStartToday"));
        // `selected` is the single source: both radio buttons and the picker are set from it,
        // never from each other. Signals are blocked so that setting the buttons does not look
        // like a user's action.
        const auto sync = [=] {
            const QSignalBlocker a(dayAfter), b(todayOption);
            // Qt keeps one button of an exclusive group checked. Here both must be able to be off,
            // when the picked day matches neither, or on together: if the contract ended
            // yesterday, the day after the end is today.
            dayAfter->setAutoExclusive(false);
            todayOption->setAutoExclusive(false);
            dayAfter->setChecked(selected->date() == defaultStart.date());
            todayOption->setChecked(selected->date() == today.date());
            // Takes the picker's present options and changes just the date, so its label, first
            // day and callback stay in place.
            auto options = date->options();
            options.selectedDate = *selected;
            date->setOptions(options);
        };
        auto options = date->options();
        // The picked value is cut to local midnight like the two fixed choices, so the renewal
        // starts at the beginning of a day whichever way it was chosen.
        options.onDateSelected = [selected, sync](DateTime picked) {
            *selected = DateTime::localMidnight(picked.toLocal().date());
            sync();
        };
        date->setOptions(options);
        // Clicking a button that is already checked would uncheck it, as the buttons are not
        // exclusive. Running `sync` afterwards checks it again.
        QObject::connect(dayAfter, &QRadioButton::clicked, content, [=] {
            *selected = defaultStart;
            sync();
        });
        QObject::connect(todayOption, &QRadioButton::clicked, content, [=] {
            *selected = today;
            sync();
        });
        // Brings the new widgets in line with the saved day, and turns off the exclusive behaviour
        // before the user can click.
        sync();
        auto *confirmButton = leaseActionButton(
            host.context.text(QStringLiteral("confirm")), QStringLiteral("confirmRenewalStart"), content);
        column->addWidget(confirmButton);
        // The flag is set before closing, and the handler below reads the flag instead of the
        // modal's result. A sheet dismissed in any other way leaves it false and the renewal ends.
        QObject::connect(confirmButton, &QPushButton::clicked, content, [content, confirmed] {
            *confirmed = true;
            closeModalOf(content, true);
        });
        focus.restore(content);
    };
    host.context.onAppearanceChanged(content, fill);
    core::CraftedModalOptions sheet;
    sheet.title = host.context.text(QStringLiteral("selectRenewalStartDate"));
    sheet.titleIcon = core::ModalTitleIcon {0xe878};
    sheet.useRootNavigator = true;
    *modal = core::showCraftedModalBottomSheet(host.screen, content, sheet);
    QObject::connect(*modal, &core::CraftedModal::finished, host.screen,
        [host, confirmed, selected, chosen](const std::optional<QVariant> &) {
            if (*confirmed && alive(host))
                chosen(*selected);
        });
}

} // namespace

// An empty list stands both for nothing due and for a schedule that could not be calculated.
QList<lease::RentalPeriod> dueOutstandingPeriods(const lease::ContractModel &contract,
    const lease::AgreementModel &agreement, const QList<lease::PaymentModel> &payments, const DateTime &today)
{
    const auto ledger
        = lease::RentalPaymentLedger::calculate(scheduleAgreements(contract, agreement, payments), contract,
            asPayments(payments), {Calendar::isEthiopianCalendar(), today});
    QList<lease::RentalPeriod> due;
    if (!ledger)
        return due;
    // Both sides are cut to the day, so the hour does not matter and rent due today counts. At
    // 09:00 on 5 May a period due at 18:00 that day is included, one due on 6 May is not.
    const DateTime day = dayOf(today);
    for (const lease::RentalPeriod &period : ledger->outstanding())
        if (!dayOf(period.dueDate).isAfter(day))
            due.append(period);
    return due;
}

namespace {

// The last period in the ledger's order with any payment decides; unpaid periods before it are
// passed over. Fully paid, it gives its end; partly paid, only its due date. With January paid in
// full and February in part, the result is February's due date. With no payment at all there is no
// date.
std::optional<DateTime> paidThroughOf(const lease::ContractModel &contract,
    const QList<lease::Agreement> &agreements, const QList<lease::PaymentModel> &payments,
    const DateTime &today)
{
    const auto ledger = lease::RentalPaymentLedger::calculate(
        agreements, contract, asPayments(payments), {Calendar::isEthiopianCalendar(), today});
    // A schedule that cannot be calculated gives the same answer as one without payments: no date.
    if (!ledger)
        return std::nullopt;
    std::optional<DateTime> through;
    for (const lease::RentalPeriod &period : ledger->periods())
        if (period.paidMinor > 0)
            through = period.remainingMinor() > 0 ? period.dueDate : period.periodEnd;
    return through;
}

} // namespace

// For callers that have the contract's agreements at hand. They are used as given, and no
// placeholders are added for other agreements that the payments may name.
std::optional<DateTime> paidThrough(const lease::ContractModel &contract,
    const QList<lease::AgreementModel> &agreements, const QList<lease::PaymentModel> &payments,
    const DateTime &today)
{
    QList<lease::Agreement> list;
    for (const auto &agreement : agreements)
        list.append(agreement);
    return paidThroughOf(contract, list, payments, today);
}

// For callers that know just the current agreement; the others are filled in from the payments
// before calculating.
std::optional<DateTime> paidThrough(const lease::ContractModel &contract,
    const lease::AgreementModel &agreement, const QList<lease::PaymentModel> &payments, const DateTime &today)
{
    return paidThroughOf(contract, scheduleAgreements(contract, agreement, payments), payments, today);
}

namespace ContractActionHandler {

// The steps run after this function has returned, so the callbacks copy the host and the models.
// The event therefore carries the contract as it was when the flow began, not as it may have
// changed since.
void terminateWithConfirmation(const ContractActionHost &host, const lease::AgreementModel &agreement,
    const QList<lease::PaymentModel> &payments, const lease::ContractModel &contract)
{
    confirm(host, QStringLiteral("finishContract"), QStringLiteral("terminateLeaseConfirmation"),
        QStringLiteral("finish"), [=] {
            verifyDebtAndExecute(host, agreement, payments, contract, [=] {
                showOverstayFeeDialog(host, agreement, contract, [=](std::optional<lease::PaymentModel> fee) {
                    dispatchTerminate(host, contract, agreement, fee);
                });
            });
        });
}

// The start day is asked before the debt and the fee, and is carried through both. Going back to
// the payments from the debt sheet drops it, so a new attempt asks again.
void renewWithConfirmation(const ContractActionHost &host, const lease::AgreementModel &agreement,
    const QList<lease::PaymentModel> &payments, const lease::ContractModel &contract)
{
    confirm(host, QStringLiteral("renewContract"), QStringLiteral("renewContractConfirmation"),
        QStringLiteral("renew"), [=] {
            showRenewStartDateDialog(host, contract, [=](DateTime start) {
                verifyDebtAndExecute(host, agreement, payments, contract, [=] {
                    showOverstayFeeDialog(
                        host, agreement, contract, [=](std::optional<lease::PaymentModel> fee) {
                            if (!alive(host))
                                return;
                            // The renewal may turn out not to be possible, in which case there is
                            // no event and nothing is sent. The fee travels inside the renewal
                            // event; no separate termination is sent from here.
                            if (auto event = renewalEvent(contract, agreement, start, fee))
                                host.bloc->add(*event);
                        });
                });
            });
        });
}

void createNewLeaseWithConfirmation(const ContractActionHost &host, const lease::AgreementModel &agreement,
    const QList<lease::PaymentModel> &payments, const lease::ContractModel &contract,
    std::function<void()> continuation)
{
    confirm(host, QStringLiteral("createNewLease"), QStringLiteral("terminateAndCreateNewConfirmation"),
        QStringLiteral("create"), [=] {
            verifyDebtAndExecute(host, agreement, payments, contract, [=] {
                showOverstayFeeDialog(host, agreement, contract, [=](std::optional<lease::PaymentModel> fee) {
                    if (!alive(host))
                        return;
                    // Holds the continuation and decides from the states whether the termination
                    // is over and whether to go on. It is shared because the connected function
                    // needs it after this callback has ended.
                    auto watcher = std::make_shared<TerminationContinuation>(continuation);
                    // The handle is known only once the connection is made, yet the connected
                    // function needs it to disconnect itself. Sharing it lets the function read
                    // the value that is filled in afterwards.
                    auto connection = std::make_shared<QMetaObject::Connection>();
                    *connection = QObject::connect(host.bloc, &core::ControllerBase::stateChanged,
                        host.screen, [bloc = host.bloc, watcher, connection] {
                            // Disconnecting at the end keeps later states of the same bloc, from
                            // other actions, from reaching this watcher.
                            if (watcher->observe(bloc->state()))
                                QObject::disconnect(*connection);
                        });
                    // Sent only after the connection is in place, so that a state change following
                    // immediately is not missed.
                    dispatchTerminate(host, contract, agreement, fee);
                });
            });
        });
}

// A returned key names the message of a refusal, and nothing was sent. No key means that the edit
// was sent, or that there was nothing to act on: no contract id, or the screen or bloc gone.
std::optional<QString> extendToDate(const ContractActionHost &host, const lease::AgreementModel &agreement,
    const lease::ContractModel &contract, const DateTime &newEnd,
    const std::optional<DateTime> &paidThroughDay)
{
    if (!contract.contractId || !alive(host))
        return std::nullopt;
    auto edit = extensionToDate(contract, agreement, newEnd, paidThroughDay);
    if (!edit)
        return edit.error();
    host.bloc->add(*edit);
    return std::nullopt;
}

// The sheet below passes the whole new length of the contract here, not the months to add: to
// extend 24 months by a year it passes 36. The result is read as in `extendToDate`.
std::optional<QString> extendByMonths(const ContractActionHost &host, const lease::AgreementModel &agreement,
    const lease::ContractModel &contract, int months, const std::optional<DateTime> &paidThroughDay)
{
    if (!contract.contractId || !alive(host))
        return std::nullopt;
    auto edit = extensionByMonths(contract, agreement, months, paidThroughDay);
    if (!edit)
        return edit.error();
    host.bloc->add(*edit);
    return std::nullopt;
}

void showExtendSheet(const ContractActionHost &host, const lease::AgreementModel &agreement,
    const lease::ContractModel &contract, const std::optional<DateTime> &paidThroughDay)
{
    if (!alive(host))
        return;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("extendContractSheet"));
    auto *column = new QVBoxLayout(content);
    column->setSpacing(10);
    const int current = lease::ContractUtils::calculateTotalContractMonths(contract);
    // What the user chose and was told, kept when the sheet is built again in another theme or language.
    struct Choice {
        int months = 0;
        std::optional<QString> refusalKey;
    };
    // Suggests one more year, capped at the longest length allowed. With a limit of 60 months, a
    // contract of 24 starts at 36 and one of 55 at 60.
    auto choice = std::make_shared<Choice>(Choice {std::min(ContractDuration::maxMonths, current + 12)});
    auto modal = std::make_shared<QPointer<core::CraftedModal>>();
    auto fill = [=] {
        if (*modal)
            leaseRetitleModal(*modal, host.context.text(QStringLiteral("extend")));
        leaseClearLayout(column);
        const Theme &theme = core::KitTheme::current();
        column->addWidget(leaseTextLabel(
            host.context.text(QStringLiteral("extendContractDescription"), {QString::number(current)}),
            theme.text.bodyMedium, theme.scheme.onSurfaceVariant, content));
        // The new total length, chosen in years and months up to five years.
        column->addWidget(leaseTextLabel(host.context.text(QStringLiteral("totalContractMonths")),
            theme.text.labelLarge, theme.scheme.onSurfaceVariant, content));
        // The label is made even without a message and then hidden, because the selector and the
        // button below both hold a pointer to it.
        auto *error = leaseTextLabel(choice->refusalKey ? host.context.text(*choice->refusalKey) : QString(),
            theme.text.bodySmall, theme.scheme.error, content);
        error->setObjectName(QStringLiteral("extendMonthsError"));
        error->setVisible(choice->refusalKey.has_value());
        auto *months = new ContractDurationSelector(
            choice->months,
            [choice, error](int total) {
                choice->months = total;
                // A refusal applied to the former length, so choosing another clears it, both from
                // the saved state and from view.
                choice->refusalKey.reset();
                error->hide();
            },
            content);
        months->setObjectName(QStringLiteral("extendMonths"));
        column->addWidget(months);
        column->addWidget(error);
        auto *apply = leaseActionButton(
            host.context.text(QStringLiteral("extend")), QStringLiteral("applyExtension"), content);
        column->addWidget(apply);
        QObject::connect(apply, &QPushButton::clicked, content, [=] {
            // Saves the key as well as showing the text, so that a rebuild in another language can
            // translate the same refusal. Capturing by reference is enough, as it is called only
            // during this click.
            const auto refuse = [&](const QString &key) {
                choice->refusalKey = key;
                error->setText(host.context.text(key));
                error->show();
            };
            // A length below one month is turned down here and does not reach the extension rules.
            if (choice->months < 1) {
                refuse(QStringLiteral("durationIsRequired"));
                return;
            }
            // On a refusal the sheet stays open with the message, so the user can choose another
            // length and try again.
            if (const auto refused
                = extendByMonths(host, agreement, contract, choice->months, paidThroughDay)) {
                refuse(*refused);
                return;
            }
            // Reached only when no refusal came back; by then the edit has already been added to
            // the bloc.
            closeModalOf(content, true);
        });
    };
    host.context.onAppearanceChanged(content, fill);
    // Unlike the other sheets, this one needs no handler for its closing: the button has already
    // done the work, and dismissing the sheet changes nothing.
    core::CraftedModalOptions sheet;
    sheet.title = host.context.text(QStringLiteral("extend"));
    sheet.titleIcon = core::ModalTitleIcon {0xe8b5};
    *modal = core::showCraftedModalBottomSheet(host.screen, content, sheet);
}

} // namespace ContractActionHandler

} // namespace leasing
