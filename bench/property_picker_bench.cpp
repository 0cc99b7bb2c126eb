// The multi-property picker on 100,000 units (10 sites of 10 buildings of 10 floors of 100 rooms,
// with their sites, buildings and floors: 101,110 properties): building its tree with every unit
// selected, then clearing one building's subtree (10 floors and 1,000 rooms) and selecting it again,
// with the passes giving way to the event loop as in the dialog (after a turn of 4 ms, looked at every
// 512 steps); the longest stretch between two turns is reported. Beside it the floor:
// the same tree built and the same subtree walked over plain integer indexes (std::vector), without
// yielding. Reported: wall-clock time of each, the ratio, and how often the passes gave way.

#include "core/kit/crafted_dialog.h"
#include "features/properties/presentation/widgets/shared/multi_property_selection.h"
#include "features/properties/presentation/widgets/shared/multi_property_selection_dialog.h"
#include "support/bench_instructions.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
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

// The longest stretch the event loop waited while it was watched, in ms: a timer that fires
// whenever the loop can run it. Made before the pass starts, as a task runs until it first gives way.
class GapWatch {
public:
    GapWatch()
    {
        m_since.start();
        QObject::connect(&m_tick, &QTimer::timeout, [this] { mark(); });
        m_tick.start(0);
    }
    double longest()
    {
        mark();
        return m_longest;
    }

private:
    void mark()
    {
        m_longest = std::max(m_longest, m_since.nsecsElapsed() / 1e6);
        m_since.restart();
    }
    QElapsedTimer m_since;
    QTimer m_tick;
    double m_longest = 0;
};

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
        // The dialog hands its own list over.
        std::vector<properties::Property> candidates = units;
        QElapsedTimer clock;
        clock.start();
        properties::MultiPropertySelection picker;
        GapWatch watch;
        if (!await(picker.prepare(std::move(candidates), std::nullopt)))
            state.SkipWithError("stopped");
        const double open = clock.nsecsElapsed() / 1e6;
        const double longestGap = watch.longest();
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
            "(floor %.2f ms, x%.1f); gave way %lld times, the longest wait of the event loop %.1f ms\n",
            units.size(), open, floorOpen, open / floorOpen, toggle, floorToggle, toggle / floorToggle,
            static_cast<long long>(picker.yields()), longestGap);
        state.counters["open_ms"] = open;
        state.counters["toggle_ms"] = toggle;
        state.counters["longest_gap_ms"] = longestGap;
        state.counters["floor_open_ms"] = floorOpen;
        state.counters["floor_toggle_ms"] = floorToggle;
    }
}

// A plain tree model over the floor's arrays: each node's name, ticked, under its parent.
class FloorTree final : public QAbstractItemModel {
public:
    FloorTree(const std::vector<int> &parent, const std::vector<std::vector<int>> &children,
        const std::vector<QString> &names)
        : m_parent(parent), m_children(children), m_names(names), m_row(parent.size(), 0)
    {
        for (int i = 0; i < int(parent.size()); ++i)
            if (parent[size_t(i)] < 0) {
                m_row[size_t(i)] = int(m_roots.size());
                m_roots.push_back(i);
            }
        for (const std::vector<int> &below : children)
            for (int at = 0; at < int(below.size()); ++at)
                m_row[size_t(below[size_t(at)])] = at;
    }
    QModelIndex index(int row, int column, const QModelIndex &parent) const override
    {
        const std::vector<int> &list = parent.isValid() ? m_children[parent.internalId()] : m_roots;
        if (column != 0 || row < 0 || row >= int(list.size()))
            return {};
        return createIndex(row, 0, quintptr(list[size_t(row)]));
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        const int up = child.isValid() ? m_parent[child.internalId()] : -1;
        return up < 0 ? QModelIndex() : createIndex(m_row[size_t(up)], 0, quintptr(up));
    }
    int rowCount(const QModelIndex &parent) const override
    {
        return int(parent.isValid() ? m_children[parent.internalId()].size() : m_roots.size());
    }
    int columnCount(const QModelIndex &) const override { return 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole)
            return m_names[index.internalId()];
        if (role == Qt::CheckStateRole)
            return Qt::Checked;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &) const override
    {
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    }

