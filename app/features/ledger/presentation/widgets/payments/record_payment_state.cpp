/*
 * Keeps the choices made while recording or adjusting a rental receipt and turns them into one
 * payment record. open() picks the periods that can be paid and preselects one; the setters then
 * change the period, spread, date, amount and fee decisions. Amounts, allocation and late fees are
 * not cached: they are worked out from those choices at each call, so a changed date or amount
 * shows up in the next fees() or allocation(). confirm() checks the result against the ledger and
 * returns the record without storing it. Money is held in hundredths as qint64, and becomes a
 * double only for text and for the record.
 */
#include "features/ledger/presentation/widgets/payments/record_payment_state.h"

#include "core/currency_input_formatter.h"
#include "core/due_date_utils.h"
#include "features/lease/domain/rental_terms_policy.h"

#include <cmath>

namespace lease {

namespace {

// Compares local calendar days, so two times on one day count as equal.
bool sameDay(const core::DateTime &a, const core::DateTime &b)
{
    return core::DueDateUtils::localDay(a) == core::DueDateUtils::localDay(b);
}

} // namespace

// m_recordedOn reads the member and not the parameter, which has been moved from by then; m_inputs
// must therefore stay declared before m_recordedOn.
RecordRentalPaymentState::RecordRentalPaymentState(Inputs inputs)
    : m_inputs(std::move(inputs)), m_recordedOn(m_inputs.today)
{
}

// Builds the state in dependent steps: the payable periods, then deposit and fee policy, then the
// selected period, and last the amount and date that rest on that period. An adjustment offers
// just the period its receipt paid, and a locked period just the one matching the preferred due
// date. An adjustment period or rental terms that cannot be read fail the whole call.
RentalResult<RecordRentalPaymentState> RecordRentalPaymentState::open(Inputs inputs)
{
    RecordRentalPaymentState state(std::move(inputs));
    const Inputs &in = state.m_inputs;
    if (in.editingReceipt) {
        auto period = in.ledger.adjustmentPeriod(*in.editingReceipt);
        if (!period)
            return rentalFail(period.error());
        state.m_outstanding = {*period};
    } else if (in.lockPeriod) {
        const QString key = in.preferredDueDate ? rentalDayKey(*in.preferredDueDate) : QString();
        for (const RentalPeriod &period : in.ledger.outstanding())
            if (period.key() == key)
                state.m_outstanding.append(period);
    } else
        state.m_outstanding = in.ledger.outstanding();
    // Without a readable deposit balance the held amount keeps its initial value, which
    // feeOptions() and confirm() then measure fees against.
    if (in.financeLedger && !in.editingReceipt)
        if (auto held = in.financeLedger->heldMinor())
            state.m_depositHeldMinor = *held;
    // An adjustment skips the policy because fees() charges nothing new on it; without a policy
    // fees() is empty as well.
    if (!in.editingReceipt && in.ledger.contract().rentalTermsJson) {
        auto policy = RentalTermsPolicy::decode(in.ledger.contract().rentalTermsJson);
        if (!policy)
            return rentalFail(policy.error());
        state.m_policy = *policy;
    }
    // Nothing is selected in an empty state, so the methods that use selected() must test
    // m_outstanding first.
    if (state.m_outstanding.isEmpty())
        return state;

    const auto &periods = state.m_outstanding;
    // Preference order: the first overdue period, else the last one due by today, else the first
    // in the list. With today 10 March and nothing overdue, periods due 1 March and 1 April give 1
    // March; if both fell due later, index 0 is taken.
    int selected = -1;
    for (int i = 0; i < periods.size() && selected < 0; ++i)
        if (periods[i].status(in.today) == RentalPeriodStatus::overdue)
            selected = i;
    for (int i = periods.size() - 1; i >= 0 && selected < 0; --i)
        if (!periods[i].dueDate.isAfter(in.today))
            selected = i;
    state.m_selected = std::max(selected, 0);
    // A preferred due date overrides the default choice, but one that matches no period leaves
    // that choice in place.
    if (in.preferredDueDate) {
        const QString key = rentalDayKey(*in.preferredDueDate);
        for (int i = 0; i < periods.size(); ++i)
            if (periods[i].key() == key) {
                state.m_selected = i;
                break;
            }
    }
    // Must follow the choice of m_selected, whose remaining amount it copies, and precede the
    // receipt block below, which overwrites the amount.
    state.resetSelection(state.locked());
    if (state.locked())
        state.m_pickerOpen = false;
    if (const auto &receipt = in.editingReceipt) {
        state.m_recordedOn = receipt->actualPayedDate.value_or(in.today);
        // Today is tested first, so a receipt dated today on a period due today shows as today and
        // not as expected.
        state.m_dateChoice = sameDay(state.m_recordedOn, in.today)  ? RentalPaymentDateChoice::today
            : sameDay(state.m_recordedOn, state.selected().dueDate) ? RentalPaymentDateChoice::expected
                                                                    : RentalPaymentDateChoice::custom;
        const qint64 amount = rentMinorUnits(receipt->paidAmount.value_or(0)).value_or(0);
        // A receipt of 400.00 on a period with 1,000.00 remaining opens as partial, with 400.00 in
        // the amount field.
        state.m_partial = amount < state.selected().remainingMinor();
        state.m_amountInput = formatAmountInput(amount);
    }
    return state;
}

// Turns hundredths into field text: 150050 becomes 1500.50 before the currency formatter runs.
// Grouping commas are harmless because typedMinor() strips them.
QString RecordRentalPaymentState::formatAmountInput(qint64 minor)
{
    const QString plain = QString::number(double(minor) / 100, 'f', 2);
    return core::CurrencyInputFormatter::formatEditUpdate(
        {}, core::TextEditValue::withCursor(plain, plain.size()))
        .text;
}

// Needs a valid m_selected. It refills the amount with the full remainder but leaves m_partial
// alone, so a partial payment stays partial with a new starting amount.
void RecordRentalPaymentState::resetSelection(bool lockedSelection)
{
    m_amountInput = formatAmountInput(selected().remainingMinor());
    m_strategy = lockedSelection ? RentalAllocationStrategy::selected : RentalAllocationStrategy::oldestFirst;
    m_errorText.reset();
}

// Measured against today and not against the chosen payment date, so backdating a receipt does not
// change which periods are overdue.
QList<RentalPeriod> RecordRentalPaymentState::overdue() const
{
    QList<RentalPeriod> out;
    for (const RentalPeriod &period : m_outstanding)
        if (period.status(m_inputs.today) == RentalPeriodStatus::overdue)
            out.append(period);
    return out;
}

// The amount that counts as full payment: the sum over overdue periods when settling them all,
// otherwise the selected period's remainder, even if the money is spread oldest first.
qint64 RecordRentalPaymentState::balanceRemainingMinor() const
{
    if (m_outstanding.isEmpty())
        return 0;
    if (m_strategy == RentalAllocationStrategy::allOverdue) {
        qint64 sum = 0;
        for (const RentalPeriod &period : overdue())
            sum += period.remainingMinor();
        return sum;
    }
    return selected().remainingMinor();
}

qint64 RecordRentalPaymentState::typedMinor() const
{
    QString text = m_amountInput;
    text.remove(QLatin1Char(','));
    bool ok = false;
    const double amount = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(amount))
        return 0;
    return rentMinorUnits(amount).value_or(0);
}

