/*
 * Shows one level of the property catalogue, or the results of a search or filter, as a grid of
 * cards, a skeleton while rows are awaited, or a message when there are none. setRequest() sets
 * the level; the model's signals for rows, loading and failure lead to render(), which picks the
 * page of the stack. Ancestor chains are read separately once a page has loaded and feed both the
 * cards and mayManage(). Reads and deletions are coroutines that may outlive the view, hence the
 * guarded pointers. The floating actions lie outside the layout and are placed by hand.
 */
#include "features/properties/presentation/widgets/catalogue/property_catalogue_level_view.h"

#include "features/ads/presentation/widgets/native_ad_placement.h"
#include "features/ads/presentation/widgets/promotion_card.h"
#include "features/ads/presentation/widgets/promotion_slot.h"

#include "config/theme/app_typography.h"
#include "core/kit/bulk_delete_feedback.h"
#include "core/kit/bulk_selection_actions.h"
#include "core/kit/bulk_selection_item.h"
#include "core/kit/content_helpers.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "features/properties/presentation/widgets/cards/property_list_item.h"
#include "features/properties/presentation/widgets/cards/property_tile.h"
#include "features/properties/presentation/widgets/catalogue/catalogue_read_card.h"
#include "features/properties/presentation/widgets/catalogue/catalogue_selection_coordinator.h"
#include "features/properties/presentation/widgets/catalogue/catalogue_tab_order.h"
#include "features/properties/presentation/widgets/catalogue/property_tile_grid.h"
#include "features/properties/presentation/widgets/loading/property_skeletons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace catalogue {

namespace {

constexpr char32_t sparkleIcon = 0xe65f;
constexpr char32_t filterOffIcon = 0xeb32; // filter_alt_off

// The level's skeleton: six placeholder cards of its type in the cells its cards will use.
PropertyCatalogueSkeleton::Options skeletonOf(
    core::PropertyType type, bool topLevel, core::PropertyCardStyle style)
{
    PropertyCatalogueSkeleton::Options options;
    options.propertyType = type;
    options.gridLayout
        = CatalogueGridLayout::levelCell(style, type, topLevel, QStringList(QString(core::enumName(type))));
    return options;
}

} // namespace

