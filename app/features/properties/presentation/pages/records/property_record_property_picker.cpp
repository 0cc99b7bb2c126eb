/*
 * Lets the user choose one property through a grid of one level, an expandable tree or a dropdown,
 * all showing the same choice. m_browse is the level being browsed, m_rows its rows, m_nodes the
 * children held for tree nodes and m_selection the choice; m_selectionPath, when set, takes the
 * place of m_browse in the crumbs. Choices from each of the three views meet in choose(). The
 * widgets are redrawn from this state while m_rendering is set, so that their signals are not
 * taken for the user's. When the session's scope changes, lockOut() empties the picker.
 */
#include "features/properties/presentation/pages/records/property_record_property_picker.h"

#include "core/enums.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_theme.h"
#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/presentation/pages/records/property_record_actions.h"
#include "features/properties/presentation/pages/records/property_record_local_properties.h"
#include "features/properties/presentation/pages/records/property_record_picker_crumbs.h"
#include "features/properties/presentation/widgets/shared/property_hierarchy_select_tile.h"
#include "features/properties/presentation/widgets/shared/property_selection_grid_card.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace properties {

namespace {

// What a tree item stands for.
enum class ItemKind { node, more, error, empty, placeholder };
// kindRole holds an ItemKind as int. idRole holds the property's id on a node, but on a note row
// (more, error, empty) the id of the node it stands under, so code that matches by id must test
// the kind too.
constexpr int kindRole = Qt::UserRole + 10;
constexpr int idRole = Qt::UserRole + 11;

// A type that converts to no value is not a room, so such a property is treated as one that may
// have children.
bool isRoom(const pms::PropertyRecordRow &row)
{
    return core::propertyTypeFromStoredValue(row.property.propertyType.value_or(QString()))
        == core::PropertyType::room;
}

QString idOf(const pms::PropertyRecordRow &row)
{
    return row.property.propertyId.value_or(QString());
}

char32_t dropdownIcon(const pms::PropertyRecordRow &row)
{
    // A type that converts to no value gets the site's icon. The return after the switch serves
    // enum values that have no case here.
    switch (core::propertyTypeFromStoredValue(row.property.propertyType.value_or(QString()))
                .value_or(core::PropertyType::site)) {
    case core::PropertyType::site:
        return 0xe55b; // map
    case core::PropertyType::building:
        return 0xe88a; // house
    case core::PropertyType::floor:
        return 0xe53b; // layers
    case core::PropertyType::room:
        return 0xeb4f; // door
    }
    return 0xe587; // cottage
}

// A row standing in for one being read: bones of a building's card, not to be chosen.
void placeholderItem(QListWidgetItem *item)
{
    item->setFlags(Qt::NoItemFlags);
    item->setData(PropertyHierarchySelectTile::placeholderRole, true);
    item->setData(PropertyHierarchySelectTile::typeRole, QStringLiteral("building"));
    item->setData(Qt::AccessibleTextRole, SlangUtils::tr(QStringLiteral("loading")));
}

QToolButton *viewButton(const QString &name, char32_t glyph, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    // The glyph is text in the icon font and says nothing to a screen reader; retranslate() gives
    // the button its tooltip and accessible name.
    button->setText(QString::fromUcs4(&glyph, 1));
    QFont font(core::KitIcon::family());
    font.setPixelSize(20);
    button->setFont(font);
    button->setMinimumSize(36, 36);
    return button;
}

} // namespace

// A hierarchy of Site A and Block 2 gives "Site A > Block 2". Without a hierarchy the label falls
// back to the parent's name, if there is one, and the property's own.
QString PropertyRecordPropertyPicker::dropdownLabel(const pms::PropertyRecordRow &row)
{
    QStringList names;
    for (const pms::PropertyRecordBreadcrumb &step : row.hierarchy)
        names << step.property.propertyName;
    if (names.isEmpty()) {
        if (row.parentName && !row.parentName->isEmpty())
            names << *row.parentName;
        names << row.property.propertyName;
    }
    return names.join(QStringLiteral(" > "));
}

