/*
 * Checks how the sync controller turns events into states, repository calls and change notices. An
 * event added to the bloc passes through a use case to a fake repository, which records the call
 * and answers after a wait on a fake clock. The same clock drives the notifier, so a test sets the
 * answer, adds an event and calls settle() to move both along. State names and notices are
 * gathered in two lists that the tests compare with exact sequences.
 */
#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "features/sync/presentation/controllers/sync_bloc.h"
#include "i18n/translations.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <vector>

using namespace std::chrono_literals;

namespace {

// Answers every call with the configured result after a short wait, and records the calls.
class FakeSyncRepository : public SyncRepository {
public:
    explicit FakeSyncRepository(core::FakeClock &clock) : m_clock(clock) { }

    // Stays in force for later calls until a test replaces it. Left as it is, it counts as
    // success.
    core::Result<void> next;
    QStringList calls;
    // Told to the sync's progress callback before it answers: operations sent of all.
    std::optional<std::pair<int, int>> sentBeforeAnswer;

    QCoro::Task<core::Result<SyncEnd>> syncAllToRemote(SyncProgressCallback onProgress) override
    {
        // Runs before the wait in answer(), so the bloc hears of progress while the sync is still
        // open.
        if (sentBeforeAnswer && onProgress)
            onProgress(sentBeforeAnswer->first, sentBeforeAnswer->second);
        // The configured result carries no value, so an error is passed on as it is and success
        // becomes SyncEnd::finished.
        const core::Result<void> result = co_await answer(QStringLiteral("sync"));
        if (!result)
            co_return core::fail(result.error());
        co_return SyncEnd::finished;
    }
    // Only recorded: a sync that is waiting in answer() still ends with the configured result.
    void stopSync() override { calls << QStringLiteral("stop"); }
    QCoro::Task<core::Result<SyncEnd>> repushAllDataToRemote(SyncProgressCallback) override
    {
        const core::Result<void> result = co_await answer(QStringLiteral("repush"));
        if (!result)
            co_return core::fail(result.error());
        co_return SyncEnd::finished;
    }
    void stopRepush() override { calls << QStringLiteral("stop repush"); }
    QCoro::Task<core::Result<void>> clearPendingOperations() override
    {
        return answer(QStringLiteral("clear"));
    }
    QCoro::Task<core::Result<void>> quarantineAndClearQueue(QString userId) override
    {
        return answer(QStringLiteral("quarantine ") + userId);
    }
    QCoro::Task<core::Result<void>> restoreQuarantinedQueue(QString userId) override
    {
        return answer(QStringLiteral("restore ") + userId);
    }
    QCoro::Task<core::Result<bool>> hasPendingSync() override { co_return true; }
    QCoro::Task<core::Result<int>> getPendingSyncCount() override { co_return 0; }

private:
    // The call is recorded before the wait, but `next` is read after it. A test that changes
    // `next` while a call is open therefore changes that call's answer too.
    QCoro::Task<core::Result<void>> answer(QString call)
    {
        calls << call;
        co_await m_clock.sleep(10ms);
        co_return next;
    }

    core::FakeClock &m_clock;
};

// Gives a state as short text so that whole sequences can be compared. Progress counts are left
// out, so two SyncInProgress states with different counts read the same. The last branch takes
// whatever state is not listed above it and needs a `message` member; a new state wants its own
// branch.
QString stateName(const SyncState &state)
{
    return std::visit(
        [](const auto &held) -> QString {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, SyncInitial>)
                return QStringLiteral("SyncInitial");
            else if constexpr (std::is_same_v<T, SyncInProgress>)
                return QStringLiteral("SyncInProgress");
            else if constexpr (std::is_same_v<T, QueueClearingInProgress>)
                return QStringLiteral("QueueClearingInProgress");
            else if constexpr (std::is_same_v<T, SyncSuccess>)
                return QStringLiteral("SyncSuccess(") + core::enumName(held.action) + QLatin1Char(')');
            else
                return QStringLiteral("SyncFailure(") + held.message + QLatin1Char(')');
        },
        state);
}

class SyncBlocTest : public ::testing::Test {
protected:
    SyncBlocTest()
        : notifier(clock), repository(clock),
          bloc(SyncAllUseCase(repository), ClearQueueUseCase(repository), RequeueAllDataUseCase(repository),
              QuarantineQueueUseCase(repository), RestoreQueueUseCase(repository), notifier)
    {
        QObject::connect(&bloc, &core::ControllerBase::stateChanged, [this] {
            // A state and the change notices sent before it, in one timeline.
            timeline << stateName(bloc.state());
        });
        // A batch is spread into one entry per data type, in the order the batch holds them.
        subscription = notifier.batchStream().stream().subscribe([this](const core::DataChangeBatch &batch) {
            for (core::DataType type : batch.types)
                notices << core::dataTypeName(type);
        });
    }

    // Lets the fake repository answer and the notifier publish its gathered batch.
    void settle()
    {
        // The first step matches the fake's 10 ms wait, and draining lets the bloc handle the
        // answer. Only then can notices caused by that answer be gathered, so the time for their
        // batch has to pass in a second step.
        clock.advance(10ms);
        drainEvents();
        clock.advance(200ms);
        drainEvents();
    }

