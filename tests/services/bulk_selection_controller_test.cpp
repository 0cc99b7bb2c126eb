/*
 * Runs the bulk delete flow from picking ids to announcing what was removed, without real dialogs
 * or records. A fake screen supplies the callbacks the controller needs: the dialog answer,
 * toasts, the current scope and the deletion of one record. Hooks in that screen change the scope,
 * close the screen or fail a record in mid-run, and the tests then compare the selection, the
 * toasts and the deleted ids. Busy state, chrome state and change batches live in process-wide
 * instances, so tests share them and have to leave them idle.
 */
#include "core/data_change_notifier.h"
#include "core/service/bulk_deletion_activity.h"
#include "core/service/bulk_selection_controller.h"
#include "core/service/scroll_chrome_controller.h"
#include "i18n/translations.h"
#include "support/event_loop.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using core::BulkSelectionController;
using core::BulkToastKind;
using core::DeleteChoice;
using core::DeleteConfirmation;

// A list screen around one controller: its scope, its dialog answer, its toasts and the records
// its delete operation removed.
struct FakeScreen {
    // Read afresh through a lambda each time the controller asks, so a change in mid-run is seen.
    QString scope = "user-1|all";
    // No value stands for a dismissed dialog.
    std::optional<DeleteChoice> answer = DeleteChoice {.keepTenants = false};
    // Runs while the dialog counts as open, before its answer is returned.
    std::function<void()> duringConfirm;
    bool alive = true;
    QList<DeleteConfirmation> confirmations;
    QList<std::pair<BulkToastKind, QString>> toasts;
    // Each id with the keepTenants choice that reached it, in order of deletion. Its size is also
    // the position handed to onRecord.
    QList<std::pair<QString, bool>> deleted;
    // Called before each record is deleted, with its position; a failure stops the loop.
    std::function<core::Result<void>(int)> onRecord = [](int) { return core::Result<void> {}; };
    // Records the screen leaves alone for lack of rights.
    QSet<QString> skip;
    // Sampled at the start of each record, including those that are then skipped or fail.
    QList<bool> activityBusyPerRecord;

    // The callbacks capture this screen by pointer, so it must outlive the run that uses them.
    BulkSelectionController::Ui ui()
    {
        BulkSelectionController::Ui u;
        u.confirm = [this](const DeleteConfirmation &c) -> QCoro::Task<std::optional<DeleteChoice>> {
            confirmations.append(c);
            if (duringConfirm)
                duringConfirm();
            // The answer is read after the hook has run, so the hook could still change it.
            co_return answer;
        };
        u.toast = [this](BulkToastKind kind, const QString &text) { toasts.append({kind, text}); };
        u.screenAlive = [this] { return alive; };
        return u;
    }
    // Builds a request whose callbacks also point back to this screen; a test may alter the
    // returned copy before passing it on.
    BulkSelectionController::DeleteRequest request(QString noun = "tenants")
    {
        BulkSelectionController::DeleteRequest r;
        r.scope = [this] { return scope; };
        r.deleteRecord
            = [this](const QString &id, bool keepTenants) -> QCoro::Task<core::Result<core::RecordDeletion>> {
            activityBusyPerRecord.append(core::BulkDeletionActivity::instance().busy());
            // A skipped record returns before onRecord, so it neither fails nor moves the position
            // on.
            if (skip.contains(id))
                co_return core::RecordDeletion::skipped;
            // The position is the number of records deleted so far: with two gone, the third call
            // gets 2. The record itself is added only after the hook succeeds.
            const core::Result<void> result = onRecord(int(deleted.size()));
            if (!result)
                co_return std::unexpected(result.error());
            deleted.append({id, keepTenants});
            co_return core::RecordDeletion::deleted;
        };
        r.noun = noun;
        r.announce = {core::DataType::tenant, core::DataType::lease};
        r.announceSource = "tenants";
        return r;
    }
};

