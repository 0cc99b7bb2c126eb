/*
 * Times the calculation of rent schedules and of financial ledgers over data generated in memory.
 * Two benchmarks hand contracts and receipts to RentalPaymentLedger::calculate: first ten thousand
 * ordinary contracts, then a single one that lasts a thousand years. The third builds a
 * ContractFinancialLedger for forty tenancies that share one list of property logs. The input is
 * made before the timed loop from fixed dates, and the present moment is passed in as a fixed
 * value too, so the data is the same on any day. The periods or logs handled are added up to give
 * a time per item, and a failed calculation ends its benchmark with an error.
 */
#include "core/ethiopian_calendar_service.h"
#include "features/lease/domain/contract_financial_ledger.h"
#include "features/lease/domain/rent_payment_ledger.h"

#include "support/time_zone.h"

#include <benchmark/benchmark.h>

#include <optional>

using namespace lease;

namespace {

struct ContractInput {
    QList<Agreement> agreements;
    Contract contract;
    QList<Payment> payments;
};

// A fixed moment in place of the clock. It falls inside the five-year contracts, which start in
// 2022 and end in 2027, so their unpaid months lie on both sides of it.
const RentalScheduleContext context {false, core::DateTime::local(2026, 6, 15, 10)};

// A five-year monthly contract: a year of legacy receipts, a year of allocated ones (every
// fourth one partial), the rest unpaid.
ContractInput fiveYearContract(int index)
{
    ContractInput input;
    const QString contractId = QStringLiteral("c%1").arg(index);
    const QString agreementId = QStringLiteral("a%1").arg(index);
    Agreement agreement;
    agreement.agreementId = agreementId;
    agreement.contractId = contractId;
    // Rents run from 1000 to 1499 and then repeat.
    agreement.rentPrice = 1000 + index % 500;
    agreement.paymentCycle = 1;
    input.agreements = {agreement};
    // The day stays within 1 to 28, so it exists in whichever month it is paired with. Month and
    // day together repeat after 84 contracts, the least common multiple of 12 and 28.
    const core::DateTime start = core::DateTime::local(2022, 1 + index % 12, 1 + index % 28);
    input.contract.contractId = contractId;
    input.contract.contractStartDate = start;
    input.contract.contractEndDate = core::EthiopianCalendarService::addMonths(start, 60);
    // These receipts carry no allocation, only the count of one cycle in paidForCycle, so the
    // ledger has to work out itself which period each one pays.
    for (int month = 0; month < 12; ++month) {
        Payment receipt;
        receipt.paymentId = QStringLiteral("%1-legacy-%2").arg(contractId).arg(month);
        receipt.agreementId = agreementId;
        receipt.actualPayedDate = core::EthiopianCalendarService::addMonths(start, month);
        receipt.paidAmount = *agreement.rentPrice;
        receipt.paidForCycle = 1;
        input.payments.append(receipt);
    }
    // Months 12, 16 and 20 are the partial ones. In contract 0 the rent is 1000, so each of those
    // receipts pays 500.
    for (int month = 12; month < 24; ++month) {
        const core::DateTime due = core::EthiopianCalendarService::addMonths(start, month);
        const double paid = month % 4 == 0 ? *agreement.rentPrice / 2 : *agreement.rentPrice;
        // The allocation runs from this month's due date to the next one's and holds the full rent
        // beside the sum paid. Both dates are counted from the contract's start, not from the
        // previous due date, so neighbouring periods meet exactly.
        const RentalAllocation allocation {agreementId, due,
            core::EthiopianCalendarService::addMonths(start, month + 1), *agreement.rentPrice, 1,
            RentalTerms {*agreement.rentPrice, 1}, paid};
        Payment receipt;
        receipt.paymentId = QStringLiteral("%1-alloc-%2").arg(contractId).arg(month);
        receipt.agreementId = agreementId;
        receipt.actualPayedDate = due;
        receipt.paidAmount = paid;
        // Zero cycles, because the period paid for is named in allocationJson.
        receipt.paidForCycle = 0;
        receipt.allocationJson = RentalAllocation::encode(contractId, {allocation});
        input.payments.append(receipt);
    }
    return input;
}

void fiveYearContracts(benchmark::State &state)
{
    QList<ContractInput> inputs;
    // Built ahead of the loop, so that making the input and encoding the allocations is not timed.
    for (int i = 0; i < 10000; ++i)
        inputs.append(fiveYearContract(i));
    qint64 periods = 0;
    for (auto _ : state) {
        for (const ContractInput &input : inputs) {
            auto ledger
                = RentalPaymentLedger::calculate(input.agreements, input.contract, input.payments, context);
            if (!ledger) {
                state.SkipWithError(ledger.error().message.toStdString().c_str());
                return;
            }
            // Summed over the iterations, as the rate below divides by the time of them all.
            periods += ledger->periods().size();
            benchmark::DoNotOptimize(ledger);
        }
    }
    state.SetItemsProcessed(periods);
    // kIsRate gives periods per second and kInvert turns that over into seconds per period.
    state.counters["per_period"]
        = benchmark::Counter(double(periods), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(fiveYearContracts)->Unit(benchmark::kMillisecond)->Iterations(2);

// utc:0 runs in the run's zone (a desktop's, unless told otherwise); utc:1 is its floor, the same
// schedule with TZ=UTC, where local time needs no zone data at all.
void longestSchedule(benchmark::State &state)
{
    // Declared first and kept to the end of the function: the local dates below must be made in
    // the same zone as the schedule calculated from them.
    std::optional<ScopedZone> zone;
    if (state.range(0) != 0)
        zone.emplace("UTC");
    ContractInput input = fiveYearContract(0);
    input.contract.contractStartDate = core::DateTime::local(2024, 1, 1);
    input.contract.contractEndDate = core::DateTime::local(3024, 1, 1);
    qint64 periods = 0;
    for (auto _ : state) {
        auto ledger = RentalPaymentLedger::calculate(input.agreements, input.contract, {}, context);
        // A thousand years of twelve monthly periods is 12,000. The check makes sure that both
        // zone settings are timed over a schedule of the same length.
        if (!ledger || ledger->periods().size() != 12000) {
            state.SkipWithError("the schedule did not reach 12,000 periods");
            return;
        }
        periods += ledger->periods().size();
        benchmark::DoNotOptimize(ledger);
    }
    state.SetItemsProcessed(periods);
    state.counters["per_period"]
        = benchmark::Counter(double(periods), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(longestSchedule)->ArgName("utc")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct PropertyFinances {
    QList<Contract> contracts;
    QList<properties::PropertyLog> logs;
};

// Wraps a finance entry as a property log. The amount, kind and funding travel only inside the
// JSON metadata; the log's own amount is left unset.
properties::PropertyLog financeLog(const QString &id, const RentalFinanceEntry &entry)
{
    properties::PropertyLog log;
    log.id = id;
    log.propertyId = QStringLiteral("room-1");
    log.userId = QStringLiteral("owner");
    log.logType = core::LogType::note;
    log.createdAt = entry.date;
    log.metadata = core::OrderedJson {{"rental_finance", entry.toJson()}};
    return log;
}

// One room let for forty years, a tenancy a year: each with a deposit received and refunded, a
// late fee a month (tenant, deposit or unpaid) and a hundred expenses, half of them settled.
PropertyFinances busyProperty()
{
    // Each year adds 2 deposit logs, 12 fees and 100 expenses, so the forty years from 1990 to
    // 2029 give 4,560 logs.
    PropertyFinances property;
    for (int year = 0; year < 40; ++year) {
        const QString contractId = QStringLiteral("c%1").arg(year);
        const QString tenantId = QStringLiteral("t%1").arg(year);
        const core::DateTime start = core::DateTime::local(1990 + year, 1, 1);
        Contract contract;
        contract.contractId = contractId;
        contract.userId = QStringLiteral("owner");
        contract.tenantId = tenantId;
        contract.propertyId = QStringLiteral("room-1");
        contract.contractStartDate = start;
        contract.contractEndDate = core::DateTime::local(1991 + year, 1, 1);
        contract.contractEndedOn = core::DateTime::local(1990 + year, 12, 31);
        property.contracts.append(contract);

        // One entry is reused for the year's logs. The deposit logs must come before the fees,
        // since funding and periodKey would otherwise still be set from the last fee.
        RentalFinanceEntry entry;
        entry.contractId = contractId;
        entry.tenantId = tenantId;
        entry.currency = QStringLiteral("ETB");
        entry.kind = RentalFinanceKind::depositReceived;
        entry.amount = 3000;
        entry.date = start;
        property.logs.append(financeLog(contractId + QStringLiteral("-in"), entry));
        entry.kind = RentalFinanceKind::depositRefunded;
        entry.amount = 2000;
        entry.date = core::DateTime::local(1990 + year, 12, 30);
        property.logs.append(financeLog(contractId + QStringLiteral("-out"), entry));
        for (int month = 1; month <= 12; ++month) {
            entry.kind = RentalFinanceKind::lateFee;
            entry.amount = 50;
            entry.date = core::DateTime::local(1990 + year, month, 9);
            // Month 1 is charged to the deposit, month 2 stays unpaid, month 3 falls to the
            // tenant, and so on: four fees of each sort a year.
            entry.funding = std::array {
                RentalFunding::tenant, RentalFunding::deposit, RentalFunding::unpaid}[month % 3];
            entry.periodKey = rentalDayKey(core::DateTime::local(1990 + year, month, 1));
            property.logs.append(financeLog(contractId + QStringLiteral("-fee-%1").arg(month), entry));
        }
        for (int i = 0; i < 100; ++i) {
            properties::PropertyLog expense;
            expense.id = contractId + QStringLiteral("-expense-%1").arg(i);
            expense.propertyId = QStringLiteral("room-1");
            expense.userId = QStringLiteral("owner");
            expense.logType = i % 4 == 0 ? core::LogType::issue : core::LogType::expense;
            expense.createdAt = core::DateTime::local(1990 + year, 1 + i % 12, 1 + i % 28, 10);
            expense.amount = 10 + i;
            // Even numbers are settled a day after they were created. Those divisible by 4 are
            // issues whose settlement has an empty contract id; the other even ones name the
            // contract. So number 2 is an expense of 12 settled for this contract, and number 4 an
            // issue of 14 settled with no contract named.
            if (i % 2 == 0) {
                expense.resolvedAt = expense.createdAt.addMicroseconds(core::DateTime::microsPerDay);
                const RentalExpenseSettlement settlement {i % 4 == 0 ? QString() : contractId, tenantId,
                    RentalFunding::deposit, *expense.amount, QStringLiteral("ETB"), true, {}};
                expense.metadata = core::OrderedJson {{"rental_settlement", settlement.toJson()}};
            }
            property.logs.append(expense);
        }
    }
    return property;
}

// The ledger of every tenancy of the property, each with its deposit held at every month end.
void financialLedgers(benchmark::State &state)
{
    const PropertyFinances property = busyProperty();
    // Later than the last tenancy, which ends with 2029, so the forty are all over by then.
    const core::DateTime now = core::DateTime::local(2031, 6, 15, 10);
    qint64 logs = 0;
    for (auto _ : state) {
        for (const Contract &contract : property.contracts) {
            // Each ledger gets the whole property's contracts and logs, not just its own, so one
            // iteration passes in 40 times 4,560, or 182,400, logs.
            auto ledger = ContractFinancialLedger::build(
                contract, property.contracts, QStringLiteral("ETB"), property.logs, now);
            if (!ledger) {
                state.SkipWithError(ledger.error().message.toStdString().c_str());
                return;
            }
            auto held = ledger->heldMinor();
            benchmark::DoNotOptimize(held);
            for (int month = 1; month <= 12; ++month) {
                // Day 0 of the following month stands for the last day of this one; for December
                // that is month 13, day 0, meaning 31 December.
                auto heldAt
                    = ledger->heldMinorAt(core::DateTime::local(contract.contractStartDate.year(), month + 1, 0));
                benchmark::DoNotOptimize(heldAt);
            }
            logs += property.logs.size();
        }
    }
    state.SetItemsProcessed(logs);
    state.counters["per_log"]
        = benchmark::Counter(double(logs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(financialLedgers)->Unit(benchmark::kMillisecond);

} // namespace
