// The catalogue page as a user meets it: the portfolio level by level, the path back, a search
// through every level; and its pictures with a seeded portfolio.

#include "config/router/router.h"
#include "core/kit/bulk_selection_actions.h"
#include "core/kit/bulk_selection_item.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_menu.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "features/properties/presentation/controllers/navigation/property_navigation_logic.h"
#include "features/properties/presentation/pages/catalogue/catalogue_cloud_actions.h"
#include "features/properties/presentation/pages/catalogue/property_catalogue_page.h"
#include "features/properties/presentation/widgets/cards/property_popup_menu.h"
#include "features/properties/presentation/widgets/cards/property_tile.h"
#include "features/properties/presentation/widgets/catalogue/property_catalogue_level_view.h"
#include "features/properties/presentation/widgets/catalogue/property_tile_grid.h"
#include "features/properties/presentation/widgets/filters/property_filter_sheet.h"
#include "features/properties/presentation/widgets/shared/property_search_field.h"
#include "i18n/translations.h"
#include "lease/lease_fixture.h"
#include "properties/property_fakes.h"
#include "store/receive_progress.h"
#include "support/event_loop.h"
#include "support/screens.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <functional>
#include <stdexcept>

namespace catpagetest {

using namespace std::chrono_literals;

// A small portfolio: two sites, a building with floors, rooms leased and vacant.
class PortfolioQuery final : public properties::PropertyCatalogueQuery {
public:
    using PageOf = pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor>;

    // Builds fourteen rows: three sites, two buildings, three floors and six rooms. Names and ids
    // are what the tests click and compare, and the order of the rows is the order in which a
    // level is returned.
    PortfolioQuery()
    {
        add("s1", "Bole Site", "site", {}, 0);
        add("s2", "Kazanchis Site", "site", {}, 0);
        add("s3", "Piassa Plaza", "site", {}, 0);
        add("b1", "Tower A", "building", "s1", 0);
        add("b2", "Tower B", "building", "s1", 0);
        add("f0", "Ground Floor", "floor", "b1", 0);
        add("f1", "1st Floor", "floor", "b1", 1);
        add("f2", "2nd Floor", "floor", "b1", 2);
        // Rooms r101 to r106 lie on the 1st Floor, and the odd ones are leased. Integer division
        // picks the tenant: 1, 3 and 5 give the indexes 0, 1 and 2, so 101 goes to Abebe Kebede,
        // 103 to Hana Tesfaye and 105 to Dawit Alemu. The even rooms have no contract and stand
        // for vacant ones.
        for (int i = 1; i <= 6; ++i) {
            const QString id = QStringLiteral("r10%1").arg(i);
            auto &row = add(id, QStringLiteral("10%1").arg(i), "room", "f1", i);
            if (i % 2 == 1) {
                row.contract = lease::ContractModel {};
                row.agreement = lease::AgreementModel {};
                lease::TenantModel tenant;
                tenant.tenantFirstName = QStringList {"Abebe", "Hana", "Dawit"}.at(i / 2);
                tenant.tenantLastName = QStringList {"Kebede", "Tesfaye", "Alemu"}.at(i / 2);
                row.tenant = tenant;
            }
        }
        // The counts need a second pass, as they look through all rows for children and would miss
        // those not yet added. Bole Site ends up with two buildings, three floors, six rooms and
        // three active contracts.
        for (auto &row : rows) {
            const QString id = *row.property.propertyId;
            row.descendantBuildings = countBelow(id, "building");
            row.descendantFloors = countBelow(id, "floor");
            row.descendantRooms = countBelow(id, "room");
            row.subtreeActiveContracts = leasedBelow(id);
        }
    }

    QCoro::Task<PageOf> getPropertyPage(
        pms::PropertyPageRequest request, std::optional<pms::PropertyPageCursor> after) override
    {
        // Recorded before the wait and the failure below, so that a test sees a read as soon as it
        // is asked for, even one that is held back or fails.
        requests.push_back(request);
        Q_UNUSED(after);
        // While a test sets hold, the read sleeps in steps of 5 ms and the event loop keeps
        // running, which lets the page draw its loading state. The failure flag is looked at after
        // the wait, so its value on release counts.
        while (hold)
            co_await QCoro::sleepFor(5ms);
        if (fail)
            throw std::runtime_error("The catalogue could not be read.");
        PageOf page;
        // With a query, names are matched at every level without regard to case and the parent is
        // ignored; without one, the direct children of the parent are returned, and no parent
        // means the sites. Search type and filters are not applied here, so tests of those look at
        // the recorded request and not at the cards.
        const QString search = request.searchQuery.trimmed();
        for (const auto &row : rows) {
            const bool matches = search.isEmpty()
                ? row.property.parentId.value_or(QString()) == request.parentId.value_or(QString())
                : row.property.propertyName.contains(search, Qt::CaseInsensitive);
            if (matches)
                page.items.push_back(row);
        }
        // One page holds the whole level, which is why the cursor is not needed.
        page.hasMore = false;
        co_return page;
    }
    // A team member does not see the properties in `hidden`.
    QCoro::Task<std::optional<pms::PropertyCatalogueReadRow>> getPropertyById(
        bool isLandlord, QString, QString id, QString) override
    {
        // Just the lookup by id honours hidden; getPropertyPage still returns these rows. A member
        // can thus see and select a card that the check before the deletion then turns down.
        if (!isLandlord && hidden.contains(id))
            co_return std::nullopt;
        for (const auto &row : rows)
            if (row.property.propertyId == id)
                co_return row;
        co_return std::nullopt;
    }
    QCoro::Task<properties::PropertyHierarchyList> getPropertyHierarchies(
        QString, QStringList ids, bool) override
    {
        properties::PropertyHierarchyList chains;
        for (const QString &id : ids) {
            std::vector<properties::PropertyModel> chain;
            // Climbs from the property through its parents and puts each one in front, so the
            // chain runs from the root down: r101 gives s1, b1, f1, r101. The walk ends at a row
            // without a parent or at an id that is not among the rows; an unknown id therefore
            // still gets an entry, with an empty chain.
            for (QString at = id; !at.isEmpty();) {
                const auto found
                    = std::ranges::find_if(rows, [&](const auto &r) { return r.property.propertyId == at; });
                if (found == rows.end())
                    break;
                chain.insert(chain.begin(), found->property);
                at = found->property.parentId.value_or(QString());
            }
            chains.emplace_back(id, std::move(chain));
        }
        co_return chains;
    }
    QCoro::Task<> refreshPropertyRowsNow(QString, QStringList) override { co_return; }
    // Records which deletions ran inside one batch.
    QCoro::Task<> runDeletions(QString owner, std::function<QCoro::Task<>()> deletions) override
    {
        batchOwners << owner;
        // The size of the repository's call log is noted before the deletions run, and the entries
        // added by the time they finish are searched for "delete". A deletion made outside the
        // batch is not counted, which the test of the bulk delete uses.
        const qsizetype before = writes ? writes->size() : 0;
        co_await deletions();
        if (writes)
            deletesInBatch += writes->mid(before).filter(QStringLiteral("delete")).size();
    }

