// The tenant tab of a room over a real lease controller whose tenant writes are recorded (and may be
// held back or refused) and a ledger reader the test changes: what each action sends, the required
// first name, a picked file that no later read overwrites, a refused command that keeps the edits,
// and a failed list of available tenants that frees the chooser.

#include "config/router/router.h"
#include "core/data_change_notifier.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/tenants/presentation/pages/tenant_details_page.h"
#include "shared/lease_kit/lease_notices.h"
#include "support/dropdown_driver.h"
#include "support/event_loop.h"
#include "support/quiet_lease_writes.h"
#include "support/screens.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace tenantdetails {

using namespace leasing;

// The property id the tests use throughout, except where a tab is opened with an empty id for a
// property not yet created.
const QString room = QStringLiteral("room-1");

// Sets id, first name and property and leaves the rest unset. Later checks rely on that, such as
// the stored last name that is still absent after a refused save.
lease::TenantModel tenantNamed(
    const QString &id, const QString &first, const std::optional<QString> &property)
{
    lease::TenantModel tenant;
    tenant.tenantId = id;
    tenant.tenantFirstName = first;
    tenant.propertyId = property;
    return tenant;
}

// Tenant writes recorded in the order sent; `open` holds them back, `refuse` fails them.
class TenantWrites final : public QuietLeaseWrites {
public:
    bool open = true;
    bool refuse = false;
    // Filled before the hold and the refusal, so a write that is waiting or will fail is in the
    // list already.
    QStringList calls;
    std::optional<lease::TenantModel> created;
    std::optional<lease::Tenant> updated;
    bool removedPicture = false;
    std::function<void()> onWrite;
    // Each write awaits this after noting its call. While `open` is false it looks again every
    // millisecond, without blocking the event loop.
    QCoro::Task<> pass()
    {
        while (!open)
            co_await QCoro::sleepFor(1ms);
    }
    QCoro::Task<core::Result<lease::TenantModel>> createTenant(core::User, std::optional<QByteArray>,
        std::optional<QByteArray> picture, lease::TenantModel tenant) override
    {
        calls << QStringLiteral("create");
        co_await pass();
        // Looked at after the hold, so what counts is the value at the moment the write is let go.
        // A refused create leaves `created` unset.
        if (refuse)
            co_return std::unexpected(
                core::Failure::generic(QStringLiteral("This property already has an assigned tenant.")));
        // Answers as a store would, with an id given to the new tenant and a picture address if a
        // picture was sent. `created` holds the tenant with these already filled in.
        tenant.tenantId = QStringLiteral("t-new");
        tenant.tenantPictureUrl
            = picture ? std::optional<QString>(QStringLiteral("/tmp/p.png")) : std::nullopt;
        created = tenant;
        if (onWrite)
            onWrite();
        co_return tenant;
    }
    QCoro::Task<core::Result<lease::TenantModel>> updateTenant(lease::Tenant tenant,
        std::optional<QByteArray>, std::optional<QByteArray>, bool removePicture, bool) override
    {
        calls << QStringLiteral("update");
        co_await pass();
        if (refuse)
            co_return std::unexpected(core::Failure::generic(QStringLiteral("refused")));
        // Reached by accepted updates alone, so `updated` stays empty after a refusal. The ledger
        // data isn't touched: a later read brings whatever the test put there.
        updated = tenant;
        removedPicture = removePicture;
        if (onWrite)
            onWrite();
        co_return lease::TenantModel {tenant};
    }
    // Ignores `refuse`, as reassigning does; only creating and updating a tenant can be made to
    // fail.
    QCoro::Task<core::Result<void>> removeTenant(QString id) override
    {
        calls << QStringLiteral("remove ") + id;
        co_await pass();
        if (onWrite)
            onWrite();
        co_return core::Result<void> {};
    }
    // The new tenant comes first in the parameters, but the note is written old to new: taking t1
    // out of room-1 gives \"reassign t1 -> none at room-1\".
    QCoro::Task<core::Result<std::optional<lease::TenantModel>>> reassignTenantPropertyId(
        std::optional<QString> next, std::optional<QString> old, QString property) override
    {
        calls << QStringLiteral("reassign %1 -> %2 at %3")
                     .arg(old.value_or("none"), next.value_or("none"), property);
        co_await pass();
        if (onWrite)
            onWrite();
        co_return std::optional<lease::TenantModel> {};
    }
};

