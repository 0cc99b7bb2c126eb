/*
 * Checks how single change notices are gathered into one batch, how a bulk notice closes an open
 * window, how the counters move and how readiness readers hold up a waiting caller. The fixture
 * runs the notifier on a fake clock and records both of its streams in vectors that the tests
 * compare. Deliveries are posted, so the event loop has to run before a test looks at those
 * vectors. The last test uses real time and waits instead.
 */
#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Types = QList<core::DataType>;

// The member order matters: the notifier needs the clock and the two listeners write into the
// vectors. Members are destroyed in reverse, so the subscriptions go before anything they refer
// to.
class DataChangeNotifierTest : public ::testing::Test {
protected:
    // Moves fake time on and lets the posted deliveries run.
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        drainEvents();
    }

    core::FakeClock clock;
    core::DataChangeNotifier notifier {clock};
    std::vector<core::DataChangeBatch> batches;
    std::vector<core::DataType> typeEvents;
    core::Subscription batchListener = notifier.batchStream().subscribe(
        [this](const core::DataChangeBatch &batch) { batches.push_back(batch); });
    core::Subscription typeListener
        = notifier.typeStream().subscribe([this](const core::DataType &type) { typeEvents.push_back(type); });
};

// Stores the outcome of a task in out. A QCoro task starts at once, so if nothing suspends, out is
// filled before the call returns; otherwise it stays empty until the awaited task is done. It is
// held by reference and must outlive the coroutine.
QCoro::Task<> keepResult(QCoro::Task<core::Result<void>> task, std::optional<core::Result<void>> &out)
{
    out = co_await task;
}

} // namespace

// The window is counted from the first change, and later ones do not extend it: 50 ms + 69 ms =
// 119 ms is still silent, and one more millisecond closes it. A wait restarted at 50 ms would end
// at 170 ms.
TEST_F(DataChangeNotifierTest, SingleChangesGoOutAsOneBatch120msAfterTheFirst)
{
    notifier.notify(core::DataType::lease);
    advance(50ms);
    notifier.notify(core::DataType::tenant);
    notifier.notify(core::DataType::lease);
    advance(69ms);
    EXPECT_TRUE(batches.empty());

    advance(1ms);
    ASSERT_EQ(batches.size(), 1u);
    // A kind is listed once, in the order of its first change. The counters go by notices instead,
    // so three calls give 3 in total and 2 for lease, and the type stream repeats lease too.
    EXPECT_EQ(batches[0].types, (Types {core::DataType::lease, core::DataType::tenant}));
    EXPECT_FALSE(batches[0].isBulk);
    EXPECT_EQ(batches[0].generation, 3);
    EXPECT_EQ(notifier.globalGeneration(), 3);
    EXPECT_EQ(notifier.generationFor(core::DataType::lease), 2);
    EXPECT_EQ(notifier.generationFor(core::DataType::tenant), 1);
    EXPECT_EQ(notifier.generationFor(core::DataType::property), 0);
    EXPECT_EQ(typeEvents, (std::vector<core::DataType> {core::DataType::lease, core::DataType::tenant, core::DataType::lease}));

    // The window is closed; the next change opens a new one.
    notifier.notify(core::DataType::log);
    advance(120ms);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[1].types, Types {core::DataType::log});
    EXPECT_EQ(batches[1].generation, 4);
}

// The first source that is not null wins, so null followed by B gives B. Each round lets its
// window run out, which keeps a source from reaching the next case.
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
        notifier.notify(core::DataType::property, c.first);
        notifier.notify(core::DataType::property, c.second);
        advance(120ms);
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ(batches[0].source, c.expected) << c.first.value_or("-").toStdString();
    }
}