PropertyRecordPropertyPicker::PropertyRecordPropertyPicker(PropertyRecordsQuery &query,
    core::UserSession &session, const routing::PageContext &context, QWidget *parent,
    PropertyRecordPickerSource source)
    : QWidget(parent), m_query(query), m_session(session), m_selectable(std::move(source.selectableIds)),
      m_signature(session.scopeSignature())
{
    // Shared ownership, because rows() is a coroutine that keeps the list alive while it is
    // suspended. A set m_local also means that canBrowse() asks the list and that new projections
    // are not followed.
    if (source.localProperties)
        m_local = std::make_shared<PropertyRecordLocalProperties>(std::move(*source.localProperties));
    setObjectName(QStringLiteral("propertyRecordPropertyPicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("property-picker-progress-padding"));
    // A range from 0 to 0 makes Qt show a busy bar with no percentage.
    m_progressBar->setRange(0, 0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setMaximumHeight(3);
    column->addWidget(m_progressBar);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("property-picker-search"));
    m_search->setClearButtonEnabled(true);
    column->addWidget(m_search);

    auto *chooser = new QHBoxLayout;
    chooser->setSpacing(6);
    core::CraftedDropdownOptions options;
    options.mode = core::DropdownMode::search;
    options.fillWidth = true;
    options.useNativeButton = true;
    m_dropdown = new core::CraftedDropdownField(options, this);
    m_dropdown->setObjectName(QStringLiteral("property-picker-dropdown"));
    chooser->addWidget(m_dropdown, 1);
    m_treeButton = viewButton(QStringLiteral("property-picker-view-list"), 0xe97a, this); // account tree
    m_gridButton = viewButton(QStringLiteral("property-picker-view-grid"), 0xe9b0, this); // grid view
    chooser->addWidget(m_treeButton);
    chooser->addWidget(m_gridButton);
    column->addLayout(chooser);

    auto *crumbs = new QHBoxLayout;
    m_back = new QPushButton(this);
    m_back->setObjectName(QStringLiteral("property-picker-back"));
    m_back->setFlat(true);
    m_path = new PropertyRecordPickerCrumbs(this);
    m_path->onBrowseTo = [this](int count) { browseTo(std::size_t(count)); };
    crumbs->addWidget(m_back);
    crumbs->addWidget(m_path, 1);
    column->addLayout(crumbs);

    auto *dropdownActions = new QHBoxLayout;
    m_dropdownMore = new QPushButton(this);
    m_dropdownMore->setObjectName(QStringLiteral("property-picker-dropdown-more"));
    m_dropdownRetry = new QPushButton(this);
    m_dropdownRetry->setObjectName(QStringLiteral("property-picker-dropdown-retry"));
    dropdownActions->addWidget(m_dropdownMore);
    dropdownActions->addWidget(m_dropdownRetry);
    dropdownActions->addStretch();
    column->addLayout(dropdownActions);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("property-picker-list"));
    m_list->setMinimumHeight(160);
    // Icon mode with wrapping turns the list into a grid of cards. The cell size is set in
    // eventFilter() whenever the viewport's width calls for another one.
    m_list->setViewMode(QListView::IconMode);
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setWrapping(true);
    m_list->setUniformItemSizes(true);
    m_list->setSpacing(0);
    m_list->setFrameShape(QFrame::NoFrame);
    auto *cards = new PropertySelectionGridCard(m_list);
    cards->onViewChildren = [this](const QModelIndex &index) {
        // After the click, as the cards it was made on go.
        QTimer::singleShot(0, this, [this, row = index.row()] { activate(row); });
    };
    m_list->setItemDelegate(cards);
    // eventFilter() serves three objects: the viewport for its width, the list for its arrow keys
    // and the picker itself for its own resizing.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    installEventFilter(this);
    column->addWidget(m_list, 1);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("property-picker-tree"));
    m_tree->setHeaderHidden(true);
    m_tree->setMinimumHeight(160);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setIndentation(16);
    m_tree->setUniformRowHeights(false);
    // Enter or a double click opens a node once, in the handler below.
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setItemDelegate(new PropertyHierarchySelectTile(m_tree));
    // The tile marks the chosen row itself; the branch beside it stays unpainted.
    QPalette branches = m_tree->palette();
    branches.setColor(QPalette::Highlight, Qt::transparent);
    m_tree->setPalette(branches);
    m_tree->hide();
    column->addWidget(m_tree, 1);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("property-picker-status"));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignCenter);
    column->addWidget(m_status);
    auto *actions = new QHBoxLayout;
    m_retry = new QPushButton(this);
    m_retry->setObjectName(QStringLiteral("property-picker-retry"));
    m_more = new QPushButton(this);
    m_more->setObjectName(QStringLiteral("property-picker-load-more"));
    actions->addStretch();
    actions->addWidget(m_retry);
    actions->addWidget(m_more);
    actions->addStretch();
    column->addLayout(actions);

    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    // Each edit starts the 300 ms anew, so one read follows a pause in typing. Code that clears
    // the search itself stops this timer and blocks the field's signal, as it reads at once.
    m_debounce->setInterval(300);
    connect(m_debounce, &QTimer::timeout, this, [this] { load(); });
    connect(m_search, &QLineEdit::textChanged, m_debounce, qOverload<>(&QTimer::start));
    connect(m_back, &QPushButton::clicked, this, &PropertyRecordPropertyPicker::browseBack);
    connect(m_retry, &QPushButton::clicked, this, [this] { load(); });
    connect(m_more, &QPushButton::clicked, this, [this] { load(true); });
    connect(m_dropdownMore, &QPushButton::clicked, this, [this] { loadDropdown(true); });
    connect(m_dropdownRetry, &QPushButton::clicked, this, [this] { loadDropdown(); });
    connect(m_treeButton, &QToolButton::clicked, this, [this] { setView(View::list); });
    connect(m_gridButton, &QToolButton::clicked, this, [this] { setView(View::grid); });
    connect(m_list, &QListWidget::currentRowChanged, this, &PropertyRecordPropertyPicker::select);
    connect(m_list, &QListWidget::itemActivated, this,
        [this](QListWidgetItem *item) { activate(m_list->row(item)); });
    // The card's round check chooses it.
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        // renderChoice() sets check marks without blocking the list's signals, so this flag is
        // what keeps them from coming back as choices.
        if (!m_rendering)
            select(m_list->row(item));
    });
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
        [this](QTreeWidgetItem *item) { treeCurrentChanged(item); });
    connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) {
        if (!m_rendering)
            treeCurrentChanged(item);
    });
    // The branch arrow changes the widget before m_expanded knows of it. This and the collapse
    // handler call expand() only where the two disagree, so a change that m_expanded already holds
    // is not toggled back.
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        if (!m_rendering && !m_expanded.contains(item->data(0, idRole).toString()))
            expand(item->data(0, idRole).toString());
    });
    connect(m_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *item) {
        if (!m_rendering && m_expanded.contains(item->data(0, idRole).toString()))
            expand(item->data(0, idRole).toString());
    });
    connect(m_tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        const auto kind = ItemKind(item->data(0, kindRole).toInt());
        const QString id = item->data(0, idRole).toString();
        if (kind == ItemKind::more) {
            expand(id, true);
        } else if (kind == ItemKind::error) {
            // Closed and opened again: the children are read anew.
            m_expanded.remove(id);
            m_nodes.remove(id);
            expand(id);
        } else if (kind == ItemKind::node) {
            treeCurrentChanged(item);
            // treeCurrentChanged() may have refused the row, so the selection is compared before
            // it is passed on. Only a room confirms by being activated; another node opens or
            // closes if it shows an arrow.
            if (m_selection && idOf(*m_selection) == id && isRoom(*m_selection) && onChosen)
                onChosen(*m_selection);
            else if (item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator)
                expand(id);
        }
    });
    // The caller's list is read once; the read model's rows are read again once projected anew.
    context.keepCurrent(
        this, {.workspace = true, .projection = !m_local}, [this](const routing::PageChange &change) {
            // The scope comes first, so a change that also brings a new projection empties the
            // picker instead of reading again.
            if (!scopeHolds()) {
                lockOut();
                return;
            }
            if (change.projection)
                readAgain();
        });
    context.onAppearanceChanged(this, [this] { retranslate(); });
    load();
}