    // Tests change these rows directly and then send a notice; the next read returns the new
    // content. The counts are not computed again.
    std::vector<pms::PropertyCatalogueReadRow> rows;
    QStringList batchOwners;
    // Not owned; the fixture points it at the call log of its repository. While it is null the
    // batch runs all the same, but nothing is counted.
    const QStringList *writes = nullptr; // the repository's calls
    qsizetype deletesInBatch = 0;
    std::vector<pms::PropertyPageRequest> requests;
    bool hold = false;
    bool fail = false;
    QSet<QString> hidden;

private:
    // The reference returned points into the vector and may dangle after the next add, which can
    // move the rows. The loop over the rooms finishes with one row before it adds another.
    pms::PropertyCatalogueReadRow &add(
        const QString &id, const QString &name, const QString &type, const QString &parent, int order)
    {
        pms::PropertyCatalogueReadRow row;
        row.property.propertyId = id;
        row.property.propertyName = name;
        row.property.propertyType = type;
        if (!parent.isEmpty())
            row.property.parentId = parent;
        row.sortNumber = order;
        rows.push_back(row);
        return rows.back();
    }
    // Counts contracts strictly below the property: a leased room gives 0 for itself and 1 to its
    // floor, and the 1st Floor, Tower A and Bole Site each come to 3. The recursion ends because
    // the seeded rows form a tree.
    qint64 leasedBelow(const QString &id) const
    {
        qint64 count = 0;
        for (const auto &row : rows) {
            if (row.property.parentId == id)
                count += (row.contract ? 1 : 0) + leasedBelow(*row.property.propertyId);
        }
        return count;
    }
    qint64 countBelow(const QString &id, const QString &type) const
    {
        qint64 count = 0;
        for (const auto &row : rows) {
            if (row.property.parentId != id)
                continue;
            // A child adds one if it has the wanted type and is descended into whatever its type.
            // For the floors below Bole Site, Tower A adds 0 for itself and 3 for its children and
            // Tower B adds nothing, so the result is 3.
            count += row.property.propertyType == type ? 1 : 0;
            count += countBelow(*row.property.propertyId, type);
        }
        return count;
    }
};

class CataloguePageTest : public ::testing::Test {
protected:
    // Puts a real page, controller, filter state and router around a fake repository and a fake
    // query. The page is created last, once the user is signed in and the environment is
    // listening, so its first read already runs for owner-1.
    CataloguePageTest()
    {
        session.updateUser(leasetest::landlord(QStringLiteral("owner-1")));
        // Lets the query see the repository's calls, so that it can tell which deletions fell
        // inside a batch.
        query.writes = &repository.calls;
        // Toasts are caught as plain text in place of being shown, and the tests compare the
        // wording.
        environment.setToastSink(
            [this](QWidget *, const QString &message, const core::ToastOptions &) { toasts << message; });
        // Theme and language live in shared instances; these two connections pass their changes to
        // the environment of this test. The environment is also the context object, so the
        // connections end with it.
        QObject::connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, &environment,
            [this] { environment.setTheme(core::KitTheme::current()); });
        QObject::connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, &environment,
            [this] { emit environment.textsChanged(); });
        // Where the cards lead: each opened location with what it was handed.
        for (const char *path : {"/properties/edit", "/property-details", "/tabview"})
            router.addRoute({.path = QString::fromLatin1(path),
                .name = QString::fromLatin1(path),
                .page = [this](const routing::PageRequest &request) -> QWidget * {
                    // The page opened is an empty widget; what matters is the location and the
                    // data handed along, which the tests read from the last entry.
                    opened.append({request.route.location, request.route.extra});
                    return new QWidget(request.parent);
                }});
        // Feeds the page's refreshes from three sources: notices of changed data, changes of the
        // session and updates from the query. Without the first two, the tests that notify of a
        // change or switch the account would have nothing to wait for.
        environment.changes().followData(notifier);
        environment.changes().followSession(session);
        environment.changes().followProjection(query.propertyUpdates());
        page = std::make_unique<catalogue::PropertyCataloguePage>(
            bloc, filters, query, session, router.context());
        // Shown at a known size before the first test step, because the helpers depend on
        // isVisible and on click positions inside laid-out cards.
        page->resize(1280, 720);
        page->show();
        settle();
    }
    ~CataloguePageTest() override
    {
        // The page goes first, as it holds references to the controller, the filters and the
        // query; then the controller is closed, and the events still pending are worked off before
        // the members are destroyed.
        page.reset();
        bloc.close();
        drainEvents();
    }

    // Lets the page come to rest. The condition never holds, so the wait takes its full 30 ms, and
    // events are worked off before and after it. That is enough for reads of the fake query that
    // are not held back, yet shorter than the pause a typed search waits for.
    void settle()
    {
        drainEvents();
        waitUntil([] { return false; }, 30ms);
        drainEvents();
    }

    // The catalogue's Send and Receive in the page's header, a Receive being the remote read of the
    // catalogue's scope (after `starting`), followed through the controller's states.
    catalogue::CatalogueCloudActions *receivingActions(std::function<void()> starting = {})
    {
        auto *actions = new catalogue::CatalogueCloudActions(
            {.send = [] {},
                .receive =
                    [this, starting] {
                        // The hook runs before the read is requested, so a progress counter
                        // started in it is at zero when the first rows of this Receive arrive.
                        if (starting)
                            starting();
                        // The scope "main_catalogue" is the same text that followProperties is
                        // given below; by it the buttons can tell this read's answer from those of
                        // other screens.
                        bloc.add(catalogue::PropertyGetByUserId {
                            std::nullopt, std::nullopt, QStringLiteral("main_catalogue"), true});
                    }},
            router.context());
        page->addHeaderActions(actions);
        // Each state of the controller is passed on to the buttons, which decide for themselves
        // whether it concerns them. As the buttons are the context object, the connection ends
        // when they are destroyed.
        QObject::connect(&bloc, &core::ControllerBase::stateChanged, actions,
            [this, actions] { actions->followProperties(bloc.state(), QStringLiteral("main_catalogue")); });
        return actions;
    }

    // Confirms the Receive's dialog once it shows.
    void confirmReceive()
    {
        core::CraftedDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                // Other dialogs may hang on the same window, so name and visibility both have to
                // fit. The search is repeated for up to two seconds because the dialog opens some
                // time after the click on Receive.
                for (auto *shown : page->window()->findChildren<core::CraftedDialog *>())
                    if (shown->objectName() == QLatin1String("cloudReceiveDialog") && shown->isVisible())
                        dialog = shown;
                return dialog != nullptr;
            },
            2s));
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("confirm")), Qt::LeftButton);
    }

    catalogue::PropertyTileGrid &grid()
    {
        return *page->findChild<catalogue::PropertyTileGrid *>(QStringLiteral("catalogueGrid"));
    }

    // The cards a user sees, in the order of the level.
    std::vector<properties::PropertyTile *> tiles()
    {
        std::vector<properties::PropertyTile *> shown;
        // Cards without a tile, or with a hidden one, are left out. The order is that of the grid,
        // so the name lists in the tests also check the sorting.
        for (QWidget *card : grid().cards())
            if (auto *tile = card->findChild<properties::PropertyTile *>(QStringLiteral("catalogueTile"));
                tile && tile->isVisible())
                shown.push_back(tile);
        return shown;
    }

    QStringList shownNames()
    {
        QStringList names;
        for (auto *tile : tiles())
            names << tile->accessibleName();
        return names;
    }

    properties::PropertyTile *tile(const QString &name)
    {
        // Looks among the visible cards for the exact accessible name and gives null if there is
        // none. The pointer may go stale when the level is read again, so the tests fetch a tile
        // anew after a change or hold it in a QPointer.
        for (auto *tile : tiles())
            if (tile->accessibleName() == name)
                return tile;
        return nullptr;
    }

    void clickRow(const QString &name)
    {
        properties::PropertyTile *card = tile(name);
        ASSERT_NE(card, nullptr) << name.toStdString() << " among " << shownNames().join(", ").toStdString();
        // The click lands in the middle across and a third of the way down, inside the card's own
        // surface. Settling afterwards lets the level or the route it opens load before the next
        // step.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() / 3));
        settle();
    }

    // Opens the card's menu and chooses the entry that reads `label`.
    void chooseFromMenu(const QString &name, const QString &label)
    {
        properties::PropertyTile *card = tile(name);
        ASSERT_NE(card, nullptr) << name.toStdString();
        auto *menu = card->findChild<properties::PropertyPopupMenu *>(QStringLiteral("propertyMenu"));
        ASSERT_NE(menu, nullptr);
        QTest::mouseClick(menu->trigger(), Qt::LeftButton);
        drainEvents();
        // The panel is looked up once the click on the trigger has been processed, since its rows
        // are read from the open menu.
        auto *panel = menu->menu()->panel(QStringLiteral("popup"));
        ASSERT_NE(panel, nullptr);
        for (QAbstractButton *row : panel->rows()) {
            // A part of the entry's name is enough, and the first entry that contains the label is
            // taken. The loop returns right after the click, so the failure at the end is reached
            // when nothing matched.
            if (row->accessibleName().contains(label)) {
                QTest::mouseClick(row, Qt::LeftButton);
                drainEvents();
                return;
            }
        }
        ADD_FAILURE() << "no entry " << label.toStdString();
    }

    // Waits until the closed dialog is gone, so that the next one is not taken for its duplicate.
    void closed(QPointer<core::CraftedDialog> dialog)
    {
        ASSERT_TRUE(waitUntil(
            [&] {
                // Carries out pending deleteLater calls, which plain event processing may leave
                // waiting. The QPointer turns null once the dialog is destroyed, and that ends the
                // wait.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return dialog.isNull();
            },
            2s));
    }

    core::CraftedDialog *deleteDialog()
    {
        // Name, visibility and a confirm button must all be there, so a hidden dialog or one
        // without its buttons is not taken for the question being asked.
        for (auto *dialog : page->window()->findChildren<core::CraftedDialog *>())
            if (dialog->objectName() == QLatin1String("bulkDeleteDialog") && dialog->isVisible()
                && dialog->findChild<QAbstractButton *>(QStringLiteral("confirm")))
                return dialog;
        return nullptr;
    }

    void confirmDelete(bool keepTenants)
    {
        ASSERT_TRUE(waitUntil([&] { return deleteDialog() != nullptr; }, 2s));
        core::CraftedDialog *dialog = deleteDialog();
        // The choice to keep the tenants is set if the dialog offers it; without a checkbox the
        // dialog is confirmed as it stands. The value shows up as the last figure of the
        // repository's "delete" entries.
        if (auto *keep = dialog->findChild<QCheckBox *>())
            keep->setChecked(keepTenants);
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        settle();
        closed(dialog);
    }

    // The step of a result group's path that reads `name`.
    QPushButton *groupChip(const QString &name)
    {
        // The same step can head several groups, as Bole Site does in a search for "o"; the first
        // chip with the name is returned.
        for (auto *chip : grid().findChildren<QPushButton *>(QStringLiteral("catalogueGroupChip")))
            if (chip->accessibleName() == name)
                return chip;
        return nullptr;
    }

    QPushButton *crumb(const QString &label)
    {
        // Name and prefix are both checked, because a group chip in the grid can carry the same
        // name as a step of the breadcrumb.
        for (auto *button : page->findChildren<QPushButton *>()) {
            if (button->accessibleName() == label
                && button->objectName().startsWith(QStringLiteral("catalogueCrumb")))
                return button;
        }
        return nullptr;
    }

    // The order of the members matters: the controller is built from the repository, the session
    // and the notifier, and the router from the registry and the environment, so these come before
    // them. The page is declared after everything it refers to.
    propfakes::FakePropertyRepository repository;
    core::UserSession session;
    core::DataChangeNotifier notifier;
    catalogue::PropertyBloc bloc {repository, session, notifier};
    catalogue::PropertyFilterCubit filters;
    PortfolioQuery query;
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    std::unique_ptr<catalogue::PropertyCataloguePage> page;
    QStringList toasts;
    // Each pair is the location opened and the data passed with it, oldest first.
    QList<std::pair<QString, QVariant>> opened;
};

