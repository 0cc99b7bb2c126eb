/*
 * Answers offset questions from stretches of time sampled once from the C library and then shared.
 * A lookup goes through stretchAt, which tries the calling thread's few recent stretches and
 * otherwise takes the mutex, reads the stretch if the shared table lacks it, and remembers it.
 * Converting an instant is then a walk over that stretch's changes, while converting a wall time
 * tests the offsets in force around it. A refresh empties the shared table and raises a generation
 * number, which tells each thread to drop its own copies.
 */
#include "core/local_zone.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace core {

namespace {

// Stretches of 2^25 seconds (about 388 days), sampled every 2^14 seconds (about 4.5 hours); each
// change between two samples is then found to the second.
constexpr int stretchBits = 25;
// A power of two, so 2048 steps fill a stretch exactly and findChanges can halve one step down to
// a single second.
constexpr qint64 sampleStep = qint64(1) << 14;
// Wider than any offset and any change of offset, so every reading of a wall time lies inside.
constexpr qint64 searchMargin = 2 * 86400;

struct Reading {
    int offset = 0;
    bool dst = false;
    bool operator==(const Reading &) const = default;
};

// If the library cannot convert the instant, the reading is UTC without daylight saving. A
// negative tm_isdst (unknown) counts as standard time.
Reading readLibrary(qint64 utcSeconds)
{
    const std::time_t t = std::time_t(utcSeconds);
    std::tm fields {};
    if (localtime_r(&t, &fields) == nullptr)
        return {};
    return {int(fields.tm_gmtoff), fields.tm_isdst > 0};
}

struct Change {
    qint64 at = 0;
    Reading before;
    Reading after;
};

struct Stretch {
    qint64 index = 0;
    Reading atStart;
    std::vector<Change> changes;

    int offsetAt(qint64 utcSeconds) const
    {
        int offset = atStart.offset;
        for (const Change &change : changes) {
            if (change.at > utcSeconds)
                break;
            offset = change.after.offset;
        }
        return offset;
    }
};

// Halves the interval until the two differing readings are one second apart; `to` is then the
// first second of the new reading. Equal readings at both ends are taken as no change between
// them. The earlier half goes first, which keeps `out` in time order, as offsetAt and
// utcSecondsFor need.
void findChanges(qint64 from, Reading atFrom, qint64 to, Reading atTo, std::vector<Change> &out)
{
    if (atFrom == atTo)
        return;
    if (to - from == 1) {
        out.push_back({to, atFrom, atTo});
        return;
    }
    const qint64 middle = from + (to - from) / 2;
    const Reading atMiddle = readLibrary(middle);
    findChanges(from, atFrom, middle, atMiddle, out);
    findChanges(middle, atMiddle, to, atTo, out);
}

std::shared_ptr<const Stretch> readStretch(qint64 index)
{
    auto stretch = std::make_shared<Stretch>();
    stretch->index = index;
    const qint64 start = index << stretchBits;
    const qint64 end = start + (qint64(1) << stretchBits);
    // The start reading already includes a change that falls exactly on the start, so such a
    // change is not listed among the stretch's changes.
    stretch->atStart = readLibrary(start);
    Reading previous = stretch->atStart;
    for (qint64 t = start + sampleStep; t <= end; t += sampleStep) {
        const Reading current = readLibrary(t);
        findChanges(t - sampleStep, previous, t, current, stretch->changes);
        previous = current;
    }
    // A change at the very end belongs to the next stretch.
    if (!stretch->changes.empty() && stretch->changes.back().at == end)
        stretch->changes.pop_back();
    return stretch;
}

struct SharedTable {
    std::mutex mutex;
    // Starts above the 0 of a new ThreadCache, so a thread's first lookup always takes the locked
    // path.
    std::atomic<quint64> generation {1};
    bool read = false;
    std::map<qint64, std::shared_ptr<const Stretch>> stretches;

