/*
 * Lets the user pick several properties from a hierarchy, shown as a check-box tree or as cards of
 * one level, and hands the chosen ids to a callback. Two item models read one shared selection, so
 * a tick made in one view shows in the other. A tick goes from the view to its model, then to the
 * dialog, which changes the selection in a coroutine. m_busy holds off further actions while such
 * work runs, and after each wait the code checks that the dialog still exists. refresh() then
 * brings controls and views in line with the state.
 */
#include "features/properties/presentation/widgets/shared/multi_property_selection_dialog.h"

#include "config/router/page_context.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/flow_layout.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/widgets/shared/property_hierarchy_select_tile.h"
#include "features/properties/presentation/widgets/shared/property_search_field.h"
#include "features/properties/presentation/widgets/shared/property_selection_dialog.h"
#include "features/properties/presentation/widgets/shared/property_selection_grid_card.h"
#include "i18n/translations.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace properties {

namespace {

QString pickerText(const char *key)
{
    return SlangUtils::tr(QString::fromLatin1(key));
}

} // namespace

MultiPropertyTreeModel::MultiPropertyTreeModel(MultiPropertySelection &selection, QObject *parent)
    : QAbstractItemModel(parent), m_selection(selection)
{
}

// Swapping between flat list and tree changes every row and parent at once, hence a full model
// reset. The reset also makes a tree view forget which rows were open, so callers reopen them
// where needed. An empty vector means a list without rows, while nullopt brings the tree back.
void MultiPropertyTreeModel::setFlat(std::optional<std::vector<int>> nodes)
{
    beginResetModel();
    m_flat = std::move(nodes);
    endResetModel();
}

// Has no visible effect while a flat list is set, because rowsUnder() looks at m_flat first; the
// root then counts once the tree returns.
void MultiPropertyTreeModel::setRoot(int node)
{
    beginResetModel();
    m_root = node;
    endResetModel();
}

// Undoes the plus one of index(). With three nodes the ids 1 to 3 give nodes 0 to 2; id 0 and
// anything above 3 count as no row, so an index that outlived its nodes cannot reach past the
// selection.
int MultiPropertyTreeModel::nodeOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == 0 || index.internalId() > quintptr(m_selection.size()))
        return -1;
    return int(index.internalId() - 1);
}

QString MultiPropertyTreeModel::idOf(const QModelIndex &index) const
{
    const int node = nodeOf(index);
    return node < 0 ? QString() : m_selection.idOf(node);
}

// The one place that decides what is listed where; index() and rowCount() both use it and so
// agree. It returns a reference, which is why "no rows" is the member m_none and not a temporary.
const std::vector<int> &MultiPropertyTreeModel::rowsUnder(int node) const
{
    // Entries of a flat list have no rows below them, even when the property has children.
    if (m_flat)
        return node < 0 ? *m_flat : m_none;
    if (node < 0)
        return m_root < 0 ? m_selection.rootNodes() : m_selection.childNodes(m_root);
    return m_selection.childNodes(node);
}

QModelIndex MultiPropertyTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const std::vector<int> &rows = rowsUnder(nodeOf(parent));
    if (row < 0 || size_t(row) >= rows.size() || column != 0)
        return {};
    // The plus one keeps node 0 apart from id 0, which nodeOf() reads as no row.
    return createIndex(row, column, quintptr(rows[size_t(row)]) + 1);
}

// Has to mirror rowsUnder(): children of m_root are top rows there, so they report no parent here.
// With root 5, node 7 directly under 5 gets an invalid parent, while node 9 under 7 gets the index
// of 7.
QModelIndex MultiPropertyTreeModel::parent(const QModelIndex &child) const
{
    const int node = nodeOf(child);
    if (m_flat || node < 0)
        return {};
    const int parent = m_selection.parentNode(node);
    if (parent < 0 || parent == m_root)
        return {};
    // The row must be the parent's position in the list that index() reads, or the view would hold
    // two different indexes for the same node.
    return createIndex(m_selection.rowOf(parent), 0, quintptr(parent) + 1);
}

int MultiPropertyTreeModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention for tree models, children hang on column 0 alone.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(rowsUnder(nodeOf(parent)).size());
}

QVariant MultiPropertyTreeModel::data(const QModelIndex &index, int role) const
{
    const int node = nodeOf(index);
    if (node < 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return m_selection.nameOf(node);
    case PropertyHierarchySelectTile::typeRole:
        return m_selection.typeOf(node);
    case PropertyHierarchySelectTile::childCountRole:
        return int(m_selection.childNodes(node).size());
    // With whole subtrees a node is checked once isWhole() holds, otherwise as soon as it is
    // selected itself. If that fails, the count decides: 2 selected gives a partial check, 0 an
    // empty box.
    case Qt::CheckStateRole: {
        if (m_whole ? m_selection.isWhole(node) : m_selection.isSelected(node))
            return Qt::Checked;
        return m_selection.selectedCount(node) > 0 ? Qt::PartiallyChecked : Qt::Unchecked;
    }
    default:
        return {};
    }
}

// The value is ignored, since a tick is a request to toggle and the selection works out the new
// state. True means the request was passed on, not that it is finished. No dataChanged is sent;
// the dialog's refresh() repaints the viewports instead.
bool MultiPropertyTreeModel::setData(const QModelIndex &index, const QVariant &, int role)
{
    const int node = nodeOf(index);
    if (role != Qt::CheckStateRole || node < 0 || !onToggle)
        return false;
    onToggle(node);
    return true;
}

Qt::ItemFlags MultiPropertyTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

// The content is built before its frame, so the frame's texts are read from content->m_options;
// options itself has been moved from by then. Confirm starts disabled and is switched on by
// refresh() once something is chosen.
MultiPropertySelectionDialog *MultiPropertySelectionDialog::open(
    QWidget *parent, std::vector<Property> candidates, Options options)
{
    auto *content = new MultiPropertySelectionDialog(std::move(candidates), std::move(options));
    QPointer<MultiPropertySelectionDialog> self(content);
    auto *dialog = PropertySelectionDialog::open(parent,
        {.content = content,
            .onConfirm =
                [self] {
                    // Asked again at the click, because the button shows the state of the last
                    // refresh() and the scope may have changed since.
                    if (!self || self->m_busy || self->m_outOfScope || !self->validScope()
                        || !self->m_selection.hasSelection())
                        return;
                    if (self->m_options.onConfirm)
                        self->m_options.onConfirm(self->m_selection.selectedIds());
                },
            .description = content->m_options.description,
            .confirmLabel = content->m_options.confirmLabel,
            .canConfirm = false});
    dialog->setObjectName(QStringLiteral("multiPropertyPicker"));
    content->m_dialog = dialog;
    // Earlier refreshes found m_dialog null and skipped the confirm button, for instance if
    // prepare() finished within the constructor. This one sets it.
    content->refresh();
    return content;
}

core::CraftedDialog *MultiPropertySelectionDialog::dialog() const
{
    return m_dialog;
}

