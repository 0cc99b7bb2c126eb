// A write is a row in the store file and its request in the queue file. These tests cut writes off
// between the two files, as a kill inside COMMIT does, and check that reopening completes them.

#include "core/database.h"
#include "core/json_utils.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "store/adapters/property_adapter.h"
#include "store/http_jobs_queue.h"
#include "store/models/property.h"
#include "store/queued_request_url.h"
#include "store/store_paths.h"
#include "store/vadar_repository.h"

#include "support/event_loop.h"
#include "support/printers.h"
#include "support/test_paths.h"
#include "tools/kill_writer_property.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using store::HttpJobRow;
using store::Property;
using store::StorePaths;
using store::VadarRepository;

namespace {

const QString baseUrl = QStringLiteral("http://127.0.0.1:54321");

std::unique_ptr<VadarRepository> openStore(const QString &folder)
{
    store::StoreSettings settings;
    settings.backendBaseUrl = baseUrl;
    settings.publicKey = QStringLiteral("public-anon-key");
    settings.storeFolder = folder;
    core::Result<std::unique_ptr<VadarRepository>> created = VadarRepository::create(settings);
    if (!created)
        return nullptr;
    (*created)->initialize();
    return std::move(*created);
}

QString upsertBody(const Property &property)
{
    return core::dumpCompact(store::PropertyAdapter().toSupabase(property));
}

// The property id a queued request is about.
QString requestId(const HttpJobRow &row)
{
    return store::requestKeyValue(QUrl(row.url), QStringLiteral("property_id")).value_or(QString());
}

bool hasUpsert(const std::vector<HttpJobRow> &rows, const Property &property)
{
    const QString body = upsertBody(property);
    return std::ranges::any_of(rows, [&](const HttpJobRow &row) {
        return row.requestMethod == QLatin1String("POST") && requestId(row) == *property.propertyId
            && row.body == body;
    });
}

bool hasDelete(const std::vector<HttpJobRow> &rows, const QString &id)
{
    return std::ranges::any_of(rows, [&](const HttpJobRow &row) {
        return row.requestMethod == QLatin1String("DELETE") && requestId(row) == id;
    });
}

// The queued requests by the property id they are about, each URL and body parsed once.
struct QueuedById {
    // id → the property names of its queued upserts
    std::map<QString, std::set<QString>> upsertNames;
    std::set<QString> deletes;
};

QueuedById indexQueue(const std::vector<HttpJobRow> &rows)
{
    QueuedById index;
    for (const HttpJobRow &row : rows) {
        const QString id = requestId(row);
        if (row.requestMethod == QLatin1String("DELETE")) {
            index.deletes.insert(id);
        } else if (row.requestMethod == QLatin1String("POST")) {
            const core::Result<core::OrderedJson> body = core::parseJson(row.body);
            if (body)
                index.upsertNames[id].insert(core::jsonString(*body, "property_name").value_or(QString()));
        }
    }
    return index;
}

// Every stored row has the upsert of its current state queued (each write of the kill test has
// its own name); every id written before but no longer stored has its delete queued. Returns what
// is wrong, one line each.
std::vector<std::string> unqueuedWrites(VadarRepository &repository, const std::set<QString> &everWritten)
{
    std::vector<std::string> faults;
    const QueuedById queued = indexQueue(repository.queue().rows());
    std::set<QString> stored;
    for (const Property &property : repository.get<Property>()) {
        stored.insert(*property.propertyId);
        const auto names = queued.upsertNames.find(*property.propertyId);
        if (names == queued.upsertNames.end() || !names->second.contains(property.propertyName))
            faults.push_back("row without its upsert: " + property.propertyId->toStdString() + " "
                + property.propertyName.toStdString());
    }
    for (const QString &id : everWritten) {
        if (!stored.contains(id) && !queued.deletes.contains(id))
            faults.push_back("deleted row without its delete: " + id.toStdString());
    }
    return faults;
}

class QueueFileCopy {
public:
    explicit QueueFileCopy(const QString &folder)
        : m_path(StorePaths::queuePath(QDir(folder).filePath(StorePaths::databaseFileName())))
    {
    }
    // With the store closed, so the file holds everything (no write-ahead log beside it).
    void keep()
    {
        ASSERT_FALSE(QFile::exists(m_path + QStringLiteral("-wal")));
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        m_bytes = file.readAll();
    }
    // Puts the kept queue back: the later writes lose their queue half.
    void putBack()
    {
        QFile::remove(m_path + QStringLiteral("-wal"));
        QFile::remove(m_path + QStringLiteral("-shm"));
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(m_bytes), m_bytes.size());
    }

private:
    QString m_path;
    QByteArray m_bytes;
};