PropertyCatalogueLevelView::PropertyCatalogueLevelView(PropertyCatalogueListModel &model,
    properties::PropertyCatalogueQuery &query, Actions actions, const routing::PageContext &context,
    QWidget *parent)
    : QWidget(parent), m_model(model), m_query(query), m_actions(std::move(actions)), m_context(context)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_grid = new PropertyTileGrid(m_model, m_stack);
    m_grid->setObjectName(QStringLiteral("catalogueGrid"));
    // The factories run whenever the grid makes a card, so they use m_look, the grants and the
    // chains as they stand then, not as they were here.
    m_grid->setCardFactory([this](int row, QWidget *parent) { return makeCard(row, parent); });
    m_grid->setHeaderFactory(
        [this](const CatalogueSection &section, QWidget *parent) { return makeHeader(section, parent); });
    m_grid->setLoadingCardFactory([this](core::PropertyType type, QWidget *parent) -> QWidget * {
        auto *card
            = new core::AppSkeleton(new PropertyCatalogueLoadingCard(0, type, m_look), true, true, parent);
        card->setAccessibleName(m_context.text(QStringLiteral("loadingContent")));
        return card;
    });
    m_stack->addWidget(m_grid);

    m_messagePane = new QWidget(m_stack);
    auto *messageLayout = new QVBoxLayout(m_messagePane);
    messageLayout->setContentsMargins(24, 24, 24, 24);
    messageLayout->addStretch();
    m_emptyPromotion = new ads::PromotionSlot(QStringLiteral("catalogue-root"), m_messagePane, m_messagePane);
    messageLayout->addWidget(m_emptyPromotion, 0, Qt::AlignHCenter);
    // A search or filter that finds nothing says so under a filter-off sign.
    m_messageIcon = new QLabel(m_messagePane);
    m_messageIcon->setObjectName(QStringLiteral("catalogueMessageIcon"));
    m_messageIcon->setAlignment(Qt::AlignCenter);
    m_messageIcon->setAccessibleName(QString());
    messageLayout->addWidget(m_messageIcon, 0, Qt::AlignHCenter);
    m_message = new QLabel(m_messagePane);
    m_message->setObjectName(QStringLiteral("catalogueMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    messageLayout->addWidget(m_message);
    m_messageAction = new QPushButton(m_messagePane);
    m_messageAction->setObjectName(QStringLiteral("catalogueMessageAction"));
    messageLayout->addWidget(m_messageAction, 0, Qt::AlignHCenter);
    messageLayout->addStretch();
    // One connection serves every message: render() swaps m_messageActionRun for retrying,
    // clearing the filters or leaving the unresolved list. It may be empty when the page gave no
    // handler.
    connect(m_messageAction, &QPushButton::clicked, this, [this] {
        if (m_messageActionRun)
            m_messageActionRun();
    });
    m_stack->addWidget(m_messagePane);

    m_skeleton = new PropertyCatalogueSkeleton(m_stack);
    m_skeleton->setObjectName(QStringLiteral("catalogueSkeleton"));
    m_stack->addWidget(m_skeleton);

    core::BulkSelectionActions::Options options;
    options.loadedIds = [this] { return selectableIds(); };
    options.onDelete = [this] { deleteSelected(); };
    // Outside selection mode: the guided setup (a landlord's) and the leasing workspace.
    m_setupGuide = new core::FloatingIconButton(sparkleIcon, QString(), this);
    m_setupGuide->setObjectName(QStringLiteral("property-guided-setup-action"));
    connect(m_setupGuide, &QAbstractButton::clicked, this, [this] {
        if (m_actions.openSetupGuide)
            m_actions.openSetupGuide();
    });
    options.leadingAction = m_setupGuide;
    m_leasing = new QPushButton(this);
    m_leasing->setObjectName(QStringLiteral("property-leasing-action"));
    m_leasing->setMinimumHeight(48);
    m_leasing->setCursor(Qt::PointingHandCursor);
    connect(m_leasing, &QPushButton::clicked, this, [this] {
        if (m_actions.openLeasing)
            m_actions.openLeasing();
    });
    options.secondaryAction = m_leasing;
    m_actionsColumn = new core::BulkSelectionActions(&m_selection, options, this);
    m_actionsColumn->setObjectName(QStringLiteral("catalogueSelectionActions"));

    // At most one level selects at a time, and the shell's add button gives way meanwhile.
    connect(&m_selection, &core::BulkSelectionController::changed, this,
        [this] { catalogueSelectionCoordinator().update(&m_selection); });
    // A new page can bring rows whose ancestor chains are unknown. They are asked for after
    // render() has put the cards up, so the cards do not wait for their paths.
    connect(&m_model, &KeysetListModelBase::pageLoaded, this, [this] {
        render();
        loadHierarchies();
        m_actionsColumn->refresh();
    });
    connect(&m_model, &KeysetListModelBase::loadFailed, this, [this] { render(); });
    connect(&m_model, &KeysetListModelBase::loadingChanged, this, [this] { render(); });
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] { render(); });
    render();
}

PropertyCatalogueLevelView::~PropertyCatalogueLevelView()
{
    // The coordinator was handed a pointer to m_selection, a member about to be destroyed, so it
    // is withdrawn first.
    catalogueSelectionCoordinator().remove(&m_selection);
}

QString PropertyCatalogueLevelView::signatureOf(const pms::PropertyPageRequest &request)
{
    // Requests with the same key count as the same view. The text is the scope of the selection,
    // and readHierarchies() compares it after its read to notice that the view has moved on.
    return request.comparisonKey().join(QLatin1Char('|'));
}

void PropertyCatalogueLevelView::setRequest(
    const pms::PropertyPageRequest &request, std::optional<core::PropertyType> levelType)
{
    const bool changed = signatureOf(request) != signatureOf(m_request) || levelType != m_levelType;
    m_request = request;
    m_levelType = levelType;
    // Another level, search or filter clears the selection and leaves selection mode.
    m_selection.bindScope(signatureOf(request));
    catalogueSelectionCoordinator().update(&m_selection);
    if (changed) {
        // Chains stay known across requests; a property's place rarely changes.
        m_grid->setMode(!request.parentId || request.parentId->isEmpty(),
            CatalogueGridLayout::showsGroupedResults(request));
    }
    // An absent and an empty parent id both mean the root: they give catalogue-root, while a
    // parent p1 gives catalogue-p1.
    const QString placement = QStringLiteral("catalogue-")
        + (request.parentId && !request.parentId->isEmpty() ? *request.parentId : QStringLiteral("root"));
    if (!m_adPlacement || m_adPlacement->placementId() != placement) {
        // The grid lets go of its card before the placement that supplied it is deleted. While the
        // id stays the same the placement is kept, so a repeated request does not start a new one.
        m_grid->setAdView(nullptr);
        delete m_adPlacement;
        m_adPlacement = new ads::NativeAdPlacement(ads::nativeAdsService(), placement, this,
            [this](ads::PromotionCard *card) { m_grid->setAdView(card); });
    }
    m_emptyPromotion->setPlacementId(placement);
    m_actionsColumn->refresh();
    render();
}

