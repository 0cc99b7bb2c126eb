/*
 * Drives the bulk creation sheet and the screens around it with real key presses and mouse clicks,
 * then checks both what the widgets show and which rows were stored. A typical test seeds parent
 * rows with addProperty, opens a BulkCreateSheet on the fixture's m_bloc, moves counters with
 * slide, presses Create and waits for onCreated before it reads stored(). Widgets are addressed by
 * object name: a sheet under an existing building or floor uses the index -1, while the building
 * groups of a site sheet count from 0. A change can redraw the sheet, so lookups are repeated
 * after events have run instead of keeping old pointers. The later tests enter through the add
 * choices in a window, and put an ad or a navigation shell of their own behind the sheet.
 */
#include "properties/property_form_fixture.h"

#include "core/kit/crafted_toast.h"
#include "core/session/user_session.h"
#include "features/ads/presentation/widgets/interstitial_ad_viewer.h"
#include "shared/navigation_service.h"

#include <QAccessible>

using namespace properties;
using namespace formtest;
using Field = PropertyFormState::Field;

// Takes each counter to both ends of its range first, then stores a small layout, so the same
// sheet shows that it refuses an empty plan and accepts a filled one.
TEST_F(PropertyFormSheetTest, BulkCountersStayWithinTheirBoundsThenAGoodLayoutIsStored)
{
    addProperty(QStringLiteral("s1"), QStringLiteral("site"), std::nullopt);
    addProperty(QStringLiteral("b1"), QStringLiteral("building"), QStringLiteral("s1"));
    BulkCreateSheet sheet(*m_bloc, core::PropertyType::building, QStringLiteral("b1"));
    sheet.resize(480, 700);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    bool created = false;
    sheet.onCreated = [&] { created = true; };
    // The snapshot is taken after the two parents are seeded, so any difference later can come
    // from the click on Create alone.
    const auto before = allTables();
    // Nothing to add yet: Create has no action and writes nothing.
    click(&sheet, QStringLiteral("bulkCreate"));
    drainEvents();
    EXPECT_FALSE(sheet.findChild<PropertyActionButton *>(QStringLiteral("bulkCreate"))->options().enabled);
    EXPECT_EQ(allTables(), before);

    // The expected limits per counter. The same caption serves as the slider's accessible name and
    // as the first part of the visible label, for example "Floors: 20" at the maximum.
    const struct {
        const char *name;
        int maximum;
        const char *caption;
    } counters[] = {
        {"bulk_floor_-1", 20, "Floors"},
        {"bulk_basement_-1", 5, "Basements"},
        {"bulk_room_-1", 50, "Rooms per floor"},
    };
    for (const auto &c : counters) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        auto *counter = sheet.findChild<BulkCounter *>(name);
        ASSERT_NE(counter, nullptr);
        EXPECT_EQ(counter->slider()->accessibleName(), QString::fromLatin1(c.caption));
        EXPECT_FALSE(counter->decreaseButton()->isEnabled()) << "at 0";
        EXPECT_TRUE(counter->increaseButton()->isEnabled());
        // End takes the slider to its maximum, where the increase button stops.
        counter->slider()->setFocus();
        QTest::keyClick(counter->slider(), Qt::Key_End);
        drainEvents();
        // Found again because the new count may have redrawn the sheet, which would leave the
        // earlier pointer on a widget that is going away.
        counter = sheet.findChild<BulkCounter *>(name);
        EXPECT_EQ(counter->value(), c.maximum);
        EXPECT_EQ(counter->findChild<QLabel *>(QStringLiteral("caption"))->text(),
            QStringLiteral("%1: %2").arg(QString::fromLatin1(c.caption)).arg(c.maximum));
        EXPECT_FALSE(counter->increaseButton()->isEnabled());
        // Two ways to push past the end, a click on the disabled button and one more arrow key.
        // Neither may move the value, so the floors counter has to stay at 20.
        QTest::mouseClick(counter->increaseButton(), Qt::LeftButton);
        QTest::keyClick(counter->slider(), Qt::Key_Right);
        drainEvents();
        counter = sheet.findChild<BulkCounter *>(name);
        EXPECT_EQ(counter->value(), c.maximum);
        // The way back has to work from the limit: 20 floors become 19, 5 basements 4, and 50
        // rooms 49.
        QTest::mouseClick(counter->decreaseButton(), Qt::LeftButton);
        drainEvents();
        EXPECT_EQ(countOf(sheet, name), c.maximum - 1);
        // Back to 0, so that this counter adds nothing to the layout built below. A leftover
        // basement would change the total of 8.
        slide(sheet, name, 0);
    }

    // Two floors with three rooms each make 2 × 3 = 6 rooms, and 2 floors + 6 rooms give the total
    // of 8 that the summary must show.
    slide(sheet, QStringLiteral("bulk_floor_-1"), 2);
    slide(sheet, QStringLiteral("bulk_room_-1"), 3);
    // A narrow sheet shows its summary only when asked, pinned above the form.
    EXPECT_FALSE(sheet.showSummary());
    // Searched by type without a name, so no summary of either placement may exist yet.
    EXPECT_EQ(sheet.findChild<properties::PropertyCreationSummary *>(), nullptr);
    sheet.setSummaryVisibility(true);
    drainEvents();
    auto *pinned
        = sheet.findChild<properties::PropertyCreationSummary *>(QStringLiteral("bulkPinnedSummary"));
    ASSERT_NE(pinned, nullptr);
    EXPECT_EQ(pinned->findChild<QLabel *>(QStringLiteral("summaryTotal"))->text(), QStringLiteral("8"));
    EXPECT_EQ(pinned->values().floors, 2);
    EXPECT_EQ(pinned->values().rooms, 6);
    click(&sheet, QStringLiteral("bulkCreate"));
    // Creation finishes on a later turn of the event loop. The rows are read after the callback
    // has run, otherwise the counts could be taken halfway.
    ASSERT_TRUE(waitUntil([&] { return created; }));
    int floorsStored = 0, roomsStored = 0;
    for (const auto &row : stored()) {
        // Each comparison adds 1 or 0, so one pass over the rows counts both types.
        floorsStored += row.propertyType == core::PropertyType::floor;
        roomsStored += row.propertyType == core::PropertyType::room;
    }
    EXPECT_EQ(floorsStored, 2);
    EXPECT_EQ(roomsStored, 6);
}

