/*
 * Turns a property's logs into the deposit balance of one contract and works out late fees for
 * single rent periods. build sorts the logs into finance entries and into expenses paired by index
 * with their settlements; the member sums then only read those lists. The static functions work
 * from their arguments alone, so they need no ledger. Amounts are added as integer minor units and
 * divided by 100 only when handed out as a double, and a record that fails to decode or convert
 * ends the calculation with its error instead of being skipped.
 */
#include "features/lease/domain/contract_financial_ledger.h"

#include "core/due_date_utils.h"
#include "features/lease/domain/rental_terms_policy.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lease {

namespace {

using properties::PropertyLog;

// The largest amount rentMinorUnits accepts, in minor units; sums are held to it too.
constexpr qint64 minorLimit = 100'000'000'000'000;
// Far beyond any validated grace period (at most 365 days); keeps the day arithmetic in range.
constexpr qint64 graceDayLimit = 36'500;

// Days are counted as local calendar days, never as multiples of 24 hours: a day with a
// daylight-saving change is 23 or 25 hours long.
qint64 localDayNumber(const core::DateTime &moment)
{
    // The conversion to local time must come before the date is taken: at UTC+3, 22:30 UTC already
    // belongs to the next day.
    return core::daysSinceEpoch(moment.toLocal().date());
}

// Serves as an exclusive upper bound, so a moment anywhere within the local day compares as before
// it.
core::DateTime startOfNextLocalDay(const core::DateTime &moment)
{
    return core::DateTime::localMidnight(moment.toLocal().date().addDays(1));
}

bool isExpenseOrIssue(const PropertyLog &log)
{
    return log.logType == core::LogType::expense || log.logType == core::LogType::issue;
}

// A running sum of minor units that fails once an amount or the total leaves the money range.
class MinorSum {
public:
    // The total is checked after every addition, so it cannot creep towards qint64 overflow over a
    // long list. A failed add may leave the total above the limit; callers return the error and
    // drop the sum.
    [[nodiscard]] RentalResult<void> add(double amount)
    {
        const auto minor = rentMinorUnits(amount);
        if (!minor)
            return rentalFail(minor.error());
        m_total += *minor;
        if (m_total > minorLimit)
            return formatFail(rentalAmountMessage);
        return {};
    }
    qint64 total() const { return m_total; }

private:
    qint64 m_total = 0;
};

// Which contract of a property occupied it on a given local day.
class TenancyCalendar {
public:
    // Stores each tenancy as a half-open range of local days. With today as day 100, a contract
    // ended on day 90 gets end 91 and still covers day 90; a running one with end date 95 gets 101
    // and covers today; one with end date 110 gets 110, so its last covered day is 109.
    TenancyCalendar(const QList<Contract> &contracts, const core::DateTime &now)
    {
        const qint64 tomorrow = localDayNumber(now) + 1;
        m_tenancies.reserve(contracts.size());
        for (const Contract &contract : contracts) {
            if (!contract.propertyId)
                continue;
            // Used as it stands for a contract with neither an ending nor an end date: it covers
            // up to and including today.
            qint64 end = tomorrow;
            if (contract.contractEndedOn)
                end = localDayNumber(*contract.contractEndedOn) + 1;
            else if (contract.contractEndDate)
                // A running contract whose end date has passed keeps covering up to today.
                end = std::max(localDayNumber(*contract.contractEndDate), tomorrow);
            // A missing contract id becomes an empty string here, the same fallback
            // placedWithContract uses when it compares the occupant.
            m_tenancies.append({*contract.propertyId, contract.contractId.value_or(QString()),
                contract.contractStartDate, localDayNumber(contract.contractStartDate), end});
        }
    }

