// The stand-in backend under a team's load: 16 clients at once, each on its own keep-alive
// connection, by turns upserting one property and listing a page of 200 ordered by name, among
// 5,000 properties of each of four accounts (20,000 rows). Reported: requests per second and the
// 95th percentile of the answer time, of all requests and of each kind, beside the floor: the same
// upserts and pages through SQLite directly (a connection per client, an index of the owner's rows
// by name), with the same clients and time. Every page is checked to hold only its account's rows.
//
// TAVENOR_LOAD_BENCH_ROWS sets the properties per account, TAVENOR_LOAD_BENCH_SECONDS the time of
// each run (10 s by default).

#include "backend_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using backend::Json;

namespace {

// Clients are dealt to accounts by index modulo `accountCount`, so four connections share an
// account: clients 0, 4, 8 and 12 all work on account 0 and may update the same rows.
constexpr int clientCount = 16;
constexpr int accountCount = 4;
// Also the exact row count a page must have to pass as correct, so an account needs at least 200
// properties. With TAVENOR_LOAD_BENCH_ROWS at 100 every page would count as an error.
constexpr int pageSize = 200;
const QByteArray publicKey = "load-bench-public-key";

int rowsPerAccount()
{
    // An unset or unreadable variable gives 0 here, so it falls back to the default just as zero
    // and negative numbers do.
    const int rows = qEnvironmentVariableIntValue("TAVENOR_LOAD_BENCH_ROWS");
    return rows > 0 ? rows : 5000;
}

std::chrono::seconds runTime()
{
    const int seconds = qEnvironmentVariableIntValue("TAVENOR_LOAD_BENCH_SECONDS");
    return std::chrono::seconds(seconds > 0 ? seconds : 10);
}

// Filled by `seed` before any client thread starts and only read afterwards, which is why the
// threads share accounts without a lock.
struct Account {
    std::string id;
    std::string token;
    // The `property_id` of each seeded row. Clients draw their upserts from these, so an upsert
    // changes an existing row and the number of rows stays the same.
    std::vector<std::string> keys;
};

// A property row of the account, named at random.
Json propertyRow(const Account &account, const std::string &key, std::mt19937 &random)
{
    static const char *const words[] = {"Bole", "Kazanchis", "Piassa", "Sarbet", "Megenagna", "Lideta",
        "Gerji", "Ayat", "Summit", "CMC", "Jemo", "Lebu"};
    // Both bounds are included, hence the size less one as the last index.
    std::uniform_int_distribution<int> word(0, int(std::size(words)) - 1);
    std::uniform_int_distribution<int> number(1, 99999);
    const std::string name
        = std::string(words[word(random)]) + ' ' + words[word(random)] + ' ' + std::to_string(number(random));
    // The remainder keeps `bedroom_count` within 0 to 5. The name is drawn anew on each call, so
    // upserting an old key usually moves the row to another place in the order by name.
    return Json {{"property_id", key}, {"user_id", account.id}, {"property_name", name},
        {"property_address", "Addis Ababa, " + name}, {"hierarchy_type", "building"},
        {"property_type", "apartment"}, {"bedroom_count", number(random) % 6},
        {"updated_at", "2026-12-19T10:00:00.000Z"}};
}

// What every client measured.
struct Tally {
    // Times are recorded for failed requests as well, so the counts of samples include the errors.
    std::vector<double> upsertMs;
    std::vector<double> listMs;
    long errors = 0;
    // Counts pages that failed the ownership check, not single foreign rows. The SQLite run does
    // no such check and leaves it at 0.
    long leaks = 0;

