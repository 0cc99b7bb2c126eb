#include "features/properties/presentation/pages/catalogue/property_catalogue_page.h"

#include "config/router/page_subscription.h"
#include "core/kit/bulk_delete_feedback.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/controllers/navigation/property_navigation_logic.h"
#include "features/properties/presentation/widgets/catalogue/catalogue_grid_layout.h"
#include "features/properties/presentation/widgets/catalogue/property_catalogue_level_view.h"
#include "features/properties/presentation/widgets/catalogue/property_catalogue_listeners.h"
#include "features/properties/presentation/widgets/catalogue/property_catalogue_refresh_controller.h"
#include "features/properties/presentation/widgets/catalogue/property_tile_grid.h"
#include "features/properties/presentation/widgets/filters/property_filter_sheet.h"
#include "features/properties/presentation/widgets/shared/property_search_field.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <chrono>

namespace catalogue {

namespace {

const QString catalogueScope = QStringLiteral("main_catalogue");

struct SearchTypeTexts {
    PropertySearchType type;
    const char *name;
    const char *hint;
};

constexpr SearchTypeTexts searchTypeTexts[] = {
    {PropertySearchType::all, "all", "searchAll"},
    {PropertySearchType::propertyName, "propertyName", "searchByPropertyName"},
    {PropertySearchType::tenantName, "tenantName", "searchByTenantName"},
    {PropertySearchType::ownerName, "ownerName", "searchByOwnerName"},
    {PropertySearchType::propertyArea, "area", "searchByPropertyArea"},
    {PropertySearchType::bedroomCount, "bedroomCount", "searchByBedroomCount"},
    {PropertySearchType::bathroomCount, "bathroomCount", "searchByBathroomCount"},
};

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
    filter.showOnlyUnresolvedExpenses = state.showOnlyUnresolvedExpenses;
    return filter;
}

bool opensLevel(const properties::PropertyModel &property)
{
    const QString type = property.propertyType.value_or(QString()).trimmed().toLower();
    return type == QLatin1String("site") || type == QLatin1String("building")
        || type == QLatin1String("floor");
}

} // namespace