    // The id of the latest-starting contract covering the day, the smallest id among equal starts.
    std::optional<QString> occupantOn(const QString &propertyId, qint64 day) const
    {
        // Ranges may overlap, as when one contract ends on the day the next begins; the later
        // start then wins. The tie-break on id keeps the answer independent of the order of the
        // contract list.
        const Tenancy *best = nullptr;
        for (const Tenancy &tenancy : m_tenancies) {
            if (tenancy.propertyId != propertyId || day < tenancy.startDay || day >= tenancy.endDay)
                continue;
            if (!best || tenancy.start.isAfter(best->start)
                || (tenancy.start.isAtSameMomentAs(best->start) && tenancy.contractId < best->contractId))
                best = &tenancy;
        }
        if (!best)
            return std::nullopt;
        return best->contractId;
    }

private:
    // The day numbers decide coverage, while the exact start ranks contracts that cover the same
    // day, even two that started hours apart.
    struct Tenancy {
        QString propertyId;
        QString contractId;
        core::DateTime start;
        qint64 startDay = 0;
        // Exclusive.
        qint64 endDay = 0;
    };
    QList<Tenancy> m_tenancies;
};

// An expense or issue log of the contract's property, with its settlement already read.
bool placedWithContract(const PropertyLog &log, const std::optional<RentalExpenseSettlement> &settlement,
    const Contract &contract, const TenancyCalendar &calendar)
{
    // An explicit assignment wins over dates.
    if (settlement && !settlement->contractId.isEmpty())
        return settlement->contractId == contract.contractId;
    // The day the log was created decides, not the day it was resolved. A day without an occupant
    // places the log with no contract.
    const auto occupant = calendar.occupantOn(log.propertyId, localDayNumber(log.createdAt));
    return occupant && *occupant == contract.contractId.value_or(QString());
}

// False for a missing settlement, so callers may dereference the settlement in the conditions that
// follow this one.
bool isDepositFundedSettlement(const std::optional<RentalExpenseSettlement> &settlement)
{
    return settlement && settlement->funding == RentalFunding::deposit;
}

// Minor units × percent ÷ 100, rounded half away from zero; exact for whole percents.
RentalResult<qint64> percentOf(qint64 minor, double percent)
{
    // The bound of 10,000 percent keeps the product within qint64: 10^14 × 10^4 is 10^18. Adding
    // 50 before the division does the rounding: 1,050 at 5% gives 5,250, then 5,300 / 100 = 53.
    if (percent >= 0 && percent <= 10'000 && std::trunc(percent) == percent) {
        const qint64 product = minor * qint64(percent);
        const qint64 fee = (product + 50) / 100;
        if (fee > minorLimit)
            return formatFail(rentalAmountMessage);
        return fee;
    }
    // Fractional percents are worked out in major units, since rentMinorUnits converts from those:
    // 10,000 minor units at 2.5% become 100 × 2.5 / 100 = 2.5. Negative and NaN percents also end
    // up here and are left to its checks.
    return rentMinorUnits(double(minor) / 100 * percent / 100);
}

} // namespace

