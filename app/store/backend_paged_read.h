#pragma once

#include "core/json_utils.h"
#include "store/backend_table_query.h"

#include <qcoro/qcorotask.h>

namespace store {

class ReceiveProgress;

// Rows per page of a paged read.
inline constexpr int rowsPerPage = 1000;

// Every row the query matches, read page by page (limit and offset) until a page comes back short.
// The query should order by a unique column so that pages neither overlap nor skip rows. Throws
// when any page fails or is not a list, so a caller never takes a partial read for the whole. Each
// page's rows are counted in `progress` (when given) under the query's table.
QCoro::Task<core::OrderedJson> fetchAllPages(
    TableQuery query, ReceiveProgress *progress = nullptr, int pageSize = rowsPerPage);

} // namespace store
