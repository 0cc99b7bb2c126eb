// A Receive from the backend, seen from the lease pages.

#include "window/lease_workspace_fixture.h"

namespace windowtest {
namespace {

// A Receive that reaches no backend says so once, in the user's words, after its progress toast.
TEST_F(LeaseWorkspaceWindowTest, AReceiveWithoutTheBackendSaysSoOnce)
{
    router().go(QStringLiteral("/properties"));
    settle();
    ASSERT_TRUE(waitFor(QStringLiteral("Receive")));
    m_server.reset();
    ToastsShown toasts;
    ASSERT_TRUE(click(QStringLiteral("Receive")));
    // The question's own Receive, made after the page's.
    ASSERT_TRUE(click(QStringLiteral("Receive")));
    const QString offline = SlangUtils::tr(QStringLiteral("cloudReceiveOffline"));
    ASSERT_TRUE(waitUntil([&] { return toasts.said().contains(offline); }, 30s))
        << toasts.said().join(QStringLiteral(" | ")).toStdString();
    // Whatever else would follow has had its turn.
    waitUntil([] { return false; }, 1500ms);
    EXPECT_EQ(toasts.said(), (QStringList {SlangUtils::tr(QStringLiteral("cloudReceiving")), offline}))
        << toasts.said().join(QStringLiteral(" | ")).toStdString();
}

// A Receive reads the leases again from the backend and tells the pages that follow them, whatever
// page is shown when the refresh ends.
TEST_F(LeaseWorkspaceWindowTest, AReceiveTellsTheLeasePagesOfTheLeasesItRead)
{
    router().go(QStringLiteral("/properties"));
    settle();
    ASSERT_TRUE(waitFor(QStringLiteral("Receive")));
    bool leasesNoticed = false;
    const core::Subscription notices = core::DataChangeNotifier::instance().batchStream().subscribe(
        [&](const core::DataChangeBatch &batch) {
            leasesNoticed = leasesNoticed
                || (batch.affects(core::DataType::lease)
                    && batch.source == QStringLiteral("lease-remote-fetch"));
        });
    ASSERT_TRUE(click(QStringLiteral("Receive")));
    ASSERT_TRUE(click(QStringLiteral("Receive")));
    router().go(QStringLiteral("/home"));
    EXPECT_TRUE(waitUntil([&] { return leasesNoticed; }, 30s));
}

} // namespace
} // namespace windowtest