// Reads the logs in one pass, stopping at the first error, then orders both lists. A contract
// without a property matches no log and gets an empty ledger.
RentalResult<ContractFinancialLedger> ContractFinancialLedger::build(const Contract &contract,
    const QList<Contract> &contracts, const QString &currency, const QList<PropertyLog> &logs,
    const core::DateTime &now, std::optional<QList<Payment>> receipts)
{
    ContractFinancialLedger ledger;
    ledger.m_contract = contract;
    ledger.m_receipts = std::move(receipts);
    ledger.m_currency = currency;

    const TenancyCalendar calendar(contracts, now);
    // Log and settlement stay paired until after sorting; sorting separate lists would break the
    // index link between them.
    QList<std::pair<PropertyLog, std::optional<RentalExpenseSettlement>>> expenses;
    for (const PropertyLog &log : logs) {
        // Comes before any decoding, so a malformed record of another property or user cannot fail
        // this ledger.
        if (contract.propertyId != log.propertyId || contract.userId != log.userId)
            continue;
        // Has three outcomes: an error, an empty value for a log that holds no finance entry, or
        // the entry itself.
        auto entry = RentalFinanceEntry::fromLog(log);
        if (!entry)
            return rentalFail(entry.error());
        // Contract and tenant must both match. A log that fails this test is not dropped yet: it
        // can still count below as an expense or issue.
        if (*entry && contract.contractId == (*entry)->contractId
            && contract.tenantId == (*entry)->tenantId) {
            ledger.m_entries.append(std::move(**entry));
            continue;
        }
        if (!isExpenseOrIssue(log))
            continue;
        auto settlement = RentalExpenseSettlement::fromLog(log);
        if (!settlement)
            return rentalFail(settlement.error());
        if (placedWithContract(log, *settlement, contract, calendar))
            expenses.append({log, std::move(*settlement)});
    }

    // Stable, so entries with equal dates keep the order of the logs passed in.
    std::stable_sort(ledger.m_entries.begin(), ledger.m_entries.end(),
        [](const auto &a, const auto &b) { return a.date.isBefore(b.date); });
    std::stable_sort(expenses.begin(), expenses.end(),
        [](const auto &a, const auto &b) { return a.first.createdAt.isAfter(b.first.createdAt); });
    ledger.m_expenses.reserve(expenses.size());
    ledger.m_settlements.reserve(expenses.size());
    // Both lists grow in the same step, which gives an expense and its settlement the same index;
    // deductedMinor and heldMinorAt depend on that.
    for (auto &[log, settlement] : expenses) {
        ledger.m_expenses.append(std::move(log));
        ledger.m_settlements.append(std::move(settlement));
    }
    return ledger;
}

// Takes a plain function pointer, so the filters passed in must be lambdas without captures.
// Entries in another currency are left out, not converted, and no matching entry gives 0.
RentalResult<qint64> ContractFinancialLedger::entrySum(bool (*counts)(const RentalFinanceEntry &)) const
{
    MinorSum sum;
    for (const RentalFinanceEntry &entry : m_entries) {
        if (!inCurrency(entry.currency) || !counts(entry))
            continue;
        if (auto added = sum.add(entry.amount); !added)
            return rentalFail(added.error());
    }
    return sum.total();
}

RentalResult<qint64> ContractFinancialLedger::deductedMinor() const
{
    // A refund is counted once, as a refund, whatever its funding says.
    const auto fromEntries = entrySum([](const RentalFinanceEntry &entry) {
        return entry.funding == RentalFunding::deposit && entry.kind != RentalFinanceKind::depositRefunded;
    });
    if (!fromEntries)
        return fromEntries;
    // Expense deductions come from settlements, not entries, and count only once the expense is
    // resolved.
    MinorSum sum;
    for (qsizetype i = 0; i < m_expenses.size(); ++i) {
        const auto &settlement = m_settlements[i];
        if (!m_expenses[i].resolvedAt || !isDepositFundedSettlement(settlement)
            || !inCurrency(settlement->currency))
            continue;
        if (auto added = sum.add(settlement->amount); !added)
            return rentalFail(added.error());
    }
    // Each part is within the limit on its own, but together they may exceed it, so the total is
    // checked again.
    const qint64 total = *fromEntries + sum.total();
    if (total > minorLimit)
        return formatFail(rentalAmountMessage);
    return total;
}

RentalResult<double> ContractFinancialLedger::received() const
{
    const auto minor
        = entrySum([](const RentalFinanceEntry &e) { return e.kind == RentalFinanceKind::depositReceived; });
    if (!minor)
        return rentalFail(minor.error());
    return double(*minor) / 100;
}

RentalResult<double> ContractFinancialLedger::refunded() const
{
    const auto minor
        = entrySum([](const RentalFinanceEntry &e) { return e.kind == RentalFinanceKind::depositRefunded; });
    if (!minor)
        return rentalFail(minor.error());
    return double(*minor) / 100;
}