// Serves the list behind the tenant chooser; the lease list stays empty.
class AvailableReads final : public lease::LeaseReadRepository {
public:
    // Looked at on each call, so a test can let one read fail and the next succeed on the same
    // page.
    bool fail = false;
    std::vector<lease::Tenant> tenants;
    QCoro::Task<core::Result<std::vector<lease::LeaseRecord>>> getLease(bool) override
    {
        co_return std::vector<lease::LeaseRecord> {};
    }
    QCoro::Task<core::Result<std::vector<lease::Tenant>>> getAvailableTenants() override
    {
        if (fail)
            co_return std::unexpected(core::Failure::generic(QStringLiteral("Tenants could not be read.")));
        std::vector<lease::Tenant> copy = tenants;
        co_return copy;
    }
};

// The room's slice of the ledger as the test sets it.
class RoomLedger final : public lease::LedgerDataQuery {
public:
    lease::LeaseLedgerData data;
    // Raised when a read starts. The answer follows without a pause, so the tests wait for the
    // count to rise and then drain the events to let the page take it in.
    int reads = 0;
    // Answers with the same data whatever property is asked for; the test has to put in what
    // belongs to the room.
    QCoro::Task<core::Result<lease::LeaseLedgerData>> getLedgerData(std::optional<QString>) override
    {
        ++reads;
        // A copy: the answer is moved into the task.
        lease::LeaseLedgerData copy = data;
        co_return copy;
    }
};