PropertyCataloguePage::PropertyCataloguePage(PropertyBloc &properties, PropertyFilterCubit &filters,
    properties::PropertyCatalogueQuery &query, core::UserSession &session, core::DataChangeNotifier &notifier,
    const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_properties(properties), m_filters(filters), m_query(query), m_session(session),
      m_context(context)
{
    setObjectName(QStringLiteral("propertyCataloguePage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 8);
    layout->setSpacing(8);

    // The search row: what to search in, the text, and the unresolved-expenses filter.
    auto *searchRow = new QHBoxLayout;
    m_searchRow = searchRow;
    searchRow->setSpacing(6);
    m_searchType = new QComboBox(this);
    m_searchType->setObjectName(QStringLiteral("catalogueSearchType"));
    m_searchType->setMinimumHeight(40);
    for (const auto &entry : searchTypeTexts)
        m_searchType->addItem(QString(), int(entry.type));
    searchRow->addWidget(m_searchType);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("catalogueSearch"));
    m_searchField = new properties::PropertySearchField(m_search, {}, this);
    m_searchField->setMaximumWidth(1400);
    searchRow->addWidget(m_searchField, 1);
    m_advancedFilters = new QToolButton(this);
    m_advancedFilters->setObjectName(QStringLiteral("catalogueAdvancedFilters"));
    m_advancedFilters->setMinimumSize(40, 40);
    m_advancedFilters->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_filterBadge = new QLabel(m_advancedFilters);
    m_filterBadge->setObjectName(QStringLiteral("catalogueFilterBadge"));
    m_filterBadge->setAlignment(Qt::AlignCenter);
    m_filterBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_filterBadge->hide();
    searchRow->addWidget(m_advancedFilters);
    m_unresolved = new QToolButton(this);
    m_unresolved->setObjectName(QStringLiteral("catalogueUnresolved"));
    m_unresolved->setCheckable(true);
    m_unresolved->setMinimumSize(40, 40);
    m_unresolved->setToolButtonStyle(Qt::ToolButtonTextOnly);
    searchRow->addWidget(m_unresolved);
    layout->addLayout(searchRow);
    // On narrow pages the text box takes a row of its own under the choices and buttons.
    m_narrowSearchRow = new QHBoxLayout;
    m_narrowSearchRow->setSpacing(6);
    layout->addLayout(m_narrowSearchRow);
    m_loadingBar = new QProgressBar(this);
    m_loadingBar->setObjectName(QStringLiteral("catalogueLoading"));
    m_loadingBar->setRange(0, 0);
    m_loadingBar->setFixedHeight(3);
    m_loadingBar->setTextVisible(false);
    m_loadingBar->hide();
    layout->addWidget(m_loadingBar);

    m_breadcrumbBar = new QWidget(this);
    m_breadcrumbBar->setObjectName(QStringLiteral("catalogueBreadcrumbs"));
    m_breadcrumbs = new QHBoxLayout(m_breadcrumbBar);
    m_breadcrumbs->setContentsMargins(4, 0, 4, 0);
    m_breadcrumbs->setSpacing(2);
    layout->addWidget(m_breadcrumbBar);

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
    actions.publicListing = [this](const properties::PropertyModel &property) {
        if (m_openListing)
            m_openListing(this, property);
    };
    actions.mayPublish = [this] { return m_openListing && m_mayPublish && m_mayPublish(); };
    actions.remove = [this](const properties::PropertyModel &property) { deleteProperty(property); };
    actions.clearFilters = [this] {
        m_searchDebounce.stop();
        m_search->clear();
        m_filters.resetFilters();
    };
    actions.leaveUnresolved = [this] { m_filters.toggleUnresolvedExpensesFilter(false); };
    actions.deleteOne = [this](QString id, bool keepTenants) {
        return m_properties.deleteWithoutStates(std::move(id), keepTenants);
    };
    actions.sessionScope = [this] { return m_session.scopeSignature(); };
    m_level = new PropertyCatalogueLevelView(*m_model, m_query, std::move(actions), m_context, this);
    layout->addWidget(m_level, 1);

    connect(m_model, &KeysetListModelBase::pageLoaded, this, [this](int first) {
        if (first == 0) {
            ++m_levelReads;
            m_lastReadFailure.clear();
            emit levelRead(QString());
        }
    });
    connect(m_model, &KeysetListModelBase::loadFailed, this, [this](const QString &message) {
        ++m_levelReads;
        m_lastReadFailure
            = message.isEmpty() ? m_context.text(QStringLiteral("catalogueLoadFailed")) : message;
        emit levelRead(m_lastReadFailure);
    });

    // A write of this page is told as done once the level shows it.
    m_refresh = new PropertyCatalogueRefreshController(this);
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
    reactions.propertiesLoaded = [this] { m_refreshCoalesce.start(); };
    reactions.accessRightsLoaded = [this](QSet<QString> ids) { setGrantedIds(std::move(ids)); };
    reactions.askAccessRights = [] {};
    reactions.isTeamMember = [this] {
        const auto &user = m_session.user();
        return user && user->role && *user->role != core::UserRole::landlord;
    };
    m_listeners = new PropertyCatalogueListeners(
        m_properties, *m_refresh, catalogueScope, std::move(reactions), this);
    m_listeners->setVisible(false);

    m_searchDebounce.setSingleShot(true);
    m_searchDebounce.setInterval(searchDebounceMs);
    m_refreshCoalesce.setSingleShot(true);
    m_refreshCoalesce.setInterval(refreshCoalesceMs);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Clearing applies at once; typing waits for a pause.
        if (text.trimmed().isEmpty()) {
            m_searchDebounce.stop();
            m_filters.toggleSearch(m_filters.state().advancedFilters.hasActiveFilters());
            return;
        }
        m_searchDebounce.start();
    });
    connect(&m_searchDebounce, &QTimer::timeout, this, [this] {
        const QString query = m_search->text().trimmed();
        m_filters.updateSearchQuery(query);
        m_filters.toggleSearch(!query.isEmpty() || m_filters.state().advancedFilters.hasActiveFilters());
    });
    connect(&m_refreshCoalesce, &QTimer::timeout, this, [this] { refreshShown(); });
    connect(m_searchType, &QComboBox::activated, this, [this](int index) {
        m_filters.updateSearchType(PropertySearchType(m_searchType->itemData(index).toInt()));
        retranslate();
    });
    connect(m_advancedFilters, &QToolButton::clicked, this, &PropertyCataloguePage::openAdvancedFilters);
    connect(m_unresolved, &QToolButton::clicked, this, [this] {
        const bool on = m_filters.state().showOnlyUnresolvedExpenses;
        if (!on && m_filters.state().advancedFilters.hasActiveFilters())
            m_filters.clearAdvancedFilters();
        m_filters.toggleUnresolvedExpensesFilter(!on);
    });
    m_lastUserId = m_session.currentUserId();
    connect(&m_session, &core::UserSession::changed, this, [this] {
        // Another account's grants are not this one's.
        if (m_session.currentUserId() != m_lastUserId) {
            m_lastUserId = m_session.currentUserId();
            m_level->setGrantedIds(std::nullopt);
            m_listeners->sessionChanged();
        }
        if (m_shownRequestKey && *m_shownRequestKey != currentRequest().comparisonKey()) {
            m_path.clear();
            rebuildBreadcrumbs();
            m_refreshCoalesce.start();
        }
    });
    m_dataChanges = notifier.batchStream().subscribe([this](const core::DataChangeBatch &batch) {
        if (batch.affectsAny({core::DataType::property, core::DataType::lease, core::DataType::tenant}))
            m_refreshCoalesce.start();
    });

    // A new or changed row reaches the level's reads once the projection has written it.
    m_projected = m_query.propertyUpdates().subscribe([this](const QSet<QString> &owners) {
        if (owners.contains(m_session.workspaceOwnerId().value_or(QString())))
            m_refreshCoalesce.start();
    });
    routing::subscribe(this, m_filters, [this](const PropertyFilterState &state) { renderFilters(state); });
    m_context.onAppearanceChanged(this, [this] { applyAppearance(); });
    rebuildBreadcrumbs();
    reload();
}

