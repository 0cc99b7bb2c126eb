// The property catalogue in the window: filled from the add button, walked by Tab.

#include "window/property_details_fixture.h"

namespace windowtest {
namespace {

// A landlord fills the empty catalogue from the shell's add button: a building complex through the
// bulk sheet, then a single room on one of its floors; each shows in the catalogue once stored.
TEST_F(AppWindowTest, TheAddButtonBuildsAPortfolioThatTheCatalogueShows)
{
    start(Session::signedIn);
    ASSERT_EQ(open(QStringLiteral("/properties")), QStringLiteral("/properties"));
    auto *shell = m_app->findChild<QWidget *>(QStringLiteral("mainShell"));
    ASSERT_NE(shell, nullptr);
    const auto names = [&] { return cataloguecards::names(*m_window); };
    // A failed ASSERT inside a lambda leaves that lambda and not the test, so the test goes on to
    // its next line; gtest allows ASSERT in functions returning void. The wait comes before the
    // click because cards arrive after the level is opened, and `click` returns false for a name
    // that is not shown yet.
    const auto openRow = [&](const QString &name) {
        ASSERT_TRUE(waitUntil([&] { return names().contains(name); }, 10s)) << name.toStdString();
        ASSERT_TRUE(cataloguecards::click(*m_window, name));
        settle();
    };
    const auto pressAdd = [&] {
        auto *add = shell->findChild<QAbstractButton *>(QStringLiteral("desktop-property-add"));
        ASSERT_NE(add, nullptr);
        ASSERT_TRUE(waitUntil([&] { return add->isVisible(); }));
        QTest::mouseClick(add, Qt::LeftButton);
        drainEvents();
    };
    // Fills one field of a form, found by object name. The number or text goes to whichever editor
    // the field holds: a slider if there is one, a line edit otherwise.
    const auto set = [&](const QString &name, const QString &text) {
        auto *field = m_window->findChild<QWidget *>(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        // A count is a counter's slider, moved by keys.
        if (field->findChild<QAbstractSlider *>()) {
            ASSERT_TRUE(WindowDriver::slideTo(field, text.toInt())) << name.toStdString();
            return;
        }
        auto *edit = field->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr) << name.toStdString();
        // The old text is selected first so that the typed text replaces it. The form opened later
        // for "Corner Suite" would otherwise end up holding both names instead of "Garden Suite".
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };
    // The control is looked up again on each poll, since the sheet that holds it may be built only
    // after the click before. When the wait succeeds, `control` holds the visible widget found by
    // the last poll.
    const auto tap = [&](const QString &name) {
        QWidget *control = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                control = m_window->findChild<QWidget *>(name);
                return control && control->isVisible();
            },
            5s))
            << name.toStdString();
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(control->width() / 2, 12));
        drainEvents();
    };

    // One complex on one site: building "Tower A" with 2 floors and 3 rooms. The levels opened
    // below must show those counts, two cards under the building and three on a floor.
    pressAdd();
    tap(QStringLiteral("addBulkOption"));
    set(QStringLiteral("bulk_site_0"), QStringLiteral("Bole"));
    set(QStringLiteral("bulk_name_0"), QStringLiteral("Tower A"));
    set(QStringLiteral("bulk_floor_0"), QStringLiteral("2"));
    set(QStringLiteral("bulk_room_0"), QStringLiteral("3"));
    drainEvents();
    tap(QStringLiteral("bulkCreate"));
    // The sheet being gone, not just hidden, is the sign that the creation went through, because
    // the lookup goes by existence and not by visibility.
    ASSERT_TRUE(
        waitUntil([&] { return !m_window->findChild<QWidget *>(QStringLiteral("bulkCreateSheet")); }, 10s));
    openRow(QStringLiteral("Bole"));
    openRow(QStringLiteral("Tower A"));
    ASSERT_TRUE(waitUntil([&] { return names().size() == 2; }, 10s)) << names().join(", ").toStdString();
    // The floors got their names from the bulk creation, so the name is taken from the last card
    // and not written out here.
    openRow(names().last());
    ASSERT_TRUE(waitUntil([&] { return names().size() == 3; }, 10s)) << names().join(", ").toStdString();

    // On a floor the add button adds rooms.
    pressAdd();
    tap(QStringLiteral("addSingleOption"));
    set(QStringLiteral("property_name"), QStringLiteral("Corner Suite"));
    tap(QStringLiteral("propertySave"));
    ASSERT_TRUE(waitUntil([&] { return names().contains(QStringLiteral("Corner Suite")); }, 10s))
        << names().join(", ").toStdString();
    // Three rooms from the bulk sheet and the one just added. An equal count shows that the new
    // room landed on this floor and that none of the others went missing.
    EXPECT_EQ(names().size(), 4);

    // Edited from its card's menu.
    ASSERT_TRUE(
        cataloguecards::choose(*m_window, QStringLiteral("Corner Suite"), QStringLiteral("Edit Property")));
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/properties/edit"));
    set(QStringLiteral("property_name"), QStringLiteral("Garden Suite"));
    tap(QStringLiteral("propertySave"));
    ASSERT_TRUE(waitUntil([&] { return names().contains(QStringLiteral("Garden Suite")); }, 10s))
        << names().join(", ").toStdString();

    // A search by the name typed into the search box finds the room from any level, and the
    // path folds away meanwhile; clearing it brings the floor back.
    const WindowDriver driver;
    ASSERT_TRUE(driver.type(QStringLiteral("Search properties"), QStringLiteral("Garden")));
    // The whole list is compared, so the other three rooms must have left the view, not merely be
    // joined by the match.
    ASSERT_TRUE(waitUntil([&] { return names() == QStringList {QStringLiteral("Garden Suite")}; }, 10s))
        << names().join(", ").toStdString();
    EXPECT_TRUE(waitUntil([&] { return !driver.object(QStringLiteral("catalogueBreadcrumbs")); }, 5s));
    ASSERT_TRUE(driver.type(QStringLiteral("Search properties"), QString()));
    ASSERT_TRUE(waitUntil([&] { return names().size() == 4; }, 10s)) << names().join(", ").toStdString();
    EXPECT_TRUE(
        waitUntil([&] { return driver.object(QStringLiteral("catalogueBreadcrumbs")) != nullptr; }, 5s));

    // Two cards selected and deleted in one confirmed run; the add button gives way meanwhile.
    auto *level = m_window->findChild<catalogue::PropertyCatalogueLevelView *>();
    ASSERT_NE(level, nullptr);
    tap(QStringLiteral("bulkSelectionToggle"));
    ASSERT_TRUE(level->selection().selectionMode());
    auto *add = shell->findChild<QAbstractButton *>(QStringLiteral("desktop-property-add"));
    EXPECT_TRUE(waitUntil([&] { return !add->isVisible(); }, 5s));
    // The names are kept from before the deletion, to choose two cards now and to look for them
    // afterwards.
    const QStringList before = names();
    // The second card must differ from "Garden Suite": if that is the first card, index 1 is
    // taken, otherwise index 0. With four cards on the level both indexes exist, and the two names
    // are distinct.
    const QStringList chosen {
        before.at(before.at(0) == QLatin1String("Garden Suite") ? 1 : 0), QStringLiteral("Garden Suite")};
    for (const QString &name : chosen) {
        // The tile sits directly inside the item that carries its selection, so the item is the
        // tile's parent. The cast gives null if the tile is ever wrapped in another widget.
        auto *item
            = qobject_cast<core::BulkSelectionItem *>(cataloguecards::named(*m_window, name)->parentWidget());
        ASSERT_NE(item, nullptr) << name.toStdString();
        // The click goes to the check surface, because a click on the tile itself would run the
        // card's main action.
        QTest::mouseClick(item->checkSurface(), Qt::LeftButton);
        EXPECT_TRUE(level->selection().isSelected(item->id()))
            << item->id().toStdString() << " " << item->checkSurface()->isVisible();
    }
    drainEvents();
    EXPECT_EQ(level->selection().selectedIds().size(), 2) << level->selection().selectionMode();
    auto *remove = level->findChild<QAbstractButton *>(QStringLiteral("bulkDeleteSelected"));
    ASSERT_TRUE(remove && remove->isVisible() && remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    QAbstractButton *confirm = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Top-level windows are searched as well as their children, so the dialog is found
            // whichever window it belongs to. `confirm` stays null until a visible dialog offers
            // the button.
            for (QWidget *top : QApplication::topLevelWidgets())
                for (auto *dialog :
                    top->findChildren<core::CraftedDialog *>(QStringLiteral("bulkDeleteDialog")))
                    if (dialog->isVisible())
                        confirm = dialog->findChild<QAbstractButton *>(QStringLiteral("confirm"));
            return confirm != nullptr;
        },
        5s));
    QTest::mouseClick(confirm, Qt::LeftButton);
    // Four cards less the two chosen leave two; the names are checked next, so that a deletion of
    // the wrong pair does not pass on the count alone.
    ASSERT_TRUE(waitUntil([&] { return names().size() == 2; }, 15s)) << names().join(", ").toStdString();
    for (const QString &name : chosen)
        EXPECT_FALSE(names().contains(name)) << name.toStdString();
    // Asks the store itself, since a card could be missing from the view while its row is still
    // kept.
    EXPECT_TRUE(store::VadarRepository::instance()
                    .get<store::Property>(store::StoreQuery::where(
                        QStringLiteral("propertyName"), QStringLiteral("Garden Suite")))
                    .empty());
}

