/*
 * Reads property rows for three views of the picker: the level being browsed, a flat dropdown list
 * and the children of an opened tree node. Each of these reads takes a copy of the alive flag and
 * a generation number before it waits, and compares both afterwards, so an answer overtaken by a
 * newer read is dropped. Level and dropdown count their generations apart; node reads borrow the
 * level's, so a new level read also discards node answers still on the way. An in-place read
 * leaves the shown rows and the loading state alone until its answer arrives.
 */
#include "features/properties/presentation/pages/records/property_record_property_picker.h"

#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/presentation/pages/records/property_record_actions.h"
#include "features/properties/presentation/pages/records/property_record_local_properties.h"

#include <QLineEdit>

#include <algorithm>

// The picker's reads: its level, its dropdown across every level and a tree node's children.

namespace properties {

namespace {

QString readRowId(const pms::PropertyRecordRow &row)
{
    return row.property.propertyId.value_or(QString());
}

} // namespace

// With a caller's own list in m_local the rows come from there and the query is not asked.
// Otherwise the query gets the owner and user ids of the session as they are at this moment.
QCoro::Task<std::vector<pms::PropertyRecordRow>> PropertyRecordPropertyPicker::fetchRows(
    bool browse, int limit, int offset, std::optional<QString> parent, QString search)
{
    if (m_local)
        co_return co_await PropertyRecordLocalProperties::rows(
            m_local, browse, limit, offset, std::move(parent), std::move(search), m_selectable);
    const PropertyRecordScope scope = PropertyRecordScope::of(m_session);
    co_return co_await m_query.getRecordProperties(browse, scope.isLandlord, limit, offset, scope.ownerId,
        std::move(parent), std::move(search), scope.userId);
}

QCoro::Task<> PropertyRecordPropertyPicker::load(bool append, bool keepSelection)
{
    return readLevel(append, keepSelection, false);
}

QCoro::Task<> PropertyRecordPropertyPicker::loadDropdown(bool append)
{
    return readDropdown(append, false);
}

// Starts both reads without waiting for them. A QCoro task runs at once up to its first
// suspension, and dropping the returned task does not cancel it.
void PropertyRecordPropertyPicker::readAgain()
{
    readLevel(false, true, true);
    readDropdown(false, true);
}

QCoro::Task<> PropertyRecordPropertyPicker::readLevel(bool append, bool keepSelection, bool inPlace)
{
    const std::shared_ptr<bool> alive = m_alive;
    const QString search = m_search->text().trimmed();
    // A changed search text starts the dropdown read as well. That read stores the text in
    // m_dropdownQuery before it first waits, so the next level read with the same text does not
    // start it again.
    if (!inPlace && m_dropdownQuery != search)
        loadDropdown();
    const quint64 generation = ++m_generation;
    // As many rows as are shown, within what one read gives.
    const int limit = inPlace ? std::clamp(int(m_rows.size()), pageSize, maxReadRows - 1) : pageSize;
    if (!inPlace) {
        m_loading = true;
        m_error.reset();
        // Raising the generation makes node reads under way stale, and they return without
        // clearing their own flag. An append keeps m_nodes, and a node left loading would make
        // expand refuse it from then on.
        for (Node &node : m_nodes)
            node.loading = false;
        if (!append) {
            m_rows.clear();
            m_selectionPath.clear();
            m_nodes.clear();
            m_expanded.clear();
            if (!keepSelection)
                m_selection.reset();
        }
        renderLater();
    }
    const PropertyRecordScope scope = PropertyRecordScope::of(m_session);
    std::vector<pms::PropertyRecordRow> rows;
    std::optional<QString> failure;
    try {
        // Thrown inside the try, so changed access ends as the level's error text like a failed
        // query does.
        if (scope.signature != m_signature)
            throw PropertyRecordStateError(QStringLiteral("Your property access changed."));
        std::optional<QString> parent;
        if (!m_browse.empty())
            parent = m_browse.back().property.propertyId;
        auto read = fetchRows(true, limit + 1, append ? int(m_rows.size()) : 0,
            search.isEmpty() ? parent : std::nullopt, search);
        rows = co_await std::move(read);
    } catch (...) {
        failure = propertyRecordError(std::current_exception());
    }
    // The alive flag comes first: m_generation may be read only while the picker still exists.
    if (!*alive || generation != m_generation)
        co_return;
    // A read again that fails leaves the rows shown; the next change or a Retry reads them.
    if (inPlace && failure && !m_rows.empty())
        co_return;
    m_loading = false;
    if (failure) {
        m_error = failure;
    } else {
        m_error.reset();
        // The read asked for limit + 1 rows. With a limit of 20, an answer of 21 means more exist
        // and the last row is cut off; 20 or fewer is the end.
        m_hasMore = int(rows.size()) > limit;
        if (m_hasMore)
            rows.resize(std::size_t(limit));
        if (inPlace) {
            m_rows = std::move(rows);
            // The choice names its property as it reads now.
            if (m_selection) {
                const auto found = std::ranges::find_if(m_rows, [&](const pms::PropertyRecordRow &row) {
                    return readRowId(row) == readRowId(*m_selection);
                });
                if (found != m_rows.end())
                    m_selection->property = found->property;
            }
            // The ids are copied out first, so the loop does not depend on m_expanded staying
            // unchanged while it starts the node reads.
            for (const QString &id : QStringList(m_expanded.cbegin(), m_expanded.cend()))
                readNodeAgain(id);
        } else {
            m_rows.insert(m_rows.end(), rows.begin(), rows.end());
        }
    }
    renderLater();
}

QCoro::Task<> PropertyRecordPropertyPicker::readDropdown(bool append, bool inPlace)
{
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 generation = ++m_dropdownGeneration;
    const QString search = m_search->text().trimmed();
    m_dropdownQuery = search;
    if (!inPlace) {
        m_dropdownLoading = true;
        m_dropdownError.reset();
        if (!append)
            m_dropdownRows.clear();
        renderLater();
    }
    const PropertyRecordScope scope = PropertyRecordScope::of(m_session);
    std::vector<pms::PropertyRecordRow> rows;
    std::optional<QString> failure;
    // Asked after each wait inside the try, before the answer is used.
    const auto current = [&] { return *alive && generation == m_dropdownGeneration && scopeHolds(); };
    try {
        auto read = fetchRows(
            false, dropdownPageSize + 1, append ? int(m_dropdownRows.size()) : 0, std::nullopt, search);
        rows = co_await std::move(read);
        if (!current())
            co_return;
        // The caller's list carries its paths.
        if (!m_local) {
            QStringList ids;
            // Paths are asked for the rows that will be shown; the extra row that tells of more is
            // left out.
            for (std::size_t i = 0; i < rows.size() && int(i) < dropdownPageSize; ++i)
                ids << readRowId(rows[i]);
            auto paths
                = m_query.getRecordPropertyHierarchies(scope.isLandlord, scope.ownerId, ids, scope.userId);
            const QHash<QString, std::vector<pms::PropertyRecordBreadcrumb>> found
                = co_await std::move(paths);
            if (!current())
                co_return;
            // A row with no path, or an empty one, stays as it was read.
            for (pms::PropertyRecordRow &row : rows)
                if (const auto path = found.constFind(readRowId(row)); path != found.cend() && !path->empty())
                    row = row.withHierarchy(*path);
        }
    } catch (...) {
        failure = propertyRecordError(std::current_exception());
    }
    if (!*alive || generation != m_dropdownGeneration)
        co_return;
    if (inPlace && failure && !m_dropdownRows.empty())
        co_return;
    m_dropdownLoading = false;
    if (failure) {
        m_dropdownError = failure;
    } else {
        m_dropdownError.reset();
        m_dropdownHasMore = int(rows.size()) > dropdownPageSize;
        if (m_dropdownHasMore)
            rows.resize(dropdownPageSize);
        // The old rows stay until this point, so the list does not go blank while an in-place read
        // is under way.
        if (inPlace)
            m_dropdownRows.clear();
        m_dropdownRows.insert(m_dropdownRows.end(), rows.begin(), rows.end());
    }
    renderLater();
}

// Refreshes the children of one open node. It takes the generation without raising it, so several
// nodes can be read side by side. A node that is loading or has not been loaded yet is left to
// expand, and a failure keeps the children as they were.
QCoro::Task<> PropertyRecordPropertyPicker::readNodeAgain(QString id)
{
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 generation = m_generation;
    const auto node = m_nodes.constFind(id);
    if (node == m_nodes.cend() || node->loading || !node->loaded)
        co_return;
    // The upper bound is maxReadRows - 1 because one more row is asked for, which brings the
    // request to maxReadRows at most.
    const int limit = std::clamp(int(node->children.size()), pageSize, maxReadRows - 1);
    std::vector<pms::PropertyRecordRow> rows;
    try {
        auto read = fetchRows(true, limit + 1, 0, id, QString());
        rows = co_await std::move(read);
    } catch (...) {
        co_return;
    }
    if (!*alive || generation != m_generation || !scopeHolds() || !m_expanded.contains(id))
        co_return;
    // Looked up again by id, since an iterator or reference from before the wait may dangle once
    // m_nodes has changed.
    Node &now = m_nodes[id];
    now.hasMore = int(rows.size()) > limit;
    if (now.hasMore)
        rows.resize(std::size_t(limit));
    now.children = std::move(rows);
    now.error.reset();
    renderLater();
}

// Closes an open node, opens a closed one or, with append, reads the next children of an open one.
// Closing needs no read, and the children stay in m_nodes.
QCoro::Task<> PropertyRecordPropertyPicker::expand(QString id, bool append)
{
    const std::shared_ptr<bool> alive = m_alive;
    Node &node = m_nodes[id];
    if (node.loading)
        co_return;
    if (!append && m_expanded.contains(id)) {
        // Closed: the path stands on its parent again.
        m_expanded.remove(id);
        std::vector<pms::PropertyRecordBreadcrumb> path = m_nodePaths.value(id);
        if (!path.empty())
            path.pop_back();
        m_selectionPath = path;
        renderLater();
        co_return;
    }
    const quint64 generation = m_generation;
    m_expanded.insert(id);
    node.loading = true;
    node.error.reset();
    renderLater();
    if (!scopeHolds())
        co_return;
    std::vector<pms::PropertyRecordRow> rows;
    std::optional<QString> failure;
    try {
        auto read = fetchRows(true, pageSize + 1, append ? int(node.children.size()) : 0, id, QString());
        rows = co_await std::move(read);
    } catch (...) {
        failure = propertyRecordError(std::current_exception());
    }
    if (!*alive || generation != m_generation || !scopeHolds())
        co_return;
    Node &now = m_nodes[id];
    now.loading = false;
    if (failure) {
        now.error = failure;
    } else {
        now.hasMore = int(rows.size()) > pageSize;
        if (now.hasMore)
            rows.resize(pageSize);
        if (!append)
            now.children.clear();
        now.children.insert(now.children.end(), rows.begin(), rows.end());
        // Set on success alone; readNodeAgain skips a node without it.
        now.loaded = true;
        // The path moves to the node once its children are there, so a failed opening leaves it
        // where it was.
        m_selectionPath = m_nodePaths.value(id);
    }
    renderLater();
}

} // namespace properties
