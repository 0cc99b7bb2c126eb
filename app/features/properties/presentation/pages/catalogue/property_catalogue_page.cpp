/*
 * Shows one level of the property hierarchy as a list of cards under a title, a search bar and the
 * path to that level. Two pieces of state decide what is listed, the opened path in m_path and the
 * filter cubit's state; currentRequest() joins them with the session into one request, whose
 * comparison key tells whether the cards still match. Code that changes the path edits m_path,
 * then calls rebuildBreadcrumbs() and applyRequestIfChanged(), in that order. Typing and data
 * changes pass through single-shot timers first, so a burst ends in one update. Coroutines can
 * outlive the page and therefore check a QPointer after each wait before touching a member.
 */
#include "features/properties/presentation/pages/catalogue/property_catalogue_page.h"

#include "config/router/page_subscription.h"
#include "core/kit/bulk_delete_feedback.h"
#include "core/kit/kit_theme.h"
#include "core/kit/overlay_visibility.h"
#include "core/next_emission.h"
#include "features/properties/presentation/controllers/navigation/property_navigation_logic.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"
#include "features/properties/presentation/widgets/catalogue/catalogue_grid_layout.h"
#include "features/properties/presentation/widgets/catalogue/catalogue_selection_coordinator.h"
#include "features/properties/presentation/widgets/catalogue/catalogue_tab_order.h"
#include "features/properties/presentation/widgets/catalogue/property_catalogue_header.h"
#include "features/properties/presentation/widgets/catalogue/property_catalogue_level_view.h"
#include "features/properties/presentation/widgets/catalogue/property_catalogue_listeners.h"
#include "features/properties/presentation/widgets/catalogue/property_catalogue_refresh_controller.h"
#include "features/properties/presentation/widgets/catalogue/property_catalogue_search_bar.h"
#include "features/properties/presentation/widgets/catalogue/property_tile_grid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <chrono>