private:
    const std::vector<int> &m_parent;
    const std::vector<std::vector<int>> &m_children;
    const std::vector<QString> &m_names;
    std::vector<int> m_roots;
    std::vector<int> m_row;
};

// Whether the watched widget has been painted.
class PaintSeen final : public QObject {
public:
    explicit PaintSeen(QWidget *watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        seen = seen || event->type() == QEvent::Paint;
        return false;
    }
    bool seen = false;
};

// Runs the event loop until `done` holds.
template<class Done>
void waitFor(Done done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start(0);
    if (!done())
        loop.exec();
}

// The dialog as a user opens it on the same tree, until it can be used (its tree built with the
// names and kinds it shows); then a search typed into it, the first (which makes every property's
// path) and a later one, each from the end of the search box's wait to the matches listed. The
// floor builds the same tree, names, kinds and counts in plain arrays and shows them in a bare tree
// view until it is painted; for the searches it makes the lower-cased paths (each its parent's and
// its own name) and scans them.
void dialogBesideTheFloor(benchmark::State &state)
{
    const std::vector<properties::Property> units = hierarchy();
    QWidget window;
    window.resize(1000, 720);
    window.show();
    {
        // As in the program, whose window has drawn text in the same fonts and style before a
        // picker opens: the fonts are loaded by a picker opened and closed on a small tree first.
        std::vector<properties::Property> few(units.begin(), units.begin() + 120);
        auto *picker = properties::MultiPropertySelectionDialog::open(&window, std::move(few), {});
        waitFor([&] { return !picker->isBusy(); });
        picker->dialog()->dismiss();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The rooms 4 and 40 to 49 of one floor, typed as a user might; then of another floor.
    const QString firstText = QStringLiteral("S3B4F5 s3b4f5R4");
    const QString laterText = QStringLiteral("s7b1f2r3");
    const qsizetype expected = 11;
    const int wait = properties::MultiPropertySelectionDialog::searchDebounceMs;
    for (auto _ : state) {
        std::vector<properties::Property> candidates = units;
        QElapsedTimer clock;
        clock.start();
        GapWatch watch;
        std::optional<CountedWork> counted(std::in_place);
        auto *picker = properties::MultiPropertySelectionDialog::open(&window, std::move(candidates), {});
        waitFor([&] { return !picker->isBusy(); });
        counted.reset();
        countedWorkDone("dialog_open");
        const double open = clock.nsecsElapsed() / 1e6;
        const double longestGap = watch.longest();

        auto *search = picker->findChild<QLineEdit *>(QStringLiteral("propertyPickerSearch"));
        // From the text typed to its matches listed, less the search box's wait.
        const auto searchFor = [&](const QString &text, double &gap) {
            QElapsedTimer typed;
            typed.start();
            GapWatch searching;
            search->setText(text);
            QAbstractItemModel *rows = picker->view()->model();
            const QString firstMatch = text.right(8).toLower();
            waitFor([&] {
                return !picker->isBusy() && rows->rowCount() == expected
                    && rows->index(0, 0).data().toString() == firstMatch;
            });
            gap = searching.longest();
            return typed.nsecsElapsed() / 1e6 - wait;
        };
        double firstGap = 0, laterGap = 0;
        const double firstSearch = searchFor(firstText, firstGap);
        const double laterSearch = searchFor(laterText, laterGap);
        picker->dialog()->dismiss();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        clock.restart();
        counted.emplace();
        const size_t count = units.size();
        const int n = int(count);
        std::vector<int> parent(count, -1);
        std::vector<std::vector<int>> children(count);
        std::vector<QString> names(count);
        std::vector<QString> types(count);
        std::vector<long long> counts(count, 1);
        QHash<QString, int> index;
        index.reserve(n);
        for (int i = 0; i < n; ++i) {
            index.insert(*units[size_t(i)].propertyId, i);
            names[size_t(i)] = units[size_t(i)].propertyName;
            types[size_t(i)] = units[size_t(i)].propertyType.value_or(QString());
        }
        for (int i = 0; i < n; ++i)
            if (units[size_t(i)].parentId) {
                parent[size_t(i)] = index.value(*units[size_t(i)].parentId);
                children[size_t(parent[size_t(i)])].push_back(i);
            }
        // Parents come before their children in this list.
        for (int i = n - 1; i >= 0; --i)
            if (parent[size_t(i)] >= 0)
                counts[size_t(parent[size_t(i)])] += counts[size_t(i)];
        const double floorOpen = clock.nsecsElapsed() / 1e6;
        counted.reset();
        countedWorkDone("dialog_open_floor");

        // The same tree in a bare tree view with a search box, in a plain dialog over the window,
        // until the view is painted: what Qt itself costs to show it.
        clock.restart();
        double floorShown = 0;
        {
            FloorTree model(parent, children, names);
            QDialog bare(&window);
            auto *column = new QVBoxLayout(&bare);
            column->addWidget(new QLineEdit);
            auto *view = new QTreeView;
            column->addWidget(view);
            view->setModel(&model);
            const PaintSeen painted(view->viewport());
            bare.resize(640, 560);
            bare.show();
            waitFor([&] { return painted.seen; });
            floorShown = clock.nsecsElapsed() / 1e6;
        }

        clock.restart();
        std::vector<QString> paths(count);
        for (int i = 0; i < n; ++i) {
            const QString own = names[size_t(i)].toLower();
            paths[size_t(i)]
                = parent[size_t(i)] < 0 ? own : paths[size_t(parent[size_t(i)])] + QLatin1Char(' ') + own;
        }
        const auto scan = [&](const QString &text) {
            const QString wanted = text.trimmed().toLower();
            std::vector<int> matches;
            for (int i = 0; i < n; ++i)
                if (paths[size_t(i)].contains(wanted))
                    matches.push_back(i);
            return matches.size();
        };
        if (scan(firstText) != size_t(expected))
            state.SkipWithError("the floor's search found other rows");
        const double floorFirst = clock.nsecsElapsed() / 1e6;
        clock.restart();
        scan(laterText);
        const double floorLater = clock.nsecsElapsed() / 1e6;

        std::printf("picker dialog on %zu units: usable after %.1f ms (floor %.1f ms, x%.1f; with a bare "
                    "tree view shown on them %.1f ms, x%.1f); the longest wait of the event loop %.1f ms\n",
            units.size(), open, floorOpen, open / floorOpen, floorOpen + floorShown,
            open / (floorOpen + floorShown), longestGap);
        std::printf(
            "  first search %.1f ms after its %d ms wait (floor %.1f ms, x%.1f; longest wait %.1f ms), "
            "a later one %.1f ms (floor %.1f ms, x%.1f; longest wait %.1f ms)\n",
            firstSearch, wait, floorFirst, firstSearch / floorFirst, firstGap, laterSearch, floorLater,
            laterSearch / floorLater, laterGap);
        state.counters["dialog_open_ms"] = open;
        state.counters["floor_open_ms"] = floorOpen;
        state.counters["floor_shown_ms"] = floorShown;
        state.counters["longest_gap_ms"] = longestGap;
        state.counters["first_search_ms"] = firstSearch;
        state.counters["floor_first_search_ms"] = floorFirst;
        state.counters["later_search_ms"] = laterSearch;
        state.counters["floor_later_search_ms"] = floorLater;
    }
}

} // namespace

BENCHMARK(dialogBesideTheFloor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(pickerBesideTheFloor)->Unit(benchmark::kMillisecond)->Iterations(1);
