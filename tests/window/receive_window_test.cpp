// A Receive from the backend, seen from the lease pages.

#include "features/sync/presentation/controllers/sync_bloc.h"
#include "store/receive_progress.h"
#include "window/lease_workspace_fixture.h"

#include <QToolButton>

#include <algorithm>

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

// A Receive counts what it reads beside the catalogue's actions, where a Send counts what it sends:
// the rows of every table (the tables in the tooltip), each count as the backend's pages came; the
// counts go when it has answered.
TEST_F(LeaseWorkspaceWindowTest, AReceiveCountsTheRowsItReadsBesideTheCatalogueActions)
{
    // What the landlord wrote goes up first, so that the backend holds the portfolio.
    std::shared_ptr<SyncBloc> sync = m_registry.get<SyncBloc>();
    sync->add(SyncAllRequested {});
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<SyncSuccess>(sync->state()); }, 30s));
    router().go(QStringLiteral("/properties"));
    settle();
    ASSERT_TRUE(waitFor(QStringLiteral("Receive")));
    auto *counts = m_window->findChild<QLabel *>(QStringLiteral("catalogueSendProgress"));
    ASSERT_NE(counts, nullptr);
    EXPECT_FALSE(counts->isVisible());

    // What the label says each time the counts move (after the page has taken them in).
    std::shared_ptr<store::ReceiveProgress> progress = m_registry.get<store::ReceiveProgress>();
    struct Told {
        QString text;
        QString name;
        QString tables;
        qsizetype rows = 0;
    };
    std::vector<Told> told;
    QObject::connect(progress.get(), &store::ReceiveProgress::changed, counts, [&] {
        if (counts->isVisible())
            told.push_back({counts->text(), counts->accessibleName(), counts->toolTip(), progress->rows()});
    });
    bool leasesRead = false;
    const core::Subscription notices = core::DataChangeNotifier::instance().batchStream().subscribe(
        [&](const core::DataChangeBatch &batch) {
            leasesRead = leasesRead || batch.source == QStringLiteral("lease-remote-fetch");
        });
    ASSERT_TRUE(click(QStringLiteral("Receive")));
    ASSERT_TRUE(click(QStringLiteral("Receive")));
    ASSERT_TRUE(waitUntil([&] { return !told.empty(); }, 30s));
    const auto receive = m_window->findChildren<QToolButton *>(QStringLiteral("catalogueReceive"));
    ASSERT_EQ(receive.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return receive.front()->isEnabled(); }, 30s));
    EXPECT_FALSE(counts->isVisible()) << "the counts stay after the Receive answered";

    for (const Told &each : told) {
        EXPECT_EQ(each.text,
            router().context().text(QStringLiteral("cloudReceiveProgress"), {QString::number(each.rows)}));
        EXPECT_EQ(each.name, each.text);
    }
    EXPECT_TRUE(std::ranges::is_sorted(told, {}, &Told::rows));
    // The six properties in one page, and the leases' tables, which go on past the property read's
    // answer; the tooltip names each table read.
    ASSERT_TRUE(waitUntil([&] { return leasesRead; }, 30s));
    const std::vector<store::ReceiveProgress::TableRows> &read = progress->rowsByTable();
    const auto rowsOf = [&](const QString &table) {
        const auto found = std::ranges::find(read, table, &store::ReceiveProgress::TableRows::first);
        return found == read.end() ? qsizetype(-1) : found->second;
    };
    EXPECT_EQ(rowsOf(QStringLiteral("properties")), 6);
    EXPECT_EQ(rowsOf(QStringLiteral("lease_contracts")), 1);
    EXPECT_EQ(rowsOf(QStringLiteral("tenants")), 2);
    const QString propertiesLine = router().context().text(QStringLiteral("cloudReceivedTable"),
        {router().context().text(QStringLiteral("cloudReceivedProperties")), QStringLiteral("6")});
    EXPECT_TRUE(
        std::ranges::any_of(told, [&](const Told &each) { return each.tables.contains(propertiesLine); }));
}

} // namespace
} // namespace windowtest
