/*
 * Fills a new store through plain SQL inserts, has the projection service build its read model
 * from those rows, and keeps the result until the process ends. The first pageBenchWorkspace call
 * does this set-up and turns the event loop until the service is idle; later calls return the same
 * object. The read repository is built on the service and the service on the store, so they are
 * made in that order. The unnamed namespace gives each source file that includes this a workspace
 * of its own.
 */
#pragma once

// One owner's projected portfolio shared by the catalogue benchmarks (100,000 properties;
// TAVENOR_READ_BENCH_PROPERTIES sets another size), and running a task to its end on the event loop.

#include "bench_portfolio.h"
#include "bench_store.h"
#include "core/database.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The inserted rows and pageBenchRequest must name the same owner, or the request would ask for a
// portfolio that was never written.
const QString pageBenchOwner = QStringLiteral("owner-1");
// Odd, so the median of that many times is a single middle sample: index 15 of 0 to 30.
constexpr int pageBenchRepeats = 31;

// Filling the optional is also the end signal pageBenchRun polls for; it is held by reference, so
// it must outlive this coroutine.
template<class T>
inline QCoro::Task<> pageBenchCapture(QCoro::Task<T> task, std::optional<T> &value)
{
    value.emplace(co_await std::move(task));
}

template<class T>
inline T pageBenchRun(QCoro::Task<T> task)
{
    std::optional<T> value;
    auto wrapper = pageBenchCapture(std::move(task), value);
    while (!value)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return std::move(*value);
}

inline QCoro::Task<> pageBenchVoid(QCoro::Task<> task, bool &done)
{
    co_await std::move(task);
    done = true;
}

// Runs the event loop until `done` holds.
inline void pageBenchWait(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// Takes a copy because nth_element reorders it; the list must not be empty. An even count gives
// the upper middle value: 1, 2, 3, 4 gives 3.
inline double pageBenchMedian(std::vector<double> times)
{
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// The wall time of `work` in microseconds.
inline double pageBenchMicros(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e3;
}

// Unset, not a number or below 100 all give 100,000.
inline int pageBenchProperties()
{
    bool ok = false;
    const int size = qEnvironmentVariableIntValue("TAVENOR_READ_BENCH_PROPERTIES", &ok);
    return ok && size >= 100 ? size : 100000;
}

// One owner's portfolio, per 20 properties a site, a building, two floors and sixteen rooms, with a
// tenant on every fourth room; projected once and shared by the benchmarks.
struct PageBenchWorkspace {
    BenchStore store;
    std::unique_ptr<pms::PmsProjectionService> service;
    std::unique_ptr<pms::PmsReadRepository> repository;
    int properties = 0;

    PageBenchWorkspace()
    {
        properties = pageBenchProperties();
        core::Database &db = store.repository->database();
        {
            core::Transaction transaction(db);
            core::Statement property = db.prepare(QStringLiteral(
                "INSERT INTO Property(property_id, user_id, parent_id, property_name, property_type, "
                "bedroom_count, is_publicly_listed, owners, updated_at) VALUES (?, ?, ?, ?, ?, ?, 0, '[]', "
                "'2026-01-01T00:00:00.000000Z')"));
            core::Statement tenant = db.prepare(QStringLiteral(
                "INSERT INTO Tenant(tenant_id, user_id, property_id, tenant_first_name, tenant_last_name, "
                "updated_at) VALUES (?, ?, ?, 'Abebe', ?, '2026-01-01')"));
            BenchPortfolioShape shape;
            for (int i = 0; i < properties; ++i) {
                const QString id = QStringLiteral("p%1").arg(i, 7, 10, QLatin1Char('0'));
                const int slot = i % 20;
                // Called for every i in order, because the shape remembers the last site, building
                // and floor. For i = 25 the slot is 5 and the block 1: a room under the floor at i
                // = 22, with 5 % 3 = 2 bedrooms.
                const auto [kind, parent] = shape.next(i, id);
                property.reset();
                property.bindAll(id, pageBenchOwner, parent,
                    QStringLiteral("%1 %2 Block %3").arg(kind).arg(slot).arg(i / 20), kind, qint64(slot % 3));
                property.exec();
                // Multiples of 4 hit slots 0, 4, 8, 12 and 16; slot 0 is a site, which leaves four
                // tenants per 20 properties.
                if (kind == QLatin1String("room") && i % 4 == 0) {
                    tenant.reset();
                    tenant.bindAll(
                        QStringLiteral("t%1").arg(i), pageBenchOwner, id, QStringLiteral("Kebede %1").arg(i));
                    tenant.exec();
                }
            }
            transaction.commit();
        }
        service = std::make_unique<pms::PmsProjectionService>(*store.repository);
        repository = std::make_unique<pms::PmsReadRepository>(*service);
        bool done = false;
        auto rebuild = pageBenchVoid(service->rebuildOwnerAfterImport(pageBenchOwner), done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        // Work of the service that outlasts the rebuild would otherwise run into the benchmarks'
        // times.
        while (service->hasRunningWork())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
};

inline PageBenchWorkspace &pageBenchWorkspace()
{
    static PageBenchWorkspace workspace;
    return workspace;
}

// A landlord's request of the top level, 60 rows a page.
inline pms::PropertyPageRequest pageBenchRequest()
{
    pms::PropertyPageRequest request;
    request.workspaceOwnerId = pageBenchOwner;
    request.userId = pageBenchOwner;
    request.isLandlord = true;
    request.pageSize = 60;
    return request;
}

} // namespace
