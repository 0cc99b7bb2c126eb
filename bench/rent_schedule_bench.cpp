#include "core/ethiopian_calendar_service.h"
#include "features/lease/domain/rent_payment_ledger.h"

#include <benchmark/benchmark.h>

using namespace lease;

namespace {

struct ContractInput {
    QList<AgreementModel> agreements;
    ContractModel contract;
    QList<PaymentModel> payments;
};

const RentalScheduleContext context {false, DateTime::local(2026, 6, 15, 10)};

// A five-year monthly contract: a year of legacy receipts, a year of allocated ones (every
// fourth one partial), the rest unpaid.
ContractInput fiveYearContract(int index)
{
    ContractInput input;
    const QString contractId = QStringLiteral("c%1").arg(index);
    const QString agreementId = QStringLiteral("a%1").arg(index);
    AgreementModel agreement;
    agreement.agreementId = agreementId;
    agreement.contractId = contractId;
    agreement.rentPrice = 1000 + index % 500;
    agreement.paymentCycle = 1;
    input.agreements = {agreement};
    const DateTime start = DateTime::local(2022, 1 + index % 12, 1 + index % 28);
    input.contract.contractId = contractId;
    input.contract.contractStartDate = start;
    input.contract.contractEndDate = EthiopianCalendarService::addMonths(start, 60);
    for (int month = 0; month < 12; ++month) {
        PaymentModel receipt;
        receipt.paymentId = QStringLiteral("%1-legacy-%2").arg(contractId).arg(month);
        receipt.agreementId = agreementId;
        receipt.actualPayedDate = EthiopianCalendarService::addMonths(start, month);
        receipt.paidAmount = *agreement.rentPrice;
        receipt.paidForCycle = 1;
        input.payments.append(receipt);
    }
    for (int month = 12; month < 24; ++month) {
        const DateTime due = EthiopianCalendarService::addMonths(start, month);
        const double paid = month % 4 == 0 ? *agreement.rentPrice / 2 : *agreement.rentPrice;
        const RentalAllocation allocation {agreementId, due,
            EthiopianCalendarService::addMonths(start, month + 1), *agreement.rentPrice, 1,
            RentalTerms {*agreement.rentPrice, 1}, paid};
        PaymentModel receipt;
        receipt.paymentId = QStringLiteral("%1-alloc-%2").arg(contractId).arg(month);
        receipt.agreementId = agreementId;
        receipt.actualPayedDate = due;
        receipt.paidAmount = paid;
        receipt.paidForCycle = 0;
        receipt.allocationJson = RentalAllocation::encode(contractId, {allocation});
        input.payments.append(receipt);
    }
    return input;
}

void fiveYearContracts(benchmark::State &state)
{
    QList<ContractInput> inputs;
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
            periods += ledger->periods().size();
            benchmark::DoNotOptimize(ledger);
        }
    }
    state.SetItemsProcessed(periods);
    state.counters["per_period"]
        = benchmark::Counter(double(periods), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(fiveYearContracts)->Unit(benchmark::kMillisecond)->Iterations(2);

void longestSchedule(benchmark::State &state)
{
    ContractInput input = fiveYearContract(0);
    input.contract.contractStartDate = DateTime::local(2024, 1, 1);
    input.contract.contractEndDate = DateTime::local(3024, 1, 1);
    qint64 periods = 0;
    for (auto _ : state) {
        auto ledger = RentalPaymentLedger::calculate(input.agreements, input.contract, {}, context);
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
BENCHMARK(longestSchedule)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
