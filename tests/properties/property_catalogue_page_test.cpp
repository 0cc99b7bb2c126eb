// The catalogue page as a user meets it: the portfolio level by level, the path back, a search
// through every level; and its pictures with a seeded portfolio.

#include "config/router/router.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "features/properties/presentation/pages/catalogue/property_catalogue_page.h"
#include "features/properties/presentation/widgets/filters/property_filter_sheet.h"
#include "i18n/translations.h"
#include "lease/lease_fixture.h"
#include "properties/property_fakes.h"
#include "support/event_loop.h"
#include "support/screens.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace catpagetest {

using namespace std::chrono_literals;

// A small portfolio: two sites, a building with floors, rooms leased and vacant.
class PortfolioQuery final : public properties::PropertyCatalogueQuery {
public:
    using PageOf = pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor>;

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
        for (int i = 1; i <= 6; ++i) {
            const QString id = QStringLiteral("r10%1").arg(i);
            auto &row = add(id, QStringLiteral("10%1").arg(i), "room", "f1", i);
            if (i % 2 == 1) {
                row.contract = lease::ContractModel {};
                lease::TenantModel tenant;
                tenant.tenantFirstName = QStringList {"Abebe", "Hana", "Dawit"}.at(i / 2);
                tenant.tenantLastName = QStringList {"Kebede", "Tesfaye", "Alemu"}.at(i / 2);
                row.tenant = tenant;
            }
        }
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
        requests.push_back(request);
        Q_UNUSED(after);
        PageOf page;
        const QString search = request.searchQuery.trimmed();
        for (const auto &row : rows) {
            const bool matches = search.isEmpty()
                ? row.property.parentId.value_or(QString()) == request.parentId.value_or(QString())
                : row.property.propertyName.contains(search, Qt::CaseInsensitive);
            if (matches)
                page.items.push_back(row);
        }
        page.hasMore = false;
        co_return page;
    }
    QCoro::Task<std::optional<pms::PropertyCatalogueReadRow>> getPropertyById(
        bool, QString, QString, QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<properties::PropertyHierarchyList> getPropertyHierarchies(QString, QStringList, bool) override
    {
        co_return properties::PropertyHierarchyList {};
    }
    QCoro::Task<> refreshPropertyRowsNow(QString, QStringList) override { co_return; }

    std::vector<pms::PropertyCatalogueReadRow> rows;
    std::vector<pms::PropertyPageRequest> requests;

private:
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
            count += row.property.propertyType == type ? 1 : 0;
            count += countBelow(*row.property.propertyId, type);
        }
        return count;
    }
};

class CataloguePageTest : public ::testing::Test {
protected:
    CataloguePageTest()
    {
        session.updateUser(leasetest::landlord(QStringLiteral("owner-1")));
        environment.setToastSink(
            [this](QWidget *, const QString &message, const core::ToastOptions &) { toasts << message; });
        QObject::connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, &environment,
            [this] { environment.setTheme(core::KitTheme::current()); });
        QObject::connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, &environment,
            [this] { emit environment.textsChanged(); });
        page = std::make_unique<catalogue::PropertyCataloguePage>(
            bloc, filters, query, session, notifier, router.context());
        page->resize(1280, 720);
        page->show();
        settle();
    }
    ~CataloguePageTest() override
    {
        page.reset();
        bloc.close();
        drainEvents();
    }

    void settle()
    {
        drainEvents();
        waitUntil([] { return false; }, 30ms);
        drainEvents();
    }

    QListView &list() { return *page->findChild<QListView *>(QStringLiteral("catalogueList")); }

    QStringList shownNames()
    {
        QStringList names;
        for (int i = 0; i < list().model()->rowCount(); ++i)
            names << list().model()->index(i, 0).data().toString().section(QStringLiteral(", "), 0, 0);
        return names;
    }

    void clickRow(const QString &name)
    {
        const int row = int(shownNames().indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        const QModelIndex index = list().model()->index(row, 0);
        list().scrollTo(index);
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, list().visualRect(index).center());
        settle();
    }

    QPushButton *crumb(const QString &label)
    {
        for (auto *button : page->findChildren<QPushButton *>()) {
            if (button->accessibleName() == label
                && button->objectName().startsWith(QStringLiteral("catalogueCrumb")))
                return button;
        }
        return nullptr;
    }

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
};

