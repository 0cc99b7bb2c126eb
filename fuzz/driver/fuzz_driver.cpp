// A small coverage-guided mutation fuzzer for the targets in fuzz/targets.
//
// The code under test is built with -fsanitize-coverage=trace-pc, so every basic block calls
// __sanitizer_cov_trace_pc below; edges hit (with AFL-style hit-count buckets) form the coverage
// map. An input that reaches a new edge or bucket joins the pool that later inputs are mutated from.
// The sanitizers report findings; a finding, an escaped exception or a hang saves the input as
// crash-<target>-<hash> in the output folder and ends the run with a non-zero exit code.
//
//   <target> [--seconds N] [--seed S] [--max-len N] [--out DIR] [--timeout S] CORPUS_DIR...
//   <target> FILE...          runs each file once (to reproduce a saved crash)

#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs a target's entry function on saved inputs and then, if given a time budget, on mutations of
// them, keeping those that reach new coverage. main fills a pool, runOne executes one input and
// compares its hits with everything seen so far, and Mutator derives the next input from the pool.
// The instrumented code reports back through __sanitizer_cov_trace_pc, which writes the shared hit
// map only while runOne has tracing on. A watchdog thread follows the run counter, and the failure
// handlers save whatever input g_current points to.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Words a target offers to the mutator (its syntax); optional.
extern "C" __attribute__((weak)) const char *const *tavenorFuzzDictionary();

namespace {

// Must stay a power of two, because the trace callback uses mapSize - 1 as a bit mask.
constexpr std::size_t mapSize = 1u << 16;
// Hits of the current run only; runOne clears them before each input.
uint8_t g_hits[mapSize];
// One bit per hit-count bucket, gathered over the whole process and never cleared, so an input
// counts as new only against all earlier ones.
uint8_t g_seen[mapSize];
// Kept per thread, so blocks run on another thread do not break into this thread's chain of edges.
thread_local uintptr_t g_previous = 0;
// Keeps instrumented code that runs between inputs out of the map.
std::atomic<bool> g_tracing {false};

// Borrowed from runOne's caller, not copied, so the input must stay alive and unchanged while it
// runs. Null until the first run, in which case saveCurrent has nothing to write.
const std::vector<uint8_t> *g_current = nullptr;
std::string g_outDir = ".";
std::string g_target = "target";
// Counts finished runs; the watchdog sees a hang when this number stops moving.
std::atomic<uint64_t> g_execs {0};

// Mixes in each byte by xor and multiply, with unsigned wrap-around. The name depends on the
// content alone, so saving the same input again writes to the same file. The buffer holds 16 hex
// digits and the terminating zero.
std::string hexHash(const std::vector<uint8_t> &data)
{
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t byte : data)
        hash = (hash ^ byte) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Only async-signal-safe calls: this runs from the sanitizers' death callback and signal handlers.
void saveCurrent(const char *why)
{
    if (!g_current)
        return;
    static char path[4096];
    const std::string name = g_outDir + "/crash-" + g_target + "-" + hexHash(*g_current);
    std::snprintf(path, sizeof path, "%s", name.c_str());
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        ssize_t written = ::write(fd, g_current->data(), g_current->size());
        (void)written;
        ::close(fd);
    }
    std::fprintf(stderr, "\n== fuzz %s: %s; input saved as %s (%zu bytes)\n", g_target.c_str(), why, path,
        g_current->size());
}

// Does not exit by itself: the sanitizer runtime calls this while it is already ending the
// process.
void onDeath()
{
    saveCurrent("sanitizer finding");
}

void onSignal(int signal)
{
    saveCurrent(signal == SIGALRM ? "hang" : "crash");
    // Leaves without running destructors or exit handlers, which could touch state the failure has
    // damaged. Code 3 marks a hang, 2 a crash and 4, in onTerminate, an exception.
    std::_Exit(signal == SIGALRM ? 3 : 2);
}

void onTerminate()
{
    saveCurrent("escaped exception");
    // Exiting here keeps the default abort from raising SIGABRT, which would report the same input
    // again as a crash.
    std::_Exit(4);
}

