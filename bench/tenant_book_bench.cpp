// The tenant book on a large workspace (20,000 tenants on 100,000 properties;
// TAVENOR_READ_BENCH_PROPERTIES sets another size): opening the tenants tab, a search and the JSON
// export, each from the action to its result, beside its floor in the same run: the read
// repository's own reads of the same rows, and for the export a prepared SQLite loop over the tenant
// table writing the same JSON (its bare loop, the repository's read and the list's paged read
// beside it). Medians of repeated runs, wall clock in microseconds.

#include "config/router/router.h"
#include "core/json_utils.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "core/statement.h"
#include "features/tenants/presentation/pages/tenant_management_page.h"
#include "features/tenants/presentation/pages/tenant_transfer_menu.h"
#include "i18n/translations.h"
#include "support/bench_page_workspace.h"

#include <QElapsedTimer>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Times three actions of the tenants page on a shared workspace and sets each beside direct reads
// of the same data. Each benchmark drives a TenantBenchPage, collects samples of step and floor in
// every repeat, and hands the medians to tenantBenchReport, which publishes them as counters. Step
// and floor are taken in turn within a repeat, so a slow drift of the machine touches both. The
// benchmarks are registered with one iteration, so this constant alone sets the number of samples.
constexpr int tenantBenchRepeats = 7;

pms::TenantReadRequest tenantBenchRequest(const QString &search = {})
{
    pms::TenantReadRequest request;
    // One id fills both fields, and TenantBenchPage puts the same id in its session, so page and
    // floor read as the same landlord.
    request.ownerId = request.userId = pageBenchOwner;
    request.isLandlord = true;
    request.search = search;
    request.limit = 50;
    return request;
}

// Members are destroyed in reverse order, so the page goes before the router and session it was
// given; keep it declared last. The constructor only prepares the session; the page is built in
// open(), so a benchmark can choose whether to time that work.
struct TenantBenchPage {
    core::UserSession session;
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    std::unique_ptr<lease::TenantManagementPage> page;

    TenantBenchPage()
    {
        core::User owner;
        owner.userId = pageBenchOwner;
        owner.role = core::UserRole::landlord;
        session.updateUser(owner);
    }
    // Reads through page, so open() must have created it first. All three conditions are needed: a
    // first answer has arrived, no read is running and the list model has finished loading.
    bool settled() const
    {
        return page->reader().state().hasResolved && !page->reader().isReading()
            && !page->listModel().isLoading();
    }
    void open()
    {
        page = std::make_unique<lease::TenantManagementPage>(
            lease::TenantManagementServices {pageBenchWorkspace().repository.get(), &session, nullptr, {}},
            router.context());
        page->resize(1280, 720);
        page->show();
        // Asks for a row as well, so the workspace must hold at least one tenant for this
        // condition to be met.
        pageBenchWait([&] { return settled() && page->listModel().rowCount() > 0; });
    }
};

// The library's own time covers the whole iteration, floors included, so the figures to read are
// these counters. With 100,000 properties the tenants counter is 100,000 / 5 = 20,000; a step of
// 300 us over a floor of 200 us gives a ratio of 1.5.
void tenantBenchReport(benchmark::State &state, double stepUs, double floorUs)
{
    state.counters["tenants"] = double(pageBenchWorkspace().properties / 5);
    state.counters["step_us"] = stepUs;
    state.counters["floor_us"] = floorUs;
    state.counters["ratio"] = stepUs / floorUs;
}

void BM_TenantPageOpen(benchmark::State &state)
{
    // Called before the loop so that any first-use work on the workspace stays out of the first
    // sample.
    pageBenchWorkspace();
    std::vector<double> steps, floors;
    for (auto _ : state) {
        for (int i = 0; i < tenantBenchRepeats; ++i) {
            // Opening is what is measured, so each repeat needs a new page; its session and router
            // are set up here, outside the timer.
            TenantBenchPage bench;
            steps.push_back(pageBenchMicros([&] { bench.open(); }));
            floors.push_back(pageBenchMicros([&] {
                benchmark::DoNotOptimize(
                    pageBenchRun(pageBenchWorkspace().repository->getTenantPage(tenantBenchRequest())));
                benchmark::DoNotOptimize(
                    pageBenchRun(pageBenchWorkspace().repository->getTenantDashboardCounts(
                        true, pageBenchOwner, pageBenchOwner)));
            }));
        }
    }
    tenantBenchReport(state, pageBenchMedian(steps), pageBenchMedian(floors));
}