// Follows a layout from equal room counts to a count per level, adds a floor while in that mode,
// and then checks in the stored rows that each room hangs under the level it was entered for.
TEST_F(PropertyFormSheetTest, CustomRoomCountsGiveEachNewLevelItsOwnRooms)
{
    addProperty(QStringLiteral("b1"), QStringLiteral("building"), std::nullopt);
    BulkCreateSheet sheet(*m_bloc, core::PropertyType::building, QStringLiteral("b1"));
    sheet.resize(480, 900);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    bool created = false;
    sheet.onCreated = [&] { created = true; };
    // Looks the counter up on each call, since switching the mode or changing the floors replaces
    // the counters. A null result means that the sheet does not show that counter now.
    const auto counter = [&](const QString &name) { return sheet.findChild<BulkCounter *>(name); };
    slide(sheet, QStringLiteral("bulk_floor_-1"), 2);
    slide(sheet, QStringLiteral("bulk_basement_-1"), 1);
    slide(sheet, QStringLiteral("bulk_room_-1"), 4);
    click(&sheet, QStringLiteral("bulk_custom_-1"));
    drainEvents();
    ASSERT_EQ(counter(QStringLiteral("bulk_room_-1")), nullptr) << "one count per level instead";
    // Each level under its name, starting from the equal counts (a basement holds none by default).
    QStringList captions;
    QList<int> values;
    // One basement and two floors make three levels, numbered from the lowest up: 0 is the
    // basement, 1 the ground floor and 2 the first floor.
    for (int i = 0; i < 3; ++i) {
        auto *c = counter(QStringLiteral("bulk_level_-1_%1").arg(i));
        ASSERT_NE(c, nullptr) << i;
        captions << c->slider()->accessibleName();
        values << c->value();
    }
    EXPECT_EQ(captions, (QStringList {"Basement Floor 1", "Ground Floor", "1st Floor"}));
    // The equal count of 4 is carried to the two floors, while the basement starts at 0.
    EXPECT_EQ(values, (QList<int> {0, 4, 4}));
    slide(sheet, QStringLiteral("bulk_level_-1_0"), 1);
    slide(sheet, QStringLiteral("bulk_level_-1_2"), 3);
    // A third floor adds its level; the floors counter keeps the focus through the rebuild.
    slide(sheet, QStringLiteral("bulk_floor_-1"), 3);
    // With three floors and one basement the levels run from 0 to 3, so the appearance of index 3
    // shows that the rebuild is done.
    ASSERT_TRUE(waitUntil([&] { return counter(QStringLiteral("bulk_level_-1_3")) != nullptr; }));
    EXPECT_TRUE(counter(QStringLiteral("bulk_floor_-1"))->slider()->hasFocus());
    EXPECT_EQ(
        counter(QStringLiteral("bulk_level_-1_3"))->slider()->accessibleName(), QStringLiteral("2nd Floor"));
    // All four levels are set outright, so the expected numbers do not depend on what the rebuild
    // kept: 1 + 2 + 3 + 0 = 6 rooms.
    slide(sheet, QStringLiteral("bulk_level_-1_0"), 1);
    slide(sheet, QStringLiteral("bulk_level_-1_1"), 2);
    slide(sheet, QStringLiteral("bulk_level_-1_2"), 3);
    slide(sheet, QStringLiteral("bulk_level_-1_3"), 0);
    EXPECT_EQ(sheet.summaryValues().rooms, 6);
    click(&sheet, QStringLiteral("bulkCreate"));
    ASSERT_TRUE(waitUntil([&] { return created; }));
    // A room row knows its parent by id alone. This map turns that id into the level's name, so
    // the rooms can be counted per name.
    QHash<QString, QString> nameOf;
    for (const auto &row : stored())
        nameOf.insert(row.propertyId.value_or(QString()), row.propertyName);
    // A level gets its key when its first room is counted, so a level without rooms is absent from
    // the map. Four levels of which one is empty leave three keys.
    QMap<QString, int> roomsUnder;
    for (const auto &row : stored())
        if (row.propertyType == core::PropertyType::room)
            ++roomsUnder[nameOf.value(row.parentId.value_or(QString()))];
    EXPECT_EQ(roomsUnder.size(), 3) << "the top floor holds none";
    EXPECT_EQ(roomsUnder.value(QStringLiteral("Ground Floor")), 2);
    EXPECT_EQ(roomsUnder.value(QStringLiteral("1st Floor")), 3);
    // With the two named floors taken out, the one entry left must be the basement with its single
    // room. This way the check does not depend on the name the basement is stored under.
    roomsUnder.remove(QStringLiteral("Ground Floor"));
    roomsUnder.remove(QStringLiteral("1st Floor"));
    EXPECT_EQ(roomsUnder.values(), QList<int> {1}) << "the basement";
}

// Equal or Custom is one segmented choice: each segment is named, the arrows move the choice and
// the sheet follows it.
TEST_F(PropertyFormSheetTest, TheRoomCountChoiceIsOneSegmentedControlTheArrowsMove)
{
    // Two floors are set below because the level counters that Custom brings need levels to stand
    // for.
    addProperty(QStringLiteral("b1"), QStringLiteral("building"), std::nullopt);
    BulkCreateSheet sheet(*m_bloc, core::PropertyType::building, QStringLiteral("b1"));
    sheet.resize(480, 900);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    slide(sheet, QStringLiteral("bulk_floor_-1"), 2);
    // The visible one: the sheet drawn before may wait for its deletion, the one drawn anew shows on
    // a later turn.
    const auto segment = [&](const char *name) {
        for (auto *button : sheet.findChildren<QAbstractButton *>(QString::fromLatin1(name)))
            if (button->isVisible())
                return button;
        // The cast gives both returns of the lambda the same type. A bare nullptr would have its
        // own type, and the return type could not be deduced.
        return static_cast<QAbstractButton *>(nullptr);
    };
    // Has to succeed before segment's result is dereferenced, because segment returns null while
    // the redrawn control is not visible yet.
    const auto shown = [&](const char *name) { return waitUntil([&] { return segment(name) != nullptr; }); };
    ASSERT_TRUE(shown("bulk_equal_-1"));
    ASSERT_TRUE(shown("bulk_custom_-1"));
    EXPECT_EQ(segment("bulk_equal_-1")->accessibleName(), QStringLiteral("Equal"));
    EXPECT_EQ(segment("bulk_custom_-1")->accessibleName(), QStringLiteral("Custom"));
    EXPECT_TRUE(segment("bulk_equal_-1")->isChecked());
    // A shared parent shows that the two buttons belong to one control and are not two separate
    // choices.
    EXPECT_EQ(segment("bulk_equal_-1")->parentWidget(), segment("bulk_custom_-1")->parentWidget());
    // A widget has the keyboard focus only in the active window, so without this step the focus
    // checks below would fail for a reason outside the sheet.
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    segment("bulk_equal_-1")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(segment("bulk_equal_-1"), Qt::Key_Right);
    // The counter of level 0 exists in the Custom mode alone, so it tells that the arrow key moved
    // the choice and that the sheet was redrawn to match.
    ASSERT_TRUE(waitUntil([&] { return sheet.findChild<BulkCounter *>(QStringLiteral("bulk_level_-1_0")); }));
    EXPECT_EQ(sheet.findChild<BulkCounter *>(QStringLiteral("bulk_room_-1")), nullptr);
    ASSERT_TRUE(shown("bulk_custom_-1"));
    EXPECT_TRUE(segment("bulk_custom_-1")->isChecked());
    // Waited for instead of checked once, because the segment that had the focus is replaced in
    // the rebuild and the new one may receive it on a later turn.
    EXPECT_TRUE(waitUntil([&] {
        auto *custom = segment("bulk_custom_-1");
        return custom && custom->hasFocus();
    })) << "the focus stays on the choice over the rebuild";
    // The way back: Left returns to Equal, and the single counter of rooms per floor takes the
    // place of the level counters.
    QTest::keyClick(segment("bulk_custom_-1"), Qt::Key_Left);
    ASSERT_TRUE(waitUntil([&] { return sheet.findChild<BulkCounter *>(QStringLiteral("bulk_room_-1")); }));
    ASSERT_TRUE(shown("bulk_equal_-1"));
    EXPECT_TRUE(segment("bulk_equal_-1")->isChecked());
}