// Returns true when the input reached a new slot or a new bucket, and marks it as seen in the same
// pass, so an identical second run normally returns false.
bool runOne(const std::vector<uint8_t> &input)
{
    g_current = &input;
    std::memset(g_hits, 0, sizeof g_hits);
    // Without this reset the first edge would depend on the last block of the previous input, and
    // the same input could look new.
    g_previous = 0;
    g_tracing = true;
    LLVMFuzzerTestOneInput(input.data(), input.size());
    g_tracing = false;
    ++g_execs;
    bool fresh = false;
    for (std::size_t i = 0; i < mapSize; ++i) {
        const uint8_t count = g_hits[i];
        if (!count)
            continue;
        // Each range of counts has its own bit. A slot hit 5 times gives 8; if g_seen held 1 it
        // becomes 9 and the input is fresh, while a later run with 6 hits falls in the same bucket
        // and is not.
        const uint8_t bucket = count == 1 ? 1
            : count == 2                  ? 2
            : count == 3                  ? 4
            : count < 8                   ? 8
            : count < 16                  ? 16
            : count < 32                  ? 32
            : count < 128                 ? 64
                                          : 128;
        if (!(g_seen[i] & bucket)) {
            g_seen[i] |= bucket;
            fresh = true;
        }
    }
    return fresh;
}

// Counts map slots rather than true edges, so edges that share a slot are counted once.
std::size_t edgesSeen()
{
    return std::size_t(std::count_if(std::begin(g_seen), std::end(g_seen), [](uint8_t b) { return b != 0; }));
}

