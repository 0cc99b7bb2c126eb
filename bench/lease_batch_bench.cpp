// Rent schedules of 5,000 contracts read in batches from the local store, beside the floor: the
// same rows read by three plain prepared statements and the same schedules computed from them.

#include "core/date_time.h"
#include "core/ethiopian_calendar_service.h"
#include "core/statement.h"
#include "features/lease/data/rental_ledger_batch_source.h"
#include "features/lease/domain/rent_schedule_records.h"
#include "store/vadar_repository.h"

#include <benchmark/benchmark.h>

#include <QHash>
#include <QTemporaryDir>

#include <memory>

using namespace lease;

namespace {

// Times two ways of getting from stored rows to rent schedules over one shared fixture, so that
// their difference is the cost of the batching. The fixture is filled on first use and then only
// read. One benchmark hands every contract id to the batch loader; the other reads the three
// tables itself, groups the rows by contract in hash maps and calculates contract by contract.
// Both use the same context and check that 5,000 schedules came out, and both report contracts as
// items, so their rates compare directly.
constexpr int contractCount = 5000;
constexpr int receiptsPerContract = 12;
const QString owner = QStringLiteral("owner-1");
// The moment is fixed instead of taken from the clock, so the schedules, and with them the work
// measured, are the same on whatever day the benchmark runs.
const RentalScheduleContext context {false, core::DateTime::local(2026, 6, 15, 10)};

// The store keeps its files in dir, so the folder has to live as long as the store does.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<store::VadarRepository> store;
    QStringList contractIds;
};

// Each contract: one monthly agreement with a terms history, a year of allocated receipts.
Fixture &fixture()
{
    // The lambda runs once, on the first call, which both benchmarks make before their timed loop.
    // The fixture is never deleted, so the store stays open until the process ends.
    static Fixture *made = [] {
        auto *f = new Fixture;
        store::StoreSettings settings;
        settings.backendBaseUrl = QStringLiteral("http://127.0.0.1:9");
        settings.publicKey = QStringLiteral("bench");
        settings.storeFolder = f->dir.path();
        f->store = std::move(*store::VadarRepository::create(settings));
        f->store->initialize();
        // IF NOT EXISTS makes this do nothing when an index of that name is already there. It is
        // in place before the rows, so the inserts keep it up to date.
        f->store->database().exec(
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_pms_payment_agreement_history ON "
                           "\"Payment\" (user_id, agreement_id, actual_payed_date, paid_for_cycle)"));
        // One transaction holds all 70,000 upserts (5,000 contracts, 5,000 agreements, 60,000
        // receipts); a commit for each row would make the set-up far slower.
        f->store->inOneTransaction([&] {
            for (int i = 0; i < contractCount; ++i) {
                const QString contractId = QStringLiteral("c%1").arg(i);
                const QString agreementId = QStringLiteral("a%1").arg(i);
                // Spreads the starts over 2024. The day stops at 28, so it exists in every month:
                // contract 30 starts on 3 July (1 + 30 % 12 = 7, 1 + 30 % 28 = 3).
                const core::DateTime start = core::DateTime::local(2024, 1 + i % 12, 1 + i % 28);
                store::Contract contract;
                contract.contractId = contractId;
                contract.userId = owner;
                contract.tenantId = QStringLiteral("t%1").arg(i);
                contract.propertyId = QStringLiteral("p%1").arg(i % 200);
                contract.propertyType = core::PropertyType::room;
                contract.contractStartDate = start;
                contract.contractEndDate = core::EthiopianCalendarService::addMonths(start, 36);
                f->store->upsertLocalOnly(contract);
                store::Agreement agreement;
                agreement.agreementId = agreementId;
                agreement.contractId = contractId;
                agreement.paymentCycle = 1;
                agreement.rentPrice = 1000 + i % 500;
                agreement.userId = owner;
                agreement.propertyId = contract.propertyId;
                // A history of one entry, effective from the start day with the agreement's own
                // rent and cycle. The first arg fills %1 with the day, the second fills %2 with
                // the amount.
                agreement.termsHistoryJson = QStringLiteral(
                    R"({"version":1,"items":[{"effective_from":"%1","amount":%2,"months":1}]})")
                                                 .arg(rentalDayKey(start))
                                                 .arg(*agreement.rentPrice);
                f->store->upsertLocalOnly(agreement);
                for (int month = 0; month < receiptsPerContract; ++month) {
                    // Each due date is counted from the start and not from the previous due date,
                    // so receipt 3 covers start + 3 months to start + 4 months and the periods
                    // join without gaps.
                    const core::DateTime due = core::EthiopianCalendarService::addMonths(start, month);
                    const RentalAllocation allocation {agreementId, due,
                        core::EthiopianCalendarService::addMonths(start, month + 1), *agreement.rentPrice, 1,
                        RentalTerms {*agreement.rentPrice, 1}, *agreement.rentPrice};
                    store::Payment receipt;
                    receipt.paymentId = QStringLiteral("%1-r%2").arg(contractId).arg(month);
                    receipt.agreementId = agreementId;
                    receipt.actualPayedDate = due;
                    receipt.paidAmount = *agreement.rentPrice;
                    receipt.paidForCycle = 0;
                    receipt.userId = owner;
                    receipt.propertyId = contract.propertyId;
                    receipt.allocationJson = RentalAllocation::encode(contractId, {allocation});
                    f->store->upsertLocalOnly(receipt);
                }
                f->contractIds << contractId;
            }
        });
        return f;
    }();
    return *made;
}