PropertyCataloguePage::~PropertyCataloguePage()
{
    m_destroying = true;
    m_refresh->dispose();
    m_dataChanges.cancel();
    m_projected.cancel();
    // The level reads the model until it goes.
    delete m_level;
    m_level = nullptr;
}

QStringList PropertyCataloguePage::openedPath() const
{
    QStringList ids;
    for (const auto &level : m_path)
        ids << level.propertyId.value_or(QString());
    return ids;
}

pms::PropertyPageRequest PropertyCataloguePage::currentRequest() const
{
    const PropertyFilterState &filters = m_filters.state();
    pms::PropertyPageRequest request;
    request.workspaceOwnerId = m_session.workspaceOwnerId().value_or(QString());
    const auto &user = m_session.user();
    request.userId = user ? user->userId : QString();
    request.isLandlord = !user || !user->role || *user->role == core::UserRole::landlord;
    if (!m_path.empty())
        request.parentId = m_path.back().propertyId;
    request.descendantScopeRootId = filters.descendantScopeRootId;
    request.searchQuery = filters.searchQuery;
    request.searchType = filters.searchType;
    request.filter = readFilterOf(filters);
    request.pageSize = 60;
    return request;
}

void PropertyCataloguePage::reload()
{
    const pms::PropertyPageRequest request = currentRequest();
    m_shownRequestKey = request.comparisonKey();
    if (request.workspaceOwnerId.isEmpty()) {
        m_model->setAsyncSource(
            [](std::optional<pms::PropertyPageCursor>) -> QCoro::Task<PropertyCatalogueRowPage> {
                co_return PropertyCatalogueRowPage {};
            });
    } else {
        properties::PropertyCatalogueQuery *query = &m_query;
        m_model->setAsyncSource([query, request](std::optional<pms::PropertyPageCursor> after) {
            return query->getPropertyPage(request, std::move(after));
        });
    }
    m_level->setOpenedPath(openedPath());
    m_level->setRequest(request, levelType());
    m_model->fetchMore({});
}

