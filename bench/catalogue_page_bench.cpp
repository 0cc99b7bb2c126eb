// The catalogue page on a large portfolio (100,000 properties; TAVENOR_READ_BENCH_PROPERTIES sets
// another size), as a user drives it: opening the top level, opening a floor, a search, a filter
// change and ten pages of scrolling, each from the action to its rows in the page's list, beside
// its floor: the read repository's own page reads of the same rows, in the same run. Figures are
// medians of repeated runs, wall clock in microseconds.

#include "config/router/router.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "features/properties/presentation/pages/catalogue/property_catalogue_page.h"
#include "features/properties/presentation/widgets/catalogue/property_tile_grid.h"
#include "i18n/translations.h"
#include "properties/property_fakes.h"
#include "support/bench_page_workspace.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Times user steps on a real page widget and, right after each one, the bare repository read that
// serves as its floor. One struct owns the page together with the objects it is wired to; its
// open() has to run before anything that looks up the grid or the list model, since both are found
// among the page's children. A step acts on the page and then waits on the state of the list
// model. Steps and floors collect in two vectors whose medians become counters, and whatever
// undoes a step stays outside the timed lambda.
constexpr int catalogueBenchRepeats = 7;

// The page over the shared workspace's read repository, with the controllers it shares.
struct CatalogueBenchPage {
    // Only the bloc gets this fake repository; the page's rows are read from the shared
    // workspace's repository, handed over in open().
    propfakes::FakePropertyRepository writes;
    core::UserSession session;
    core::DataChangeNotifier notifier;
    // Takes references to the three members above, so it must stay declared after them; the router
    // below depends on registry and environment in the same way.
    catalogue::PropertyBloc bloc {writes, session, notifier};
    catalogue::PropertyFilterCubit filters;
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    std::unique_ptr<catalogue::PropertyCataloguePage> page;

    CatalogueBenchPage()
    {
        // The landlord is signed in here rather than in open(), which keeps the sign-in out of the
        // timed opening. The id has to be the workspace's owner.
        core::User owner;
        owner.userId = pageBenchOwner;
        owner.role = core::UserRole::landlord;
        session.updateUser(owner);
    }
    ~CatalogueBenchPage()
    {
        // The page holds references to the bloc, the filters and the router's context, so it goes
        // first, and the bloc is closed only when no page uses it.
        page.reset();
        bloc.close();
    }

    void open()
    {
        // Both change sources are attached before the page exists. BM_CatalogueOpenRoot times the
        // whole of open(), so this wiring, the page's construction and its first show all count
        // towards the step.
        router.context().environment().changes().followData(notifier);
        router.context().environment().changes().followProjection(
            pageBenchWorkspace().repository->propertyUpdates());
        page = std::make_unique<catalogue::PropertyCataloguePage>(
            bloc, filters, *pageBenchWorkspace().repository, session, router.context());
        // A fixed size gives every run the same viewport to fill.
        page->resize(1280, 720);
        page->show();
        // Ends at the first rows and does not wait for cards, unlike openFirstRow(). A workspace
        // without properties would never meet this condition.
        pageBenchWait([&] { return rows() > 0; });
    }
    catalogue::PropertyTileGrid &grid() const
    {
        return *page->findChild<catalogue::PropertyTileGrid *>(QStringLiteral("catalogueGrid"));
    }
    // Looked up by type alone, so this relies on the catalogue's list being the first such model
    // findChild meets.
    KeysetListModelBase &model() const { return *page->findChild<KeysetListModelBase *>(); }
    int rows() const { return page ? model().rowCount() : 0; }
    QString firstName() const { return model().index(0, 0).data().toString(); }

