// The landlord's team in the window: a manager invited, granted a building and revoked.

#include "window/backup_fixture.h"

#include <QProgressBar>

namespace windowtest {
namespace {

// The landlord's team from the rail: a manager invited by e-mail, one building granted on the
// manager's access page and sent to the backend; the removal after its confirmation.
// The store's grants, held until the test lets them through: the changes in progress can be seen.
class HeldGrants final : public access_control::AccessControlRepository {
public:
    // Wraps the real repository and shares its ownership. Grants wait at the gate first; the other
    // calls are passed straight on.
    explicit HeldGrants(std::shared_ptr<access_control::AccessControlRepository> real)
        : m_real(std::move(real))
    {
    }
    // What a grant awaits. If the gate is open the coroutine runs on without suspending; if not,
    // its handle is kept by the owner until open() is called. It holds a bare pointer, so the
    // owner has to outlive every waiting grant.
    struct Hold {
        HeldGrants *owner;
        bool await_ready() const noexcept { return owner->m_open; }
        void await_suspend(std::coroutine_handle<> waiter) { owner->m_waiting.push_back(waiter); }
        void await_resume() const noexcept { }
    };
    void open()
    {
        // Set before the waiters run, so that a grant made while they resume passes straight
        // through. Nothing closes the gate again.
        m_open = true;
        // The list is emptied before the first waiter is resumed. A resumed coroutine may run
        // further code at once, and the loop must not walk a vector that could change under it.
        for (std::coroutine_handle<> waiter : std::exchange(m_waiting, {}))
            waiter.resume();
    }
    QCoro::Task<core::Result<QStringList>> getUserAccessRights(QString userId) override
    {
        return m_real->getUserAccessRights(std::move(userId));
    }
    QCoro::Task<core::Result<void>> grantUserAccess(QString propertyId, QString userId) override
    {
        // The ids are taken by value and so live in the coroutine's frame while it is suspended.
        // The real repository is not called before the gate opens, so nothing is written until
        // then.
        co_await Hold {this};
        co_return co_await m_real->grantUserAccess(std::move(propertyId), std::move(userId));
    }
    QCoro::Task<core::Result<void>> revokeUserAccess(QString propertyId, QString userId) override
    {
        // Not held: the real repository's task is returned as it is, without a coroutine of its
        // own.
        return m_real->revokeUserAccess(std::move(propertyId), std::move(userId));
    }
    QCoro::Task<core::Result<std::vector<access_control::UserPropertyAccess>>> getAllAccessGrantsForTeam(
        QString landlordId) override
    {
        return m_real->getAllAccessGrantsForTeam(std::move(landlordId));
    }

private:
    std::shared_ptr<access_control::AccessControlRepository> m_real;
    bool m_open = false;
    // Suspended grants in the order they arrived, which is also the order they are resumed in.
    std::vector<std::coroutine_handle<>> m_waiting;
};

// One long run in which each part builds on the one before: the invited manager's id is needed for
// her grant, the granted building is the one renamed, and the access page is then opened again
// during a second Send. A failure early on therefore stops the test with ASSERT.
TEST_F(BackupWindowTest, TheLandlordInvitesAManagerAndGrantsOneBuilding)
{
    start(Session::signedIn);
    importPortfolio(testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.xlsx"));
    auto *shell = m_app->findChild<QWidget *>(QStringLiteral("mainShell"));
    ASSERT_NE(shell, nullptr);
    auto *team = shell->findChild<QAbstractButton *>(QStringLiteral("rail_support_team"));
    ASSERT_NE(team, nullptr);
    // The rail's own button is clicked instead of going to the address, so the way in is tested
    // too.
    QTest::mouseClick(team, Qt::LeftButton);
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/team-management"));
    ASSERT_NE(find<QLabel>(QStringLiteral("teamEmpty")), nullptr);

    // The form checks its fields when sent and names what is wrong beside them.
    click(QStringLiteral("teamInvite"));
    auto *email = m_window->findChild<QLineEdit *>(QStringLiteral("inviteEmail"));
    ASSERT_NE(email, nullptr);
    QTest::keyClicks(
        m_window->findChild<QLineEdit *>(QStringLiteral("inviteFirstName")), QStringLiteral("Hana"));
    // The address has no @ and the last name is left empty, while the first name is filled in: two
    // errors are expected, each beside its own field.
    QTest::keyClicks(email, QStringLiteral("hana.example.com"));
    QTest::mouseClick(m_window->findChild<QPushButton *>(QStringLiteral("inviteSend")), Qt::LeftButton);
    EXPECT_EQ(m_window->findChild<QLabel *>(QStringLiteral("inviteLastNameError"))->text(),
        QStringLiteral("Cannot be empty"));
    EXPECT_EQ(m_window->findChild<QLabel *>(QStringLiteral("inviteEmailError"))->text(),
        QStringLiteral("Enter a valid email"));
    QTest::keyClicks(
        m_window->findChild<QLineEdit *>(QStringLiteral("inviteLastName")), QStringLiteral("Girma"));
    // Key clicks add to what is there, so the wrong address has to be cleared first.
    email->clear();
    QTest::keyClicks(email, QStringLiteral("hana@example.com"));
    if (!screensFolder().isEmpty())
        writeScreens(*m_window, QStringLiteral("team-invite"));
    // The first attempt used the button; this one sends with the Return key from the field.
    QTest::keyClick(email, Qt::Key_Return);
    // The member's widget is named after an id that is not known yet, so any visible one with the
    // prefix will do. The exact name is checked once the backend has given the id.
    const auto invited = [&] {
        QWidget *page = router().currentPage();
        for (QWidget *w : page->findChildren<QWidget *>())
            if (w->isVisible() && w->objectName().startsWith(QStringLiteral("teamMember_")))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(invited, 15s));
    const MailOutboxReader outbox {m_server->context().outboxFolder()};
    // Exactly one mail: the attempt with the wrong fields must not have sent any.
    EXPECT_EQ(outbox.mailsTo(QStringLiteral("hana@example.com")).size(), 1);
    const std::optional<backend::AuthUser> manager
        = m_server->context().store().userByEmail(QStringLiteral("hana@example.com"));
    ASSERT_TRUE(manager.has_value());
    ASSERT_NE(find<QWidget>(QStringLiteral("teamMember_") + manager->id), nullptr);
    if (!screensFolder().isEmpty()) {
        toastsGone();
        writeScreens(*m_window, QStringLiteral("team-management"));
    }

    // The store's answers to grants are held, so the changes in progress show.
    auto held = std::make_shared<HeldGrants>(m_registry.get<access_control::AccessControlRepository>());
    // The use case is already registered, so replacing it has to be allowed first. The swap comes
    // before the access page is opened, so that the page's grants meet the gate.
    m_registry.setAllowReassignment(true);
    m_registry.registerSingleton<access_control::GrantUserAccessUseCase>(
        std::make_shared<access_control::GrantUserAccessUseCase>(*held));

    // Her access page: the building and all below it granted, then sent.
    // Its content fades in as it opens, and then paints plainly.
    std::optional<double> openedAt;
    // Records the opacity at the first arrival on the access page and leaves it alone afterwards.
    // A page without the effect counts as 1.0, so a missing fade fails the check below 0.5.
    const QMetaObject::Connection opening = QObject::connect(&router(), &routing::Router::navigated, [&] {
        QWidget *page = router().currentPage();
        auto *fading = page ? qobject_cast<QGraphicsOpacityEffect *>(page->graphicsEffect()) : nullptr;
        if (!openedAt && router().location() == QStringLiteral("/user-access"))
            openedAt = fading ? fading->opacity() : 1.0;
    });
    click(QStringLiteral("teamAccess"));
    // The handler refers to local variables, so it is cut off as soon as it has done its work.
    QObject::disconnect(opening);
    ASSERT_EQ(router().location(), QStringLiteral("/user-access"));
    ASSERT_TRUE(openedAt.has_value());
    EXPECT_LT(*openedAt, 0.5);
    QWidget *accessPage = router().currentPage();
    // The effect has to be removed altogether, not merely reach full opacity.
    EXPECT_TRUE(waitUntil([&] { return accessPage->graphicsEffect() == nullptr; }, 5s));
    auto *tree = find<QTreeWidget>(QStringLiteral("accessTree"));
    ASSERT_NE(tree, nullptr);
    // The item must be there and enabled before it can be ticked; a disabled one would ignore the
    // key.
    ASSERT_TRUE(
        waitUntil([&] { return tree->topLevelItemCount() > 0 && !tree->topLevelItem(0)->isDisabled(); }));
    QTreeWidgetItem *building = tree->topLevelItem(0);
    EXPECT_EQ(building->text(0), QStringLiteral("Sunrise"));
    // Space turns the tick of the current item, so the building is made current first.
    tree->setCurrentItem(building);
    tree->setFocus();
    QTest::keyClick(tree->viewport(), Qt::Key_Space);
    ASSERT_EQ(building->checkState(0), Qt::Checked);
    const QString buildingId = building->data(0, Qt::UserRole + 1).toString();
    // The changes being applied are counted under the header and Send waits for them; once the
    // store has answered for each, the count is gone and Send can be pressed.
    const auto *page = qobject_cast<access_control::UserAccessPage *>(accessPage);
    ASSERT_NE(page, nullptr);
    auto *pending = page->findChild<QLabel *>(QStringLiteral("accessPending"));
    auto *send = page->findChild<QPushButton *>(QStringLiteral("accessSend"));
    ASSERT_TRUE(pending && send);
    settle();
    // The number depends on how many units lie below the building, so it is read from the page and
    // then looked for in the label's text.
    const int changes = page->pendingCount();
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(pending->isVisible());
    EXPECT_TRUE(pending->text().contains(QString::number(changes))) << pending->text().toStdString();
    EXPECT_FALSE(send->isEnabled()) << "Send waits for the changes";
    // Until here no grant has reached the real repository. This lets the waiting ones run and
    // leaves the gate open for later ones.
    held->open();
    EXPECT_TRUE(waitUntil([&] { return page->pendingCount() == 0; }, 10s));
    EXPECT_TRUE(page->pendingPropertyIds().isEmpty());
    EXPECT_FALSE(pending->isVisible());
    EXPECT_TRUE(send->isEnabled());
    if (!screensFolder().isEmpty()) {
        // Opened up so that the pictures show the units below the building as well.
        tree->expandAll();
        toastsGone();
        writeScreens(*m_window, QStringLiteral("user-access"));
    }
    // The grants are gathered for half a second before they are written.
    ASSERT_TRUE(waitUntil([&] {
        for (const store::UserPropertyAccess &grant : rows<store::UserPropertyAccess>())
            if (grant.propertyId == buildingId)
                return true;
        return false;
    }));
    // The outcome toast follows the sync's end after a moment, not in the same instant.
    std::optional<QString> toastAtSyncEnd;
    std::shared_ptr<SyncBloc> sync = m_registry.get<SyncBloc>();
    const QMetaObject::Connection watch
        = QObject::connect(sync.get(), &core::ControllerBase::stateChanged, [&] {
              // Keeps the toast's message at the first success of the sync, or an empty string if
              // there is none. An optional without a value means that the sync never succeeded,
              // which is a different failure from a toast shown too early.
              if (!toastAtSyncEnd && std::holds_alternative<SyncSuccess>(sync->state()))
                  toastAtSyncEnd
                      = core::CraftedToast::current() ? core::CraftedToast::current()->message() : QString();
          });
    click(QStringLiteral("accessSend"));
    confirm(QStringLiteral("cloudSendDialog"));
    EXPECT_TRUE(waitUntil(
        [&] {
            // The backend's row id is the manager's id and the building's id joined by an
            // underscore: "m1" and "b1" would give "m1_b1".
            return m_server->context().store().hasRow(
                QStringLiteral("user_property_access"), manager->id + u'_' + buildingId);
        },
        20s));
    EXPECT_TRUE(waitUntil([&] {
        return core::CraftedToast::current()
            && core::CraftedToast::current()->message() == QStringLiteral("Access changes sent");
    }));
    QObject::disconnect(watch);
    ASSERT_TRUE(toastAtSyncEnd.has_value());
    EXPECT_NE(*toastAtSyncEnd, QStringLiteral("Access changes sent"));

    // The building renamed elsewhere: the tree names it anew in place, its grant still ticked.
    ASSERT_EQ(router().currentPage(), accessPage);
    // An ASSERT inside the helper returns from the helper alone; this wrapper stops the test as
    // well. The page is asserted to be the same one just before, so the tree pointer still holds.
    ASSERT_NO_FATAL_FAILURE(renameStored(buildingId, QStringLiteral("Sunrise Court"), true));
    EXPECT_TRUE(waitUntil([&] {
        return tree->topLevelItemCount() > 0
            && tree->topLevelItem(0)->text(0) == QStringLiteral("Sunrise Court");
    }));
    // The wait above is an EXPECT and lets the test go on, so the item's existence is made sure of
    // before it is used.
    ASSERT_GT(tree->topLevelItemCount(), 0);
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Checked);

    // A Send started from the catalogue, still under way when her access page opens again: its
    // outcome is the catalogue's to tell; the page reloads her rights without a toast of its own.
    backend::Fault slow;
    // One POST to the properties table is held up by 5000 ms. That keeps the Send under way long
    // enough to change pages, and with a count of 1 later requests are not slowed.
    slow.table = QStringLiteral("properties");
    slow.method = QStringLiteral("POST");
    slow.delayMs = 5000;
    slow.times = 1;
    m_server->faults().add(slow);
    // Leaves the access page, so that the later click opens it anew.
    ASSERT_TRUE(router().pop());
    settle();
    ASSERT_TRUE(open(QStringLiteral("/properties")).startsWith(QStringLiteral("/properties")));
    click(QStringLiteral("catalogueSend"));
    confirm(QStringLiteral("cloudSendDialog"));
    // The Send must really have begun before the pages are changed; otherwise the page would open
    // with nothing under way.
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<SyncInProgress>(sync->state()); }));
    ASSERT_EQ(open(QStringLiteral("/team-management")), QStringLiteral("/team-management"));
    // Created before the access page opens, so that a toast from the page cannot be missed.
    const ToastsShown toasts;
    click(QStringLiteral("teamAccess"));
    ASSERT_EQ(router().location(), QStringLiteral("/user-access"));
    // If the Send were over by now, the missing toast would prove nothing.
    ASSERT_TRUE(std::holds_alternative<SyncInProgress>(sync->state()))
        << "the Send ended before the page opened";
    // This is a new opening of the page, so its progress bar is looked up on it and not taken from
    // before.
    auto *again = router().currentPage();
    auto *bar = again->findChild<QProgressBar *>();
    ASSERT_NE(bar, nullptr);
    // Both flags only go from false to true. A state change counts as the reload if it comes after
    // the bar was seen to be gone, so the page's first loading is not mistaken for it.
    bool barGone = false;
    bool reloaded = false;
    auto access = m_registry.get<access_control::AccessControlBloc>(core::sharedInstance());
    const QMetaObject::Connection reloading = QObject::connect(
        access.get(), &core::ControllerBase::stateChanged, [&] { reloaded = reloaded || barGone; });
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<SyncSuccess>(sync->state()); }, 30s));
    ASSERT_TRUE(waitUntil(
        [&] {
            // The bar is looked at on each poll once the sync has succeeded. The handler above
            // reads the flag, so this wait is what allows it to note the reload.
            barGone = barGone || !bar->isVisible();
            return reloaded;
        },
        10s));
    // The handler writes to local flags and must not run after the test has ended.
    QObject::disconnect(reloading);
    EXPECT_FALSE(toasts.said().contains(QStringLiteral("Access changes sent")))
        << toasts.said().join(" | ").toStdString();
}