TEST_F(CataloguePageTest, OpensLevelByLevelAndTheBreadcrumbLeadsBack)
{
    EXPECT_EQ(shownNames(), (QStringList {"Bole Site", "Kazanchis Site", "Piassa Plaza"}));
    clickRow(QStringLiteral("Bole Site"));
    EXPECT_EQ(shownNames(), (QStringList {"Tower A", "Tower B"}));
    clickRow(QStringLiteral("Tower A"));
    clickRow(QStringLiteral("1st Floor"));
    EXPECT_EQ(shownNames().size(), 6);
    EXPECT_EQ(page->openedPath(), (QStringList {"s1", "b1", "f1"}));
    // A room opens its leasing workspace, not a level of the catalogue.
    clickRow(QStringLiteral("101"));
    EXPECT_EQ(page->openedPath().size(), 3);
    EXPECT_TRUE(list().model()->index(0, 0).data(Qt::AccessibleTextRole).toString().contains("Abebe Kebede"));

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
    settle();
    // Not yet: typing waits for the pause.
    EXPECT_EQ(shownNames().size(), 3);
    ASSERT_TRUE(waitUntil([&] { return shownNames() == QStringList {"Tower A", "Tower B"}; }, 2s));
    EXPECT_EQ(query.requests.back().searchQuery, QStringLiteral("tower"));
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("catalogueBreadcrumbs"))->isVisible());

    QTest::keyClicks(search, QStringLiteral("zzz"));
    ASSERT_TRUE(waitUntil([&] { return shownNames().isEmpty(); }, 2s));
    settle();
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("catalogueMessage"))->text(),
        QStringLiteral("No properties match your search."));

    search->clear();
    settle();
    EXPECT_EQ(shownNames().size(), 3);
    EXPECT_FALSE(filters.state().isSearching);
}

TEST_F(CataloguePageTest, TheSearchTypeAndThePendingFilterReachTheRead)
{
    auto *type = page->findChild<QComboBox *>(QStringLiteral("catalogueSearchType"));
    auto *search = page->findChild<QLineEdit *>(QStringLiteral("catalogueSearch"));
    auto *pending = page->findChild<QToolButton *>(QStringLiteral("catalogueUnresolved"));
    ASSERT_TRUE(type && search && pending);
    EXPECT_EQ(type->accessibleName(), QStringLiteral("Search in"));
    EXPECT_EQ(pending->accessibleName(), QStringLiteral("Pending"));

    type->setFocus();
    QTest::keyClick(type, Qt::Key_Down);
    QTest::keyClick(type, Qt::Key_Down);
    settle();
    EXPECT_EQ(filters.state().searchType, PropertySearchType::tenantName);
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Search By Tenant Name..."));
    search->setText(QStringLiteral("Abebe"));
    ASSERT_TRUE(waitUntil([&] { return query.requests.back().searchQuery == QLatin1String("Abebe"); }, 2s));
    EXPECT_EQ(query.requests.back().searchType, PropertySearchType::tenantName);

    pending->click();
    settle();
    EXPECT_TRUE(query.requests.back().filter.showOnlyUnresolvedExpenses);
    EXPECT_EQ(query.requests.back().searchQuery, QString());
    EXPECT_EQ(search->text(), QString());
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
    QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("filterChip_room")), Qt::LeftButton);
    QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("filterChip_vacant")), Qt::LeftButton);
    QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("filterApply")), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return !page->window()->findChild<catalogue::PropertyFilterBottomSheet *>(); }, 2s));
    settle();
    EXPECT_EQ(query.requests.back().filter.propertyTypes, (QSet<QString> {"room"}));
    EXPECT_EQ(query.requests.back().filter.occupancyStatus, (QSet<QString> {"vacant"}));
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->text(), QStringLiteral("2"));
}

TEST_F(CataloguePageTest, Screens)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    EXPECT_FALSE(writeScreens(*page, QStringLiteral("catalogue-root")).isEmpty());
    clickRow(QStringLiteral("Bole Site"));
    clickRow(QStringLiteral("Tower A"));
    EXPECT_FALSE(writeScreens(*page, QStringLiteral("catalogue-building")).isEmpty());
    clickRow(QStringLiteral("1st Floor"));
    EXPECT_FALSE(writeScreens(*page, QStringLiteral("catalogue-floor")).isEmpty());
    auto *search = page->findChild<QLineEdit *>(QStringLiteral("catalogueSearch"));
    search->setText(QStringLiteral("10"));
    ASSERT_TRUE(waitUntil([&] { return shownNames().size() == 6 && filters.state().isSearching; }, 2s));
    EXPECT_FALSE(writeScreens(*page, QStringLiteral("catalogue-search")).isEmpty());
    search->clear();
    settle();
    catalogue::AdvancedFilterCriteria active;
    active.propertyTypes = {QStringLiteral("room")};
    active.occupancyStatus = {QStringLiteral("vacant")};
    active.bedroomRange = {1, 4};
    filters.applyAdvancedFilters(active);
    // Each variant opens the sheet again, so that its title is in the variant's language too.
    ScreenOptions options;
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

} // namespace catpagetest