TEST_F(CataloguePageTest, OpensLevelByLevelAndTheBreadcrumbLeadsBack)
{
    EXPECT_EQ(shownNames(), (QStringList {"Bole Site", "Kazanchis Site", "Piassa Plaza"}));
    clickRow(QStringLiteral("Bole Site"));
    EXPECT_EQ(shownNames(), (QStringList {"Tower A", "Tower B"}));
    clickRow(QStringLiteral("Tower A"));
    clickRow(QStringLiteral("1st Floor"));
    EXPECT_EQ(shownNames().size(), 6);
    // The path is kept as ids from the root down and names the levels opened, not the cards shown
    // on the last one.
    EXPECT_EQ(page->openedPath(), (QStringList {"s1", "b1", "f1"}));
    // A room opens its leasing workspace on the asset tab, not a level of the catalogue; its card
    // names its tenant.
    clickRow(QStringLiteral("102"));
    EXPECT_EQ(page->openedPath().size(), 3);
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_EQ(opened.back().first, QStringLiteral("/tabview"));
    EXPECT_EQ(opened.back().second.toMap().value("propertyId").toString(), QStringLiteral("r102"));
    EXPECT_EQ(opened.back().second.toMap().value("initialTab").toInt(), 0);
    // Gathers accessible names and label texts from all parts of the card, so the tenant is found
    // however the card presents the name. Room 101 is leased to the first tenant of the portfolio.
    QStringList texts;
    for (auto *part : tile(QStringLiteral("101"))->findChildren<QWidget *>()) {
        texts << part->accessibleName();
        if (auto *label = qobject_cast<QLabel *>(part))
            texts << label->text();
    }
    EXPECT_TRUE(texts.join(' ').contains(QStringLiteral("Abebe Kebede"))) << texts.join(' ').toStdString();

    // The step in the middle of the path cuts it back to that level: from the rooms of the 1st
    // Floor straight to the buildings of Bole Site.
    QPushButton *bole = crumb(QStringLiteral("Bole Site"));
    ASSERT_NE(bole, nullptr);
    bole->click();
    settle();
    EXPECT_EQ(shownNames(), (QStringList {"Tower A", "Tower B"}));
    QPushButton *home = crumb(QStringLiteral("Home"));
    ASSERT_NE(home, nullptr);
    home->click();
    settle();
    EXPECT_EQ(shownNames().size(), 3);
    // Checks the requests of the whole walk, down and back, and not just the last one.
    for (const auto &request : query.requests)
        EXPECT_EQ(request.workspaceOwnerId, QStringLiteral("owner-1"));
}

TEST_F(CataloguePageTest, ASearchLooksThroughEveryLevelAfterAPause)
{
    auto *search = page->findChild<QLineEdit *>(QStringLiteral("catalogueSearch"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->accessibleName(), QStringLiteral("Search properties"));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("tower"));
    // Settling takes about 30 ms, less than the pause after typing, so the three sites must still
    // be shown; the wait that follows gives the search time to run.
    settle();
    // Not yet: typing waits for the pause.
    EXPECT_EQ(shownNames().size(), 3);
    ASSERT_TRUE(waitUntil([&] { return shownNames() == QStringList {"Tower A", "Tower B"}; }, 2s));
    EXPECT_EQ(query.requests.back().searchQuery, QStringLiteral("tower"));
    // The path folds away while searching.
    EXPECT_TRUE(waitUntil(
        [&] { return !page->findChild<QWidget *>(QStringLiteral("catalogueBreadcrumbs"))->isVisible(); },
        2s));

    // The keys are added to what is in the box, which now reads "towerzzz" and matches no name.
    QTest::keyClicks(search, QStringLiteral("zzz"));
    ASSERT_TRUE(waitUntil([&] { return shownNames().isEmpty(); }, 2s));
    settle();
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("catalogueMessage"))->text(),
        QStringLiteral("No properties match your search."));
    EXPECT_TRUE(page->findChild<QLabel *>(QStringLiteral("catalogueMessageIcon"))->isVisible());
    // A title in the heading font, not the body's.
    const QFont title = page->findChild<QLabel *>(QStringLiteral("catalogueMessage"))->font();
    // Sizes are compared through QFontInfo, which reports pixels whichever unit a font was set in.
    const TextStyle heading = core::KitTheme::current().text.titleLarge;
    EXPECT_EQ(QFontInfo(title).pixelSize(), QFontInfo(heading.font()).pixelSize());
    EXPECT_GE(title.weight(), QFont::DemiBold);

    // Unlike typing, emptying the box takes effect within a settle: the top level is back and the
    // search state is off without a further wait.
    search->clear();
    settle();
    EXPECT_EQ(shownNames().size(), 3);
    EXPECT_FALSE(filters.state().isSearching);
}

// Clearing the box while advanced filters are on drops the query: the level reads without it and
// the deleted text is not written back.
TEST_F(CataloguePageTest, ClearingTheSearchUnderAdvancedFiltersDropsTheQuery)
{
    // The criteria come first and already turn the search state on; the query typed later is then
    // a second reason for it, and only this one is removed below.
    catalogue::AdvancedFilterCriteria criteria;
    criteria.propertyTypes = {QStringLiteral("building")};
    filters.applyAdvancedFilters(criteria);
    settle();
    auto *search = page->findChild<QLineEdit *>(QStringLiteral("catalogueSearch"));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("tower"));
    // Waits until the typed text has passed the pause and reached the filter state. Clearing
    // earlier would test a query that was never applied.
    ASSERT_TRUE(waitUntil([&] { return filters.state().searchQuery == QStringLiteral("tower"); }, 2s));
    settle();
    search->clear();
    search->clearFocus();
    settle();
    EXPECT_TRUE(filters.state().searchQuery.isEmpty());
    EXPECT_TRUE(filters.state().isSearching) << "the advanced filters still apply";
    EXPECT_TRUE(search->text().isEmpty());
    // The last recorded request proves that the level was read without the text, and not merely
    // that the box looks empty.
    EXPECT_TRUE(query.requests.back().searchQuery.isEmpty());
}

// The title names what the level lists: the children of the level shown, "Pending" while the
// pending filter is on, else the properties, each with its icon.
TEST_F(CataloguePageTest, TheTitleFollowsTheLevelShownAndThePendingFilter)
{
    auto *title = page->findChild<QLabel *>(QStringLiteral("catalogueTitle"));
    auto *icon = page->findChild<QLabel *>(QStringLiteral("catalogueTitleIcon"));
    ASSERT_TRUE(title && icon);
    // Compares with the translation of the key rather than with fixed wording, so the check
    // follows the language in use.
    const auto shows
        = [&](const char *key) { return title->text() == SlangUtils::tr(QString::fromLatin1(key)); };
    EXPECT_TRUE(shows("properties"));
    QStringList icons {icon->text()};
    clickRow(QStringLiteral("Bole Site"));
    EXPECT_TRUE(shows("buildings"));
    icons << icon->text();
    clickRow(QStringLiteral("Tower A"));
    EXPECT_TRUE(shows("floors"));
    icons << icon->text();
    clickRow(QStringLiteral("1st Floor"));
    EXPECT_TRUE(shows("rooms"));
    icons << icon->text();
    filters.toggleUnresolvedExpensesFilter(true);
    settle();
    EXPECT_TRUE(shows("unresolved"));
    icons << icon->text();
    // Properties, buildings, floors, rooms and unresolved make five titles; a set of five
    // different icon texts means that no two share one.
    EXPECT_EQ(QSet<QString>(icons.begin(), icons.end()).size(), 5) << "one icon each";
    // Switching the filter off brings back the title of the level still open, the rooms, and not
    // the one of the top level.
    filters.toggleUnresolvedExpensesFilter(false);
    settle();
    EXPECT_TRUE(shows("rooms"));
}

// A trail set from elsewhere (a record's path, a form's ancestors) opens the level it names, also
// when it is as deep as the one shown or passes through another property: the trail, the level
// and the parent the shell's Add creates under stay one.
TEST_F(CataloguePageTest, ATrailSetFromElsewhereOpensTheLevelItNames)
{
    core::BreadcrumbBloc trail;
    page->setBreadcrumbs(&trail);
    clickRow(QStringLiteral("Bole Site"));
    // Two items: Home and the site just opened. Opening a card therefore writes to the trail
    // handed in, before the trail is used in the other direction below.
    ASSERT_EQ(trail.state().items.size(), 2);
    // Makes a step with the same function the catalogue uses for its own, so its arguments carry
    // the id of the property under parentId.
    const auto item = [](const char *id, const char *name, const char *type) {
        properties::PropertyModel model;
        model.propertyId = QString::fromLatin1(id);
        model.propertyName = QString::fromLatin1(name);
        model.propertyType = QString::fromLatin1(type);
        return catalogue::PropertyNavigationLogic::propertyToBreadcrumbItem(model);
    };
    const core::BreadcrumbItem home {QStringLiteral("Home"), QStringLiteral("/home"), std::nullopt};

    // As deep as the level shown, another site.
    trail.setBreadcrumbPath({home, item("s2", "Kazanchis Site", "site")});
    settle();
    // Old and new trail both have two items, so a comparison of lengths alone would miss the
    // change; the path and the parent of the last read must both be the new site.
    EXPECT_EQ(page->openedPath(), QStringList {"s2"});
    EXPECT_EQ(query.requests.back().parentId, QStringLiteral("s2"));

    // Deeper, through another site than the one shown.
    trail.setBreadcrumbPath({home, item("s1", "Bole Site", "site"), item("b1", "Tower A", "building")});
    settle();
    EXPECT_EQ(page->openedPath(), (QStringList {"s1", "b1"}));
    EXPECT_EQ(shownNames(), (QStringList {"Ground Floor", "1st Floor", "2nd Floor"}));
    ASSERT_EQ(trail.state().items.size(), 3) << "the page keeps the trail it was given";
    EXPECT_EQ(trail.state().items.back().arguments->value(QStringLiteral("parentId")).toString(),
        QStringLiteral("b1"));

    // A step back on it.
    trail.navigateToIndex(1);
    settle();
    EXPECT_EQ(page->openedPath(), QStringList {"s1"});
    EXPECT_EQ(shownNames(), (QStringList {"Tower A", "Tower B"}));
}

