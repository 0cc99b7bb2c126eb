/*
 * Shows the tenants of the current workspace as cards with counters, search, a status filter,
 * selection and removal. The reader fetches the first page for the request that buildRequest()
 * makes, and its states go through render(), which chooses between the cards and a state card and
 * hands the first page to the list model; the model reads later pages from the query. Search,
 * filter and workspace changes end in applyRequest(), data changes in refreshPage(). The chosen
 * cards live in m_selection, which is copied to and from the view. Long-running work checks that
 * the page still exists before touching it again.
 */
#include "features/tenants/presentation/pages/tenant_management_page.h"

#include "config/router/page_subscription.h"
#include "config/router/router.h"
#include "core/data_change_notifier.h"
#include "core/kit/bulk_delete_feedback.h"
#include "core/kit/bulk_selection_actions.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/flow_layout.h"
#include "core/kit/layout_helpers.h"
#include "core/next_emission.h"
#include "core/session/user_session.h"
#include "features/ads/presentation/widgets/promotion_slot.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/leasing/presentation/widgets/lease_action_toasts.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/tenants/presentation/widgets/list_page_parts.h"
#include "i18n/refusal_texts.h"
#include "shared/lease_kit/lease_kit_rules.h"
#include "shared/lease_kit/lease_notices.h"
#include "shared/lease_kit/lease_surfaces.h"
#include "shared/navigation_service.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace lease {

namespace {

// The workspace tabs a card and its photo open.
constexpr int workspaceTenantTab = 1;
constexpr int workspaceLedgerTab = 3;

// The order of the filter box. Its entries are added from this array and a chosen index is looked
// up in it, so index 1 means active in both directions.
constexpr std::array filterOrder {TenantManagementFilter::all, TenantManagementFilter::active,
    TenantManagementFilter::assigned, TenantManagementFilter::inactive};

// Gives both the translation key of a filter's label and the filter's part of selectionScope().
// Inactive leaves the switch and shares the last return with values outside the enum.
QString filterKey(TenantManagementFilter filter)
{
    switch (filter) {
    case TenantManagementFilter::all:
        return QStringLiteral("all");
    case TenantManagementFilter::active:
        return QStringLiteral("active");
    case TenantManagementFilter::assigned:
        return QStringLiteral("assigned");
    case TenantManagementFilter::inactive:
        break;
    }
    return QStringLiteral("inactive");
}

// The rank a request filters by: all gives none, so the status sets no limit, while active,
// assigned and inactive give 0, 1 and 2.
std::optional<int> filterRank(TenantManagementFilter filter)
{
    switch (filter) {
    case TenantManagementFilter::all:
        return std::nullopt;
    case TenantManagementFilter::active:
        return 0;
    case TenantManagementFilter::assigned:
        return 1;
    case TenantManagementFilter::inactive:
        break;
    }
    return 2;
}

// The first page as the reader holds it, then the pages after it from the query.
QCoro::Task<TenantRowsPage> readTenantPage(TenantListQuery *query, pms::TenantReadRequest request,
    std::optional<pms::TenantPageCursor> after, std::optional<TenantRowsPage> held)
{
    // Without a cursor the list wants its first page, which the reader has already read, so no
    // second read is made. Moving is fine here because held is this coroutine's own copy; the
    // list's source keeps its rows for another first fetch.
    if (!after && held)
        co_return std::move(*held);
    co_return co_await query->getTenantPage(std::move(request), std::move(after));
}

// A colour as style sheets take it, without its alpha: 0xff102030 gives "#102030".
QString pageColour(QRgb colour)
{
    return QColor::fromRgb(colour).name();
}

// The property a card's workspace opens on: the open contract's, else the row's, else the
// tenant's own.
QString workspacePropertyId(const pms::TenantManagementReadRow &row)
{
    // An id made only of spaces counts as missing, so the next source is tried. The result may be
    // empty, which openCard() takes as having no workspace to open.
    if (row.contract && row.contract->propertyId && !row.contract->propertyId->trimmed().isEmpty())
        return *row.contract->propertyId;
    if (row.property && row.property->propertyId && !row.property->propertyId->trimmed().isEmpty())
        return *row.property->propertyId;
    return row.tenant.propertyId.value_or(QString()).trimmed();
}

// Kept as an int in m_stateKind, where -1 matches none of these and so makes the next render()
// build the state card again.
enum StateKind { rows = 0, loading, failed, noMatch, empty };

} // namespace