MultiPropertySelectionDialog::MultiPropertySelectionDialog(std::vector<Property> candidates, Options options)
    : m_options(std::move(options))
{
    setObjectName(QStringLiteral("multiPropertyPickerContent"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("propertyPickerSearch"));
    layout->addWidget(
        new PropertySearchField(m_search, {.hintText = pickerText("propertySearchHint")}, this));

    auto *toolbar = new QHBoxLayout;
    m_selectAll = new QPushButton(this);
    m_selectAll->setObjectName(QStringLiteral("property-picker-select-all"));
    m_selectAll->setFlat(true);
    toolbar->addWidget(m_selectAll);
    m_expand = new QToolButton(this);
    m_expand->setObjectName(QStringLiteral("property-picker-expand-all"));
    m_expand->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolbar->addWidget(m_expand);
    toolbar->addStretch();
    // Builds one of the two view switches. Its text is a single icon glyph, so the translated name
    // goes into the tool tip and the accessible name. Which one is checked is left to refresh().
    const auto viewButton = [&](const char *name, char32_t icon, const char *key) {
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setMinimumSize(36, 36);
        QFont iconFont(core::KitIcon::family());
        iconFont.setPixelSize(20);
        button->setFont(iconFont);
        button->setText(QString::fromUcs4(&icon, 1));
        button->setToolTip(pickerText(key));
        button->setAccessibleName(button->toolTip());
        toolbar->addWidget(button);
        return button;
    };
    m_listButton = viewButton("property-picker-view-list", 0xe97a, "hierarchyView"); // account tree
    m_gridButton = viewButton("property-picker-view-grid", 0xe9b0, "gridView"); // grid view
    layout->addLayout(toolbar);

    // Back, home and the path to the level the cards show.
    m_crumbBar = new QWidget(this);
    m_crumbBar->setObjectName(QStringLiteral("property-picker-breadcrumbs"));
    // A long path wraps onto further lines instead of squeezing its steps.
    m_crumbRow = new core::FlowLayout(m_crumbBar, 2, 2, false);
    m_crumbRow->setContentsMargins(0, 0, 0, 0);
    QSizePolicy crumbPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    crumbPolicy.setHeightForWidth(true);
    m_crumbBar->setSizePolicy(crumbPolicy);
    m_crumbBar->hide();
    layout->addWidget(m_crumbBar);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("propertyPickerError"));
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_error);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("propertyPickerCount"));
    layout->addWidget(m_count);

    m_model = new MultiPropertyTreeModel(m_selection, this);
    m_model->setWholeSubtrees(m_options.wholeSubtrees);
    // The returned task is dropped and the coroutine runs on by itself, which is why toggle()
    // guards itself with a QPointer.
    m_model->onToggle = [this](int node) { toggle(node); };
    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("propertyPickerTree"));
    m_view->setAccessibleName(pickerText("selectProperties"));
    {
        // The rows paint their own current look; the branch margin beside them stays plain.
        QPalette plain = m_view->palette();
        plain.setColor(QPalette::Highlight, Qt::transparent);
        m_view->setPalette(plain);
    }
    m_view->setHeaderHidden(true);
    // Lets the tree measure one row and use that height for the rest, so the delegate must give
    // every row the same height.
    m_view->setUniformRowHeights(true);
    m_view->setItemDelegate(new PropertyHierarchySelectTile(m_view));
    m_view->setIndentation(20);
    m_view->setModel(m_model);
    // Opening a row puts the path on it; closing one puts it on the row above.
    connect(m_view, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (m_busy || m_expandingAll || !validScope())
            return;
        m_focus = m_model->nodeOf(index);
        rebuildCrumbs();
    });
    connect(m_view, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (m_busy || m_expandingAll || !validScope())
            return;
        const int node = m_model->nodeOf(index);
        // Closing a top-level property gives -1 here, so nothing counts as acted on last.
        m_focus = node < 0 ? -1 : m_selection.parentNode(node);
        rebuildCrumbs();
    });
    m_gridModel = new MultiPropertyTreeModel(m_selection, this);
    m_gridModel->setWholeSubtrees(m_options.wholeSubtrees);
    m_gridModel->onToggle = [this](int node) { toggle(node); };
    // The card model stays flat throughout, as a list view shows one level. It starts empty and
    // gets its rows from showLevel() or a search.
    m_gridModel->setFlat(std::vector<int>());
    m_gridView = new QListView(this);
    m_gridView->setObjectName(QStringLiteral("property-picker-grid-body"));
    m_gridView->setAccessibleName(pickerText("selectProperties"));
    m_gridView->setViewMode(QListView::IconMode);
    m_gridView->setMovement(QListView::Static);
    m_gridView->setResizeMode(QListView::Adjust);
    m_gridView->setWrapping(true);
    m_gridView->setUniformItemSizes(true);
    m_gridView->setSpacing(0);
    m_gridView->setFrameShape(QFrame::NoFrame);
    m_gridCards = new PropertySelectionGridCard(m_gridView);
    m_gridCards->onViewChildren = [this](const QModelIndex &index) {
        // After the click, as the cards it was made on go.
        QTimer::singleShot(0, this, [this, node = m_gridModel->nodeOf(index)] { browseTo(node); });
    };
    m_gridView->setItemDelegate(m_gridCards);
    m_gridView->setModel(m_gridModel);
    // The cell width depends on the viewport's width, so eventFilter() watches its resizes.
    // m_gridCards is already set, as the filter uses it.
    m_gridView->viewport()->installEventFilter(this);
    // The lists scroll inside the body's fixed height with bars of their own; the dialog's bar
    // would follow the hidden one of the two.
    for (QAbstractScrollArea *list : std::initializer_list<QAbstractScrollArea *> {m_view, m_gridView})
        list->setProperty("kitModalWatched", true);
    m_body = new QStackedWidget(this);
    m_body->addWidget(m_view);
    m_body->addWidget(m_gridView);
    m_body->setMinimumHeight(96);
    layout->addWidget(m_body, 1);
    // Only the flag is set: m_busy is still true and setGrid() would refuse. showLevel() brings up
    // the right page when prepare() is done.
    m_grid = m_options.grid;

    m_searchDebounce.setSingleShot(true);
    // The wait is the same each time (a coarse timer comes up to 15 ms early or late).
    m_searchDebounce.setTimerType(Qt::PreciseTimer);
    m_searchDebounce.setInterval(searchDebounceMs);
    // Each change restarts the wait. Keys at 0, 100 and 200 ms lead to one search, at about 500
    // ms.
    connect(m_search, &QLineEdit::textChanged, this, [this] { m_searchDebounce.start(); });
    connect(&m_searchDebounce, &QTimer::timeout, this, [this] { applySearch(); });
    connect(m_selectAll, &QPushButton::clicked, this, [this] { toggleAll(); });
    connect(m_listButton, &QToolButton::clicked, this, [this] { setGrid(false); });
    connect(m_gridButton, &QToolButton::clicked, this, [this] { setGrid(true); });
    // From the cards this also switches to the tree, since cards have no rows to open. A flat
    // result list has none either, so the click is ignored there.
    connect(m_expand, &QToolButton::clicked, this, [this] {
        if (m_busy || m_model->isFlat() || !validScope())
            return;
        m_expanded = !m_expanded;
        setGrid(false);
        expandTree(m_expanded);
        refresh();
    });
    if (m_options.page)
        m_options.page->keepCurrent(this, {}, [this](const routing::PageChange &) { scopeChanged(); });
    // Comes last because the coroutine starts running inside this call and may reach showLevel(),
    // which uses the widgets and models made above.
    prepare(std::move(candidates));
}