// F5 reads the level shown again.
TEST_F(CataloguePageTest, F5ReadsTheLevelShownAgain)
{
    QApplication::setActiveWindow(page.get());
    // The data stays the same, so the cards cannot show that a read took place; the number of
    // requests can.
    const std::size_t before = query.requests.size();
    // The key is sent to the grid with the window active and the focus set, as when a user presses
    // it while looking at the cards.
    grid().setFocus();
    QTest::keyClick(&grid(), Qt::Key_F5);
    EXPECT_TRUE(waitUntil([&] { return query.requests.size() > before; }, 2s));
    settle();
    EXPECT_EQ(shownNames().size(), 3);
}

// Beside the selection's button float Leasing and, for a landlord, the guided setup.
TEST_F(CataloguePageTest, TheLevelOffersLeasingAndALandlordTheGuidedSetup)
{
    // The fixture registers no route for the guided setup, so this test adds one that records the
    // location and leaves the extra data empty.
    router.addRoute({.path = QStringLiteral("/property-setup"),
        .name = QStringLiteral("/property-setup"),
        .page = [this](const routing::PageRequest &request) -> QWidget * {
            opened.append({request.route.location, {}});
            return new QWidget(request.parent);
        }});
    auto *leasing = page->findChild<QAbstractButton *>(QStringLiteral("property-leasing-action"));
    auto *setup = page->findChild<QAbstractButton *>(QStringLiteral("property-guided-setup-action"));
    ASSERT_TRUE(leasing && setup);
    // Both buttons are awaited, not expected at once, and must be visible before they can be
    // clicked.
    ASSERT_TRUE(waitUntil([&] { return leasing->isVisible() && setup->isVisible(); }, 2s));
    EXPECT_EQ(leasing->accessibleName(), SlangUtils::tr(QStringLiteral("leasing")));
    EXPECT_EQ(setup->accessibleName(), SlangUtils::tr(QStringLiteral("setupGuide")));
    QTest::mouseClick(setup, Qt::LeftButton);
    settle();
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_EQ(opened.back().first, QStringLiteral("/property-setup"));
    QTest::mouseClick(leasing, Qt::LeftButton);
    settle();
    EXPECT_EQ(opened.back().first, QStringLiteral("/tabview"));

    // The change of account happens on the open page: the setup button has to disappear without
    // the page being built again, while Leasing stays.
    session.updateUser(leasetest::member(QStringLiteral("m-1"), QStringLiteral("owner-1")));
    ASSERT_TRUE(waitUntil([&] { return !setup->isVisible(); }, 2s)) << "a team member sets up nothing";
    EXPECT_TRUE(leasing->isVisible());
}

TEST_F(CataloguePageTest, TheSearchTypeAndThePendingFilterReachTheRead)
{
    auto *type = page->findChild<QComboBox *>(QStringLiteral("catalogueSearchType"));
    auto *search = page->findChild<QLineEdit *>(QStringLiteral("catalogueSearch"));
    auto *pending = page->findChild<QToolButton *>(QStringLiteral("catalogueUnresolved"));
    ASSERT_TRUE(type && search && pending);
    EXPECT_EQ(type->accessibleName(), QStringLiteral("Search in"));
    EXPECT_EQ(pending->accessibleName(), QStringLiteral("Pending"));

    // Two steps down from the initial entry reach the tenant's name. Choosing by keyboard goes
    // through the same signals as a user's choice, and the placeholder of the box follows it.
    type->setFocus();
    QTest::keyClick(type, Qt::Key_Down);
    QTest::keyClick(type, Qt::Key_Down);
    settle();
    EXPECT_EQ(filters.state().searchType, PropertySearchType::tenantName);
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Search By Tenant Name..."));
    search->setText(QStringLiteral("Abebe"));
    // The query arrives after the pause, so it is awaited; the search type travels in the same
    // request.
    ASSERT_TRUE(waitUntil([&] { return query.requests.back().searchQuery == QLatin1String("Abebe"); }, 2s));
    EXPECT_EQ(query.requests.back().searchType, PropertySearchType::tenantName);

    pending->click();
    settle();
    // The pending filter takes the place of the search: the read carries the filter without a
    // query, and the box is emptied so that it does not show a text that no longer applies.
    EXPECT_TRUE(query.requests.back().filter.showOnlyUnresolvedExpenses);
    EXPECT_EQ(query.requests.back().searchQuery, QString());
    EXPECT_EQ(search->text(), QString());
    // While the filter is on, the button is named for what the next click does.
    EXPECT_EQ(pending->accessibleName(), QStringLiteral("Close"));
    pending->click();
    settle();
    EXPECT_FALSE(query.requests.back().filter.showOnlyUnresolvedExpenses);
}

TEST_F(CataloguePageTest, TheAdvancedFiltersOpenInASheetAndReachTheReadOnApply)
{
    auto *open = page->findChild<QToolButton *>(QStringLiteral("catalogueAdvancedFilters"));
    auto *badge = page->findChild<QLabel *>(QStringLiteral("catalogueFilterBadge"));
    auto *pending = page->findChild<QToolButton *>(QStringLiteral("catalogueUnresolved"));
    ASSERT_TRUE(open && badge && pending);
    EXPECT_EQ(open->accessibleName(), QStringLiteral("Advanced Filters"));
    EXPECT_FALSE(badge->isVisible());
    // The pending filter goes off when the sheet opens.
    pending->click();
    settle();
    open->click();
    settle();
    EXPECT_FALSE(filters.state().showOnlyUnresolvedExpenses);
    auto *sheet = page->window()->findChild<catalogue::PropertyFilterBottomSheet *>();
    ASSERT_NE(sheet, nullptr);
    // The chips alone change nothing outside the sheet; the read below is checked after Apply,
    // when the sheet has closed.
    QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("filterChip_room")), Qt::LeftButton);
    QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("filterChip_vacant")), Qt::LeftButton);
    QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("filterApply")), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return !page->window()->findChild<catalogue::PropertyFilterBottomSheet *>(); }, 2s));
    settle();
    // The fake query does not filter, so the recorded request is the place to see that both
    // choices arrived.
    EXPECT_EQ(query.requests.back().filter.propertyTypes, (QSet<QString> {"room"}));
    EXPECT_EQ(query.requests.back().filter.occupancyStatus, (QSet<QString> {"vacant"}));
    EXPECT_TRUE(badge->isVisible());
    // Two choices were made, a property type and an occupancy status, and the badge counts them.
    EXPECT_EQ(badge->text(), QStringLiteral("2"));
}