struct CutOffCase {
    const char *name;
    // Writes before the queue file is kept.
    std::function<void(VadarRepository &)> before;
    // Writes whose queue half is lost.
    std::function<void(VadarRepository &)> lost;
    // What the queue holds after reopening.
    std::function<void(const std::vector<HttpJobRow> &)> check;
};

TEST(QueueIntentLog, ReopeningQueuesAgainTheRequestsOfWritesCutOffBetweenTheFiles)
{
    const Property first = killWriterProperty(QStringLiteral("p-1"), QStringLiteral("Tower A"));
    const Property renamed = killWriterProperty(QStringLiteral("p-1"), QStringLiteral("Tower B"));
    const Property second = killWriterProperty(QStringLiteral("p-2"), QStringLiteral("Annex"));
    auto nothing = [](VadarRepository &) {};

    const std::vector<CutOffCase> cases {
        {"new row", nothing, [&](VadarRepository &r) { r.upsert(first); },
            [&](const std::vector<HttpJobRow> &rows) {
                ASSERT_EQ(rows.size(), 1u);
                EXPECT_TRUE(hasUpsert(rows, first));
            }},
        {"update", [&](VadarRepository &r) { r.upsert(first); },
            [&](VadarRepository &r) { r.upsert(renamed); },
            [&](const std::vector<HttpJobRow> &rows) {
                ASSERT_EQ(rows.size(), 2u);
                EXPECT_TRUE(hasUpsert(rows, renamed));
            }},
        {"delete", [&](VadarRepository &r) { r.upsert(first); }, [&](VadarRepository &r) { r.remove(first); },
            [&](const std::vector<HttpJobRow> &rows) {
                ASSERT_EQ(rows.size(), 2u);
                EXPECT_TRUE(hasDelete(rows, QStringLiteral("p-1")));
            }},
        {"same request again", [&](VadarRepository &r) { r.upsert(first); },
            [&](VadarRepository &r) { r.upsert(first); },
            [&](const std::vector<HttpJobRow> &rows) {
                ASSERT_EQ(rows.size(), 1u);
                EXPECT_EQ(rows.front().attempts, 2);
            }},
        {"two writes of one transaction", nothing,
            [&](VadarRepository &r) {
                core::Transaction transaction(r.database());
                r.upsert(first);
                r.upsert(second);
                transaction.commit();
            },
            [&](const std::vector<HttpJobRow> &rows) {
                ASSERT_EQ(rows.size(), 2u);
                EXPECT_EQ(requestId(rows[0]), QStringLiteral("p-1"));
                EXPECT_EQ(requestId(rows[1]), QStringLiteral("p-2"));
            }},
        {"after many complete writes",
            [&](VadarRepository &r) {
                for (int i = 0; i < 5; ++i)
                    r.upsert(killWriterProperty(QStringLiteral("q-%1").arg(i), QStringLiteral("Q")));
            },
            [&](VadarRepository &r) { r.upsert(second); },
            [&](const std::vector<HttpJobRow> &rows) {
                ASSERT_EQ(rows.size(), 6u);
                EXPECT_TRUE(hasUpsert(rows, second));
            }},
    };
    for (const CutOffCase &test : cases) {
        SCOPED_TRACE(test.name);
        QTemporaryDir dir;
        QueueFileCopy queueFile(dir.path());
        {
            std::unique_ptr<VadarRepository> repository = openStore(dir.path());
            ASSERT_TRUE(repository);
            test.before(*repository);
        }
        queueFile.keep();
        {
            std::unique_ptr<VadarRepository> repository = openStore(dir.path());
            test.lost(*repository);
        }
        queueFile.putBack();
        std::unique_ptr<VadarRepository> reopened = openStore(dir.path());
        ASSERT_TRUE(reopened);
        test.check(reopened->queue().rows());
        // Once completed, a further reopening adds nothing.
        const std::vector<HttpJobRow> completed = reopened->queue().rows();
        reopened.reset();
        EXPECT_EQ(openStore(dir.path())->queue().rows(), completed);
    }
}