namespace catalogue {

namespace {

// The listeners and the delete event of deleteProperty() are given this same scope, so the two
// must keep sharing one constant.
const QString catalogueScope = QStringLiteral("main_catalogue");

// Copies the advanced criteria field by field, so a new criterion has no effect on the list until
// it is added here. The search text and the descendant scope are not part of it; currentRequest()
// sets those itself.
pms::PropertyReadFilter readFilterOf(const PropertyFilterState &state)
{
    const AdvancedFilterCriteria &c = state.advancedFilters;
    pms::PropertyReadFilter filter;
    filter.propertyTypes = c.propertyTypes;
    filter.propertyConditions = c.propertyConditions;
    filter.occupancyStatus = c.occupancyStatus;
    filter.bedroomMin = c.bedroomRange.start;
    filter.bedroomMax = c.bedroomRange.end;
    filter.bathroomMin = c.bathroomRange.start;
    filter.bathroomMax = c.bathroomRange.end;
    filter.areaMin = c.areaRange.start;
    filter.areaMax = c.areaRange.end;
    filter.hasActiveIssues = c.hasActiveIssues;
    filter.hasDoubleOccupancy = c.hasDoubleOccupancy;
    filter.hasOrphanLease = c.hasOrphanLease;
    filter.isPubliclyListed = c.isPubliclyListed;
    // The one value taken from the filter state itself and not from its advanced criteria.
    filter.showOnlyUnresolvedExpenses = state.showOnlyUnresolvedExpenses;
    return filter;
}

// Tells whether a card opens a further level of cards. The type is compared trimmed and in lower
// case, so " Building " counts as a building; a missing or unknown type is treated like a room and
// opens no level.
bool opensLevel(const properties::PropertyModel &property)
{
    const QString type = property.propertyType.value_or(QString()).trimmed().toLower();
    return type == QLatin1String("site") || type == QLatin1String("building")
        || type == QLatin1String("floor");
}

// The title's icons beside the level icons of the cards.
constexpr char32_t pendingActionsIcon = 0xf1bb;
constexpr char32_t buildingGroupIcon = 0xe7ee;
constexpr QRgb neutralTitleIconColor = 0xFF767676;

} // namespace

// Widgets, model and listeners are made before the subscriptions near the end, because the
// callbacks registered there use m_search, m_level, m_breadcrumbs and m_listeners. The first read
// comes last, once everything that reacts to it is connected.
PropertyCataloguePage::PropertyCataloguePage(PropertyBloc &properties, PropertyFilterCubit &filters,
    properties::PropertyCatalogueQuery &query, core::UserSession &session,
    const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_properties(properties), m_filters(filters), m_query(query), m_session(session),
      m_context(context)
{
    setObjectName(QStringLiteral("propertyCataloguePage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 8);
    layout->setSpacing(0);

    // The search bar and the path to the level shown.
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("catalogueSearch"));
    m_searchBar = new PropertyCatalogueSearchBar(
        m_filters, m_search, core::overlayVisibilityController(), [this] { searchChanged(); });
    m_breadcrumbs = new PropertyCatalogueBreadcrumbWrapper(m_filters, [this](int depth) {
        // A step of the path ends any selection.
        catalogueSelectionCoordinator().cancel();
        openLevel(depth);
    });
    m_header = new PropertyCatalogueHeader(m_searchBar, m_breadcrumbs, this);
    // The title follows the level shown and the pending filter.
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 8);
    titleRow->setSpacing(8);
    m_titleIcon = new QLabel(this);
    m_titleIcon->setObjectName(QStringLiteral("catalogueTitleIcon"));
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("catalogueTitle"));
    titleRow->addWidget(m_titleIcon);
    titleRow->addWidget(m_title, 1);
    layout->addLayout(titleRow);
    layout->addWidget(m_header);
    m_loadingBar = new QProgressBar(this);
    m_loadingBar->setObjectName(QStringLiteral("catalogueLoading"));
    // A range from 0 to 0 turns the bar into a busy indicator without a percentage.
    m_loadingBar->setRange(0, 0);
    m_loadingBar->setFixedHeight(3);
    m_loadingBar->setTextVisible(false);
    m_loadingBar->hide();
    layout->addWidget(m_loadingBar);

    m_model = new PropertyCatalogueListModel(
        [this](const pms::PropertyCatalogueReadRow &row) {
            const auto text
                = [this](const QString &key, const QStringList &args) { return m_context.text(key, args); };
            return row.property.propertyName + QStringLiteral(", ")
                + PropertyCatalogueRowDelegate::kindText(text, row) + QStringLiteral(", ")
                + PropertyCatalogueRowDelegate::detailText(text, row);
        },
        this);
    PropertyCatalogueLevelView::Actions actions;
    actions.open = [this](const properties::PropertyModel &property) { openProperty(property); };
    actions.openTab = [this](const properties::PropertyModel &property, bool bundle, int tab) {
        openTab(property, bundle, tab);
    };
    actions.edit = [this](const properties::PropertyModel &property) { editProperty(property); };
    // m_openListing is looked up when the action runs, not when it is bound, so setPublicListing()
    // can supply it after construction. Until then the action does nothing.
    actions.publicListing = [this](const properties::PropertyModel &property) {
        if (m_openListing)
            m_openListing(this, property);
    };
    // Answers no until both functions are set, and after that whatever m_mayPublish says at that
    // moment.
    actions.mayPublish = [this] { return m_openListing && m_mayPublish && m_mayPublish(); };
    actions.remove = [this](const properties::PropertyModel &property) { deleteProperty(property); };
    actions.clearFilters = [this] {
        // A pending search is dropped first, so that no late timeout follows the reset.
        m_searchDebounce.stop();
        m_search->clear();
        m_filters.resetFilters();
    };
    actions.leaveUnresolved = [this] { m_filters.toggleUnresolvedExpensesFilter(false); };
    actions.deleteOne = [this](QString id, bool keepTenants) {
        return m_properties.deleteWithoutStates(std::move(id), keepTenants);
    };
    actions.sessionScope = [this] { return m_session.scopeSignature(); };
    actions.openLeasing = [this] { m_context.push(QStringLiteral("/tabview")); };
    actions.openSetupGuide = [this] { m_context.push(QStringLiteral("/property-setup")); };
    m_level = new PropertyCatalogueLevelView(*m_model, m_query, std::move(actions), m_context, this);
    layout->addWidget(m_level, 1);

    // Counts a read as a read of the level when its first page arrives. Further pages loaded while
    // scrolling neither raise m_levelReads nor clear a remembered failure.
    connect(m_model, &KeysetListModelBase::pageLoaded, this, [this](int first) {
        if (first == 0) {
            ++m_levelReads;
            m_lastReadFailure.clear();
            emit levelRead(QString());
        }
    });
    // A failed read raises the counter too, so rereadLevel() stops waiting on either outcome. An
    // empty message is replaced by a general text, since an empty string in levelRead and
    // m_lastReadFailure stands for success.
    connect(m_model, &KeysetListModelBase::loadFailed, this, [this](const QString &message) {
        ++m_levelReads;
        m_lastReadFailure
            = message.isEmpty() ? m_context.text(QStringLiteral("catalogueLoadFailed")) : message;
        emit levelRead(m_lastReadFailure);
    });

    // A write of this page is told as done once the level shows it.
    m_refresh = new PropertyCatalogueRefreshController(this);
    // The refresher's result tells the controller how the reread went: no value for success, a
    // text for a failure.
    m_refresh->registerRefresher(m_level, [this] { return rereadLevel(); });
    connect(m_refresh, &PropertyCatalogueRefreshController::changed, this, [this] {
        if (m_headerActions)
            m_headerActions->setEnabled(!m_refresh->mutationInProgress());
    });
    PropertyCatalogueListeners::Reactions reactions;
    reactions.setLoading = [this](bool loading) { setLoading(loading); };
    reactions.toast = [this](const QString &text, const core::ToastOptions &options) {
        m_context.showToast(this, text, options);
    };
    reactions.dismissToast = [] { core::CraftedToast::dismissCurrent(); };
    reactions.text = [this](const QString &key) { return m_context.text(key); };
    // Starting the timer again while it runs restarts its interval, so several loads close
    // together lead to one refresh.
    reactions.propertiesLoaded = [this] { m_refreshCoalesce.start(); };
    reactions.accessRightsLoaded = [this](QSet<QString> ids) { setGrantedIds(std::move(ids)); };
    reactions.askAccessRights = [] {};
    // A missing user or a user without a role is not a team member, which agrees with
    // currentRequest(), where both count as landlord.
    reactions.isTeamMember = [this] {
        const auto &user = m_session.user();
        return user && user->role && *user->role != core::UserRole::landlord;
    };
    m_listeners = new PropertyCatalogueListeners(
        m_properties, *m_refresh, catalogueScope, std::move(reactions), this);
    // Starts as not visible; showEvent() and hideEvent() switch it from then on.
    m_listeners->setVisible(false);

    // Both timers fire once, a full interval after their latest start. Typing "ab" and then "abc"
    // within the interval gives one search, for "abc".
    m_searchDebounce.setSingleShot(true);
    m_searchDebounce.setInterval(searchDebounceMs);
    m_refreshCoalesce.setSingleShot(true);
    m_refreshCoalesce.setInterval(refreshCoalesceMs);

    // Reads the box when the pause ends, so the latest text counts. Search mode is on when there
    // is a text or when an advanced filter is active, hence an empty text does not switch it off
    // while filters remain.
    connect(&m_searchDebounce, &QTimer::timeout, this, [this] {
        const QString query = m_search->text().trimmed();
        m_filters.updateSearchQuery(query);
        m_filters.toggleSearch(!query.isEmpty() || m_filters.state().advancedFilters.hasActiveFilters());
    });
    connect(&m_refreshCoalesce, &QTimer::timeout, this, [this] { refreshShown(); });
    // F5 reads the levels shown again, as a pull on the list would on a phone; not while a write,
    // a sync or a fresh read runs.
    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    // The key acts while the focus is on the page or on a widget inside it.
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, [this] {
        if (!isLoading() && !m_refresh->mutationInProgress())
            refreshShown();
    });
    // Kept so that workspaceChanged() can tell another account from another workspace of the same
    // account.
    m_lastUserId = m_session.currentUserId();
    // The level's cards show properties with their leases and tenants, as written and as the read
    // model projects them (a new or changed row reaches the level's reads once it is projected).
    m_context.keepCurrent(this,
        {.data = {core::DataType::property, core::DataType::lease, core::DataType::tenant},
            .projection = true},
        [this](const routing::PageChange &change) {
            // A workspace change takes its own way, because it may have to drop the opened path.
            // It starts the refresh timer itself, so nothing below is needed for it.
            if (change.workspace) {
                workspaceChanged();
                return;
            }
            m_refreshCoalesce.start();
            // A level on the way may have been renamed elsewhere.
            if (change.affects(core::DataType::property) || change.projection)
                refreshTrailNames(this);
        });
    routing::subscribe(this, m_filters, [this](const PropertyFilterState &state) { renderFilters(state); });
    m_context.onAppearanceChanged(this, [this] { applyAppearance(); });
    rebuildBreadcrumbs();
    reload();
}