void BM_TenantSearch(benchmark::State &state)
{
    TenantBenchPage bench;
    bench.open();
    // Takes the first line edit found under the page, so the benchmark depends on that being the
    // search field.
    auto *search = bench.page->findChild<QLineEdit *>();
    std::vector<double> steps, floors;
    for (auto _ : state) {
        for (int i = 0; i < tenantBenchRepeats; ++i) {
            // The text differs in each repeat, from "kebede 400" to "kebede 520" in steps of 20,
            // so setText always brings a real change.
            const QString text = QStringLiteral("kebede %1").arg(400 + 20 * i);
            // From the end of the typing pause to the answer's rows.
            const double total = pageBenchMicros([&] {
                search->setText(text);
                // The old answer is still settled while the typing pause runs, so settled() alone
                // could end the wait at once; comparing the request's text ties it to this search.
                pageBenchWait(
                    [&] { return bench.page->reader().state().request.search == text && bench.settled(); });
            });
            // The pause is in milliseconds and the samples in microseconds, hence the 1000. With a
            // pause of 200 ms, a total of 215,000 us would leave 15,000 us. The lower bound of
            // zero keeps timer jitter from giving a negative step.
            steps.push_back(std::max(0.0, total - 1000.0 * lease::TenantManagementPage::searchDebounceMs));
            floors.push_back(pageBenchMicros([&] {
                benchmark::DoNotOptimize(
                    pageBenchRun(pageBenchWorkspace().repository->getTenantPage(tenantBenchRequest(text))));
            }));
        }
    }
    tenantBenchReport(state, pageBenchMedian(steps), pageBenchMedian(floors));
}

void BM_TenantExportJson(benchmark::State &state)
{
    TenantBenchPage bench;
    bench.open();
    std::vector<double> steps, floors, raw, read, paged;
    qsizetype bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < tenantBenchRepeats; ++i) {
            // The last service receives the finished file and only notes its size, so no file
            // dialog or disk write enters the step. Its coroutine reaches bytes through the lambda
            // object, which must therefore outlive the run.
            lease::TenantTransferServices services {pageBenchWorkspace().repository.get(), &bench.session,
                nullptr, {}, [&bytes](QString, QByteArray file, QWidget *) -> QCoro::Task<> {
                    bytes = file.size();
                    co_return;
                }};
            steps.push_back(pageBenchMicros([&] {
                bool done = false;
                auto run = pageBenchVoid(
                    lease::exportTenants(bench.page.get(), bench.router.context(), services, false), done);
                pageBenchWait([&] { return done; });
            }));
            const pms::TenantReadRequest request = tenantBenchRequest();
            read.push_back(pageBenchMicros([&] {
                benchmark::DoNotOptimize(
                    pageBenchRun(lease::readAllTenants(*pageBenchWorkspace().repository, request)));
            }));
            // The export's road before: the list's pages of 150, one after another.
            paged.push_back(pageBenchMicros([&] {
                // The qualified name calls TenantListQuery's own version directly, even where the
                // repository overrides it.
                benchmark::DoNotOptimize(pageBenchRun(
                    pageBenchWorkspace().repository->lease::TenantListQuery::getAllTenants(request)));
            }));
            // The floor: the same rows in the same order through a prepared statement, written as
            // the same JSON document.
            const auto rawRows = [](bool writeJson) {
                core::Database &db = pageBenchWorkspace().store.repository->database();
                // Joining with NULL gives NULL in SQL, so coalesce keeps a tenant with a missing
                // name part sortable: only a last name "Ann" gives " Ann ", trimmed and lowered to
                // "ann". The tenant_id settles the order of equal names.
                core::Statement rows = db.prepare(QStringLiteral(
                    "SELECT tenant_first_name, tenant_last_name, tenant_phone, business_name FROM Tenant "
                    "WHERE user_id = ? ORDER BY lower(trim(coalesce(tenant_first_name, '') || ' ' || "
                    "coalesce(tenant_last_name, '') || ' ' || coalesce(business_name, ''))), tenant_id"));
                rows.bindAll(pageBenchOwner);
                core::OrderedJson list = core::OrderedJson::array();
                int count = 0;
                while (rows.step()) {
                    ++count;
                    // The bare loop stops here: it steps through the rows but reads no column,
                    // which separates SQLite's cost from that of building the JSON.
                    if (!writeJson)
                        continue;
                    core::OrderedJson entry;
                    for (const auto &[column, key] : {std::pair {0, "firstName"}, std::pair {1, "lastName"},
                             std::pair {2, "phone"}, std::pair {3, "businessName"}})
                        entry[key] = rows.columnText(column).trimmed().toStdString();
                    list.push_back(std::move(entry));
                }
                if (writeJson) {
                    core::OrderedJson document {{"format", "tavenor_tenants"}, {"version", 1},
                        {"exportedAt", "2026-01-01T00:00:00Z"}, {"tenants", std::move(list)}};
                    benchmark::DoNotOptimize(document.dump(2));
                }
                benchmark::DoNotOptimize(count);
            };
            floors.push_back(pageBenchMicros([&] { rawRows(true); }));
            raw.push_back(pageBenchMicros([&] { rawRows(false); }));
        }
    }
    tenantBenchReport(state, pageBenchMedian(steps), pageBenchMedian(floors));
    // These three stand beside the ratio and do not enter it; json_bytes holds the size from the
    // last repeat.
    state.counters["raw_sqlite_us"] = pageBenchMedian(raw);
    state.counters["read_repository_us"] = pageBenchMedian(read);
    state.counters["paged_read_us"] = pageBenchMedian(paged);
    state.counters["json_bytes"] = double(bytes);
}

} // namespace

BENCHMARK(BM_TenantPageOpen)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenantSearch)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenantExportJson)->Iterations(1)->Unit(benchmark::kMillisecond);
