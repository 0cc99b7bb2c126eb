// The dashboard aggregate and the report snapshot of a whole portfolio (100,000 properties;
// TAVENOR_AGGREGATE_BENCH_PROPERTIES sets another size), each beside its floor in the same run: the
// aggregate's figures of the month and the year by raw SQL on the main connection (the due figures
// from the rollups the read model keeps, as the repository reads them; every_term_ms sums every open
// due term instead, the work the rollups save), and the snapshot's rows by raw SELECTs of the same tables
// reading every column. While the repository's reads run on their workers, a 1 ms timer on the event loop
// records the longest gap between ticks.

#include "core/database.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "support/bench_portfolio.h"
#include "support/bench_store.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QString aggBenchOwner = QStringLiteral("owner-1");
constexpr int aggBenchRepeats = 9;

template<class T>
QCoro::Task<> aggBenchCapture(QCoro::Task<T> task, std::optional<T> &value)
{
    value.emplace(co_await std::move(task));
}

// Runs the task on the event loop; the longest gap between 1 ms ticks goes to maxGapMs.
template<class T>
T aggBenchRun(QCoro::Task<T> task, double &maxGapMs)
{
    std::optional<T> value;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        maxGapMs = std::max(maxGapMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    ticker.start();
    auto wrapper = aggBenchCapture(std::move(task), value);
    while (!value)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return std::move(*value);
}

QCoro::Task<> aggBenchVoid(QCoro::Task<> task, bool &done)
{
    co_await std::move(task);
    done = true;
}

int aggBenchProperties()
{
    bool ok = false;
    const int size = qEnvironmentVariableIntValue("TAVENOR_AGGREGATE_BENCH_PROPERTIES", &ok);
    return ok && size >= 100 ? size : 100000;
}

// Per 20 properties a site, a building, two floors and sixteen rooms; every fourth room let with a
// monthly lease from January 2026, paid once; an expense on every building.
struct AggBenchWorkspace {
    BenchStore store;
    std::unique_ptr<pms::PmsProjectionService> service;
    std::unique_ptr<pms::PmsReadRepository> repository;
    QStringList propertyIds;

    AggBenchWorkspace()
    {
        const int properties = aggBenchProperties();
        core::Database &db = store.repository->database();
        {
            core::Transaction transaction(db);
            core::Statement property = db.prepare(QStringLiteral(
                "INSERT INTO Property(property_id, user_id, parent_id, property_name, property_type, "
                "is_publicly_listed, owners, updated_at) VALUES (?, ?, ?, ?, ?, 0, '[]', "
                "'2026-01-01T00:00:00.000000Z')"));
            core::Statement tenant = db.prepare(QStringLiteral(
                "INSERT INTO Tenant(tenant_id, user_id, property_id, tenant_first_name, tenant_last_name, "
                "updated_at) VALUES (?, ?, ?, 'Abebe', 'Kebede', '2026-01-01')"));
            core::Statement contract = db.prepare(QStringLiteral(
                "INSERT INTO Contract(contract_id, user_id, tenant_id, property_id, property_type, "
                "contract_start_date, contract_end_date, is_duration_preferred) VALUES (?, ?, ?, ?, 'room', "
                "'2026-01-05T00:00:00.000000', '2026-12-05T00:00:00.000000', 0)"));
            core::Statement agreement
                = db.prepare(QStringLiteral("INSERT INTO Agreement(agreement_id, user_id, contract_id, "
                                            "property_id, rent_price, payment_cycle, "
                                            "updated_at) VALUES (?, ?, ?, ?, 1000, 1, '2026-01-01')"));
            core::Statement payment = db.prepare(
                QStringLiteral("INSERT INTO Payment(payment_id, user_id, agreement_id, property_id, "
                               "actual_payed_date, paid_amount, "
                               "paid_for_cycle) VALUES (?, ?, ?, ?, '2026-01-05T00:00:00.000000', 1000, 1)"));
            core::Statement log
                = db.prepare(QStringLiteral("INSERT INTO PropertyLog(log_id, user_id, property_id, log_type, "
                                            "amount, created_at, resolved_at) "
                                            "VALUES (?, ?, ?, 'expense', 50, '2026-01-10T00:00:00.000000', "
                                            "'2026-01-11T00:00:00.000000')"));
            BenchPortfolioShape shape;
            for (int i = 0; i < properties; ++i) {
                const QString id = QStringLiteral("p%1").arg(i, 7, 10, QLatin1Char('0'));
                propertyIds << id;
                const auto [kind, parent] = shape.next(i, id);
                property.reset();
                property.bindAll(id, aggBenchOwner, parent, QStringLiteral("%1 %2").arg(kind).arg(i), kind);
                property.exec();
                if (kind == QLatin1String("building")) {
                    log.reset();
                    log.bindAll(QStringLiteral("l") + id, aggBenchOwner, id);
                    log.exec();
                }
                if (kind == QLatin1String("room") && i % 4 == 0) {
                    const QString n = QString::number(i);
                    tenant.reset();
                    tenant.bindAll(QStringLiteral("t") + n, aggBenchOwner, id);
                    tenant.exec();
                    contract.reset();
                    contract.bindAll(QStringLiteral("c") + n, aggBenchOwner, QStringLiteral("t") + n, id);
                    contract.exec();
                    agreement.reset();
                    agreement.bindAll(QStringLiteral("g") + n, aggBenchOwner, QStringLiteral("c") + n, id);
                    agreement.exec();
                    payment.reset();
                    payment.bindAll(QStringLiteral("y") + n, aggBenchOwner, QStringLiteral("g") + n, id);
                    payment.exec();
                }
            }
            transaction.commit();
        }
        service = std::make_unique<pms::PmsProjectionService>(*store.repository);
        repository = std::make_unique<pms::PmsReadRepository>(*service);
        bool done = false;
        auto rebuild = aggBenchVoid(service->rebuildOwnerAfterImport(aggBenchOwner), done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        while (service->hasRunningWork())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
};

AggBenchWorkspace &aggBenchWorkspace()
{
    static AggBenchWorkspace workspace;
    return workspace;
}

// `before` runs ahead of each timed run, outside its time.
double aggBenchMedianMs(const std::function<void()> &work, const std::function<void()> &before = {})
{
    std::vector<double> times;
    for (int i = 0; i < aggBenchRepeats; ++i) {
        if (before)
            before();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

qint64 aggBenchReadAll(core::Database &db, const QString &sql, const std::vector<core::SqlValue> &arguments)
{
    core::Statement statement = db.prepare(sql);
    for (std::size_t i = 0; i < arguments.size(); ++i)
        statement.bind(int(i) + 1, arguments[i]);
    qint64 rows = 0;
    while (statement.step()) {
        for (int c = 0; c < statement.columnCount(); ++c)
            benchmark::DoNotOptimize(statement.columnValue(c));
        ++rows;
    }
    return rows;
}

// The floors of the aggregate, one statement each on the main connection: rooms, occupied and
// pending rooms, then for the month and the year the open terms due up to the due-soon end, the
// payments and the expenses of the owner. `fromRollups` reads the due figures as the repository does,
// from the rollup of open terms per due date that the read model keeps, less the terms of contracts
// that ended or whose property is gone; without it they are summed over every open due term, the
// work the rollup saves.
void aggBenchRawAggregate(core::Database &db, bool fromRollups)
{
    aggBenchReadAll(db,
        QStringLiteral("SELECT (SELECT COUNT(*) FROM Property WHERE user_id = ?1 AND property_type = 'room') "
                       "AS rooms, (SELECT COUNT(DISTINCT c.property_id) FROM Contract c JOIN Property p ON "
                       "p.user_id = ?1 AND p.property_id = c.property_id AND p.property_type = 'room' WHERE "
                       "c.user_id = ?1 AND c.contract_ended_on IS NULL) AS occupied, (SELECT COUNT(DISTINCT "
                       "t.property_id) FROM Tenant t JOIN Property p ON p.user_id = ?1 AND p.property_id = "
                       "t.property_id AND p.property_type = 'room' WHERE t.user_id = ?1) AS pending"),
        {aggBenchOwner});
    const QString soonEnd = QDate::currentDate().addDays(4).toString(Qt::ISODate);
    const QString due = fromRollups
        ? QStringLiteral(
            "(SELECT COALESCE(SUM(k.open_terms), 0) || ' ' || COALESCE(SUM(k.open_micros), 0) FROM "
            "PmsDueDateRollup k WHERE k.owner_id = ?1 AND k.due_date >= ?2 AND k.due_date < ?3) AS kept, "
            "(SELECT COUNT(*) || ' ' || COALESCE(SUM(d.amount), 0) FROM PmsDueContractRollup r CROSS JOIN "
            "PmsDueTerm d INDEXED BY idx_pms_due_owner_contract_status_date ON d.owner_id = r.owner_id AND "
            "d.contract_id = r.contract_id AND d.property_id = "
            "r.property_id AND d.is_finished = 0 AND d.due_date >= ?2 AND d.due_date < ?3 WHERE r.owner_id "
            "= ?1 AND (NOT EXISTS (SELECT 1 FROM Contract c WHERE c.user_id = ?1 AND c.contract_id = "
            "r.contract_id AND c.contract_ended_on IS NULL) OR NOT EXISTS (SELECT 1 FROM Property p WHERE "
            "p.user_id = ?1 AND p.property_id = r.property_id))) AS excluded")
        : QStringLiteral("(SELECT COUNT(*) || ' ' || COALESCE(SUM(d.amount), 0) FROM PmsDueTerm d WHERE "
                         "d.owner_id = ?1 AND d.is_finished = 0 AND d.due_date >= ?2 AND d.due_date < ?3 AND "
                         "d.contract_id IN (SELECT contract_id FROM Contract WHERE user_id = ?1 AND "
                         "contract_ended_on IS NULL)) AS due");
    for (const auto &[start, end] :
        {std::pair {"2026-01-01", "2026-02-01"}, std::pair {"2026-01-01", "2027-01-01"}}) {
        const std::vector<core::SqlValue> arguments {aggBenchOwner, QString::fromLatin1(start),
            std::min(QString::fromLatin1(end), soonEnd), QString::fromLatin1(end)};
        aggBenchReadAll(db,
            QStringLiteral("SELECT ") + due
                + QStringLiteral(
                    ", (SELECT COALESCE(SUM(p.paid_amount), 0) FROM Payment p WHERE p.user_id = ?1 AND "
                    "p.actual_payed_date >= ?2 AND p.actual_payed_date < ?4) AS collected, "
                    "(SELECT COALESCE(SUM(l.amount), 0) FROM PropertyLog l WHERE l.user_id = ?1 AND "
                    "l.log_type = 'expense' AND l.resolved_at >= ?2 AND l.resolved_at < ?4) AS expenses"),
            arguments);
    }
}

void BM_DashboardAggregate(benchmark::State &state)
{
    AggBenchWorkspace &workspace = aggBenchWorkspace();
    core::Database &db = workspace.store.repository->database();
    double oursMs = 0;
    double floorMs = 0;
    double termsMs = 0;
    double maxGapMs = 0;
    pms::DashboardReadAggregate aggregate;
    for (auto _ : state) {
        oursMs = aggBenchMedianMs([&] {
            aggregate = aggBenchRun(
                workspace.repository->getDashboardAggregate(3, true, aggBenchOwner,
                    core::DateTime::local(2026, 1, 15), core::DateTime::local(2026, 1, 15), aggBenchOwner),
                maxGapMs);
        });
        floorMs = aggBenchMedianMs([&] { aggBenchRawAggregate(db, true); });
        termsMs = aggBenchMedianMs([&] { aggBenchRawAggregate(db, false); });
    }
    state.counters["properties"] = double(workspace.propertyIds.size());
    state.counters["rooms"] = double(aggregate.totalRooms);
    state.counters["occupied"] = double(aggregate.occupiedRooms);
    state.counters["ours_ms"] = oursMs;
    state.counters["floor_ms"] = floorMs;
    state.counters["ratio"] = oursMs / floorMs;
    state.counters["every_term_ms"] = termsMs;
    state.counters["ui_max_gap_ms"] = maxGapMs;
}

void BM_ReportSnapshot(benchmark::State &state)
{
    AggBenchWorkspace &workspace = aggBenchWorkspace();
    core::Database &db = workspace.store.repository->database();
    double oursMs = 0;
    double floorMs = 0;
    double maxGapMs = 0;
    pms::PmsReportReadSnapshot snapshot;
    qint64 floorRows = 0;
    const std::vector<core::SqlValue> owner {aggBenchOwner};
    for (auto _ : state) {
        // The previous snapshot is freed ahead of each run: the user waits for the new one to
        // arrive, not for an old one to go.
        oursMs = aggBenchMedianMs(
            [&] {
                snapshot = aggBenchRun(workspace.repository->getReportSnapshot(
                                           true, {}, aggBenchOwner, workspace.propertyIds, aggBenchOwner),
                    maxGapMs);
            },
            [&] { snapshot = {}; });
        floorMs = aggBenchMedianMs([&] {
            floorRows = 0;
            for (const char *table : {"Contract", "Agreement", "Payment", "Tenant", "PropertyLog"})
                floorRows += aggBenchReadAll(db,
                    QStringLiteral("SELECT * FROM \"%1\" WHERE user_id = ?").arg(QLatin1String(table)),
                    owner);
            floorRows += aggBenchReadAll(db,
                QStringLiteral(
                    "SELECT property_id, user_id, property_name, property_type, parent_id, owners, "
                    "property_area, bedroom_count, bathroom_count, property_address FROM Property WHERE "
                    "user_id = ?"),
                owner);
        });
    }
    state.counters["properties"] = double(snapshot.slice.properties.size());
    state.counters["payments"] = double(snapshot.slice.payments.size());
    state.counters["floor_rows"] = double(floorRows);
    state.counters["ours_ms"] = oursMs;
    state.counters["floor_ms"] = floorMs;
    state.counters["ratio"] = oursMs / floorMs;
    state.counters["ui_max_gap_ms"] = maxGapMs;
}

} // namespace

BENCHMARK(BM_DashboardAggregate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportSnapshot)->Iterations(1)->Unit(benchmark::kMillisecond);