// Reads the levels of the path again, one after the other, and takes over changed names. All names
// are collected before one is applied, so a read that throws leaves the path as it was. Names that
// cannot be found come back empty and leave the old one in place.
QCoro::Task<> PropertyCataloguePage::refreshTrailNames(QPointer<PropertyCataloguePage> self)
{
    if (!self || self->m_path.empty())
        co_return;
    // Ids, owner and user are copied before the first wait, so every read of the loop asks for the
    // same path and the same account, even if the session changes in between.
    const QStringList ids = self->openedPath();
    const auto &user = self->m_session.user();
    const bool landlord = !user || !user->role || *user->role == core::UserRole::landlord;
    const QString owner = self->m_session.workspaceOwnerId().value_or(QString());
    const QString userId = user ? user->userId : QString();
    properties::PropertyCatalogueQuery *query = &self->m_query;
    QStringList names;
    for (const QString &id : ids) {
        try {
            const std::optional<pms::PropertyCatalogueReadRow> row
                = co_await query->getPropertyById(landlord, owner, id, userId);
            // The page may be gone after each wait, so this comes before the next use of self.
            if (!self)
                co_return;
            names << (row ? row->property.propertyName : QString());
        } catch (const std::exception &) {
            co_return;
        }
    }
    // The trail may have moved meanwhile.
    if (!self || self->openedPath() != ids)
        co_return;
    // Past the check above, names and m_path have the same length and order, so index i means the
    // same level in both.
    bool renamed = false;
    for (int i = 0; i < names.size(); ++i) {
        if (!names[i].isEmpty() && names[i] != self->m_path[std::size_t(i)].propertyName) {
            self->m_path[std::size_t(i)].propertyName = names[i];
            renamed = true;
        }
    }
    if (renamed)
        self->rebuildBreadcrumbs();
}

// Handles a change of the account or of the workspace: forgets what belonged to the former one,
// then has the cards read again through the refresh timer.
void PropertyCataloguePage::workspaceChanged()
{
    // Another account's grants are not this one's.
    if (m_session.currentUserId() != m_lastUserId) {
        m_lastUserId = m_session.currentUserId();
        m_level->setGrantedIds(std::nullopt);
        m_listeners->sessionChanged();
    }
    // If the request built from the new session no longer matches the one shown, the opened levels
    // may not exist there, so the page goes back to the top. The key then differs from the shown
    // one and refreshShown() does a full reload, not one in place.
    if (m_shownRequestKey && *m_shownRequestKey != currentRequest().comparisonKey()) {
        m_path.clear();
        rebuildBreadcrumbs();
    }
    m_refreshCoalesce.start();
}

