// The guided setup's checks through the read model: whether a step's task was done, a selected
// property that went away, the recovery of a room from a stored structure, and reads that answer
// after the guide was closed.

#include "config/router/router.h"
#include "core/data_change_notifier.h"
#include "core/kit/kit_theme.h"
#include "core/preferences_store.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/lease/data/lease_ledger_read_side.h"
#include "features/properties/data/repositories/property_read_side.h"
#include "features/properties/domain/queries/property_catalogue_query.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/pages/setup/property_setup_guide.h"
#include "features/properties/presentation/pages/setup/setup_guide_controller.h"
#include "i18n/translations.h"
#include "lease/lease_fixture.h"
#include "properties/property_fakes.h"
#include "support/event_loop.h"
#include "support/screens.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace setupchecktest {

using namespace std::chrono_literals;
using properties::SetupGuideController;

// A small workspace: rows by id, each with its parent and type; reads may fail or wait.
class GuideReads final : public properties::PropertyCatalogueQuery,
                         public properties::PropertyReadSide,
                         public lease::LeaseLedgerReadSide {
public:
    // The returned reference points into rows and is good only until the next add, which may move
    // the vector; callers set a field at once. An empty parent leaves parentId unset. rooms is
    // taken as given and not counted, so a test can state a number that its rows do not match.
    pms::PropertyCatalogueReadRow &add(
        const QString &id, const QString &type, const QString &parent = {}, qint64 rooms = 0)
    {
        pms::PropertyCatalogueReadRow row;
        row.property.propertyId = id;
        row.property.propertyType = type;
        if (!parent.isEmpty())
            row.property.parentId = parent;
        row.descendantRooms = rooms;
        rows.push_back(row);
        return rows.back();
    }

    // Gives only direct children of the requested parent, of the wanted types, in the order they
    // were added and at most pageSize of them. The cursor is ignored, so each request starts from
    // the first row.
    QCoro::Task<pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor>> getPropertyPage(
        pms::PropertyPageRequest request, std::optional<pms::PropertyPageCursor>) override
    {
        co_await pause();
        pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor> page;
        for (const auto &row : rows)
            if (row.property.parentId == request.parentId
                && request.filter.propertyTypes.contains(row.property.propertyType.value_or(QString()))
                && int(page.items.size()) < request.pageSize)
                page.items.push_back(row);
        co_return page;
    }
    // An unknown id gives an empty optional, which stands for a deleted property. A read that
    // failed throws from pause() instead, and the guide has to tell the two apart.
    QCoro::Task<std::optional<pms::PropertyCatalogueReadRow>> getPropertyById(
        bool, QString, QString propertyId, QString) override
    {
        co_await pause();
        for (const auto &row : rows)
            if (row.property.propertyId == propertyId)
                co_return row;
        co_return std::nullopt;
    }
    QCoro::Task<properties::PropertyHierarchyList> getPropertyHierarchies(QString, QStringList, bool) override
    {
        co_return {};
    }
    QCoro::Task<> refreshPropertyRowsNow(QString, QStringList) override { co_return; }

    QCoro::Task<std::optional<properties::PropertyModel>> getPropertyForEdit(
        bool, QString, QString propertyId, QString) override
    {
        co_await pause();
        for (const auto &row : rows)
            if (row.property.propertyId == propertyId)
                co_return row.property;
        co_return std::nullopt;
    }
    QCoro::Task<> refreshLeaseRowsNow(QStringList, QString, QStringList) override { co_return; }
    QCoro::Task<> withOwnerWorkPaused(QString, std::function<QCoro::Task<>()> job) override
    {
        co_await job();
    }
    void deletePropertyWithLiveCounts(
        const std::function<void()> &step, const QString &, const QString &) override
    {
        step();
    }
    QCoro::Task<> reconcileAfterPropertyDeletion(QStringList, QString) override { co_return; }

    // The one ledger serves whatever property is asked for.
    QCoro::Task<lease::LeaseLedgerData> getPropertyLedgerData(bool, QString, QString, QString) override
    {
        co_await pause();
        co_return ledger;
    }
    QCoro::Task<std::vector<lease::TenantModel>> getAvailableTenantModels(QString) override { co_return {}; }

    // The functions hold a pointer to this object, so it has to outlive each guide made from them.
    // Assigning a fresh GuideReads to the fixture's member keeps the address, and existing guides
    // then read the new contents.
    properties::SetupGuideReads reads()
    {
        return {this,
            [this](bool isLandlord, QString owner, QString id, QString user) {
                return getPropertyForEdit(isLandlord, owner, id, user);
            },
            [this](QString owner, QString id, QString user) -> QCoro::Task<bool> {
                auto read = getPropertyLedgerData(true, owner, id, user);
                const lease::LeaseLedgerData data = co_await std::move(read);
                // A payment on the ledger is not enough: one of them needs the date on which it
                // was actually paid.
                co_return std::ranges::any_of(data.payments,
                    [](const lease::PaymentModel &p) { return p.actualPayedDate.has_value(); });
            }};
    }

    std::vector<pms::PropertyCatalogueReadRow> rows;
    lease::LeaseLedgerData ledger;
    bool fail = false;
    // With zero the reads answer without suspending, so a task is finished as soon as it has been
    // called.
    std::chrono::milliseconds delay {0};

private:
    // Waits first and fails afterwards, so a failure can arrive late too. The reads await this
    // before they look at their rows, which means they see the rows as they are after the delay.
    QCoro::Task<> pause()
    {
        if (delay.count() > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delay);
            co_await timer;
        }
        if (fail)
            throw std::runtime_error("read failed");
    }
};

