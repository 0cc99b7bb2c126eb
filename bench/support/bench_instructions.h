#pragma once

// Instruction counts of the measured work, steady under machine load where times are not. Run a
// benchmark under `valgrind --tool=callgrind --collect-atstart=no`: only the work inside a
// CountedWork scope is counted, and countedWorkDone writes the count so far to a file of its own
// (callgrind.out.<pid>.<n>, its "totals:" line), one per benchmark. Outside valgrind both do
// nothing.

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TAVENOR_BENCH_TOGGLE_COUNTING() CALLGRIND_TOGGLE_COLLECT
#define TAVENOR_BENCH_DUMP_COUNTS(name) CALLGRIND_DUMP_STATS_AT(name)
#else
#define TAVENOR_BENCH_TOGGLE_COUNTING() ((void)0)
#define TAVENOR_BENCH_DUMP_COUNTS(name) ((void)(name))
#endif

class CountedWork {
public:
    CountedWork() { TAVENOR_BENCH_TOGGLE_COUNTING(); }
    ~CountedWork() { TAVENOR_BENCH_TOGGLE_COUNTING(); }
    CountedWork(const CountedWork &) = delete;
    CountedWork &operator=(const CountedWork &) = delete;
};

inline void countedWorkDone(const char *benchmarkName)
{
    TAVENOR_BENCH_DUMP_COUNTS(benchmarkName);
}