std::vector<uint8_t> readFile(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Derives new inputs from old ones. All choices come from one seeded generator, so the same seed,
// words and sequence of calls give the same mutations.
class Mutator {
public:
    Mutator(uint64_t seed, std::size_t maxLen) : m_random(seed), m_maxLen(maxLen)
    {
        static const char *const common[]
            = {"0", "1", "-1", "00", "99", "2147483647", "-2147483648", "4294967296", "9223372036854775807",
                "-9223372036854775808", "18446744073709551616", "1e308", "-1e308", "1e-308", "NaN",
                "Infinity", "\"", "\\", "\\u0000", "\\ud800", "null", "true", "false", "{}", "[]", ",", ":",
                ".", "-", "+", "/", " ", "T", "Z", "%", "\xef\xbc\x91", "\xd9\xa3", "\xe1\x8d\xa9"};
        for (const char *word : common)
            m_words.emplace_back(word);
        // The symbol is weak, so its address is null when a target does not define it. The list
        // itself must end with a null pointer.
        if (tavenorFuzzDictionary) {
            for (const char *const *word = tavenorFuzzDictionary(); word && *word; ++word)
                m_words.emplace_back(*word);
        }
    }

    // Takes data by value, so the pool's entry stays as it was. Applies one to four changes in a
    // row and cuts to the limit only afterwards, so data may be longer in between. The pool must
    // not be empty, since splicing picks from it.
    std::vector<uint8_t> mutate(std::vector<uint8_t> data, const std::vector<std::vector<uint8_t>> &pool)
    {
        const int rounds = 1 + int(below(4));
        for (int i = 0; i < rounds; ++i)
            mutateOnce(data, pool);
        if (data.size() > m_maxLen)
            data.resize(m_maxLen);
        return data;
    }

private:
    // Gives 0 to n - 1, and 0 for n = 0, where the modulo would otherwise divide by zero.
    uint64_t below(uint64_t n) { return n ? m_random() % n : 0; }

    void mutateOnce(std::vector<uint8_t> &data, const std::vector<std::vector<uint8_t>> &pool)
    {
        const std::size_t size = data.size();
        // Nine equally likely draws; words own two of them, so they come up twice as often as any
        // other change. Some cases leave empty data unchanged.
        switch (below(9)) {
        case 0: // flip a bit
            if (size)
                data[below(size)] ^= uint8_t(1u << below(8));
            break;
        case 1: // set a byte
            if (size)
                data[below(size)] = uint8_t(m_random());
            break;
        case 2: { // erase a range
            if (!size)
                break;
            const std::size_t at = below(size);
            // Erases 1 to 16 bytes and never past the end: with size 10 and at 8, the bound is
            // min(2, 16) = 2, so one or two bytes go.
            data.erase(data.begin() + std::ptrdiff_t(at),
                data.begin() + std::ptrdiff_t(at + 1 + below(std::min<std::size_t>(size - at, 16))));
            break;
        }
        case 3: { // insert random bytes
            // size + 1 makes the end a valid position too, so bytes can be appended and empty data
            // can grow.
            const std::size_t at = below(size + 1);
            std::vector<uint8_t> bytes(1 + below(8));
            for (uint8_t &byte : bytes)
                byte = uint8_t(m_random());
            data.insert(data.begin() + std::ptrdiff_t(at), bytes.begin(), bytes.end());
            break;
        }
        case 4:
        case 5: { // insert or overwrite with a word
            const std::string &word = m_words[below(m_words.size())];
            const std::size_t at = below(size + 1);
            // Overwrites only when the word fits before the end; otherwise, and in half of the
            // other draws, it is inserted.
            if (below(2) || at + word.size() > size)
                data.insert(data.begin() + std::ptrdiff_t(at), word.begin(), word.end());
            else
                std::copy(word.begin(), word.end(), data.begin() + std::ptrdiff_t(at));
            break;
        }
        case 6: { // duplicate a range
            if (!size)
                break;
            const std::size_t at = below(size);
            const std::size_t length = 1 + below(std::min<std::size_t>(size - at, 32));
            // Copied out first, because a vector may not insert a range of its own elements into
            // itself.
            const std::vector<uint8_t> copy(
                data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + length));
            data.insert(data.begin() + std::ptrdiff_t(below(size + 1)), copy.begin(), copy.end());
            break;
        }
        case 7: { // splice with another input of the pool
            const std::vector<uint8_t> &other = pool[below(pool.size())];
            if (other.empty())
                break;
            const std::size_t from = below(other.size());
            const std::size_t length = 1 + below(other.size() - from);
            const std::size_t at = below(size + 1);
            data.insert(data.begin() + std::ptrdiff_t(at), other.begin() + std::ptrdiff_t(from),
                other.begin() + std::ptrdiff_t(from + length));
            break;
        }
        default: { // replace a run of digits by another number
            std::vector<std::size_t> digits;
            for (std::size_t i = 0; i < size; ++i) {
                // Records only the first digit of each run: "a12b345" gives positions 1 and 4.
                // Choosing 4 moves end to 7, and "345" is replaced as a whole.
                if (data[i] >= '0' && data[i] <= '9' && (i == 0 || data[i - 1] < '0' || data[i - 1] > '9'))
                    digits.push_back(i);
            }
            if (digits.empty())
                break;
            const std::size_t at = digits[below(digits.size())];
            std::size_t end = at;
            while (end < size && data[end] >= '0' && data[end] <= '9')
                ++end;
            // The random shift spreads the values over all magnitudes, from full 64-bit numbers
            // down to 0 or -1. Half of the time one digit repeated 1 to 20 times is used instead,
            // which can bring leading zeros or exceed 64 bits.
            std::string number = std::to_string(int64_t(m_random()) >> below(64));
            if (below(2))
                number = std::string(1 + below(20), char('0' + below(10)));
            data.erase(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(end));
            data.insert(data.begin() + std::ptrdiff_t(at), number.begin(), number.end());
            break;
        }
        }
    }

    std::mt19937_64 m_random;
    std::size_t m_maxLen;
    std::vector<std::string> m_words;
};

} // namespace

extern "C" void __sanitizer_cov_trace_pc()
{
    if (!g_tracing)
        return;
    // The return address identifies the block that made the call.
    const uintptr_t pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    const std::size_t edge = (pc ^ (pc >> 16) ^ g_previous) & (mapSize - 1);
    // Stops at 255, since wrapping to 0 would make a busy edge look as if it was never hit.
    if (g_hits[edge] != 255)
        ++g_hits[edge];
    // This is the block's own hash shifted right by one, so direction matters. For hashes 0x10 and
    // 0x20, going from the first to the second gives 0x20 ^ 0x08 = 0x28, and the way back gives
    // 0x10 ^ 0x10 = 0.
    g_previous = (pc >> 1) ^ (pc >> 17);
}