// Handed to the selection's longer work. The callback holds a QPointer, so it can still be asked
// after the dialog is destroyed and then answers false before touching any member.
MultiPropertySelection::KeepGoing MultiPropertySelectionDialog::keepGoing()
{
    QPointer<MultiPropertySelectionDialog> self(this);
    return [self] { return self && self->validScope(); };
}

// While m_expandingAll is set, the expanded and collapsed handlers return early.
void MultiPropertySelectionDialog::expandTree(bool all)
{
    // Opening or closing every row leaves the path where it was.
    m_expandingAll = true;
    if (all)
        m_view->expandAll();
    else
        m_view->collapseAll();
    m_expandingAll = false;
}

// Asks for visibility relative to the dialog, so the text is also returned while the dialog itself
// is not on screen.
QString MultiPropertySelectionDialog::errorText() const
{
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}

// A one-way step: m_outOfScope is not set back, so a scope that becomes valid again does not
// revive this picker. The flag comes first because rebuildCrumbs() and refresh() read it to hide
// the path and switch the controls off.
void MultiPropertySelectionDialog::scopeChanged()
{
    if (validScope())
        return;
    // Another account's properties must not be chosen through this one's picker.
    m_outOfScope = true;
    m_selection.clear();
    m_searchDebounce.stop();
    m_model->setFlat(std::vector<int>());
    m_gridModel->setFlat(std::vector<int>());
    m_browse = -1;
    m_focus = -1;
    rebuildCrumbs();
    // prepare() and applySearch() return without clearing m_busy when their work is cut short, so
    // it is cleared here. The controls stay off through m_outOfScope.
    m_busy = false;
    m_error->setText(pickerText("pickerScopeChanged"));
    m_error->show();
    refresh();
}