// SetUp makes the bloc but no page, so a test can first arrange the ledger data or a failing list
// and then call open().
class TenantDetailsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::User landlord;
        landlord.userId = QStringLiteral("owner-1");
        landlord.role = core::UserRole::landlord;
        session.updateUser(landlord);
        // One tenant without a property, so the chooser offers Meron beside the entry for none.
        reads.tenants = {tenantNamed(QStringLiteral("t-free"), QStringLiteral("Meron"), std::nullopt)};
        // The bloc gets the fixture's own notifier instead of the process-wide one, so a change
        // announced in one test can't reach another.
        leases = std::make_unique<LeaseBloc>(session, writes, reads, notifier);
    }
    // Returns nothing because the ASSERT macros need a void function; a failed one ends this
    // helper and not the calling test.
    void open(const QString &propertyId = room)
    {
        TenantDetailsPage::Options options;
        options.propertyId = propertyId;
        // Tab changes are noted instead of carried out, and the two further arguments are ignored.
        options.onNavigateToTab = [this](int tab, auto, auto) { tabs << tab; };
        // Stands in for the file dialog and answers at once with the bytes `picture` holds when
        // the button is pressed.
        options.pickImage = [this](int, int) -> QCoro::Task<std::optional<core::PreparedLocalMedia>> {
            co_return core::PreparedLocalMedia {picture, false};
        };
        // Connects the notifier to the environment the page gets its context from; the tests
        // depend on it when they announce a change and wait for a read.
        environment.changes().followData(notifier);
        page = std::make_unique<TenantDetailsPage>(*leases, ledger, router.context(), options);
        page->resize(1100, 900);
        page->show();
        // The error mode ends the wait too, so a page that can't load doesn't use up the ten
        // seconds.
        ASSERT_TRUE(waitUntil(
            [&] { return !page->state().isInitialLoading || page->mode() == TenantDetailsPage::Mode::error; },
            10s));
        // The chooser's list loads apart from the ledger, so its end is awaited separately. It
        // also ends when the list can't be read.
        ASSERT_TRUE(waitUntil([&] { return !page->state().isLoadingAvailableTenants; }, 10s));
        drainEvents();
    }
    void TearDown() override
    {
        // The page was built on the bloc, so it goes first, and its last events run before the
        // bloc is closed.
        page.reset();
        drainEvents();
        leases->close();
        drainEvents();
    }
    // The control of that name in the page as it shows now (a rebuilt one's old controls linger hidden).
    template<class T>
    T *shown(const QString &name)
    {
        // Pending rebuilds run first, so the control returned is the current one. The pointer is
        // good until the next rebuild, which is why the tests ask again after a choice or a read.
        drainEvents();
        for (T *found : page->findChildren<T *>(name))
            if (found->isVisible())
                return found;
        return nullptr;
    }
    // Replaces the field's text with real key presses. QLineEdit sends textEdited for those but
    // not for setText, so this counts as the user's own edit.
    void type(const QString &name, const QString &text)
    {
        auto *field = shown<core::CraftedTextFormField>(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        QLineEdit *edit = field->effectiveController();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // False means the button is missing, hidden or disabled; true means it was clicked, not that a
    // command was sent. A press with a blank first name also returns true.
    bool press(const QString &name)
    {
        auto *button = shown<QAbstractButton>(name);
        if (!button || !button->isEnabled())
            return false;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        drainEvents();
        return true;
    }
    // False when the page is still busy after ten seconds, so callers wrap it in an ASSERT.
    bool idle()
    {
        return waitUntil([&] { return !page->isBusy(); }, 10s);
    }
    // A missing field gives a text of its own, so it can't pass for a field without an error.
    QString firstNameError()
    {
        auto *field = shown<core::CraftedTextFormField>(QStringLiteral("tenantFirstName"));
        return field ? field->errorText() : QStringLiteral("<no field>");
    }
    // The wording tells which action the state leads to: Add Tenant, Assign Tenant or Save. It is
    // empty when no action is offered.
    QString mainAction()
    {
        auto *button = shown<QAbstractButton>(QStringLiteral("tenantMainAction"));
        return button ? button->accessibleName() : QString();
    }

    core::UserSession session;
    core::DataChangeNotifier notifier;
    TenantWrites writes;
    AvailableReads reads;
    RoomLedger ledger;
    // Compared with the state's pictureFile later on, to show that the picked bytes are still the
    // ones held.
    QByteArray picture = QByteArray("picked picture");
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    std::unique_ptr<LeaseBloc> leases;
    std::unique_ptr<TenantDetailsPage> page;
    QList<int> tabs;
};

// What each press sends, from the state the panel holds: a table over the planning rules.
TEST(TenantDetailsCommandsTest, EachPressSendsWhatTheStateAsksFor)
{
    TenantDetailsState empty;
    // The order is first name, last name, phone, business name. Texts are trimmed and blank ones
    // become unset, so \" Abebe \" is sent as Abebe and the two spaces in the last place as no
    // business at all.
    empty.texts
        = {QStringLiteral(" Abebe "), QStringLiteral(""), QStringLiteral("0911"), QStringLiteral("  ")};
    const TenantCommand create = planAddTenant(empty, room);
    ASSERT_EQ(create.pending, LeaseAction::createTenant);
    // std::get throws if the command holds another event, so the test fails there instead of
    // reading wrong fields.
    const auto &made = std::get<LeaseCreateTenant>(create.event);
    EXPECT_EQ(made.tenant.tenantFirstName, QStringLiteral("Abebe"));
    EXPECT_EQ(made.tenant.tenantLastName, std::nullopt);
    EXPECT_EQ(made.tenant.tenantPhone, QStringLiteral("0911"));
    EXPECT_EQ(made.tenant.businessName, std::nullopt);
    EXPECT_EQ(made.tenant.propertyId, room);
    EXPECT_EQ(made.tenant.tenantId, std::nullopt);

    // The typed texts are still in this state, yet the plan is to assign: a chosen tenant goes
    // before the texts.
    TenantDetailsState chosen = empty;
    chosen.selectedTenant = tenantNamed(QStringLiteral("t2"), QStringLiteral("Meron"), std::nullopt);
    const TenantCommand assign = planAddTenant(chosen, room);
    EXPECT_EQ(assign.pending, LeaseAction::assignTenant);
    // The fields are property, old tenant, new tenant. The old one is unset because the room had
    // none.
    EXPECT_EQ(std::get<LeaseReassignTenant>(assign.event),
        (LeaseReassignTenant {room, std::nullopt, QStringLiteral("t2")}));

    TenantDetailsState held;
    // The committed tenant is the one stored for the room; comparing it with the chosen one
    // decides what Save does.
    held.committedTenant = tenantNamed(QStringLiteral("t1"), QStringLiteral("Abebe"), room);
    held.committedTenant->tenantPictureUrl = QStringLiteral("/files/a.png");
    held.hasTenant = true;
    // Passed in rather than taken from the clock, so updatedAt can be compared exactly.
    const core::DateTime now = core::DateTime::localMidnight(QDate(2026, 3, 1));
    // Rows in which the choice differs from the stored t1. Both send the same event with t1 as the
    // old tenant; t2 as the new one makes it an assignment, none makes it an unassignment.
    struct Case {
        const char *what;
        std::optional<lease::TenantModel> selected;
        LeaseAction pending;
        std::optional<QString> newTenant;
    };
    for (const Case &c : {
             Case {"another chosen", chosen.selectedTenant, LeaseAction::assignTenant, QStringLiteral("t2")},
             Case {"none chosen", std::nullopt, LeaseAction::unassignTenant, std::nullopt},
         }) {
        TenantDetailsState state = held;
        state.selectedTenant = c.selected;
        const auto command = planUpdateTenant(state, room, core::PropertyType::room, now);
        // Checked before the command is dereferenced; planUpdateTenant returns an empty optional
        // when there is nothing to send.
        ASSERT_TRUE(command) << c.what;
        EXPECT_EQ(command->pending, c.pending) << c.what;
        EXPECT_EQ(std::get<LeaseReassignTenant>(command->event),
            (LeaseReassignTenant {room, QStringLiteral("t1"), c.newTenant}))
            << c.what;
    }
    TenantDetailsState edited = held;
    // Chosen and stored tenant are the same here, so the edits are sent as an update instead of a
    // reassignment.
    edited.selectedTenant = held.committedTenant;
    edited.texts = {QStringLiteral("Abebe"), QStringLiteral("Kebede "), QString(), QStringLiteral("Shop")};
    // Marks the stored picture for removal. The event carries that as its removePicture flag,
    // while the tenant in it keeps the old address.
    edited.removePictureUrl = QStringLiteral("/files/a.png");
    const auto update = planUpdateTenant(edited, room, core::PropertyType::room, now);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->pending, LeaseAction::updateTenant);
    const auto &changes = std::get<LeaseUpdateTenant>(update->event);
    EXPECT_EQ(changes.tenant.tenantId, QStringLiteral("t1"));
    EXPECT_EQ(changes.tenant.tenantLastName, QStringLiteral("Kebede"));
    // The emptied phone field is sent as unset, not as an empty string.
    EXPECT_EQ(changes.tenant.tenantPhone, std::nullopt);
    EXPECT_EQ(changes.tenant.tenantPictureUrl, QStringLiteral("/files/a.png"));
    EXPECT_EQ(changes.tenant.updatedAt, now);
    EXPECT_TRUE(changes.removePicture);
    EXPECT_FALSE(changes.removeId);

    // With no stored tenant there is nobody to update or remove, so neither plan gives a command.
    EXPECT_FALSE(planUpdateTenant(empty, room, core::PropertyType::room, now));
    EXPECT_FALSE(planRemoveTenant(empty, room));
    TenantDetailsState nameless = held;
    // An id made of blanks counts as no id, so no removal is planned for it.
    nameless.committedTenant->tenantId = QStringLiteral("  ");
    EXPECT_FALSE(planRemoveTenant(nameless, room));
}