// Gives each test a known locale and chrome state and collects the change batches sent while it
// runs. The batches list is declared before the subscription that fills it, so it is destroyed
// after it.
class BulkSelectionControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The toast texts are compared word for word in English.
        runTask(LocaleSettings::setLocale(AppLocale::en));
        core::ScrollChromeController::instance().setValue(true);
        m_batches = core::DataChangeNotifier::instance().batchStream().subscribe(
            [this](const core::DataChangeBatch &batch) { batches.append(batch); });
    }
    // Lets queued work run while the fixture still exists, so that it does not spill over into the
    // next test.
    void TearDown() override { drainEvents(); }

    // Enters selection mode first and then toggles, so the ids are kept in the order given.
    void select(BulkSelectionController &c, const QStringList &ids)
    {
        c.start();
        for (const QString &id : ids)
            c.toggle(id);
    }

    QList<core::DataChangeBatch> batches;

private:
    core::Subscription m_batches;
};

TEST_F(BulkSelectionControllerTest, SelectionKeepsOrderAndIgnoresEmptyIds)
{
    BulkSelectionController c;
    QSignalSpy spy(&c, &BulkSelectionController::changed);
    // The selection goes b, then b again as the empty id is ignored, then b a, b a c, and last b c
    // as the second a removes the first. Five calls give four signals because the empty id sends
    // none.
    c.toggle("b");
    c.toggle("");
    c.toggle("a");
    c.toggle("c");
    c.toggle("a");
    EXPECT_EQ(c.selectedIds(), (QStringList {"b", "c"}));
    // Toggling alone does not enter selection mode; that takes start().
    EXPECT_FALSE(c.selectionMode());
    EXPECT_EQ(spy.count(), 4);

    // A toggle shows the chrome so that the floating buttons are in view.
    core::ScrollChromeController::instance().setValue(false);
    c.toggle("d");
    EXPECT_TRUE(core::ScrollChromeController::instance().value());

    c.start();
    EXPECT_TRUE(c.selectionMode());
    c.cancel();
    EXPECT_FALSE(c.selectionMode());
    EXPECT_TRUE(c.selectedIds().isEmpty());
}

TEST_F(BulkSelectionControllerTest, ToggleAllSelectsTheRestOrDeselectsTheLoaded)
{
    struct Case {
        const char *name;
        QStringList before;
        QStringList loaded;
        QStringList after;
    };
    // If every loaded id is already selected, those ids are removed; otherwise the missing ones
    // are appended. With x, a, b selected and a, b loaded, only x is left. With nothing loaded,
    // the selection stays as it is.
    const Case cases[] = {
        {"none selected", {}, {"a", "b"}, {"a", "b"}},
        {"some selected", {"a"}, {"a", "b", "c"}, {"a", "b", "c"}},
        {"all loaded selected", {"a", "b"}, {"a", "b"}, {}},
        {"older ids stay", {"x", "a", "b"}, {"a", "b"}, {"x"}},
        {"empty ids dropped", {}, {"", "a", ""}, {"a"}},
        {"nothing loaded", {"x"}, {}, {"x"}},
    };
    for (const Case &c : cases) {
        BulkSelectionController controller;
        for (const QString &id : c.before)
            controller.toggle(id);
        // Attached after the preparing toggles, so it counts toggleAll alone, which signals once
        // even when nothing changes.
        QSignalSpy spy(&controller, &BulkSelectionController::changed);
        controller.toggleAll(c.loaded);
        EXPECT_EQ(controller.selectedIds(), c.after) << c.name;
        EXPECT_EQ(spy.count(), 1) << c.name;
    }
}