void PropertyCatalogueLevelView::setGrantedIds(std::optional<QSet<QString>> ids)
{
    if (ids == m_granted)
        return;
    // No set at all means no restriction, whereas an empty set lets a user who is not a landlord
    // manage nothing. Each card is given the answer when it is made, so the cards are made again.
    m_granted = std::move(ids);
    m_grid->rebuildCards();
}

void PropertyCatalogueLevelView::setLook(properties::PropertyTileLook look)
{
    m_look = look;
    m_grid->setStyle(look.style);
    m_grid->rebuildCards();
}

void PropertyCatalogueLevelView::setOpenedPath(QStringList ids)
{
    if (ids == m_openedPath)
        return;
    m_openedPath = std::move(ids);
    // The path counts only in mayManage() and only against grants, so without grants the cards
    // stay as they are.
    if (m_granted)
        m_grid->rebuildCards();
}

bool PropertyCatalogueLevelView::mayManage(const QString &id) const
{
    // Landlords, and users without a grant list, may manage everything; otherwise a grant on the
    // property itself is enough.
    if (m_request.isLandlord || !m_granted || m_granted->contains(id))
        return true;
    // A grant covers everything below the granted property, as the writes allow.
    for (const QString &above : m_openedPath)
        if (m_granted->contains(above))
            return true;
    // The opened path may not reach down to the row's parents, so the row's own chain is tried
    // too: with a grant on site S, a flat whose chain is S, B passes at S. While the chain is
    // unread, value() gives an empty one, and the answer can be no until readHierarchies()
    // rebuilds the cards.
    for (const properties::PropertyModel &above : m_grid->hierarchies().value(id))
        if (above.propertyId && m_granted->contains(*above.propertyId))
            return true;
    return false;
}

QStringList PropertyCatalogueLevelView::selectableIds() const
{
    QStringList ids;
    // Rows without an id or beyond the user's grants are left out, so selecting all loaded rows
    // takes in only what the user may manage.
    for (const auto &row : m_model.rows()) {
        const QString id = row.property.propertyId.value_or(QString());
        if (!id.isEmpty() && mayManage(id))
            ids << id;
    }
    return ids;
}

QWidget *PropertyCatalogueLevelView::makeCard(int row, QWidget *parent)
{
    const pms::PropertyCatalogueReadRow &data = m_model.rowAt(row);
    const QString id = data.property.propertyId.value_or(QString());
    CatalogueReadCard::Actions actions;
    actions.onPropertyTap = m_actions.open;
    // A card the user may not manage deletes nothing and opens no tenant or lease; its details
    // and ledger stay open to whoever sees it.
    actions.onDelete
        = [remove = m_actions.remove](const properties::PropertyModel &property, bool hasAccess) {
              if (hasAccess && remove)
                  remove(property);
          };
    actions.onNavigateTab = [open = m_actions.openTab](const properties::PropertyModel &property, bool bundle,
                                int tab, bool hasAccess) {
        // Without access, a tap that leads to tab 1 is dropped, while one that leads to tab 0 or 3
        // goes through.
        if (open && (hasAccess || tab == 0 || tab == 3))
            open(property, bundle, tab);
    };
    actions.onEdit = m_actions.edit;
    actions.onPublicListing = m_actions.publicListing;
    actions.isPermanentAccount = m_actions.mayPublish && m_actions.mayPublish();
    return new CatalogueReadCard(
        &m_selection, data, m_grid->hierarchies().value(id), mayManage(id), actions, m_look, parent);
}

