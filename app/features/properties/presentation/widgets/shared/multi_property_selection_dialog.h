#pragma once

#include "features/properties/presentation/widgets/shared/multi_property_selection.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QListView;
class QStackedWidget;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeView;

namespace core {
class CraftedDialog;
class FlowLayout;
} // namespace core

namespace routing {
class PageContext;
}

namespace properties {

class PropertySelectionGridCard;

// The properties of a MultiPropertySelection as a tree with a check box per row (partly checked
// while only some below are chosen), or, while searching, the matches as a flat list. A row's
// internal id is its node's number plus one.
class MultiPropertyTreeModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit MultiPropertyTreeModel(MultiPropertySelection &selection, QObject *parent = nullptr);
    // Chosen only with the whole subtree, partly otherwise.
    void setWholeSubtrees(bool whole) { m_whole = whole; }

    // The nodes of a search, or of one level, flat; none: the tree.
    void setFlat(std::optional<std::vector<int>> nodes);
    // The node whose children are the top rows of the tree; -1: the roots.
    void setRoot(int node);
    int root() const { return m_root; }
    bool isFlat() const { return m_flat.has_value(); }
    // -1 for no row.
    int nodeOf(const QModelIndex &index) const;
    QString idOf(const QModelIndex &index) const;
    // Asked to toggle a row; the picker runs the toggle and repaints.
    std::function<void(int node)> onToggle;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex & = {}) const override { return 1; }
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    // The rows below a node (-1: the top rows).
    const std::vector<int> &rowsUnder(int node) const;

    MultiPropertySelection &m_selection;
    std::optional<std::vector<int>> m_flat;
    const std::vector<int> m_none;
    int m_root = -1;
    bool m_whole = false;
};

// The picker of several properties out of the whole hierarchy: a search that waits 300 ms, select
// or clear everything, expand or collapse the tree, a check per property that takes its subtree
// along. Confirm hands back the chosen ids in the order they were chosen.
class MultiPropertySelectionDialog final : public QWidget {
    Q_OBJECT
public:
    static constexpr int searchDebounceMs = 300;

    struct Options {
        std::optional<QString> description;
        std::optional<QString> confirmLabel;
        std::optional<QSet<QString>> initialSelection;
        // Start on the compact cards of one level instead of the tree.
        bool grid = false;
        // A property shows chosen only with everything below it (partly otherwise), and a tick
        // takes its whole subtree.
        bool wholeSubtrees = false;
        std::function<void(QStringList ids)> onConfirm;
        // The host page's context: told through it of a change of the signed-in account or
        // workspace; with isScopeValid false afterwards the picker empties itself, says so and
        // confirms nothing any more.
        const routing::PageContext *page = nullptr;
        std::function<bool()> isScopeValid;
    };

    // Opens the picker over `parent`'s window; it closes on Cancel or after onConfirm.
    static MultiPropertySelectionDialog *open(
        QWidget *parent, std::vector<Property> candidates, Options options);

    MultiPropertySelection &selection() { return m_selection; }
    QTreeView *view() const { return m_view; }
    QListView *gridView() const { return m_gridView; }
    bool showsGrid() const { return m_grid; }
    // The property whose children the cards list; none: the top level.
    std::optional<QString> browsedId() const;
    bool isBusy() const { return m_busy; }
    // The frame it shows in; it says `closed` after a confirmation's answer or a cancel.
    core::CraftedDialog *dialog() const;
    // The message above the count ("Your property access changed. …"), empty while none.
    QString errorText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MultiPropertySelectionDialog(std::vector<Property> candidates, Options options);
    QCoro::Task<> prepare(std::vector<Property> candidates);
    QCoro::Task<> toggle(int node);
    QCoro::Task<> toggleAll();
    QCoro::Task<> applySearch();
    void refresh();
    bool validScope() const { return !m_options.isScopeValid || m_options.isScopeValid(); }
    void scopeChanged();
    // -1: the top level.
    void browseTo(int node);
    void setGrid(bool grid);
    void showLevel();
    void rebuildCrumbs();
    void expandTree(bool all);
    // Whether the picker still runs: open and in its scope.
    MultiPropertySelection::KeepGoing keepGoing();

    Options m_options;
    MultiPropertySelection m_selection;
    MultiPropertyTreeModel *m_model = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_selectAll = nullptr;
    QToolButton *m_expand = nullptr;
    QTreeView *m_view = nullptr;
    MultiPropertyTreeModel *m_gridModel = nullptr;
    QListView *m_gridView = nullptr;
    PropertySelectionGridCard *m_gridCards = nullptr;
    QStackedWidget *m_body = nullptr;
    QToolButton *m_listButton = nullptr;
    QToolButton *m_gridButton = nullptr;
    QWidget *m_crumbBar = nullptr;
    core::FlowLayout *m_crumbRow = nullptr;
    // The node whose children the cards list, and the one acted on last; -1 for none.
    int m_browse = -1;
    int m_focus = -1;
    bool m_grid = false;
    QLabel *m_error = nullptr;
    QLabel *m_count = nullptr;
    QPointer<core::CraftedDialog> m_dialog;
    QTimer m_searchDebounce;
    bool m_busy = true;
    bool m_expanded = false;
    bool m_expandingAll = false;
    bool m_outOfScope = false; // for the rest of the picker's life
};

} // namespace properties
