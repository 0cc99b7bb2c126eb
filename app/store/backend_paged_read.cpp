/*
 * Reads a query page by page into one list, each page awaited before the next is requested. 2000
 * rows at 1000 a page take three requests, the last one empty.
 */
#include "store/backend_paged_read.h"

#include "store/receive_progress.h"

#include <stdexcept>

namespace store {

QCoro::Task<core::OrderedJson> fetchAllPages(TableQuery query, ReceiveProgress *progress, int pageSize)
{
    // With 0 the offset would never advance and the loop never end.
    if (pageSize < 1)
        pageSize = 1;
    core::OrderedJson rows = core::OrderedJson::array();
    for (int offset = 0;; offset += pageSize) {
        const core::OrderedJson page = co_await query.limit(pageSize).offset(offset).fetch();
        if (!page.is_array())
            throw std::runtime_error("A page of rows is not a list.");
        for (const core::OrderedJson &row : page)
            rows.push_back(row);
        if (progress)
            progress->addRows(query.table(), qsizetype(page.size()));
        if (qsizetype(page.size()) < pageSize)
            break;
    }
    co_return rows;
}

} // namespace store