TEST_F(CataloguePageTest, ALevelShowsItsSkeletonThenItsCardsAnEmptyLevelOrAFailureWithRetry)
{
    auto *skeleton = page->findChild<QWidget *>(QStringLiteral("catalogueSkeleton"));
    ASSERT_NE(skeleton, nullptr);
    // Until the first page arrives the level shows placeholder cards.
    query.hold = true;
    // clickRow settles while the read is held back, so the page has been drawn in its loading
    // state when the checks run.
    clickRow(QStringLiteral("Bole Site"));
    EXPECT_TRUE(skeleton->isVisible());
    EXPECT_TRUE(shownNames().isEmpty());
    query.hold = false;
    ASSERT_TRUE(waitUntil([&] { return shownNames() == QStringList {"Tower A", "Tower B"}; }, 2s));
    EXPECT_FALSE(skeleton->isVisible());

    // Tower B has no floors. An empty level shows a view of its own and not the message label used
    // for failed reads and searches without results.
    clickRow(QStringLiteral("Tower B"));
    auto *empty = page->findChild<QWidget *>(QStringLiteral("catalogueEmptyLevel"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());

    // Set before the step back, so that the read caused by the click fails. The page shows its own
    // wording and not the text of the exception thrown by the query.
    query.fail = true;
    ASSERT_NE(crumb(QStringLiteral("Bole Site")), nullptr);
    crumb(QStringLiteral("Bole Site"))->click();
    settle();
    auto *message = page->findChild<QLabel *>(QStringLiteral("catalogueMessage"));
    auto *action = page->findChild<QPushButton *>(QStringLiteral("catalogueMessageAction"));
    ASSERT_TRUE(message && action);
    ASSERT_TRUE(waitUntil([&] { return message->isVisible(); }, 2s));
    EXPECT_EQ(message->text(), QStringLiteral("Could not load the properties."));
    EXPECT_FALSE(page->findChild<QLabel *>(QStringLiteral("catalogueMessageIcon"))->isVisible());
    EXPECT_EQ(action->accessibleName(), QStringLiteral("Try again"));
    // The cause is removed before the retry, which must then bring the two buildings without
    // leaving the level.
    query.fail = false;
    action->click();
    ASSERT_TRUE(waitUntil([&] { return shownNames().size() == 2; }, 2s));

    // A page that comes within the same turn shows no placeholders on the way to its cards.
    auto *stack = qobject_cast<QStackedWidget *>(skeleton->parentWidget());
    ASSERT_NE(stack, nullptr);
    // Listens to each switch of the stack. A check of the final state would miss placeholders that
    // appear for a moment and vanish again.
    bool placeholders = false;
    QObject::connect(stack, &QStackedWidget::currentChanged, page.get(),
        [&] { placeholders = placeholders || stack->currentWidget() == skeleton; });
    clickRow(QStringLiteral("Tower A"));
    ASSERT_TRUE(waitUntil([&] { return shownNames().contains(QStringLiteral("1st Floor")); }, 2s));
    EXPECT_FALSE(placeholders);
}

// A change of data reads the level shown again in place: no placeholders, the same scroll and
// choice of cards, and only the card that changed made anew.
TEST_F(CataloguePageTest, AChangeOfDataRedrawsTheChangedCardInPlace)
{
    // At this height the six rooms do not fit, which gives the scroll bar a range; the check of
    // its maximum guards that the later comparison means something.
    page->resize(1280, 420);
    settle();
    for (const char *name : {"Bole Site", "Tower A", "1st Floor"})
        clickRow(QString::fromLatin1(name));
    ASSERT_TRUE(waitUntil([&] { return shownNames().size() == 6; }, 2s))
        << shownNames().join(", ").toStdString();
    auto *skeleton = page->findChild<QWidget *>(QStringLiteral("catalogueSkeleton"));
    auto *stack = qobject_cast<QStackedWidget *>(skeleton->parentWidget());
    ASSERT_NE(stack, nullptr);
    bool placeholders = false;
    QObject::connect(stack, &QStackedWidget::currentChanged, page.get(),
        [&] { placeholders = placeholders || stack->currentWidget() == skeleton; });
    QScrollBar *bar = grid().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // A position off the top, so that a list built anew and starting at the top would be noticed.
    bar->setValue(bar->maximum() / 2 + 1);
    settle();
    const int scrolled = bar->value();
    auto *actions
        = page->findChild<core::BulkSelectionActions *>(QStringLiteral("catalogueSelectionActions"));
    QTest::mouseClick(actions->selectionButton(), Qt::LeftButton);
    drainEvents();
    // The tile sits inside the item that handles selection, so the item is reached through the
    // tile's parent.
    auto *item = qobject_cast<core::BulkSelectionItem *>(tile(QStringLiteral("102"))->parentWidget());
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(item->checkSurface(), Qt::LeftButton);
    drainEvents();
    // The QPointer becomes null if the tile is destroyed. Being equal to the tile found later
    // therefore means that the same widget is still in use and not a new one with the same name.
    QPointer<properties::PropertyTile> unchanged = tile(QStringLiteral("103"));
    ASSERT_FALSE(unchanged.isNull());

    // Changes the data behind the page without its knowing; the notice that follows makes it read
    // the level again.
    for (auto &row : query.rows)
        if (row.property.propertyId == QStringLiteral("r104"))
            row.property.propertyName = QStringLiteral("104 East");
    notifier.notify(core::DataType::property);
    ASSERT_TRUE(waitUntil([&] { return tile(QStringLiteral("104 East")) != nullptr; }, 3s))
        << shownNames().join(", ").toStdString();
    settle();
    EXPECT_FALSE(placeholders);
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(unchanged.data(), tile(QStringLiteral("103"))) << "an unchanged card stays as it was";
    // Selection mode and the chosen room, kept by id, both outlast the new read.
    EXPECT_TRUE(page->levelView()->selection().selectionMode());
    EXPECT_EQ(page->levelView()->selection().selectedIds(), QStringList {"r102"});
    EXPECT_EQ(tile(QStringLiteral("104")), nullptr);

    // A room gone from the level goes from the cards; the rest stay.
    std::erase_if(
        query.rows, [](const auto &row) { return row.property.propertyId == QStringLiteral("r106"); });
    notifier.notify(core::DataType::property);
    ASSERT_TRUE(waitUntil([&] { return shownNames().size() == 5; }, 3s));
    EXPECT_FALSE(placeholders);
    EXPECT_EQ(unchanged.data(), tile(QStringLiteral("103")));
}

TEST_F(CataloguePageTest, ResultsAreGroupedUnderTheirPathWhoseStepsOpenTheLevel)
{
    // Tall enough for every group to be in view.
    page->resize(1280, 2400);
    auto *search = page->findChild<QLineEdit *>(QStringLiteral("catalogueSearch"));
    // The letter "o" is in Bole Site, both towers and all three floors, but not in the other sites
    // or the room numbers: six results. Waiting for more than three cards tells them from the
    // three sites shown before.
    search->setText(QStringLiteral("o"));
    ASSERT_TRUE(waitUntil([&] { return filters.state().isSearching && shownNames().size() > 3; }, 2s));
    settle();
    // The top level first, then what sits under sites, buildings and floors.
    QStringList groups;
    // A key names the parent the results share. Bole Site has none and falls into the root group,
    // the towers lie under s1 and the floors under b1.
    for (const auto &section : grid().sections())
        groups << section.key;
    EXPECT_EQ(groups, (QStringList {"root_General", "parent_s1", "parent_b1"}));
    // The root group has no path. The towers' group shows Bole Site, the floors' group Bole Site
    // and Tower A, which makes three visible chips in this order.
    QStringList chips;
    for (auto *chip : grid().findChildren<QPushButton *>(QStringLiteral("catalogueGroupChip")))
        if (chip->isVisible())
            chips << chip->accessibleName();
    EXPECT_EQ(chips, (QStringList {"Bole Site", "Bole Site", "Tower A"})) << chips.join(", ").toStdString();

    QPushButton *tower = groupChip(QStringLiteral("Tower A"));
    ASSERT_NE(tower, nullptr);
    tower->click();
    settle();
    // The search is left and the level opens in its place, with its path.
    EXPECT_EQ(page->openedPath(), (QStringList {"s1", "b1"})) << page->openedPath().join(",").toStdString();
    // Opening a level from a result ends the search and empties the box; otherwise the query would
    // still decide what is listed.
    EXPECT_FALSE(filters.state().isSearching);
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(shownNames(), (QStringList {"Ground Floor", "1st Floor", "2nd Floor"}));
}

// A step of a group's path that is no result itself opens with the whole path above it; so does a
// result whose path the level has not read yet.
TEST_F(CataloguePageTest, AStepOfAResultsPathOpensWithThePathAboveIt)
{
    auto *search = page->findChild<QLineEdit *>(QStringLiteral("catalogueSearch"));
    // "1st" matches the 1st Floor alone, so Tower A appears as a step of the path and never as a
    // card of its own.
    search->setText(QStringLiteral("1st"));
    ASSERT_TRUE(
        waitUntil([&] { return filters.state().isSearching && tile(QStringLiteral("1st Floor")); }, 2s));
    // The paths are read apart from the results, so the card can be there before its path. The
    // chip of Tower A depends on it.
    ASSERT_TRUE(waitUntil([&] { return grid().hierarchies().contains(QStringLiteral("f1")); }, 2s));
    settle();
    QPushButton *tower = groupChip(QStringLiteral("Tower A"));
    ASSERT_NE(tower, nullptr);
    tower->click();
    settle();
    EXPECT_EQ(page->openedPath(), (QStringList {"s1", "b1"})) << page->openedPath().join(",").toStdString();
    EXPECT_FALSE(filters.state().isSearching);

    // Back to the top first, so that the path checked at the end comes from the second search and
    // not from the level opened before.
    QPushButton *home = crumb(QStringLiteral("Home"));
    ASSERT_NE(home, nullptr);
    home->click();
    settle();
    search->setText(QStringLiteral("1st"));
    ASSERT_TRUE(
        waitUntil([&] { return filters.state().isSearching && tile(QStringLiteral("1st Floor")); }, 2s));
    settle();
    // Takes the paths away again, which leaves a result on screen whose ancestors are unknown to
    // the grid. The click then has to fetch them, so the full path is awaited.
    grid().setHierarchies({});
    clickRow(QStringLiteral("1st Floor"));
    ASSERT_TRUE(waitUntil([&] { return page->openedPath().size() == 3; }, 2s))
        << page->openedPath().join(",").toStdString();
    EXPECT_EQ(page->openedPath(), (QStringList {"s1", "b1", "f1"}));
}

TEST_F(CataloguePageTest, ACardsMenuEditsOrDeletesItAfterTheConfirmation)
{
    chooseFromMenu(QStringLiteral("Kazanchis Site"), QStringLiteral("Edit Property"));
    settle();
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_EQ(opened.back().first, QStringLiteral("/properties/edit"));
    // The edit page is handed the property itself and not just its id.
    EXPECT_EQ(opened.back().second.value<properties::Property>().propertyId, QStringLiteral("s2"));

    chooseFromMenu(QStringLiteral("Kazanchis Site"), QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return deleteDialog() != nullptr; }, 2s));
    // Cancelled: nothing is deleted.
    QPointer<core::CraftedDialog> asked = deleteDialog();
    QTest::mouseClick(asked->findChild<QAbstractButton *>(QStringLiteral("cancel")), Qt::LeftButton);
    closed(asked);
    settle();
    EXPECT_FALSE(repository.calls.join(' ').contains(QStringLiteral("delete")));
    chooseFromMenu(QStringLiteral("Kazanchis Site"), QStringLiteral("Delete"));
    confirmDelete(false);
    // The log entry consists of the word, the id and the choice for the tenants: 0 because the
    // dialog was confirmed without keeping them.
    ASSERT_TRUE(waitUntil([&] { return repository.calls.contains(QStringLiteral("delete s2 0")); }, 2s))
        << repository.calls.join(", ").toStdString();
    ASSERT_TRUE(waitUntil([&] { return toasts.contains(QStringLiteral("Property deleted")); }, 2s));
}