// Clears the rows, paths, open nodes and the choice together, so a dialog that asks for the
// selection finds none. The error is set before render(), which shows it as the status; Retry
// stays hidden because the scope no longer holds.
void PropertyRecordPropertyPicker::lockOut()
{
    // A lost scope is final.
    ++m_generation;
    ++m_dropdownGeneration;
    m_rows.clear();
    m_dropdownRows.clear();
    m_browse.clear();
    m_selectionPath.clear();
    m_nodes.clear();
    m_expanded.clear();
    m_selection.reset();
    m_loading = false;
    m_dropdownLoading = false;
    m_hasMore = false;
    m_dropdownHasMore = false;
    m_error = SlangUtils::tr(QStringLiteral("propertyAccessChangedClose"));
    render();
}

PropertyRecordPropertyPicker::~PropertyRecordPropertyPicker()
{
    *m_alive = false;
}

bool PropertyRecordPropertyPicker::scopeHolds() const
{
    return m_session.scopeSignature() == m_signature;
}

// Ends with render(), because the status line, the tree's notes and the dropdown's hint are
// translated while they are drawn.
void PropertyRecordPropertyPicker::retranslate()
{
    m_search->setPlaceholderText(SlangUtils::tr(QStringLiteral("propertySearchHint")));
    m_search->setAccessibleName(m_search->placeholderText());
    m_back->setText(QStringLiteral("‹ ") + SlangUtils::tr(QStringLiteral("back")));
    m_back->setAccessibleName(SlangUtils::tr(QStringLiteral("back")));
    m_back->setToolTip(SlangUtils::tr(QStringLiteral("back")));
    m_list->setAccessibleName(SlangUtils::tr(QStringLiteral("selectPropertyList")));
    m_list->setAccessibleDescription(SlangUtils::tr(QStringLiteral("gridView")));
    m_tree->setAccessibleName(SlangUtils::tr(QStringLiteral("selectPropertyList")));
    m_tree->setAccessibleDescription(SlangUtils::tr(QStringLiteral("hierarchyView")));
    m_treeButton->setToolTip(SlangUtils::tr(QStringLiteral("hierarchyView")));
    m_treeButton->setAccessibleName(m_treeButton->toolTip());
    m_gridButton->setToolTip(SlangUtils::tr(QStringLiteral("gridView")));
    m_gridButton->setAccessibleName(m_gridButton->toolTip());
    m_dropdown->setCaption(SlangUtils::tr(QStringLiteral("selectProperty")));
    m_dropdownMore->setText(SlangUtils::tr(QStringLiteral("more")) + QStringLiteral(" · ")
        + SlangUtils::tr(QStringLiteral("selectProperty")));
    m_dropdownMore->setAccessibleName(m_dropdownMore->text());
    m_dropdownRetry->setText(SlangUtils::tr(QStringLiteral("retry")));
    m_dropdownRetry->setAccessibleName(m_dropdownRetry->text());
    m_retry->setText(SlangUtils::tr(QStringLiteral("retry")));
    m_retry->setAccessibleName(m_retry->text());
    m_more->setText(SlangUtils::tr(QStringLiteral("loadMoreRecords")));
    m_more->setAccessibleName(m_more->text());
    render();
}