// Widgets come first and the watching of data, appearance and reader last, because those callbacks
// reach render() and retranslate(), which use nearly every widget made here.
TenantManagementPage::TenantManagementPage(
    TenantManagementServices services, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_context(context)
{
    setObjectName(QStringLiteral("tenantManagementPage"));
    if (m_services.session)
        m_scope = m_services.session->scopeSignature();
    // This call comes before the search field is made; buildRequest() allows for a null field and
    // then asks with an empty search.
    m_reader = std::make_unique<TenantManagementReadCubit>(buildRequest(), *m_services.query);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);

    // On a narrow window the book has a way out of its own: back to the branch used before.
    auto *heading = new QHBoxLayout;
    heading->setSpacing(4);
    m_back = pageBackButton(m_context.text(QStringLiteral("back")), this);
    m_back->setObjectName(QStringLiteral("tenantBookBack"));
    // Stays hidden until resizeEvent() finds the window as narrow as a phone.
    m_back->hide();
    heading->addWidget(m_back);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("tenantTitle"));
    heading->addWidget(m_title, 1);
    column->addLayout(heading);
    connect(m_back, &QPushButton::clicked, this,
        [this] { NavigationService::instance().leaveTenantManagement(this); });

    m_counters = new QWidget(this);
    m_countersLayout = new QVBoxLayout(m_counters);
    m_countersLayout->setContentsMargins(0, 0, 0, 0);
    // The wide row of tiles never holds a window wider that shrinks: they scroll once it is narrow.
    m_counters->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_counters);

    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    m_search = new QLineEdit(this);
    m_search->setClearButtonEnabled(true);
    toolbar->addWidget(m_search, 1);
    m_filters = new QComboBox(this);
    m_filters->setMinimumWidth(120);
    toolbar->addWidget(m_filters);
    column->addLayout(toolbar);

    auto *countRow = new QHBoxLayout;
    m_resultCount = new QLabel(this);
    m_resultCount->setObjectName(QStringLiteral("tenantResultCount"));
    countRow->addWidget(m_resultCount, 1);
    m_clearFilters = new QPushButton(this);
    m_clearFilters->setFlat(true);
    countRow->addWidget(m_clearFilters);
    column->addLayout(countRow);
    m_promotion = new ads::PromotionSlot(QStringLiteral("tenants"), this, this);
    column->addWidget(m_promotion);

    // The state host and the list have the same stretch, and render() shows exactly one of them,
    // so whichever is visible takes the free height.
    m_stateHost = new QWidget(this);
    m_stateLayout = new QVBoxLayout(m_stateHost);
    m_stateLayout->setContentsMargins(0, 24, 0, 0);
    column->addWidget(m_stateHost, 1);

    // The text for a row is put together on each call, so it follows a change of language. A
    // tenant without a name is called by the general word for a tenant.
    m_model = new TenantListModel(
        [this](const pms::TenantManagementReadRow &row) {
            const QString name = tenantDisplayName(row.tenant);
            return m_context.text(QStringLiteral("tenantDetails")) + QStringLiteral(": ")
                + (name.isEmpty() ? m_context.text(QStringLiteral("tenant")) : name);
        },
        this);
    m_list = new TenantListView(this);
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setModel(m_model);
    m_delegate = new TenantCardDelegate(
        m_context.theme(), [this](const QString &key) { return m_context.text(key); }, this);
    m_list->setItemDelegate(m_delegate);
    column->addWidget(m_list, 1);
    // The current card's buttons for the keyboard, after the list in the Tab order.
    m_cardKeys
        = new TenantCardKeys(m_list, m_delegate, [this](const QString &key) { return m_context.text(key); });
    // The keyboard buttons and the ones drawn on the cards both end in actOn(), so its checks hold
    // for either way of pressing.
    connect(m_cardKeys, &TenantCardKeys::partClicked, this,
        [this](int row, TenantCardPart part) { actOn(row, part); });
    connect(m_delegate, &TenantCardDelegate::partClicked, this,
        [this](int row, TenantCardPart part) { actOn(row, part); });

    m_loadMore = new QPushButton(this);
    m_loadMore->hide();
    column->addWidget(m_loadMore, 0, Qt::AlignHCenter);

    // The actions at the end on one row where it has room, wrapping onto more on narrow windows.
    auto *actionBar = new QWidget(this);
    auto *actions = new core::FlowLayout(actionBar);
    if (m_services.deleteTenant) {
        // The select button's place in the row, so that outside selection mode it covers no card.
        m_bulkPlace = new QWidget(actionBar);
        // The flow layout can move this place after the page's own resize is done; eventFilter()
        // then puts the floating buttons back over it.
        m_bulkPlace->installEventFilter(this);
        actions->addWidget(m_bulkPlace);
    }
    m_transfer = new QPushButton(actionBar);
    m_transfer->setVisible(bool(m_services.transfer));
    actions->addWidget(m_transfer);
    m_add = new QPushButton(actionBar);
    m_add->setObjectName(QStringLiteral("tenant-management-add-tenant-fab"));
    m_add->setDefault(true);
    actions->addWidget(m_add);
    column->addWidget(actionBar);
    m_actionBar = actionBar;
    // Remembered because resizeEvent() overwrites this margin and needs the original as its base
    // each time, not the value it set before.
    m_actionBarBottom = actions->contentsMargins().bottom();

    // Bulk deletion exists only with a delete service. Without one m_bulkActions is not created,
    // which is why the methods that use it test it first.
    if (m_services.deleteTenant) {
        // Select, select all of the loaded cards and delete, floating over the list's end.
        core::BulkSelectionActions::Options bulk;
        // Only the rows loaded so far are offered, so selecting all does not reach pages still
        // unread. Rows with a blank id are left out, since the selection works by id.
        bulk.loadedIds = [this] {
            QStringList ids;
            for (const auto &row : m_model->rows())
                if (const QString id = row.tenant.tenantId.value_or(QString()).trimmed(); !id.isEmpty())
                    ids.append(id);
            return ids;
        };
        // The task is not awaited here; deleteSelection() runs on by itself and does its own
        // checks.
        bulk.onDelete = [this] { std::ignore = deleteSelection(); };
        m_bulkActions = new core::BulkSelectionActions(&m_selection, bulk, this);
        m_bulkActions->setObjectName(QStringLiteral("tenant-selection-actions"));
        m_bulkPlace->setFixedSize(m_bulkActions->selectionButton()->sizeHint());
        connect(&m_selection, &core::BulkSelectionController::changed, this, [this] {
            showSelection();
            placeBulkActions();
            updateActions();
        });
        connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { takeListSelection(); });
        // A model reset drops the view's selection, while m_selection keeps the chosen ids, so the
        // marks are put back from there.
        connect(m_model, &QAbstractItemModel::modelReset, this, [this] { showSelection(); });
        // New rows may belong to ids already chosen, and they add to the loaded ids, so both the
        // marks and the buttons are brought up to date.
        connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
            showSelection();
            m_bulkActions->refresh();
        });
    }

    // The second callback only draws again, without a read: render() compares the state held with
    // a request built from the text now in the field.
    m_searchTimer = debounceListSearch(
        m_search, searchDebounceMs, [this] { applyRequest(); }, [this] { render(m_reader->state()); }, this);
    // This signal comes only from a choice by the user, so refilling the box in retranslate()
    // starts no read. The clamp keeps the index within the four filters.
    connect(m_filters, &QComboBox::activated, this,
        [this](int index) { selectFilter(filterOrder[std::size_t(std::clamp(index, 0, 3))]); });
    connect(m_clearFilters, &QPushButton::clicked, this, [this] { clearFilters(); });
    connect(m_loadMore, &QPushButton::clicked, this, [this] {
        if (m_model->canFetchMore({}))
            m_model->fetchMore({});
    });
    connect(m_add, &QPushButton::clicked, this, [this] { openEditor(nullptr); });
    connect(m_transfer, &QPushButton::clicked, this, [this] { runTransfer(); });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex &index) {
        // While selecting, a click or Space chooses the card instead.
        if (m_selection.selectionMode())
            return;
        if (index.isValid() && index.row() < m_model->rowCount())
            openCard(m_model->rowAt(index.row()), workspaceLedgerTab);
    });
    connect(
        m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { updateActions(); });
    // Later pages are read by the model and not by the reader, so no reader state announces them.
    // Drawing the last state again updates the result count and the load-more button.
    connect(m_model, &KeysetListModelBase::loadingChanged, this, [this] { render(m_reader->state()); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { updateActions(); });
    // The book lists tenants with their rooms and leases, as written and as projected.
    m_context.keepCurrent(this,
        {.data = {core::DataType::property, core::DataType::tenant, core::DataType::lease},
            .projection = true},
        [this](const routing::PageChange &change) {
            // A workspace notice whose scope is unchanged falls through to the data check. With a
            // new scope a new request is sent instead of a refresh, because the owner in the old
            // request no longer fits.
            if (change.workspace && m_services.session) {
                const QString scope = m_services.session->scopeSignature();
                if (scope != m_scope) {
                    // Stored before the delayed call, so that a second notice with the same scope
                    // does not queue another request.
                    m_scope = scope;
                    // After this frame: the session finishes its change first.
                    QTimer::singleShot(0, this, [this] { applyRequest(); });
                    return;
                }
            }
            if (!change.data.isEmpty() || change.projection)
                refreshPage();
        });

    m_context.onAppearanceChanged(this, [this] {
        restyle();
        retranslate();
    });
    routing::subscribe(this, *m_reader, [this](const TenantManagementReadState &state) { render(state); });
    updateActions();
}