// The chooser's lines: the name, else the business, else the placeholder; extra parts only when they add.
TEST(TenantDetailsCommandsTest, ChooserLinesAddOnlyWhatTheLabelLacks)
{
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    // Every field is set, even when its text is empty, so these rows show that a blank text is
    // treated like a missing one.
    const auto tenant = [](const char *first, const char *last, const char *business, const char *phone) {
        lease::TenantModel t;
        t.tenantFirstName = QString::fromUtf8(first);
        t.tenantLastName = QString::fromUtf8(last);
        t.businessName = QString::fromUtf8(business);
        t.tenantPhone = QString::fromUtf8(phone);
        return t;
    };
    struct Case {
        lease::TenantModel tenant;
        const char *label;
        const char *line;
    };
    for (const Case &c :
        {
            // Three rows: all parts differ and are joined after trimming; a blank name makes the
            // business the label, and a business and phone equal to it add nothing; with neither
            // name nor business the placeholder stands in and the phone follows.
            Case {tenant("Abebe", " Kebede", " Shop ", "0911"), "Abebe Kebede", "Abebe Kebede · Shop · 0911"},
            Case {tenant(" ", "", "Shop", "Shop"), "Shop", "Shop"},
            Case {tenant("", "", "", "0911"), "Tenant Name", "Tenant Name · 0911"},
        }) {
        EXPECT_EQ(tenantDropdownLabel(c.tenant, router.context()), QString::fromUtf8(c.label));
        EXPECT_EQ(tenantOptionLabel(c.tenant, router.context()), QString::fromUtf8(c.line));
    }
    // No tenant at all is the chooser's entry for none, the text the tests pick to clear a choice.
    EXPECT_EQ(tenantOptionLabel(std::nullopt, router.context()), QStringLiteral("none"));
}