// The value stands over the handle while the slider is held or moved by keys, and goes with it.
TEST(BulkCounter, ShowsItsValueOverTheHandleWhileMoved)
{
    // Caption, maximum and starting value. From 3, one press of Right gives the 4 expected below.
    BulkCounter counter(QStringLiteral("Floors"), 20, 3);
    counter.resize(320, 80);
    counter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&counter));
    // The counter stands alone here with no sheet to rebuild it, so the same label can be watched
    // through the whole test.
    QLabel *bubble = counter.valueBubble();
    EXPECT_FALSE(bubble->isVisible());
    counter.slider()->setFocus();
    QTest::keyClick(counter.slider(), Qt::Key_Right);
    EXPECT_EQ(counter.value(), 4);
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_EQ(bubble->text(), QStringLiteral("4"));
    // The bubble's place at 4 is kept as a reference: at 20 its centre must lie further right,
    // which shows that it follows the handle.
    const int at4 = bubble->geometry().center().x();
    QTest::keyClick(counter.slider(), Qt::Key_End);
    EXPECT_EQ(bubble->text(), QStringLiteral("20"));
    EXPECT_GT(bubble->geometry().center().x(), at4);
    EXPECT_LE(bubble->geometry().right(), counter.width()) << "kept inside the counter";
    EXPECT_LT(bubble->geometry().bottom(), counter.slider()->geometry().center().y()) << "above the handle";
    // After a key press there is no release to end the display, so the bubble has to go by itself.
    // The wait gives it up to five seconds.
    ASSERT_TRUE(waitUntil([&] { return !bubble->isVisible(); }, std::chrono::seconds(5)));

    // Held with the mouse: shown until released.
    // At 20 the handle stands at the slider's far end.
    const QPoint press(counter.slider()->width() - 4, counter.slider()->height() / 2);
    // The press lands on the handle, not on the empty groove, so it starts a drag and leaves the
    // value where it is.
    QTest::mousePress(counter.slider(), Qt::LeftButton, {}, press);
    EXPECT_TRUE(counter.isDragging());
    EXPECT_TRUE(bubble->isVisible());
    // Pictures are written only when a folder for them is set. Otherwise the test goes on with the
    // release alone.
    if (!screensFolder().isEmpty()) {
        EXPECT_EQ(writeScreens(counter, QStringLiteral("bulk-counter-held")).size(), 8);
    }
    // Unlike after a key press, the bubble must be gone at once, so this is checked without
    // waiting.
    QTest::mouseRelease(counter.slider(), Qt::LeftButton, {}, press);
    EXPECT_FALSE(bubble->isVisible());
}

TEST_F(PropertyFormSheetTest, ABuildingGroupIsRemovedAndTheOthersKeepWhatWasTyped)
{
    // A site sheet without a parent starts with one building group, whose fields carry the index
    // 0.
    BulkCreateSheet sheet(*m_bloc, core::PropertyType::site, std::nullopt);
    sheet.resize(1280, 720);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    const auto field
        = [&](const QString &name) { return sheet.findChild<core::CraftedTextFormField *>(name); };
    // Types like a user: the old text is selected first so that the keys replace it. A failed
    // ASSERT in here leaves the lambda and not the test, so the test goes on and may report
    // further failures.
    const auto set = [&](const QString &name, const QString &text) {
        auto *f = field(name);
        ASSERT_NE(f, nullptr) << name.toStdString();
        f->effectiveController()->selectAll();
        QTest::keyClicks(f->effectiveController(), text);
    };
    EXPECT_EQ(sheet.findChild<QWidget *>(QStringLiteral("bulk-remove-0")), nullptr) << "one group stays";
    set(QStringLiteral("bulk_name_0"), QStringLiteral("Tower A"));
    for (const char *name : {"Tower B", "Tower C"}) {
        click(&sheet, QStringLiteral("bulk-add-group"));
        // The new group is the last one, so its index is the size less one: the first added group
        // fills bulk_name_1, the second bulk_name_2.
        drainEvents();
        set(QStringLiteral("bulk_name_%1").arg(sheet.state().groups.size() - 1), QString::fromLatin1(name));
    }
    // Gives Tower C a floor count of its own, so the removal below can show that counters move
    // along with the text fields.
    slide(sheet, QStringLiteral("bulk_floor_2"), 4);
    click(&sheet, QStringLiteral("bulk-remove-1"));
    drainEvents();
    ASSERT_EQ(sheet.state().groups.size(), 2);
    // With Tower B gone, the group after it moves up from index 2 to 1, and the object names
    // follow. Tower C and its 4 floors must now be found under 1.
    EXPECT_EQ(field(QStringLiteral("bulk_name_1"))->text(), QStringLiteral("Tower C"));
    EXPECT_EQ(countOf(sheet, QStringLiteral("bulk_floor_1")), 4);
    EXPECT_EQ(sheet.summaryValues().buildings, 2);
    // The same shift from the front: Tower C moves to index 0. As the last group left it loses its
    // remove button, since the sheet keeps at least one group.
    click(&sheet, QStringLiteral("bulk-remove-0"));
    drainEvents();
    ASSERT_EQ(sheet.state().groups.size(), 1);
    EXPECT_EQ(field(QStringLiteral("bulk_name_0"))->text(), QStringLiteral("Tower C"));
    EXPECT_EQ(sheet.findChild<QWidget *>(QStringLiteral("bulk-remove-0")), nullptr);
}