TenantManagementPage::~TenantManagementPage()
{
    // Closed while the page's members still exist, since the reader's subscriber is render(),
    // which uses them.
    m_reader->close();
}

// Describes what the page asks for at this moment. Without a session the owner and user stay at
// their defaults, and without a user the landlord flag is false. The search is trimmed, so " ali "
// and "ali" ask for the same rows.
pms::TenantReadRequest TenantManagementPage::buildRequest() const
{
    pms::TenantReadRequest request;
    if (m_services.session) {
        request.ownerId = m_services.session->workspaceOwnerId().value_or(QString());
        request.userId = m_services.session->currentUserId();
        const auto &user = m_services.session->user();
        request.isLandlord = user && user->role == core::UserRole::landlord;
    }
    request.search = m_search ? m_search->text().trimmed() : QString();
    request.statusRank = filterRank(m_filter);
    // The page size. Later pages use it too, because render() hands the state's request on to the
    // list's source.
    request.limit = 50;
    return request;
}

void TenantManagementPage::applyRequest()
{
    // A search still waiting for its delay is already part of the request built below; left
    // running, the timer would send it a second time.
    m_searchTimer->stop();
    std::ignore = m_reader->setRequest(buildRequest());
}

// Identifies what a selection belongs to, for example
// "<account>|TenantManagementFilter.active|ali". The search text goes in as typed, untrimmed, so
// even an added space makes another scope.
QString TenantManagementPage::selectionScope() const
{
    const QString account = m_services.session ? m_services.session->scopeSignature() : QString();
    return account + u'|' + QStringLiteral("TenantManagementFilter.") + filterKey(m_filter) + u'|'
        + (m_search ? m_search->text() : QString());
}

