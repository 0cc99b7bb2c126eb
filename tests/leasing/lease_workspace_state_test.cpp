// The small shared state of the leasing workspace: tab progress, the asset tab's sections, the
// initial tab, the process-wide toast memory and the busy rows of running commands.

#include "features/leasing/presentation/widgets/lease_workspace_state.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace leasestate {

using namespace leasing;
using namespace std::chrono_literals;

TEST(LeaseWorkspaceProgress, ATabLoadsUntilEveryOwnerStopped)
{
    LeaseWorkspaceProgressController progress;
    QSignalSpy flips(&progress, &LeaseWorkspaceProgressController::changed);
    int first = 0, second = 0;
    // Loading is kept per tab and per owner, the owner being told apart by its address. Tab 2
    // flips when the first owner starts and when the last one stops, so four calls give two
    // signals.
    progress.setLoading(2, &first, true);
    progress.setLoading(2, &second, true);
    progress.setLoading(2, &first, false);
    EXPECT_TRUE(progress.isLoading(2));
    EXPECT_FALSE(progress.isLoading(3));
    progress.setLoading(2, &second, false);
    EXPECT_FALSE(progress.isLoading(2));
    EXPECT_EQ(flips.count(), 2);
    progress.dispose();
    // After dispose a start is dropped, so a command that reports late cannot set a tab loading
    // again.
    progress.setLoading(1, &first, true);
    EXPECT_FALSE(progress.isLoading(1));
}

TEST(AssetWorkspaceNavigationTest, SectionsFollowTheOwnersVisibility)
{
    AssetWorkspaceNavigation navigation;
    navigation.configure(true, true);
    navigation.select(4);
    // Hiding the owners takes out section 3, so rental terms move from 4 to 3, and back to 4 when
    // the owners return.
    navigation.configure(true, false);
    EXPECT_EQ(navigation.selectedSection(), 3) << "rental terms stay selected under their new number";
    navigation.configure(true, true);
    EXPECT_EQ(navigation.selectedSection(), 4);
    navigation.select(3);
    navigation.configure(true, false);
    EXPECT_EQ(navigation.selectedSection(), 0) << "hidden owners give way to the property";
    // A number past the end becomes the last section, which is 3 while the owners are hidden.
    navigation.select(9);
    EXPECT_EQ(navigation.selectedSection(), 3);
    // With the first flag off, the second one cannot show the owners, and the selection falls back
    // to 0.
    navigation.configure(false, true);
    EXPECT_FALSE(navigation.showsOwners());
    EXPECT_EQ(navigation.selectedSection(), 0);
    for (const auto &[given, tab] : {std::pair {7, 3}, {-1, 0}, {2, 2}})
        EXPECT_EQ(clampWorkspaceTab(given), tab);
}

TEST(LeaseToastMemoryTest, TheSameSuccessIsToldOnceWithin900Ms)
{
    core::FakeClock clock;
    LeaseToastMemory memory(clock);
    EXPECT_TRUE(memory.admit(LeaseAction::recordPayment));
    clock.advance(899ms);
    EXPECT_FALSE(memory.admit(LeaseAction::recordPayment));
    // The window is kept per action, so a different success passes at the same moment.
    EXPECT_TRUE(memory.admit(LeaseAction::deletePayment));
    clock.advance(1000ms);
    EXPECT_TRUE(memory.admit(LeaseAction::deletePayment));
}

TEST(LeaseBusyRowsTest, AnotherCommandsResultDoesNotFreeARowStillWriting)
{
    LeaseBusyRows rows;
    rows.start("pay-1");
    // A result without a row id must free nothing, and a result with one frees that row alone.
    rows.start("pay-2");
    // An unrelated command finishes (a contract save with no row of its own, then pay-2).
    rows.finish(std::nullopt);
    rows.finish(QStringLiteral("pay-2"));
    EXPECT_TRUE(rows.isBusy("pay-1"));
    EXPECT_FALSE(rows.isBusy("pay-2"));
    rows.finish(QStringLiteral("pay-1"));
    EXPECT_TRUE(rows.isEmpty());
}

} // namespace leasestate
