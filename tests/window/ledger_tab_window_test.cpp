// The workspace's ledger: payments, the deposit, a new lease and the ad after a payment.

#include "window/lease_workspace_fixture.h"

namespace windowtest {
namespace {

// New Lease on room 103's ledger, its lease past its end with rent owed: after the question, the
// review of the unpaid months and the overstay fee the lease ends, and the room's workspace opens
// on its tenant tab for the next tenancy; its lease tab asks for a tenant, the ended lease gone.
TEST_F(LeaseWorkspaceWindowTest, NewLeaseFromTheLedgerEndsTheLeaseAndOpensTheRoomForTheNextTenancy)
{
    openRoom(QStringLiteral("103"), 3, false);
    const QPointer<leasing::TabViewWrapper> ledgerWorkspace = workspace();
    // The contract's card offers New Lease behind its Actions button.
    ASSERT_TRUE(click(QStringLiteral("Actions"))) << names().toStdString();
    ASSERT_TRUE(click(QStringLiteral("New Lease"))) << names().toStdString();
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Create")));
    ASSERT_TRUE(click(QStringLiteral("Create")));
    ASSERT_TRUE(click(QStringLiteral("Continue without collecting"))) << names().toStdString();
    ASSERT_TRUE(click(QStringLiteral("Collect & Terminate"))) << names().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rows = contractsOf(m_room103);
            return rows.size() == 1 && rows.front().contractEndedOn.has_value();
        },
        15s));
    ASSERT_TRUE(waitUntil(
        [&] { return workspace() && workspace() != ledgerWorkspace && workspace()->selectedIndex() == 1; },
        15s))
        << router().location().toStdString();
    EXPECT_EQ(workspace()->propertyId(), m_room103);
    ASSERT_TRUE(click(QStringLiteral("Lease")));
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::noTenant));
    EXPECT_FALSE(leasePage()->contract().has_value()) << "the ended lease is not shown";
    EXPECT_NE(object<QWidget>(QStringLiteral("assignTenantFirst")), nullptr);
}