// The flags of a window are joined by a logical and. The cases share one notifier, so the second
// one also shows that a false flag does not outlast its window.
TEST_F(DataChangeNotifierTest, OneUncommittedChangeMakesTheWindowUncommitted)
{
    struct Case {
        std::vector<std::pair<core::DataType, bool>> changes;
        bool expected;
    };
    const Case cases[] = {
        {{{core::DataType::log, true}, {core::DataType::lease, false}}, false},
        {{{core::DataType::log, true}, {core::DataType::lease, true}}, true},
        {{{core::DataType::tenant, false}}, false},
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

// The bulk notice does not wait for the 60 ms left in the window, so draining the loop is enough.
// Its own kinds come first, then the gathered log, and its source replaces the earlier one. The
// batch is uncommitted although the log change was sent as committed.
TEST_F(DataChangeNotifierTest, BulkNotificationTakesAlongTheOpenWindowsChanges)
{
    notifier.notify(core::DataType::log, QStringLiteral("property-records"), true);
    advance(60ms);
    notifier.notifyBatch(
        {core::DataType::tenant, core::DataType::lease, core::DataType::property}, QStringLiteral("backup-json-import"));
    drainEvents();

    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(
        batches[0].types, (Types {core::DataType::tenant, core::DataType::lease, core::DataType::property, core::DataType::log}));
    EXPECT_TRUE(batches[0].isBulk);
    EXPECT_EQ(batches[0].source, QStringLiteral("backup-json-import"));
    EXPECT_FALSE(batches[0].projectionsCommitted);
    // One step for the log notice and one for the whole bulk notice, however many kinds it lists.
    EXPECT_EQ(batches[0].generation, 2);

    // The window is closed: nothing follows, and the gathered kind was counted once.
    advance(500ms);
    EXPECT_EQ(batches.size(), 1u);
    EXPECT_EQ(notifier.generationFor(core::DataType::log), 1);
    EXPECT_EQ(notifier.generationFor(core::DataType::tenant), 1);
    EXPECT_EQ(typeEvents,
        (std::vector<core::DataType> {core::DataType::log, core::DataType::tenant, core::DataType::lease, core::DataType::property}));
}

// A kind repeated inside one bulk call counts once: 1 from the single notice and 1 from the bulk
// one make 2 for lease. The false argument keeps the bulk kinds off the type stream.
TEST_F(DataChangeNotifierTest, BulkNotificationListsAKindOnceAndWithoutLegacyEventsSendsNoTypes)
{
    notifier.notify(core::DataType::lease);
    notifier.notifyBatch({core::DataType::lease, core::DataType::lease, core::DataType::tenant}, std::nullopt, false);
    advance(200ms);

    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].types, (Types {core::DataType::lease, core::DataType::tenant}));
    EXPECT_EQ(notifier.generationFor(core::DataType::lease), 2);
    EXPECT_EQ(notifier.globalGeneration(), 2);
    EXPECT_EQ(typeEvents, std::vector<core::DataType> {core::DataType::lease});
}

// An empty list neither moves the counter nor flushes the open window, so the batch that follows
// is an ordinary one.
TEST_F(DataChangeNotifierTest, EmptyBulkNotificationChangesNothing)
{
    notifier.notify(core::DataType::property);
    notifier.notifyBatch({}, QStringLiteral("x"));
    EXPECT_EQ(notifier.globalGeneration(), 1);

    // The open window still goes out on its own schedule.
    advance(120ms);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_FALSE(batches[0].isBulk);
    EXPECT_EQ(batches[0].types, Types {core::DataType::property});
}

// From 16568 with no changes, one lease change adds 31 and one tenant change adds 1. Kinds that
// are not asked for, here property and log, leave the value alone. The numbers hold only for
// counters that start at zero, so each case gets a new notifier.
TEST_F(DataChangeNotifierTest, GenerationForTypesFollowsTheChangesOfItsKinds)
{
    struct Case {
        std::vector<core::DataType> changes;
        int expected;
    };
    const Case cases[] = {
        {{}, 16568},
        {{core::DataType::lease}, 16599},
        {{core::DataType::tenant}, 16569},
        {{core::DataType::property, core::DataType::log}, 16568},
    };
    for (const Case &c : cases) {
        core::DataChangeNotifier fresh(clock);
        for (core::DataType type : c.changes)
            fresh.notify(type);
        EXPECT_EQ(fresh.generationForTypes({core::DataType::lease, core::DataType::tenant}), c.expected);
    }
    // The value stays within 29 bits however far the counters go.
    core::DataChangeNotifier busy(clock);
    for (int i = 0; i < 2000; ++i)
        busy.notifyBatch({core::DataType::property, core::DataType::lease, core::DataType::tenant, core::DataType::log});
    const int value
        = busy.generationForTypes({core::DataType::property, core::DataType::lease, core::DataType::tenant, core::DataType::log});
    EXPECT_GE(value, 0);
    EXPECT_LT(value, 1 << 29);
}

// With no readers the coroutine never suspends, so the result is there before any event has run.
// The batch itself still needs the event loop, and the type stream stays silent.
TEST_F(DataChangeNotifierTest, BatchAndWaitWithoutReadersPublishesAllKindsAndSucceeds)
{
    std::optional<core::Result<void>> result;
    auto task = keepResult(notifier.notifyBatchAndWait(QStringLiteral("backup-excel-import")), result);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->has_value());

    drainEvents();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(
        batches[0].types, (Types {core::DataType::property, core::DataType::tenant, core::DataType::lease, core::DataType::log}));
    EXPECT_TRUE(batches[0].isBulk);
    EXPECT_EQ(batches[0].source, QStringLiteral("backup-excel-import"));
    EXPECT_TRUE(typeEvents.empty());
}