RentalResult<double> ContractFinancialLedger::deducted() const
{
    const auto minor = deductedMinor();
    if (!minor)
        return rentalFail(minor.error());
    return double(*minor) / 100;
}

// Works on exact integers: 100,000 received, 20,000 refunded and 15,000 deducted leave 65,000. The
// parts are capped by MinorSum's limit, so the subtraction cannot overflow.
RentalResult<qint64> ContractFinancialLedger::heldMinor() const
{
    const auto received
        = entrySum([](const RentalFinanceEntry &e) { return e.kind == RentalFinanceKind::depositReceived; });
    if (!received)
        return received;
    const auto refunded
        = entrySum([](const RentalFinanceEntry &e) { return e.kind == RentalFinanceKind::depositRefunded; });
    if (!refunded)
        return refunded;
    const auto deducted = deductedMinor();
    if (!deducted)
        return deducted;
    return *received - *refunded - *deducted;
}

RentalResult<double> ContractFinancialLedger::held() const
{
    const auto minor = heldMinor();
    if (!minor)
        return rentalFail(minor.error());
    return double(*minor) / 100;
}

// Applies the same rules as heldMinor but with a cut-off: entries count by effectiveAt and
// expenses by resolvedAt. Change the two together, or the balance at a late enough day will no
// longer match the overall one.
RentalResult<qint64> ContractFinancialLedger::heldMinorAt(const core::DateTime &day) const
{
    const core::DateTime endOfDay = startOfNextLocalDay(day);
    MinorSum in;
    MinorSum out;
    for (const RentalFinanceEntry &entry : m_entries) {
        if (!inCurrency(entry.currency) || !entry.effectiveAt().isBefore(endOfDay))
            continue;
        if (entry.kind == RentalFinanceKind::depositReceived) {
            if (auto added = in.add(entry.amount); !added)
                return rentalFail(added.error());
        }
        // A single condition for both cases, so a refund that is also marked as deposit-funded is
        // taken out once.
        if (entry.kind == RentalFinanceKind::depositRefunded || entry.funding == RentalFunding::deposit) {
            if (auto added = out.add(entry.amount); !added)
                return rentalFail(added.error());
        }
    }
    for (qsizetype i = 0; i < m_expenses.size(); ++i) {
        const auto &resolvedAt = m_expenses[i].resolvedAt;
        const auto &settlement = m_settlements[i];
        if (!resolvedAt || !resolvedAt->isBefore(endOfDay) || !isDepositFundedSettlement(settlement)
            || !inCurrency(settlement->currency))
            continue;
        if (auto added = out.add(settlement->amount); !added)
            return rentalFail(added.error());
    }
    return in.total() - out.total();
}

RentalResult<double> ContractFinancialLedger::heldAt(const core::DateTime &day) const
{
    const auto minor = heldMinorAt(day);
    if (!minor)
        return rentalFail(minor.error());
    return double(*minor) / 100;
}

// Decodes the terms on every call. Malformed terms therefore surface here and not in build, and
// leave the deposit sums usable.
RentalResult<RentalTermSetting> ContractFinancialLedger::depositSetting() const
{
    const auto policy = RentalTermsPolicy::decode(m_contract.rentalTermsJson);
    if (!policy)
        return rentalFail(policy.error());
    return policy->securityDeposit;
}

RentalResult<double> ContractFinancialLedger::requiredDeposit() const
{
    const auto setting = depositSetting();
    if (!setting)
        return rentalFail(setting.error());
    // A lease holds its deposit as a fixed amount in the lease currency; a term switched off or
    // never resolved asks for none.
    if (setting->mode != RentalTermMode::custom)
        return 0.0;
    return setting->value.value_or(0);
}

RentalResult<QString> ContractFinancialLedger::requiredDepositCurrency() const
{
    const auto setting = depositSetting();
    if (!setting)
        return rentalFail(setting.error());
    // The mode is not consulted, so a currency is returned even when requiredDeposit answers 0.
    return setting->currency.value_or(m_currency);
}