QWidget *PropertyCatalogueLevelView::makeHeader(const CatalogueSection &section, QWidget *parent)
{
    const Theme &theme = m_context.theme();
    auto *strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("catalogueGroupHeader"));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(4);
    QFont iconFont(core::KitIcon::family());
    iconFont.setPixelSize(18);
    const auto icon = [&](const QString &glyph) {
        auto *label = new QLabel(glyph, strip);
        label->setFont(iconFont);
        label->setAccessibleName(QString());
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(theme.scheme.onSurfaceVariant));
        label->setPalette(palette);
        return label;
    };
    // The key decides the form: one that begins with root_ gets a fixed title, any other a chip
    // per ancestor. Three ancestors give three chips with two icons between them.
    if (section.key.startsWith(QLatin1String("root_"))) {
        row->addWidget(icon(QString(QChar(0xe9b0))));
        auto *title = new QLabel(m_context.text(QStringLiteral("catalogueGeneralGroup")), strip);
        title->setFont(theme.text.titleSmall.withWeight(700).font());
        row->addWidget(title);
    } else {
        for (std::size_t i = 0; i < section.ancestors.size(); ++i) {
            const properties::PropertyModel &ancestor = section.ancestors[i];
            if (i > 0)
                row->addWidget(icon(QString(QChar(0xe5cc))));
            auto *chip = new QPushButton(ancestor.propertyName, strip);
            chip->setObjectName(QStringLiteral("catalogueGroupChip"));
            chip->setFlat(true);
            chip->setCursor(Qt::PointingHandCursor);
            QFont font = theme.text.labelLarge.font();
            font.setUnderline(true);
            chip->setFont(font);
            chip->setAccessibleName(ancestor.propertyName);
            // The ancestor and the handler are copied in, since the click comes after this call
            // has ended and section may be gone by then.
            connect(chip, &QPushButton::clicked, this, [open = m_actions.open, ancestor] {
                if (open)
                    open(ancestor);
            });
            row->addWidget(chip);
        }
    }
    row->addStretch();
    // Without this a child widget paints no background of its own, and the Window colour set below
    // would not show.
    strip->setAutoFillBackground(true);
    QPalette palette = strip->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(theme.scheme.surfaceContainerLow));
    strip->setPalette(palette);
    return strip;
}

void PropertyCatalogueLevelView::loadHierarchies()
{
    // One read at a time: rows that arrive during it are picked up by the call readHierarchies()
    // makes at its end. Without an owner nothing is asked.
    if (m_readingHierarchies || m_request.workspaceOwnerId.isEmpty())
        return;
    QStringList missing;
    for (const auto &row : m_model.rows()) {
        const QString id = row.property.propertyId.value_or(QString());
        if (!id.isEmpty() && !m_grid->hierarchies().contains(id))
            missing << id;
    }
    if (!missing.isEmpty())
        readHierarchies(missing);
}

QCoro::Task<> PropertyCatalogueLevelView::readHierarchies(QStringList ids)
{
    // ids is taken by value because the caller's list is gone soon after the coroutine suspends.
    // The view may be destroyed during the read as well, so self is checked before a member is
    // touched again.
    QPointer<PropertyCatalogueLevelView> self(this);
    const QString signature = signatureOf(m_request);
    m_readingHierarchies = true;
    properties::PropertyHierarchyList chains;
    try {
        auto read = m_query.getPropertyHierarchies(m_request.workspaceOwnerId, ids);
        chains = co_await std::move(read);
    } catch (...) {
        // The cards show without their path.
    }
    if (!self)
        co_return;
    m_readingHierarchies = false;
    // The view moved to another request during the read: these chains are dropped, and those
    // missing for the rows now loaded are asked for instead.
    if (signatureOf(m_request) != signature) {
        loadHierarchies();
        co_return;
    }
    QHash<QString, std::vector<properties::PropertyModel>> merged = m_grid->hierarchies();
    // Ids the read gave no chain for, also after a failed read, get an empty one below; otherwise
    // the last call to loadHierarchies() would find them missing again and read without end.
    for (auto &[id, chain] : chains)
        merged.insert(id, std::move(chain));
    // Rows without a chain are not asked again.
    for (const QString &id : ids)
        if (!merged.contains(id))
            merged.insert(id, {});
    m_grid->setHierarchies(std::move(merged));
    // A grant found above a card changes what the card offers.
    if (m_granted && !m_request.isLandlord)
        m_grid->rebuildCards();
    // Rows that arrived meanwhile.
    loadHierarchies();
}