// m_destroying is set before anything is torn down, because clearing up can still reach
// searchChanged(). The level is deleted by hand: it and the model are both children of the page
// and the model was added first, so left to Qt the model would go before its reader.
PropertyCataloguePage::~PropertyCataloguePage()
{
    m_destroying = true;
    m_refresh->dispose();
    // The level reads the model until it goes.
    delete m_level;
    m_level = nullptr;
}

// The ids from the top level down to the one shown. A level without an id gives an empty entry and
// is not skipped, so the positions stay those of m_path; refreshTrailNames() depends on that.
QStringList PropertyCataloguePage::openedPath() const
{
    QStringList ids;
    for (const auto &level : m_path)
        ids << level.propertyId.value_or(QString());
    return ids;
}

// The one place where path, filters and session become a request. reload() sends it and the other
// methods compare its key with m_shownRequestKey, so whatever changes the list has to enter here
// to be noticed.
pms::PropertyPageRequest PropertyCataloguePage::currentRequest() const
{
    const PropertyFilterState &filters = m_filters.state();
    pms::PropertyPageRequest request;
    request.workspaceOwnerId = m_session.workspaceOwnerId().value_or(QString());
    const auto &user = m_session.user();
    request.userId = user ? user->userId : QString();
    // No user, or a user without a role, is read as a landlord.
    request.isLandlord = !user || !user->role || *user->role == core::UserRole::landlord;
    // At the top level parentId stays unset. Below it the opened level remains in the request also
    // while a search or filter is active.
    if (!m_path.empty())
        request.parentId = m_path.back().propertyId;
    request.descendantScopeRootId = filters.descendantScopeRootId;
    request.searchQuery = filters.searchQuery;
    request.searchType = filters.searchType;
    request.filter = readFilterOf(filters);
    request.pageSize = 60;
    return request;
}

// Starts the list anew from its first page for the current request. Unlike refreshShown(), it
// gives the model a new source and makes no attempt to keep the cards in place.
void PropertyCataloguePage::reload()
{
    const pms::PropertyPageRequest request = currentRequest();
    // Stored before the read starts, so a call of applyRequestIfChanged() during the read compares
    // with what is already on its way and does not start the same read twice.
    m_shownRequestKey = request.comparisonKey();
    if (request.workspaceOwnerId.isEmpty()) {
        // Without a workspace owner there is nothing to ask for: the source answers with an empty
        // page and the query is not called.
        m_model->setAsyncSource(
            [](std::optional<pms::PropertyPageCursor>) -> QCoro::Task<PropertyCatalogueRowPage> {
                co_return PropertyCatalogueRowPage {};
            });
    } else {
        properties::PropertyCatalogueQuery *query = &m_query;
        // The lambda holds its own copy of the request, so later pages continue the same list even
        // when path or filters have moved on. The cursor says after which row the next page
        // begins.
        m_model->setAsyncSource([query, request](std::optional<pms::PropertyPageCursor> after) {
            return query->getPropertyPage(request, std::move(after));
        });
    }
    m_level->setOpenedPath(openedPath());
    m_level->setRequest(request, levelType());
    // Asks for the first page here and does not wait for a view to want rows.
    m_model->fetchMore({});
}

// Refreshes in place when the request is unchanged and rows are there. An empty list, a changed
// request or a model that declines the in-place refresh ends in reload().
void PropertyCataloguePage::refreshShown()
{
    if (m_shownRequestKey && *m_shownRequestKey == currentRequest().comparisonKey()
        && m_model->rowCount() > 0) {
        // The level shown is read again in place: its cards, scroll and selection stay. A page
        // still on its way is let in first.
        if (m_model->isLoading() && !m_model->failure()) {
            // Tries again after the interval. A load that has failed does not count as on its way,
            // otherwise the page could wait on it without end.
            m_refreshCoalesce.start();
            return;
        }
        if (m_model->refreshInPlace())
            return;
    }
    reload();
}

// The type of the cards expected on the level shown, one step below the last opened property:
// sites at the top, buildings in a site, floors in a building. A floor gives rooms, and so does a
// type that levelOf() does not know, through the fallback to room.
std::optional<core::PropertyType> PropertyCataloguePage::levelType() const
{
    if (m_path.empty())
        return core::PropertyType::site;
    switch (CatalogueGridLayout::levelOf(m_path.back().propertyType.value_or(QString()))
                .value_or(core::PropertyType::room)) {
    case core::PropertyType::site:
        return core::PropertyType::building;
    case core::PropertyType::building:
        return core::PropertyType::floor;
    default:
        return core::PropertyType::room;
    }
}

// Can be called after any change of path or filters. When several callers arrive for the same
// state, the first one reloads and stores the key, and the others find it equal and return.
void PropertyCataloguePage::applyRequestIfChanged()
{
    if (m_shownRequestKey && *m_shownRequestKey == currentRequest().comparisonKey())
        return;
    reload();
}

