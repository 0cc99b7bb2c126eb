// The reminders and the dashboard in the window: figures that open their terms, a term paid.

#include "window/lease_workspace_fixture.h"

namespace windowtest {
namespace {

// The dashboard's financial summary opens the period's reminders from the keyboard as by a click.
TEST_F(LeaseWorkspaceWindowTest, TheFinancialSummaryOpensItsRemindersByKeyboard)
{
    router().go(QStringLiteral("/home"));
    settle();
    ASSERT_TRUE(waitFor(QStringLiteral("Monthly Financial Summary"))) << names().toStdString();
    ASSERT_TRUE(tabTo(QStringLiteral("Monthly Financial Summary"), false, 120));
    ASSERT_TRUE(keyToFocus(Qt::Key_Space));
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/reminders"));
}

// The reminders of room 103's unpaid months: the oldest overdue term paid from its card's Record
// Payment (a second press while it is prepared does nothing), which takes it off the list; then
// the card's other parts: message and call ask first, the card opens its ledger, the avatar the
// tenant's tab, the badge the tenant's editor and a chip of the path its place in the catalogue.
TEST_F(LeaseWorkspaceWindowTest, AnOverdueReminderIsPaidAndOpensItsLedgerAndProperty)
{
    ASSERT_TRUE(click(QStringLiteral("Reminders")));
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/reminders"));
    // The year's overdue terms, chosen with the keyboard.
    const auto choose = [&](const QString &name, int index) {
        auto *box = named<QComboBox>(name);
        ASSERT_NE(box, nullptr) << name.toStdString();
        box->setFocus();
        while (box->currentIndex() < index)
            QTest::keyClick(box, Qt::Key_Down);
        drainEvents();
    };
    choose(QStringLiteral("Period type"), 1);
    choose(QStringLiteral("Reminder view"), 2);
    // The year of the oldest unpaid month, the one a payment settles first.
    const bool lastYear = QDate::currentDate().addMonths(-12).year() < QDate::currentDate().year();
    if (lastYear) {
        ASSERT_TRUE(click(QStringLiteral("Previous year")));
    }
    QListView *list = nullptr;
    const auto rowsShown = [&] {
        return waitUntil(
            [&] {
                list = named<QListView>(QStringLiteral("Reminders"));
                return list && list->model() && list->model()->rowCount() > 0;
            },
            15s);
    };
    ASSERT_TRUE(rowsShown());
    const int overdue = list->model()->rowCount();
    // The first card chosen by the keyboard, its parts' buttons over it.
    const auto select = [&] {
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Home);
        drainEvents();
    };
    select();
    screens(QStringLiteral("window-reminders-overdue"));
    // The pictures' changes of language and theme read the list again.
    ASSERT_TRUE(rowsShown());
    select();

    ASSERT_TRUE(click(QStringLiteral("Record Payment")));
    EXPECT_FALSE(named<QAbstractButton>(QStringLiteral("Record Payment"))->isEnabled());
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Confirm payment")));
    ASSERT_TRUE(click(QStringLiteral("Confirm payment")));
    ASSERT_TRUE(waitUntil([&] { return storedPaid(m_room103) > 3000; }, 15s));
    EXPECT_EQ(storedPaid(m_room103), 6000);
    // The paid month leaves the overdue list.
    ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() == overdue - 1; }, 15s))
        << list->model()->rowCount() << " of " << overdue;
    if (lastYear) {
        ASSERT_TRUE(click(QStringLiteral("Next year")));
    }
    ASSERT_TRUE(rowsShown());

    // The card's parts, each by its button's name; message and call ask before they leave.
    const auto backToReminders = [&] {
        ASSERT_TRUE(click(QStringLiteral("Reminders")));
        settle();
        ASSERT_EQ(router().location(), QStringLiteral("/reminders"));
        ASSERT_TRUE(rowsShown());
        select();
    };
    select();
    ASSERT_TRUE(click(QStringLiteral("Message")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Cancel")));
    ASSERT_TRUE(click(QStringLiteral("Cancel")));
    drainEvents();
    ASSERT_TRUE(click(QStringLiteral("Call")));
    const auto labelShows = [&](const QString &part) {
        for (QLabel *label : m_window->findChildren<QLabel *>())
            if (label->isVisible() && label->text().contains(part))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return labelShows(QStringLiteral("0911000103")); }, 5s));
    ASSERT_TRUE(click(QStringLiteral("Cancel")));
    drainEvents();
    EXPECT_EQ(router().location(), QStringLiteral("/reminders"));

    // A click on the card away from its buttons opens the ledger.
    const QRect card = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(card.right() - 30, card.top() + 100));
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/tabview"));
    ASSERT_NE(workspace(), nullptr);
    EXPECT_EQ(workspace()->selectedIndex(), 3);

    backToReminders();
    ASSERT_TRUE(click(QStringLiteral("Tenant Details")));
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/tabview"));
    ASSERT_NE(workspace(), nullptr);
    EXPECT_EQ(workspace()->selectedIndex(), 1);

    backToReminders();
    ASSERT_TRUE(click(QStringLiteral("Edit Tenant")));
    settle();
    EXPECT_TRUE(router().location().startsWith(QStringLiteral("/tenants/")))
        << router().location().toStdString();
    // The editor reads the tenant it was opened for.
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Save Changes")));
    EXPECT_FALSE(labelShows(QStringLiteral("could not be resolved")));

    backToReminders();
    ASSERT_TRUE(click(QStringLiteral("Show property: 1st Floor")));
    settle();
    // The catalogue opens on the floor that holds room 103.
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("103")); }, 10s)) << shownRows().toStdString();
    EXPECT_TRUE(shows(QStringLiteral("101")));
}