void PropertyCatalogueLevelView::renderFloatingActions()
{
    m_setupGuide->setTooltipText(m_context.text(QStringLiteral("setupGuide")));
    m_leasing->setText(m_context.text(QStringLiteral("lease")));
    m_leasing->setToolTip(m_context.text(QStringLiteral("leasing")));
    m_leasing->setAccessibleName(m_context.text(QStringLiteral("leasing")));
    m_leasing->setFont(m_context.theme().text.labelLarge.withWeight(700).font());
    // Measured after the text and font are set, since the hint depends on both.
    m_leasing->setMinimumWidth(m_leasing->sizeHint().width() + 24);
    // The guide is offered to a landlord only, and only with a handler to run; leasing needs just
    // its handler.
    const bool setup = m_request.isLandlord && bool(m_actions.openSetupGuide);
    m_setupGuide->setProperty("offered", setup);
    m_leasing->setProperty("offered", bool(m_actions.openLeasing));
    m_actionsColumn->refresh();
    // The column is placed by its size hint, which must count the label just set.
    if (QLayout *column = m_actionsColumn->layout())
        column->invalidate();
}

void PropertyCatalogueLevelView::render()
{
    renderFloatingActions();
    const bool grouped = CatalogueGridLayout::showsGroupedResults(m_request);
    // No ad while the level has nothing yet or failed.
    if (m_adPlacement)
        m_adPlacement->setEnabled(m_model.rowCount() > 0 || (!m_model.isLoading() && !m_model.failure()));
    m_emptyPromotion->setAdWanted(!m_model.isLoading() && !m_model.failure());
    // Rows come first: with any loaded, the grid stays up even while more load or after a later
    // page fails.
    if (m_model.rowCount() > 0) {
        m_stack->setCurrentWidget(m_grid);
        placeActions();
        return;
    }
    if (waitsForRows()) {
        // A skeleton already on screen is built again at once, as the level type or look may have
        // changed; a new one waits until the turn ends.
        if (m_stack->currentWidget() == m_skeleton)
            showSkeleton();
        else
            showSkeletonLater();
        placeActions();
        return;
    }
    delete m_emptyLevel;
    m_emptyLevel = nullptr;
    // Both are shown first because the branches below only hide, and an earlier render may have
    // left them hidden.
    m_message->show();
    m_messageAction->show();
    m_messageIcon->setVisible(grouped && !m_model.failure());
    {
        QFont iconFont(core::KitIcon::family());
        iconFont.setPixelSize(64);
        m_messageIcon->setFont(iconFont);
        m_messageIcon->setText(QString::fromUcs4(&filterOffIcon, 1));
        QPalette palette = m_messageIcon->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(m_context.theme().scheme.outline));
        m_messageIcon->setPalette(palette);
    }
    // A failure outranks the rest, so that a read that broke off is not presented as an empty
    // result.
    if (m_model.failure()) {
        m_message->setText(m_context.text(QStringLiteral("catalogueLoadFailed")));
        m_messageAction->setText(m_context.text(QStringLiteral("catalogueRetry")));
        m_messageActionRun = [this] { m_model.retry(); };
    } else if (grouped) {
        // A query of blanks counts as none: the text then speaks of the filters rather than of the
        // search.
        m_message->setText(m_context.text(m_request.searchQuery.trimmed().isEmpty()
                ? QStringLiteral("noPropertiesMatchFilters")
                : QStringLiteral("catalogueNoResults")));
        m_messageAction->setText(m_context.text(QStringLiteral("clearFilters")));
        m_messageActionRun = m_actions.clearFilters;
    } else if (m_request.filter.showOnlyUnresolvedExpenses) {
        m_message->hide();
        m_messageAction->setText(m_context.text(QStringLiteral("goToProperties")));
        m_messageActionRun = m_actions.leaveUnresolved;
    } else {
        m_message->hide();
        m_messageAction->hide();
        m_emptyLevel = new core::NoPropertyMessage(m_levelType, m_messagePane);
        m_emptyLevel->setObjectName(QStringLiteral("catalogueEmptyLevel"));
        // Index 2 comes right after the top stretch (0) and the promotion (1), so this message
        // sits where the icon, text and button begin. The number depends on the order in which the
        // constructor fills the layout.
        static_cast<QVBoxLayout *>(m_messagePane->layout())->insertWidget(2, m_emptyLevel);
    }
    // The title of no results is a heading; a failure's reason reads as text.
    TextStyle messageStyle = m_context.theme().text.bodyLarge;
    if (grouped && !m_model.failure()) {
        messageStyle = m_context.theme().text.titleLarge.withWeight(700);
        messageStyle.family = AppTypography::headingFamily(messageStyle.family).value_or(messageStyle.family);
    }
    m_message->setFont(messageStyle.font());
    m_messageAction->setAccessibleName(m_messageAction->text());
    m_stack->setCurrentWidget(m_messagePane);
    placeActions();
}