    // Clicks the first card and waits for the level it opens, with its cards made.
    void openFirstRow()
    {
        // The old first name is how the new level is recognised below, so a level and the one it
        // opens must not begin with the same name.
        const QString before = firstName();
        QWidget *card = nullptr;
        // The grid may have no card for the row yet, so it is asked again on each poll until it
        // returns one.
        pageBenchWait([&] { return (card = grid().showRow(0)) != nullptr; });
        // The click goes to the card's focus proxy where it has one, and to the card itself
        // otherwise.
        QWidget *tile = card->focusProxy() ? card->focusProxy() : card;
        // A tile of 300 by 240 is hit at (150, 80): centred across, a third of the way down.
        const QPointF at(tile->width() / 2.0, tile->height() / 3.0);
        const QPointF global = tile->mapToGlobal(at);
        // The last button argument is what is held after the event: left for the press, none for
        // the release.
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, {}, {});
        QCoreApplication::sendEvent(tile, &press);
        QCoreApplication::sendEvent(tile, &release);
        pageBenchWait([&] {
            return rows() > 0 && firstName() != before && !model().isLoading() && !grid().cards().empty();
        });
    }
    void crumb(int depth)
    {
        page->findChild<QPushButton *>(QStringLiteral("catalogueCrumb%1").arg(depth))->click();
        pageBenchWait([&] { return rows() > 0 && !model().isLoading(); });
    }
};

using CatalogueBenchRows = pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor>;

// Returns the page itself, so the read has finished by then and a temporary request is fine as the
// argument. Without a cursor it reads the first page.
CatalogueBenchRows catalogueBenchRead(
    const pms::PropertyPageRequest &request, std::optional<pms::PropertyPageCursor> after = std::nullopt)
{
    return pageBenchRun(pageBenchWorkspace().repository->getPropertyPage(request, after));
}

void catalogueBenchReport(benchmark::State &state, double stepUs, double floorUs)
{
    state.counters["properties"] = pageBenchWorkspace().properties;
    state.counters["step_us"] = stepUs;
    state.counters["floor_us"] = floorUs;
    // With a floor of 3000 and a step of 12000 the ratio is 4, yet the goal is 2 * 3000 + 16000 =
    // 22000, so the step is within it. The goal is only reported; nothing here fails when it is
    // missed.
    state.counters["ratio"] = stepUs / floorUs;
    // The goal: within twice the floor and one frame.
    state.counters["goal_us"] = 2 * floorUs + 16000;
}

void BM_CatalogueOpenRoot(benchmark::State &state)
{
    // Called ahead of the loop so that the workspace is already there when the first opening is
    // timed.
    pageBenchWorkspace();
    std::vector<double> steps, floors;
    for (auto _ : state) {
        for (int i = 0; i < catalogueBenchRepeats; ++i) {
            CatalogueBenchPage bench;
            steps.push_back(pageBenchMicros([&] { bench.open(); }));
            floors.push_back(
                pageBenchMicros([&] { benchmark::DoNotOptimize(catalogueBenchRead(pageBenchRequest())); }));
        }
    }
    catalogueBenchReport(state, pageBenchMedian(steps), pageBenchMedian(floors));
}

void BM_CatalogueOpenFloor(benchmark::State &state)
{
    CatalogueBenchPage bench;
    bench.open();
    // Two untimed clicks go down two levels, so the timed click is the third.
    bench.openFirstRow();
    bench.openFirstRow();
    std::vector<double> steps, floors;
    for (auto _ : state) {
        for (int i = 0; i < catalogueBenchRepeats; ++i) {
            steps.push_back(pageBenchMicros([&] { bench.openFirstRow(); }));
            // The id just opened is known only after the click, so the floor's request is built
            // from the path afterwards.
            const QStringList path = bench.page->openedPath();
            pms::PropertyPageRequest request = pageBenchRequest();
            request.parentId = path.last();
            floors.push_back(pageBenchMicros([&] { benchmark::DoNotOptimize(catalogueBenchRead(request)); }));
            // Goes back up untimed, so that the next repeat has a card to open again.
            bench.crumb(2);
        }
    }
    catalogueBenchReport(state, pageBenchMedian(steps), pageBenchMedian(floors));
}