// A floor of rooms walked with the keyboard: the search row with Send and Receive, the path, every
// card followed by its own controls, then the level's selection and the add button; Shift+Tab from
// the first card leads back to the path.
TEST_F(PropertyDetailsWindowTest, TabWalksEveryCardOfALevelAndItsControlsThenTheAddButton)
{
    start(Session::signedIn);
    // Each seeded id is the parent of the next level: the site has none, the building hangs on the
    // site, the floor on the building and the three rooms on the floor.
    const QString site = seed(QStringLiteral("Bole Site"), QStringLiteral("site"), std::nullopt);
    const QString building = seed(QStringLiteral("Tower A"), QStringLiteral("building"), site);
    const QString floor = seed(QStringLiteral("1st Floor"), QStringLiteral("floor"), building);
    const QStringList rooms {QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")};
    for (const QString &room : rooms)
        seed(room, QStringLiteral("room"), floor);
    // One notice after all six rows are seeded, before the catalogue is opened.
    core::DataChangeNotifier::instance().notify(core::DataType::property);
    ASSERT_EQ(open(QStringLiteral("/properties")), QStringLiteral("/properties"));
    ASSERT_TRUE(openRow(QStringLiteral("Bole Site")));
    ASSERT_TRUE(openRow(QStringLiteral("Tower A")));
    ASSERT_TRUE(openRow(QStringLiteral("1st Floor")));
    // Compares order as well as content, because the expected Tab order below is built from the
    // same list.
    ASSERT_TRUE(waitUntil([&] { return cataloguecards::names(*m_window) == rooms; }, 10s))
        << cataloguecards::names(*m_window).join(", ").toStdString();

    const WindowDriver driver;
    auto *first = driver.named(QStringLiteral("Search in"));
    ASSERT_NE(first, nullptr);
    first->setFocus(Qt::TabFocusReason);
    drainEvents();
    // The starting control is entered by hand: the loop records a name only after a Tab.
    QStringList walk {WindowDriver::nameOf(first)};
    // The limit ends the walk if focus circles without reaching "Add Room". The expected list has
    // 10 stops before the cards, 4 for each of 3 rooms and 3 after them, 25 in all, so 40 presses
    // leave room for further stops.
    for (int i = 0; i < 40 && !walk.endsWith(QStringLiteral("Add Room")); ++i) {
        ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Tab));
        walk << WindowDriver::nameOf(QApplication::focusWidget());
    }
    QStringList expected {QStringLiteral("Search in"), QStringLiteral("Search properties"),
        QStringLiteral("Advanced Filters"), QStringLiteral("Pending"), QStringLiteral("Send"),
        QStringLiteral("Receive"), QStringLiteral("Team Management"), QStringLiteral("Home"),
        QStringLiteral("Bole Site"), QStringLiteral("Tower A")};
    for (const QString &room : rooms)
        expected << room << QStringLiteral("Open the details of ") + room << QStringLiteral("Add Tenant")
                 << QStringLiteral("More actions for ") + room;
    // The floating column, top down.
    expected << QStringLiteral("Guided setup") << QStringLiteral("Select records")
             << QStringLiteral("Leasing");
    const auto joined
        = [](const QStringList &list) { return list.join(QStringLiteral(" > ")).toStdString(); };
    // `mid` returns a shorter list when the walk is too short, so the length is checked first and
    // the failure then prints the walk itself.
    ASSERT_GE(walk.size(), expected.size()) << joined(walk);
    // Compares the first 25 stops only; others may lie between "Leasing" and "Add Room". The last
    // stop is checked apart, which also catches a walk that ran out of presses.
    EXPECT_EQ(walk.mid(0, expected.size()), expected) << joined(walk);
    EXPECT_EQ(walk.last(), QStringLiteral("Add Room")) << joined(walk);

    // Back from the first card: the path's last step, not the card again.
    ASSERT_TRUE(driver.tabTo(QStringLiteral("101")));
    // The path's last step is "Tower A", the parent, as the shown floor is not a stop in the walk
    // above.
    ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Tab, Qt::ShiftModifier));
    EXPECT_EQ(WindowDriver::nameOf(QApplication::focusWidget()), QStringLiteral("Tower A"));
}

} // namespace
} // namespace windowtest