class SetupGuideChecksTest : public ::testing::Test {
protected:
    // The user id ends up in the preferences key, so the saved guide of this account is
    // property_setup_v1_owner-1_owner-1.
    SetupGuideChecksTest() { session.updateUser(leasetest::landlord(QStringLiteral("owner-1"))); }

    // A guide working on room-1 at the given step.
    std::unique_ptr<SetupGuideController> guideAt(int step)
    {
        auto guide = std::make_unique<SetupGuideController>(preferences, session, workspace.reads());
        properties::PropertyModel room;
        room.propertyId = QStringLiteral("room-1");
        room.propertyType = QStringLiteral("room");
        guide->useProperty(room);
        guide->go(step);
        return guide;
    }

    core::InMemoryPreferencesStore preferences;
    core::UserSession session;
    GuideReads workspace;
};

// Step 3 wants a tenant, step 4 a contract with its agreement, and step 5 a payment that was
// received. Each is tried with and without its record, and a missing record, a missing room and a
// failed read each have their own message.
TEST_F(SetupGuideChecksTest, ATaskCheckMovesOnOnlyWhenTheStepsRecordExists)
{
    // seed fills the workspace for one case. message stays empty when the check passes, since
    // there is nothing to tell the user.
    struct Case {
        const char *name;
        int step;
        std::function<void(GuideReads &)> seed;
        bool done;
        std::optional<QString> message;
    };
    // The return type is written out because a lambda would otherwise return a copy of the row,
    // and the fields that the cases set would be lost.
    const auto room = [](GuideReads &w) -> pms::PropertyCatalogueReadRow & {
        return w.add(QStringLiteral("room-1"), QStringLiteral("room"), QStringLiteral("floor-1"));
    };
    const Case cases[] = {
        {"no tenant yet", 3, [&](GuideReads &w) { room(w); }, false, QStringLiteral("setupTaskIncomplete")},
        {"a tenant counted below the row", 3, [&](GuideReads &w) { room(w).directTenantCount = 1; }, true,
            {}},
        {"a named tenant", 3, [&](GuideReads &w) { room(w).tenant = lease::TenantModel {}; }, true, {}},
        {"the room was deleted", 3, [](GuideReads &) {}, false, QStringLiteral("setupRoomUnavailable")},
        {"a contract without its agreement", 4,
            [&](GuideReads &w) { room(w).contract = lease::ContractModel {}; }, false,
            QStringLiteral("setupTaskIncomplete")},
        {"a contract with its agreement", 4,
            [&](GuideReads &w) {
                auto &row = room(w);
                row.contract = lease::ContractModel {};
                row.agreement = lease::AgreementModel {};
            },
            true, {}},
        {"a payment not received yet", 5,
            [&](GuideReads &w) {
                room(w);
                w.ledger.payments.push_back({});
            },
            false, QStringLiteral("setupTaskIncomplete")},
        {"a received payment", 5,
            [&](GuideReads &w) {
                room(w);
                lease::PaymentModel paid;
                paid.actualPayedDate = core::DateTime::utc(2026, 5, 1);
                w.ledger.payments.push_back(paid);
            },
            true, {}},
        {"the read failed", 4,
            [&](GuideReads &w) {
                room(w);
                w.fail = true;
            },
            false, QStringLiteral("setupReadFailed")},
    };
    for (const Case &c : cases) {
        // A new workspace drops the rows, the ledger and the fail flag of the previous case, and
        // the saved guide is removed so that no case resumes at the step an earlier one reached.
        workspace = GuideReads {};
        preferences.remove(QStringLiteral("property_setup_v1_owner-1_owner-1"));
        auto guide = guideAt(c.step);
        // Seeded after the guide has chosen room-1. In the deleted room case nothing is added, so
        // the guide holds a room that the workspace does not know.
        c.seed(workspace);
        EXPECT_EQ(runTask(guide->checkTask()), c.done) << c.name;
        // A passed check moves on by exactly one step, from 3 to 4 for example; a failed one stays
        // where it was.
        EXPECT_EQ(guide->step(), c.done ? c.step + 1 : c.step) << c.name;
        EXPECT_EQ(guide->messageKey(), c.message) << c.name;
        EXPECT_FALSE(guide->busy()) << c.name;
        // What a passed check moved to is what the next visit shows.
        EXPECT_EQ(SetupGuideController(preferences, session).step(), guide->step()) << c.name;
    }
}

