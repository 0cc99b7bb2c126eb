#pragma once

#include "config/router/page_context.h"
#include "read_model/rows/pms_property_records.h"

#include <QHash>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace core {
class CraftedDropdownField;
class CraftedModal;
class UserSession;
} // namespace core

namespace properties {

class PropertyRecordLocalProperties;
class PropertyRecordPickerCrumbs;
class PropertyRecordsQuery;

// Where the property picker reads its properties and which it lets the user choose.
struct PropertyRecordPickerSource {
    // When given, the properties listed and searched in place of the read model's; nothing is read.
    std::optional<std::vector<PropertyModel>> localProperties;
    // When given, only these properties can be chosen; the others still list to reach their children.
    std::optional<QSet<QString>> selectableIds;
};

// One property of the workspace chosen three ways at once: level by level as compact cards, in a
// tree whose nodes open in place, or in a searchable dropdown of every level; the search field
// drives the cards, the tree and the dropdown together. Read from the read model in pages of 50
// (99 for the dropdown), or from a list the caller hands it. A card browses into its property on a
// click or Enter unless it is a room; the current card or node is the selection. It follows its host
// page's changes: the read model's rows projected anew are read again in place (the level, the open
// nodes, the choice and the scroll kept), once shown when it is hidden; another account locks it.
// Reads that answer after a newer one, a change of the session's scope or the picker's end are
// dropped.
class PropertyRecordPropertyPicker final : public QWidget {
    Q_OBJECT
public:
    static constexpr int pageSize = 50;
    static constexpr int dropdownPageSize = 99;
    static constexpr int placeholderRows = 6;
    // The most rows one read gives.
    static constexpr int maxReadRows = 100;
    enum class View { list, grid };

    // `session` gives the scope of the reads; `context` the host page's changes and looks.
    PropertyRecordPropertyPicker(PropertyRecordsQuery &query, core::UserSession &session,
        const routing::PageContext &context, QWidget *parent = nullptr,
        PropertyRecordPickerSource source = {});
    ~PropertyRecordPropertyPicker() override;

    const std::optional<pms::PropertyRecordRow> &selection() const { return m_selection; }
    // The selected row with its path from the top.
    std::function<void(const pms::PropertyRecordRow &)> onSelected;
    // Enter or a double click on a room.
    std::function<void(const pms::PropertyRecordRow &)> onChosen;

    View view() const { return m_view; }
    // The tree shows the rows of the level as its roots; the cards browse the level the tree stood on.
    void setView(View view);
    // The choice stays over searches, browsing and reloads unless `keepSelection` is off.
    QCoro::Task<> load(bool append = false, bool keepSelection = true);
    QCoro::Task<> loadDropdown(bool append = false);
    // Opens a tree node in place (its children read once, then in pages), or closes it.
    QCoro::Task<> expand(QString id, bool append = false);
    void retranslate();
    bool canSelect(const pms::PropertyRecordRow &row) const;
    // The label of a dropdown entry: the names of its path joined by " > ".
    static QString dropdownLabel(const pms::PropertyRecordRow &row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Node {
        std::vector<pms::PropertyRecordRow> children;
        bool loaded = false;
        bool loading = false;
        bool hasMore = false;
        std::optional<QString> error;
    };

    // The level's rows; `inPlace`: the rows shown stay until the new ones come, and replace them.
    QCoro::Task<> readLevel(bool append, bool keepSelection, bool inPlace);
    QCoro::Task<> readDropdown(bool append, bool inPlace);
    // The children of an open node read again in place.
    QCoro::Task<> readNodeAgain(QString id);
    // The read model's rows projected anew: everything shown read again in place.
    void readAgain();
    // Another account: nothing of the old workspace stays chosen.
    void lockOut();
    // The read model's rows, or the caller's list filtered alike.
    QCoro::Task<std::vector<pms::PropertyRecordRow>> fetchRows(
        bool browse, int limit, int offset, std::optional<QString> parent, QString search);
    void render();
    // Rebuilds after the event at hand: the tree's and list's own signals must not see their
    // items go.
    void renderLater();
    // The choice's marks, path and dropdown value in place.
    void renderChoice();
    void renderPath();
    void renderTree();
    void renderDropdown();
    void addTreeNode(QTreeWidgetItem *parent, const pms::PropertyRecordRow &row,
        std::vector<pms::PropertyRecordBreadcrumb> path, QSet<QString> ancestors);
    bool canBrowse(const pms::PropertyRecordRow &row) const;
    // While the first rows are read: six rows of bones in the view shown.
    bool placeholders() const;
    std::vector<pms::PropertyRecordBreadcrumb> visiblePath() const;
    void choose(pms::PropertyRecordRow row, std::vector<pms::PropertyRecordBreadcrumb> path, bool keepPath);
    void activate(int row);
    void select(int row);
    // The card a grid arrow key moves to, or -1 to leave the key to the view.
    int gridStep(int key) const;
    void treeCurrentChanged(QTreeWidgetItem *item);
    void browseTo(std::size_t count);
    void browseBack();
    void selectFromDropdown(const QString &id);
    void chooseFromDropdown(const QString &id);
    bool scopeHolds() const;

    PropertyRecordsQuery &m_query;
    core::UserSession &m_session;
    std::shared_ptr<PropertyRecordLocalProperties> m_local;
    std::optional<QSet<QString>> m_selectable;
    QString m_signature;
    QProgressBar *m_progressBar = nullptr;
    QLineEdit *m_search = nullptr;
    core::CraftedDropdownField *m_dropdown = nullptr;
    QToolButton *m_treeButton = nullptr, *m_gridButton = nullptr;
    QPushButton *m_back = nullptr;
    PropertyRecordPickerCrumbs *m_path = nullptr;
    QPushButton *m_dropdownMore = nullptr, *m_dropdownRetry = nullptr;
    QListWidget *m_list = nullptr;
    QTreeWidget *m_tree = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_more = nullptr;
    QTimer *m_debounce = nullptr;
    View m_view = View::grid;
    std::vector<pms::PropertyRecordRow> m_rows;
    // The level shown: its last step is the parent whose children are listed; empty: the top.
    std::vector<pms::PropertyRecordBreadcrumb> m_browse;
    // The path of the last choice or opened node, shown in place of the browse path while set.
    std::vector<pms::PropertyRecordBreadcrumb> m_selectionPath;
    std::optional<pms::PropertyRecordRow> m_selection;
    std::optional<QString> m_error;
    bool m_loading = true;
    bool m_hasMore = false;
    // The tree's nodes by property id, the open ones and each node's path.
    QHash<QString, Node> m_nodes;
    QSet<QString> m_expanded;
    QHash<QString, std::vector<pms::PropertyRecordBreadcrumb>> m_nodePaths;
    std::vector<pms::PropertyRecordRow> m_dropdownRows;
    std::optional<QString> m_dropdownQuery;
    std::optional<QString> m_dropdownError;
    bool m_dropdownLoading = true;
    bool m_dropdownHasMore = false;
    quint64 m_generation = 0, m_dropdownGeneration = 0;
    bool m_rendering = false;
    bool m_renderQueued = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The picker in a modal with Cancel and Choose property; `onChosen` gets the row confirmed while the
// session's scope is still the one the dialog opened in and the row is one that may be chosen.
// It follows the changes of the page `context` belongs to.
core::CraftedModal *showPropertyRecordPropertyDialog(QWidget *from, PropertyRecordsQuery &query,
    core::UserSession &session, const routing::PageContext &context,
    std::function<void(const pms::PropertyRecordRow &)> onChosen, PropertyRecordPickerSource source = {});

} // namespace properties
