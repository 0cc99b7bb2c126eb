// The multi-property picker on 100,000 units (10 sites of 10 buildings of 10 floors of 100 rooms,
// with their sites, buildings and floors: 101,110 properties): building its tree with every unit
// selected, then clearing one building's subtree (10 floors and 1,000 rooms) and selecting it again,
// with the passes giving way to the event loop every 512 steps as in the dialog. Beside it the floor:
// the same tree built and the same subtree walked over plain integer indexes (std::vector), without
// yielding. Reported: wall-clock time of each, the ratio, and how often the passes gave way.

#include "features/properties/presentation/widgets/shared/multi_property_selection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<properties::Property> hierarchy()
{
    std::vector<properties::Property> list;
    const auto add = [&](const QString &id, const QString &parent) {
        properties::Property p;
        p.propertyId = id;
        p.propertyName = id;
        if (!parent.isEmpty())
            p.parentId = parent;
        list.push_back(p);
    };
    for (int s = 0; s < 10; ++s) {
        const QString site = QStringLiteral("s%1").arg(s);
        add(site, {});
        for (int b = 0; b < 10; ++b) {
            const QString building = site + QStringLiteral("b%1").arg(b);
            add(building, site);
            for (int f = 0; f < 10; ++f) {
                const QString floor = building + QStringLiteral("f%1").arg(f);
                add(floor, building);
                for (int r = 0; r < 100; ++r)
                    add(floor + QStringLiteral("r%1").arg(r), floor);
            }
        }
    }
    return list;
}

template<class T>
T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    QEventLoop loop;
    auto run = [&]() -> QCoro::Task<> {
        result = co_await std::move(task);
        loop.quit();
    };
    auto started = run();
    if (!result)
        loop.exec();
    return *result;
}

struct Floor {
    std::vector<int> parent;
    std::vector<std::vector<int>> children;
    std::vector<char> selected;
    std::vector<long long> counts;
};

void pickerBesideTheFloor(benchmark::State &state)
{
    const std::vector<properties::Property> units = hierarchy();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        properties::MultiPropertySelection picker;
        if (!await(picker.prepare(units, std::nullopt)))
            state.SkipWithError("stopped");
        const double open = clock.nsecsElapsed() / 1e6;
        clock.restart();
        const QString building = QStringLiteral("s3b4");
        await(picker.toggle(building));
        await(picker.toggle(building));
        const double toggle = clock.nsecsElapsed() / 1e6 / 2;

        // The floor: the same tree and walks over integer indexes.
        clock.restart();
        Floor f;
        const int n = int(units.size());
        f.parent.assign(n, -1);
        f.children.assign(n, {});
        f.selected.assign(n, 1);
        f.counts.assign(n, 0);
        QHash<QString, int> index;
        for (int i = 0; i < n; ++i)
            index.insert(*units[i].propertyId, i);
        for (int i = 0; i < n; ++i)
            if (units[i].parentId) {
                f.parent[i] = index.value(*units[i].parentId);
                f.children[f.parent[i]].push_back(i);
            }
        for (int i = n - 1; i >= 0; --i) {
            long long c = 1;
            for (int child : f.children[i])
                c += f.counts[child];
            f.counts[i] = c;
        }
        const double floorOpen = clock.nsecsElapsed() / 1e6;
        clock.restart();
        for (int pass = 0; pass < 2; ++pass) {
            const int root = index.value(building);
            const char to = f.selected[root] ? 0 : 1;
            std::vector<int> stack {root}, visits;
            while (!stack.empty()) {
                const int at = stack.back();
                stack.pop_back();
                visits.push_back(at);
                f.selected[at] = to;
                stack.insert(stack.end(), f.children[at].begin(), f.children[at].end());
            }
            const long long before = f.counts[root];
            for (auto it = visits.rbegin(); it != visits.rend(); ++it) {
                long long c = f.selected[*it];
                for (int child : f.children[*it])
                    c += f.counts[child];
                f.counts[*it] = c;
            }
            for (int p = f.parent[root]; p >= 0; p = f.parent[p])
                f.counts[p] += f.counts[root] - before;
        }
        const double floorToggle = clock.nsecsElapsed() / 1e6 / 2;
        std::printf(
            "picker on %zu units: open %.1f ms (floor %.1f ms, x%.1f), toggle a building's subtree %.2f ms "
            "(floor %.2f ms, x%.1f); gave way %lld times\n",
            units.size(), open, floorOpen, open / floorOpen, toggle, floorToggle, toggle / floorToggle,
            static_cast<long long>(picker.yields()));
        state.counters["open_ms"] = open;
        state.counters["toggle_ms"] = toggle;
        state.counters["floor_open_ms"] = floorOpen;
        state.counters["floor_toggle_ms"] = floorToggle;
    }
}

} // namespace

BENCHMARK(pickerBesideTheFloor)->Unit(benchmark::kMillisecond)->Iterations(1);