// A room without a tenant: a blank first name is named beside its field and sends nothing; a
// chosen tenant turns the action into Assign, and choosing none again keeps its texts for a new one.
TEST_F(TenantDetailsPageTest, ARoomWithoutATenantCreatesOrAssignsOne)
{
    open();
    EXPECT_EQ(mainAction(), QStringLiteral("Add Tenant"));
    // The button can be pressed with a blank name; the check comes on the press, not by disabling
    // it.
    ASSERT_TRUE(press(QStringLiteral("tenantMainAction")));
    EXPECT_EQ(firstNameError(), QStringLiteral("Tenant first name is required"));
    EXPECT_TRUE(writes.calls.isEmpty());

    auto *chooser = shown<core::CraftedDropdownField>(QStringLiteral("leasing-select-tenant"));
    ASSERT_TRUE(pickDropdownEntry(chooser, QStringLiteral("Meron")));
    drainEvents();
    EXPECT_EQ(mainAction(), QStringLiteral("Assign Tenant"));
    // Choosing copies the tenant's texts into the form, which is where the first name of the later
    // create comes from.
    EXPECT_EQ(page->state().texts[0], QStringLiteral("Meron"));
    // Fetched again, because the choice may have rebuilt the form around the earlier chooser.
    chooser = shown<core::CraftedDropdownField>(QStringLiteral("leasing-select-tenant"));
    ASSERT_TRUE(pickDropdownEntry(chooser, QStringLiteral("none")));
    drainEvents();
    EXPECT_EQ(mainAction(), QStringLiteral("Add Tenant"));
    type(QStringLiteral("tenantLastName"), QStringLiteral("Alemu"));
    ASSERT_TRUE(press(QStringLiteral("tenantMainAction")));
    ASSERT_TRUE(idle());
    // A single create and no reassign: choosing Meron and then none sent nothing. The new tenant
    // gets the first name left in the form and the last name typed after it.
    ASSERT_EQ(writes.calls, QStringList {QStringLiteral("create")});
    EXPECT_EQ(writes.created->tenantFirstName, QStringLiteral("Meron"));
    EXPECT_EQ(writes.created->tenantLastName, QStringLiteral("Alemu"));
    EXPECT_EQ(writes.created->propertyId, room);
}