void BM_CatalogueSearchStep(benchmark::State &state)
{
    CatalogueBenchPage bench;
    bench.open();
    std::vector<double> steps, floors;
    for (auto _ : state) {
        for (int i = 0; i < catalogueBenchRepeats; ++i) {
            // The search as it leaves the field's pause; a different text each time.
            const QString text = QStringLiteral("room block %1").arg(100 + i);
            steps.push_back(pageBenchMicros([&] {
                bench.filters.updateSearchQuery(text);
                bench.filters.toggleSearch(true);
                // A search may match nothing, so an idle list with no further pages ends the wait
                // even at zero rows.
                pageBenchWait([&] {
                    return !bench.model().isLoading() && !bench.model().hasMore() ? true : bench.rows() > 0;
                });
            }));
            pms::PropertyPageRequest request = pageBenchRequest();
            request.searchQuery = text;
            floors.push_back(pageBenchMicros([&] { benchmark::DoNotOptimize(catalogueBenchRead(request)); }));
            // Clears the search and waits for the unfiltered list before the next repeat, outside
            // both timings.
            bench.filters.resetFilters();
            pageBenchWait([&] { return bench.rows() > 0 && !bench.model().isLoading(); });
        }
    }
    catalogueBenchReport(state, pageBenchMedian(steps), pageBenchMedian(floors));
}

void BM_CatalogueFilterChange(benchmark::State &state)
{
    CatalogueBenchPage bench;
    bench.open();
    std::vector<double> steps, floors;
    for (auto _ : state) {
        for (int i = 0; i < catalogueBenchRepeats; ++i) {
            catalogue::AdvancedFilterCriteria criteria;
            // Even repeats filter by floor and odd ones by room: of seven, four are floor and
            // three room, and one median covers both.
            criteria.propertyTypes = {i % 2 ? QStringLiteral("room") : QStringLiteral("floor")};
            steps.push_back(pageBenchMicros([&] {
                bench.filters.applyAdvancedFilters(criteria);
                pageBenchWait([&] { return bench.rows() > 0 && !bench.model().isLoading(); });
            }));
            pms::PropertyPageRequest request = pageBenchRequest();
            request.filter.propertyTypes = criteria.propertyTypes;
            floors.push_back(pageBenchMicros([&] { benchmark::DoNotOptimize(catalogueBenchRead(request)); }));
            bench.filters.resetFilters();
            pageBenchWait([&] { return bench.rows() > 0 && !bench.model().isLoading(); });
        }
    }
    catalogueBenchReport(state, pageBenchMedian(steps), pageBenchMedian(floors));
}

void BM_CatalogueTenPages(benchmark::State &state)
{
    std::vector<double> steps, floors;
    for (auto _ : state) {
        for (int i = 0; i < catalogueBenchRepeats; ++i) {
            CatalogueBenchPage bench;
            bench.open();
            steps.push_back(pageBenchMicros([&] {
                for (int pageIndex = 0; pageIndex < 10; ++pageIndex) {
                    // Taken before the scroll and the fetch, so rows brought in by either count as
                    // growth.
                    const int before = bench.rows();
                    // A portfolio too small for ten more pages stops here instead of waiting for
                    // rows that cannot come.
                    if (!bench.model().hasMore())
                        break;
                    bench.grid().verticalScrollBar()->setValue(bench.grid().verticalScrollBar()->maximum());
                    bench.model().fetchMore({});
                    pageBenchWait([&] { return bench.rows() > before && !bench.model().isLoading(); });
                }
            }));
            floors.push_back(pageBenchMicros([&] {
                CatalogueBenchRows page = catalogueBenchRead(pageBenchRequest());
                // Each read continues from the cursor the previous page returned; a page without
                // one ends the loop early.
                for (int pageIndex = 0; pageIndex < 10 && page.nextCursor; ++pageIndex)
                    page = catalogueBenchRead(pageBenchRequest(), page.nextCursor);
                benchmark::DoNotOptimize(page);
            }));
        }
    }
    catalogueBenchReport(state, pageBenchMedian(steps), pageBenchMedian(floors));
}

} // namespace

// One iteration is enough because the body repeats each step itself. The benchmark's own time
// therefore spans all repeats with their floors and resets; the figures for a single step are
// step_us and floor_us.
BENCHMARK(BM_CatalogueOpenRoot)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogueOpenFloor)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogueSearchStep)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogueFilterChange)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogueTenPages)->Iterations(1)->Unit(benchmark::kMillisecond);