void PropertyCataloguePage::searchChanged()
{
    if (m_destroying)
        return;
    // Clearing applies at once; typing waits for a pause.
    if (m_search->text().trimmed().isEmpty()) {
        m_searchDebounce.stop();
        // The query is emptied before the search mode is worked out again. The mode stays on if
        // advanced filters are still active, so clearing the text alone does not leave a filtered
        // list.
        m_filters.updateSearchQuery(QString());
        m_filters.toggleSearch(m_filters.state().advancedFilters.hasActiveFilters());
        applyRequestIfChanged();
        return;
    }
    m_searchDebounce.start();
}

// Decides by type and filters what a click on a card does. A room goes to its tabs. A site,
// building or floor becomes the level shown, either appended to the path or, from a filtered list,
// with its whole chain of ancestors as the new path.
void PropertyCataloguePage::openProperty(const properties::PropertyModel &property)
{
    if (!property.propertyId || property.propertyId->isEmpty())
        return;
    // A room opens its leasing workspace on its asset tab.
    if (!opensLevel(property)) {
        openTab(property, false, 0);
        return;
    }
    // A result of a search or filter opens in its place in the hierarchy.
    const PropertyFilterState &filters = m_filters.state();
    if (filters.isSearching || !filters.searchQuery.isEmpty() || filters.showOnlyUnresolvedExpenses
        || filters.advancedFilters.hasActiveFilters() || filters.descendantScopeRootId) {
        std::vector<properties::PropertyModel> chain = knownChainOf(property);
        if (chain.empty()) {
            // A step of a group's path that is no result itself: its place is read first.
            openFilteredAfterReadingItsPlace(this, property);
            return;
        }
        openFiltered(std::move(chain));
        return;
    }
    // Without a filter the cards are children of the last opened level, so adding the property at
    // the end gives its full path.
    m_path.push_back(property);
    rebuildBreadcrumbs();
    applyRequestIfChanged();
}

// Looks for the path to a property among the hierarchies the grid already holds, from the top
// level to the property itself. An empty result means its place is not known. The property must
// have an id, which openProperty() has checked.
std::vector<properties::PropertyModel> PropertyCataloguePage::knownChainOf(
    const properties::PropertyModel &property) const
{
    const auto &chains = m_level->grid()->hierarchies();
    std::vector<properties::PropertyModel> chain = chains.value(*property.propertyId);
    // A chain counts when it ends in the property itself; one that stops elsewhere would open the
    // wrong level.
    if (!chain.empty() && chain.back().propertyId == property.propertyId)
        return chain;
    // The chain of a row below it holds its place too.
    for (const auto &below : chains) {
        // Cuts a longer chain right after the property: with site, building and floor in the
        // chain, looking for the building returns site and building.
        const auto at = std::ranges::find(below, property.propertyId, &properties::PropertyModel::propertyId);
        if (at != below.end())
            return {below.begin(), at + 1};
    }
    return {};
}

// Leaves the search and filters and shows the last property of the chain. The path is replaced
// first, because clearing the box can lead to applyRequestIfChanged(), which would otherwise build
// its request from the former path and read a level that is about to be left.
void PropertyCataloguePage::openFiltered(std::vector<properties::PropertyModel> chain)
{
    m_path = std::move(chain);
    m_search->clear();
    m_filters.resetFilters();
    rebuildBreadcrumbs();
    applyRequestIfChanged();
}

// Reads the chain of one property and then opens it. The request's key, taken before the wait,
// serves as the mark of where the user was: if path, filters or session changed it meanwhile, the
// answer is dropped. A failed read leaves chains empty and falls through to the fallback below.
QCoro::Task<> PropertyCataloguePage::openFilteredAfterReadingItsPlace(
    QPointer<PropertyCataloguePage> self, properties::PropertyModel property)
{
    const QString owner = self->m_session.workspaceOwnerId().value_or(QString());
    const QString id = *property.propertyId;
    const QStringList request = self->currentRequest().comparisonKey();
    properties::PropertyHierarchyList chains;
    try {
        auto read = self->m_query.getPropertyHierarchies(owner, {id});
        chains = co_await std::move(read);
    } catch (const std::exception &) {
        // Opened without its path.
    }
    // The user moved on meanwhile: the answer is not theirs any more.
    if (!self || self->m_destroying || self->currentRequest().comparisonKey() != request)
        co_return;
    std::vector<properties::PropertyModel> chain;
    // Takes a chain that belongs to the id asked for and ends in the property, the same rule as in
    // knownChainOf().
    for (auto &[chainId, models] : chains)
        if (chainId == id && !models.empty() && models.back().propertyId == property.propertyId)
            chain = std::move(models);
    // With no chain found the property still opens, as the single level of the path and without
    // its ancestors.
    if (chain.empty())
        chain = {property};
    self->openFiltered(std::move(chain));
}