// A read after a change elsewhere (a sync, the room's own write settling) keeps the tenant picked
// in the chooser and the names typed, which a landlord has not sent yet.
TEST_F(TenantDetailsPageTest, APickedTenantAndTypedNamesOutliveARead)
{
    open();
    auto *chooser = shown<core::CraftedDropdownField>(QStringLiteral("leasing-select-tenant"));
    ASSERT_TRUE(pickDropdownEntry(chooser, QStringLiteral("Meron")));
    drainEvents();
    ASSERT_EQ(mainAction(), QStringLiteral("Assign Tenant"));
    // Taken just before the change is announced, so the read made while opening doesn't satisfy
    // the wait.
    int before = ledger.reads;
    notifier.notify(core::DataType::tenant);
    ASSERT_TRUE(waitUntil([&] { return ledger.reads > before; }, 5s));
    drainEvents();
    EXPECT_EQ(mainAction(), QStringLiteral("Assign Tenant"));
    ASSERT_TRUE(page->state().selectedTenant.has_value());
    // The id is checked beside the action's wording, since the wording alone would not tell which
    // tenant is still chosen.
    EXPECT_EQ(page->state().selectedTenant->tenantId, QStringLiteral("t-free"));

    chooser = shown<core::CraftedDropdownField>(QStringLiteral("leasing-select-tenant"));
    ASSERT_TRUE(pickDropdownEntry(chooser, QStringLiteral("none")));
    drainEvents();
    type(QStringLiteral("tenantLastName"), QStringLiteral("Alemu"));
    before = ledger.reads;
    // The same check for typed text, this time after a lease change and with no tenant chosen.
    notifier.notify(core::DataType::lease);
    ASSERT_TRUE(waitUntil([&] { return ledger.reads > before; }, 5s));
    drainEvents();
    EXPECT_EQ(page->state().texts[1], QStringLiteral("Alemu"));
    EXPECT_EQ(mainAction(), QStringLiteral("Add Tenant"));
}

// A change read while the user types down the form keeps where they are: the place scrolled to and
// the cursor in the field.
TEST_F(TenantDetailsPageTest, AReadKeepsThePlaceScrolledToAndTheCursor)
{
    open();
    page->resize(1100, 360);
    page->activateWindow();
    // A widget reports focus only in the active window, so the focus checks below depend on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    drainEvents();
    type(QStringLiteral("tenantLastName"), QStringLiteral("Alemu"));
    QLineEdit *edit
        = shown<core::CraftedTextFormField>(QStringLiteral("tenantLastName"))->effectiveController();
    // Typing leaves the cursor at 5, the end of Alemu, and setText would put it there too. At 2 a
    // field that was filled anew gives itself away.
    edit->setCursorPosition(2);
    ASSERT_TRUE(edit->hasFocus());
    auto *scroll = shown<QScrollArea>(QStringLiteral("tenantDetailsScroll"));
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the form is taller than the page";
    // Scrolled after the typing, since focusing a field may itself move the form.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    const int place = scroll->verticalScrollBar()->value();
    const int before = ledger.reads;
    notifier.notify(core::DataType::tenant);
    ASSERT_TRUE(waitUntil([&] { return ledger.reads > before; }, 5s));
    // The list of available tenants may be read again as well; its end is awaited so that a
    // rebuild it causes is covered by the checks.
    ASSERT_TRUE(waitUntil([&] { return !page->state().isLoadingAvailableTenants; }, 5s));
    drainEvents();
    EXPECT_EQ(shown<QScrollArea>(QStringLiteral("tenantDetailsScroll"))->verticalScrollBar()->value(), place);
    // Both controls are looked up again, so the checks hold for what is on show, whether or not
    // the read rebuilt it.
    edit = shown<core::CraftedTextFormField>(QStringLiteral("tenantLastName"))->effectiveController();
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->text(), QStringLiteral("Alemu"));
    EXPECT_EQ(edit->cursorPosition(), 2);
}