bool PropertyCatalogueLevelView::waitsForRows() const
{
    // An empty level waits while a read runs, or when more rows are to come and nothing failed. A
    // failure ends the wait unless the model is already loading again, as in a retry. With nothing
    // more to come, zero rows is a final answer and render() shows a message.
    return m_model.rowCount() == 0 && (m_model.isLoading() || (m_model.hasMore() && !m_model.failure()));
}

void PropertyCatalogueLevelView::showSkeleton()
{
    // Without a level type the placeholders take the shape of a site. They are built before the
    // page is switched, so that an old set does not flash up.
    m_skeleton->build(
        skeletonOf(m_levelType.value_or(core::PropertyType::site),
            !m_request.parentId && !CatalogueGridLayout::showsGroupedResults(m_request), m_look.style),
        m_look);
    m_stack->setCurrentWidget(m_skeleton);
}

void PropertyCatalogueLevelView::showSkeletonLater()
{
    // Rows read within this turn (a short page from the store) replace the placeholders before
    // anything is painted: they are made only when the turn ends without rows.
    if (m_skeletonQueued)
        return;
    // Several renders in one turn share a single queued call.
    m_skeletonQueued = true;
    // With this view as the context object, Qt drops the call if the view is destroyed before it
    // runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so that a later wait can queue again; the state is then checked anew,
            // since rows or a failure may have arrived meanwhile.
            m_skeletonQueued = false;
            if (waitsForRows() && m_stack->currentWidget() != m_skeleton) {
                showSkeleton();
                placeActions();
            }
        },
        Qt::QueuedConnection);
}

std::vector<QWidget *> PropertyCatalogueLevelView::tabStops() const
{
    // The cards, or the message of an empty or failed level; then the selection's actions that
    // float over the cards.
    std::vector<QWidget *> stops
        = m_stack->currentWidget() == m_grid ? m_grid->tabStops() : tabStopsIn(m_stack->currentWidget());
    for (QWidget *action : tabStopsIn(m_actionsColumn))
        stops.push_back(action);
    return stops;
}

void PropertyCatalogueLevelView::retranslate()
{
    // The selection's status reads in the language now in effect.
    m_actionsColumn->refresh();
    m_grid->rebuildCards();
    // The placeholders are made again, in the new texts, when next shown.
    m_skeleton->forgetBuilt();
    // Comes after forgetBuilt(): if rows are still awaited with the skeleton on screen, render()
    // builds it again straight away, now in the new language.
    render();
}

void PropertyCatalogueLevelView::placeActions()
{
    // The column sits at the end edge over the cards, clear of the shell's add button.
    m_actionsColumn->setVisible(m_stack->currentWidget() == m_grid);
    const QSize size = m_actionsColumn->sizeHint();
    const bool wide = window() && window()->width() >= 600;
    const int bottom = wide ? 112 : 70;
    // In a window 1,000 wide, with a view of 1,000 by 700, a column of 200 by 120 goes to x 784
    // (1,000 - 200 - 16) and y 468 (700 - 120 - 112). In a view too low for it, y stops at 0.
    m_actionsColumn->setGeometry(width() - size.width() - 16, std::max(0, height() - size.height() - bottom),
        size.width(), size.height());
    m_actionsColumn->raise();
}

void PropertyCatalogueLevelView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the column, so without this it would keep its old place when the view
    // changes size.
    placeActions();
}

namespace {

// The work handed to runDeletions() returns nothing, so the result of the loop is carried out
// through outcome. Both outcome and loop live in this coroutine's frame, which lasts until the run
// has been awaited, so the inner lambda can hold them by reference.
QCoro::Task<core::Result<void>> runDeletionsOnce(
    properties::PropertyCatalogueQuery &query, QString owner, core::BulkSelectionController::WriteLoop loop)
{
    core::Result<void> outcome;
    auto run = query.runDeletions(std::move(owner), [&outcome, &loop]() -> QCoro::Task<> {
        auto writes = loop();
        outcome = co_await std::move(writes);
    });
    co_await std::move(run);
    co_return outcome;
}

} // namespace