// Keeps NULL apart from empty text: NULL becomes nullopt, an empty string stays a value.
std::optional<QString> textAt(const core::Statement &s, int column)
{
    return s.isNull(column) ? std::nullopt : std::optional<QString>(s.columnText(column));
}

// NULL becomes nullopt without being parsed; otherwise the result of parseIso is passed on as it
// is.
std::optional<core::DateTime> timeAt(const core::Statement &s, int column)
{
    return s.isNull(column) ? std::nullopt : core::DateTime::parseIso(s.columnText(column));
}

void batchLoad(benchmark::State &state)
{
    Fixture &f = fixture();
    // The query adapter is made once, outside the timed loop, so only its use is measured.
    const RawQuery query = rawQueryOn(f.store->database());
    for (auto _ : state) {
        const auto ledgers = loadRentalPaymentLedgers(f.contractIds, owner, query, context);
        // A loader that dropped contracts would look faster, so a wrong count ends the run with an
        // error instead of a figure.
        if (ledgers.size() != contractCount) {
            state.SkipWithError("not every contract got its schedule");
            return;
        }
        benchmark::DoNotOptimize(ledgers);
    }
    state.SetItemsProcessed(state.iterations() * contractCount);
}
BENCHMARK(batchLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor: one plain read per table of the owner's rows, no IN lists, no adapters.
void floorRawRead(benchmark::State &state)
{
    Fixture &f = fixture();
    core::Database &db = f.store->database();
    for (auto _ : state) {
        // The maps are built anew in every iteration, because the grouping belongs to the work
        // being timed.
        QHash<QString, QList<Agreement>> agreements;
        // The payment rows read below carry no contract id, so this map leads from agreement to
        // contract. The agreements must therefore be read before the payments.
        QHash<QString, QString> contractOf;
        core::Statement a
            = db.prepare(QStringLiteral("SELECT agreement_id, contract_id, payment_cycle, rent_price, "
                                        "terms_history_json FROM \"Agreement\" WHERE user_id = ?"));
        // Parameters are numbered from 1, while the columns read below are numbered from 0.
        a.bind(1, owner);
        while (a.step()) {
            Agreement agreement;
            agreement.agreementId = textAt(a, 0);
            agreement.contractId = textAt(a, 1);
            agreement.paymentCycle = a.columnInt64(2);
            agreement.rentPrice = a.columnDouble(3);
            agreement.termsHistoryJson = textAt(a, 4);
            contractOf.insert(*agreement.agreementId, *agreement.contractId);
            agreements[*agreement.contractId].append(agreement);
        }
        QHash<QString, QList<Payment>> payments;
        core::Statement p = db.prepare(QStringLiteral(
            "SELECT payment_id, agreement_id, actual_payed_date, paid_amount, "
            "paid_for_cycle, allocation_json, payment_kind FROM \"Payment\" WHERE user_id = ?"));
        p.bind(1, owner);
        while (p.step()) {
            Payment payment;
            payment.paymentId = textAt(p, 0);
            payment.agreementId = textAt(p, 1);
            payment.actualPayedDate = timeAt(p, 2);
            payment.paidAmount = p.columnDouble(3);
            payment.paidForCycle = p.columnInt64(4);
            payment.allocationJson = textAt(p, 5);
            payment.paymentKind = textAt(p, 6);
            payments[contractOf.value(*payment.agreementId)].append(payment);
        }
        qsizetype computed = 0;
        // Contracts come last, since each row is calculated as soon as it is read and needs its
        // agreements and payments already grouped.
        core::Statement c = db.prepare(QStringLiteral("SELECT contract_id, contract_start_date, contract_end_date, "
                                                "contract_ended_on FROM \"Contract\" WHERE user_id = ?"));
        c.bind(1, owner);
        while (c.step()) {
            Contract contract;
            contract.contractId = textAt(c, 0);
            // The start date is not optional in Contract, so a missing one becomes a default
            // DateTime; the two end dates below may stay empty.
            contract.contractStartDate = timeAt(c, 1).value_or(core::DateTime());
            contract.contractEndDate = timeAt(c, 2);
            contract.contractEndedOn = timeAt(c, 3);
            // value() gives an empty list for a contract without rows, and the lists it returns
            // share their data with the map, so no rows are copied here.
            auto ledger = RentalPaymentLedger::calculate(agreements.value(*contract.contractId), contract,
                payments.value(*contract.contractId), context);
            if (!ledger) {
                state.SkipWithError(ledger.error().message.toStdString().c_str());
                return;
            }
            benchmark::DoNotOptimize(ledger);
            ++computed;
        }
        if (computed != contractCount) {
            state.SkipWithError("not every contract got its schedule");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * contractCount);
}
BENCHMARK(floorRawRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