int main(int argc, char **argv)
{
    // Zero means no fuzzing: the given inputs are run once and the program ends.
    double seconds = 0;
    uint64_t seed = std::random_device()();
    std::size_t maxLen = 4096;
    unsigned timeout = 10;
    std::vector<std::filesystem::path> paths;
    g_target = std::filesystem::path(argv[0]).filename().string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i past the value it returns, so the loop does not take that value for a path.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(64);
            }
            return argv[++i];
        };
        if (arg == "--seconds")
            seconds = std::stod(next());
        else if (arg == "--seed")
            seed = std::stoull(next());
        else if (arg == "--max-len")
            maxLen = std::stoul(next());
        else if (arg == "--out")
            g_outDir = next();
        else if (arg == "--timeout")
            timeout = unsigned(std::stoul(next()));
        else
            paths.emplace_back(arg);
    }

    // The handlers are in place before any input runs, so a failure in the seed inputs is saved as
    // well.
    __sanitizer_set_death_callback(onDeath);
    std::set_terminate(onTerminate);
    std::signal(SIGALRM, onSignal);
    std::signal(SIGSEGV, onSignal);
    std::signal(SIGABRT, onSignal);

    std::vector<std::vector<uint8_t>> pool;
    for (const std::filesystem::path &path : paths) {
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto &entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            }
            // Directory order is unspecified; sorting gives the pool, and so a run with a given
            // seed, the same start each time.
            std::sort(files.begin(), files.end());
            for (const auto &file : files)
                pool.push_back(readFile(file));
        } else {
            pool.push_back(readFile(path));
        }
    }

    // The watchdog: an input that runs longer than the timeout counts as a hang.
    std::atomic<bool> done {false};
    std::thread watchdog([&] {
        uint64_t last = g_execs;
        unsigned still = 0;
        while (!done) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const uint64_t now = g_execs;
            // Checked once a second: with a timeout of 10, ten checks in a row without a finished
            // run raise the alarm. Any finished run sets the count back to 0.
            still = now == last ? still + 1 : 0;
            last = now;
            if (still >= timeout && !done)
                ::kill(::getpid(), SIGALRM);
        }
    });

    // The results are ignored, because every given input stays in the pool. These runs fill
    // g_seen, so later inputs must go beyond the seeds to be kept.
    for (const std::vector<uint8_t> &input : pool)
        runOne(input);
    if (seconds <= 0) {
        std::printf("%s: ran %zu input(s), no finding\n", g_target.c_str(), pool.size());
        done = true;
        // A thread must be joined before its object is destroyed, or std::terminate is called. The
        // watchdog may finish its one-second sleep first.
        watchdog.join();
        return 0;
    }
    // Both the mutator and the choice of index need at least one entry; an empty input is enough
    // to grow from.
    if (pool.empty())
        pool.emplace_back();

    std::printf("%s: seed %llu, %zu seed input(s), %.0f s\n", g_target.c_str(),
        static_cast<unsigned long long>(seed), pool.size(), seconds);
    // The handlers leave through _Exit, which need not flush stdout, so the seed is written out
    // now.
    std::fflush(stdout);
    Mutator mutator(seed, maxLen);
    std::mt19937_64 pick(seed ^ 0x9e3779b97f4a7c15ull);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // The clock is read once per 64 inputs, so a run may pass its end by up to one batch.
        for (int batch = 0; batch < 64; ++batch) {
            // Newer finds are picked more often: they lead somewhere the older ones did not.
            const std::size_t size = pool.size();
            // Half of the picks come from the last 16 entries: with 100 inputs that is index 84 to
            // 99, otherwise 0 to 99. The min keeps the subtraction from going below zero in a
            // smaller pool.
            const std::size_t index
                = pick() % 2 ? size - 1 - pick() % std::min<std::size_t>(size, 16) : pick() % size;
            std::vector<uint8_t> input = mutator.mutate(pool[index], pool);
            if (runOne(input))
                pool.push_back(std::move(input));
        }
    }
    done = true;
    watchdog.join();
    std::printf("%s: seed %llu, %llu runs, %zu inputs kept, %zu edges, no finding\n", g_target.c_str(),
        static_cast<unsigned long long>(seed), static_cast<unsigned long long>(g_execs.load()), pool.size(),
        edgesSeen());
    return 0;
}