// Copies m_selection into the view, the opposite way to takeListSelection(). Cards are matched by
// trimmed id, so chosen ids that are not loaded stay chosen without a mark. Outside selection mode
// only the current card is marked.
void TenantManagementPage::showSelection()
{
    const bool selecting = m_selection.selectionMode();
    m_delegate->setSelecting(selecting);
    // Without the blocked signals and the flag, the marks set here would come back through
    // takeListSelection() as if the user had made them.
    const QSignalBlocker quiet(m_list->selectionModel());
    m_showingSelection = true;
    m_list->setSelectionMode(
        selecting ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
    if (selecting) {
        QItemSelection chosen;
        for (int row = 0; row < m_model->rowCount(); ++row) {
            const QString id = m_model->rowAt(row).tenant.tenantId.value_or(QString()).trimmed();
            if (!id.isEmpty() && m_selection.isSelected(id))
                chosen.select(m_model->index(row), m_model->index(row));
        }
        m_list->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
    } else if (const QModelIndex current = m_list->currentIndex(); current.isValid()) {
        m_list->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
    } else {
        m_list->selectionModel()->clearSelection();
    }
    m_showingSelection = false;
    // With its signals blocked the selection model did not tell the view what changed, so the
    // repaint has to be asked for.
    m_list->viewport()->update();
}

// Takes the user's marks from the view by toggling only what differs. With A and B chosen and B
// and C marked, A and C are toggled, which leaves B and C. Chosen ids that are not loaded are not
// compared and stay as they are.
void TenantManagementPage::takeListSelection()
{
    if (m_showingSelection || !m_selection.selectionMode())
        return;
    QSet<QString> chosen;
    for (const QModelIndex &index : m_list->selectionModel()->selectedIndexes())
        if (index.row() < m_model->rowCount())
            chosen.insert(m_model->rowAt(index.row()).tenant.tenantId.value_or(QString()).trimmed());
    // A card without an id cannot be chosen.
    QStringList changed;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString id = m_model->rowAt(row).tenant.tenantId.value_or(QString()).trimmed();
        if (!id.isEmpty() && chosen.contains(id) != m_selection.isSelected(id))
            changed.append(id);
    }
    // Toggled only after the comparison is complete, because each change of the selection runs
    // showSelection(), which rewrites the very marks being compared.
    for (const QString &id : changed)
        m_selection.toggle(id);
    // Nothing differs when only a card without an id was marked. No change signal follows in that
    // case, so the view is set back here.
    if (changed.isEmpty())
        showSelection();
}

void TenantManagementPage::placeBulkActions()
{
    if (!m_bulkActions)
        return;
    // Outside selection mode the select button stands in its place in the action row and covers no
    // card; the taller selection column floats at the list's end edge clear of the scroll bar.
    const QSize size = m_bulkActions->sizeHint();
    // While the cards are hidden the state host fills the same space, so it gives the edges to
    // float against.
    const QRect list = m_list->isVisible() ? m_list->geometry() : m_stateHost->geometry();
    // The column's margin under its end button (on narrow windows) hangs into the page's margin.
    const int under = m_bulkActions->layout() ? m_bulkActions->layout()->contentsMargins().bottom() : 0;
    // The place lies inside the action bar but the buttons are children of the page, so its
    // position is translated into page coordinates.
    const QRect place(m_bulkPlace->mapTo(this, QPoint()), m_bulkPlace->size());
    // QRect's right() is the last pixel inside, hence the added 1. A place at x 16 and 100 wide
    // ends at 115; buttons 108 wide then start at 116 - 108 = 8 and share its right edge.
    const QRect column = m_selection.selectionMode()
        ? QRect(
            list.right() - size.width() - 24, list.bottom() - size.height() - 8, size.width(), size.height())
        : QRect(place.right() + 1 - size.width(), place.bottom() + 1 + under - size.height(), size.width(),
            size.height());
    m_bulkActions->setGeometry(column);
    m_bulkActions->raise();
    // Room to scroll the last cards clear of what floats over the list.
    const int over = list.bottom() + 1 - column.top();
    // If the list's last pixel row is 599 and the buttons start at 520, they cover 80 pixels and
    // the list gets 88 of extra room. Buttons that are hidden or start below the list need none.
    m_list->setEndRoom(m_bulkActions->isVisible() && over > 0 ? over + 8 : 0);
}

// Only watches the place in the action row. The event is passed on, so the place still handles its
// own moves and resizes.
bool TenantManagementPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_bulkPlace && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeBulkActions();
    return QWidget::eventFilter(watched, event);
}

void TenantManagementPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_back->setVisible(core::ResponsiveBreakpoints::isMobile(this));
    // On a phone-wide window the row ends above the shell's navigation bar, which covers the bottom.
    QMargins margins = m_actionBar->layout()->contentsMargins();
    margins.setBottom(leasing::leasePhoneBarRoom(this, m_actionBarBottom));
    m_actionBar->layout()->setContentsMargins(margins);
    // Comes last because the back button and the margin set above change what it measures; moves
    // the layout makes later arrive through eventFilter().
    placeBulkActions();
}