TEST(QueueIntentLog, CompleteWritesAreNeverQueuedAgain)
{
    QTemporaryDir dir;
    {
        std::unique_ptr<VadarRepository> repository = openStore(dir.path());
        repository->upsert(killWriterProperty(QStringLiteral("p-1"), QStringLiteral("Tower A")));
        repository->upsert(killWriterProperty(QStringLiteral("p-2"), QStringLiteral("Annex")));
        {
            core::Transaction transaction(repository->database());
            repository->upsert(killWriterProperty(QStringLiteral("p-3"), QStringLiteral("Rolled back")));
            transaction.rollback();
        }
        // The sync uploaded the last request and took it off the queue.
        const std::vector<HttpJobRow> rows = repository->queue().rows();
        ASSERT_EQ(rows.size(), 2u);
        ASSERT_TRUE(repository->queue().remove(rows.back().id));
    }
    std::unique_ptr<VadarRepository> reopened = openStore(dir.path());
    const std::vector<HttpJobRow> rows = reopened->queue().rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(requestId(rows.front()), QStringLiteral("p-1"));
    EXPECT_EQ(rows.front().attempts, 1);
}

TEST(QueueIntentLog, TheStoreFileKeepsOnlyTheLastTransactionsIntents)
{
    QTemporaryDir dir;
    std::unique_ptr<VadarRepository> repository = openStore(dir.path());
    for (int i = 0; i < 50; ++i)
        repository->upsert(killWriterProperty(QStringLiteral("p-%1").arg(i), QStringLiteral("P")));
    core::Statement count = repository->database().prepare(
        QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(store::QueueIntentLog::intentTableName()));
    ASSERT_TRUE(count.step());
    EXPECT_LE(count.columnInt64(0), 1);
}

// The intents a large transaction leaves (a restore of many records) are never dropped by one
// write at once, which held the next edit for most of a second: each write drops a slice at most,
// and the store drops them all slice by slice with the event loop turning between slices.
TEST(QueueIntentLog, TheIntentsOfALargeTransactionGoASliceAtATime)
{
    QTemporaryDir dir;
    std::unique_ptr<VadarRepository> repository = openStore(dir.path());
    const int many = 2 * store::QueueIntentLog::trimSlice + 500;
    std::vector<Property> rows;
    for (int i = 0; i < many; ++i)
        rows.push_back(killWriterProperty(QStringLiteral("p-%1").arg(i), QStringLiteral("P")));
    (void)repository->upsertBatch(std::move(rows));
    const auto intents = [&] {
        core::Statement count = repository->database().prepare(
            QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(store::QueueIntentLog::intentTableName()));
        return count.step() ? count.columnInt64(0) : -1;
    };
    ASSERT_EQ(intents(), many);

    repository->upsert(killWriterProperty(QStringLiteral("p-edited"), QStringLiteral("Edited")));
    EXPECT_EQ(intents(), many - store::QueueIntentLog::trimSlice + 1);

    const EventLoopTurns turns;
    runTask(repository->dropEndedIntentsGivingWay());
    EXPECT_EQ(intents(), 0);
    EXPECT_GE(turns.count(), 1) << "the event loop turned between the slices";
    // The slices' logs are copied on a worker meanwhile; the later commits copy them again.
    core::Statement checkpointPages
        = repository->database().prepare(QStringLiteral("PRAGMA wal_autocheckpoint"));
    ASSERT_TRUE(checkpointPages.step());
    EXPECT_EQ(checkpointPages.columnInt64(0), VadarRepository::autoCheckpointPages);
    checkpointPages = core::Statement();

    // Reopened, nothing is queued again: every request is in the queue once.
    const qint64 queued = repository->queue().count();
    repository.reset();
    repository = openStore(dir.path());
    EXPECT_EQ(repository->queue().count(), queued);
}