TEST_F(SetupGuideChecksTest, NothingMovesTheGuideWhileACheckRuns)
{
    auto guide = guideAt(3);
    workspace.add(QStringLiteral("room-1"), QStringLiteral("room")).directTenantCount = 1;
    // Keeps the check waiting in its read while the calls below are made. Without a delay it would
    // be finished before checkTask returned, and there would be no busy time to test.
    workspace.delay = 50ms;
    int changes = 0;
    // Attached after guideAt, so the changes made while preparing the guide are not counted.
    guide->changed = [&] { ++changes; };
    auto check = guide->checkTask();
    EXPECT_TRUE(guide->busy());
    // Both calls come while the guide is busy and must be ignored. Otherwise the answer to the
    // check would be applied to another step, or to a guide that has lost its room.
    guide->go(6);
    guide->sharedPropertiesCreated();
    EXPECT_EQ(guide->step(), 3);
    EXPECT_EQ(guide->roomId(), QStringLiteral("room-1"));
    EXPECT_TRUE(runTask(std::move(check)));
    EXPECT_EQ(guide->step(), 4);
    EXPECT_FALSE(guide->busy());
    // One notice when the check starts and one when it ends. The two ignored calls add none, so
    // the screen is not redrawn for them.
    EXPECT_EQ(changes, 2);
}

