// The catalogue's shared filter state and the breadcrumb path of a tapped property.

#include "features/properties/presentation/controllers/navigation/property_navigation_logic.h"
#include "features/properties/presentation/controllers/property_filter/property_filter_cubit.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

namespace catfiltertest {

using catalogue::AdvancedFilterCriteria;
using catalogue::PropertyFilterCubit;

TEST(PropertyFilterCubit, OperationsChangeOnlyWhatTheyOwn)
{
    PropertyFilterCubit cubit;
    int changes = 0;
    // Counts the signals, so that the last step can tell a published state from a skipped one.
    QObject::connect(&cubit, &core::ControllerBase::stateChanged, [&] { ++changes; });

    // The order matters: the pending filter is on first, and starting a search afterwards switches
    // it off without a call that says so.
    cubit.toggleUnresolvedExpensesFilter(true);
    cubit.updateSearchQuery(QStringLiteral("bole"));
    cubit.toggleSearch(true);
    EXPECT_FALSE(cubit.state().showOnlyUnresolvedExpenses);
    EXPECT_EQ(cubit.state().searchQuery, QStringLiteral("bole"));

    // Now the other way round: with the filter switched on and the search closed, the query "bole"
    // is gone.
    cubit.toggleUnresolvedExpensesFilter(true);
    cubit.toggleSearch(false);
    EXPECT_TRUE(cubit.state().showOnlyUnresolvedExpenses);
    EXPECT_EQ(cubit.state().searchQuery, QString());

    // Publishing an equal state tells nobody.
    const int before = changes;
    cubit.toggleSearch(false);
    EXPECT_EQ(changes, before);
}

TEST(PropertyFilterCubit, AdvancedFiltersTurnSearchOnButNeverOff)
{
    PropertyFilterCubit cubit;
    // Default criteria hold no active filter, so applying them does not start a search.
    cubit.applyAdvancedFilters(AdvancedFilterCriteria {});
    EXPECT_FALSE(cubit.state().isSearching);

    AdvancedFilterCriteria orphan;
    orphan.hasOrphanLease = true;
    cubit.applyAdvancedFilters(orphan);
    EXPECT_TRUE(cubit.state().isSearching);
    // Clearing resets the criteria but leaves isSearching on; ending the search is left to another
    // operation.
    cubit.clearAdvancedFilters();
    EXPECT_TRUE(cubit.state().isSearching);
    EXPECT_FALSE(cubit.state().advancedFilters.hasActiveFilters());
}

TEST(PropertyFilterCubit, PublishedWithinScopesTheSearchAndUnresolvedExpensesClearIt)
{
    PropertyFilterCubit cubit;
    cubit.updateSearchType(::PropertySearchType::tenantName);
    // An id of blanks counts as no id and the call changes nothing. The whole state is compared,
    // with the search type as its one field off the default, so a change to another field would
    // show here.
    cubit.showPublishedWithin(QStringLiteral("   "));
    EXPECT_EQ(cubit.state(), catalogue::PropertyFilterState {.searchType = ::PropertySearchType::tenantName});

    // Blanks around the id are trimmed, then three things are set together: the scope, the
    // publicly listed criterion and the search itself.
    cubit.showPublishedWithin(QStringLiteral("  b-1 "));
    EXPECT_EQ(cubit.state().descendantScopeRootId, QStringLiteral("b-1"));
    EXPECT_EQ(cubit.state().advancedFilters.isPubliclyListed, true);
    EXPECT_TRUE(cubit.state().isSearching);

    cubit.updateSearchQuery(QStringLiteral("x"));
    // Switching the pending filter on drops scope, query and criteria, but the chosen search type
    // stays.
    cubit.toggleUnresolvedExpensesFilter(true);
    EXPECT_EQ(cubit.state().descendantScopeRootId, std::nullopt);
    EXPECT_EQ(cubit.state().searchQuery, QString());
    EXPECT_EQ(cubit.state().advancedFilters, AdvancedFilterCriteria {});
    EXPECT_EQ(cubit.state().searchType, ::PropertySearchType::tenantName);

    AdvancedFilterCriteria rooms;
    rooms.propertyTypes = {QStringLiteral("room")};
    cubit.applyAdvancedFilters(rooms);
    cubit.updateSearchQuery(QStringLiteral("y"));
    // Switching off a filter that is already off clears nothing: the criteria and the query set
    // just before stay.
    cubit.toggleUnresolvedExpensesFilter(false);
    EXPECT_EQ(cubit.state().advancedFilters, rooms);
    EXPECT_EQ(cubit.state().searchQuery, QStringLiteral("y"));
}

TEST(AdvancedFilterCriteria, ActiveWhenAnythingDiffersFromTheDefaults)
{
    // Each case changes fresh default criteria in one respect. A range is active once either bound
    // leaves its default: 0 to 10.0 is the default for bedrooms, 0 to 9 is not. For
    // isPubliclyListed, false is a choice of its own and differs from unset.
    const struct {
        const char *name;
        std::function<void(AdvancedFilterCriteria &)> change;
        bool active;
    } cases[] = {
        {"defaults", [](auto &) {}, false},
        {"bedrooms 0 to 10.0",
            [](auto &c) {
                c.bedroomRange = {0, 10.0};
            },
            false},
        {"bedrooms 0 to 9",
            [](auto &c) {
                c.bedroomRange = {0, 9};
            },
            true},
        {"bathrooms 1 to 10",
            [](auto &c) {
                c.bathroomRange = {1, 10};
            },
            true},
        {"area to 9999",
            [](auto &c) {
                c.areaRange = {0, 9999};
            },
            true},
        {"unpublished only", [](auto &c) { c.isPubliclyListed = false; }, true},
        {"a condition", [](auto &c) { c.propertyConditions = {core::AssetCondition::underMaintenance}; },
            true},
        {"vacant", [](auto &c) { c.occupancyStatus = {QStringLiteral("vacant")}; }, true},
    };
    for (const auto &c : cases) {
        AdvancedFilterCriteria criteria;
        c.change(criteria);
        EXPECT_EQ(criteria.hasActiveFilters(), c.active) << c.name;
    }
}

// The name is the id in capitals, so the expected paths can tell a label ("S") from an id ("s").
properties::PropertyModel node(const QString &id, const QString &type, std::optional<QString> parent)
{
    properties::PropertyModel model;
    model.propertyId = id;
    model.propertyName = id.toUpper();
    model.propertyType = type;
    model.parentId = parent;
    return model;
}

// Flattens a path to one line of label and route per step, such as "Home /home > S /buildings", so
// that a case can hold its expectation as a single string.
QString labels(const QList<core::BreadcrumbItem> &path)
{
    QStringList list;
    for (const auto &item : path)
        list << item.label + QLatin1Char(' ') + item.route;
    return list.join(QStringLiteral(" > "));
}

TEST(PropertyNavigationLogic, TypesAreReadWithoutRegardToCaseOnly)
{
    using catalogue::PropertyNavigationLogic::stringToPropertyType;
    EXPECT_EQ(stringToPropertyType(QStringLiteral("Site")), core::PropertyType::site);
    EXPECT_EQ(stringToPropertyType(QStringLiteral("SITE")), core::PropertyType::site);
    EXPECT_EQ(stringToPropertyType(QStringLiteral("room")), core::PropertyType::room);
    // Blanks are not trimmed: " site" with its leading space is no known type.
    EXPECT_EQ(stringToPropertyType(QStringLiteral(" site")), std::nullopt);
    EXPECT_EQ(stringToPropertyType(std::nullopt), std::nullopt);
}

TEST(PropertyNavigationLogic, ThePathWalksUpAsFarAsTheChainReaches)
{
    const auto site = node("s", "site", std::nullopt);
    const auto building = node("b", "Building", QStringLiteral("s"));
    const auto floor = node("f", "floor", QStringLiteral("b"));
    const auto room = node("r", "room", QStringLiteral("f"));
    // A parent cycle (stored data gone wrong) ends the walk instead of looping.
    const auto loopA = node("a", "building", QStringLiteral("c"));
    const auto loopC = node("c", "site", QStringLiteral("a"));
    // A step's route is the level below it: a site leads to /buildings, a building to /floors, a
    // floor to /rooms, while a room gives /home. The tapped property is the last step even when
    // the chain lacks it. With the building missing, the walk from the floor finds no "b" and
    // stops, so the site is left out although the chain has it. In the cycle, x leads to a, a to
    // c, and c back to a, which has been visited: the result is C, A, X.
    const struct {
        const char *name;
        properties::PropertyModel tapped;
        std::vector<properties::PropertyModel> chain;
        QString expected;
    } cases[] = {
        {"full chain", room, {site, building, floor, room},
            "Home /home > S /buildings > B /floors > F /rooms > R /home"},
        {"building missing", floor, {site, floor}, "Home /home > F /rooms"},
        {"site missing", floor, {building}, "Home /home > B /floors > F /rooms"},
        {"empty chain", building, {}, "Home /home > B /floors"},
        {"parent cycle", node("x", "floor", QStringLiteral("a")), {loopA, loopC},
            "Home /home > C /buildings > A /floors > X /rooms"},
        {"own parent", node("self", "site", QStringLiteral("self")),
            {node("self", "site", QStringLiteral("self"))}, "Home /home > SELF /buildings"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(labels(catalogue::PropertyNavigationLogic::buildBreadcrumbPath(
                      QStringLiteral("Home"), c.tapped, c.chain)),
            c.expected)
            << c.name;

    const auto item = catalogue::PropertyNavigationLogic::propertyToBreadcrumbItem(building);
    ASSERT_TRUE(item.arguments);
    // The argument named parentId is the building's own id, not "s", its parent: opening the step
    // lists the children of this property. The type keeps the spelling of the model, capital
    // included.
    EXPECT_EQ(item.arguments->value(QStringLiteral("parentId")).toString(), QStringLiteral("b"));
    EXPECT_EQ(item.arguments->value(QStringLiteral("propertyType")).toString(), QStringLiteral("Building"));
}

// Answers hierarchy reads with a fixed node and logs them; the other reads come back empty because
// resolveHierarchy is tested here through its chains alone.
class ChainQuery final : public properties::PropertyCatalogueQuery {
public:
    QCoro::Task<pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor>> getPropertyPage(
        pms::PropertyPageRequest, std::optional<pms::PropertyPageCursor>) override
    {
        co_return {};
    }
    QCoro::Task<std::optional<pms::PropertyCatalogueReadRow>> getPropertyById(
        bool, QString, QString, QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<properties::PropertyHierarchyList> getPropertyHierarchies(
        QString owner, QStringList ids, bool) override
    {
        // Logged as owner, colon and ids, here "owner-1:b". The chain returned has the id "read",
        // which sets it apart from the "cached" one held by the level.
        reads << owner + QLatin1Char(':') + ids.join(',');
        co_return properties::PropertyHierarchyList {{ids.value(0), {node("read", "site", std::nullopt)}}};
    }
    QCoro::Task<> refreshPropertyRowsNow(QString, QStringList) override { co_return; }
    QStringList reads;
};

TEST(PropertyNavigationLogic, ALevelLoadedForAnotherUserIsNotTrusted)
{
    ChainQuery query;
    catalogue::PropertyCatalogueReadState level;
    // The level records for whom it was loaded; this is what decides below whether its chains may
    // be used.
    level.request.workspaceOwnerId = QStringLiteral("owner-1");
    level.request.userId = QStringLiteral("owner-1");
    level.request.isLandlord = true;
    level.hierarchies.insert(QStringLiteral("b"), {node("cached", "site", std::nullopt)});
    // The user is the one thing that varies between the calls; owner, level and property stay the
    // same.
    const auto chainFor = [&](const QString &user) {
        return runTask(catalogue::PropertyNavigationLogic::resolveHierarchy(
            true, level, QStringLiteral("owner-1"), QStringLiteral("b"), query, user));
    };
    EXPECT_EQ(chainFor(QStringLiteral("owner-1")).front().propertyId, QStringLiteral("cached"));
    EXPECT_TRUE(query.reads.isEmpty());
    // A member of the same workspace does not get the landlord's cached chain: the query is asked,
    // and exactly once.
    EXPECT_EQ(chainFor(QStringLiteral("member-2")).front().propertyId, QStringLiteral("read"));
    EXPECT_EQ(query.reads, QStringList {QStringLiteral("owner-1:b")});
}

} // namespace catfiltertest