// Chooses the route for one tab of a property. Tab 0 of a floor opens "/property-details", while
// tab 2 of the same floor opens "/tabview" with initialTab 2; a room goes to "/tabview" for tab 0
// as well. A missing type is passed on as "room", in line with opensLevel().
void PropertyCataloguePage::openTab(const properties::PropertyModel &property, bool, int tab)
{
    if (!property.propertyId || property.propertyId->isEmpty())
        return;
    // A site, building or floor has no leasing workspace: its form, records and rental terms.
    if (tab == 0 && opensLevel(property)) {
        m_context.push(QStringLiteral("/property-details"),
            QVariantMap {{QStringLiteral("propertyId"), *property.propertyId}});
        return;
    }
    m_context.push(QStringLiteral("/tabview"),
        QVariantMap {{QStringLiteral("propertyId"), *property.propertyId},
            {QStringLiteral("parentId"), property.parentId.value_or(QString())},
            {QStringLiteral("propertyType"), property.propertyType.value_or(QStringLiteral("room"))},
            {QStringLiteral("initialTab"), tab}});
}

// The cast stores the base type properties::Property in the variant, so the receiver has to take
// it out as that type and not as PropertyModel.
void PropertyCataloguePage::editProperty(const properties::PropertyModel &property)
{
    m_context.push(QStringLiteral("/properties/edit"),
        QVariant::fromValue(static_cast<const properties::Property &>(property)));
}

// Asks for confirmation and then hands the delete to the bloc; it does not wait for the outcome.
// The property is taken by value, since the caller's object may be gone by the time the dialog is
// answered. m_deleting keeps a second dialog from opening while one waits.
QCoro::Task<> PropertyCataloguePage::deleteProperty(properties::PropertyModel property)
{
    if (m_deleting || !property.propertyId || property.propertyId->isEmpty())
        co_return;
    QPointer<PropertyCataloguePage> self(this);
    m_deleting = true;
    const core::DeleteConfirmation confirmation {.count = 1,
        .noun = m_context.text(QStringLiteral("catalogueNounProperty")),
        .consequences = m_context.text(QStringLiteral("catalogueDeleteConsequences")),
        .propertyCascade = true};
    auto asked = core::confirmSelectionDelete(this, confirmation);
    const std::optional<core::DeleteChoice> choice = co_await std::move(asked);
    if (!self || m_destroying)
        co_return;
    // Released before the answer is looked at, so a cancelled dialog does not block the next
    // delete.
    m_deleting = false;
    if (!choice)
        co_return;
    m_properties.add(PropertyDelete {*property.propertyId, catalogueScope, choice->keepTenants});
}

// Goes back to a level already on the path. The depth is the number of levels to keep: with site,
// building and floor opened, 1 leaves the site and 0 returns to the top. A depth below 0 or above
// the path's length is ignored, so resize() never adds empty levels. Search and filters stay as
// they are.
void PropertyCataloguePage::openLevel(int depth)
{
    if (depth < 0 || depth >= int(m_path.size()) + 1)
        return;
    m_path.resize(std::size_t(depth));
    rebuildBreadcrumbs();
    applyRequestIfChanged();
}

void PropertyCataloguePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The phone layout paints nothing below the page; the wide one draws the page's card itself.
    setAutoFillBackground(window()->width() < 600);
}

// Supplies the two functions the listing actions look up. The cards are rebuilt so that those
// already made also follow the new answer; without an opener mayPublish says no.
void PropertyCataloguePage::setPublicListing(ListingOpener open, std::function<bool()> mayPublish)
{
    m_openListing = std::move(open);
    m_mayPublish = std::move(mayPublish);
    m_level->grid()->rebuildCards();
}

// An unchanged look is dropped before it reaches the level. The comparison names style and
// cardAccents, so a further field of the look must be added to it, or a change of that field alone
// would be ignored.
void PropertyCataloguePage::setCardLook(properties::PropertyTileLook look)
{
    if (m_look && m_look->style == look.style && m_look->cardAccents == look.cardAccents)
        return;
    m_look = look;
    m_level->setLook(look);
}

void PropertyCataloguePage::setGrantedIds(std::optional<QSet<QString>> ids)
{
    m_level->setGrantedIds(std::move(ids));
}

// Remembered as well as placed, because the refresh controller's changed signal disables these
// actions while a write is in progress.
void PropertyCataloguePage::addHeaderActions(QWidget *actions)
{
    m_headerActions = actions;
    m_searchBar->addTrailing(actions);
}

std::vector<QWidget *> PropertyCataloguePage::tabStops() const
{
    // The search row as it reads, the path, then the level.
    std::vector<QWidget *> stops = m_searchBar->tabStops();
    // Crumbs that are hidden within the bar are left out. Asking relative to the bar gives the
    // right answer also while the page itself is not shown.
    for (QWidget *crumb : tabStopsIn(m_breadcrumbs))
        if (crumb->isVisibleTo(m_breadcrumbs))
            stops.push_back(crumb);
    for (QWidget *stop : m_level->tabStops())
        stops.push_back(stop);
    return stops;
}

bool PropertyCataloguePage::focusNextPrevChild(bool next)
{
    // Cards are made and dropped as the level scrolls: Tab follows the order they read in, not
    // the order they were made in.
    return moveTabFocus(this, tabStops(), QApplication::focusWidget(), next)
        || QWidget::focusNextPrevChild(next);
}