// F5 reads the tab again: without edits the form shows what the read brings; with edits they stay.
TEST_F(TenantDetailsPageTest, F5ReadsAgainAndKeepsWhatWasTyped)
{
    // Set before opening, so the form starts with Abebe and the first F5 has a changed name to
    // bring.
    ledger.data.tenants = {tenantNamed(QStringLiteral("t1"), QStringLiteral("Abebe"), room)};
    open();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    struct Case {
        const char *name;
        bool typed;
        const char *firstName;
    };
    // Both rows run on one page: the first ends with Abebech shown, and the second types over it.
    // The ledger answers Abebech in both, so Typed can survive only if the read leaves the edit
    // alone.
    const Case cases[] = {
        {"nothing typed", false, "Abebech"},
        {"a name typed", true, "Typed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.typed)
            type(QStringLiteral("tenantFirstName"), QStringLiteral("Typed"));
        ledger.data.tenants = {tenantNamed(QStringLiteral("t1"), QStringLiteral("Abebech"), room)};
        const int before = ledger.reads;
        QLineEdit *edit
            = shown<core::CraftedTextFormField>(QStringLiteral("tenantFirstName"))->effectiveController();
        // The key is pressed inside a text field, so F5 has to work while the user is typing.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F5);
        ASSERT_TRUE(waitUntil([&] { return ledger.reads > before; }, 5s));
        drainEvents();
        EXPECT_EQ(page->state().texts[0], QString::fromLatin1(c.firstName));
    }
}

// A stored tenant: a picked picture is kept through a read that brings other names, saved with
// the edit; unlink sends at once without a check; remove only after its confirmation.
TEST_F(TenantDetailsPageTest, APickedPictureOutlivesReadsUntilItIsSaved)
{
    ledger.data.tenants = {tenantNamed(QStringLiteral("t1"), QStringLiteral("Abebe"), room)};
    open();
    EXPECT_EQ(mainAction(), QStringLiteral("Save"));
    auto *input = shown<LeaseFileInput>(QStringLiteral("tenantPictureInput"));
    ASSERT_NE(input, nullptr);
    // Runs the pickImage option given in open(); its answer arrives through a coroutine, hence the
    // wait for the state.
    QTest::mouseClick(input->pickButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->state().pictureFile.has_value(); }, 5s));

    // Someone renames the tenant elsewhere: the picked picture holds the form as it is.
    ledger.data.tenants = {tenantNamed(QStringLiteral("t1"), QStringLiteral("Abebech"), room)};
    const int before = ledger.reads;
    notifier.notify(core::DataType::tenant);
    ASSERT_TRUE(waitUntil([&] { return ledger.reads > before; }, 5s));
    drainEvents();
    // The names weren't edited; the unsaved picture is enough to hold back the whole form.
    EXPECT_EQ(page->state().texts[0], QStringLiteral("Abebe"));
    EXPECT_EQ(page->state().pictureFile, picture);

    type(QStringLiteral("tenantPhone"), QStringLiteral("+251 911"));
    EXPECT_EQ(page->state().texts[2], QStringLiteral("+251 911"));
    ASSERT_TRUE(press(QStringLiteral("tenantMainAction")));
    ASSERT_TRUE(idle());
    ASSERT_EQ(writes.calls, QStringList {QStringLiteral("update")});
    EXPECT_EQ(writes.updated->tenantPhone, QStringLiteral("+251 911"));
    // Once saved, the picture is no longer an edit and stops holding the form, so the next check
    // sees the name from the ledger.
    EXPECT_FALSE(page->state().pictureFile.has_value());
    // The next read after the save shows the stored names again.
    EXPECT_EQ(page->state().texts[0], QStringLiteral("Abebech"));

    ASSERT_TRUE(press(QStringLiteral("tenantUnlink")));
    ASSERT_TRUE(idle());
    EXPECT_EQ(writes.calls.last(), QStringLiteral("reassign t1 -> none at room-1"));

    // The unlink was merely recorded, so the test sets the ledger's tenant itself and announces a
    // change, then waits until the page holds one again.
    ledger.data.tenants = {tenantNamed(QStringLiteral("t1"), QStringLiteral("Abebe"), room)};
    notifier.notify(core::DataType::tenant);
    ASSERT_TRUE(waitUntil([&] { return page->state().hasTenant; }, 5s));
    ASSERT_TRUE(press(QStringLiteral("tenantRemove")));
    // The last call is still the unlink: pressing Remove has so far only asked for confirmation.
    EXPECT_FALSE(writes.calls.last().startsWith(QStringLiteral("remove")));
    ASSERT_TRUE(waitUntil(
        [&] {
            // The confirming button is known by its text, and the page's own Remove is left out by
            // its object name. The search clicks as it finds, and returning true at once keeps it
            // to one click.
            for (auto *button : page->findChildren<QAbstractButton *>())
                if (button->isVisible() && button->text() == QStringLiteral("Remove")
                    && button->objectName() != QStringLiteral("tenantRemove")) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    return true;
                }
            return false;
        },
        5s));
    ASSERT_TRUE(waitUntil([&] { return writes.calls.last() == QStringLiteral("remove t1"); }, 5s));
}