TEST_F(CataloguePageTest, ACardsMenuOpensThePublicListingOnlyForAnAccountThatMayPublish)
{
    // Both callbacks capture by reference, so the list and the flag can be followed and changed
    // from the test.
    QStringList listed;
    bool mayPublish = false;
    page->setPublicListing(
        [&](QWidget *, const properties::Property &property) {
            listed << property.propertyId.value_or(QString());
        },
        [&] { return mayPublish; });
    settle();
    // Opens the card's menu, collects the names of its entries and closes it with Escape, so that
    // the next opening starts from a closed menu. The names are joined with a bar to make one text
    // to search.
    const auto entries = [&] {
        QStringList names;
        auto *menu = tile(QStringLiteral("Kazanchis Site"))
                         ->findChild<properties::PropertyPopupMenu *>(QStringLiteral("propertyMenu"));
        QTest::mouseClick(menu->trigger(), Qt::LeftButton);
        drainEvents();
        for (QAbstractButton *row : menu->menu()->panel(QStringLiteral("popup"))->rows())
            names << row->accessibleName();
        QTest::keyClick(menu->menu()->panel(QStringLiteral("popup")), Qt::Key_Escape);
        drainEvents();
        return names.join(u'|');
    };
    EXPECT_FALSE(entries().contains(QStringLiteral("Public listing"))) << "a guest may not publish";
    mayPublish = true;
    // The permission is handed over again after the flag has changed, and settling lets the cards
    // take it up before the menu is opened.
    page->setPublicListing(
        [&](QWidget *, const properties::Property &property) {
            listed << property.propertyId.value_or(QString());
        },
        [&] { return mayPublish; });
    settle();
    chooseFromMenu(QStringLiteral("Kazanchis Site"), QStringLiteral("Public listing"));
    // The callback receives the property of the card whose menu was used, and one choice makes one
    // call.
    EXPECT_EQ(listed, QStringList {QStringLiteral("s2")});
}

TEST_F(CataloguePageTest, SelectedCardsAreDeletedInOneRunAndCardsLeftAloneAreNotCounted)
{
    struct Case {
        bool landlord;
        QSet<QString> hidden; // from the team member
        QStringList deletes;
        QString toast;
    };
    // The landlord deletes both sites. For the member s3 is hidden, so the lookup by id finds
    // nothing for it: the card is skipped and the toast counts it separately from the one deleted.
    const Case cases[] = {
        {true, {}, {"delete s1 1", "delete s3 1"}, "2 selected records deleted."},
        {false, {"s3"}, {"delete s1 1"},
            "1 selected records deleted. 1 left alone: you may not delete them."},
    };
    for (const Case &test : cases) {
        // Both cases share one page, so the logs are emptied first. The hidden ids are set before
        // the account changes, because the change leads to new reads.
        repository.calls.clear();
        toasts.clear();
        query.hidden = test.hidden;
        session.updateUser(test.landlord
                ? leasetest::landlord(QStringLiteral("owner-1"))
                : leasetest::member(QStringLiteral("m-1"), QStringLiteral("owner-1")));
        // The page reads again once a change of account has settled.
        waitUntil([] { return false; }, 150ms);
        settle();
        ASSERT_TRUE(waitUntil([&] { return shownNames().size() == 3; }, 2s));
        auto *actions
            = page->findChild<core::BulkSelectionActions *>(QStringLiteral("catalogueSelectionActions"));
        ASSERT_NE(actions, nullptr);
        QTest::mouseClick(actions->selectionButton(), Qt::LeftButton);
        drainEvents();
        ASSERT_TRUE(page->levelView()->selection().selectionMode());
        for (const char *name : {"Bole Site", "Piassa Plaza"}) {
            auto *item
                = qobject_cast<core::BulkSelectionItem *>(tile(QString::fromLatin1(name))->parentWidget());
            ASSERT_NE(item, nullptr);
            QTest::mouseClick(item->checkSurface(), Qt::LeftButton);
        }
        drainEvents();
        // Selecting stores ids, in the order of the two clicks, which is also the order of the
        // level.
        EXPECT_EQ(page->levelView()->selection().selectedIds(), (QStringList {"s1", "s3"}));
        QTest::mouseClick(actions->deleteButton(), Qt::LeftButton);
        confirmDelete(true);
        ASSERT_TRUE(
            waitUntil([&] { return !page->levelView()->selection().deleting() && !toasts.isEmpty(); }, 3s));
        // The 1 at the end of each entry is the choice to keep the tenants, made in confirmDelete.
        EXPECT_EQ(repository.calls.filter(QStringLiteral("delete")), test.deletes);
        EXPECT_EQ(toasts.back(), test.toast);
        // The whole run is one batch of the owner's deletions, reconciled once.
        EXPECT_EQ(query.batchOwners, QStringList {QStringLiteral("owner-1")});
        // As many deletions inside the batch as there were in all, so none ran outside it. Both
        // counters are then reset for the next case.
        EXPECT_EQ(query.deletesInBatch, test.deletes.size());
        query.batchOwners.clear();
        query.deletesInBatch = 0;
    }
}

// A change of language while cards are selected: the status beside the selection reads in it.
TEST_F(CataloguePageTest, TheSelectionsStatusFollowsTheLanguage)
{
    auto *actions
        = page->findChild<core::BulkSelectionActions *>(QStringLiteral("catalogueSelectionActions"));
    QTest::mouseClick(actions->selectionButton(), Qt::LeftButton);
    // Selects through the selection itself and not through a card, since the text beside it is
    // what is tested.
    page->levelView()->selection().toggle(QStringLiteral("s1"));
    settle();
    const QString english = actions->statusChip()->text();
    runTask(LocaleSettings::setLocale(AppLocale::am));
    settle();
    const QString amharic = actions->statusChip()->text();
    // The language is a shared setting that outlives this test. It is put back, as other tests
    // compare English wording, and the way back is checked as well.
    runTask(LocaleSettings::setLocale(AppLocale::en));
    settle();
    EXPECT_NE(amharic, english);
    EXPECT_EQ(actions->statusChip()->text(), english);
    page->levelView()->selection().cancel();
}

TEST_F(CataloguePageTest, OnANarrowPageTheSearchBoxTakesARowOfItsOwnAndNoButtonIsCut)
{
    // A button with a longer text of its own stands for what a host may add to the row; it has to
    // fit like the built-in ones.
    auto *details = new QPushButton(QStringLiteral("Property details"));
    page->addHeaderActions(details);
    // The search box with its icon and clear button around the text.
    auto *search = page->findChild<properties::PropertySearchField *>();
    ASSERT_NE(search, nullptr);
    ASSERT_EQ(search->controller(), page->findChild<QLineEdit *>(QStringLiteral("catalogueSearch")));
    auto *type = page->findChild<QComboBox *>(QStringLiteral("catalogueSearchType"));
    const QList<QWidget *> buttons {page->findChild<QWidget *>(QStringLiteral("catalogueAdvancedFilters")),
        page->findChild<QWidget *>(QStringLiteral("catalogueUnresolved")), details};
    // The narrow size comes twice, so the row is checked both when the page starts out narrow and
    // when it returns from the wide layout.
    for (const QSize size : {QSize(400, 800), QSize(1280, 720), QSize(400, 800)}) {
        SCOPED_TRACE(size.width());
        page->resize(size);
        settle();
        const bool narrow = size.width() < 600;
        // One comparison covers both layouts: below 600 the box must lie under the search type,
        // above it must not.
        EXPECT_EQ(search->geometry().top() > type->geometry().bottom(), narrow);
        if (narrow) {
            EXPECT_GE(search->width(), size.width() - 40) << "the box spans the page";
        }
        for (QWidget *button : buttons) {
            EXPECT_TRUE(page->rect().contains(button->geometry())) << button->objectName().toStdString();
            // A button narrower than its size hint would have its text or icon cut, even while it
            // lies inside the page.
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->objectName().toStdString();
        }
        EXPECT_GE(type->width(), 72);
    }
}

TEST_F(CataloguePageTest, TheCardsFollowTheChosenStyleAndAccents)
{
    ASSERT_FALSE(tiles().empty());
    EXPECT_EQ(tiles().front()->look().style, core::PropertyCardStyle::overlay);
    // The look is changed on the open page, and each of the three visible cards has to take it on,
    // not just those made afterwards.
    page->setCardLook({core::PropertyCardStyle::separated, false});
    settle();
    ASSERT_EQ(shownNames().size(), 3);
    for (auto *tile : tiles()) {
        EXPECT_EQ(tile->look().style, core::PropertyCardStyle::separated);
        EXPECT_FALSE(tile->look().cardAccents);
    }
}

// A team member acts on the granted properties and on what lies below them; the others stay shown
// as restricted and cannot be selected for deletion.
TEST_F(CataloguePageTest, ATeamMembersCardsOfferWhatTheirGrantsAllow)
{
    session.updateUser(leasetest::member(QStringLiteral("m-1"), QStringLiteral("owner-1")));
    waitUntil([] { return false; }, 150ms);
    settle();
    ASSERT_TRUE(waitUntil([&] { return shownNames().size() == 3; }, 2s));
    // Until the grants are known the cards offer what the read model shows.
    EXPECT_TRUE(tile(QStringLiteral("Kazanchis Site"))->inputs().hasAccess);

    // A grant on one site. Until this call the member's cards had access everywhere; from here on
    // the ids decide.
    page->setGrantedIds(QSet<QString> {QStringLiteral("s1")});
    settle();
    const auto access = [&](const char *name) {
        properties::PropertyTile *card = tile(QString::fromLatin1(name));
        return card && card->inputs().hasAccess;
    };
    EXPECT_TRUE(access("Bole Site"));
    EXPECT_FALSE(access("Kazanchis Site"));
    EXPECT_FALSE(access("Piassa Plaza"));
    auto *actions
        = page->findChild<core::BulkSelectionActions *>(QStringLiteral("catalogueSelectionActions"));
    QTest::mouseClick(actions->selectionButton(), Qt::LeftButton);
    drainEvents();
    // A restricted card is still shown in selection mode, but its item refuses to be selected.
    EXPECT_FALSE(qobject_cast<core::BulkSelectionItem *>(tile(QStringLiteral("Piassa Plaza"))->parentWidget())
                     ->isSelectable());
    // Selection mode ends before the next clicks, which are meant to open cards and not to select
    // them.
    page->levelView()->selection().cancel();
    settle();

    clickRow(QStringLiteral("Bole Site"));
    ASSERT_TRUE(waitUntil([&] { return tile(QStringLiteral("Tower A")) != nullptr; }, 2s));
    // Tower A is not granted by name; access comes from Bole Site above it on the path, and the
    // same holds for the floor one level further down.
    EXPECT_TRUE(access("Tower A"));
    clickRow(QStringLiteral("Tower A"));
    ASSERT_TRUE(waitUntil([&] { return tile(QStringLiteral("1st Floor")) != nullptr; }, 2s));
    EXPECT_TRUE(access("1st Floor"));

    // Another account starts without the last one's grants.
    session.updateUser(leasetest::member(QStringLiteral("m-2"), QStringLiteral("owner-1")));
    waitUntil([] { return false; }, 150ms);
    settle();
    ASSERT_TRUE(waitUntil([&] { return tile(QStringLiteral("Kazanchis Site")) != nullptr; }, 2s));
    // Kazanchis Site was restricted for the first member. Access here shows that the set of
    // granted ids was dropped with the account and not carried over to m-2.
    EXPECT_TRUE(access("Kazanchis Site"));
}