void PropertyCataloguePage::refreshShown()
{
    if (m_shownRequestKey && *m_shownRequestKey == currentRequest().comparisonKey()
        && m_model->rowCount() > 0) {
        // The level shown is read again in place: its cards, scroll and selection stay. A page
        // still on its way is let in first.
        if (m_model->isLoading() && !m_model->failure()) {
            m_refreshCoalesce.start();
            return;
        }
        if (m_model->refreshInPlace())
            return;
    }
    reload();
}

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

void PropertyCataloguePage::applyRequestIfChanged()
{
    if (m_shownRequestKey && *m_shownRequestKey == currentRequest().comparisonKey())
        return;
    reload();
}

void PropertyCataloguePage::openAdvancedFilters()
{
    if (m_filters.state().showOnlyUnresolvedExpenses)
        m_filters.toggleUnresolvedExpensesFilter(false);
    QPointer<PropertyCataloguePage> self(this);
    PropertyFilterBottomSheet::open(this, m_filters, [self] {
        // However the sheet closed, the search runs again on the filters now in force.
        if (self && !self->m_destroying)
            self->applyRequestIfChanged();
    });
}

void PropertyCataloguePage::openProperty(const properties::PropertyModel &property)
{
    if (!property.propertyId || property.propertyId->isEmpty())
        return;
    // A room opens its leasing workspace: on its ledger while it is let, else on the lease.
    if (!opensLevel(property)) {
        openTab(property, false, 2);
        return;
    }
    // A result of a search or filter opens in its place in the hierarchy.
    const PropertyFilterState &filters = m_filters.state();
    if (filters.isSearching || !filters.searchQuery.isEmpty() || filters.showOnlyUnresolvedExpenses
        || filters.advancedFilters.hasActiveFilters() || filters.descendantScopeRootId) {
        std::vector<properties::PropertyModel> chain
            = m_level->grid()->hierarchies().value(*property.propertyId);
        if (chain.empty() || chain.back().propertyId != property.propertyId)
            chain = {property};
        m_path = std::move(chain);
        m_search->clear();
        m_filters.resetFilters();
    } else {
        m_path.push_back(property);
    }
    rebuildBreadcrumbs();
    applyRequestIfChanged();
}

void PropertyCataloguePage::openTab(const properties::PropertyModel &property, bool, int tab)
{
    if (!property.propertyId || property.propertyId->isEmpty())
        return;
    // The asset itself: its form, records and rental terms.
    if (tab == 0) {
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

void PropertyCataloguePage::editProperty(const properties::PropertyModel &property)
{
    m_context.push(QStringLiteral("/properties/edit"),
        QVariant::fromValue(static_cast<const properties::Property &>(property)));
}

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
    m_deleting = false;
    if (!choice)
        co_return;
    m_properties.add(PropertyDelete {*property.propertyId, catalogueScope, choice->keepTenants});
}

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
    placeSearchField();
    // The phone layout paints nothing below the page; the wide one draws the page's card itself.
    setAutoFillBackground(window()->width() < 600);
}