// m_busy is true from construction until this is through, so no tick, search or view change can
// meet a half-built hierarchy.
QCoro::Task<> MultiPropertySelectionDialog::prepare(std::vector<Property> candidates)
{
    QPointer<MultiPropertySelectionDialog> self(this);
    auto ready = m_selection.prepare(std::move(candidates), m_options.initialSelection, keepGoing());
    const bool done = co_await std::move(ready);
    // Tests self before anything else, as the dialog may have been closed during the wait; no
    // member may be touched then.
    if (!self || !done)
        co_return;
    m_busy = false;
    // The model was a tree before too; what counts is the reset. The nodes came in without row
    // signals, and this makes the view read them.
    m_model->setFlat(std::nullopt);
    showLevel();
}

std::optional<QString> MultiPropertySelectionDialog::browsedId() const
{
    return m_browse < 0 ? std::nullopt : std::optional(m_selection.idOf(m_browse));
}

// Runs one tick from start to end: it sets m_busy, shows that, waits for the selection, then
// clears it. A second tick meanwhile returns at the first check. If the scope changed during the
// wait, scopeChanged() has already set m_focus to -1 and the closing refresh() leaves the controls
// off.
QCoro::Task<> MultiPropertySelectionDialog::toggle(int node)
{
    if (m_busy || !validScope())
        co_return;
    m_focus = node;
    QPointer<MultiPropertySelectionDialog> self(this);
    m_busy = true;
    refresh();
    auto toggled = m_options.wholeSubtrees ? m_selection.toggleWhole(node, keepGoing())
                                           : m_selection.toggle(node, keepGoing());
    co_await std::move(toggled);
    if (!self)
        co_return;
    m_busy = false;
    // Needs m_busy cleared first, because crumbs are made enabled or disabled according to it.
    rebuildCrumbs();
    refresh();
}

// Same sequence as toggle(), but no single node was acted on, so m_focus and the path stay as they
// are.
QCoro::Task<> MultiPropertySelectionDialog::toggleAll()
{
    if (m_busy || !validScope())
        co_return;
    QPointer<MultiPropertySelectionDialog> self(this);
    m_busy = true;
    refresh();
    auto toggled = m_selection.toggleAll(keepGoing());
    co_await std::move(toggled);
    if (!self)
        co_return;
    m_busy = false;
    refresh();
}

// Text of nothing but spaces counts as empty and brings back the tree and the browsed level.
// Otherwise both models get the same matches, so switching views keeps the result.
QCoro::Task<> MultiPropertySelectionDialog::applySearch()
{
    if (m_busy || !validScope())
        co_return;
    const QString text = m_search->text().trimmed();
    if (text.isEmpty()) {
        m_model->setFlat(std::nullopt);
        // The reset closed all rows, and showLevel() reopens them only when the root changes.
        if (m_expanded)
            expandTree(true);
        showLevel();
        co_return;
    }
    QPointer<MultiPropertySelectionDialog> self(this);
    m_busy = true;
    refresh();
    auto searching = m_selection.search(text, keepGoing());
    std::optional<std::vector<int>> matches = co_await std::move(searching);
    // No value means the search was cut short. An empty list is a real answer and leaves both
    // views without rows.
    if (!self || !matches)
        co_return;
    m_busy = false;
    m_model->setFlat(*matches);
    m_gridModel->setFlat(std::move(*matches));
    refresh();
    // Typed while it looked, with the wait already over: the newer text now.
    if (m_search->text().trimmed() != text && !m_searchDebounce.isActive())
        applySearch();
}

