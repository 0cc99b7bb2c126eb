#pragma once

#include "config/router/page_context.h"
#include "core/broadcast.h"
#include "core/data_change_notifier.h"
#include "core/service/breadcrumb_bloc.h"
#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_catalogue_query.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/controllers/property_filter/property_filter_cubit.h"
#include "features/properties/presentation/models/property_catalogue_list_model.h"
#include "features/properties/presentation/widgets/cards/property_tile_inputs.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

class QLabel;
class QProgressBar;
class QLineEdit;

namespace catalogue {

class PropertyCatalogueBreadcrumbWrapper;
class PropertyCatalogueHeader;
class PropertyCatalogueSearchBar;
class PropertyCatalogueLevelView;
class PropertyCatalogueListeners;
class PropertyCatalogueRefreshController;

// The landlord's portfolio, one level at a time: the search field, the path from home to the level
// shown, and the level's properties in keyset pages of the read model. Opening a site, building or
// floor shows what is inside it; a search looks through every level.
class PropertyCataloguePage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int searchDebounceMs = 280;
    static constexpr int refreshCoalesceMs = 40;

    // The references must outlive the page.
    PropertyCataloguePage(PropertyBloc &properties, PropertyFilterCubit &filters,
        properties::PropertyCatalogueQuery &query, core::UserSession &session,
        const routing::PageContext &context, QWidget *parent = nullptr);
    ~PropertyCataloguePage() override;

    // The ids of the levels opened, from the top level down.
    QStringList openedPath() const;
    // The trail the shell shows and its add button reads: the page publishes the level it shows
    // and follows a step back taken on the trail.
    void setBreadcrumbs(core::BreadcrumbBloc *breadcrumbs);
    // Actions at the end of the search row (the cloud transfers).
    void addHeaderActions(QWidget *actions);
    // Opens the public listing sheet of a property from its card's menu.
    using ListingOpener = std::function<void(QWidget *from, const properties::Property &property)>;
    void setPublicListing(ListingOpener open, std::function<bool()> mayPublish);
    PropertyCatalogueLevelView *levelView() const { return m_level; }
    // Where the controllers' states reach the page.
    PropertyCatalogueListeners *listeners() const { return m_listeners; }
    PropertyCatalogueRefreshController *refreshController() const { return m_refresh; }
    PropertyCatalogueHeader *header() const { return m_header; }
    // What the title names: the pending filter, the children of the level shown, or the properties.
    QString title() const;
    char32_t titleIcon() const;
    // The thin bar under the search row while a write, a sync or a fresh read runs.
    bool isLoading() const;
    // The card style and accents of the settings.
    void setCardLook(properties::PropertyTileLook look);
    // A team member's granted property ids as last loaded; none until they are known.
    void setGrantedIds(std::optional<QSet<QString>> ids);

signals:
    // A read of the level's first page ended; empty when it succeeded.
    void levelRead(const QString &failure);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    pms::PropertyPageRequest currentRequest() const;
    void reload();
    // The level shown read again where it can be (same request): otherwise reload.
    void refreshShown();
    // Another account or workspace: its grants and its own top level.
    void workspaceChanged();
    // The names of the levels on the way read again, for a rename made elsewhere.
    static QCoro::Task<> refreshTrailNames(QPointer<PropertyCataloguePage> self);
    void applyRequestIfChanged();
    // The search bar's text or what it searches in changed: an empty text applies at once,
    // anything else after a pause.
    void searchChanged();
    std::optional<core::PropertyType> levelType() const;
    void openProperty(const properties::PropertyModel &property);
    // The chain from the top level down to a property, as the level's rows know it; empty when
    // they do not.
    std::vector<properties::PropertyModel> knownChainOf(const properties::PropertyModel &property) const;
    // Leaves the search or filter for the level of the chain's last property.
    void openFiltered(std::vector<properties::PropertyModel> chain);
    static QCoro::Task<> openFilteredAfterReadingItsPlace(
        QPointer<PropertyCataloguePage> self, properties::PropertyModel property);
    void openTab(const properties::PropertyModel &property, bool hasLeaseBundle, int tab);
    void editProperty(const properties::PropertyModel &property);
    QCoro::Task<> deleteProperty(properties::PropertyModel property);
    void openLevel(int depth);
    void rebuildBreadcrumbs();
    void renderTitle();
    // The controls Tab stops at: the search row, the path and the level, in the order they read.
    std::vector<QWidget *> tabStops() const;
    void publishBreadcrumbs();
    void followBreadcrumbs(const core::BreadcrumbState &state);
    void renderFilters(const PropertyFilterState &state);
    // Reads the level again and waits for the answer; the failure's text when it failed.
    QCoro::Task<std::optional<QString>> rereadLevel();
    void setLoading(bool loading);
    void applyAppearance();
    void retranslate();
    void retranslateHeader();

    PropertyBloc &m_properties;
    PropertyFilterCubit &m_filters;
    properties::PropertyCatalogueQuery &m_query;
    core::UserSession &m_session;
    routing::PageContext m_context;

    QLineEdit *m_search = nullptr;
    PropertyCatalogueSearchBar *m_searchBar = nullptr;
    PropertyCatalogueBreadcrumbWrapper *m_breadcrumbs = nullptr;
    PropertyCatalogueHeader *m_header = nullptr;
    QLabel *m_titleIcon = nullptr, *m_title = nullptr;
    PropertyCatalogueListModel *m_model = nullptr;
    PropertyCatalogueLevelView *m_level = nullptr;
    ListingOpener m_openListing;
    std::function<bool()> m_mayPublish;
    QProgressBar *m_loadingBar = nullptr;
    QWidget *m_headerActions = nullptr;
    PropertyCatalogueRefreshController *m_refresh = nullptr;
    PropertyCatalogueListeners *m_listeners = nullptr;
    quint64 m_levelReads = 0;
    QString m_lastReadFailure;
    bool m_deleting = false; // one single delete at a time
    std::vector<properties::PropertyModel> m_path;
    std::optional<QStringList> m_shownRequestKey;
    std::optional<properties::PropertyTileLook> m_look;
    QString m_lastUserId;
    QTimer m_searchDebounce;
    QTimer m_refreshCoalesce;
    QPointer<core::BreadcrumbBloc> m_trail;
    bool m_destroying = false; // a modal closing with the page must not read again
};

} // namespace catalogue