    // Called with the mutex held.
    void reset()
    {
        tzset();
        read = true;
        stretches.clear();
        generation.fetch_add(1, std::memory_order_release);
    }
};

SharedTable &shared()
{
    static SharedTable table;
    return table;
}

// Each thread keeps the stretches it used last, so a conversion takes no lock.
struct ThreadCache {
    quint64 generation = 0;
    std::array<std::shared_ptr<const Stretch>, 4> recent;
    std::size_t next = 0;
};

thread_local ThreadCache cache;

// The reference stays valid while this thread's cache holds the stretch, even if another thread
// resets the table; a later call on the same thread may release it.
const Stretch &stretchAt(qint64 utcSeconds)
{
    // The shift rounds down, so instants before 1970 work too: second -1 lies in stretch -1.
    const qint64 index = utcSeconds >> stretchBits;
    SharedTable &table = shared();
    if (cache.generation == table.generation.load(std::memory_order_acquire)) {
        for (const auto &stretch : cache.recent) {
            if (stretch && stretch->index == index)
                return *stretch;
        }
    } else {
        cache.recent = {};
    }
    std::lock_guard lock(table.mutex);
    // localtime_r need not read TZ by itself, so the first lookup has tzset run before anything is
    // sampled.
    if (!table.read)
        table.reset();
    cache.generation = table.generation.load(std::memory_order_relaxed);
    std::shared_ptr<const Stretch> &slot = table.stretches[index];
    if (!slot)
        slot = readStretch(index);
    cache.recent[cache.next] = slot;
    cache.next = (cache.next + 1) % cache.recent.size();
    return *slot;
}

} // namespace

int LocalZone::offsetSecondsAt(qint64 utcSeconds)
{
    return stretchAt(utcSeconds).offsetAt(utcSeconds);
}

qint64 LocalZone::utcSecondsFor(qint64 localSeconds)
{
    // Most wall times are nowhere near a change.
    const qint64 from = localSeconds - searchMargin;
    const qint64 to = localSeconds + searchMargin;
    if (from >> stretchBits == to >> stretchBits) {
        // The whole window lies in one stretch and no change falls inside it, so one offset holds
        // throughout and the result needs no further check.
        const Stretch &stretch = stretchAt(localSeconds);
        const bool changeNear = std::any_of(stretch.changes.begin(), stretch.changes.end(),
            [&](const Change &change) { return change.at > from && change.at <= to; });
        if (!changeNear)
            return localSeconds - stretch.offsetAt(localSeconds);
    }
    // The offsets in force around the wall time, as spans [start, next start).
    struct Span {
        qint64 start;
        Reading reading;
    };
    std::vector<Span> spans;
    std::vector<Change> changes;
    for (qint64 index = from >> stretchBits; index <= to >> stretchBits; ++index) {
        const Stretch &stretch = stretchAt(index << stretchBits);
        if (spans.empty()) {
            Reading reading = stretch.atStart;
            for (const Change &change : stretch.changes) {
                if (change.at > from)
                    break;
                reading = change.after;
            }
            // Only the first stretch seeds the list, with the reading in force at `from`; after
            // that, only changes open a new span.
            spans.push_back({from, reading});
        }
        for (const Change &change : stretch.changes) {
            if (change.at > from && change.at <= to) {
                spans.push_back({change.at, change.after});
                changes.push_back(change);
            }
        }
    }
    // Spans are in time order, so a repeated wall time gets its earlier instant. If the offset
    // drops from 7200 to 3600 at T, wall time T+5400 gives T-1800 in the first span, before T, and
    // is accepted there.
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const qint64 candidate = localSeconds - spans[i].reading.offset;
        const bool beforeNext = i + 1 == spans.size() || candidate < spans[i + 1].start;
        if (candidate >= spans[i].start && beforeNext)
            return candidate;
    }
    // Skipped by a change forward.
    for (const Change &change : changes) {
        if (localSeconds >= change.at + change.before.offset
            && localSeconds < change.at + change.after.offset) {
            // With offsets 3600 before and 7200 after a change at T, wall time T+5400 is skipped.
            // Normally the earlier offset applies and gives T+1800; if only the side before is
            // daylight saving, the later one gives T-1800.
            const bool standardAfter = change.before.dst && !change.after.dst;
            return localSeconds - (standardAfter ? change.after.offset : change.before.offset);
        }
    }
    return localSeconds - spans.front().reading.offset;
}

void LocalZone::refresh()
{
    SharedTable &table = shared();
    std::lock_guard lock(table.mutex);
    // The C library rereads a named zone only when the name changes (an unset TZ it checks itself).
    if (const char *value = std::getenv("TZ")) {
        // Copied because setenv may invalidate the pointer that getenv returned.
        const std::string name = value;
        // The mutex is held across the switch, so no stretch is sampled while TZ is briefly UTC.
        setenv("TZ", "UTC0", 1);
        tzset();
        setenv("TZ", name.c_str(), 1);
    }
    table.reset();
}

} // namespace core