// Connects the page to the shared trail and settles which side sets the start. The first item of
// the trail is home, so more than one item means it names a level; it then wins if the page is
// still at the top. In the other cases the page's own path is written to the trail.
void PropertyCataloguePage::setBreadcrumbs(core::BreadcrumbBloc *breadcrumbs)
{
    m_trail = breadcrumbs;
    if (!m_trail)
        return;
    connect(
        m_trail, &core::BreadcrumbBloc::stateChanged, this, [this] { followBreadcrumbs(m_trail->state()); });
    // A trail set before the page was built (a property opened from another tab) is its start.
    if (m_path.empty() && m_trail->state().items.size() > 1)
        followBreadcrumbs(m_trail->state());
    else
        publishBreadcrumbs();
}

// Writes the page's path to the trail. The resulting state change comes back through
// followBreadcrumbs(), which finds the same ids and returns, so the two do not chase each other.
// At the top level the trail is reset only if it holds something other than the home item.
void PropertyCataloguePage::publishBreadcrumbs()
{
    if (!m_trail)
        return;
    if (m_path.empty()) {
        if (m_trail->state().items.size() != 1)
            m_trail->resetToHome();
        return;
    }
    m_trail->setBreadcrumbPath(PropertyNavigationLogic::buildBreadcrumbPath(
        m_context.text(QStringLiteral("navHome")), m_path.back(), m_path));
}

// Turns the trail's items into levels and compares them with m_path by id. If the trail is the
// start of the path, the page just steps back and keeps its filters; otherwise the path is
// replaced and search and filters are cleared. With site and building A opened, a trail of the
// site alone goes to openLevel(1), and one of the site and building B replaces the path from the
// second level on.
void PropertyCataloguePage::followBreadcrumbs(const core::BreadcrumbState &state)
{
    // The trail names the level shown, also when it is set elsewhere (a record's path, a form's
    // ancestors): the level and the parent that Add creates under are one state.
    std::vector<properties::PropertyModel> named;
    // Item 0 is home and stands for no level, so the levels begin at 1.
    for (qsizetype i = 1; i < state.items.size(); ++i) {
        const auto &arguments = state.items[i].arguments;
        const QString id = arguments ? arguments->value(QStringLiteral("parentId")).toString() : QString();
        if (id.isEmpty()) {
            // Not a trail of levels: the page's own is put back.
            publishBreadcrumbs();
            return;
        }
        properties::PropertyModel level;
        level.propertyId = id;
        level.propertyName = arguments->value(QStringLiteral("title")).toString();
        level.propertyType = arguments->value(QStringLiteral("propertyType")).toString();
        if (!named.empty())
            level.parentId = named.back().propertyId;
        named.push_back(std::move(level));
    }
    // Counts the leading levels that have the same id in both; the first difference ends the
    // count.
    std::size_t shared = 0;
    while (shared < named.size() && shared < m_path.size()
        && named[shared].propertyId == m_path[shared].propertyId)
        ++shared;
    if (shared == named.size()) {
        // The same path, or a step back on it.
        if (shared < m_path.size())
            openLevel(int(shared));
        return;
    }
    // The levels both name keep what the page read of them.
    for (std::size_t i = 0; i < shared; ++i)
        named[i] = m_path[i];
    if (shared < named.size() && shared > 0)
        named[shared].parentId = m_path[shared - 1].propertyId;
    // The selection belongs to the cards about to be replaced. As in openFiltered(), the path is
    // set before search and filters are cleared.
    catalogueSelectionCoordinator().cancel();
    m_path = std::move(named);
    m_searchDebounce.stop();
    m_search->clear();
    m_filters.resetFilters();
    rebuildBreadcrumbs();
    applyRequestIfChanged();
}

// The unresolved filter comes first, then an active search, which takes the general title whatever
// level is opened. Otherwise the title names the children of the last level: inside a site it
// reads "buildings".
QString PropertyCataloguePage::title() const
{
    const PropertyFilterState &filters = m_filters.state();
    if (filters.showOnlyUnresolvedExpenses)
        return m_context.text(QStringLiteral("unresolved"));
    const QString type = m_path.empty() || filters.isSearching
        ? QString()
        : m_path.back().propertyType.value_or(QString()).toLower();
    if (type == QLatin1String("site"))
        return m_context.text(QStringLiteral("buildings"));
    if (type == QLatin1String("building"))
        return m_context.text(QStringLiteral("floors"));
    if (type == QLatin1String("floor"))
        return m_context.text(QStringLiteral("rooms"));
    return m_context.text(QStringLiteral("properties"));
}

// Follows the same cases in the same order as title(), so a change to one has to be made in both.
char32_t PropertyCataloguePage::titleIcon() const
{
    const PropertyFilterState &filters = m_filters.state();
    if (filters.showOnlyUnresolvedExpenses)
        return pendingActionsIcon;
    const QString type = m_path.empty() || filters.isSearching
        ? QString()
        : m_path.back().propertyType.value_or(QString()).toLower();
    if (type == QLatin1String("site"))
        return buildingGroupIcon;
    if (type == QLatin1String("building"))
        return properties::TileIcon::layers;
    if (type == QLatin1String("floor"))
        return properties::TileIcon::meetingRoom;
    return properties::TileIcon::roofing;
}