// The wait ends with the slowest reader, not with the first failure: one reader fails at once, but
// the caller learns of it only after the other's 300 ms have passed.
TEST_F(DataChangeNotifierTest, BatchAndWaitWaitsForAllReadersAndFailsWithTheFailure)
{
    std::vector<qint64> readerGenerations;
    int slowDone = 0;
    int screenA = 0;
    int screenB = 0;
    int screenC = 0;
    notifier.registerReadinessReader(
        &screenA, [&](const core::DataChangeBatch &batch) -> QCoro::Task<core::Result<void>> {
            readerGenerations.push_back(batch.generation);
            // The published batch has not reached the stream listeners yet.
            EXPECT_TRUE(batches.empty());
            co_return core::fail(core::Failure::generic(QStringLiteral("Could not load properties")));
        });
    notifier.registerReadinessReader(&screenB, [&](const core::DataChangeBatch &) -> QCoro::Task<core::Result<void>> {
        co_await clock.sleep(300ms);
        ++slowDone;
        co_return core::Result<void> {};
    });
    // Registered twice under one key: called once.
    for (int i = 0; i < 2; ++i) {
        notifier.registerReadinessReader(
            &screenC, [&](const core::DataChangeBatch &batch) -> QCoro::Task<core::Result<void>> {
                readerGenerations.push_back(batch.generation);
                co_return core::Result<void> {};
            });
    }
    EXPECT_EQ(notifier.readinessReaderCount(), 3);

    std::optional<core::Result<void>> result;
    auto task = keepResult(notifier.notifyBatchAndWait(QStringLiteral("backup-json-import")), result);
    // One entry from the failing reader and one from the last. Both ran inside the call; calling
    // the twice registered reader twice would give a third entry.
    EXPECT_EQ(readerGenerations, (std::vector<qint64> {1, 1}));
    EXPECT_FALSE(result.has_value()); // the slow reader is still running

    advance(300ms);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(slowDone, 1);
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error(), core::Failure::generic(QStringLiteral("Could not load properties")));

    // Unregistered readers are no longer asked.
    notifier.unregisterReadinessReader(&screenA);
    notifier.unregisterReadinessReader(&screenB);
    readerGenerations.clear();
    // Without this the first outcome would still be stored, and the check after the second call
    // would prove nothing.
    result.reset();
    auto second = keepResult(notifier.notifyBatchAndWait(), result);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->has_value());
    EXPECT_EQ(readerGenerations, std::vector<qint64> {2});
}

TEST_F(DataChangeNotifierTest, BatchTextAndMembership)
{
    core::DataChangeBatch batch;
    batch.types = {core::DataType::lease, core::DataType::tenant};
    batch.generation = 7;
    EXPECT_EQ(batch.toString(),
        QStringLiteral("DataChangeBatch(types: {DataType.lease, DataType.tenant}, generation: 7, "
                       "isBulk: false, source: null)"));
    batch.isBulk = true;
    batch.source = QStringLiteral("property-records");
    EXPECT_EQ(batch.toString(),
        QStringLiteral("DataChangeBatch(types: {DataType.lease, DataType.tenant}, generation: 7, "
                       "isBulk: true, source: property-records)"));

    EXPECT_TRUE(batch.affects(core::DataType::tenant));
    EXPECT_FALSE(batch.affects(core::DataType::log));
    EXPECT_TRUE(batch.affectsAny({core::DataType::log, core::DataType::lease}));
    EXPECT_FALSE(batch.affectsAny({core::DataType::log, core::DataType::property}));
    EXPECT_FALSE(batch.affectsAny({}));
}

TEST(DataChangeNotifier, InstanceIsOneNotifierForTheProcess)
{
    EXPECT_EQ(&core::DataChangeNotifier::instance(), &core::DataChangeNotifier::instance());
    EXPECT_FALSE(core::DataChangeNotifier::instance().batchStream().isClosed());
}

TEST(DataChangeNotifier, WindowRunsOnTheSystemClockToo)
{
    // Built without a clock argument, so the window runs in real time and the test can wait for
    // the batches but not check the exact 120 ms.
    core::DataChangeNotifier notifier;
    std::vector<core::DataChangeBatch> batches;
    auto listener
        = notifier.batchStream().subscribe([&](const core::DataChangeBatch &batch) { batches.push_back(batch); });
    notifier.notify(core::DataType::tenant);
    notifier.notify(core::DataType::property);

    ASSERT_TRUE(waitUntil([&] { return !batches.empty(); }));
    EXPECT_EQ(batches[0].types, (Types {core::DataType::tenant, core::DataType::property}));
    // A second window after the first timer has fired and been replaced.
    notifier.notify(core::DataType::log);
    ASSERT_TRUE(waitUntil([&] { return batches.size() == 2; }));
    EXPECT_EQ(batches[1].types, Types {core::DataType::log});
}