// The typed text counts only for a partial payment; in the other modes the amount comes from the
// periods, whatever the field holds.
qint64 RecordRentalPaymentState::receivedMinor() const
{
    if (m_outstanding.isEmpty())
        return 0;
    if (m_strategy == RentalAllocationStrategy::allOverdue)
        return balanceRemainingMinor();
    if (m_partial)
        return typedMinor();
    return selected().remainingMinor();
}

QString RecordRentalPaymentState::partialChoiceTitleKey() const
{
    if (receivedMinor() < balanceRemainingMinor())
        return QStringLiteral("partialPayment");
    return completesPartialPeriod() ? QStringLiteral("remainingBalance") : QStringLiteral("fullPayment");
}

// Spreads the received amount in list order, each period taking at most its remainder. With oldest
// first, 600.00 over periods owing 300.00 and 500.00 gives 300.00 and 300.00. Money left after the
// last candidate is not allocated, so the sum falls short of the amount received and confirm()
// refuses it.
QList<std::pair<QString, qint64>> RecordRentalPaymentState::allocation() const
{
    QList<std::pair<QString, qint64>> out;
    if (m_outstanding.isEmpty())
        return out;
    if (m_strategy == RentalAllocationStrategy::allOverdue) {
        for (const RentalPeriod &period : overdue())
            out.append({period.key(), period.remainingMinor()});
        return out;
    }
    const QList<RentalPeriod> candidates
        = m_strategy == RentalAllocationStrategy::selected ? QList<RentalPeriod> {selected()} : m_outstanding;
    qint64 left = receivedMinor();
    for (const RentalPeriod &period : candidates) {
        if (left < 1)
            break;
        const qint64 share = std::min(period.remainingMinor(), left);
        if (share > 0)
            out.append({period.key(), share});
        left -= share;
    }
    return out;
}

QHash<QString, qint64> RecordRentalPaymentState::allocationByKey() const
{
    QHash<QString, qint64> out;
    for (const auto &[key, amount] : allocation())
        out.insert(key, amount);
    return out;
}