QCoro::Task<> TenantManagementPage::deleteSelection()
{
    // One removal at a time: neither the removal of a single card nor another bulk run may be
    // under way.
    if (m_removingId || !m_services.deleteTenant || !m_services.session || m_selection.deleting())
        co_return;
    QPointer<TenantManagementPage> self(this);
    // The rows shown when the run starts: only those are removed, and only the workspace's own.
    QHash<QString, pms::TenantManagementReadRow> shown;
    for (const auto &row : m_model->rows())
        if (const QString id = row.tenant.tenantId.value_or(QString()).trimmed(); !id.isEmpty())
            shown.insert(id, row);
    core::BulkSelectionController::DeleteRequest request;
    // Asked for through the guarded pointer, as the run may outlive the page; a page that is gone
    // gives an empty scope.
    request.scope = [self] { return self ? self->selectionScope() : QString(); };
    const QPointer<core::UserSession> session(m_services.session);
    const auto remove = m_services.deleteTenant;
    const QString gone = m_context.text(QStringLiteral("tenantUnavailableInWorkspace"));
    // Works on copies and a guarded session pointer, so it does not need the page. The owner is
    // read again for each record: if the workspace changes during the run, the rows left no longer
    // match it and count as unavailable.
    request.deleteRecord = [shown, session, remove, gone](const QString &id, bool) {
        const auto row = shown.constFind(id);
        const std::optional<QString> owner = session ? session->workspaceOwnerId() : std::nullopt;
        const bool listed = row != shown.cend() && owner && row->tenant.userId == owner;
        return leasing::listedRecordDeletion(listed, gone, [remove, id] { return remove(id); });
    };
    request.noun = m_context.text(QStringLiteral("tenantBulkNoun"));
    request.consequences = m_context.text(QStringLiteral("tenantBulkDeleteConsequences"));
    // The page reads again on this change while it shows.
    request.announce = {core::DataType::tenant, core::DataType::lease, core::DataType::property};
    request.announceSource = QStringLiteral("tenant-bulk-delete");
    core::BulkSelectionController::Ui ui = leasing::bulkDeleteUi(this, m_context);
    auto run = m_selection.deleteSelected(std::move(ui), std::move(request));
    // Nothing after this wait touches the page, so no check for its existence is needed.
    co_await std::move(run);
}

void TenantManagementPage::refreshPage()
{
    m_dirty = false;
    std::ignore = m_reader->refresh();
}

void TenantManagementPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_visible)
        return;
    m_visible = true;
    // Without a change to catch up on, a list that has resolved is shown as it is, and a read
    // already running is not started twice.
    if (m_dirty || (!m_reader->state().hasResolved && !m_reader->isReading()))
        refreshPage();
}

void TenantManagementPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_visible = false;
}

void TenantManagementPage::selectFilter(TenantManagementFilter filter)
{
    if (filter == m_filter)
        return;
    // Set before applyRequest(), which builds its request from it. Choosing the current filter
    // again has already returned, so it neither reads nor scrolls.
    m_filter = filter;
    applyRequest();
    m_list->scrollToTop();
    retranslate();
}

void TenantManagementPage::clearFilters()
{
    clearListSearch(this, m_search);
    m_filter = TenantManagementFilter::all;
    // Sent once the field and the filter are both reset, so a single request carries both changes.
    applyRequest();
    retranslate();
}

// Brings the whole page in line with a state. It also runs without a new one, as after typing, a
// page load or a change of language, so the rows, counters and state card are each compared with
// what is shown before they are replaced.
void TenantManagementPage::render(const TenantManagementReadState &state)
{
    if (m_bulkActions) {
        const QString scope = selectionScope();
        // A changed account, filter or search binds the selection to the new scope before anything
        // else is drawn, and the marks and buttons follow it.
        if (m_selection.boundScope() != scope) {
            m_selection.bindScope(scope);
            showSelection();
            m_bulkActions->refresh();
        }
    }
    // A state that answers another request than the page would make now counts as loading, even if
    // it has rows, so those rows are not shown under the new search or workspace.
    const bool otherScope = !sameTenantScope(state.request, buildRequest());
    const bool skeleton
        = otherScope || ((!state.hasResolved || state.isInitialLoading) && state.items.empty());

    // The first page (or the preview) goes to the list once; later pages the list reads itself.
    if (!skeleton && (!m_handedRows || *m_handedRows != state.items)) {
        // Recorded before fetchMore(), whose loading signal can call render() again; the nested
        // call then finds the rows already handed over and does not set the source twice.
        m_handedRows = state.items;
        // Rows that are only a preview report no further pages, so the list does not read on from
        // a first page that has not resolved.
        TenantRowsPage held {state.items, state.nextCursor, state.hasMore && state.hasResolved};
        TenantListQuery *query = m_services.query;
        const pms::TenantReadRequest request = state.request;
        // Captures copies and the query, not the page, and uses the state's own request, so later
        // pages continue the same search and filter as the first.
        m_model->setAsyncSource([query, request, held](std::optional<pms::TenantPageCursor> after) {
            return readTenantPage(query, request, std::move(after), held);
        });
        if (m_model->canFetchMore({}))
            m_model->fetchMore({});
    } else if (skeleton && m_handedRows) {
        // Forgotten together with the list's source, so that the next rows are handed over even if
        // they equal the ones shown before.
        m_handedRows.reset();
        m_model->setAsyncSource({});
    }

    // Shows zeros while loading. The tiles are rebuilt only when a number changes or retranslate()
    // has cleared m_shownCounts, since they also hold translated labels and theme colours.
    const pms::TenantDashboardCounts counts = skeleton ? pms::TenantDashboardCounts {} : state.counts;
    if (m_shownCounts != counts) {
        m_shownCounts = counts;
        const ColorScheme &s = m_context.theme().scheme;
        replaceListCounters(m_countersLayout,
            {{0xe7ef, int(counts.total), m_context.text(QStringLiteral("allTenants"))},
                {0xef76, int(counts.active), m_context.text(QStringLiteral("active"))},
                {0xe7ff, int(counts.assigned), m_context.text(QStringLiteral("assigned")), {}, false,
                    s.tertiary},
                {0xe510, int(counts.inactive), m_context.text(QStringLiteral("inactive")), {}, false,
                    s.onSurfaceVariant}},
            m_counters);
    }

    const bool filtered = !m_search->text().trimmed().isEmpty() || m_filter != TenantManagementFilter::all;
    // The state holds the first page and the model grows beyond it: 50 and 150 give 150. Before
    // the model has taken its rows, 50 and 0 still give 50.
    const int visible = std::max<int>(int(state.items.size()), m_model->rowCount());
    m_resultCount->setText(
        LeaseKitRules::resultCountText(std::nullopt, int(counts.total), visible, filtered));
    m_clearFilters->setVisible(filtered);

    // Loading wins over the rest, and an error replaces the cards only when there are none. With
    // no rows, 12 tenants in total or an active filter mean no match; a total of 0 without a
    // filter means the list is empty.
    int kind = StateKind::rows;
    if (skeleton)
        kind = StateKind::loading;
    else if (state.error && state.items.empty())
        kind = StateKind::failed;
    else if (state.items.empty())
        kind = counts.total > 0 || filtered ? StateKind::noMatch : StateKind::empty;
    // A failure is drawn every time because its message can differ from the last one; the other
    // cards change only with the kind.
    if (kind != m_stateKind || kind == StateKind::failed)
        renderState(state);
    m_stateKind = kind;
    m_stateHost->setVisible(kind != StateKind::rows);
    m_list->setVisible(kind == StateKind::rows);
    m_promotion->setAdWanted(kind != StateKind::loading && kind != StateKind::failed);
    // A row of its own above the cards (their cells are too low for it), else above the state.
    placeLeadingOrAbove(m_list, m_promotion, kind == StateKind::rows, qobject_cast<QVBoxLayout *>(layout()),
        m_stateHost, CardGridView::Lead::row);
    // Offered only while the cards show, more rows exist and none are being read, so a press
    // cannot ask for a page already on its way.
    m_loadMore->setVisible(
        kind == StateKind::rows && m_model->hasMore() && !m_model->isLoading() && m_model->rowCount() > 0);
    updateActions();
    placeBulkActions();
}