// A second building can share the site typed for the first. The link goes to the group and not to
// a copy of the name, so a later change of the name reaches both buildings.
TEST_F(PropertyFormSheetTest, ALaterBuildingTakesAnEarlierSiteFromTheDropdown)
{
    BulkCreateSheet sheet(*m_bloc, core::PropertyType::site, std::nullopt);
    sheet.resize(1280, 720);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    bool created = false;
    sheet.onCreated = [&] { created = true; };
    const auto set = [&](const QString &name, const QString &text) {
        auto *f = sheet.findChild<core::CraftedTextFormField *>(name);
        ASSERT_NE(f, nullptr) << name.toStdString();
        f->effectiveController()->selectAll();
        QTest::keyClicks(f->effectiveController(), text);
    };
    // Returns the current switch of a group, or null when the group has none. The switch is
    // replaced when the sheet is redrawn, so it is looked up each time.
    const auto reuse = [&](int group) {
        return sheet.findChild<core::AppPreferenceSwitch *>(QStringLiteral("bulk-reuse-site-%1").arg(group));
    };
    EXPECT_NE(sheet.findChild<QWidget *>(QStringLiteral("bulkIntroBanner")), nullptr);
    set(QStringLiteral("bulk_name_0"), QStringLiteral("Tower A"));
    click(&sheet, QStringLiteral("bulk-add-group"));
    drainEvents();
    EXPECT_EQ(reuse(0), nullptr) << "the first group has its own site";
    ASSERT_NE(reuse(1), nullptr);
    EXPECT_FALSE(reuse(1)->isEnabled()) << "no earlier site to take";

    set(QStringLiteral("bulk_site_0"), QStringLiteral("Bole"));
    set(QStringLiteral("bulk_name_1"), QStringLiteral("Tower B"));
    set(QStringLiteral("bulk_site_1"), QStringLiteral("Elsewhere"));
    // The switch becomes usable once the first group's site has a name. The change reaches it when
    // the pending events have run.
    drainEvents();
    ASSERT_TRUE(reuse(1)->isEnabled());
    // The number in the spoken name counts buildings from 1, so group index 1 reads as 2.
    EXPECT_EQ(reuse(1)->accessibleName(), QStringLiteral("Use a site already entered 2"));
    QTest::mouseClick(reuse(1), Qt::LeftButton);
    drainEvents();
    ASSERT_NE(reuse(1), nullptr);
    EXPECT_TRUE(reuse(1)->value());
    // Taking an earlier site replaces the text field with the dropdown, so a group shows one or
    // the other.
    EXPECT_EQ(sheet.findChild<core::CraftedTextFormField *>(QStringLiteral("bulk_site_1")), nullptr);
    auto *choice = sheet.findChild<core::CraftedDropdownField *>(QStringLiteral("bulk-site-choice-1"));
    ASSERT_NE(choice, nullptr);
    // The option's value is the index of the group that owns the site, here 0, and its label is
    // that group's site name. Group 1 itself is not offered.
    EXPECT_EQ(choice->optionList(), (QList<QVariant> {QVariant(0)}));
    EXPECT_EQ(choice->listLabel(QVariant(0)), QStringLiteral("Bole"));
    // A new name for the first site goes with the group that took it.
    set(QStringLiteral("bulk_site_0"), QStringLiteral("Piassa"));
    drainEvents();
    // Both buildings hang on one site, so it is counted once.
    EXPECT_EQ(sheet.summaryValues().sites, 1);
    click(&sheet, QStringLiteral("bulkCreate"));
    ASSERT_TRUE(waitUntil([&] { return created; }));
    // Parents are kept by name as optionals. A building that was not stored yields an empty
    // optional, which does not equal the site's id, so its absence fails the checks below.
    QMap<QString, std::optional<QString>> parents;
    QString siteId;
    for (const auto &row : stored()) {
        parents.insert(row.propertyName, row.parentId);
        if (row.propertyType == core::PropertyType::site) {
            EXPECT_EQ(row.propertyName, QStringLiteral("Piassa"));
            siteId = row.propertyId.value_or(QString());
        }
    }
    EXPECT_EQ(parents.value(QStringLiteral("Tower A")), siteId);
    EXPECT_EQ(parents.value(QStringLiteral("Tower B")), siteId);
    // The text typed into the second site field before the switch was turned on must not come back
    // as a property.
    EXPECT_FALSE(parents.contains(QStringLiteral("Elsewhere")));
}