// Leaves any search and shows the children of a node, or the top level for -1. The search text has
// to be gone before showLevel(), which loads a level only when the field is empty.
void MultiPropertySelectionDialog::browseTo(int node)
{
    if (m_busy || !validScope())
        return;
    m_searchDebounce.stop();
    {
        // Without the blocker, clearing the field would start the debounce again.
        const QSignalBlocker quiet(m_search);
        m_search->clear();
    }
    m_model->setFlat(std::nullopt);
    m_browse = node;
    m_focus = node;
    showLevel();
    m_gridView->scrollToTop();
    m_view->scrollToTop();
}

void MultiPropertySelectionDialog::setGrid(bool grid)
{
    // A click on the view already shown has unchecked its button, so refresh() runs even when
    // nothing changes and checks it again.
    if (m_busy || !validScope() || grid == m_grid) {
        refresh();
        return;
    }
    m_grid = grid;
    // The node acted on last is listed among its siblings, or opened when it holds others.
    if (grid && m_focus >= 0)
        m_browse = m_selection.childNodes(m_focus).empty() ? m_selection.parentNode(m_focus) : m_focus;
    showLevel();
}

// Brings both models to m_browse, whichever view is showing, then turns to the right page. While
// there is search text the matches stay and only the page changes.
void MultiPropertySelectionDialog::showLevel()
{
    if (m_outOfScope)
        return refresh();
    if (m_search->text().trimmed().isEmpty()) {
        m_gridModel->setFlat(m_browse < 0 ? m_selection.rootNodes() : m_selection.childNodes(m_browse));
        // Setting the same root again would reset the model and close the rows the user opened.
        if (m_model->root() != m_browse) {
            m_model->setRoot(m_browse);
            if (m_expanded)
                expandTree(true);
        }
    }
    m_body->setCurrentWidget(m_grid ? static_cast<QWidget *>(m_gridView) : m_view);
    rebuildCrumbs();
    refresh();
}

// Builds the whole bar anew from m_focus and m_browse, so it has to be called after either
// changes.
void MultiPropertySelectionDialog::rebuildCrumbs()
{
    while (QLayoutItem *item = m_crumbRow->takeAt(0)) {
        // The crumb clicked may be the one asking: it goes once its click is over.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item but not its widget, so the two are freed separately.
        delete item;
    }
    // The path leads to the property acted on last; back leaves the level shown.
    const int end = m_focus >= 0 ? m_focus : m_browse;
    const int level = m_browse >= 0 ? m_browse : m_focus;
    m_crumbBar->setVisible(end >= 0 && !m_outOfScope);
    if (end < 0)
        return;
    const bool usable = !m_busy && validScope();
    QFont iconFont(core::KitIcon::family());
    iconFont.setPixelSize(18);
    const auto iconButton = [&](const char *name, char32_t icon, const char *key, int target) {
        auto *button = new QToolButton(m_crumbBar);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoRaise(true);
        button->setFont(iconFont);
        button->setText(QString::fromUcs4(&icon, 1));
        button->setToolTip(pickerText(key));
        button->setAccessibleName(button->toolTip());
        button->setEnabled(usable);
        connect(button, &QToolButton::clicked, this, [this, target] { browseTo(target); });
        m_crumbRow->addWidget(button);
    };
    iconButton("property-picker-back", 0xe5c4, "back", m_selection.parentNode(level)); // arrow back
    iconButton("property-picker-home", 0xe88a, "all", -1); // home
    std::vector<int> path;
    // Climbs from the end to the top and is read backwards below: 9, 7, 3 becomes 3 › 7 › 9. The
    // limit of 64 ends the loop even if parent links ran in a circle; a deeper path loses its
    // topmost steps.
    for (int at = end; at >= 0 && path.size() < 64; at = m_selection.parentNode(at))
        path.push_back(at);
    for (auto it = path.crbegin(); it != path.crend(); ++it) {
        const int node = *it;
        auto *chevron = new QLabel(QStringLiteral("›"), m_crumbBar);
        m_crumbRow->addWidget(chevron);
        auto *crumb = new QPushButton(m_selection.nameOf(node), m_crumbBar);
        crumb->setObjectName(QStringLiteral("property-picker-crumb-") + m_selection.idOf(node));
        crumb->setFlat(true);
        crumb->setAccessibleName(crumb->text());
        crumb->setEnabled(usable);
        // A crumb without properties inside lists it among its siblings.
        const int target = m_selection.childNodes(node).empty() ? m_selection.parentNode(node) : node;
        connect(crumb, &QPushButton::clicked, this, [this, target] { browseTo(target); });
        m_crumbRow->addWidget(crumb);
    }
}

