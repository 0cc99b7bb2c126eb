#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Types = QList<DataType>;

class DataChangeNotifierTest : public ::testing::Test {
protected:
    // Moves fake time on and lets the posted deliveries run.
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        drainEvents();
    }

    FakeClock clock;
    DataChangeNotifier notifier {clock};
    std::vector<DataChangeBatch> batches;
    std::vector<DataType> typeEvents;
    Subscription batchListener = notifier.batchStream().subscribe(
        [this](const DataChangeBatch &batch) { batches.push_back(batch); });
    Subscription typeListener
        = notifier.typeStream().subscribe([this](const DataType &type) { typeEvents.push_back(type); });
};

QCoro::Task<> keepResult(QCoro::Task<Result<void>> task, std::optional<Result<void>> &out)
{
    out = co_await task;
}

} // namespace

TEST_F(DataChangeNotifierTest, SingleChangesGoOutAsOneBatch120msAfterTheFirst)
{
    notifier.notify(DataType::lease);
    advance(50ms);
    notifier.notify(DataType::tenant);
    notifier.notify(DataType::lease);
    advance(69ms);
    EXPECT_TRUE(batches.empty());

    advance(1ms);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].types, (Types {DataType::lease, DataType::tenant}));
    EXPECT_FALSE(batches[0].isBulk);
    EXPECT_EQ(batches[0].generation, 3);
    EXPECT_EQ(notifier.globalGeneration(), 3);
    EXPECT_EQ(notifier.generationFor(DataType::lease), 2);
    EXPECT_EQ(notifier.generationFor(DataType::tenant), 1);
    EXPECT_EQ(notifier.generationFor(DataType::property), 0);
    EXPECT_EQ(typeEvents, (std::vector<DataType> {DataType::lease, DataType::tenant, DataType::lease}));

    // The window is closed; the next change opens a new one.
    notifier.notify(DataType::log);
    advance(120ms);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[1].types, Types {DataType::log});
    EXPECT_EQ(batches[1].generation, 4);
}

TEST_F(DataChangeNotifierTest, FirstSourceOfTheWindowWins)
{
    struct Case {
        std::optional<QString> first;
        std::optional<QString> second;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")},
        {std::nullopt, QStringLiteral("B"), QStringLiteral("B")},
        {QStringLiteral("A"), std::nullopt, QStringLiteral("A")},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        batches.clear();
        notifier.notify(DataType::property, c.first);
        notifier.notify(DataType::property, c.second);
        advance(120ms);
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ(batches[0].source, c.expected) << c.first.value_or("-").toStdString();
    }
}

TEST_F(DataChangeNotifierTest, OneUncommittedChangeMakesTheWindowUncommitted)
{
    struct Case {
        std::vector<std::pair<DataType, bool>> changes;
        bool expected;
    };
    const Case cases[] = {
        {{{DataType::log, true}, {DataType::lease, false}}, false},
        {{{DataType::log, true}, {DataType::lease, true}}, true},
        {{{DataType::tenant, false}}, false},
    };
    for (const Case &c : cases) {
        batches.clear();
        for (const auto &[type, committed] : c.changes)
            notifier.notify(type, std::nullopt, committed);
        advance(120ms);
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ(batches[0].projectionsCommitted, c.expected);
    }
}

TEST_F(DataChangeNotifierTest, BulkNotificationTakesAlongTheOpenWindowsChanges)
{
    notifier.notify(DataType::log, QStringLiteral("property-records"), true);
    advance(60ms);
    notifier.notifyBatch(
        {DataType::tenant, DataType::lease, DataType::property}, QStringLiteral("backup-json-import"));
    drainEvents();

    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(
        batches[0].types, (Types {DataType::tenant, DataType::lease, DataType::property, DataType::log}));
    EXPECT_TRUE(batches[0].isBulk);
    EXPECT_EQ(batches[0].source, QStringLiteral("backup-json-import"));
    EXPECT_FALSE(batches[0].projectionsCommitted);
    EXPECT_EQ(batches[0].generation, 2);

    // The window is closed: nothing follows, and the gathered kind was counted once.
    advance(500ms);
    EXPECT_EQ(batches.size(), 1u);
    EXPECT_EQ(notifier.generationFor(DataType::log), 1);
    EXPECT_EQ(notifier.generationFor(DataType::tenant), 1);
    EXPECT_EQ(typeEvents,
        (std::vector<DataType> {DataType::log, DataType::tenant, DataType::lease, DataType::property}));
}

TEST_F(DataChangeNotifierTest, BulkNotificationListsAKindOnceAndWithoutLegacyEventsSendsNoTypes)
{
    notifier.notify(DataType::lease);
    notifier.notifyBatch({DataType::lease, DataType::lease, DataType::tenant}, std::nullopt, false);
    advance(200ms);

    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].types, (Types {DataType::lease, DataType::tenant}));
    EXPECT_EQ(notifier.generationFor(DataType::lease), 2);
    EXPECT_EQ(notifier.globalGeneration(), 2);
    EXPECT_EQ(typeEvents, std::vector<DataType> {DataType::lease});
}

TEST_F(DataChangeNotifierTest, EmptyBulkNotificationChangesNothing)
{
    notifier.notify(DataType::property);
    notifier.notifyBatch({}, QStringLiteral("x"));
    EXPECT_EQ(notifier.globalGeneration(), 1);

    // The open window still goes out on its own schedule.
    advance(120ms);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_FALSE(batches[0].isBulk);
    EXPECT_EQ(batches[0].types, Types {DataType::property});
}