void PropertyCataloguePage::placeSearchField()
{
    const bool narrow = width() < narrowSearchBelow;
    QBoxLayout *target = narrow ? m_narrowSearchRow : m_searchRow;
    if (target->indexOf(m_searchField) >= 0)
        return;
    (narrow ? static_cast<QBoxLayout *>(m_searchRow) : m_narrowSearchRow)->removeWidget(m_searchField);
    if (narrow)
        m_narrowSearchRow->addWidget(m_searchField, 1);
    else
        m_searchRow->insertWidget(1, m_searchField, 1);
    // The choice of what to search in gives up its room before the buttons do.
    m_searchType->setSizePolicy(narrow ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_searchType->setMinimumWidth(narrow ? 72 : 0);
    m_searchRow->setStretchFactor(m_searchType, narrow ? 1 : 0);
}

void PropertyCataloguePage::setPublicListing(ListingOpener open, std::function<bool()> mayPublish)
{
    m_openListing = std::move(open);
    m_mayPublish = std::move(mayPublish);
    m_level->grid()->rebuildCards();
}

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

void PropertyCataloguePage::addHeaderActions(QWidget *actions)
{
    m_headerActions = actions;
    actions->setParent(this);
    m_searchRow->addWidget(actions);
}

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

void PropertyCataloguePage::followBreadcrumbs(const core::BreadcrumbState &state)
{
    // A step back on the trail: the levels it still names are a start of the path shown.
    const qsizetype depth = std::max<qsizetype>(0, state.items.size() - 1);
    if (depth == qsizetype(m_path.size()))
        return;
    const qsizetype shared = std::min(depth, qsizetype(m_path.size()));
    for (qsizetype i = 0; i < shared; ++i) {
        const auto &arguments = state.items[i + 1].arguments;
        if (!arguments || arguments->value(QStringLiteral("parentId")).toString() != m_path[i].propertyId)
            return;
    }
    if (depth < qsizetype(m_path.size())) {
        openLevel(int(depth));
        return;
    }
    // A deeper trail set from elsewhere (a property opened from another page): its levels are opened.
    std::vector<properties::PropertyModel> deeper;
    for (qsizetype i = shared; i < depth; ++i) {
        const auto &arguments = state.items[i + 1].arguments;
        const QString id = arguments ? arguments->value(QStringLiteral("parentId")).toString() : QString();
        if (id.isEmpty())
            return;
        properties::PropertyModel level;
        level.propertyId = id;
        level.propertyName = arguments->value(QStringLiteral("title")).toString();
        level.propertyType = arguments->value(QStringLiteral("propertyType")).toString();
        deeper.push_back(std::move(level));
    }
    m_path.insert(m_path.end(), deeper.begin(), deeper.end());
    m_search->clear();
    m_filters.resetFilters();
    rebuildBreadcrumbs();
    applyRequestIfChanged();
}

void PropertyCataloguePage::rebuildBreadcrumbs()
{
    publishBreadcrumbs();
    while (QLayoutItem *item = m_breadcrumbs->takeAt(0)) {
        // The crumb clicked may be the one asking: it goes once its click is over.
        if (QWidget *crumb = item->widget()) {
            crumb->hide();
            crumb->setObjectName(QString());
            crumb->setAccessibleName(QString());
            crumb->deleteLater();
        }
        delete item;
    }
    const auto addCrumb = [this](const QString &label, int depth, bool last) {
        if (depth > 0) {
            auto *separator = new QLabel(QStringLiteral("›"), m_breadcrumbBar);
            separator->setAccessibleName(QString());
            m_breadcrumbs->addWidget(separator);
        }
        auto *crumb = new QPushButton(label, m_breadcrumbBar);
        crumb->setObjectName(QStringLiteral("catalogueCrumb%1").arg(depth));
        crumb->setFlat(true);
        crumb->setAccessibleName(label);
        crumb->setEnabled(!last);
        connect(crumb, &QPushButton::clicked, this, [this, depth] { openLevel(depth); });
        m_breadcrumbs->addWidget(crumb);
    };
    addCrumb(m_context.text(QStringLiteral("navHome")), 0, m_path.empty());
    for (std::size_t i = 0; i < m_path.size(); ++i)
        addCrumb(m_path[i].propertyName, int(i) + 1, i + 1 == m_path.size());
    m_breadcrumbs->addStretch();
}

void PropertyCataloguePage::renderFilters(const PropertyFilterState &state)
{
    m_breadcrumbBar->setVisible(!state.isSearching && !state.showOnlyUnresolvedExpenses);
    m_searchType->setCurrentIndex(m_searchType->findData(int(state.searchType)));
    m_unresolved->setChecked(state.showOnlyUnresolvedExpenses);
    const int active = PropertyFilterBottomSheet::countActiveFilters(state.advancedFilters);
    m_filterBadge->setVisible(active > 0);
    m_filterBadge->setText(QString::number(active));
    if (state.searchQuery.isEmpty() && !m_search->text().trimmed().isEmpty() && !state.isSearching)
        m_search->clear();
    retranslate();
    if (!m_search->hasFocus() && m_search->text().trimmed() != state.searchQuery)
        m_search->setText(state.searchQuery);
    applyRequestIfChanged();
}

bool PropertyCataloguePage::isLoading() const
{
    return m_loadingBar->isVisibleTo(this);
}

void PropertyCataloguePage::setLoading(bool loading)
{
    m_loadingBar->setVisible(loading);
}

QCoro::Task<std::optional<QString>> PropertyCataloguePage::rereadLevel()
{
    QPointer<PropertyCataloguePage> self(this);
    const quint64 before = m_levelReads;
    refreshShown();
    while (self && m_levelReads == before) {
        const auto read = co_await qCoro(this, &PropertyCataloguePage::levelRead, std::chrono::seconds(10));
        if (!self)
            co_return std::nullopt;
        if (!read)
            co_return m_context.text(QStringLiteral("catalogueLoadFailed"));
    }
    if (!self || m_lastReadFailure.isEmpty())
        co_return std::nullopt;
    // A copy: GCC 12 moves a member named in co_return, which would empty the remembered failure.
    QString failure = m_lastReadFailure;
    co_return failure;
}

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
    QPalette own = this->palette();
    own.setColor(QPalette::Window, QColor::fromRgb(theme.scaffoldBackground));
    setPalette(own);
    QFont iconFont(core::KitIcon::family());
    iconFont.setPixelSize(18);
    m_advancedFilters->setFont(iconFont);
    m_advancedFilters->setText(QString(QChar(0xef4f)));
    m_filterBadge->setFont(theme.text.labelSmall.withWeight(700).font());
    m_filterBadge->setFixedSize(18, 18);
    m_filterBadge->move(m_advancedFilters->minimumWidth() - 18, 0);
    m_filterBadge->setStyleSheet(QStringLiteral("border-radius: 9px; background: %1; color: %2;")
                                     .arg(QColor::fromRgb(theme.scheme.onSurfaceVariant).name(),
                                         QColor::fromRgb(theme.scheme.surface).name()));
    retranslate();
}

