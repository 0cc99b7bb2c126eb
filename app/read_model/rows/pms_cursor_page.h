#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

namespace pms {

// One keyset page of a read: its rows in order, the cursor to continue after its last row, and
// whether another row follows.
template<class Row, class Cursor>
struct CursorPage {
    std::vector<Row> items;
    std::optional<Cursor> nextCursor;
    bool hasMore = false;

    static CursorPage empty() { return {}; }

    bool operator==(const CursorPage &) const = default;
};

} // namespace pms
namespace pms::read {

// The rows a keyset page fetches and how many it returns: the statement's limit is the page size
// clamped to [minimum, maximum] plus one, and a page holds at most the requested size, itself
// never more than the maximum, so that a row beyond the clamp is never lost as "no more rows".
struct PageWindow {
    int fetch = 1;
    int size = 1;

    static PageWindow of(int requested, int minimum, int maximum)
    {
        const int clamped = requested < minimum ? minimum : (requested > maximum ? maximum : requested);
        const int size = requested < 1 ? 1 : (requested > maximum ? maximum : requested);
        return PageWindow {clamped + 1, size};
    }
};

// The page of the fetched rows: at most window.size of them, hasMore when more came back, and the
// last kept row's cursor then.
template<class Row, class Cursor, class Rows, class CursorOf>
CursorPage<Row, Cursor> pageOf(Rows rows, int size, CursorOf cursorOf)
{
    CursorPage<Row, Cursor> page;
    page.hasMore = qsizetype(rows.size()) > size;
    if (page.hasMore)
        rows.resize(size);
    page.items = std::move(rows);
    if (page.hasMore && !page.items.empty())
        page.nextCursor = cursorOf(page.items.back());
    return page;
}

} // namespace pms::read