// One op the writer printed: "U <id> <name>" or "D <id> -", then "ok" once it returned.
struct WriterOp {
    bool upsert = true;
    QString id;
    QString name;
};

struct WriterLog {
    std::vector<WriterOp> done;
    std::optional<WriterOp> inFlight;
};

WriterLog readWriterLog(const QByteArray &output)
{
    WriterLog log;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (line == "ok" && log.inFlight) {
            log.done.push_back(*log.inFlight);
            log.inFlight.reset();
        } else if (words.size() == 3 && (words[0] == "U" || words[0] == "D")) {
            log.inFlight
                = WriterOp {words[0] == "U", QString::fromUtf8(words[1]), QString::fromUtf8(words[2])};
        }
    }
    return log;
}

// The op lines printed so far, each one the start of a write.
int startedWrites(const QByteArray &output)
{
    int started = 0;
    for (const QByteArray &line : output.split('\n'))
        started += line.startsWith("U ") || line.startsWith("D ");
    return started;
}

// id → name of the rows the ops leave.
void apply(std::map<QString, QString> &rows, const WriterOp &op)
{
    if (op.upsert)
        rows[op.id] = op.name;
    else
        rows.erase(op.id);
}

TEST(QueueIntentLog, AWriterKilledAtRandomMomentsLeavesEveryRowWithItsRequest)
{
    const int rounds = qEnvironmentVariableIntValue("TAVENOR_KILL_ROUNDS") > 0
        ? qEnvironmentVariableIntValue("TAVENOR_KILL_ROUNDS")
        : 20;
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("kill test seed %u\n", seed);

    QTemporaryDir dir;
    std::map<QString, QString> committed;
    std::set<QString> everWritten;
    int cutOff = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A count of writes, not a time, so a round's work is the same on a fast disk as on a
        // slow one. The writer may go on to twice the count, so it is still writing at the kill.
        const int writes = 2 + int(random() % 79);
        QProcess writer;
        writer.start(testsupport::besideTests(STORE_KILL_WRITER),
            {dir.path(), QString::number(random()), QString::number(2 * writes)});
        ASSERT_TRUE(writer.waitForStarted(10000));
        QByteArray output;
        while (!output.contains("ready\n")) {
            ASSERT_TRUE(writer.waitForReadyRead(30000)) << writer.readAllStandardError().toStdString();
            output += writer.readAllStandardOutput();
        }
        QElapsedTimer sinceReady;
        sinceReady.start();
        while (startedWrites(output) < writes && !output.contains("done\n")) {
            ASSERT_TRUE(writer.waitForReadyRead(30000)) << writer.readAllStandardError().toStdString();
            output += writer.readAllStandardOutput();
        }
        // At a random moment within about the time of the next two writes, so the kill falls
        // anywhere in one.
        const qint64 perWrite = sinceReady.nsecsElapsed() / (writes - 1);
        std::this_thread::sleep_for(std::chrono::nanoseconds(qint64(random()) % (2 * perWrite + 1)));
        ::kill(pid_t(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished(10000));
        output += writer.readAllStandardOutput();

        const WriterLog log = readWriterLog(output);
        for (const WriterOp &op : log.done) {
            apply(committed, op);
            everWritten.insert(op.id);
        }
        std::unique_ptr<VadarRepository> reopened = openStore(dir.path());
        ASSERT_TRUE(reopened);
        std::map<QString, QString> stored;
        for (const Property &property : reopened->get<Property>())
            stored[*property.propertyId] = property.propertyName;
        if (log.inFlight) {
            std::map<QString, QString> withInFlight = committed;
            apply(withInFlight, *log.inFlight);
            if (stored == withInFlight && stored != committed) {
                committed = withInFlight;
                everWritten.insert(log.inFlight->id);
                ++cutOff;
            }
        }
        ASSERT_EQ(stored, committed) << "the store lost or invented a write";
        const std::vector<std::string> faults = unqueuedWrites(*reopened, everWritten);
        ASSERT_TRUE(faults.empty()) << faults.front() << " (" << faults.size() << " in all)";
    }
    std::printf("%zu rows, %zu ids written, %d writes committed by the killed writer\n", committed.size(),
        everWritten.size(), cutOff);
}

} // namespace