TEST_F(SetupGuideChecksTest, ASelectedPropertyThatWentAwaySendsTheGuideBackToChoosing)
{
    // The stored type has a capital letter and a trailing space and still has to be read as a
    // floor. It also differs from the "room" that guideAt chose, which shows that the guide takes
    // the type from the row it has just read.
    workspace.add(QStringLiteral("room-1"), QStringLiteral("Floor "));
    auto guide = guideAt(4);
    runTask(guide->validateSelectedProperty());
    EXPECT_EQ(guide->step(), 4);
    EXPECT_EQ(guide->propertyType(), core::PropertyType::floor);

    // Now the read succeeds and finds nothing. The guide drops the room, goes back to step 2 and
    // saves that, so a new controller starts there too.
    workspace.rows.clear();
    runTask(guide->validateSelectedProperty());
    EXPECT_EQ(guide->step(), 2);
    EXPECT_FALSE(guide->roomId().has_value());
    EXPECT_EQ(SetupGuideController(preferences, session).step(), 2);

    // A failed read keeps the selection.
    auto kept = guideAt(5);
    // The rows are still empty, so only the thrown error separates this from the deletion above.
    // No answer must not be taken for a property that is gone.
    workspace.fail = true;
    runTask(kept->validateSelectedProperty());
    EXPECT_EQ(kept->step(), 5);
    EXPECT_EQ(kept->roomId(), QStringLiteral("room-1"));
}

TEST_F(SetupGuideChecksTest, AStoredStructureGivesItsFirstRoomBackOrSaysItHasNone)
{
    // Two buildings under a site; the first has no rooms, the second's first floor neither.
    preferences.setString(QStringLiteral("property_setup_v1_owner-1_owner-1"),
        QStringLiteral(R"({"plan":{"multiple":true,"buildings":[{},{}]},"step":2,"rootId":"site-1",)"
                       R"("attempted":true})"));
    // The last argument is the number of rooms below the row. The way down is site-1, tower,
    // first, room-101; empty and ground have 0 rooms and lead nowhere, although both come first
    // among their siblings.
    workspace.add(QStringLiteral("site-1"), QStringLiteral("site"), {}, 1);
    workspace.add(QStringLiteral("empty"), QStringLiteral("building"), QStringLiteral("site-1"), 0);
    workspace.add(QStringLiteral("tower"), QStringLiteral("building"), QStringLiteral("site-1"), 1);
    workspace.add(QStringLiteral("ground"), QStringLiteral("floor"), QStringLiteral("tower"), 0);
    workspace.add(QStringLiteral("first"), QStringLiteral("floor"), QStringLiteral("tower"), 1);
    workspace.add(QStringLiteral("room-101"), QStringLiteral("room"), QStringLiteral("first"));

    SetupGuideController guide(preferences, session, workspace.reads());
    EXPECT_TRUE(guide.attempted());
    EXPECT_EQ(guide.rootId(), QStringLiteral("site-1"));
    runTask(guide.recoverSavedRoom());
    EXPECT_EQ(guide.roomId(), QStringLiteral("room-101"));
    // A recovered room counts as chosen, so the guide goes straight to step 3.
    EXPECT_EQ(guide.step(), 3);
    EXPECT_FALSE(guide.messageKey().has_value());

    // Without a room anywhere the guide says so and creates nothing again.
    workspace.rows.resize(3);
    // The first three rows are left: site-1, empty and tower. tower still claims one room but has
    // no floors, so the search must end on the rows it finds and not on the count. The state is
    // written again because the first guide has moved on from it.
    preferences.setString(QStringLiteral("property_setup_v1_owner-1_owner-1"),
        QStringLiteral(R"({"plan":{"multiple":true},"step":2,"rootId":"site-1","attempted":true})"));
    SetupGuideController none(preferences, session, workspace.reads());
    runTask(none.recoverSavedRoom());
    EXPECT_EQ(none.step(), 2);
    EXPECT_FALSE(none.roomId().has_value());
    EXPECT_EQ(none.messageKey(), QStringLiteral("setupCreationRecovery"));
    EXPECT_FALSE(none.busy());
}