    // Appends the raw times rather than combining results, since a percentile of the whole can't
    // be worked out from the percentiles of its parts.
    void add(const Tally &other)
    {
        upsertMs.insert(upsertMs.end(), other.upsertMs.begin(), other.upsertMs.end());
        listMs.insert(listMs.end(), other.listMs.begin(), other.listMs.end());
        errors += other.errors;
        leaks += other.leaks;
    }
};

// Takes its own copy because `nth_element` reorders the values.
double p95(std::vector<double> values)
{
    if (values.empty())
        return 0;
    // The index is rounded down: 100 values give 99 * 0.95 = 94.05, so index 94, the 95th
    // smallest. A single value gives index 0. The empty case has to return earlier, as there is no
    // element to point at.
    const auto at = values.begin() + std::ptrdiff_t(double(values.size() - 1) * 0.95);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

void report(benchmark::State &state, const std::string &prefix, const Tally &tally, double seconds)
{
    // Upserts and pages are merged first so that the overall percentile comes from all the samples
    // together. The prefix keeps the two runs' counters apart, and the benchmark reads the `_rps`
    // ones back by name.
    std::vector<double> all = tally.upsertMs;
    all.insert(all.end(), tally.listMs.begin(), tally.listMs.end());
    state.counters[prefix + "_rps"] = double(all.size()) / seconds;
    state.counters[prefix + "_p95_ms"] = p95(all);
    state.counters[prefix + "_list_p95_ms"] = p95(tally.listMs);
    state.counters[prefix + "_upsert_p95_ms"] = p95(tally.upsertMs);
    state.counters[prefix + "_errors"] = double(tally.errors);
    state.counters[prefix + "_leaks"] = double(tally.leaks);
}

// A keep-alive HTTP/1.1 connection with blocking reads, for a client thread.
class Connection {
public:
    explicit Connection(quint16 port)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
        // Without this the kernel may hold back a small segment until earlier data is
        // acknowledged, and that delay would show up in the measured times.
        const int on = 1;
        ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~Connection() { ::close(m_socket); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // The status and body of the answer.
    std::pair<int, std::string> send(const std::string &method, const std::string &target,
        const std::string &token, const std::string &body = {}, const std::string &prefer = {})
    {
        std::string request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: "
            + publicKey.toStdString() + "\r\nAuthorization: Bearer " + token + "\r\n";
        if (!prefer.empty())
            request += "Prefer: " + prefer + "\r\n";
        // The length is sent only with a body; a GET goes out without one and ends at the blank
        // line.
        if (!body.empty())
            request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
                + "\r\n";
        request += "\r\n" + body;
        // One call may accept just part of the request, so the loop goes on from the first unsent
        // byte. MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE
        // that would end the process.
        for (std::size_t sent = 0; sent < request.size();) {
            const ssize_t n = ::send(m_socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("send failed");
            sent += std::size_t(n);
        }
        std::size_t headEnd;
        while ((headEnd = m_buffer.find("\r\n\r\n")) == std::string::npos)
            receive();
        const std::string head = m_buffer.substr(0, headEnd);
        // In a status line such as "HTTP/1.1 201 Created" the code begins at offset 9 and is three
        // digits long.
        const int status = std::stoi(head.substr(9, 3));
        std::size_t length = 0;
        std::string lower = head;
        // Header names may come in any case, so the search runs on a lowered copy. Lowering keeps
        // the length, so a position found there is also right in `head`.
        std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        // "content-length:" has 15 characters, and `stoul` skips the space after it and stops at
        // the line's end. An answer without the header is taken to have no body.
        if (const std::size_t at = lower.find("content-length:"); at != std::string::npos)
            length = std::stoul(head.substr(at + 15));
        // The 4 is the blank line between head and body. Part of the body may already have arrived
        // with the head, so more is read only while the buffer is too short.
        while (m_buffer.size() < headEnd + 4 + length)
            receive();
        std::string answer = m_buffer.substr(headEnd + 4, length);
        // Removes exactly this answer, so that the next call finds its own head at the front of
        // the buffer and not the old one again.
        m_buffer.erase(0, headEnd + 4 + length);
        return {status, std::move(answer)};
    }

private:
    void receive()
    {
        char chunk[65536];
        const ssize_t n = ::recv(m_socket, chunk, sizeof chunk, 0);
        // Zero means that the other side closed the connection, a negative value that the read
        // failed. Throwing in both cases keeps the waiting loops in `send` from spinning forever.
        if (n <= 0)
            throw std::runtime_error("connection closed");
        m_buffer.append(chunk, std::size_t(n));
    }

    int m_socket = -1;
    // Bytes received and not yet consumed. It outlives a call because reads come in chunks that
    // don't follow the borders between answers.
    std::string m_buffer;
};

// Runs `client(index)` on every client thread while the event loop serves; the time it ran.
template<class Client>
double runClients(const Client &client)
{
    // Set to the full count before any thread exists, so the loop below can't see zero while
    // clients are still being started.
    std::atomic<int> running = clientCount;
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int i = 0; i < clientCount; ++i) {
        threads.emplace_back([&, i] {
            client(i);
            // The count goes down before the empty call is posted: the event wakes the loop on the
            // main thread, which then finds the new value and can leave after the last client.
            --running;
            QMetaObject::invokeMethod(
                qApp, [] {}, Qt::QueuedConnection);
        });
    }
    while (running > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // Joining has to wait until the loop has ended. This thread serves the requests, so blocking
    // here earlier would leave clients waiting for answers that never come.
    for (std::thread &thread : threads)
        thread.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

backend::HttpRequest request(
    const QString &method, const QString &path, const Json &body, const std::string &token)
{
    backend::HttpRequest request;
    request.method = method;
    request.path = path;
    request.headers.insert("apikey", publicKey);
    // Signing up happens before there is a token, so an empty one leaves the header out.
    if (!token.empty())
        request.headers.insert("authorization", "Bearer " + QByteArray::fromStdString(token));
    request.headers.insert("prefer", "resolution=merge-duplicates,return=minimal");
    request.body = QByteArray::fromStdString(body.dump());
    return request;
}

// The accounts, signed up and given their properties through the server itself.
std::vector<Account> seed(backend::BackendServer &server, std::mt19937 &random)
{
    std::vector<Account> accounts(accountCount);
    for (int a = 0; a < accountCount; ++a) {
        const Json signup
            = {{"email", "load" + std::to_string(a) + "@example.com"}, {"password", "secret-pass-1"}};
        // Seeding calls `respond` directly on this thread and needs neither a socket nor the event
        // loop. The id and token in the answer are what the clients later sign their rows and
        // requests with.
        const backend::HttpResponse answer = server.respond(request("POST", "/auth/v1/signup", signup, {}));
        const Json session = Json::parse(answer.body.toStdString());
        accounts[std::size_t(a)].id = session["user"]["id"].get<std::string>();
        accounts[std::size_t(a)].token = session["access_token"].get<std::string>();
    }
    for (Account &account : accounts) {
        // Rows go in batches of up to 500: the default 5,000 make ten requests, while 1,200 would
        // make two of 500 and a last one of 200.
        for (int first = 0; first < rowsPerAccount(); first += 500) {
            Json rows = Json::array();
            for (int i = first; i < std::min(first + 500, rowsPerAccount()); ++i) {
                account.keys.push_back(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
                rows.push_back(propertyRow(account, account.keys.back(), random));
            }
            const backend::HttpResponse answer
                = server.respond(request("POST", "/rest/v1/properties", rows, account.token));
            // A refused batch ends the benchmark at once, since `keys` would then name rows that
            // the server doesn't hold.
            if (answer.status != 201)
                throw std::runtime_error("seeding failed: " + answer.body.toStdString());
        }
    }
    return accounts;
}

// Whether every row of the page is the account's.
bool onlyOwnRows(const Json &page, const std::string &owner)
{
    // An answer that is not an array fails the check, while an empty array passes it; the missing
    // rows are caught by the page size test instead. A row without `user_id` reads as an empty
    // owner and fails.
    return page.is_array()
        && std::ranges::all_of(page, [&](const Json &row) { return row.value("user_id", "") == owner; });
}

Tally standInLoad(quint16 port, const std::vector<Account> &accounts)
{
    // Every client writes to its own slot, and the vector keeps its size while they run, so no
    // lock is needed. The slots are added up only after `runClients` has joined the threads.
    std::vector<Tally> tallies(clientCount);
    const auto deadline = Clock::now() + runTime();
    const std::string list
        = "/rest/v1/properties?select=*&order=property_name.asc&limit=" + std::to_string(pageSize);
    runClients([&](int index) {
        const Account &account = accounts[std::size_t(index % accountCount)];
        Tally &tally = tallies[std::size_t(index)];
        // The seeds are 1 to 16 by client index, the same as in `sqliteLoad`. Client by client,
        // both runs therefore draw the same keys and names in the same order, for as many turns as
        // each manages.
        std::mt19937 random(std::uint32_t(index) + 1);
        std::uniform_int_distribution<std::size_t> pick(0, account.keys.size() - 1);
        Connection connection(port);
        // The deadline is looked at between requests, so one that is under way still finishes and
        // is counted.
        for (long i = 0; Clock::now() < deadline; ++i) {
            const auto start = Clock::now();
            // Even turns write and odd turns read, which keeps the two kinds within one of each
            // other for each client.
            if (i % 2 == 0) {
                const std::string body = propertyRow(account, account.keys[pick(random)], random).dump();
                const auto [status, answer] = connection.send("POST", "/rest/v1/properties", account.token,
                    body, "resolution=merge-duplicates,return=minimal");
                tally.upsertMs.push_back(millisecondsSince(start));
                tally.errors += status != 201;
            } else {
                const auto [status, answer] = connection.send("GET", list, account.token);
                // The clock is stopped before the page is parsed and checked, so the client's own
                // checking is not part of the answer time.
                tally.listMs.push_back(millisecondsSince(start));
                // Parsing without exceptions gives a discarded value for a malformed answer. That
                // is no array of 200 rows, so it counts as an error and as a failed ownership
                // check.
                const Json page = Json::parse(answer, nullptr, false);
                tally.errors += status != 200 || page.size() != pageSize;
                tally.leaks += !onlyOwnRows(page, account.id);
            }
        }
    });
    Tally all;
    for (const Tally &tally : tallies)
        all.add(tally);
    return all;
}

// The same work through SQLite directly: a table of the properties with the owner and the name beside
// each document, an index of the owner's rows by name, a connection per client.
Tally sqliteLoad(const QString &folder, const std::vector<Account> &accounts)
{
    const std::string path = QDir(folder).filePath("floor.db").toStdString();
    // Each connection stays with one thread, so SQLite's own locking of connections can be left
    // off with NOMUTEX. WAL lets pages be read while another client writes, but there is still one
    // writer at a time, so the busy timeout makes the others wait up to 5 seconds instead of
    // failing immediately.
    const auto open = [&] {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(
            path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        return db;
    };
    std::mt19937 random(7);
    {
        sqlite3 *db = open();
        // BEGIN comes last, so the table and index are created on their own and the inserts that
        // follow share one transaction, which spares a commit for each row.
        sqlite3_exec(db,
            "CREATE TABLE properties (id TEXT PRIMARY KEY, owner TEXT NOT NULL, name TEXT, doc TEXT NOT "
            "NULL);"
            "CREATE INDEX properties_by_owner_name ON properties (owner, name); BEGIN",
            nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO properties VALUES (?1, ?2, ?3, ?4)", -1, &insert, nullptr);
        for (const Account &account : accounts) {
            for (const std::string &key : account.keys) {
                // Keys and owners are those of the server's rows, but the names are drawn afresh
                // from this function's generator.
                const Json row = propertyRow(account, key, random);
                const std::string doc = row.dump();
                sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 2, account.id.c_str(), -1, SQLITE_TRANSIENT);
                // SQLITE_TRANSIENT makes SQLite copy the text during the call. That is needed
                // here, as the temporary string is gone once the statement ends.
                sqlite3_bind_text(
                    insert, 3, row["property_name"].get<std::string>().c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 4, doc.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(insert);
                // A statement that has been stepped must be reset before it can take new values.
                sqlite3_reset(insert);
            }
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }
    std::vector<Tally> tallies(clientCount);
    const auto deadline = Clock::now() + runTime();
    runClients([&](int index) {
        const Account &account = accounts[std::size_t(index % accountCount)];
        Tally &tally = tallies[std::size_t(index)];
        std::mt19937 random(std::uint32_t(index) + 1);
        std::uniform_int_distribution<std::size_t> pick(0, account.keys.size() - 1);
        sqlite3 *db = open();
        sqlite3_stmt *upsert = nullptr;
        // The keys are all present from the filling above, so the conflict branch does the work.
        // It leaves `owner` alone, since a client only writes keys of its own account.
        sqlite3_prepare_v2(db,
            "INSERT INTO properties VALUES (?1, ?2, ?3, ?4) ON CONFLICT (id) DO UPDATE SET name = "
            "excluded.name, "
            "doc = excluded.doc",
            -1, &upsert, nullptr);
        sqlite3_stmt *page = nullptr;
        // With the owner fixed, the index on owner and name already yields the rows in the wanted
        // order, so SQLite can stop after 200 rows without sorting the account's others.
        sqlite3_prepare_v2(
            db, "SELECT doc FROM properties WHERE owner = ?1 ORDER BY name LIMIT ?2", -1, &page, nullptr);
        for (long i = 0; Clock::now() < deadline; ++i) {
            const auto start = Clock::now();
            if (i % 2 == 0) {
                const Json row = propertyRow(account, account.keys[pick(random)], random);
                const std::string doc = row.dump();
                sqlite3_bind_text(
                    upsert, 1, row["property_id"].get<std::string>().c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(upsert, 2, account.id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(
                    upsert, 3, row["property_name"].get<std::string>().c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(upsert, 4, doc.c_str(), -1, SQLITE_TRANSIENT);
                // No transaction is open on this connection, so each upsert commits by itself
                // within this step, and a commit that fails counts as an error.
                tally.errors += sqlite3_step(upsert) != SQLITE_DONE;
                sqlite3_reset(upsert);
                tally.upsertMs.push_back(millisecondsSince(start));
            } else {
                // The page as the answer's JSON text, as a server would send it.
                sqlite3_bind_text(page, 1, account.id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(page, 2, pageSize);
                std::string answer = "[";
                int rows = 0;
                while (sqlite3_step(page) == SQLITE_ROW) {
                    // The documents are stored as JSON text, so joining them with commas between
                    // brackets gives a valid array without parsing: two rows become [a,b] and none
                    // becomes [].
                    if (rows++ > 0)
                        answer += ',';
                    answer.append(reinterpret_cast<const char *>(sqlite3_column_text(page, 0)),
                        std::size_t(sqlite3_column_bytes(page, 0)));
                }
                answer += ']';
                sqlite3_reset(page);
                tally.listMs.push_back(millisecondsSince(start));
                tally.errors += rows != pageSize;
                // Nothing reads the text afterwards; this keeps the compiler from dropping the
                // work of building it.
                benchmark::DoNotOptimize(answer);
            }
        }
        // Statements are finalized first, because `sqlite3_close_v2` puts off the real closing
        // while any of them is left.
        sqlite3_finalize(upsert);
        sqlite3_finalize(page);
        sqlite3_close_v2(db);
    });
    Tally all;
    for (const Tally &tally : tallies)
        all.add(tally);
    return all;
}

void BM_StandInUnderLoad(benchmark::State &state)
{
    for (auto _ : state) {
        // Declared before the server so that it is destroyed after it: the folder is removed only
        // once the server using it is gone. The SQLite run puts its database in the same folder,
        // so both work on the same file system.
        QTemporaryDir folder;
        backend::BackendOptions options;
        options.dataFolder = folder.path();
        options.publicKey = publicKey;
        options.jwtSecret = "load-bench-secret-load-bench-secret";
        options.passwordIterations = 1000;
        backend::BackendServer server(options);
        if (!server.start()) {
            state.SkipWithError("the stand-in did not start");
            return;
        }
        // A fixed seed gives the same sequence of property names on each run; the row keys are new
        // UUIDs every time.
        std::mt19937 random(1);
        const std::vector<Account> accounts = seed(server, random);
        const auto standInStart = Clock::now();
        const Tally standIn = standInLoad(server.port(), accounts);
        report(
            state, "stand_in", standIn, std::chrono::duration<double>(Clock::now() - standInStart).count());
        const auto floorStart = Clock::now();
        const Tally floor = sqliteLoad(folder.path(), accounts);
        report(state, "sqlite", floor, std::chrono::duration<double>(Clock::now() - floorStart).count());
        state.counters["rps_of_floor"]
            = state.counters["stand_in_rps"].value / state.counters["sqlite_rps"].value;
        // A failed ownership check marks the whole benchmark as failed, whereas ordinary errors
        // only show in their counter.
        if (standIn.leaks > 0)
            state.SkipWithError("a page held another account's rows");
    }
}
// One iteration is enough, as the body runs its clients for a set time by itself. Real time is
// used because much of the work happens on the client threads, which the main thread's CPU time
// would miss.
BENCHMARK(BM_StandInUnderLoad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
