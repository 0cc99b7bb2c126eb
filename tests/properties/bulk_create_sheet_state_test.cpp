/*
 * Exercises the state behind a bulk-create sheet without any widgets. The first test follows one
 * request through its life: create() hands out a single event, onState() is fed the replies, and a
 * failure locks the sheet. The second checks which level and parent combinations may create. The
 * last two work on building groups, where a group either carries its own site text or points by
 * index at another group, so names and sites have to be resolved across the whole list.
 */
#include "features/properties/presentation/pages/create/bulk_create_sheet_state.h"

#include <gtest/gtest.h>

using properties::BulkCreateSheetState;

TEST(BulkCreateSheetState, OneRequestAtATimeAndNoneAfterAFailure)
{
    BulkCreateSheetState sheet(core::PropertyType::building, QStringLiteral("b1"));
    EXPECT_FALSE(sheet.canCreate()); // nothing to add yet
    sheet.floors = 3;
    sheet.basements = 2;
    sheet.roomsPerFloor = 4;
    sheet.updateRoomsPerLevel();
    // Levels run from the deepest basement up: the two basements get 0 rooms and the three floors
    // get 4 each.
    EXPECT_EQ(sheet.roomsPerLevel, (QList<int> {0, 0, 4, 4, 4}));
    const auto first = sheet.create();
    // Must stop the test here, since the lines below dereference the optional and read the
    // variant.
    ASSERT_TRUE(first);
    ASSERT_TRUE(std::holds_alternative<catalogue::PropertyBulkCreateFloors>(*first));
    EXPECT_EQ(std::get<catalogue::PropertyBulkCreateFloors>(*first).scope, sheet.scope());
    EXPECT_FALSE(sheet.create()); // pressed twice: one event

    // An error of another screen, even in the catalogue's shared scope, does not free Create.
    EXPECT_EQ(
        sheet.onState(catalogue::PropertyError {QStringLiteral("other"), QStringLiteral("main_catalogue")}),
        BulkCreateSheetState::Outcome::none);
    // The scope matches this time, but the operation is an update, so the pending creation stays
    // open.
    EXPECT_EQ(sheet.onState(
                  catalogue::PropertyOperationDone {core::OperationType::update, {}, {}, {}, sheet.scope()}),
        BulkCreateSheetState::Outcome::none);
    EXPECT_TRUE(sheet.isCreating());
    EXPECT_FALSE(sheet.create());

    // Its own failure may have stored part of the levels: nothing more is sent from this sheet.
    QString message;
    // Only an error carrying the sheet's own scope ends the request; its text is passed out
    // through the pointer.
    EXPECT_EQ(sheet.onState(catalogue::PropertyError {QStringLiteral("Account changed. Creation stopped."),
                                sheet.scope()},
                  &message),
        BulkCreateSheetState::Outcome::failed);
    EXPECT_EQ(message, QStringLiteral("Account changed. Creation stopped."));
    EXPECT_TRUE(sheet.isLocked());
    EXPECT_FALSE(sheet.canCreate());
    EXPECT_FALSE(sheet.create());
}

TEST(BulkCreateSheetState, WhatEachLevelMayCreate)
{
    struct Case {
        core::PropertyType level;
        std::optional<QString> parent;
        std::function<void(BulkCreateSheetState &)> setUp;
        bool can;
    };
    // A floor needs both a parent and a room count, a room can create nothing even with both, and
    // a site passes with its defaults.
    const Case cases[] = {
        {core::PropertyType::floor, QStringLiteral("f1"), [](auto &) {}, false},
        {core::PropertyType::floor, QStringLiteral("f1"), [](auto &s) { s.rooms = 3; }, true},
        {core::PropertyType::floor, std::nullopt, [](auto &s) { s.rooms = 3; }, false},
        {core::PropertyType::room, QStringLiteral("r1"), [](auto &s) { s.rooms = 3; }, false},
        {core::PropertyType::site, std::nullopt, [](auto &) {}, true},
    };
    for (const Case &c : cases) {
        BulkCreateSheetState sheet(c.level, c.parent);
        c.setUp(sheet);
        EXPECT_EQ(sheet.canCreate(), c.can) << int(c.level);
    }
}