// The settings' due-soon window, chosen on the settings page, reaches the dashboard's and the
// reminders' due-soon figures, also on pages made before the change.
TEST_F(LeaseWorkspaceWindowTest, TheDueSoonWindowOfTheSettingsReachesTheDashboardAndTheReminders)
{
    const QDate due = QDate::currentDate().addDays(5);
    if (due.year() != QDate::currentDate().year())
        GTEST_SKIP() << "the term would fall into next year's figures";
    // Abebe's lease of room 101 starts in five days: its first term is due then.
    auto writes = m_registry.get<lease::LeaseWriteRepository>();
    lease::ContractModel contract;
    contract.propertyId = m_room101;
    contract.propertyType = core::PropertyType::room;
    contract.tenantId = tenantsNamed(QStringLiteral("Abebe")).front().tenantId;
    contract.contractStartDate = core::DateTime::localMidnight(due);
    contract.contractEndDate = core::DateTime::localMidnight(due.addYears(1));
    lease::AgreementModel agreement;
    agreement.propertyId = m_room101;
    agreement.paymentCycle = 1;
    agreement.rentPrice = 2500;
    ASSERT_TRUE(runTask(writes->createLease(agreement, contract, std::nullopt, *user())).has_value());
    runTask(m_registry.get<pms::PmsProjectionService>()->refreshNow(user()->userId));
    drainEvents();

    const auto dueSoonCard = [&]() -> QString {
        auto *card = object<QWidget>(QStringLiteral("dashboard-reminders-dueSoon"));
        return card ? card->accessibleName() : QString();
    };
    const QString label = SlangUtils::tr(QStringLiteral("dueSoon"));
    router().go(QStringLiteral("/home"));
    settle();
    ASSERT_TRUE(waitUntil([&] { return dueSoonCard() == label + QStringLiteral(" 0"); }, 15s))
        << dueSoonCard().toStdString();

    // The reminders' Due Soon view, with the default window of three days: nothing yet.
    ASSERT_TRUE(click(QStringLiteral("Reminders")));
    settle();
    auto *views = named<QComboBox>(QStringLiteral("Reminder view"));
    ASSERT_NE(views, nullptr);
    views->setFocus();
    while (views->currentText() != label && views->currentIndex() < views->count() - 1)
        QTest::keyClick(views, Qt::Key_Down);
    ASSERT_EQ(views->currentText(), label);
    const auto reminderRows = [&] {
        // An empty list hides behind its message.
        auto *list = m_window->findChild<QListView *>(QStringLiteral("reminderList"));
        return list && list->model() ? list->model()->rowCount() : -1;
    };
    ASSERT_TRUE(waitUntil([&] { return reminderRows() == 0; }, 15s)) << reminderRows();

    router().go(QStringLiteral("/settings"));
    settle();
    auto *window
        = router().currentPage()->findChild<core::CraftedDropdownField *>(QStringLiteral("due-soon-days-3"));
    ASSERT_TRUE(pickDropdownEntry(window, QStringLiteral("7 ") + SlangUtils::tr(QStringLiteral("days"))));
    auto settings = m_registry.get<settings::SettingsBloc>(core::sharedInstance());
    ASSERT_TRUE(waitUntil([&] { return settings->isIdle() && settings->state().settings.dueSoonDays == 7; }));

    router().go(QStringLiteral("/home"));
    settle();
    EXPECT_TRUE(waitUntil([&] { return dueSoonCard() == label + QStringLiteral(" 1"); }, 15s))
        << dueSoonCard().toStdString();
    ASSERT_TRUE(click(QStringLiteral("Reminders")));
    settle();
    EXPECT_TRUE(waitUntil([&] { return reminderRows() == 1; }, 15s)) << reminderRows();

    settings->add(settings::UpdateSettingsEvent {settings::AppSettings {}});
    waitUntil([&] { return settings->isIdle(); });
    settle();
}