TEST_F(CataloguePageTest, Screens)
{
    // The pictures are written on request; without a target folder the test is skipped and not
    // failed.
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    // A landlord's Send, Receive and team management at the end of the search row.
    page->addHeaderActions(new catalogue::CatalogueCloudActions(
        {.send = [] {}, .receive = [] {}, .team = [] {}, .offersTeam = [] { return true; }},
        router.context()));
    settle();
    EXPECT_FALSE(writeScreens(*page, QStringLiteral("catalogue-root")).isEmpty());
    clickRow(QStringLiteral("Bole Site"));
    clickRow(QStringLiteral("Tower A"));
    EXPECT_FALSE(writeScreens(*page, QStringLiteral("catalogue-building")).isEmpty());
    clickRow(QStringLiteral("1st Floor"));
    EXPECT_FALSE(writeScreens(*page, QStringLiteral("catalogue-floor")).isEmpty());
    auto *actions
        = page->findChild<core::BulkSelectionActions *>(QStringLiteral("catalogueSelectionActions"));
    QTest::mouseClick(actions->selectionButton(), Qt::LeftButton);
    QTest::mouseClick(
        qobject_cast<core::BulkSelectionItem *>(tile(QStringLiteral("101"))->parentWidget())->checkSurface(),
        Qt::LeftButton);
    settle();
    EXPECT_FALSE(writeScreens(*page, QStringLiteral("catalogue-selection")).isEmpty());
    page->levelView()->selection().cancel();
    // Holds the next read back so that the placeholders can be pictured, and lets it go before the
    // walk continues.
    query.hold = true;
    ASSERT_NE(crumb(QStringLiteral("Tower A")), nullptr);
    crumb(QStringLiteral("Tower A"))->click();
    settle();
    EXPECT_FALSE(writeScreens(*page, QStringLiteral("catalogue-skeleton")).isEmpty());
    query.hold = false;
    ASSERT_TRUE(waitUntil([&] { return tile(QStringLiteral("1st Floor")) != nullptr; }, 2s));
    clickRow(QStringLiteral("1st Floor"));
    auto *search = page->findChild<QLineEdit *>(QStringLiteral("catalogueSearch"));
    // Each room number from 101 to 106 contains "10" and no other name does, so the same six cards
    // are awaited together with the search state.
    search->setText(QStringLiteral("10"));
    ASSERT_TRUE(waitUntil([&] { return shownNames().size() == 6 && filters.state().isSearching; }, 2s));
    EXPECT_FALSE(writeScreens(*page, QStringLiteral("catalogue-search")).isEmpty());
    search->setText(QStringLiteral("zzz"));
    ASSERT_TRUE(waitUntil([&] { return shownNames().isEmpty(); }, 2s));
    settle();
    EXPECT_FALSE(writeScreens(*page, QStringLiteral("catalogue-no-results")).isEmpty());
    search->clear();
    settle();
    // Three kinds of criteria at once, so that the sheet is pictured with chips chosen and a range
    // moved.
    catalogue::AdvancedFilterCriteria active;
    active.propertyTypes = {QStringLiteral("room")};
    active.occupancyStatus = {QStringLiteral("vacant")};
    active.bedroomRange = {1, 4};
    filters.applyAdvancedFilters(active);
    // Each variant opens the sheet again, so that its title is in the variant's language too.
    ScreenOptions options;
    // Closes a sheet left from the previous variant and waits until it is gone; otherwise the old
    // one could be found or pictured in place of the new. The variant and the size are applied
    // before the sheet is opened, so it is built with them.
    options.apply = [&](const ScreenVariant &variant) {
        if (auto *sheet = page->window()->findChild<catalogue::PropertyFilterBottomSheet *>())
            core::CraftedModal::of(sheet)->pop();
        ASSERT_TRUE(waitUntil(
            [&] { return !page->window()->findChild<catalogue::PropertyFilterBottomSheet *>(); }, 2s));
        applyScreenVariant(variant);
        page->resize(variant.size);
        page->findChild<QToolButton *>(QStringLiteral("catalogueAdvancedFilters"))->click();
        settle();
    };
    EXPECT_FALSE(writeScreens(*page, QStringLiteral("catalogue-filter-sheet"), options).isEmpty());
}

// A plain level whose next page is on its way shows it coming as one more placeholder card of
// the level's type, after its cards; the placeholder goes once the page is in.
TEST(CatalogueGridPaging, ThePageOnItsWayShowsAsOnePlaceholderCardOfTheLevelsType)
{
    catalogue::PropertyCatalogueListModel model(
        [](const pms::PropertyCatalogueReadRow &row) { return row.property.propertyName; });
    bool hold = true;
    model.setAsyncSource([&hold](std::optional<pms::PropertyPageCursor> after)
                             -> QCoro::Task<catalogue::PropertyCatalogueRowPage> {
        // A cursor is passed from the second page on, so its presence tells the pages apart. Just
        // that page is held back; the first one comes at once with three cards.
        const bool second = after.has_value();
        while (second && hold)
            co_await QCoro::sleepFor(5ms);
        catalogue::PropertyCatalogueRowPage page;
        for (int i = 0; i < (second ? 2 : 3); ++i) {
            pms::PropertyCatalogueReadRow row;
            // The flag counts as 0 or 1 in the id: the first page gives f00 to f02, the second f10
            // and f11, so no id occurs twice.
            row.property.propertyId = QStringLiteral("f%1%2").arg(second).arg(i);
            row.property.propertyName = QStringLiteral("Floor %1").arg(page.items.size());
            row.property.propertyType = QStringLiteral("floor");
            page.items.push_back(row);
        }
        if (!second) {
            page.hasMore = true;
            // A default cursor will do, as the source checks that there is one and not what it
            // holds.
            page.nextCursor = pms::PropertyPageCursor {};
        }
        co_return page;
    });
    catalogue::PropertyTileGrid grid(model);
    grid.setCardFactory([](int, QWidget *parent) { return new QWidget(parent); });
    QList<core::PropertyType> placeholders;
    // Records the type asked for with each placeholder; the single entry expected below also shows
    // that no more than one was made.
    grid.setLoadingCardFactory([&](core::PropertyType type, QWidget *parent) {
        placeholders << type;
        return new QWidget(parent);
    });
    grid.setMode(false, false);
    // Tall enough that the next page is asked for at once.
    grid.resize(1000, 1400);
    grid.show();
    // Starts the first read. The second is not requested here: the grid asks for it because the
    // three cards leave room.
    model.fetchMore({});
    ASSERT_TRUE(waitUntil([&] { return grid.loadingCard() != nullptr; }, 2s));
    EXPECT_EQ(placeholders, QList<core::PropertyType> {core::PropertyType::floor});
    const auto cards = grid.cards();
    ASSERT_EQ(cards.size(), 3u);
    const QRect last = cards.back()->geometry();
    const QRect placeholder = grid.loadingCard()->geometry();
    // After the cards means on a lower row or further right on the same one, depending on how many
    // columns fit.
    EXPECT_TRUE(placeholder.top() > last.top() || placeholder.left() > last.left()) << "after the cards";
    EXPECT_EQ(placeholder.size(), last.size()) << "in a cell of its own";
    EXPECT_EQ(grid.loadMoreButton()->isVisible(), false) << "a plain level pages by scrolling only";
    hold = false;
    // Three rows and two more make five, and the placeholder must be gone by then.
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 5 && !grid.loadingCard(); }, 2s));
}