// Forces a refusal, then checks that the sheet explains it, blocks another Create and offers a
// button that hands over to onReviewProperties.
TEST_F(PropertyFormSheetTest, AFailedBulkRequestLeavesTheWayToReviewWhatWasSaved)
{
    // A floor sheet pointed at a building: the controller refuses it.
    addProperty(QStringLiteral("b1"), QStringLiteral("building"), std::nullopt);
    BulkCreateSheet sheet(*m_bloc, core::PropertyType::floor, QStringLiteral("b1"));
    sheet.resize(480, 760);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    int reviewed = 0;
    sheet.onReviewProperties = [&] { ++reviewed; };
    slide(sheet, QStringLiteral("bulk_room_-1"), 3);
    // Checked before the request, so the button found later is known to come from the failure.
    EXPECT_EQ(sheet.findChild<QWidget *>(QStringLiteral("bulkReviewProperties")), nullptr);
    click(&sheet, QStringLiteral("bulkCreate"));
    ASSERT_TRUE(
        waitUntil([&] { return sheet.findChild<QWidget *>(QStringLiteral("bulkNotice")) != nullptr; }));
    auto *notice = sheet.findChild<LeaseNoticeBanner *>(QStringLiteral("bulkNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->showsMessage()) << "the reason stands under the warning";
    // After the failure Create has no action any more, so the same batch cannot be sent a second
    // time from this sheet.
    EXPECT_FALSE(sheet.findChild<PropertyActionButton *>(QStringLiteral("bulkCreate"))->options().enabled);
    auto *review = sheet.findChild<PropertyActionButton *>(QStringLiteral("bulkReviewProperties"));
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->options().label, QStringLiteral("Review Properties"));
    if (!screensFolder().isEmpty()) {
        EXPECT_EQ(writeScreens(sheet, QStringLiteral("property-bulk-sheet-recovery")).size(), 8);
    }
    click(&sheet, QStringLiteral("bulkReviewProperties"));
    // One press must give exactly one call, which is why the callback counts instead of setting a
    // flag.
    EXPECT_EQ(reviewed, 1);
}

TEST_F(PropertyFormSheetTest, TheBannerSaysWhatEachLevelCreates)
{
    const struct {
        core::PropertyType level;
        const char *text;
    } cases[] = {
        {core::PropertyType::site, "Quickly scaffold a new building, floors, and rooms."},
        {core::PropertyType::building, "Add floors and rooms under the current building."},
        {core::PropertyType::floor, "Create multiple rooms in a floor with one action."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BulkCreateSheet::subtitleFor(c.level), QString::fromUtf8(c.text));
    // A room is the lowest level and has nothing to create under it, so it has no subtitle. The
    // sheet made for it below must leave the banner out accordingly.
    EXPECT_FALSE(BulkCreateSheet::subtitleFor(core::PropertyType::room));
    BulkCreateSheet room(*m_bloc, core::PropertyType::room, QStringLiteral("r1"));
    EXPECT_EQ(room.findChild<QWidget *>(QStringLiteral("bulkIntroBanner")), nullptr);
}

TEST_F(PropertyFormSheetTest, EveryBulkFieldIsCaptionedWithWhatItHolds)
{
    addProperty(QStringLiteral("b1"), QStringLiteral("building"), std::nullopt);
    addProperty(QStringLiteral("f1"), QStringLiteral("floor"), QStringLiteral("b1"));
    // One sheet to open with the fields and counters expected in it, each given as an object name
    // and the text that belongs to it.
    struct Case {
        core::PropertyType level;
        std::optional<QString> parent;
        QList<std::pair<QString, QString>> fields; // object name, caption
        QList<std::pair<QString, QString>> counters; // object name, accessible name
    };
    // A site sheet names its widgets by group, starting at 0. A building or floor sheet has no
    // text fields and uses -1, and a floor sheet offers rooms alone, as it adds no levels.
    const QList<Case> cases {
        {core::PropertyType::site, std::nullopt,
            {{"bulk_site_0", "Site Name"}, {"bulk_name_0", "Building Name *"}},
            {{"bulk_floor_0", "Floors"}, {"bulk_basement_0", "Basements"},
                {"bulk_room_0", "Rooms per floor"}}},
        {core::PropertyType::building, QStringLiteral("b1"), {},
            {{"bulk_floor_-1", "Floors"}, {"bulk_basement_-1", "Basements"},
                {"bulk_room_-1", "Rooms per floor"}}},
        {core::PropertyType::floor, QStringLiteral("f1"), {}, {{"bulk_room_-1", "Rooms per floor"}}},
    };
    for (const Case &c : cases) {
        // A new sheet for each case, so the widgets of one level cannot answer the lookups of the
        // next.
        BulkCreateSheet sheet(*m_bloc, c.level, c.parent);
        sheet.resize(480, 700);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        for (const auto &[name, caption] : c.fields) {
            SCOPED_TRACE(name.toStdString());
            auto *field = sheet.findChild<core::CraftedTextFormField *>(name);
            ASSERT_NE(field, nullptr);
            // A filled field hides its hint: the caption above it says what it holds.
            auto *label = field->parentWidget()->findChild<QLabel *>(QStringLiteral("caption"));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), caption);
            EXPECT_TRUE(label->isVisible());
            // A screen reader reads the caption without the required mark.
            QString read = caption;
            read.remove(QStringLiteral(" *"));
            EXPECT_EQ(field->effectiveController()->accessibleName(), read);
        }
        for (const auto &[name, read] : c.counters) {
            SCOPED_TRACE(name.toStdString());
            auto *counter = sheet.findChild<BulkCounter *>(name);
            ASSERT_NE(counter, nullptr);
            // The visible caption carries the value, as in "Floors: 0". The slider's accessible
            // name leaves it out, and the two buttons put their verb in front of that same name.
            EXPECT_EQ(counter->findChild<QLabel *>(QStringLiteral("caption"))->text(),
                read + QStringLiteral(": 0"));
            EXPECT_EQ(counter->slider()->accessibleName(), read);
            EXPECT_EQ(counter->increaseButton()->accessibleName(), QStringLiteral("Increase ") + read);
            EXPECT_EQ(counter->decreaseButton()->accessibleName(), QStringLiteral("Decrease ") + read);
        }
    }
}