// A refused save keeps what was typed and frees the page; another screen's tenant command ending
// does not free this page's own.
TEST_F(TenantDetailsPageTest, ARefusedCommandKeepsTheEditsAndOnlyItsOwnAnswerCounts)
{
    ledger.data.tenants = {tenantNamed(QStringLiteral("t1"), QStringLiteral("Abebe"), room)};
    open();
    type(QStringLiteral("tenantLastName"), QStringLiteral("Bekele"));
    writes.open = false;
    // Set while the write is held, so the save is refused when `open` lets it go.
    writes.refuse = true;
    ASSERT_TRUE(press(QStringLiteral("tenantMainAction")));
    // The page is busy from the press until the answer, not just while the click is handled.
    EXPECT_TRUE(page->isBusy());
    leases->add(LeaseReassignTenant {QStringLiteral("room-9"), QStringLiteral("t9"), std::nullopt});
    drainEvents();
    EXPECT_TRUE(page->isBusy());
    writes.open = true;
    ASSERT_TRUE(idle());
    EXPECT_EQ(page->state().texts[1], QStringLiteral("Bekele"));
    // The edit lives in the texts alone; the stored tenant still has no last name, so the two
    // can't have been mixed by the refusal.
    EXPECT_EQ(page->state().committedTenant->tenantLastName, std::nullopt);
}

// The list of available tenants cannot be read: the chooser is usable again (it stayed disabled
// for good before) and the next good read fills it.
TEST_F(TenantDetailsPageTest, AFailedListOfAvailableTenantsFreesTheChooser)
{
    // Set before opening, so the very first read of the list fails.
    reads.fail = true;
    open();
    auto *chooser = shown<core::CraftedDropdownField>(QStringLiteral("leasing-select-tenant"));
    ASSERT_NE(chooser, nullptr);
    // open() returned, so the failed read has ended its loading state; the chooser is enabled with
    // an empty list.
    EXPECT_TRUE(chooser->options().enabled);
    EXPECT_TRUE(page->state().availableTenants.empty());
    reads.fail = false;
    // Asked for directly, with no change announced, so it is this read alone that has to fill the
    // list with Meron.
    page->loadAvailableTenants();
    ASSERT_TRUE(waitUntil([&] { return page->state().availableTenants.size() == 1; }, 5s));
}

// Without a property yet the form is inert and offers no action; the banner leads to the property tab.
TEST_F(TenantDetailsPageTest, APropertyNotCreatedYetOffersNoAction)
{
    // An empty id stands for a property that hasn't been created.
    open(QString());
    EXPECT_EQ(shown<QAbstractButton>(QStringLiteral("tenantMainAction")), nullptr);
    auto *card = shown<QWidget>(QStringLiteral("tenantDetailsCard"));
    ASSERT_NE(card, nullptr);
    // Disabling the card disables the fields inside it as well, so one check covers the form.
    EXPECT_FALSE(card->isEnabled());
    auto *banner = shown<LeaseNoticeBanner>(QStringLiteral("createPropertyFirst"));
    ASSERT_NE(banner, nullptr);
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    // One request, for tab 0, noted by the onNavigateToTab option.
    EXPECT_EQ(tabs, QList<int> {0});
}

} // namespace tenantdetails