// Room 103's ledger, opened from the catalogue: a payment recorded from the pinned button moves
// the paid figure by what the store now holds, and the deposit received shows under its tab.
TEST_F(LeaseWorkspaceWindowTest, ALandlordRecordsARentPaymentAndTheLedgerShowsIt)
{
    openRoom(QStringLiteral("103"), 3, false);
    const auto paidOnScreen = [&]() -> QString {
        for (auto *label : m_window->findChildren<QLabel *>())
            if (label->isVisible() && label->accessibleName().startsWith(QStringLiteral("Total paid: ")))
                return label->accessibleName();
        return {};
    };
    ASSERT_TRUE(waitUntil([&] { return paidOnScreen() == QStringLiteral("Total paid: 3,000 ETB"); }, 15s))
        << paidOnScreen().toStdString();
    EXPECT_EQ(storedPaid(m_room103), 3000);

    ASSERT_TRUE(click(QStringLiteral("Record Payment")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Confirm payment")));
    screens(QStringLiteral("window-record-payment"));
    ASSERT_TRUE(click(QStringLiteral("Confirm payment")));
    ASSERT_TRUE(waitUntil([&] { return storedPaid(m_room103) > 3000; }, 15s));
    const QString expected = QStringLiteral("Total paid: ") + lease::rentalAmountText(storedPaid(m_room103))
        + QStringLiteral(" ETB");
    ASSERT_TRUE(waitUntil([&] { return paidOnScreen() == expected; }, 15s))
        << paidOnScreen().toStdString() << " expected " << expected.toStdString();
    screens(QStringLiteral("window-ledger-after-payment"));
}

// The window runs on a registry of its own, not the process's: room 103's Expenses & deposit tab
// loads the contract's deposit from it, and a deposit received in its sheet shows there.
TEST_F(LeaseWorkspaceWindowTest, TheExpensesTabLoadsAndKeepsADepositOnTheWindowsOwnRegistry)
{
    openRoom(QStringLiteral("103"), 3, false);
    const auto figure = [&](const QString &label) -> QString {
        for (auto *shown : m_window->findChildren<QLabel *>())
            if (shown->isVisible() && shown->accessibleName().startsWith(label + QStringLiteral(": ")))
                return shown->accessibleName();
        return {};
    };
    ASSERT_TRUE(click(QStringLiteral("Expenses & deposit")));
    ASSERT_TRUE(waitUntil([&] { return !figure(QStringLiteral("Deposit still held")).isEmpty(); }, 15s))
        << "the Expenses & deposit tab did not load";
    EXPECT_EQ(object<QWidget>(QStringLiteral("contract-finance-loading")), nullptr);
    EXPECT_EQ(figure(QStringLiteral("Deposit received")), QStringLiteral("Deposit received: 0 ETB"));

    ASSERT_TRUE(click(QStringLiteral("Record deposit received")));
    ASSERT_TRUE(waitUntil([&] { return named<QLineEdit>(QStringLiteral("Enter amount")) != nullptr; }, 10s));
    ASSERT_TRUE(type(QStringLiteral("Enter amount"), QStringLiteral("4500")));
    ASSERT_TRUE(click(QStringLiteral("Save Changes")));
    EXPECT_TRUE(waitUntil(
        [&] {
            return figure(QStringLiteral("Deposit received"))
                == QStringLiteral("Deposit received: 4,500 ETB");
        },
        15s))
        << figure(QStringLiteral("Deposit received")).toStdString();
    // The pictures show the tab itself, below the contract's head.
    screens(QStringLiteral("window-ledger-expenses"), [&] {
        auto *list = object<QScrollArea>(QStringLiteral("ledger-scroll"));
        QWidget *tab = nullptr;
        if (list)
            for (auto *label : list->widget()->findChildren<QLabel *>())
                if (label->isVisible()
                    && label->objectName().startsWith(QStringLiteral("contract-depositRequired-")))
                    tab = label;
        if (tab)
            list->verticalScrollBar()->setValue(tab->mapTo(list->widget(), QPoint(0, 0)).y() - 120);
        drainEvents();
    });
}

// A recorded payment may be followed by a house ad over the window: it closes once its countdown
// is over, and the payment is kept.
TEST_F(LeaseWorkspaceWindowTest, ARecordedPaymentMayBeFollowedByAFullWindowAd)
{
    m_server->context().store().putRow(*backend::findTable(QStringLiteral("ads")), QStringLiteral("11"),
        core::OrderedJson {{"id", 11}, {"ad_type", "manual_image"}, {"ad_format", "interstitial"},
            {"title", "Every payment in one place"}, {"platform_target", core::OrderedJson::array({"all"})},
            {"weight", 1}, {"is_active", true}},
        QString());
    openRoom(QStringLiteral("103"), 3, false);
    ASSERT_TRUE(click(QStringLiteral("Record Payment")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Confirm payment")));
    ASSERT_TRUE(click(QStringLiteral("Confirm payment")));
    QPointer<ads::InterstitialAdViewer> viewer;
    ASSERT_TRUE(waitUntil(
        [&] {
            viewer = m_window->findChild<ads::InterstitialAdViewer *>();
            return viewer && viewer->isVisible();
        },
        15s));
    EXPECT_FALSE(viewer->canClose()) << "not before its countdown";
    // Closed after the countdown, or by the service once it stayed too long.
    ASSERT_TRUE(waitUntil([&] { return !viewer || viewer->canClose(); }, 20s));
    if (viewer)
        QTest::mouseClick(viewer->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] {
        auto *left = m_window->findChild<ads::InterstitialAdViewer *>();
        return !left || !left->isVisible();
    }));
    EXPECT_GT(storedPaid(m_room103), 3000);
}

} // namespace
} // namespace windowtest