// No set means no restriction, while a set that is present but empty lets nothing be chosen.
bool PropertyRecordPropertyPicker::canSelect(const pms::PropertyRecordRow &row) const
{
    return !m_selectable || m_selectable->contains(idOf(row));
}

// Only a read with nothing to show yet gets placeholders. A read that still has rows keeps them on
// screen.
bool PropertyRecordPropertyPicker::placeholders() const
{
    return m_loading && m_rows.empty() && !m_error;
}

// The caller's list knows its parents for certain. Otherwise a node whose children were read
// answers from them, and before that anything but a room is assumed to have some: a floor shows an
// arrow until its read comes back empty.
bool PropertyRecordPropertyPicker::canBrowse(const pms::PropertyRecordRow &row) const
{
    if (m_local)
        return m_local->isParent(idOf(row));
    const auto node = m_nodes.constFind(idOf(row));
    if (node != m_nodes.cend() && node->loaded)
        return !node->children.empty() || node->hasMore;
    return !isRoom(row);
}

// A choice made in the tree or the dropdown brings its own path, which the crumbs then show
// instead of the browsed level.
std::vector<pms::PropertyRecordBreadcrumb> PropertyRecordPropertyPicker::visiblePath() const
{
    return m_selectionPath.empty() ? m_browse : m_selectionPath;
}

void PropertyRecordPropertyPicker::setView(View view)
{
    if (view == m_view)
        return;
    m_debounce->stop();
    std::vector<pms::PropertyRecordBreadcrumb> path = visiblePath();
    // The selection's path ends with the chosen property itself. Dropping that step opens the
    // level it stands in: with Site A, Block 2, Room 5 chosen in the tree, the grid opens on Block
    // 2 and can show Room 5 among its cards.
    if (!m_selectionPath.empty() && m_selection && !path.empty()
        && path.back().property.propertyId == m_selection->property.propertyId)
        path.pop_back();
    m_view = view;
    m_selectionPath.clear();
    // The grid may need another level than the one held, so it reads. The tree is drawn from the
    // rows and nodes already there.
    if (view == View::grid) {
        m_browse = path;
        load(false, true);
        return;
    }
    render();
}

void PropertyRecordPropertyPicker::render()
{
    m_rendering = true;
    const bool grid = m_view == View::grid;
    m_treeButton->setChecked(!grid);
    m_gridButton->setChecked(grid);
    m_list->setVisible(grid);
    m_tree->setVisible(!grid);
    {
        // Clearing and refilling change the current row, which select() would otherwise take for a
        // choice. The scroll position is kept by hand, since the items are all made anew.
        const QSignalBlocker blocker(m_list);
        const int scrolled = m_list->verticalScrollBar()->value();
        m_list->clear();
        if (placeholders())
            for (int i = 0; i < placeholderRows; ++i)
                placeholderItem(new QListWidgetItem(m_list));
        // Items follow the order of m_rows, so an item's row number is its index there; select()
        // and activate() rely on this. Placeholders cannot shift it, as they are drawn only while
        // m_rows is empty.
        for (const pms::PropertyRecordRow &row : m_rows) {
            auto *item = new QListWidgetItem(row.property.propertyName, m_list);
            item->setData(
                PropertyHierarchySelectTile::typeRole, row.property.propertyType.value_or(QString()));
            // Here the role only tells whether there is a level below, as 1 or 0. The tree stores
            // the number of children it holds.
            item->setData(PropertyHierarchySelectTile::childCountRole, canBrowse(row) ? 1 : 0);
            const bool chosen = m_selection && m_selection->property.propertyId == row.property.propertyId;
            // A property outside the selectable set lists to reach what is inside it, without a check.
            item->setFlags(item->flags().setFlag(Qt::ItemIsUserCheckable, canSelect(row)));
            if (canSelect(row))
                item->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
            QString spoken = row.property.propertyName;
            if (row.parentName && !row.parentName->isEmpty())
                spoken += QStringLiteral(", ") + *row.parentName;
            item->setData(Qt::AccessibleTextRole, spoken);
            if (chosen)
                m_list->setCurrentItem(item);
        }
        m_list->verticalScrollBar()->setValue(scrolled);
    }
    renderTree();
    renderDropdown();
    renderPath();
    QString status;
    // While the list is being read the status stays empty, so an earlier error or a "no matches"
    // does not stand beside the progress bar.
    if (m_error && !m_loading)
        status = RefusalTexts::shown(*m_error);
    else if (!m_loading && m_rows.empty())
        status = SlangUtils::tr(QStringLiteral("propertyNoMatches"));
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    // Retry needs an error and Load more needs none, so the two are not shown together.
    m_retry->setVisible(!m_loading && m_error && scopeHolds());
    m_more->setVisible(!m_loading && !m_error && m_hasMore);
    m_dropdownMore->setVisible(m_dropdownHasMore);
    m_dropdownMore->setEnabled(!m_dropdownLoading);
    m_dropdownRetry->setVisible(!m_loading && !m_dropdownLoading && m_dropdownError && scopeHolds());
    // One bar stands for the reads of the list, the dropdown and the single tree nodes.
    const bool anyNode
        = std::any_of(m_nodes.cbegin(), m_nodes.cend(), [](const Node &node) { return node.loading; });
    m_progressBar->setVisible(m_loading || m_dropdownLoading || anyNode);
    m_rendering = false;
}