void PropertyCataloguePage::retranslate()
{
    for (int i = 0; i < m_searchType->count(); ++i)
        m_searchType->setItemText(i, m_context.text(QString::fromLatin1(searchTypeTexts[i].name)));
    m_searchType->setAccessibleName(m_context.text(QStringLiteral("catalogueSearchType")));
    const int typeIndex = std::max(0, m_searchType->currentIndex());
    QString hint = m_context.text(QString::fromLatin1(searchTypeTexts[typeIndex].hint));
    // A hint that ends a sentence drops its stop before the ellipsis.
    while (hint.endsWith(QLatin1Char('.')) || hint.endsWith(QChar(0x1362)))
        hint.chop(1);
    m_search->setPlaceholderText(hint + QStringLiteral("..."));
    m_search->setAccessibleName(m_context.text(QStringLiteral("catalogueSearchHint")));
    const bool unresolvedOn = m_filters.state().showOnlyUnresolvedExpenses;
    const QString unresolvedText
        = m_context.text(unresolvedOn ? QStringLiteral("close") : QStringLiteral("unresolved"));
    const QString filtersText = m_context.text(QStringLiteral("advancedFilters"));
    m_advancedFilters->setToolTip(filtersText);
    m_advancedFilters->setAccessibleName(filtersText);
    m_advancedFilters->setAccessibleDescription(
        m_filterBadge->isVisibleTo(m_advancedFilters) ? m_filterBadge->text() : QString());
    m_unresolved->setText(unresolvedText);
    m_unresolved->setToolTip(unresolvedText);
    m_unresolved->setAccessibleName(unresolvedText);
    m_level->grid()->setAccessibleName(m_context.text(QStringLiteral("catalogueList")));
    m_breadcrumbBar->setAccessibleName(m_context.text(QStringLiteral("catalogueBreadcrumb")));
    rebuildBreadcrumbs();
    m_level->retranslate();
}

} // namespace catalogue