TEST(BulkCreateSheetState, BuildingGroupsKeepTheirLevelsAndNames)
{
    BulkCreateSheetState sheet(core::PropertyType::site, std::nullopt);
    auto &g = sheet.groups[0];
    g.site = QStringLiteral(" Bole ");
    g.name = QStringLiteral("Tower A");
    g.rooms = 4;
    g.layout(3, 2);
    EXPECT_EQ(g.counts(), (QList<int> {4, 4, 4, 4, 4}));
    g.equalRooms = false;
    // With equalRooms off these stored counts apply: 1 and 2 are the basements, 3, 4 and 5 the
    // floors.
    g.roomCounts = {1, 2, 3, 4, 5};
    // An empty optional leaves that number as it is. The new floor is appended with the group's
    // rooms value, 4.
    g.layout(4, std::nullopt); // a floor on top
    EXPECT_EQ(g.roomCounts, (QList<int> {1, 2, 3, 4, 5, 4}));
    // Basements sit at the front, so going from two to one drops the leading 1 and keeps the other
    // counts with their levels.
    g.layout(std::nullopt, 1); // the deepest basement goes
    EXPECT_EQ(g.roomCounts, (QList<int> {2, 3, 4, 5, 4}));

    BulkCreateSheetState::Group second;
    second.reuses = 0;
    second.name = QStringLiteral(" tower a ");
    // Appending may move the list's storage, so the reference g must not be used from here on.
    sheet.groups << second;
    EXPECT_EQ(sheet.effectiveSite(1), QStringLiteral("Bole"));
    // Names are compared trimmed and without regard to case, so " tower a " clashes with "Tower A"
    // once both groups resolve to Bole.
    EXPECT_EQ(sheet.nameError(0), QStringLiteral("Use a different name for each building in this site."));
    EXPECT_FALSE(sheet.create()); // refused before anything is sent
    sheet.groups[1].reuses.reset();
    // With a site of its own, the second group may keep the same building name.
    sheet.groups[1].site = QStringLiteral("Kazanchis");
    EXPECT_FALSE(sheet.nameError(1));
    sheet.groups[1].name = QStringLiteral("   ");
    EXPECT_EQ(sheet.nameError(1), QStringLiteral("Property name is required"));
}

TEST(BulkCreateSheetState, AGroupTakesAnEarlierSiteOnceOneIsNamed)
{
    BulkCreateSheetState sheet(core::PropertyType::site, std::nullopt);
    sheet.groups = QList<BulkCreateSheetState::Group>(5);
    EXPECT_FALSE(sheet.canReuseSite(1)) << "no earlier site yet";
    const QStringList sites {QStringLiteral(""), QStringLiteral("Bole"), QStringLiteral(" bole "),
        QStringLiteral("Kazanchis"), QStringLiteral("Piassa")};
    for (int i = 0; i < sites.size(); ++i)
        sheet.groups[i].site = sites[i];
    EXPECT_FALSE(sheet.canReuseSite(0));
    EXPECT_FALSE(sheet.canReuseSite(1)) << "the group before it is standalone";
    EXPECT_TRUE(sheet.canReuseSite(2));

    sheet.setReuseSite(4, true);
    // Group 0 is blank, so the search settles on index 1.
    EXPECT_EQ(sheet.groups[4].reuses, 1) << "the first earlier group with a site";
    EXPECT_EQ(sheet.effectiveSite(4), QStringLiteral("Bole"));
    // Each distinct site once; the blank and the same site in other letters are left out.
    EXPECT_EQ(sheet.siteChoices(4), (QList<int> {1, 3}));
    sheet.groups[4].reuses = 3;
    EXPECT_EQ(sheet.siteChoices(4), (QList<int> {1, 3}));
    EXPECT_EQ(sheet.effectiveSite(4), QStringLiteral("Kazanchis"));
    // Through a chain: a group taking a reusing group's site follows it to the end.
    sheet.setReuseSite(3, true);
    EXPECT_EQ(sheet.effectiveSite(4), QStringLiteral("Bole"));
    // Groups 3 and 4 now resolve to Bole, " bole " counts as the same site, and the blank group
    // adds none.
    EXPECT_EQ(sheet.batch().siteCount(), 1);

    sheet.setReuseSite(4, false);
    EXPECT_EQ(sheet.effectiveSite(4), QStringLiteral("Piassa")) << "its own text again";

    BulkCreateSheetState under(core::PropertyType::site, QStringLiteral("s1"));
    under.groups = QList<BulkCreateSheetState::Group>(2);
    under.groups[0].site = QStringLiteral("Bole");
    EXPECT_FALSE(under.canReuseSite(1)) << "every building goes under the sheet's site";
}