// A manager on a computer of her own: the invitation's code from her mail, a password of her own,
// and then only the building the landlord granted; once the landlord revokes it and she receives
// again, it is gone.
TEST_F(BackupWindowTest, AnInvitedManagerSeesOnlyTheGrantedBuildingUntilItIsRevoked)
{
    // The plus sign has to survive the invitation, the mail and the sign-in, since each step below
    // looks her up by this same text.
    const QString hana = QStringLiteral("hana+desk@example.com");
    // Controls found by what a screen reader says of them.
    const auto named = [&]<class T>(const QString &name, T *) {
        // The second parameter serves only to tell the type of control, so callers pass a typed
        // null pointer. Waits up to 10 seconds for a visible control with that name; the result is
        // null if none turns up, which the callers check.
        T *found = nullptr;
        waitUntil(
            [&] {
                // Cleared on each poll, so that a control found earlier and since removed is not
                // returned.
                found = nullptr;
                for (T *each : m_window->findChildren<T *>())
                    if (each->isVisible() && each->accessibleName() == name)
                        found = each;
                return found != nullptr;
            },
            10s);
        return found;
    };
    // Waits until the button is enabled, as a click on a disabled one would do nothing. An ASSERT
    // in here leaves only this lambda, so the steps that follow check the page they expect.
    const auto press = [&](const QString &name) {
        QAbstractButton *button = named(name, static_cast<QAbstractButton *>(nullptr));
        ASSERT_NE(button, nullptr) << name.toStdString() << " on " << shownPage().toStdString();
        ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }, 20s)) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        drainEvents();
    };
    const auto type = [&](const QString &name, const QString &text) {
        QLineEdit *edit = named(name, static_cast<QLineEdit *>(nullptr));
        ASSERT_NE(edit, nullptr) << name.toStdString() << " on " << shownPage().toStdString();
        edit->setFocus();
        // With the old text selected, typing replaces it instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };
    const auto catalogue = [&] { return cataloguecards::names(*m_window); };
    // The member's access page, the building's tick turned, the change sent after its confirmation.
    const auto turnAccess = [&](const QString &buildingName) -> QString {
        // Turns the tick over whatever it was: the first call grants the building and the one
        // after the landlord's return revokes it. It returns the building's id, or an empty string
        // if the tree or the building is not found, because ASSERT cannot be used in a lambda that
        // returns a value.
        router().go(QStringLiteral("/team-management"));
        settle();
        click(QStringLiteral("teamAccess"));
        auto *tree = find<QTreeWidget>(QStringLiteral("accessTree"));
        if (!tree)
            return {};
        QTreeWidgetItem *building = nullptr;
        // The building is searched for by name, since the landlord has two, and must be enabled.
        // The pointer is reset on each poll because the tree may be filled again meanwhile.
        waitUntil([&] {
            building = nullptr;
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                if (tree->topLevelItem(i)->text(0) == buildingName && !tree->topLevelItem(i)->isDisabled())
                    building = tree->topLevelItem(i);
            return building != nullptr;
        });
        if (!building)
            return {};
        tree->setCurrentItem(building);
        tree->setFocus();
        QTest::keyClick(tree->viewport(), Qt::Key_Space);
        const QString id = building->data(0, Qt::UserRole + 1).toString();
        // The grants are gathered for half a second before they are written.
        waitUntil([&] { return false; }, 800ms);
        // The condition above is never true, so the wait lasts its full 800 ms. That is longer
        // than the half second of gathering, so the change is written before it is sent.
        click(QStringLiteral("accessSend"));
        confirm(QStringLiteral("cloudSendDialog"));
        return id;
    };

    // The landlord's two buildings, and the manager invited from the team page.
    start(Session::signedIn);
    // The same workbook is brought in twice, the second time under the name Moonrise. This gives a
    // building that is never granted to her.
    importPortfolio(testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.xlsx"));
    importPortfolio(testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.xlsx"), false,
        QStringLiteral("Moonrise"));
    ASSERT_EQ(open(QStringLiteral("/properties")), QStringLiteral("/properties"));
    ASSERT_TRUE(waitUntil([&] { return catalogue().size() == 2; }, 15s))
        << catalogue().join(u',').toStdString();
    router().go(QStringLiteral("/team-management"));
    settle();
    click(QStringLiteral("teamInvite"));
    QTest::keyClicks(
        m_window->findChild<QLineEdit *>(QStringLiteral("inviteFirstName")), QStringLiteral("Hana"));
    QTest::keyClicks(
        m_window->findChild<QLineEdit *>(QStringLiteral("inviteLastName")), QStringLiteral("Girma"));
    auto *email = m_window->findChild<QLineEdit *>(QStringLiteral("inviteEmail"));
    QTest::keyClicks(email, hana);
    QTest::keyClick(email, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return m_server->context().store().userByEmail(hana).has_value(); }, 15s));
    // The wait above has just made sure that the user exists, so the optional can be read
    // directly.
    const QString managerId = m_server->context().store().userByEmail(hana)->id;
    const QString sunrise = turnAccess(QStringLiteral("Sunrise"));
    ASSERT_FALSE(sunrise.isEmpty());
    // Asks the backend afresh on each call. It serves here to wait for the grant and later,
    // negated, to wait for the revocation.
    const auto granted = [&] {
        return m_server->context().store().hasRow(
            QStringLiteral("user_property_access"), managerId + u'_' + sunrise);
    };
    ASSERT_TRUE(waitUntil(granted, 20s));
    // The grant alone would not do: the building itself has to be on the backend for her to
    // receive it.
    ASSERT_TRUE(m_server->context().store().hasRow(QStringLiteral("properties"), sunrise))
        << "sent with the grant";

    // Her own computer: the invitation accepted with the code of her mail and a password set.
    const QString landlordProfile = m_appFolder.path();
    // The landlord's folder and secrets are kept aside, because the fixture's members are about to
    // point to the manager's. Both are put back for the revocation.
    const std::shared_ptr<core::InMemorySecureStorage> landlordSecrets = m_secure;
    // The application is stopped before its profile and secrets are exchanged, and started again
    // on the new ones.
    stop();
    // Declared in the test's own scope, since her profile is opened a second time at the end.
    QTemporaryDir managerFolder;
    ASSERT_TRUE(managerFolder.isValid());
    // A fresh storage, so nothing of the landlord's session reaches her computer and the start
    // leads to the login page.
    const auto managerSecrets = std::make_shared<core::InMemorySecureStorage>();
    m_profile = managerFolder.path();
    m_secure = managerSecrets;
    start(Session::signedOut);
    ASSERT_EQ(router().location(), QStringLiteral("/login"));
    press(QStringLiteral("Accept Invite"));
    ASSERT_TRUE(waitUntil([&] { return shownPage() == QStringLiteral("acceptInvitePage"); }));
    type(QStringLiteral("Email"), hana);
    press(QStringLiteral("Continue"));
    ASSERT_TRUE(waitUntil([&] { return shownPage() == QStringLiteral("emailVerificationPage"); }, 15s))
        << shownPage().toStdString();
    // Read once the verification page is up, and from the backend's outbox, as she would take it
    // from her mail.
    const QString code = MailOutboxReader {m_server->context().outboxFolder()}.latestCode(hana);
    ASSERT_EQ(code.size(), 6);
    type(QStringLiteral("Verification code"), code);
    // No button is pressed after the code: the page is expected to go on by itself once it is
    // complete.
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/create-password"); }, 15s))
        << router().location().toStdString();
    type(QStringLiteral("New Password"), QStringLiteral("Hana-pass 7"));
    type(QStringLiteral("Confirm New Password"), QStringLiteral("Hana-pass 7"));
    if (!screensFolder().isEmpty()) {
        toastsGone();
        writeScreens(*m_window, QStringLiteral("team-manager-password"));
    }
    press(QStringLiteral("Set Password and Continue"));
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/home"); }, 20s))
        << router().location().toStdString();

    // Received from the backend: only the granted building.
    ASSERT_EQ(open(QStringLiteral("/properties")), QStringLiteral("/properties"));
    press(QStringLiteral("Receive"));
    confirm(QStringLiteral("cloudReceiveDialog"));
    // The whole list is compared, so a Moonrise beside Sunrise would fail it as well.
    ASSERT_TRUE(waitUntil([&] { return catalogue() == QStringList {QStringLiteral("Sunrise")}; }, 20s))
        << catalogue().join(u',').toStdString();
    if (!screensFolder().isEmpty()) {
        toastsGone();
        writeScreens(*m_window, QStringLiteral("team-manager-catalogue"));
    }
    stop();

    // The landlord revokes the building.
    m_profile = landlordProfile;
    m_secure = landlordSecrets;
    // The fixture does not sign anyone in here. The kept folder and secrets are expected to bring
    // the landlord's session back, hence /home and not /login.
    start(Session::signedOut);
    ASSERT_EQ(router().location(), QStringLiteral("/home"));
    // The same id as before shows that the tick was turned on the very building granted earlier,
    // this time taking it away.
    ASSERT_EQ(turnAccess(QStringLiteral("Sunrise")), sunrise);
    // The row must be gone from the backend before she receives again, or she would still be given
    // the building.
    ASSERT_TRUE(waitUntil([&] { return !granted(); }, 20s));
    stop();

    // She receives again, and sees nothing of it.
    m_profile = managerFolder.path();
    // Folder and secrets belong together: her session comes back with them, as /home below
    // confirms.
    m_secure = managerSecrets;
    start(Session::signedOut);
    ASSERT_EQ(router().location(), QStringLiteral("/home"));
    ASSERT_EQ(open(QStringLiteral("/properties")), QStringLiteral("/properties"));
    press(QStringLiteral("Receive"));
    confirm(QStringLiteral("cloudReceiveDialog"));
    // This is the profile that received Sunrise before, so the empty catalogue has to come from
    // taking the building away and not from a new, empty store.
    EXPECT_TRUE(waitUntil([&] { return catalogue().isEmpty(); }, 20s))
        << catalogue().join(u',').toStdString();
}

} // namespace
} // namespace windowtest
