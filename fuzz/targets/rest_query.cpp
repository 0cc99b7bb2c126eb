// The stand-in backend's reading of a REST query string, and the filters it builds run on rows.

#include "rest_query.h"
#include "fuzz_input.h"
#include "http_message.h"
#include "table_catalog.h"

#include <QUrlQuery>

// The first byte picks a table from the catalog and the rest is parsed as a query string against
// it. The resulting filters, order and selection then run over three rows made from that table's
// columns. An HttpError is an accepted refusal of the query, while an exception of another type
// leaves the function and ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::vector<backend::TableInfo> &tables = backend::allTables();
    // The modulo keeps the index in range, which needs a catalog with at least one table.
    const backend::TableInfo &table = tables[data[0] % tables.size()];
    const QUrlQuery query(fuzz::text(data + 1, size - 1));
    (void)backend::parseInList(fuzz::text(data + 1, size - 1));
    try {
        const backend::RestQuery parsed
            = backend::parseRestQuery(table, query.queryItems(QUrl::FullyDecoded));
        std::vector<backend::Json> rows;
        // Row 0 holds strings, row 1 the number 12.5 (1 * 12.5) and row 2 nulls, so filters and
        // sorting meet three value types in each column.
        for (int i = 0; i < 3; ++i) {
            backend::Json row = backend::Json::object();
            for (const QString &column : table.columns) {
                if (i == 0)
                    row[column.toStdString()] = column.toStdString() + "-a";
                else if (i == 1)
                    row[column.toStdString()] = i * 12.5;
                else
                    row[column.toStdString()] = nullptr;
            }
            rows.push_back(std::move(row));
        }
        // The match result is dropped, so rows the filters reject are still sorted and projected
        // below.
        for (const backend::Json &row : rows)
            (void)backend::rowMatches(row, parsed.filters);
        backend::sortRows(rows, parsed.order);
        for (const backend::Json &row : rows)
            (void)backend::projectRow(row, table, parsed.select);
    } catch (const backend::HttpError &) {
    }
    return 0;
}

extern "C" const char *const *tavenorFuzzDictionary()
{
    static const char *const words[]
        = {"=eq.", "=neq.", "=gt.", "=gte.", "=lt.", "=lte.", "=in.(", ")", "=is.null", "=is.true", "=like.",
            "=ilike.", "=not.", "*", "&", "order=", ".desc", ".asc", ".nullsfirst", ".nullslast",
            "limit=", "offset=", "select=", "on_conflict=", "%2C", "%22", "property_id", "user_id", nullptr};
    return words;
}