void PropertyRecordPropertyPicker::renderPath()
{
    const std::vector<pms::PropertyRecordBreadcrumb> path = visiblePath();
    m_path->setPath(path);
    m_back->setVisible(!path.empty());
    // The crumbs stand between Back and the rows in the Tab order.
    std::vector<QWidget *> order {m_search, m_dropdown, m_treeButton, m_gridButton, m_back};
    // setPath() may have replaced the crumbs, so they are looked up at each drawing. They come in
    // the order they were created, which is the order of the path.
    for (QToolButton *crumb : m_path->findChildren<QToolButton *>())
        order.push_back(crumb);
    order.insert(order.end(), {m_dropdownMore, m_dropdownRetry, m_list, m_tree, m_retry, m_more});
    // Each call places one widget right after another, so the pairs must be linked from front to
    // back.
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void PropertyRecordPropertyPicker::renderLater()
{
    // exchange() returns the old value: the first request queues a drawing, and further ones
    // before it runs add nothing.
    if (std::exchange(m_renderQueued, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before drawing, so a request made during render() queues another one instead
            // of being lost.
            m_renderQueued = false;
            render();
        },
        Qt::QueuedConnection);
}

// Changes the marks on the existing items instead of rebuilding them. It runs inside the signals
// of those items, where render() would delete the very item being handled.
void PropertyRecordPropertyPicker::renderChoice()
{
    m_rendering = true;
    const QString chosen = m_selection ? idOf(*m_selection) : QString();
    // The list may still show rows drawn from an earlier m_rows, so the index is checked before it
    // is used.
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->flags() & Qt::ItemIsUserCheckable)
            m_list->item(i)->setCheckState(i < int(m_rows.size()) && idOf(m_rows[std::size_t(i)]) == chosen
                    ? Qt::Checked
                    : Qt::Unchecked);
    // Note rows carry the id of the node above them and are checkable by default in Qt. Without
    // the test of the kind, the Load more row under the chosen property would get a check too.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if (ItemKind((*it)->data(0, kindRole).toInt()) == ItemKind::node
            && (*it)->flags() & Qt::ItemIsUserCheckable)
            (*it)->setCheckState(
                0, (*it)->data(0, idRole).toString() == chosen ? Qt::Checked : Qt::Unchecked);
    renderDropdown();
    renderPath();
    m_rendering = false;
}

// Rebuilds the tree from m_rows, m_nodes and m_expanded, then restores the current row, focus and
// scroll position. eventFilter() calls it outside m_rendering, so it blocks the tree's signals
// itself.
void PropertyRecordPropertyPicker::renderTree()
{
    const QSignalBlocker blocker(m_tree);
    const QString current
        = m_tree->currentItem() ? m_tree->currentItem()->data(0, idRole).toString() : QString();
    const bool hadFocus = m_tree->hasFocus();
    const int scrolled = m_tree->verticalScrollBar()->value();
    m_tree->clear();
    // addTreeNode() fills the paths again together with the items, so treeCurrentChanged() finds
    // one for each node drawn.
    m_nodePaths.clear();
    // The same widths and values as in eventFilter(). If they differed, that test would hold at
    // each resize and rebuild the tree every time.
    m_tree->setIndentation(width() >= 600 ? 16 : 8);
    if (placeholders())
        for (int i = 0; i < placeholderRows; ++i) {
            auto *item = new QTreeWidgetItem(m_tree);
            item->setFlags(Qt::NoItemFlags);
            item->setData(0, kindRole, int(ItemKind::placeholder));
            item->setData(0, PropertyHierarchySelectTile::placeholderRole, true);
            item->setData(0, Qt::AccessibleTextRole, SlangUtils::tr(QStringLiteral("loading")));
            item->setSizeHint(0, QSize(0, PropertyHierarchySelectTile::rowHeight));
        }
    // The first rows start from m_browse, so a node's path is complete even when the tree begins
    // below the top.
    for (const pms::PropertyRecordRow &row : m_rows)
        addTreeNode(nullptr, row, m_browse, {});
    // The choice takes precedence over the row that was current before. If neither is drawn, the
    // tree is left without a current row.
    const QString wanted = m_selection ? idOf(*m_selection) : current;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if (ItemKind((*it)->data(0, kindRole).toInt()) == ItemKind::node
            && (*it)->data(0, idRole).toString() == wanted) {
            m_tree->setCurrentItem(*it);
            break;
        }
    if (hadFocus)
        m_tree->setFocus();
    m_tree->verticalScrollBar()->setValue(scrolled);
}