    // Declared ahead of the notifier, repository and bloc because members are built in this order
    // and each of those is given one declared above it.
    core::FakeClock clock;
    core::DataChangeNotifier notifier;
    FakeSyncRepository repository;
    SyncBloc bloc;
    QStringList timeline;
    QStringList notices;
    core::Subscription subscription;
};

TEST_F(SyncBlocTest, CommandsGoThroughTheirProgressStateToSuccessAfterTheChangeNotices)
{
    struct Case {
        SyncEvent event;
        QString progress;
        QString success;
        QString call;
    };
    const std::vector<Case> cases {
        {SyncAllRequested {}, QStringLiteral("SyncInProgress"), QStringLiteral("SyncSuccess(sync)"),
            QStringLiteral("sync")},
        {ClearQueueRequested {}, QStringLiteral("QueueClearingInProgress"),
            QStringLiteral("SyncSuccess(clearQue)"), QStringLiteral("clear")},
        {RequeueAllDataRequested {}, QStringLiteral("SyncInProgress"),
            QStringLiteral("SyncSuccess(rebuildQue)"), QStringLiteral("repush")},
    };
    for (const Case &c : cases) {
        // All cases share one bloc and one repository, so what the case before left is cleared.
        // From the second case on, the bloc starts in the former success state instead of
        // SyncInitial.
        timeline.clear();
        notices.clear();
        repository.calls.clear();
        bloc.add(c.event);
        // Checked before the clock moves: the progress state has to be there as soon as add()
        // returns, while the repository's answer is still pending.
        EXPECT_EQ(timeline, QStringList {c.progress});
        settle();
        EXPECT_EQ(timeline, (QStringList {c.progress, c.success}));
        EXPECT_EQ(repository.calls, QStringList {c.call});
        EXPECT_EQ(notices,
            (QStringList {QStringLiteral("property"), QStringLiteral("lease"), QStringLiteral("tenant")}));
    }
}

TEST_F(SyncBlocTest, FailureShowsTheRepositoryTextAndNotifiesNothing)
{
    // sentBeforeAnswer stays unset, so no progress is told and the lists have nothing new to read.
    // The next test differs in just that.
    repository.next = core::fail(core::Failure::server(QStringLiteral("Sync operation timed out.")));
    bloc.add(SyncAllRequested {});
    settle();
    EXPECT_EQ(timeline,
        (QStringList {
            QStringLiteral("SyncInProgress"), QStringLiteral("SyncFailure(Sync operation timed out.)")}));
    EXPECT_TRUE(notices.isEmpty());
}

// A sync that failed after some of its batches went up changed what the lists show (the sent rows'
// files now stand at their uploaded addresses): they re-read as after a finished or stopped sync.
TEST_F(SyncBlocTest, FailureAfterSomethingWentUpNotifiesTheListsBeforeItIsShown)
{
    repository.next
        = core::fail(core::Failure::server(QStringLiteral("Sync incomplete: 1 operations stay queued")));
    // The callback hears 3 of 5 before the failure. That adds the second SyncInProgress to the
    // timeline and is what makes the notices due although the sync fails.
    repository.sentBeforeAnswer = std::pair {3, 5};
    bloc.add(SyncAllRequested {});
    settle();
    EXPECT_EQ(timeline,
        (QStringList {QStringLiteral("SyncInProgress"), QStringLiteral("SyncInProgress"),
            QStringLiteral("SyncFailure(Sync incomplete: 1 operations stay queued)")}));
    EXPECT_EQ(notices,
        (QStringList {QStringLiteral("property"), QStringLiteral("lease"), QStringLiteral("tenant")}));
}

// The exception's text of a send that reached no backend is for the log, not for the user.
TEST_F(SyncBlocTest, AFailureWithoutConnectionIsToldInTheUsersWords)
{
    repository.next = core::fail(
        core::Failure::network(QStringLiteral("Sync failed: SocketException: Connectivity unstable.")));
    bloc.add(SyncAllRequested {});
    settle();
    // Fatal, since std::get on another state would throw.
    ASSERT_TRUE(std::holds_alternative<SyncFailure>(bloc.state()));
    const QString shown = std::get<SyncFailure>(bloc.state()).message;
    EXPECT_EQ(shown, SlangUtils::tr(QStringLiteral("cloudSendOffline")));
    // Holds the English wording itself, so the test relies on English being the language in use.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("No internet connection."))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Exception")));
}

// Both commands reach the repository, yet neither success nor failure may show: the state stays
// SyncInitial throughout.
TEST_F(SyncBlocTest, QuarantineAndRestoreNeverChangeTheState)
{
    bloc.add(QuarantineQueueRequested {QStringLiteral("user-a")});
    bloc.add(RestoreQueueRequested {QStringLiteral("user-b")});
    settle();
    // Set only after settle() has let the first two calls finish, so just the second restore
    // fails.
    repository.next = core::fail(core::Failure::server(QStringLiteral("disk full")));
    bloc.add(RestoreQueueRequested {QStringLiteral("user-b")});
    settle();
    EXPECT_TRUE(timeline.isEmpty());
    EXPECT_TRUE(std::holds_alternative<SyncInitial>(bloc.state()));
    EXPECT_EQ(repository.calls,
        (QStringList {QStringLiteral("quarantine user-a"), QStringLiteral("restore user-b"),
            QStringLiteral("restore user-b")}));
}

} // namespace