// A landlord reaches team management beside Send and Receive (in the menu on a narrow window); a
// team member does not; and it waits while a transfer runs.
TEST_F(CataloguePageTest, ALandlordManagesTheTeamFromTheCatalogue)
{
    bool landlord = false;
    int opened = 0;
    // The offer is a callback on a local flag, so the test can change the role without changing
    // the account.
    auto *actions = new catalogue::CatalogueCloudActions(
        {.send = [] {}, .receive = [] {}, .team = [&] { ++opened; }, .offersTeam = [&] { return landlord; }},
        router.context());
    page->addHeaderActions(actions);
    settle();
    auto *team = actions->findChild<QToolButton *>(QStringLiteral("catalogueTeam"));
    ASSERT_NE(team, nullptr);
    EXPECT_FALSE(team->isVisible());
    landlord = true;
    // Changing the flag alone tells nobody; this call makes the buttons ask again.
    actions->refreshTeam();
    settle();
    ASSERT_TRUE(team->isVisible());
    EXPECT_EQ(team->accessibleName(), SlangUtils::tr(QStringLiteral("teamManagement")));
    QTest::mouseClick(team, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    // Busy stands for a transfer under way: the button stays visible but cannot be used until it
    // is over.
    actions->setBusy(true);
    EXPECT_FALSE(team->isEnabled());
    actions->setBusy(false);

    // On a narrow window the separate buttons give way to one menu. The window is widened again at
    // the end.
    page->window()->resize(400, 800);
    settle();
    EXPECT_FALSE(team->isVisible());
    auto *menu = actions->findChild<core::CraftedMenu *>(QStringLiteral("catalogueCloudMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    page->window()->resize(1280, 720);
    settle();
}

// A Receive waits for its own remote read: another screen's refusal (an owner change, which has no
// scope) neither ends it nor lets a second transfer start, and its answer ends it with its toast.
TEST_F(CataloguePageTest, AReceiveEndsOnlyWithItsOwnReadsAnswer)
{
    catalogue::CatalogueCloudActions *actions = receivingActions();
    settle();
    auto *receive = actions->findChild<QToolButton *>(QStringLiteral("catalogueReceive"));
    auto *send = actions->findChild<QToolButton *>(QStringLiteral("catalogueSend"));
    ASSERT_NE(receive, nullptr);
    // With the gate closed the load is logged but does not finish, which keeps the Receive open
    // while the other answers come in.
    repository.gate.open = false;
    QTest::mouseClick(receive, Qt::LeftButton);
    settle();
    confirmReceive();
    ASSERT_TRUE(waitUntil([&] { return repository.calls.contains(QStringLiteral("load")); }, 2s));
    EXPECT_FALSE(receive->isEnabled());

    // From here on the repository refuses. The owner change fails with this message and sets the
    // controller to an error state that belongs to no scope.
    repository.failure = propfakes::failureWith(QStringLiteral("Combined ownership cannot exceed 100%."));
    bloc.add(catalogue::PropertyAddOwner {QStringLiteral("s1"), {}, std::nullopt});
    ASSERT_TRUE(
        waitUntil([&] { return std::holds_alternative<catalogue::PropertyError>(bloc.state()); }, 2s));
    settle();
    // The error has reached the buttons by now. Had it been taken as the Receive's answer, both
    // would be enabled again and a second transfer could start over the first.
    EXPECT_FALSE(receive->isEnabled()) << "another screen's refusal ended the Receive";
    EXPECT_FALSE(send->isEnabled());

    // A card's delete refused meanwhile answers in the catalogue's own scope, but is not the Receive's.
    bloc.add(catalogue::PropertyDelete {QStringLiteral("s-1"), QStringLiteral("main_catalogue")});
    ASSERT_TRUE(waitUntil([&] { return repository.calls.contains(QStringLiteral("delete s-1 0")); }, 2s));
    ASSERT_TRUE(
        waitUntil([&] { return std::holds_alternative<catalogue::PropertyError>(bloc.state()); }, 2s));
    settle();
    EXPECT_FALSE(receive->isEnabled()) << "the catalogue's refused delete ended the Receive";
    EXPECT_FALSE(send->isEnabled());

    // The failure is lifted before the gate opens, so the waiting load succeeds; the toasts are
    // emptied so that the one found afterwards comes from its answer.
    repository.failure.reset();
    toasts.clear();
    repository.gate.open = true;
    ASSERT_TRUE(waitUntil([&] { return receive->isEnabled(); }, 2s));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_TRUE(toasts.contains(SlangUtils::tr(QStringLiteral("cloudReceived"))))
        << toasts.join(" | ").toStdString();
}

// A Receive shows what it has read where a Send shows its counts: the rows of every table and the
// files, the tables in the tooltip, the count alone on a narrow window; the counts go with its
// answer, and a read elsewhere shows none.
TEST_F(CataloguePageTest, AReceiveShowsTheRowsAndFilesItHasReadUntilItsAnswer)
{
    store::ReceiveProgress progress;
    // The counter starts when the Receive is confirmed, through the hook that runs before the read
    // is requested.
    catalogue::CatalogueCloudActions *actions = receivingActions([&] { progress.start(); });
    QObject::connect(&progress, &store::ReceiveProgress::changed, actions,
        [&] { actions->showReceiveProgress(progress.rowsByTable(), progress.files()); });
    settle();
    auto *label = actions->findChild<QLabel *>(QStringLiteral("catalogueSendProgress"));
    auto *stop = actions->findChild<QToolButton *>(QStringLiteral("catalogueStopSend"));
    ASSERT_NE(label, nullptr);
    ASSERT_NE(stop, nullptr);
    // Rows counted before a Receive are not shown. Starting the counter drops them too: the total
    // further down is 1,208 and does not include these ten.
    progress.addRows(QStringLiteral("properties"), 10);
    EXPECT_EQ(actions->sendProgressText(), QString()) << "a read of another screen";

    repository.gate.open = false;
    QTest::mouseClick(actions->findChild<QToolButton *>(QStringLiteral("catalogueReceive")), Qt::LeftButton);
    confirmReceive();
    // The read has begun but stays open at the gate, so the counts can be added one by one while
    // the Receive is running.
    ASSERT_TRUE(waitUntil([&] { return repository.calls.contains(QStringLiteral("load")); }, 2s));
    EXPECT_EQ(actions->sendProgressText(), QString()) << "nothing read yet";

    progress.addRows(QStringLiteral("properties"), 1000);
    EXPECT_EQ(actions->sendProgressText(),
        SlangUtils::tr(QStringLiteral("cloudReceiveProgress"), {QStringLiteral("1,000")}));
    progress.addRows(QStringLiteral("lease_payments"), 3);
    // Rows add up per table and over all tables: 1000 and 205 properties and 3 payments give 1,208
    // rows, with one file beside them.
    progress.addRows(QStringLiteral("properties"), 205);
    progress.addFile();
    settle();
    EXPECT_TRUE(label->isVisible());
    EXPECT_FALSE(stop->isVisible()) << "a Receive has no Cancel";
    EXPECT_EQ(actions->sendProgressText(),
        SlangUtils::tr(
            QStringLiteral("cloudReceiveProgressFiles"), {QStringLiteral("1,208"), QStringLiteral("1")}));
    EXPECT_EQ(label->accessibleName(), label->text());
    // Builds one line of the tooltip from the translated table name and its grouped count.
    const auto table = [](const char *key, const char *rows) {
        return SlangUtils::tr(QStringLiteral("cloudReceivedTable"),
            {SlangUtils::tr(QString::fromLatin1(key)), QString::fromLatin1(rows)});
    };
    // One line for each table, the properties first with 1000 + 205 = 1,205, then the payments.
    EXPECT_EQ(label->toolTip(),
        table("cloudReceivedProperties", "1,205") + QLatin1Char('\n') + table("cloudReceivedPayments", "3"));

    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(
            writeScreens(*page, QStringLiteral("catalogue-receiving"), {.keepToast = true}).isEmpty());
    }
    page->window()->resize(400, 800);
    settle();
    // Narrow, the text shrinks to the number of rows; the words and the file count are left out.
    EXPECT_EQ(actions->sendProgressText(), QStringLiteral("1,208"));
    page->window()->resize(1280, 720);
    settle();

    repository.gate.open = true;
    ASSERT_TRUE(waitUntil([&] { return actions->sendProgressText().isEmpty(); }, 2s));
    EXPECT_FALSE(label->isVisible());
    // The counter can go on after the answer, but its numbers no longer reach the page.
    progress.addRows(QStringLiteral("properties"), 1);
    EXPECT_EQ(actions->sendProgressText(), QString()) << "counts after the Receive answered";
}

// A Send's counts are grouped as the program writes numbers elsewhere, in either language and on
// a narrow window too.
TEST_F(CataloguePageTest, TheSendsCountsAreGroupedInEitherLanguage)
{
    catalogue::CatalogueCloudActions *actions = receivingActions();
    settle();
    struct Case {
        AppLocale locale;
        int width;
        bool narrow;
    };
    // Both languages at both widths. The narrow form is figures and a slash alone, so it reads the
    // same in each language, while the wide one is a translated sentence around the same grouped
    // numbers.
    for (const Case &c : {Case {AppLocale::en, 1280, false}, Case {AppLocale::am, 1280, false},
             Case {AppLocale::en, 400, true}, Case {AppLocale::am, 400, true}}) {
        SCOPED_TRACE(c.width);
        runTask(LocaleSettings::setLocale(c.locale));
        page->window()->resize(c.width, 720);
        settle();
        actions->showSendProgress(1234, 36000, false);
        const QString expected = c.narrow ? QStringLiteral("1,234/36,000")
                                          : SlangUtils::tr(QStringLiteral("cloudSendProgress"),
                                              {QStringLiteral("1,234"), QStringLiteral("36,000")});
        EXPECT_EQ(actions->sendProgressText(), expected);
        // The accessible name repeats the visible text, so a screen reader gets the shortened form
        // on a narrow window too.
        EXPECT_EQ(actions->findChild<QLabel *>(QStringLiteral("catalogueSendProgress"))->accessibleName(),
            expected);
    }
    // Language and size are put back before the optional picture, and the language is reset for
    // the tests that run after this one.
    runTask(LocaleSettings::setLocale(AppLocale::en));
    page->window()->resize(1280, 720);
    if (!screensFolder().isEmpty()) {
        actions->showSendProgress(1234, 36000, false);
        settle();
        EXPECT_FALSE(writeScreens(*page, QStringLiteral("catalogue-sending")).isEmpty());
    }
}

} // namespace catpagetest
