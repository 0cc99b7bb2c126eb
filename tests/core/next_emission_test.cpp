/*
 * Checks an awaitable that resumes a coroutine on a signal's next emission and answers false on a
 * timeout or for an object already gone. Each test starts a coroutine that writes to its locals,
 * then emits by renaming a QObject. The wake comes through the event loop, so waitUntil and
 * drainEvents must turn it before the results are read.
 */
#include "core/next_emission.h"

#include "support/event_loop.h"

#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;

// Waits for the object's name to change until it is the wanted one, counting its wakes.
QCoro::Task<> waitForName(QObject *object, QString wanted, int &wakes, bool &done)
{
    // The name is read again after each wake, so the condition decides when to stop and not the
    // number of emissions.
    while (object->objectName() != wanted) {
        co_await core::NextEmission(object, &QObject::objectNameChanged);
        ++wakes;
    }
    done = true;
}

TEST(NextEmissionTest, TwoEmissionsBeforeTheDeliveryWakeTheWaitOnceAndTheNextWaitWaitsForANewOne)
{
    QObject object;
    int wakes = 0;
    bool done = false;
    QCoro::Task<> waiting = waitForName(&object, QStringLiteral("three"), wakes, done);
    // Emitted twice in one turn: the second delivery must not wake the wait it began next.
    object.setObjectName(QStringLiteral("one"));
    object.setObjectName(QStringLiteral("two"));
    ASSERT_TRUE(waitUntil([&] { return wakes == 1; }, 5s));
    // Gives a stray second delivery its chance to arrive; without this turn a count of 1 would
    // prove little.
    drainEvents();
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(done);

    object.setObjectName(QStringLiteral("three"));
    ASSERT_TRUE(waitUntil([&] { return done; }, 5s));
    EXPECT_EQ(wakes, 2);
}

TEST(NextEmissionTest, ATimeoutAnswersFalseAndALaterEmissionDoesNothing)
{
    QObject object;
    std::optional<bool> answer;
    int answers = 0;
    auto wait = [&]() -> QCoro::Task<> {
        answer = co_await core::NextEmission(&object, &QObject::objectNameChanged, 20ms);
        ++answers;
    };
    QCoro::Task<> waiting = wait();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 5s));
    EXPECT_FALSE(*answer);
    // The wait has already timed out. If this emission still reached it, the coroutine would be
    // resumed a second time.
    object.setObjectName(QStringLiteral("late"));
    drainEvents();
    EXPECT_EQ(answers, 1);

    // Cleared so that has_value() below reports the second wait and not the first.
    answer.reset();
    QCoro::Task<> again = wait();
    object.setObjectName(QStringLiteral("now"));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 5s));
    EXPECT_TRUE(*answer);
}

TEST(NextEmissionTest, AWaitOnAnObjectAlreadyGoneEndsAtOnce)
{
    auto object = std::make_unique<QObject>();
    // A QPointer turns null when its object is destroyed, so the wait below is given a null
    // pointer.
    QPointer<QObject> gone = object.get();
    object.reset();
    bool ended = false;
    auto wait = [&]() -> QCoro::Task<> {
        const bool emitted = co_await core::NextEmission(gone.data(), &QObject::objectNameChanged);
        EXPECT_FALSE(emitted);
        ended = true;
    };
    QCoro::Task<> waiting = wait();
    // The loop has not turned since the start, so the coroutine ran through without waiting; no
    // signal could ever have woken it.
    EXPECT_TRUE(ended);
}

} // namespace
