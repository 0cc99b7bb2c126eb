#pragma once

#include "config/router/page_context.h"
#include "core/service/bulk_selection_controller.h"
#include "features/properties/domain/queries/property_catalogue_query.h"
#include "features/properties/presentation/models/property_catalogue_list_model.h"
#include "features/properties/presentation/widgets/cards/property_tile_inputs.h"
#include "features/properties/presentation/widgets/catalogue/catalogue_grid_layout.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace core {
class BulkSelectionActions;
class FloatingIconButton;
class NoPropertyMessage;
} // namespace core

namespace ads {
class NativeAdPlacement;
class PromotionSlot;
} // namespace ads

namespace catalogue {

class PropertyTileGrid;
class PropertyCatalogueSkeleton;

// One level of the catalogue as cards: a shimmering skeleton until the first page, the level's
// grid (or search and filter results grouped under their parents), the empty or failed level, and
// the selection of several cards with their deletion.
class PropertyCatalogueLevelView final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // A tap on a card's main action: the next level, or a room's workspace or details.
        std::function<void(const properties::PropertyModel &)> open;
        // A room's workspace at tab 0 (asset), 1 (tenant), 2 (lease) or 3 (ledger).
        std::function<void(const properties::PropertyModel &, bool hasLeaseBundle, int tab)> openTab;
        std::function<void(const properties::PropertyModel &)> edit;
        std::function<void(const properties::PropertyModel &)> remove;
        // The card menu's public listing entry, shown while mayPublish answers yes.
        std::function<void(const properties::PropertyModel &)> publicListing;
        std::function<bool()> mayPublish;
        std::function<void()> clearFilters;
        std::function<void()> leaveUnresolved;
        // One property of a bulk deletion.
        std::function<QCoro::Task<core::Result<void>>(QString id, bool keepTenants)> deleteOne;
        // The account's scope text, compared before each deletion of a run.
        std::function<QString()> sessionScope;
        // The floating Leasing and (for a landlord) Guided setup buttons beside the selection's.
        std::function<void()> openLeasing;
        std::function<void()> openSetupGuide;
    };

    // The model and the query must outlive the view.
    PropertyCatalogueLevelView(PropertyCatalogueListModel &model, properties::PropertyCatalogueQuery &query,
        Actions actions, const routing::PageContext &context, QWidget *parent = nullptr);
    ~PropertyCatalogueLevelView() override;

    // The request the model reads now, and the type of property this level lists.
    void setRequest(const pms::PropertyPageRequest &request, std::optional<core::PropertyType> levelType);
    // A team member's granted properties; a landlord manages every one, a team member those
    // granted and what lies below them. Until the grants are given, a team member manages the
    // rows the read model shows them (those under a grant).
    void setGrantedIds(std::optional<QSet<QString>> ids);
    // The ids of the levels above this one; a grant on any of them covers the whole level.
    void setOpenedPath(QStringList ids);
    void setLook(properties::PropertyTileLook look);
    void retranslate();

    PropertyTileGrid *grid() const { return m_grid; }
    // The controls Tab stops at, in the order they read.
    std::vector<QWidget *> tabStops() const;
    core::BulkSelectionController &selection() { return m_selection; }
    // The request signature the selection is bound to.
    static QString signatureOf(const pms::PropertyPageRequest &request);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    // No rows yet and some coming: the placeholders' state.
    bool waitsForRows() const;
    void showSkeleton();
    void showSkeletonLater();
    void renderFloatingActions();
    void placeActions();
    QWidget *makeCard(int row, QWidget *parent);
    QWidget *makeHeader(const CatalogueSection &section, QWidget *parent);
    bool mayManage(const QString &id) const;
    QStringList selectableIds() const;
    void loadHierarchies();
    QCoro::Task<> readHierarchies(QStringList ids);
    QCoro::Task<> deleteSelected();
    QCoro::Task<core::Result<core::RecordDeletion>> deleteRecord(QString id, bool keepTenants);

    PropertyCatalogueListModel &m_model;
    properties::PropertyCatalogueQuery &m_query;
    Actions m_actions;
    routing::PageContext m_context;
    pms::PropertyPageRequest m_request;
    std::optional<core::PropertyType> m_levelType;
    std::optional<QSet<QString>> m_granted;
    QStringList m_openedPath;
    properties::PropertyTileLook m_look {core::PropertyCardStyle::overlay, true};
    core::BulkSelectionController m_selection;

    QStackedWidget *m_stack = nullptr;
    PropertyTileGrid *m_grid = nullptr;
    PropertyCatalogueSkeleton *m_skeleton = nullptr;
    QWidget *m_messagePane = nullptr;
    core::NoPropertyMessage *m_emptyLevel = nullptr;
    QLabel *m_messageIcon = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_messageAction = nullptr;
    core::BulkSelectionActions *m_actionsColumn = nullptr;
    QPushButton *m_leasing = nullptr;
    core::FloatingIconButton *m_setupGuide = nullptr;
    std::function<void()> m_messageActionRun;
    bool m_readingHierarchies = false;
    bool m_skeletonQueued = false;
    // The level's promotion place, named after its parent.
    ads::NativeAdPlacement *m_adPlacement = nullptr;
    ads::PromotionSlot *m_emptyPromotion = nullptr;
};

} // namespace catalogue