RentalResult<bool> ContractFinancialLedger::feeRecorded(const QString &periodKey) const
{
    for (const RentalFinanceEntry &entry : m_entries) {
        if (entry.kind != RentalFinanceKind::lateFee || entry.periodKey != periodKey)
            continue;
        // Absent receipts and an empty list differ: without receipts the entry alone is enough,
        // while an empty list means no fee counts as recorded.
        if (!m_receipts)
            return true;
        for (const Payment &receipt : *m_receipts) {
            const auto belongs = feeBelongsToReceipt(entry, receipt);
            if (!belongs)
                return rentalFail(belongs.error());
            if (*belongs)
                return true;
        }
    }
    return false;
}

// Shares placedWithContract with build, so both place a log by the same rule; unlike build, it
// does not compare user ids. The calendar is rebuilt on each call.
RentalResult<bool> ContractFinancialLedger::expenseBelongsToContract(
    const PropertyLog &log, const Contract &contract, const QList<Contract> &contracts, const core::DateTime &now)
{
    if (contract.propertyId != log.propertyId || !isExpenseOrIssue(log))
        return false;
    const auto settlement = RentalExpenseSettlement::fromLog(log);
    if (!settlement)
        return rentalFail(settlement.error());
    return placedWithContract(log, *settlement, contract, TenancyCalendar(contracts, now));
}

RentalResult<bool> ContractFinancialLedger::feeBelongsToReceipt(
    const RentalFinanceEntry &entry, const Payment &receipt)
{
    if (entry.kind != RentalFinanceKind::lateFee || receipt.isNonRent())
        return false;
    // A receipt id settles the question alone, even when the periods differ, and the receipt's
    // decisions are then never decoded.
    if (entry.receiptId)
        return receipt.paymentId == entry.receiptId;
    const auto decisions = RentalFeeDecision::fromReceipt(receipt);
    if (!decisions)
        return rentalFail(decisions.error());
    return entry.periodKey
        && std::ranges::any_of(*decisions, [&](const auto &d) { return d.periodKey == *entry.periodKey; });
}

// Answers nothing while the grace period runs or when the rent was fully paid within it. For rent
// due on 1 March with 5 days of grace, 6 March is the last day without a fee.
RentalResult<std::optional<double>> ContractFinancialLedger::lateFeeForPeriod(
    const RentalPeriod &period, const RentalPolicy &policy, const core::DateTime &day)
{
    const RentalTermSetting &lateFee = policy.lateFee;
    if (lateFee.mode != RentalTermMode::custom || !lateFee.value)
        return std::optional<double>();

    // The grace period's value alone counts, in whole days; its mode is not consulted.
    const double grace = policy.gracePeriod.value.value_or(0);
    // Fractions are cut, so 5.9 gives 5 days, and negative values give 0. The finite check comes
    // first because converting NaN to an integer is undefined.
    const qint64 graceDays
        = std::isfinite(grace) ? qint64(std::clamp(std::trunc(grace), 0.0, double(graceDayLimit))) : 0;
    const QDate lastGraceDay = core::DueDateUtils::localDay(period.dueDate).date().addDays(graceDays);
    if (day.toLocal().date() <= lastGraceDay)
        return std::optional<double>();

    const QString periodKey = period.key();
    qint64 paidInTime = 0;
    for (const Payment &receipt : period.payments) {
        // Money paid after the last grace day, or without a payment date, does not help to avoid
        // the fee.
        if (!receipt.actualPayedDate || receipt.actualPayedDate->toLocal().date() > lastGraceDay)
            continue;
        // Without allocations the whole receipt counts towards this period. With them only the
        // matching share does: a receipt of 300 that allocates 100 here adds 100.
        if (!receipt.allocationJson) {
            const auto paid = rentMinorUnits(receipt.paidAmount.value_or(0));
            if (!paid)
                return rentalFail(paid.error());
            paidInTime += *paid;
            continue;
        }
        const auto allocations = RentalAllocation::decode(*receipt.allocationJson, period.contractId);
        if (!allocations)
            return rentalFail(allocations.error());
        for (const RentalAllocation &allocation : *allocations) {
            if (allocation.key() != periodKey)
                continue;
            const auto paid = rentMinorUnits(allocation.amount);
            if (!paid)
                return rentalFail(paid.error());
            paidInTime += *paid;
        }
    }
    const auto dueMinor = rentMinorUnits(period.amountDue);
    if (!dueMinor)
        return rentalFail(dueMinor.error());
    // All or nothing: with 1,000 due and 999.99 paid in time, a 10% fee is still 100, taken from
    // the full amount due and not from the shortfall. A period with nothing due never gets a fee.
    if (paidInTime >= *dueMinor)
        return std::optional<double>();

    const auto feeMinor = lateFee.basis == RentalAmountBasis::percentage
        ? percentOf(*dueMinor, *lateFee.value)
        : rentMinorUnits(*lateFee.value);
    if (!feeMinor)
        return rentalFail(feeMinor.error());
    return std::optional<double>(double(*feeMinor) / 100);
}

