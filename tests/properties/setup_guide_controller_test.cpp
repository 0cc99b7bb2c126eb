// The guided setup's progress: what it keeps between runs, how it reads a damaged document, and
// that it writes nothing for an account it was not made for.

#include "core/preferences_store.h"
#include "core/session/user_session.h"
#include "features/properties/presentation/pages/setup/setup_guide_controller.h"
#include "lease/lease_fixture.h"

#include <gtest/gtest.h>

namespace setupguidetest {

using properties::SetupBuildingDraft;
using properties::SetupGuideController;
using properties::SetupStructurePlan;

class SetupGuideControllerTest : public ::testing::Test {
protected:
    // The session has its account before a test body builds a controller, so the guide is tied to
    // owner-1 from construction.
    SetupGuideControllerTest() { session.updateUser(leasetest::landlord(QStringLiteral("owner-1"))); }

    // Spelled out by hand so that a test can plant or look up the stored document without going
    // through the controller.
    QString progressKey() const { return QStringLiteral("property_setup_v1_owner-1_owner-1"); }

    core::InMemoryPreferencesStore preferences;
    core::UserSession session;
};

TEST_F(SetupGuideControllerTest, ProgressIsKeptBetweenRunsWithTheSeenFlag)
{
    {
        // The inner scope destroys this guide before the second one is built, so whatever the
        // second one shows must have come through the preferences.
        SetupGuideController guide(preferences, session);
        SetupStructurePlan plan;
        plan.buildings = {SetupBuildingDraft {.name = QStringLiteral("Tower A"), .floors = 3, .rooms = 4}};
        guide.setPlan(plan);
        properties::PropertyModel room;
        room.propertyId = QStringLiteral("room-7");
        room.propertyType = QStringLiteral("room");
        guide.useProperty(room);
        EXPECT_EQ(guide.step(), 3);
        EXPECT_EQ(guide.stepNumber(), 3);
    }
    EXPECT_EQ(preferences.getString(
                  SetupGuideController::seenKey(QStringLiteral("owner-1"), QStringLiteral("owner-1"))),
        QStringLiteral("true"));
    SetupGuideController again(preferences, session);
    EXPECT_EQ(again.step(), 3);
    EXPECT_EQ(again.roomId(), QStringLiteral("room-7"));
    EXPECT_EQ(again.plan().buildings.front().name, QStringLiteral("Tower A"));
    // 3 floors with 4 rooms each give 12 rooms; the 16 properties are 4 more, which fits the 3
    // floors and the building itself.
    EXPECT_EQ(again.plan().roomCount(), 12);
    EXPECT_EQ(again.plan().propertyCount(), 16);
}

TEST_F(SetupGuideControllerTest, AStoredDocumentIsReadUpToItsFirstDamagedMember)
{
    struct Case {
        const char *text;
        int step;
        std::optional<QString> room;
        int floors;
    };
    // Out-of-range numbers are not damage: 99 floors become 60 and step 9 becomes 7. A step of 1.7
    // ends at 0 and the room after it is still read. A member of the wrong type stops the reading,
    // so a bad roomId leaves step 4 standing, while a bad plan also loses step 5.
    const Case cases[] = {
        {R"({"plan":{"buildings":[{"floors":99}]},"step":9,"roomId":"r"})", 7, QStringLiteral("r"), 60},
        {R"({"step":1.7,"roomId":"r"})", 0, QStringLiteral("r"), 1},
        {R"({"step":4,"roomId":5})", 4, std::nullopt, 1},
        {R"({"plan":{"buildings":[{"floors":"two"}]},"step":5})", 0, std::nullopt, 1},
        {R"({"plan":"none","step":5})", 0, std::nullopt, 1},
        {"not json", 0, std::nullopt, 1},
    };
    for (const Case &c : cases) {
        // The document must be stored before the guide is constructed, because the state is
        // checked straight after construction with no load call between.
        preferences.setString(progressKey(), QString::fromUtf8(c.text));
        SetupGuideController guide(preferences, session);
        EXPECT_EQ(guide.step(), c.step) << c.text;
        EXPECT_EQ(guide.roomId(), c.room) << c.text;
        EXPECT_EQ(guide.plan().buildings.front().floors, c.floors) << c.text;
    }
}

TEST_F(SetupGuideControllerTest, AnotherAccountChangesNothing)
{
    SetupGuideController guide(preferences, session);
    // The guide was made for owner-1, so after this switch go(6) must neither move the step nor
    // write under the first account's key.
    session.updateUser(leasetest::landlord(QStringLiteral("owner-2")));
    EXPECT_FALSE(guide.current());
    guide.go(6);
    EXPECT_EQ(guide.step(), 0);
    EXPECT_FALSE(preferences.getString(progressKey()).has_value());
}

TEST_F(SetupGuideControllerTest, StepOneIsTheWelcomeAndABulkCreationLeadsToChoosingARoom)
{
    SetupGuideController guide(preferences, session);
    // Step 0 is shown as number 1, so asking for step 1 lands on 0; from step 2 on, the step and
    // its shown number agree.
    guide.go(1);
    EXPECT_EQ(guide.step(), 0);
    EXPECT_EQ(guide.stepNumber(), 1);
    guide.sharedPropertiesCreated();
    EXPECT_EQ(guide.step(), 2);
    EXPECT_EQ(guide.stepNumber(), 2);
    // Creating in bulk names no single room, so the guide stops at step 2, whereas useProperty
    // with a room went straight to step 3.
    EXPECT_FALSE(guide.roomId().has_value());
}

} // namespace setupguidetest