// Adds the item for one row and, if it is open, the children held for it, followed by its notes.
// `path` and `ancestors` are copies, so each branch extends its own and siblings do not see each
// other's steps.
void PropertyRecordPropertyPicker::addTreeNode(QTreeWidgetItem *parent, const pms::PropertyRecordRow &row,
    std::vector<pms::PropertyRecordBreadcrumb> path, QSet<QString> ancestors)
{
    const QString id = idOf(row);
    // A cycle in the parent links shows each property once along a branch.
    if (ancestors.contains(id))
        return;
    path.push_back({row.property, canBrowse(row)});
    m_nodePaths.insert(id, path);
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    item->setText(0, row.property.propertyName);
    item->setData(0, kindRole, int(ItemKind::node));
    item->setData(0, idRole, id);
    item->setData(0, PropertyHierarchySelectTile::typeRole, row.property.propertyType.value_or(QString()));
    // value() gives a default Node for an id that has none and, unlike operator[], does not add it
    // to m_nodes.
    const Node node = m_nodes.value(id);
    item->setData(0, PropertyHierarchySelectTile::childCountRole, int(node.children.size()));
    item->setData(0, Qt::AccessibleTextRole, row.property.propertyName);
    item->setFlags(item->flags().setFlag(Qt::ItemIsUserCheckable, canSelect(row)));
    if (canSelect(row))
        item->setCheckState(0, m_selection && idOf(*m_selection) == id ? Qt::Checked : Qt::Unchecked);
    item->setSizeHint(0, QSize(0, PropertyHierarchySelectTile::rowHeight));
    const bool expandable = canBrowse(row);
    // ShowIndicator draws the arrow before there are child items, which is what lets the user open
    // a node that has not been read.
    item->setChildIndicatorPolicy(
        expandable ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    // A closed node gets no child items, even if its children are held. Opening it goes through
    // itemExpanded and expand().
    if (!m_expanded.contains(id))
        return;
    ancestors.insert(id);
    for (const pms::PropertyRecordRow &child : node.children)
        addTreeNode(item, child, path, ancestors);
    const auto note = [&](ItemKind kind, const QString &text) {
        auto *extra = new QTreeWidgetItem(item);
        extra->setText(0, text);
        extra->setData(0, kindRole, int(kind));
        extra->setData(0, idRole, id);
        extra->setData(0, Qt::AccessibleTextRole, text);
        extra->setSizeHint(0, QSize(0, 36));
        // The empty note can be neither selected nor checked. The error and more notes keep Qt's
        // default flags, as they work by being activated.
        if (kind == ItemKind::empty)
            extra->setFlags(Qt::ItemIsEnabled);
    };
    // An error hides the empty note, and a node still being read shows neither "no matches" nor a
    // wrong count of its children. Load more is decided separately, so it can stand under an error
    // beside children already read.
    if (node.error)
        note(ItemKind::error, RefusalTexts::shown(*node.error));
    else if (!node.loading && node.loaded && node.children.empty())
        note(ItemKind::empty, SlangUtils::tr(QStringLiteral("propertyNoMatches")));
    if (node.hasMore)
        note(ItemKind::more, SlangUtils::tr(QStringLiteral("loadMoreRecords")));
    item->setExpanded(true);
}

void PropertyRecordPropertyPicker::renderDropdown()
{
    std::vector<pms::PropertyRecordRow> entries;
    std::ranges::copy_if(m_dropdownRows, std::back_inserter(entries),
        [this](const pms::PropertyRecordRow &row) { return canSelect(row); });
    if (m_selection && canSelect(*m_selection)) {
        // A choice made in the grid or the tree need not be among the dropdown's own rows. It is
        // then put first, so the field can show its name; if it is there, the selection replaces
        // it when it carries a hierarchy, which gives the label its full path.
        const auto found = std::ranges::find_if(
            entries, [&](const pms::PropertyRecordRow &row) { return idOf(row) == idOf(*m_selection); });
        if (found == entries.end())
            entries.insert(entries.begin(), *m_selection);
        else if (!m_selection->hierarchy.empty())
            *found = *m_selection;
    }
    QHash<QString, QString> labels;
    QHash<QString, char32_t> icons;
    QList<QVariant> items;
    for (const pms::PropertyRecordRow &row : entries) {
        items << QVariant(idOf(row));
        labels.insert(idOf(row), dropdownLabel(row));
        icons.insert(idOf(row), dropdownIcon(row));
    }
    // Starts from the options in use, so the mode and width set in the constructor are kept.
    core::CraftedDropdownOptions options = m_dropdown->options();
    options.items = items;
    options.value = m_selection ? QVariant(idOf(*m_selection)) : QVariant();
    options.hint = SlangUtils::tr(QStringLiteral("selectProperty"));
    options.enabled = !m_dropdownLoading && !items.isEmpty();
    // This closure and the one for icons hold their own copies of the tables, since the dropdown
    // can call them after this method has returned.
    options.itemLabel = [labels](const QVariant &value) -> std::optional<QString> {
        if (!value.isValid())
            return SlangUtils::tr(QStringLiteral("selectProperty"));
        return labels.value(value.toString());
    };
    options.itemIcon = [icons](const QVariant &value) -> std::optional<char32_t> {
        if (!value.isValid() || !icons.contains(value.toString()))
            return std::nullopt;
        return icons.value(value.toString());
    };
    options.onChanged = [this](const QVariant &value) {
        if (value.isValid())
            selectFromDropdown(value.toString());
    };
    m_dropdown->setOptions(options);
    m_dropdown->setValue(options.value);
}

// select(), treeCurrentChanged() and chooseFromDropdown() all end here, so scope and selectable
// set are checked in one place. With keepPath, the given path becomes the row's hierarchy and the
// one the crumbs show. Without it, the path only fills a missing hierarchy and the crumbs stay
// where they are.
void PropertyRecordPropertyPicker::choose(
    pms::PropertyRecordRow row, std::vector<pms::PropertyRecordBreadcrumb> path, bool keepPath)
{
    if (!scopeHolds() || !canSelect(row))
        return;
    if (row.hierarchy.empty() || keepPath)
        row = row.withHierarchy(std::move(path));
    m_selection = row;
    if (keepPath)
        m_selectionPath = row.hierarchy;
    // Called after m_selection is set, because the dialog's handler reads the selection back to
    // decide whether Confirm is enabled.
    if (onSelected)
        onSelected(row);
    renderChoice();
}

void PropertyRecordPropertyPicker::select(int row)
{
    // currentRowChanged reports -1 when the list has no current row.
    if (row < 0 || row >= int(m_rows.size()) || !scopeHolds())
        return;
    const pms::PropertyRecordRow &chosen = m_rows[std::size_t(row)];
    // One click on a card's check can arrive twice, as a new current row and as a changed item.
    // The second call finds the choice already made and stops.
    if (m_selection && idOf(*m_selection) == idOf(chosen) && !m_selection->hierarchy.empty())
        return;
    std::vector<pms::PropertyRecordBreadcrumb> path = m_browse;
    if (!m_search->text().trimmed().isEmpty() && !chosen.hierarchy.empty())
        path = chosen.hierarchy;
    else
        path.push_back({chosen.property, !isRoom(chosen)});
    // A search result's path is its own; a level's rows stand under the browse path.
    choose(chosen, path, false);
}

void PropertyRecordPropertyPicker::treeCurrentChanged(QTreeWidgetItem *item)
{
    if (m_rendering || !item || ItemKind(item->data(0, kindRole).toInt()) != ItemKind::node)
        return;
    const QString id = item->data(0, idRole).toString();
    if (m_selection && idOf(*m_selection) == id)
        return;
    // Items carry only an id, so the row is searched for in m_rows and then among the children
    // held for each node. It does not matter which node yields it first, as the path is taken from
    // m_nodePaths.
    const auto find = [&](const std::vector<pms::PropertyRecordRow> &rows) -> const pms::PropertyRecordRow * {
        const auto found
            = std::ranges::find_if(rows, [&](const pms::PropertyRecordRow &row) { return idOf(row) == id; });
        return found == rows.end() ? nullptr : &*found;
    };
    const pms::PropertyRecordRow *row = find(m_rows);
    for (auto node = m_nodes.cbegin(); !row && node != m_nodes.cend(); ++node)
        row = find(node->children);
    if (row)
        choose(*row, m_nodePaths.value(id), true);
}

// choose() sets the dropdown's options anew, which would replace the onChanged closure while it is
// still running. The timer is bound to the picker and does not fire once that is gone.
void PropertyRecordPropertyPicker::selectFromDropdown(const QString &id)
{
    // After the dropdown has finished with its pick.
    QTimer::singleShot(0, this, [this, id] { chooseFromDropdown(id); });
}

void PropertyRecordPropertyPicker::chooseFromDropdown(const QString &id)
{
    const auto found = std::ranges::find_if(
        m_dropdownRows, [&](const pms::PropertyRecordRow &row) { return idOf(row) == id; });
    // The choice that renderDropdown() puts first may be missing from m_dropdownRows. It is
    // already selected, so picking it changes nothing.
    if (found == m_dropdownRows.end())
        return;
    // With an empty path the crumbs would fall back to the browsed level, so a row without a
    // hierarchy gets itself as the only step.
    std::vector<pms::PropertyRecordBreadcrumb> path = found->hierarchy;
    if (path.empty())
        path.push_back({found->property, !isRoom(*found)});
    choose(*found, path, true);
}

// Enters a property that may have a level below it, and chooses and confirms one that has none.
void PropertyRecordPropertyPicker::activate(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    // A copy, because select() runs the caller's onSelected before `chosen` is read again.
    const pms::PropertyRecordRow chosen = m_rows[std::size_t(row)];
    if (!canBrowse(chosen)) {
        select(row);
        // select() may refuse the row and leave an older choice standing; the ids are compared so
        // that one is not confirmed in its place.
        if (onChosen && m_selection && idOf(*m_selection) == idOf(chosen))
            onChosen(*m_selection);
        return;
    }
    // Into the property's level; a search result browses from its own place.
    if (!m_search->text().trimmed().isEmpty() && !chosen.hierarchy.empty())
        m_browse = chosen.hierarchy;
    else
        m_browse.push_back({chosen.property, true});
    // The pending search is stopped and the field cleared with its signals blocked, otherwise the
    // emptied text would start a second read of the same level 300 ms later.
    m_debounce->stop();
    const QSignalBlocker blocker(m_search);
    m_search->clear();
    // The choice stays while the user browses on.
    load(false, true);
}

void PropertyRecordPropertyPicker::browseBack()
{
    // To the nearest level above that may be browsed, or the top.
    const std::vector<pms::PropertyRecordBreadcrumb> path = visiblePath();
    // With four steps of which the third cannot be browsed, keep starts at 3, falls to 2 and stops
    // at the second step. The empty path is handled apart because size() - 1 would wrap around.
    std::size_t keep = path.empty() ? 0 : path.size() - 1;
    while (keep > 0 && !path[keep - 1].canNavigate)
        --keep;
    browseTo(keep);
}

// Makes the first `count` steps shown in the crumbs the browsed level, even when they came from a
// choice. Dropping m_selectionPath lets the crumbs follow m_browse again, while m_selection itself
// stays.
void PropertyRecordPropertyPicker::browseTo(std::size_t count)
{
    std::vector<pms::PropertyRecordBreadcrumb> path = visiblePath();
    // A count beyond the path is cut to its length, so resize() can only shorten it and adds no
    // blank steps.
    path.resize(std::min(count, path.size()));
    m_browse = path;
    m_selectionPath.clear();
    m_debounce->stop();
    const QSignalBlocker blocker(m_search);
    m_search->clear();
    load(false, true);
}

int PropertyRecordPropertyPicker::gridStep(int key) const
{
    const int count = int(m_rows.size());
    // -1 leaves the key to the list. The counts differ while placeholders stand in the list or new
    // rows are not drawn yet, and then a row number would not match m_rows.
    if (m_view != View::grid || count == 0 || m_list->count() != count)
        return -1;
    // The cards read as one list in reading order, as a screen reader tells them: Down and Right go
    // to the next card, over the end of a row too, Up and Left to the previous one.
    int step = 0;
    if (key == Qt::Key_Down || key == Qt::Key_Right)
        step = 1;
    else if (key == Qt::Key_Up || key == Qt::Key_Left)
        step = -1;
    else
        return -1;
    const int current = m_list->currentRow();
    // With five cards and the last one current, Down gives 5, which is held at 4. Without a
    // current card, any arrow goes to the first.
    return current < 0 ? 0 : std::clamp(current + step, 0, count - 1);
}

bool PropertyRecordPropertyPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Arrows on the number pad carry KeypadModifier, so it is left out of the test. With
        // Shift, Ctrl or Alt the press goes on to the list as usual.
        if (!(key->modifiers() & ~Qt::KeypadModifier))
            if (const int next = gridStep(key->key()); next >= 0) {
                m_list->setCurrentRow(next);
                return true;
            }
    }
    // The tree is rebuilt only when the width crosses 600, not at each resize.
    if (watched == this && event->type() == QEvent::Resize
        && m_tree->indentation() != (width() >= 600 ? 16 : 8))
        renderTree();
    if (watched == m_list->viewport() && event->type() == QEvent::Resize) {
        const int width = static_cast<QResizeEvent *>(event)->size().width();
        // The cast relies on the delegate the constructor sets before it installs this filter.
        // Another kind of delegate on the list would have to change this line too.
        auto *cards = static_cast<PropertySelectionGridCard *>(m_list->itemDelegate());
        // The view lays its cells out in its width less room for a scroll bar, wrapping a row once
        // its cells reach the last pixel.
        const int room
            = width - 1 - m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
        // For a viewport 617 wide, a scroll bar of 16 and three columns, room is 600 and each cell
        // 200. The lower bound of 1 keeps the cell size valid in a very narrow view.
        const int cell = std::max(1, room / PropertySelectionGridCard::columns(width));
        // Setting the grid size makes the view lay out again, so it is left alone while the cell
        // width is the same.
        if (cell != cards->cellWidth) {
            cards->cellWidth = cell;
            m_list->setGridSize(QSize(cell, PropertySelectionGridCard::cardHeight));
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace properties