bool MultiPropertySelectionDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_gridView->viewport() && event->type() == QEvent::Resize) {
        // The list lays its cells out within its width less the scroll bar's, shown or not, and
        // wraps a cell that reaches the last pixel.
        QScrollBar *bar = m_gridView->verticalScrollBar();
        const int barRoom = bar->isVisibleTo(m_gridView)
            ? 0
            : m_gridView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
        // For a 600 pixel viewport and a hidden bar of 15 this gives 584; with three columns each
        // cell is 194 wide, and 3 × 194 = 582 fits. When the bar appears the viewport shrinks to
        // 585 and the result is 584 again, so the cells keep their width.
        const int width = static_cast<QResizeEvent *>(event)->size().width() - barRoom - 1;
        const int cell = std::max(1, width / PropertySelectionGridCard::columns(width));
        // setGridSize() lays the list out anew, so it is called only for a changed width.
        if (cell != m_gridCards->cellWidth) {
            m_gridCards->cellWidth = cell;
            m_gridView->setGridSize(QSize(cell, PropertySelectionGridCard::cardHeight));
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Derives the look of the controls from the current state and changes none of that state, so it
// can be called at any point, also before the frame exists.
void MultiPropertySelectionDialog::refresh()
{
    const bool any = m_selection.hasSelection();
    const bool usable = !m_busy && validScope() && !m_outOfScope;
    m_selectAll->setText(pickerText(any ? "deselectAll" : "selectAll"));
    m_selectAll->setAccessibleName(m_selectAll->text());
    m_selectAll->setEnabled(usable);
    m_expand->setText(pickerText(m_expanded ? "collapse" : "expand"));
    m_expand->setAccessibleName(m_expand->text());
    m_expand->setEnabled(usable && !m_model->isFlat());
    // Once there are nodes the field stays enabled during work, because disabling it would take
    // the keyboard focus from someone typing.
    m_search->setEnabled(validScope() && !m_outOfScope && (!m_busy || m_selection.size() > 0));
    // The lists are not switched off while busy; toggle() and browseTo() turn such clicks away
    // themselves.
    m_view->setEnabled(validScope() && !m_outOfScope);
    m_gridView->setEnabled(validScope() && !m_outOfScope);
    m_listButton->setChecked(!m_grid);
    m_gridButton->setChecked(m_grid);
    m_listButton->setEnabled(usable);
    m_gridButton->setEnabled(usable);
    m_crumbBar->setEnabled(usable);
    // Check states change without a signal from the models, so both viewports are repainted by
    // hand.
    m_gridView->viewport()->update();
    m_count->setText(SlangUtils::tr(QStringLiteral("pickerSelectedCount"),
        {QString::number(m_outOfScope ? 0 : qsizetype(m_selection.selectedTotal()))}));
    m_count->setAccessibleName(m_count->text());
    m_view->viewport()->update();
    if (m_dialog && m_dialog->confirmButton())
        m_dialog->confirmButton()->setEnabled(usable && any);
}

} // namespace properties