void PropertyCataloguePage::renderTitle()
{
    const Theme &theme = m_context.theme();
    const char32_t icon = titleIcon();
    // Derived from the icon itself: any icon other than the two named here gets the neutral
    // colour. Giving a child level the roofing icon would therefore also give it the primary
    // colour.
    const bool childLevel = icon != pendingActionsIcon && icon != properties::TileIcon::roofing;
    m_titleIcon->setText(QString::fromUcs4(&icon, 1));
    m_titleIcon->setFont(QFont(core::KitIcon::family(), 24));
    QPalette iconPalette = m_titleIcon->palette();
    iconPalette.setColor(
        QPalette::WindowText, core::qc(childLevel ? neutralTitleIconColor : theme.scheme.primary));
    m_titleIcon->setPalette(iconPalette);
    m_title->setText(title());
    m_title->setFont(theme.text.titleLarge.withWeight(700).font());
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, core::qc(theme.scheme.onSurface));
    m_title->setPalette(titlePalette);
}

// Brings the shared trail, the title and the visible path in line with m_path, and has to follow
// each change of it. The labels begin with home and are one longer than m_path, which fits the
// depths of openLevel(): 0 is home, 1 the first level.
void PropertyCataloguePage::rebuildBreadcrumbs()
{
    publishBreadcrumbs();
    renderTitle();
    QStringList labels {m_context.text(QStringLiteral("navHome"))};
    for (const auto &level : m_path)
        labels << level.propertyName;
    m_breadcrumbs->setPath(labels);
}

// Brings the search box in line with filters that were changed elsewhere, then reloads if the
// request differs.
void PropertyCataloguePage::renderFilters(const PropertyFilterState &state)
{
    renderTitle();
    if (state.searchQuery.isEmpty() && !m_search->text().trimmed().isEmpty() && !state.isSearching)
        m_search->clear();
    // The search bar and the path show the filters; the cards do not, and are made anew only when
    // the request changes.
    retranslateHeader();
    // A box that has the focus is not overwritten, so the text being typed stays. The comparison
    // is made on the trimmed text, so a trailing space alone does not cause a rewrite.
    if (!m_search->hasFocus() && m_search->text().trimmed() != state.searchQuery)
        m_search->setText(state.searchQuery);
    applyRequestIfChanged();
}

// The bar's own visibility is the loading flag. It is asked relative to the page, so the answer
// holds also while the page is hidden.
bool PropertyCataloguePage::isLoading() const
{
    return m_loadingBar->isVisibleTo(this);
}

void PropertyCataloguePage::setLoading(bool loading)
{
    m_loadingBar->setVisible(loading);
}

// Refreshes the level and waits until its read has ended. Returns no value on success or when the
// page has gone, and a text when the read failed or no answer came within ten seconds.
QCoro::Task<std::optional<QString>> PropertyCataloguePage::rereadLevel()
{
    QPointer<PropertyCataloguePage> self(this);
    // Taken before the refresh starts: a read that ends inside refreshShown() has then already
    // moved the counter, and the loop does not wait for a signal that has passed.
    const quint64 before = m_levelReads;
    refreshShown();
    while (self && m_levelReads == before) {
        const bool read
            = co_await core::NextEmission(this, &PropertyCataloguePage::levelRead, std::chrono::seconds(10));
        if (!self)
            co_return std::nullopt;
        // The wait ran out without a levelRead, which is reported like a failed read.
        if (!read)
            co_return m_context.text(QStringLiteral("catalogueLoadFailed"));
    }
    if (!self || m_lastReadFailure.isEmpty())
        co_return std::nullopt;
    // A copy: GCC 12 moves a member named in co_return, which would empty the remembered failure.
    QString failure = m_lastReadFailure;
    co_return failure;
}

// The listeners follow the visibility of the page, here and in hideEvent().
void PropertyCataloguePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_listeners->setVisible(true);
}

void PropertyCataloguePage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_listeners->setVisible(false);
}

void PropertyCataloguePage::applyAppearance()
{
    const Theme &theme = m_context.theme();
    // The window colour set here is what the page fills itself with when resizeEvent() has turned
    // the automatic fill on.
    QPalette own = this->palette();
    own.setColor(QPalette::Window, QColor::fromRgb(theme.scaffoldBackground));
    setPalette(own);
    // Also applies the theme to the title, since the header's update ends in renderTitle(), which
    // sets its fonts and colours.
    retranslate();
}

void PropertyCataloguePage::retranslate()
{
    retranslateHeader();
    m_level->retranslate();
}

// Kept apart from retranslate() because renderFilters() calls it for each filter state, where the
// cards must stay untouched.
void PropertyCataloguePage::retranslateHeader()
{
    m_searchBar->retranslate();
    m_level->grid()->setAccessibleName(m_context.text(QStringLiteral("catalogueList")));
    m_breadcrumbs->setBarAccessibleName(m_context.text(QStringLiteral("catalogueBreadcrumb")));
    // The home label and the title are translated texts too, so both are built again.
    rebuildBreadcrumbs();
}

} // namespace catalogue