// Late fees for the periods this payment touches, calculated as of the chosen payment date.
// Periods that get no money are left out, as are those whose fee is already recorded.
QList<RecordPaymentFee> RecordRentalPaymentState::fees() const
{
    QList<RecordPaymentFee> out;
    if (adjusting() || !m_policy)
        return out;
    const auto allocated = allocationByKey();
    for (const RentalPeriod &period : m_inputs.ledger.periods()) {
        if (allocated.value(period.key()) <= 0)
            continue;
        // A lookup that fails counts as not recorded, so the fee is still put to the user.
        if (m_inputs.financeLedger && m_inputs.financeLedger->feeRecorded(period.key()).value_or(false))
            continue;
        const auto fee = ContractFinancialLedger::lateFeeForPeriod(period, *m_policy, m_recordedOn);
        if (!fee || !*fee)
            continue;
        const qint64 minor = rentMinorUnits(**fee).value_or(0);
        if (minor > 0)
            out.append({period.key(), period, minor});
    }
    return out;
}

bool RecordRentalPaymentState::hasEarlierBalance() const
{
    if (locked() || m_outstanding.isEmpty())
        return false;
    const core::DateTime due = selected().dueDate;
    return std::any_of(m_outstanding.begin(), m_outstanding.end(),
        [&](const RentalPeriod &period) { return period.dueDate.isBefore(due); });
}

// Takes two overdue periods, since a single one can be settled by selecting it.
bool RecordRentalPaymentState::canSettleAllOverdue() const
{
    return !locked() && overdue().size() >= 2;
}

bool RecordRentalPaymentState::completesPartialPeriod() const
{
    return !m_outstanding.isEmpty() && m_strategy != RentalAllocationStrategy::allOverdue
        && selected().paidMinor > 0 && receivedMinor() == balanceRemainingMinor();
}

// Each fee is compared with the deposit on its own. With 500.00 held, two fees of 300.00 both
// offer the deposit, and confirm() refuses the pair if both use it.
QList<RentalFunding> RecordRentalPaymentState::feeOptions(qint64 feeMinor) const
{
    QList<RentalFunding> options {RentalFunding::tenant, RentalFunding::unpaid, RentalFunding::waived};
    if (m_depositHeldMinor >= feeMinor)
        options.append(RentalFunding::deposit);
    return options;
}

// None means undecided, which confirm() does not accept for a pending fee.
std::optional<RentalFunding> RecordRentalPaymentState::feeFunding(const QString &periodKey) const
{
    if (const auto it = m_feeFunding.constFind(periodKey); it != m_feeFunding.constEnd())
        return *it;
    return std::nullopt;
}

void RecordRentalPaymentState::chooseToday()
{
    m_dateChoice = RentalPaymentDateChoice::today;
    m_recordedOn = m_inputs.today;
}

void RecordRentalPaymentState::chooseExpected()
{
    if (m_outstanding.isEmpty())
        return;
    m_dateChoice = RentalPaymentDateChoice::expected;
    m_recordedOn = selected().dueDate;
}

// Keeps the current date until pickDate() supplies another.
void RecordRentalPaymentState::chooseCustom()
{
    m_dateChoice = RentalPaymentDateChoice::custom;
}

void RecordRentalPaymentState::pickDate(const core::DateTime &date)
{
    m_dateChoice = RentalPaymentDateChoice::custom;
    m_recordedOn = date;
}

// An unknown key changes nothing. A match also switches the spread to the selected period alone.
void RecordRentalPaymentState::selectPeriod(const QString &periodKey)
{
    for (int i = 0; i < m_outstanding.size(); ++i)
        if (m_outstanding[i].key() == periodKey) {
            m_selected = i;
            // The expected date means the due date, so it has to follow the newly selected period.
            if (m_dateChoice == RentalPaymentDateChoice::expected)
                m_recordedOn = selected().dueDate;
            resetSelection(true);
            return;
        }
}

// The field is cleared because the amount is now the overdue sum; togglePartial() fills it again
// on leaving this mode.
void RecordRentalPaymentState::settleAllOverdue()
{
    m_strategy = RentalAllocationStrategy::allOverdue;
    m_partial = false;
    m_amountInput.clear();
    m_errorText.reset();
}

void RecordRentalPaymentState::togglePartial()
{
    m_partial = !m_partial;
    // Settling all overdue periods takes no typed amount, so turning partial on falls back to
    // oldest first, starting from the selected period's remainder.
    if (m_partial && m_strategy == RentalAllocationStrategy::allOverdue) {
        m_strategy = RentalAllocationStrategy::oldestFirst;
        m_amountInput = formatAmountInput(selected().remainingMinor());
    }
    m_errorText.reset();
}