QCoro::Task<> PropertyCatalogueLevelView::deleteSelected()
{
    QPointer<PropertyCatalogueLevelView> self(this);
    core::BulkSelectionController::DeleteRequest request;
    // A function and not a fixed text, so that each call tells the account and request of that
    // moment. For account u1 it gives u1, a bar and the signature; once the view is gone, just u1
    // and the bar.
    request.scope = [self, scope = m_actions.sessionScope] {
        const QString account = scope ? scope() : QString();
        const QString shown = self ? signatureOf(self->m_request) : QString();
        return account + QLatin1Char('|') + shown;
    };
    request.deleteRecord
        = [self](const QString &id, bool keepTenants) -> QCoro::Task<core::Result<core::RecordDeletion>> {
        if (!self)
            co_return core::RecordDeletion::skipped;
        auto deletion = self->deleteRecord(id, keepTenants);
        co_return co_await std::move(deletion);
    };
    request.noun = m_context.text(QStringLiteral("catalogueNounProperties"));
    request.consequences = m_context.text(QStringLiteral("catalogueBulkDeleteConsequences"));
    request.propertyCascade = true;
    // The owner's projection waits for the whole run, and the read rows are reconciled once.
    request.executeWrites = [query = &m_query, owner = m_request.workspaceOwnerId](
                                core::BulkSelectionController::WriteLoop loop) {
        // The query and the owner were captured when the deletion began, so the run keeps its
        // owner even if the view turns to another request halfway.
        return runDeletionsOnce(*query, owner, std::move(loop));
    };
    request.announce
        = {core::DataType::property, core::DataType::lease, core::DataType::tenant, core::DataType::log};
    request.announceSource = QStringLiteral("property-cascade-delete");
    // The page's toasts, so that they follow the page's theme and language.
    core::BulkSelectionController::Ui ui = core::bulkDeleteUi(this);
    ui.toast = [self](core::BulkToastKind kind, const QString &text) {
        if (!self)
            return;
        core::ToastOptions options;
        options.isInfo = kind == core::BulkToastKind::info;
        options.isError = kind == core::BulkToastKind::error;
        self->m_context.showToast(self, text, options);
    };
    auto run = m_selection.deleteSelected(std::move(ui), std::move(request));
    // No member is used after this await, as the view may be gone when it resumes.
    co_await std::move(run);
}

QCoro::Task<core::Result<core::RecordDeletion>> PropertyCatalogueLevelView::deleteRecord(
    QString id, bool keepTenants)
{
    QPointer<PropertyCatalogueLevelView> self(this);
    // Copied, so that both reads below use the same owner and user even if setRequest() runs
    // between them.
    const pms::PropertyPageRequest request = m_request;
    // Asks first for the property with the user's own role; no row can mean that it is deleted or
    // just no longer open to them.
    auto visible = m_query.getPropertyById(request.isLandlord, request.workspaceOwnerId, id, request.userId);
    const std::optional<pms::PropertyCatalogueReadRow> row = co_await std::move(visible);
    if (!row) {
        // Gone with a deleted ancestor counts as done; one the user may no longer act on is left alone.
        if (request.isLandlord || !self)
            co_return core::RecordDeletion::deleted;
        // Read again with the landlord flag set, to tell the two cases apart: still stored means
        // skipped, gone means deleted. If building B and its flat F are both selected and deleting
        // B took F with it, F is found in neither read and counts as deleted.
        auto stored = m_query.getPropertyById(true, request.workspaceOwnerId, id, request.userId);
        const auto exists = co_await std::move(stored);
        co_return exists ? core::RecordDeletion::skipped : core::RecordDeletion::deleted;
    }
    // The row still exists but this view can no longer delete it, so it is reported as skipped and
    // not as deleted.
    if (!self || !m_actions.deleteOne)
        co_return core::RecordDeletion::skipped;
    auto deletion = m_actions.deleteOne(id, keepTenants);
    const core::Result<void> result = co_await std::move(deletion);
    // A failed write goes back as an error, kept apart from a skipped record.
    if (!result)
        co_return std::unexpected(result.error());
    co_return core::RecordDeletion::deleted;
}

} // namespace catalogue