RentalResult<QList<RentalFinanceEntry>> ContractFinancialLedger::receiptLateFees(
    const Payment &receipt, const QList<RentalFinanceEntry> &entries)
{
    QList<RentalFinanceEntry> fees;
    for (const RentalFinanceEntry &entry : entries) {
        const auto belongs = feeBelongsToReceipt(entry, receipt);
        if (!belongs)
            return rentalFail(belongs.error());
        if (*belongs)
            fees.append(entry);
    }
    const auto decisions = RentalFeeDecision::fromReceipt(receipt);
    if (!decisions)
        return rentalFail(decisions.error());
    // Fixed before the loop appends, so decisions are compared with recorded entries only and not
    // with the ones made up below.
    const qsizetype recorded = fees.size();
    for (const RentalFeeDecision &decision : *decisions) {
        const bool hasEntry = std::any_of(fees.cbegin(), fees.cbegin() + recorded,
            [&](const RentalFinanceEntry &fee) { return fee.periodKey == decision.periodKey; });
        if (hasEntry)
            continue;
        RentalFinanceEntry synthetic;
        synthetic.kind = RentalFinanceKind::lateFee;
        synthetic.amount = decision.amount;
        synthetic.currency = decision.currency;
        // A receipt without a payment date still needs some date for its fee; this fixed early one
        // stands for unknown.
        synthetic.date = receipt.actualPayedDate.value_or(core::DateTime::local(1970, 1, 1));
        synthetic.funding = decision.funding;
        synthetic.agreed = decision.agreed;
        synthetic.periodKey = decision.periodKey;
        synthetic.receiptId = receipt.paymentId;
        fees.append(std::move(synthetic));
    }
    return fees;
}

// Fees with other funding are skipped, so the result can be lower than the total of the list
// given.
RentalResult<double> ContractFinancialLedger::collectedReceiptFees(const QList<RentalFinanceEntry> &entries)
{
    MinorSum sum;
    for (const RentalFinanceEntry &entry : entries) {
        if (entry.funding != RentalFunding::tenant && entry.funding != RentalFunding::deposit)
            continue;
        if (auto added = sum.add(entry.amount); !added)
            return rentalFail(added.error());
    }
    return double(sum.total()) / 100;
}

// An open expense is answered before its settlement is read, so a malformed settlement causes an
// error only once the expense is resolved.
RentalResult<bool> ContractFinancialLedger::isLandlordFundedExpense(const PropertyLog &log)
{
    if (!log.resolvedAt)
        return true;
    const auto settlement = RentalExpenseSettlement::fromLog(log);
    if (!settlement)
        return rentalFail(settlement.error());
    return !*settlement || (*settlement)->funding == RentalFunding::landlord;
}

} // namespace lease