// The dashboard's overdue figure opens the reminders on the overdue terms of its period; back from a
// term's ledger the page keeps what the user chose there since.
TEST_F(LeaseWorkspaceWindowTest, TheDashboardsOverdueFigureOpensTheOverdueReminders)
{
    router().go(QStringLiteral("/home"));
    settle();
    QWidget *card = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            card = object<QWidget>(QStringLiteral("dashboard-reminders-overdue"));
            return card && card->isVisible();
        },
        15s));
    // From the keyboard, as the card offers.
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Return);
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/reminders"));
    auto *views = named<QComboBox>(QStringLiteral("Reminder view"));
    ASSERT_NE(views, nullptr);
    EXPECT_TRUE(waitUntil([&] { return views->currentText() == SlangUtils::tr(QStringLiteral("overdue")); }))
        << views->currentText().toStdString();
    QListView *list = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            list = named<QListView>(QStringLiteral("Reminders"));
            return list && list->isVisible() && list->model()->rowCount() > 0;
        },
        15s));

    // Every term of the period, then a term's ledger and back by the tab.
    views->setFocus();
    while (views->currentIndex() > 0)
        QTest::keyClick(views, Qt::Key_Up);
    drainEvents();
    ASSERT_TRUE(waitUntil([&] { return list->isVisible() && list->model()->rowCount() > 0; }, 15s));
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_TRUE(click(QStringLiteral("Ledger")));
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/tabview"));
    ASSERT_TRUE(click(QStringLiteral("Reminders")));
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/reminders"));
    views = named<QComboBox>(QStringLiteral("Reminder view"));
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(views->currentIndex(), 0) << views->currentText().toStdString();
}

// A contract paid to its end: the payment button of one of its finished reminders offers what
// follows, and New Lease there ends the contract and opens the room's tenant tab for the next tenancy, as the
// ledger's New Lease does.
TEST_F(LeaseWorkspaceWindowTest, NewLeaseFromAPaidUpReminderOpensTheRoomForTheNextTenancy)
{
    // Every overdue month of room 103, paid from its ledger.
    openRoom(QStringLiteral("103"), 3, false);
    ASSERT_TRUE(click(QStringLiteral("Record Payment")));
    QWidget *rest = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (QWidget *card : m_window->findChildren<QWidget *>())
                if (card->isVisible()
                    && card->accessibleName().startsWith(
                        SlangUtils::tr(QStringLiteral("settleOverdueShort")) + QStringLiteral(", ")))
                    rest = card;
            return rest != nullptr;
        },
        15s))
        << names().toStdString();
    QTest::mouseClick(rest, Qt::LeftButton, {}, QPoint(20, rest->height() / 2));
    ASSERT_TRUE(click(QStringLiteral("Confirm payment")));
    ASSERT_TRUE(waitUntil([&] { return storedPaid(m_room103) >= 36000; }, 15s)) << storedPaid(m_room103);

    // The finished terms of the year of its last term.
    showYearsReminders(5);
    if (QDate::currentDate().addMonths(-2).year() < QDate::currentDate().year()) {
        ASSERT_TRUE(click(QStringLiteral("Previous year")));
    }
    ASSERT_TRUE(waitUntil([&] { return reminderRows() > 0; }, 15s));
    auto *list = named<QListView>(QStringLiteral("Reminders"));
    ASSERT_NE(list, nullptr);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Home);
    drainEvents();
    // A finished term's payment button asks what follows.
    ASSERT_TRUE(click(QStringLiteral("Action Required")));
    ASSERT_TRUE(click(QStringLiteral("New Lease"))) << names().toStdString();
    ASSERT_TRUE(click(QStringLiteral("Create"))) << names().toStdString();
    // Nothing is owed, so no review of unpaid months comes before the overstay fee.
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Collect & Terminate"))) << names().toStdString();
    EXPECT_EQ(named(QStringLiteral("Continue without collecting")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("Collect & Terminate")));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rows = contractsOf(m_room103);
            return rows.size() == 1 && rows.front().contractEndedOn.has_value();
        },
        15s))
        << names().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            return router().location() == QStringLiteral("/tabview") && workspace()
                && workspace()->selectedIndex() == 1;
        },
        15s))
        << router().location().toStdString();
    EXPECT_EQ(workspace()->propertyId(), m_room103);
}

} // namespace
} // namespace windowtest