TEST_F(PropertyFormSheetTest, BulkScreens)
{
    // Makes pictures only, so without a folder to write to the test is skipped and not counted as
    // passed.
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    BulkCreateSheet sheet(*m_bloc, core::PropertyType::site, std::nullopt);
    sheet.resize(1280, 720);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    const auto set = [&](const QString &name, const QString &text) {
        auto *f = sheet.findChild<core::CraftedTextFormField *>(name);
        ASSERT_NE(f, nullptr) << name.toStdString();
        f->effectiveController()->selectAll();
        QTest::keyClicks(f->effectiveController(), text);
    };
    set(QStringLiteral("bulk_site_0"), QStringLiteral("Bole"));
    set(QStringLiteral("bulk_name_0"), QStringLiteral("Tower A"));
    slide(sheet, QStringLiteral("bulk_floor_0"), 5);
    slide(sheet, QStringLiteral("bulk_room_0"), 4);
    click(&sheet, QStringLiteral("bulk-add-group"));
    drainEvents();
    set(QStringLiteral("bulk_name_1"), QStringLiteral("Tower B"));
    slide(sheet, QStringLiteral("bulk_floor_1"), 3);
    slide(sheet, QStringLiteral("bulk_basement_1"), 1);
    // The second tower's rooms level by level.
    click(&sheet, QStringLiteral("bulk_custom_1"));
    drainEvents();
    // The first number is the group and the second the level. With one basement at level 0, level
    // 1 of Tower B is its ground floor, which now differs from the other levels.
    slide(sheet, QStringLiteral("bulk_level_1_1"), 6);
    drainEvents();
    EXPECT_EQ(writeScreens(sheet, QStringLiteral("property-bulk-sheet")).size(), 8);
    // The switch of the second group can be turned on because the first group already has the site
    // Bole. The second set of pictures shows the dropdown in place of the field.
    auto *reuse = sheet.findChild<QWidget *>(QStringLiteral("bulk-reuse-site-1"));
    ASSERT_NE(reuse, nullptr);
    QTest::mouseClick(reuse, Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(writeScreens(sheet, QStringLiteral("property-bulk-sheet-reused-site")).size(), 8);
}

TEST(PropertyCreationSummary, ShowsTheCountsItIsGiven)
{
    // One alone takes the singular. Zero reads as a plural, just like two.
    EXPECT_EQ(PropertyCreationSummary::totalCaption(1), QStringLiteral("Total Unit"));
    EXPECT_EQ(PropertyCreationSummary::totalCaption(0), QStringLiteral("Total Units"));
    EXPECT_EQ(PropertyCreationSummary::totalCaption(2), QStringLiteral("Total Units"));

    using Stats = QList<PropertyCreationSummary::Stat>;
    // Counts that are not set are zero. Rooms is listed even then, so the list is not empty.
    PropertyCreationSummary::Values none;
    EXPECT_EQ(PropertyCreationSummary::totalStats(none), (Stats {{"Rooms", "0"}}));
    // Zero counts other than Rooms are left out, here buildings and basements, and a count of 1
    // takes the singular, "Site" instead of "Sites".
    PropertyCreationSummary::Values some;
    some.sites = 1;
    some.floors = 3;
    some.rooms = 12;
    EXPECT_EQ(
        PropertyCreationSummary::totalStats(some), (Stats {{"Site", "1"}, {"Floors", "3"}, {"Rooms", "12"}}));

    // A plan with the lines its summary must show, in order. The order counts, since whole lists
    // are compared.
    struct Case {
        const char *name;
        BulkBuildingPlan plan;
        bool existingSite;
        Stats stats;
    };
    // The plan takes site name, building name, floors, basements and the rooms of each level,
    // basements first. With 3 floors and 2 basements, {0, 0, 4, 4, 4} gives 12 rooms and is
    // written out level by level, while {3, 3} shortens to "3". Names are trimmed, and a blank one
    // counts as none. Zero basements drop their line but zero floors keep theirs. An existing site
    // is shown as such even when the plan carries a name.
    const Case cases[] = {
        {"uneven levels",
            BulkBuildingPlan(QStringLiteral(" Bole "), QStringLiteral("Tower A"), 3, 2, {0, 0, 4, 4, 4}),
            false,
            {{"Building", "Tower A"}, {"Site", "Bole"}, {"Floors", "3"}, {"Basements", "2"}, {"Rooms", "12"},
                {"Rooms per floor", "0 / 0 / 4 / 4 / 4"}}},
        {"even levels", BulkBuildingPlan(std::nullopt, QStringLiteral("Annex"), 2, 0, {3, 3}), false,
            {{"Building", "Annex"}, {"Site", "Standalone building"}, {"Floors", "2"}, {"Rooms", "6"},
                {"Rooms per floor", "3"}}},
        {"no levels, no name", BulkBuildingPlan(QStringLiteral("  "), QStringLiteral(" "), 0, 0, {}), false,
            {{"Building", "—"}, {"Site", "Standalone building"}, {"Floors", "0"}, {"Rooms", "0"}}},
        {"an existing site", BulkBuildingPlan(QStringLiteral("Bole"), QStringLiteral("C"), 1, 0, {2}), true,
            {{"Building", "C"}, {"Site", "Existing site"}, {"Floors", "1"}, {"Rooms", "2"},
                {"Rooms per floor", "2"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PropertyCreationSummary::planStats(c.plan, c.existingSite), c.stats) << c.name;
}

TEST(AddPropertyOptions, EachLevelOffersItsBulkSheet)
{
    struct Case {
        core::PropertyType type;
        const char *single;
        const char *bulk;
        core::PropertyType sheet;
    };
    // The bulk sheet usually opens one level above the type asked for, because it fills a parent:
    // floors are created from the building sheet and rooms from the floor sheet. A site has
    // nothing above it and keeps its own level. Titles are compared to the letter, spaces
    // included.
    const Case cases[] = {
        {core::PropertyType::site, "Add Single Property Unit", "Create Building Complex",
            core::PropertyType::site},
        {core::PropertyType::building, "Add Single Building Unit", "Create Building Hierarchy",
            core::PropertyType::site},
        {core::PropertyType::floor, "Add Single Floor Unit", "Create Multiple  Floors",
            core::PropertyType::building},
        {core::PropertyType::room, "Add Single Room Unit", "Create Multiple Rooms",
            core::PropertyType::floor},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AddPropertyOptionsSheet::singleTitle(c.type), QString::fromUtf8(c.single));
        const auto bulk = AddPropertyOptionsSheet::bulkOptionData(c.type);
        EXPECT_EQ(bulk.title, QString::fromUtf8(c.bulk));
        EXPECT_EQ(bulk.sheetType, c.sheet);
    }
    QStringList chosen;
    // Both callbacks write into one list, so it records the order of the presses as well as their
    // number.
    AddPropertyOptionsSheet sheet(
        core::PropertyType::room, QStringLiteral("f1"), [&] { chosen << "single"; },
        [&] { chosen << "bulk"; });
    // To assistive technology each choice is a button named as it reads, pressed like a click.
    for (const char *name : {"addSingleOption", "addBulkOption"}) {
        auto *card = sheet.findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(card, nullptr) << name;
        // The card and the row inside it are both reachable for assistive technology, so each must
        // answer as the same button. Two targets for each of two options give the four entries
        // expected below.
        for (QWidget *target : {card, sheet.findChild<QWidget *>(QString::fromLatin1(name) + "Row")}) {
            ASSERT_NE(target, nullptr) << name;
            QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(target);
            ASSERT_NE(spoken, nullptr);
            EXPECT_EQ(spoken->role(), QAccessible::Button) << name;
            EXPECT_EQ(spoken->text(QAccessible::Name), card->accessibleName());
            ASSERT_NE(spoken->actionInterface(), nullptr);
            spoken->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
    }
    EXPECT_EQ(chosen, (QStringList {"single", "single", "bulk", "bulk"}));
    // One pixel on each side of the limit: at 639 the options are stacked, from 640 they stand
    // side by side.
    sheet.resize(639, 400);
    sheet.show();
    drainEvents();
    EXPECT_FALSE(sheet.sideBySide());
    sheet.resize(640, 400);
    drainEvents();
    EXPECT_TRUE(sheet.sideBySide());
}

// Walks the whole way from the add choices to the stored rows, with the sheet inside its modal
// instead of standing alone.
TEST_F(PropertyFormSheetTest, TheBulkChoiceOfAFloorOpensTheBuildingSheetThatStoresTheFloors)
{
    addProperty(QStringLiteral("s1"), QStringLiteral("site"), std::nullopt);
    addProperty(QStringLiteral("b1"), QStringLiteral("building"), QStringLiteral("s1"));
    QWidget window;
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    showAddPropertyOptions(&window, *m_bloc, core::PropertyType::floor, QStringLiteral("b1"));
    drainEvents();
    auto *options = window.findChild<AddPropertyOptionsSheet *>();
    ASSERT_NE(options, nullptr);
    auto *bulkOption = options->findChild<QWidget *>(QStringLiteral("addBulkOption"));
    ASSERT_NE(bulkOption, nullptr);
    EXPECT_EQ(bulkOption->accessibleName(), QStringLiteral("Create Multiple  Floors"));
    bulkOption->setFocus();
    QTest::keyClick(bulkOption, Qt::Key_Space);
    BulkCreateSheet *sheet = nullptr;
    // Waits for the hand-over to finish: the bulk sheet is visible and the sheet with the choices
    // is gone.
    ASSERT_TRUE(waitUntil([&] {
        sheet = window.findChild<BulkCreateSheet *>();
        return sheet && sheet->isVisible() && !window.findChild<AddPropertyOptionsSheet *>();
    }));
    // Floors were asked for, yet the sheet works on the building that is to receive them.
    EXPECT_EQ(sheet->state().level(), core::PropertyType::building);
    // A rebuilt summary leaves its old copy waiting for deletion.
    const auto shownSummary = [](QWidget *root) -> PropertyCreationSummary * {
        for (auto *summary : root->findChildren<PropertyCreationSummary *>(QStringLiteral("bulkSummary")))
            if (summary->isVisible())
                return summary;
        return nullptr;
    };
    // Wide: the summary stands beside the form until the header toggle hides it.
    ASSERT_TRUE(waitUntil([&] { return sheet->isWide(); }));
    EXPECT_NE(shownSummary(sheet), nullptr);
    // Searched from the window, as the toggle stands in the header around the sheet.
    auto *toggle = window.findChild<QToolButton *>(QStringLiteral("bulk-summary-toggle"));
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    drainEvents();
    EXPECT_EQ(sheet->summaryVisibility(), false);
    EXPECT_EQ(shownSummary(sheet), nullptr);
    toggle->click();
    drainEvents();
    ASSERT_NE(shownSummary(sheet), nullptr);

    slide(*sheet, QStringLiteral("bulk_floor_-1"), 3);
    slide(*sheet, QStringLiteral("bulk_room_-1"), 2);
    // 3 floors and 3 × 2 = 6 rooms make 9.
    EXPECT_EQ(shownSummary(sheet)->values().total, 9);
    click(sheet, QStringLiteral("bulkCreate"));
    // A successful batch closes the sheet, so its pointer must not be used from here on.
    ASSERT_TRUE(waitUntil([&] { return !window.findChild<BulkCreateSheet *>(); }, std::chrono::seconds(5)));
    int floorsStored = 0, roomsStored = 0;
    for (const auto &row : stored()) {
        floorsStored += row.propertyType == core::PropertyType::floor;
        roomsStored += row.propertyType == core::PropertyType::room;
    }
    EXPECT_EQ(floorsStored, 3);
    EXPECT_EQ(roomsStored, 6);
}

namespace {

// An ad source with exactly one interstitial and nothing for the other formats, so the ad shown
// after a batch is known beforehand and needs no network.
class OneInterstitial final : public ads::AdRemoteDataSource {
public:
    QCoro::Task<QList<ads::AdModel>> fetchActiveNativeAds() override { return none(); }
    QCoro::Task<QList<ads::AdModel>> fetchActiveBannerAds() override { return none(); }
    QCoro::Task<QList<ads::AdModel>> fetchActiveInterstitialAds() override
    {
        ads::AdModel ad;
        ad.id = 1;
        ad.adType = ads::AdType::manualImage;
        ad.adFormat = ads::AdFormat::interstitial;
        ad.title = QStringLiteral("Rent faster with photos");
        co_return QList<ads::AdModel> {ad};
    }
    QCoro::Task<QList<ads::AdModel>> fetchActiveStartupAds() override { return none(); }

private:
    // The shared empty answer of the other formats. It is a coroutine too, so callers can await it
    // like a real fetch.
    QCoro::Task<QList<ads::AdModel>> none() { co_return QList<ads::AdModel> {}; }
};

// Keeps the ad open until the test closes it.
struct HeldAd final : ads::InterstitialAdHost {
    // Empty until an ad is opened, so the test also reads it as the sign that the ad is on screen.
    // Calling it plays the part of the user closing the ad.
    std::function<void()> close;
    void openAd(const ads::AdModel &, int, std::function<void()> onClose) override { close = onClose; }
    // Does nothing, so the ad ends only through the stored callback, at the moment the test
    // chooses.
    void closeAd() override { }
};

} // namespace

// Checks the order of events after a successful batch: the ad opens first, and onCreated follows
// once the ad is closed.
TEST_F(PropertyFormSheetTest, AStoredBatchClosesTheSheetOnceTheAdAfterItIsGone)
{
    addProperty(QStringLiteral("s1"), QStringLiteral("site"), std::nullopt);
    addProperty(QStringLiteral("b1"), QStringLiteral("building"), QStringLiteral("s1"));
    addProperty(QStringLiteral("f1"), QStringLiteral("floor"), QStringLiteral("b1"));
    // The service refers to the three objects declared before it. Locals are destroyed in reverse
    // order, so these outlive the service.
    OneInterstitial source;
    core::UserSession session;
    HeldAd host;
    ads::InterstitialAdService service(source, session, host);
    // Registered for the whole process and not just for this test, which is why it is taken back
    // at the end, before the service goes out of scope.
    ads::setInterstitialAdService(&service);
    drainEvents();
    BulkCreateSheet sheet(*m_bloc, core::PropertyType::floor, QStringLiteral("f1"));
    sheet.resize(480, 700);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // Counts calls instead of setting a flag, so the checks can tell no call, one call and a
    // repeated call apart.
    int created = 0;
    sheet.onCreated = [&] { ++created; };
    slide(sheet, QStringLiteral("bulk_room_-1"), 2);
    click(&sheet, QStringLiteral("bulkCreate"));
    // From here the checks are EXPECT and not ASSERT: a failure must not leave the test before the
    // service is unregistered.
    EXPECT_TRUE(waitUntil([&] { return bool(host.close); }));
    EXPECT_EQ(created, 0) << "the sheet waits for the ad";
    // Calling an empty std::function throws, so the call is made only if the ad did open.
    if (host.close)
        host.close();
    EXPECT_TRUE(waitUntil([&] { return created == 1; }));
    ads::setInterstitialAdService(nullptr);
}

// Opened from the add choices, a refused batch still leads to the catalogue to review what was saved.
TEST_F(PropertyFormSheetTest, ARefusedBatchOfTheAddChoicesIsReviewedInTheCatalogue)
{
    // The batch cannot succeed, because a floor sheet gets the id of a building. What is checked
    // is the way out after the refusal.
    addProperty(QStringLiteral("b1"), QStringLiteral("building"), std::nullopt);
    QWidget window;
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Rooms asked for under a building: the controller refuses the batch.
    showAddPropertyOptions(&window, *m_bloc, core::PropertyType::room, QStringLiteral("b1"));
    drainEvents();
    auto *bulkOption = window.findChild<QWidget *>(QStringLiteral("addBulkOption"));
    ASSERT_NE(bulkOption, nullptr);
    bulkOption->setFocus();
    QTest::keyClick(bulkOption, Qt::Key_Space);
    BulkCreateSheet *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = window.findChild<BulkCreateSheet *>();
        return sheet && sheet->isVisible();
    }));
    slide(*sheet, QStringLiteral("bulk_room_-1"), 3);
    click(sheet, QStringLiteral("bulkCreate"));
    PropertyActionButton *review = nullptr;
    // The refusal arrives asynchronously, and the button is added to the sheet with it. The lambda
    // leaves the pointer in review for the checks that follow.
    ASSERT_TRUE(waitUntil([&] {
        review = window.findChild<PropertyActionButton *>(QStringLiteral("bulkReviewProperties"));
        return review && review->isVisible();
    }));
    EXPECT_TRUE(review->isEnabled());
    // The shell's add button opens the choices from any branch: the catalogue's branch is shown.
    QList<int> branches;
    int owner = 0;
    // A shell of the test's own: the first callback reports branch 0 as the current one, the
    // second records each branch asked for. The address of owner is the key by which it is
    // unregistered.
    NavigationService::instance().registerShellNavigation(
        [] { return 0; }, [&](int branch, bool) { branches << branch; }, &owner);
    review->setFocus();
    QTest::keyClick(review, Qt::Key_Return);
    // Both effects are awaited together, since the sheet closes and the branch changes in an order
    // the test does not prescribe.
    EXPECT_TRUE(waitUntil([&] { return !window.findChild<BulkCreateSheet *>() && !branches.isEmpty(); }));
    // The registered callback writes into the local list of branches, so it must be gone before
    // the test ends.
    NavigationService::instance().unregisterShellNavigation(&owner);
    // Exactly one change of branch, to 1. The shell started on 0, so a real change was asked for.
    EXPECT_EQ(branches, QList<int> {1});
}

// Adds one building, Tower C, under the site s1 through the single form, and expects the form to
// close and a toast to confirm it.
TEST_F(PropertyFormSheetTest, TheSingleChoiceOpensTheFormAndClosesWithTheStoredRoom)
{
    addProperty(QStringLiteral("s1"), QStringLiteral("site"), std::nullopt);
    QWidget window;
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    showAddPropertyOptions(&window, *m_bloc, core::PropertyType::building, QStringLiteral("s1"));
    drainEvents();
    auto *single = window.findChild<QWidget *>(QStringLiteral("addSingleOption"));
    ASSERT_NE(single, nullptr);
    QTest::mouseClick(single, Qt::LeftButton, {}, QPoint(40, 20));
    PropertyDetailsPage *form = nullptr;
    // The form is opened from the choices on a later turn, so both its existence and its
    // visibility are awaited before anything is typed.
    ASSERT_TRUE(waitUntil([&] {
        form = window.findChild<PropertyDetailsPage *>(QStringLiteral("single-property-create-form"));
        return form && form->isVisible();
    }));
    type(form, QStringLiteral("name"), QStringLiteral("Tower C"));
    click(form, QStringLiteral("propertySave"));
    ASSERT_TRUE(
        waitUntil([&] { return !window.findChild<PropertyDetailsPage *>(); }, std::chrono::seconds(5)));
    ASSERT_NE(core::CraftedToast::current(), nullptr);
    EXPECT_EQ(core::CraftedToast::current()->message(), QStringLiteral("Property created"));
    bool found = false;
    // Name, parent and type have to match on the same row. Checked separately, they could be met
    // by different rows.
    for (const auto &row : stored())
        found |= row.propertyName == QLatin1String("Tower C") && row.parentId == QStringLiteral("s1")
            && row.propertyType == core::PropertyType::building;
    EXPECT_TRUE(found);
}

TEST_F(PropertyFormSheetTest, CreationSheetScreens)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    QWidget window;
    window.resize(1280, 720);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A QPointer becomes null when the modal is deleted, which lets the code below wait until the
    // old one has really gone.
    QPointer<core::CraftedModal> modal;
    // Each variant opens the sheet again, so that its title is in the variant's language too.
    const auto reopen = [&](std::function<core::CraftedModal *()> open) {
        // The opener is captured by value because the returned function outlives the call to
        // reopen. The modal and the window are captured by reference and belong to the test.
        return [&, open](const ScreenVariant &variant) {
            if (modal)
                modal->pop();
            ASSERT_TRUE(waitUntil([&] { return !modal; }));
            applyScreenVariant(variant);
            window.resize(variant.size);
            modal = open();
            drainEvents();
        };
    };
    ScreenOptions options;
    options.apply = reopen([&] {
        return showAddPropertyOptions(&window, *m_bloc, core::PropertyType::building, QStringLiteral("s1"));
    });
    EXPECT_EQ(writeScreens(window, QStringLiteral("property-add-options"), options).size(), 8);

    const auto set = [&](const QString &name, const QString &text) {
        auto *f = window.findChild<core::CraftedTextFormField *>(name);
        ASSERT_NE(f, nullptr) << name.toStdString();
        f->effectiveController()->selectAll();
        QTest::keyClicks(f->effectiveController(), text);
    };
    // Each variant starts from a new, empty sheet, so the names and counts are entered again every
    // time before the picture is taken.
    options.apply = reopen([&] {
        core::CraftedModal *opened = showBulkCreatePropertySheet(&window, *m_bloc, core::PropertyType::site,
            AddPropertyOptionsSheet::bulkOptionData(core::PropertyType::site).title, {}, std::nullopt,
            AddPropertyOptionsSheet::bulkOptionData(core::PropertyType::site).icon);
        // Lets the opened sheet finish building, so that the fields filled next can be found.
        drainEvents();
        set(QStringLiteral("bulk_site_0"), QStringLiteral("Bole"));
        set(QStringLiteral("bulk_name_0"), QStringLiteral("Tower A"));
        slide(window, QStringLiteral("bulk_floor_0"), 5);
        slide(window, QStringLiteral("bulk_room_0"), 4);
        click(&window, QStringLiteral("bulk-add-group"));
        drainEvents();
        set(QStringLiteral("bulk_name_1"), QStringLiteral("Tower B"));
        slide(window, QStringLiteral("bulk_floor_1"), 3);
        drainEvents();
        // Narrow: the summary pinned above the form.
        if (window.width() < 600)
            if (auto *sheet = window.findChild<BulkCreateSheet *>())
                sheet->setSummaryVisibility(true);
        return opened;
    });
    EXPECT_EQ(writeScreens(window, QStringLiteral("property-bulk-modal"), options).size(), 8);
    // The modal of the last variant is still open, as each one is closed by the step that follows
    // it.
    if (modal)
        modal->pop();
}