TEST_F(BulkSelectionControllerTest, ANewScopeClearsTheSelectionWithoutNotifying)
{
    BulkSelectionController c;
    c.bindScope("user-1|all");
    select(c, {"a", "b"});
    QSignalSpy spy(&c, &BulkSelectionController::changed);
    // Binding the same scope again keeps the selection; only a different one clears it and leaves
    // selection mode.
    c.bindScope("user-1|all");
    EXPECT_EQ(c.selectedIds().size(), 2);
    c.bindScope("user-2|all");
    EXPECT_TRUE(c.selectedIds().isEmpty());
    EXPECT_FALSE(c.selectionMode());
    EXPECT_EQ(c.boundScope(), "user-2|all");
    // No signal goes out, so whoever binds a new scope has to read the state afterwards.
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(BulkSelectionControllerTest, AnEmptySelectionShowsNoDialog)
{
    BulkSelectionController c;
    FakeScreen screen;
    // The run ends before the dialog is asked for, so there is no confirmation and no toast.
    runTask(c.deleteSelected(screen.ui(), screen.request()));
    EXPECT_TRUE(screen.confirmations.isEmpty());
    EXPECT_TRUE(screen.toasts.isEmpty());
}

TEST_F(BulkSelectionControllerTest, DeletesEveryRecordInOrderThenLeavesSelectionMode)
{
    BulkSelectionController c;
    FakeScreen screen;
    // Deliberately unsorted, to show that records go in the order they were picked.
    select(c, {"t3", "t1", "t2"});
    QSignalSpy spy(&c, &BulkSelectionController::changed);
    runTask(c.deleteSelected(screen.ui(), screen.request()));

    ASSERT_EQ(screen.confirmations.size(), 1);
    EXPECT_EQ(screen.confirmations[0], (DeleteConfirmation {.count = 3, .noun = "tenants"}));
    EXPECT_EQ(
        screen.deleted, (QList<std::pair<QString, bool>> {{"t3", false}, {"t1", false}, {"t2", false}}));
    EXPECT_EQ(screen.activityBusyPerRecord, (QList<bool> {true, true, true}));
    ASSERT_EQ(screen.toasts.size(), 2);
    EXPECT_EQ(screen.toasts[0].first, BulkToastKind::info);
    EXPECT_EQ(screen.toasts[0].second.toStdString(), "Deleting 3 selected records...");
    EXPECT_EQ(screen.toasts[1].first, BulkToastKind::success);
    EXPECT_EQ(screen.toasts[1].second.toStdString(), "3 selected records deleted.");
    EXPECT_TRUE(c.selectedIds().isEmpty());
    EXPECT_FALSE(c.selectionMode());
    EXPECT_FALSE(c.deleting());
    // The counts stay readable after the run has ended.
    EXPECT_EQ(c.completedCount(), 3);
    EXPECT_EQ(c.totalCount(), 3);
    EXPECT_FALSE(core::BulkDeletionActivity::instance().busy());
    // Start, one per record, end.
    EXPECT_EQ(spy.count(), 5);
    drainEvents();
    // Three deletions are announced together in one batch that carries both data types of the
    // request.
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(batches[0].types, (QList<core::DataType> {core::DataType::tenant, core::DataType::lease}));
    EXPECT_EQ(batches[0].source, "tenants");
}

TEST_F(BulkSelectionControllerTest, RecordsLeftAloneAreNotCountedAsDeleted)
{
    struct Case {
        QStringList selected;
        QSet<QString> skipped;
        QString toast; // the last one
        // A run that deleted nothing announces nothing, hence 0 in the second case.
        int batches;
    };
    const Case cases[] = {
        {{"a", "b", "c"}, {"b"}, "2 selected records deleted. 1 left alone: you may not delete them.", 1},
        {{"a", "b"}, {"a", "b"}, "2 left alone: you may not delete them.", 0},
    };
    for (const Case &test : cases) {
        // The list belongs to the fixture and would otherwise carry the batch of the first case
        // into the second.
        batches.clear();
        BulkSelectionController c;
        FakeScreen screen;
        screen.skip = test.skipped;
        select(c, test.selected);
        runTask(c.deleteSelected(screen.ui(), screen.request()));
        EXPECT_EQ(screen.deleted.size(), test.selected.size() - test.skipped.size());
        EXPECT_EQ(c.skippedCount(), test.skipped.size());
        ASSERT_FALSE(screen.toasts.isEmpty());
        EXPECT_EQ(screen.toasts.back().second, test.toast);
        // Skipped ids leave the selection along with the deleted ones, unlike ids left over after
        // a failure.
        EXPECT_TRUE(c.selectedIds().isEmpty());
        drainEvents();
        EXPECT_EQ(batches.size(), test.batches);
    }
}

TEST_F(BulkSelectionControllerTest, AFailingDeleteInTheMiddleStopsAndKeepsTheRestSelected)
{
    BulkSelectionController c;
    FakeScreen screen;
    screen.onRecord = [](int index) -> core::Result<void> {
        // Position 2 is the third record, c, as a and b are deleted by then. The failing id stays
        // selected together with those after it.
        if (index == 2)
            return std::unexpected(core::Failure::cache("The tenant has open payments."));
        return {};
    };
    select(c, {"a", "b", "c", "d", "e"});
    runTask(c.deleteSelected(screen.ui(), screen.request()));

    EXPECT_EQ(screen.deleted.size(), 2);
    EXPECT_EQ(c.selectedIds(), (QStringList {"c", "d", "e"}));
    EXPECT_TRUE(c.selectionMode());
    EXPECT_FALSE(c.deleting());
    EXPECT_EQ(c.completedCount(), 2);
    ASSERT_EQ(screen.toasts.size(), 2);
    EXPECT_EQ(screen.toasts[1].first, BulkToastKind::error);
    // The text joins the progress, 2 of 5, the note about the kept selection and the message of
    // the failure itself.
    EXPECT_EQ(screen.toasts[1].second.toStdString(),
        "2 of 5 deleted. Remaining selections were kept. The tenant has open payments.");
    EXPECT_FALSE(core::BulkDeletionActivity::instance().busy());
    // The two that went are still announced.
    drainEvents();
    EXPECT_EQ(batches.size(), 1);

    // A second run deletes the three that are left.
    screen.onRecord = [](int) { return core::Result<void> {}; };
    runTask(c.deleteSelected(screen.ui(), screen.request()));
    // The two from the first run plus c, d and e give 5.
    EXPECT_EQ(screen.deleted.size(), 5);
    EXPECT_TRUE(c.selectedIds().isEmpty());
}

TEST_F(BulkSelectionControllerTest, AScopeChangeStopsSilentlyInTheDialogAndWithAMessageInTheLoop)
{
    {
        BulkSelectionController c;
        FakeScreen screen;
        // The scope changes while the dialog is open. The run then ends before the opening toast,
        // with the selection untouched.
        screen.duringConfirm = [&] { screen.scope = "user-2|all"; };
        select(c, {"a", "b"});
        runTask(c.deleteSelected(screen.ui(), screen.request()));
        EXPECT_TRUE(screen.deleted.isEmpty());
        EXPECT_TRUE(screen.toasts.isEmpty());
        EXPECT_FALSE(c.confirming());
        EXPECT_EQ(c.selectedIds().size(), 2);
    }
    {
        BulkSelectionController c;
        FakeScreen screen;
        // The scope changes while the first record is being deleted. That record still counts, and
        // the loop stops before the second.
        screen.onRecord = [&](int index) {
            if (index == 0)
                screen.scope = "user-1|rented";
            return core::Result<void> {};
        };
        select(c, {"a", "b", "c"});
        runTask(c.deleteSelected(screen.ui(), screen.request()));
        EXPECT_EQ(screen.deleted.size(), 1);
        // The opening info toast and the closing message about the stop.
        ASSERT_EQ(screen.toasts.size(), 2);
        EXPECT_EQ(screen.toasts[1].second.toStdString(),
            "1 of 3 deleted. Remaining selections were kept. Bad state: The account or filter changed. "
            "Deletion stopped.");
        EXPECT_EQ(c.selectedIds(), (QStringList {"b", "c"}));
    }
}

TEST_F(BulkSelectionControllerTest, ADismissedDialogOrAClosedScreenDeletesNothing)
{
    for (const bool dismissed : {true, false}) {
        BulkSelectionController c;
        FakeScreen screen;
        // A dismissed dialog gives no answer at all; in the other case the answer is to delete,
        // but the screen has closed by the time it arrives.
        if (dismissed)
            screen.answer.reset();
        else
            screen.duringConfirm = [&] { screen.alive = false; };
        select(c, {"a"});
        runTask(c.deleteSelected(screen.ui(), screen.request()));
        EXPECT_TRUE(screen.deleted.isEmpty()) << dismissed;
        EXPECT_TRUE(screen.toasts.isEmpty()) << dismissed;
    }
}

TEST_F(BulkSelectionControllerTest, RecordsDeletedBeforeTheScreenWentAreStillAnnounced)
{
    auto c = std::make_unique<BulkSelectionController>();
    FakeScreen screen;
    // The user leaves the page while the second record is deleted: the page and its controller go.
    screen.onRecord = [&](int index) {
        // Position 1 is the second record. The controller is destroyed from inside its own running
        // loop, which must finish this record without touching the controller again. The hook
        // still reports success, so the record is added and the count reaches 2.
        if (index == 1) {
            screen.alive = false;
            c.reset();
        }
        return core::Result<void> {};
    };
    select(*c, {"a", "b", "c"});
    // The controller is gone when this returns, so the checks below use only the screen and the
    // shared instances.
    runTask(c->deleteSelected(screen.ui(), screen.request()));
    EXPECT_EQ(screen.deleted.size(), 2);
    // No toast on a screen that is gone.
    EXPECT_EQ(screen.toasts.size(), 1);
    // The shared busy state is cleared even though the controller that set it no longer exists.
    EXPECT_FALSE(core::BulkDeletionActivity::instance().busy());
    drainEvents();
    ASSERT_EQ(batches.size(), 1);
    EXPECT_TRUE(batches[0].affects(core::DataType::tenant));
}

TEST_F(BulkSelectionControllerTest, AWriteRunnerRunsTheLoopAndItsChoiceReachesEveryRecord)
{
    BulkSelectionController c;
    FakeScreen screen;
    screen.answer = DeleteChoice {.keepTenants = true};
    auto request = screen.request("properties");
    request.propertyCascade = true;
    int runs = 0;
    // The runner receives the whole loop rather than single records, so it is called once for both
    // ids and could wrap them in one unit of work.
    request.executeWrites = [&](BulkSelectionController::WriteLoop loop) -> QCoro::Task<core::Result<void>> {
        ++runs;
        co_return co_await loop();
    };
    select(c, {"p1", "p2"});
    runTask(c.deleteSelected(screen.ui(), request));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(screen.confirmations[0].propertyCascade, true);
    EXPECT_EQ(screen.deleted, (QList<std::pair<QString, bool>> {{"p1", true}, {"p2", true}}));
}

TEST_F(BulkSelectionControllerTest, SelectionIsFrozenWhileDeleting)
{
    BulkSelectionController c;
    FakeScreen screen;
    bool secondRunAsked = false;
    // During the first record, every call that could change the selection is tried, along with a
    // second run on the same controller; all have to be ignored.
    screen.onRecord = [&](int index) {
        if (index == 0) {
            c.toggle("z");
            c.toggleAll({"y"});
            c.cancel();
            c.start();
            FakeScreen other;
            runTask(c.deleteSelected(other.ui(), other.request()));
            // A second run that got through would have asked its own screen for confirmation.
            secondRunAsked = !other.confirmations.isEmpty();
        }
        return core::Result<void> {};
    };
    select(c, {"a", "b"});
    runTask(c.deleteSelected(screen.ui(), screen.request()));
    EXPECT_FALSE(secondRunAsked);
    EXPECT_EQ(screen.deleted.size(), 2);
    // Had z or y been added, they would still be selected here; had cancel worked, the second
    // record would not have followed the first.
    EXPECT_TRUE(c.selectedIds().isEmpty());
}

TEST_F(BulkSelectionControllerTest, ActivityCombinesRunningDeletions)
{
    auto &activity = core::BulkDeletionActivity::instance();
    // Only the addresses matter: they tell the two running deletions apart.
    int a = 0, b = 0;
    QSignalSpy spy(&activity, &core::BulkDeletionActivity::changed);
    EXPECT_FALSE(activity.busy());
    activity.update(&a, true, 0, 4);
    EXPECT_TRUE(activity.busy());
    // With 0 of 4 done there is no fraction yet, although the activity is busy.
    EXPECT_FALSE(activity.fraction().has_value());
    // Repeating the same numbers sends no second signal.
    activity.update(&a, true, 0, 4);
    EXPECT_EQ(spy.count(), 1);
    activity.update(&a, true, 1, 4);
    activity.update(&b, true, 2, 4);
    ASSERT_TRUE(activity.fraction().has_value());
    // Done and total are summed over both deletions: (1 + 2) / (4 + 4) = 3/8.
    EXPECT_DOUBLE_EQ(*activity.fraction(), 3.0 / 8.0);
    // At 8 of 8 the fraction is gone again, but the activity stays busy until both deletions
    // report that they have ended.
    activity.update(&a, true, 4, 4);
    activity.update(&b, true, 4, 4);
    EXPECT_FALSE(activity.fraction().has_value());
    activity.update(&a, false, 0, 0);
    activity.update(&b, false, 0, 0);
    EXPECT_FALSE(activity.busy());
}

} // namespace