TEST_F(DataChangeNotifierTest, GenerationForTypesFollowsTheChangesOfItsKinds)
{
    struct Case {
        std::vector<DataType> changes;
        int expected;
    };
    const Case cases[] = {
        {{}, 16568},
        {{DataType::lease}, 16599},
        {{DataType::tenant}, 16569},
        {{DataType::property, DataType::log}, 16568},
    };
    for (const Case &c : cases) {
        DataChangeNotifier fresh(clock);
        for (DataType type : c.changes)
            fresh.notify(type);
        EXPECT_EQ(fresh.generationForTypes({DataType::lease, DataType::tenant}), c.expected);
    }
    // The value stays within 29 bits however far the counters go.
    DataChangeNotifier busy(clock);
    for (int i = 0; i < 2000; ++i)
        busy.notifyBatch({DataType::property, DataType::lease, DataType::tenant, DataType::log});
    const int value
        = busy.generationForTypes({DataType::property, DataType::lease, DataType::tenant, DataType::log});
    EXPECT_GE(value, 0);
    EXPECT_LT(value, 1 << 29);
}

TEST_F(DataChangeNotifierTest, BatchAndWaitWithoutReadersPublishesAllKindsAndSucceeds)
{
    std::optional<Result<void>> result;
    auto task = keepResult(notifier.notifyBatchAndWait(QStringLiteral("backup-excel-import")), result);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->has_value());

    drainEvents();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(
        batches[0].types, (Types {DataType::property, DataType::tenant, DataType::lease, DataType::log}));
    EXPECT_TRUE(batches[0].isBulk);
    EXPECT_EQ(batches[0].source, QStringLiteral("backup-excel-import"));
    EXPECT_TRUE(typeEvents.empty());
}

TEST_F(DataChangeNotifierTest, BatchAndWaitWaitsForAllReadersAndFailsWithTheFailure)
{
    std::vector<qint64> readerGenerations;
    int slowDone = 0;
    int screenA = 0;
    int screenB = 0;
    int screenC = 0;
    notifier.registerReadinessReader(
        &screenA, [&](const DataChangeBatch &batch) -> QCoro::Task<Result<void>> {
            readerGenerations.push_back(batch.generation);
            // The published batch has not reached the stream listeners yet.
            EXPECT_TRUE(batches.empty());
            co_return fail(Failure::generic(QStringLiteral("Could not load properties")));
        });
    notifier.registerReadinessReader(&screenB, [&](const DataChangeBatch &) -> QCoro::Task<Result<void>> {
        co_await clock.sleep(300ms);
        ++slowDone;
        co_return Result<void> {};
    });
    // Registered twice under one key: called once.
    for (int i = 0; i < 2; ++i) {
        notifier.registerReadinessReader(
            &screenC, [&](const DataChangeBatch &batch) -> QCoro::Task<Result<void>> {
                readerGenerations.push_back(batch.generation);
                co_return Result<void> {};
            });
    }
    EXPECT_EQ(notifier.readinessReaderCount(), 3);

    std::optional<Result<void>> result;
    auto task = keepResult(notifier.notifyBatchAndWait(QStringLiteral("backup-json-import")), result);
    EXPECT_EQ(readerGenerations, (std::vector<qint64> {1, 1}));
    EXPECT_FALSE(result.has_value()); // the slow reader is still running

    advance(300ms);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(slowDone, 1);
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error(), Failure::generic(QStringLiteral("Could not load properties")));

    // Unregistered readers are no longer asked.
    notifier.unregisterReadinessReader(&screenA);
    notifier.unregisterReadinessReader(&screenB);
    readerGenerations.clear();
    result.reset();
    auto second = keepResult(notifier.notifyBatchAndWait(), result);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->has_value());
    EXPECT_EQ(readerGenerations, std::vector<qint64> {2});
}

TEST_F(DataChangeNotifierTest, BatchTextAndMembership)
{
    DataChangeBatch batch;
    batch.types = {DataType::lease, DataType::tenant};
    batch.generation = 7;
    EXPECT_EQ(batch.toString(),
        QStringLiteral("DataChangeBatch(types: {DataType.lease, DataType.tenant}, generation: 7, "
                       "isBulk: false, source: null)"));
    batch.isBulk = true;
    batch.source = QStringLiteral("property-records");
    EXPECT_EQ(batch.toString(),
        QStringLiteral("DataChangeBatch(types: {DataType.lease, DataType.tenant}, generation: 7, "
                       "isBulk: true, source: property-records)"));

    EXPECT_TRUE(batch.affects(DataType::tenant));
    EXPECT_FALSE(batch.affects(DataType::log));
    EXPECT_TRUE(batch.affectsAny({DataType::log, DataType::lease}));
    EXPECT_FALSE(batch.affectsAny({DataType::log, DataType::property}));
    EXPECT_FALSE(batch.affectsAny({}));
}

TEST(DataChangeNotifier, InstanceIsOneNotifierForTheProcess)
{
    EXPECT_EQ(&DataChangeNotifier::instance(), &DataChangeNotifier::instance());
    EXPECT_FALSE(DataChangeNotifier::instance().batchStream().isClosed());
}

TEST(DataChangeNotifier, WindowRunsOnTheSystemClockToo)
{
    DataChangeNotifier notifier;
    std::vector<DataChangeBatch> batches;
    auto listener
        = notifier.batchStream().subscribe([&](const DataChangeBatch &batch) { batches.push_back(batch); });
    notifier.notify(DataType::tenant);
    notifier.notify(DataType::property);

    ASSERT_TRUE(waitUntil([&] { return !batches.empty(); }));
    EXPECT_EQ(batches[0].types, (Types {DataType::tenant, DataType::property}));
    // A second window after the first timer has fired and been replaced.
    notifier.notify(DataType::log);
    ASSERT_TRUE(waitUntil([&] { return batches.size() == 2; }));
    EXPECT_EQ(batches[1].types, Types {DataType::log});
}