void TenantManagementPage::renderState(const TenantManagementReadState &state)
{
    // Takes out the old card and the stretch after it. The stretch has no widget, and deleting a
    // null pointer does nothing.
    while (QLayoutItem *item = m_stateLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool otherScope = !sameTenantScope(state.request, buildRequest());
    const bool filtered = !m_search->text().trimmed().isEmpty() || m_filter != TenantManagementFilter::all;
    LeaseStateCard::Options options;
    options.alignment = Qt::AlignTop | Qt::AlignHCenter;
    QString rawError;
    // These tests repeat those in render() in the same order, so that the card fits the kind
    // chosen there. A change to one has to be made in the other.
    if (otherScope || ((!state.hasResolved || state.isInitialLoading) && state.items.empty())) {
        options.icon = 0xe7ef;
        options.title = m_context.text(QStringLiteral("loadingTenants"));
    } else if (state.error && state.items.empty()) {
        options.icon = 0xe2c1;
        options.accent = m_context.theme().scheme.error;
        options.title = m_context.text(QStringLiteral("unableToLoadTenants"));
        // A known refusal in the user's language; a lower layer's raw text only in the tooltip.
        options.message = RefusalTexts::known(m_context.translations(), *state.error);
        rawError = *state.error;
        options.actionLabel = m_context.text(QStringLiteral("retry"));
        options.onAction = [this] { refreshPage(); };
    } else if (state.counts.total > 0 || filtered) {
        options.icon = 0xf106;
        options.title = m_context.text(QStringLiteral("noMatchingTenants"));
        options.message = m_context.text(QStringLiteral("noMatchingTenantsHint"));
    } else {
        options.icon = 0xe747;
        options.title = m_context.text(QStringLiteral("noTenantsYet"));
        options.message = m_context.text(QStringLiteral("noTenantsYetHint"));
    }
    auto *card = new LeaseStateCard(options, m_stateHost);
    // An error without a known text leaves the message unset, and the raw text goes into the
    // tooltip. The loading card has no message either, but its raw text is empty.
    if (!options.message)
        card->setToolTip(rawError);
    for (QPushButton *button : card->findChildren<QPushButton *>())
        if (button->accessibleName().isEmpty())
            button->setAccessibleName(button->text());
    m_stateLayout->addWidget(card);
    m_stateLayout->addStretch(1);
}

void TenantManagementPage::updateActions()
{
    m_delegate->setRemoving(m_removingId);
    m_transfer->setEnabled(!m_transferBusy);
    // The keyboard buttons are placed again here because this runs when the current card, the rows
    // or the running removal change.
    m_cardKeys->place();
    m_list->viewport()->update();
}

void TenantManagementPage::actOn(int row, TenantCardPart part)
{
    // The card's buttons act on one tenant; while selecting, the selection's actions apply.
    if (row < 0 || row >= m_model->rowCount() || m_selection.selectionMode() || m_selection.deleting())
        return;
    // Refers to a row inside the model and holds only until the model changes, so whatever is
    // needed after this call has to be copied.
    const pms::TenantManagementReadRow &target = m_model->rowAt(row);
    switch (part) {
    case TenantCardPart::edit:
        openEditor(&target);
        break;
    case TenantCardPart::contracts:
        openContracts(target);
        break;
    case TenantCardPart::remove:
        confirmRemoval(target);
        break;
    case TenantCardPart::card:
        openCard(target, workspaceLedgerTab);
        break;
    case TenantCardPart::photo:
        openCard(target, workspaceTenantTab);
        break;
    }
}

// A null row means a new tenant. A row without a usable id gets a message instead, since the
// address of the edit page is built from the id.
void TenantManagementPage::openEditor(const pms::TenantManagementReadRow *row)
{
    if (!row) {
        m_context.push(QStringLiteral("/tenants/new"));
        return;
    }
    const QString id = row->tenant.tenantId.value_or(QString()).trimmed();
    if (id.isEmpty()) {
        m_context.showToast(this, m_context.text(QStringLiteral("tenantHasNoValidId")), {.isError = true});
        return;
    }
    // The row goes along by value, so the editor has it even if the list changes in the meantime.
    m_context.push(routing::RoutePaths::tenantEdit(id), QVariant::fromValue(*row));
}

void TenantManagementPage::openContracts(const pms::TenantManagementReadRow &row)
{
    const QString id = row.tenant.tenantId.value_or(QString()).trimmed();
    if (id.isEmpty()) {
        m_context.showToast(this, m_context.text(QStringLiteral("tenantHasNoValidId")), {.isError = true});
        return;
    }
    m_context.push(routing::RoutePaths::tenantContracts(id));
}

void TenantManagementPage::openCard(const pms::TenantManagementReadRow &row, int tab)
{
    const QString propertyId = workspacePropertyId(row);
    // The property's workspace when the program has one, else the editor.
    if (propertyId.isEmpty() || !m_context.router().matchRoute(QStringLiteral("/tabview"))) {
        openEditor(&row);
        return;
    }
    QVariantMap extra;
    extra.insert(QStringLiteral("propertyId"), propertyId);
    // The contract's type comes first, then the property's, and "site" when both are missing or
    // empty, so the workspace always gets a type.
    QString type = row.contract && row.contract->propertyType ? core::enumName(*row.contract->propertyType)
                                                              : QString();
    if (type.isEmpty() && row.property)
        type = row.property->propertyType.value_or(QString());
    extra.insert(QStringLiteral("propertyType"), type.isEmpty() ? QStringLiteral("site") : type);
    extra.insert(QStringLiteral("initialTab"), tab);
    if (row.contract && row.contract->contractId)
        extra.insert(QStringLiteral("initialContractIdToExpand"), *row.contract->contractId);
    m_context.push(QStringLiteral("/tabview"), extra);
}

void TenantManagementPage::confirmRemoval(const pms::TenantManagementReadRow &row)
{
    // Nothing is asked while a removal runs, or when the services that would carry it out are
    // missing.
    if (m_removingId || m_selection.deleting() || !m_services.leases || !m_services.session)
        return;
    const QString id = row.tenant.tenantId.value_or(QString()).trimmed();
    const std::optional<QString> owner = m_services.session->workspaceOwnerId();
    // Only a tenant with an id whose user is the owner of the current workspace can be removed;
    // for others no dialog opens.
    if (id.isEmpty() || !owner || row.tenant.userId != owner)
        return;
    const QString scope = m_services.session->scopeSignature();
    // Copied because the row lies in the model, which may be read again while the dialog is open.
    const pms::TenantManagementReadRow target = row;
    core::CraftedDialogOptions options;
    options.title = m_context.text(QStringLiteral("removeTenant"));
    options.message = m_context.text(QStringLiteral("deleteTenantConsequence"));
    options.confirmText = m_context.text(QStringLiteral("delete"));
    options.cancelText = m_context.text(QStringLiteral("cancel"));
    options.icon = 0xe872;
    options.accentColor = m_context.theme().scheme.error;
    QPointer<TenantManagementPage> self(this);
    // The checks are made again on confirming: while the dialog was open the page may have closed,
    // another removal begun or the workspace changed.
    options.onConfirm = [self, target, scope] {
        if (!self || self->m_removingId || self->m_services.session->scopeSignature() != scope)
            return;
        // The lease controller is still busy with a command, so no removal is started on top of
        // it.
        if (std::holds_alternative<leasing::LeaseLoading>(self->m_services.leases->state()))
            return;
        std::ignore = self->removeTenant(target);
    };
    core::CraftedDialog::open(new core::CraftedDialog(options, this), this, true);
}

// Sends the removal to the lease controller and waits for its answer, then refreshes the list or
// shows the error. The row is taken by value because the coroutine goes on after its caller has
// returned.
QCoro::Task<> TenantManagementPage::removeTenant(pms::TenantManagementReadRow row)
{
    QPointer<TenantManagementPage> self(this);
    const QString scope = m_services.session->scopeSignature();
    const QString id = row.tenant.tenantId.value_or(QString()).trimmed();
    // Set before the first wait, so that confirmRemoval() and deleteSelection() turn down anything
    // started while this one runs.
    m_removingId = id;
    updateActions();
    core::SingleDeleteFeedback::started(this);
    leasing::LeaseBloc *bloc = m_services.leases;
    QPointer<leasing::LeaseBloc> watched(bloc);
    // The watcher below writes into this local variable, so its connection must end before the
    // coroutine does: by the disconnect after the wait, or with the page itself.
    std::optional<leasing::LeaseState> outcome;
    // Watched before the command goes, so that its answer cannot pass unseen.
    auto connection = connect(bloc, &core::ControllerBase::stateChanged, this, [&outcome, bloc] {
        const leasing::LeaseState &now = bloc->state();
        if (const auto *done = std::get_if<leasing::LeaseDone>(&now);
            done && done->action == LeaseAction::removeTenant)
            outcome = now;
        if (const auto *error = std::get_if<leasing::LeaseError>(&now);
            error && error->action == LeaseAction::removeTenant)
            outcome = now;
    });
    QString propertyId = row.property && row.property->propertyId ? *row.property->propertyId
                                                                  : row.tenant.propertyId.value_or(QString());
    std::optional<QString> contractId;
    if (row.contract)
        contractId = row.contract->contractId;
    bloc->add(leasing::LeaseRemoveTenant {id, propertyId, contractId});
    // Wakes on every state but leaves only with an answer to a tenant removal; states of other
    // actions are waited past. It also ends when the page is gone or the controller is closed or
    // destroyed, which leaves no outcome. An answer given during add() needs no wait at all.
    while (!outcome && self && watched && !watched->isClosed())
        co_await core::NextEmission(watched.data(), &core::ControllerBase::stateChanged);
    if (!self)
        co_return;
    disconnect(connection);
    // After a change of workspace the answer belongs to another list, so neither a message nor a
    // refresh follows.
    const bool sameScope = m_services.session->scopeSignature() == scope;
    if (outcome && sameScope) {
        if (const auto *error = std::get_if<leasing::LeaseError>(&*outcome)) {
            core::SingleDeleteFeedback::failed(this, m_context.text(error->message));
        } else {
            // The list is read before success is announced, so the card can be gone by then. The
            // page and the scope are checked again because both may change during this wait.
            co_await m_reader->refresh();
            if (!self)
                co_return;
            if (m_services.session->scopeSignature() == scope)
                core::SingleDeleteFeedback::completed(this);
        }
    }
    // Also reached after an error, a changed scope or no answer; while an id stays here, further
    // removals are refused.
    m_removingId.reset();
    updateActions();
}

void TenantManagementPage::runTransfer()
{
    if (m_transferBusy || !m_services.transfer)
        return;
    m_transferBusy = true;
    updateActions();
    QPointer<TenantManagementPage> self(this);
    // The lambda captures nothing on purpose: its parameters are kept in the coroutine's frame,
    // while captures would vanish with the temporary lambda at the first wait.
    [](QPointer<TenantManagementPage> page, std::function<QCoro::Task<>(QWidget *)> run) -> QCoro::Task<> {
        // An exception from the transfer stops here, so the lines after it still enable the button
        // again.
        try {
            co_await run(page.data());
        } catch (...) {
        }
        if (!page)
            co_return;
        page->m_transferBusy = false;
        page->updateActions();
    }(self, m_services.transfer);
}

// Sets each text afresh and ends with a full render(). selectFilter() and clearFilters() use it as
// well, since it also moves the filter box to m_filter.
void TenantManagementPage::retranslate()
{
    m_title->setText(m_context.text(QStringLiteral("tenants")));
    nameBackButton(m_back, m_context.text(QStringLiteral("back")));
    m_search->setPlaceholderText(m_context.text(QStringLiteral("searchTenants")));
    m_search->setAccessibleName(m_context.text(QStringLiteral("searchTenants")));
    m_filters->clear();
    for (TenantManagementFilter filter : filterOrder)
        m_filters->addItem(m_context.text(filterKey(filter)));
    // Clearing the box lost its choice, so the index is found again from m_filter, which holds the
    // real one.
    m_filters->setCurrentIndex(
        int(std::find(filterOrder.begin(), filterOrder.end(), m_filter) - filterOrder.begin()));
    m_filters->setAccessibleName(m_context.text(QStringLiteral("filter")));
    m_clearFilters->setText(m_context.text(QStringLiteral("clearFilters")));
    m_loadMore->setText(m_context.text(QStringLiteral("loadMoreTenants")));
    m_add->setText(m_context.text(QStringLiteral("addTenant")));
    m_transfer->setText(m_context.text(QStringLiteral("importOrExportTenants")));
    m_list->setAccessibleName(m_context.text(QStringLiteral("tenants")));
    // Runs after the texts are set, because the accessible names are copied from them.
    for (QPushButton *button : {m_clearFilters, m_loadMore, m_add, m_transfer})
        button->setAccessibleName(button->text());
    // Both resets make render() rebuild the counters and the state card, which would otherwise
    // keep the old language and colours while their numbers and kind stay the same.
    m_shownCounts.reset();
    m_stateKind = -1;
    if (m_bulkActions)
        m_bulkActions->refresh();
    render(m_reader->state());
}

void TenantManagementPage::restyle()
{
    const Theme &theme = m_context.theme();
    const ColorScheme &s = theme.scheme;
    m_delegate->setTheme(theme);
    m_cardKeys->setAccent(s.primary);
    // The view's own selection colour is made transparent, which leaves it to the card delegate to
    // show what is chosen.
    setStyleSheet(
        QStringLiteral("#tenantManagementPage { background: %1; } QLabel { color: %2; } "
                       "#tenantTitle { font-size: 20px; font-weight: 700; } "
                       "#tenantResultCount { color: %3; } "
                       "QListView { background: transparent; selection-background-color: transparent; }")
            .arg(pageColour(theme.scaffoldBackground), pageColour(s.onSurface),
                pageColour(s.onSurfaceVariant)));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    m_list->viewport()->update();
}

} // namespace lease
