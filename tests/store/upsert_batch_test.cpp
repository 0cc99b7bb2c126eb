// A batch upsert must leave exactly what the same upserts one after the other leave: the rows, the
// queued requests (URL, body, order, attempts) and the intents that make them kill-safe.

#include "core/clock.h"
#include "core/database.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "store/models/property.h"
#include "store/models/user_property_access.h"
#include "store/queue_intent_log.h"
#include "store/vadar_repository.h"

#include "tools/kill_writer_property.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <vector>

using store::Property;
using store::VadarRepository;

namespace {

std::unique_ptr<VadarRepository> openBatchStore(const QString &folder, const core::Clock &clock,
    const QString &baseUrl = QStringLiteral("http://127.0.0.1:54321"))
{
    store::StoreSettings settings;
    settings.backendBaseUrl = baseUrl;
    settings.publicKey = QStringLiteral("public-anon-key");
    settings.storeFolder = folder;
    settings.clock = &clock;
    core::Result<std::unique_ptr<VadarRepository>> created = VadarRepository::create(settings);
    if (!created)
        return nullptr;
    (*created)->initialize();
    return std::move(*created);
}

QString batchSqlTypeName(core::SqlType type)
{
    switch (type) {
    case core::SqlType::integer:
        return QStringLiteral("integer");
    case core::SqlType::real:
        return QStringLiteral("real");
    case core::SqlType::text:
        return QStringLiteral("text");
    case core::SqlType::blob:
        return QStringLiteral("blob");
    case core::SqlType::null:
        break;
    }
    return QStringLiteral("null");
}

// Every row of the table as text with each value's storage type (a queued text stored as a blob
// would never be found again as an identical request), in key order.
std::vector<QString> batchTableDump(core::Database &db, const QString &sql)
{
    core::Statement select = db.prepare(sql);
    std::vector<QString> lines;
    while (select.step()) {
        QStringList values;
        for (int i = 0; i < select.columnCount(); ++i)
            values.append(select.columnName(i) + QLatin1Char('=') + batchSqlTypeName(select.columnType(i))
                + QLatin1Char(':') + select.columnOptionalText(i).value_or(QStringLiteral("<null>")));
        lines.push_back(values.join(QLatin1Char('|')));
    }
    return lines;
}

struct BatchStoreState {
    std::vector<QString> properties;
    std::vector<QString> grants;
    std::vector<QString> jobs;
    std::vector<QString> intents;
    std::vector<QString> mark;
};

BatchStoreState batchStoreState(VadarRepository &store)
{
    core::Database &db = store.database();
    return {
        batchTableDump(db, QStringLiteral("SELECT * FROM Property ORDER BY _vadar_id")),
        batchTableDump(db, QStringLiteral("SELECT * FROM UserPropertyAccess ORDER BY _vadar_id")),
        batchTableDump(db, QStringLiteral("SELECT * FROM queue.HttpJobs ORDER BY id")),
        batchTableDump(db,
            QStringLiteral("SELECT * FROM \"%1\" ORDER BY id").arg(store::QueueIntentLog::intentTableName())),
        batchTableDump(
            db, QStringLiteral("SELECT * FROM queue.\"%1\"").arg(store::QueueIntentLog::markTableName())),
    };
}

void expectSameState(const BatchStoreState &single, const BatchStoreState &batch)
{
    EXPECT_EQ(single.properties, batch.properties);
    EXPECT_EQ(single.grants, batch.grants);
    EXPECT_EQ(single.jobs, batch.jobs);
    EXPECT_EQ(single.intents, batch.intents);
    EXPECT_EQ(single.mark, batch.mark);
}

// What both stores hold before the compared writes: rows, a queued request, trimmed intents.
void seedBatchStore(VadarRepository &store)
{
    store.upsert(killWriterProperty(QStringLiteral("p-old"), QStringLiteral("Old tower")));
    store.upsert(killWriterProperty(QStringLiteral("p-gone"), QStringLiteral("Gone")));
    store.upsert(store::UserPropertyAccess::grant(
        QStringLiteral("u-1"), QStringLiteral("p-old"), core::DateTime::utc(2026, 12, 1, 8, 0)));
}

enum class BatchSize { mixed, oneRow, overTheParameterLimit };

// New rows, a row that exists (an update), the same key twice in the batch, an unchanged existing
// row (its queued request counted again, twice), a new row written twice alike (its new request
// counted again), and a stale primaryKey whose row is gone (an insert). Over the parameter limit:
// as many more new rows as take several multi-row statements of each kind.
std::vector<Property> batchMembers(VadarRepository &seeded, BatchSize size)
{
    std::vector<Property> members;
    if (size == BatchSize::oneRow)
        return {killWriterProperty(QStringLiteral("p-one"), QStringLiteral("Only one"))};
    for (int i = 0; i < 5; ++i)
        members.push_back(
            killWriterProperty(QStringLiteral("p-%1").arg(i), QStringLiteral("Floor %1").arg(i)));
    members[2].parentId = QStringLiteral("p-0");
    members.push_back(killWriterProperty(QStringLiteral("p-old"), QStringLiteral("Old tower renamed")));
    members.push_back(killWriterProperty(QStringLiteral("p-1"), QStringLiteral("Floor 1 again")));
    members.push_back(killWriterProperty(QStringLiteral("p-gone"), QStringLiteral("Gone")));
    // A key the URL must encode.
    members.push_back(killWriterProperty(QStringLiteral("p 7/é&x=\"y\""), QStringLiteral("Odd key")));
    Property stale = killWriterProperty(QStringLiteral("p-stale"), QStringLiteral("Stale key"));
    stale.primaryKey = seeded.get<Property>().back().primaryKey.value() + 100;
    members.push_back(stale);
    members.push_back(members[0]);
    members.push_back(killWriterProperty(QStringLiteral("p-gone"), QStringLiteral("Gone")));
    if (size == BatchSize::overTheParameterLimit) {
        for (int i = 0; i < 1100; ++i)
            members.push_back(
                killWriterProperty(QStringLiteral("p-many-%1").arg(i), QStringLiteral("Room %1").arg(i)));
    }
    return members;
}

struct BatchPathCase {
    const char *name;
    bool inCallersTransaction;
    // One the URL parser writes otherwise (host case, trailing slash): rows made another way.
    const char *baseUrl = "http://127.0.0.1:54321";
    BatchSize size = BatchSize::mixed;
};

class UpsertBatch : public testing::TestWithParam<BatchPathCase> { };

TEST_P(UpsertBatch, LeavesTheSameRowsQueueAndIntentsAsSingleUpserts)
{
    const core::FakeClock clock(core::DateTime::utc(2026, 12, 1, 9, 0));
    QTemporaryDir singleDir;
    QTemporaryDir batchDir;
    const QString baseUrl = QString::fromLatin1(GetParam().baseUrl);
    std::unique_ptr<VadarRepository> single = openBatchStore(singleDir.path(), clock, baseUrl);
    std::unique_ptr<VadarRepository> batch = openBatchStore(batchDir.path(), clock, baseUrl);
    ASSERT_TRUE(single && batch);
    seedBatchStore(*single);
    seedBatchStore(*batch);
    const std::vector<Property> members = batchMembers(*single, GetParam().size);

    auto run = [&](VadarRepository &store, const std::function<void()> &body) {
        if (GetParam().inCallersTransaction)
            store.inOneTransaction(body);
        else
            body();
    };
    std::vector<std::optional<qint64>> singleKeys;
    run(*single, [&] {
        for (const Property &member : members)
            singleKeys.push_back(single->upsert(member).primaryKey);
    });
    std::vector<Property> written;
    run(*batch, [&] { written = batch->upsertBatch(members); });

    std::vector<std::optional<qint64>> batchKeys;
    for (const Property &member : written)
        batchKeys.push_back(member.primaryKey);
    EXPECT_EQ(batchKeys, singleKeys);
    BatchStoreState singleState = batchStoreState(*single);
    BatchStoreState batchState = batchStoreState(*batch);
    for (const std::vector<QString> *table : {&batchState.jobs, &batchState.intents}) {
        for (const QString &line : *table) {
            for (const char *column : {"body", "encoding", "headers", "request_method", "url"})
                EXPECT_TRUE(line.contains(QLatin1String(column) + QStringLiteral("=text:")))
                    << line.toStdString();
        }
    }
    // Alone, each single upsert is a transaction of its own and drops the intents of the one before,
    // while the batch's one transaction keeps all of its own until the next write.
    if (!GetParam().inCallersTransaction) {
        EXPECT_EQ(batchState.intents.size(), members.size());
        singleState.intents = batchState.intents = {};
    }
    expectSameState(singleState, batchState);

    // The next write trims the same intents on both.
    single->upsert(killWriterProperty(QStringLiteral("p-next"), QStringLiteral("Next")));
    batch->upsert(killWriterProperty(QStringLiteral("p-next"), QStringLiteral("Next")));
    expectSameState(batchStoreState(*single), batchStoreState(*batch));
}

INSTANTIATE_TEST_SUITE_P(Paths, UpsertBatch,
    testing::Values(BatchPathCase {"alone", false}, BatchPathCase {"inCallersTransaction", true},
        BatchPathCase {"unusualBaseUrl", true, "http://LocalHost:54321//"},
        BatchPathCase {"oneRowAlone", false, "http://127.0.0.1:54321", BatchSize::oneRow},
        BatchPathCase {"oneRowInCallersTransaction", true, "http://127.0.0.1:54321", BatchSize::oneRow},
        BatchPathCase {
            "overTheParameterLimit", true, "http://127.0.0.1:54321", BatchSize::overTheParameterLimit}),
    [](const testing::TestParamInfo<BatchPathCase> &info) { return std::string(info.param.name); });

TEST(UpsertBatchKillSafety, ABatchWhoseQueueHalfIsLostIsQueuedAgainOnReopening)
{
    const core::FakeClock clock(core::DateTime::utc(2026, 12, 1, 9, 0));
    QTemporaryDir dir;
    std::vector<Property> members;
    for (int i = 0; i < 20; ++i)
        members.push_back(
            killWriterProperty(QStringLiteral("p-%1").arg(i), QStringLiteral("Room %1").arg(i)));
    {
        std::unique_ptr<VadarRepository> store = openBatchStore(dir.path(), clock);
        ASSERT_TRUE(store);
        store->upsert(killWriterProperty(QStringLiteral("p-first"), QStringLiteral("First")));
        // As a kill between the two files' commits: the store file's half only.
        core::Database &db = store->database();
        db.exec(QStringLiteral("BEGIN"));
        (void)store->upsertBatch(members);
        db.exec(QStringLiteral("DELETE FROM queue.HttpJobs WHERE id > 1; "
                               "UPDATE queue.HttpJobsIntentMark SET last_intent = 1"));
        db.exec(QStringLiteral("COMMIT"));
    }
    std::unique_ptr<VadarRepository> reopened = openBatchStore(dir.path(), clock);
    ASSERT_TRUE(reopened);
    const std::vector<store::HttpJobRow> rows = reopened->queue().rows();
    ASSERT_EQ(rows.size(), members.size() + 1);
    for (std::size_t i = 0; i < members.size(); ++i)
        EXPECT_TRUE(rows[i + 1].url.contains(QStringLiteral("property_id=eq.p-%1&").arg(i)))
            << rows[i + 1].url.toStdString();
}

TEST(UpsertBatchKillSafety, ARolledBackBatchLeavesNothingAndLaterWritesAreQueuedOnce)
{
    const core::FakeClock clock(core::DateTime::utc(2026, 12, 1, 9, 0));
    QTemporaryDir dir;
    std::unique_ptr<VadarRepository> store = openBatchStore(dir.path(), clock);
    ASSERT_TRUE(store);
    {
        core::Transaction transaction(store->database());
        (void)store->upsertBatch(
            std::vector<Property> {killWriterProperty(QStringLiteral("p-1"), QStringLiteral("A")),
                killWriterProperty(QStringLiteral("p-2"), QStringLiteral("B"))});
        transaction.rollback();
    }
    EXPECT_TRUE(store->get<Property>().empty());
    EXPECT_EQ(store->queue().count(), 0);
    (void)store->upsertBatch(
        std::vector<Property> {killWriterProperty(QStringLiteral("p-3"), QStringLiteral("C"))});
    store.reset();
    std::unique_ptr<VadarRepository> reopened = openBatchStore(dir.path(), clock);
    ASSERT_EQ(reopened->queue().count(), 1);
    EXPECT_EQ(reopened->get<Property>().size(), 1u);
}

// SQLite keeps the pages a savepoint may have to undo in a statement journal and, with temp_store
// MEMORY, walks it at the end of every statement inside the savepoint: a savepoint held over a
// whole batch made the batch cost the square of its size. In a caller's transaction the batch
// holds none; alone it is one transaction, and either way it is written whole.
TEST(UpsertBatchJournal, ABatchHoldsNoSavepointOverItsRows)
{
    const core::FakeClock clock(core::DateTime::utc(2026, 12, 1, 9, 0));
    QTemporaryDir dir;
    std::unique_ptr<VadarRepository> store = openBatchStore(dir.path(), clock);
    ASSERT_TRUE(store);
    std::vector<Property> members;
    for (int i = 0; i < 50; ++i)
        members.push_back(
            killWriterProperty(QStringLiteral("p-%1").arg(i), QStringLiteral("Room %1").arg(i)));

    QStringList savepoints;
    sqlite3_trace_v2(
        store->database().handle(), SQLITE_TRACE_STMT,
        [](unsigned, void *context, void *, void *sql) {
            const QString text = QString::fromUtf8(static_cast<const char *>(sql)).trimmed();
            if (text.startsWith(QStringLiteral("SAVEPOINT"), Qt::CaseInsensitive))
                static_cast<QStringList *>(context)->append(text);
            return 0;
        },
        &savepoints);
    store->inOneTransaction(
        [&] { (void)store->upsertBatch(std::vector<Property>(members.begin(), members.begin() + 25)); });
    (void)store->upsertBatch(std::vector<Property>(members.begin() + 25, members.end()));
    sqlite3_trace_v2(store->database().handle(), 0, nullptr, nullptr);
    EXPECT_EQ(savepoints, QStringList());
    EXPECT_EQ(store->get<Property>().size(), members.size());
    EXPECT_EQ(store->queue().count(), int(members.size()));
}

} // namespace