// The room has a tenant, so an answer that was accepted would move the guide from 3 to 4. A saved
// step of 3 therefore shows that the answer was dropped.
TEST_F(SetupGuideChecksTest, AnAnswerAfterTheGuideClosedOrTheAccountChangedIsDropped)
{
    workspace.add(QStringLiteral("room-1"), QStringLiteral("room")).directTenantCount = 1;
    workspace.delay = 30ms;
    {
        auto guide = guideAt(3);
        auto check = guide->checkTask();
        // Destroys the guide while its check is still waiting. The task is then run to its end and
        // must not touch the guide that is gone.
        guide.reset();
        runTask(std::move(check));
    }
    EXPECT_EQ(SetupGuideController(preferences, session).step(), 3);

    auto guide = guideAt(3);
    auto check = guide->checkTask();
    session.updateUser(leasetest::landlord(QStringLiteral("owner-2")));
    // The answer belongs to the account that asked, so after the switch it counts as not done.
    // busy still has to be cleared, or the guide would refuse further steps.
    EXPECT_FALSE(runTask(std::move(check)));
    EXPECT_FALSE(guide->busy());
    // The saved guide is kept under the user's id, so the test returns to owner-1 to read the
    // state in which the check began.
    session.updateUser(leasetest::landlord(QStringLiteral("owner-1")));
    EXPECT_EQ(SetupGuideController(preferences, session).step(), 3);
}

// The guide resumed on a saved room shows the shapes of its pane under a shimmer while it checks the
// room is still there, and the room's workspace only once it is (no workspace of a room gone).
TEST_F(SetupGuideChecksTest, AResumedGuideShimmersWhileItChecksItsSavedRoom)
{
    workspace.add(QStringLiteral("room-1"), QStringLiteral("room"));
    // Only the saved state matters here: this guide is gone at the end of the line, and the page
    // resumes from the preferences.
    guideAt(3)->save();
    // Long enough for the checks on the shimmer to run before the read answers. When pictures of
    // the screen are written the delay grows to 12 seconds, still within the 20 that waitUntil
    // allows below.
    workspace.delay = std::chrono::milliseconds(screensFolder().isEmpty() ? 300 : 12000);
    propfakes::FakePropertyRepository repository;
    propfakes::NoRecords records;
    core::DataChangeNotifier notifier;
    catalogue::PropertyBloc bloc {repository, session, notifier};
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    // environment is given as the context object, so both connections end with it and the lambdas
    // do not use it after it is destroyed.
    QObject::connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, &environment,
        [&] { environment.setTheme(core::KitTheme::current()); });
    QObject::connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, &environment,
        [&] { emit environment.textsChanged(); });
    QStringList workspaces;
    // Stands in for the room's real workspace and notes each id it is asked for. An empty list
    // therefore means that the page has not opened a room yet. The widget belongs to the parent it
    // is given.
    properties::SetupGuideServices services {session, preferences, workspace.reads(), bloc, records,
        [&](const QString &id, core::PropertyType, int, QWidget *parent) {
            workspaces << id;
            auto *shown = new QWidget(parent);
            shown->setObjectName(QStringLiteral("room-workspace"));
            return shown;
        }};
    properties::PropertySetupGuide page(services, router.context());
    page.resize(1280, 720);
    page.show();
    drainEvents();
    // Looks the widget up on each call, since the page may replace its pane in between. A skeleton
    // that exists but is hidden counts as absent.
    const auto skeleton = [&] {
        auto *found = page.findChild<QWidget *>(QStringLiteral("setup-pane-skeleton"));
        return found && found->isVisible() ? found : nullptr;
    };
    ASSERT_NE(skeleton(), nullptr);
    EXPECT_EQ(skeleton()->accessibleName(), SlangUtils::tr(QStringLiteral("loadingContent")));
    // The saved room is known from the start, yet its workspace must not open before the read has
    // confirmed the room; otherwise a deleted room would be shown for a moment.
    EXPECT_TRUE(workspaces.isEmpty());
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(page, QStringLiteral("setup-guide-checking-room")).isEmpty());
    }
    ASSERT_TRUE(waitUntil([&] { return !workspaces.isEmpty(); }, 20s));
    // Opened exactly once, for the saved room. The shimmer is gone by then, and the guide is still
    // on the step it was saved at.
    EXPECT_EQ(workspaces, QStringList {"room-1"});
    EXPECT_EQ(skeleton(), nullptr);
    EXPECT_EQ(page.controller()->step(), 3);
}

} // namespace setupchecktest