void RecordRentalPaymentState::setAmountInput(const QString &text)
{
    m_amountInput = text;
    m_errorText.reset();
}

// Decisions are kept by period key, so they survive a change of date or amount that drops the fee
// and later brings it back.
void RecordRentalPaymentState::setFeeFunding(const QString &periodKey, RentalFunding funding)
{
    m_feeFunding.insert(periodKey, funding);
}

void RecordRentalPaymentState::setFeeAgreed(const QString &periodKey, bool agreed)
{
    if (agreed)
        m_agreedFees.insert(periodKey);
    else
        m_agreedFees.remove(periodKey);
}

// Checks fee decisions first, then the allocation, then the ledger's own rules. Each refusal sets
// m_errorText and returns none, leaving the choices as they were for another try.
std::optional<PaymentModel> RecordRentalPaymentState::confirm()
{
    if (m_submitting || m_outstanding.isEmpty())
        return std::nullopt;
    const QList<RecordPaymentFee> pendingFees = fees();
    qint64 fromDeposit = 0;
    for (const RecordPaymentFee &fee : pendingFees) {
        const auto funding = feeFunding(fee.periodKey);
        // Paying a fee from the deposit needs the separate agreement as well as the choice.
        if (!funding || (*funding == RentalFunding::deposit && !feeAgreed(fee.periodKey))) {
            m_errorText = lateFeeDecisionRequiredKey;
            return std::nullopt;
        }
        if (*funding == RentalFunding::deposit)
            fromDeposit += fee.amountMinor;
    }
    if (fromDeposit > m_depositHeldMinor) {
        m_errorText = lateFeeDecisionRequiredKey;
        return std::nullopt;
    }
    const qint64 received = receivedMinor();
    const auto allocated = allocation();
    qint64 allocatedSum = 0;
    for (const auto &[key, amount] : allocated)
        allocatedSum += amount;
    bool overAllocated = false;
    for (const RentalPeriod &period : m_outstanding)
        for (const auto &[key, amount] : allocated)
            overAllocated |= key == period.key() && amount > period.remainingMinor();
    // Typing 600.00 for a selected period that owes 500.00 allocates only 500.00, so the sums
    // differ and the record is refused.
    if (received <= 0 || received != allocatedSum || overAllocated) {
        m_errorText = allocationValidationKey;
        return std::nullopt;
    }

    const Contract &contract = m_inputs.ledger.contract();
    const QString contractId = contract.contractId.value_or(QString());
    QList<RentalAllocation> items;
    for (const RentalPeriod &period : m_outstanding)
        for (const auto &[key, amount] : allocated)
            if (key == period.key())
                items.append({period.agreementId, period.dueDate, period.periodEnd, period.amountDue,
                    period.months, period.terms, double(amount) / 100});
    QList<RentalFeeDecision> decisions;
    // An adjustment carries over the decisions stored on its receipt, because fees() is empty then
    // and they would otherwise be lost.
    if (const auto &receipt = m_inputs.editingReceipt)
        decisions = RentalFeeDecision::fromReceipt(*receipt).value_or(QList<RentalFeeDecision> {});
    else
        for (const RecordPaymentFee &fee : pendingFees)
            decisions.append({fee.periodKey, m_inputs.feeCurrency, double(fee.amountMinor) / 100,
                *feeFunding(fee.periodKey), feeAgreed(fee.periodKey)});
    auto json = withFeeDecisions(RentalAllocation::encode(contractId, items), decisions);
    if (!json) {
        m_errorText = json.error().message;
        return std::nullopt;
    }

    PaymentModel record;
    if (const auto &receipt = m_inputs.editingReceipt) {
        record.paymentId = receipt->paymentId;
        record.agreementId = receipt->agreementId;
    }
    if (!record.agreementId)
        record.agreementId = m_inputs.ledger.agreement().agreementId;
    record.actualPayedDate = m_recordedOn;
    record.paidAmount = double(received) / 100;
    record.paidForCycle = 0;
    record.propertyId = contract.propertyId;
    record.allocationJson = *json;
    // A record that the schedule refuses keeps the sheet open with the schedule's own reason.
    const auto checked = m_inputs.editingReceipt
        ? m_inputs.ledger.validateReceiptAdjustment(*m_inputs.editingReceipt, record)
        : m_inputs.ledger.validateReceipt(record);
    if (!checked) {
        m_errorText = checked.error().message;
        return std::nullopt;
    }
    // Set only once every check has passed, so a refused attempt can be repeated while a second
    // call after success returns none.
    m_submitting = true;
    return record;
}

} // namespace lease
