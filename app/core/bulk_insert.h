#pragma once

#include "core/sql_batch.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace core {

// What SQLite does when an inserted row collides with a constraint.
enum class ConflictAlgorithm { rollback, abort, fail, ignore, replace };

// Most values bound by one statement (SQLite's historic default limit is 999).
constexpr int bulkInsertVariableBudget = 900;

// The row counts of the multi-row statements that write `rows` rows of `columns` values each,
// largest first: powers of four within the variable budget, so that a few prepared statements
// serve any count. Nothing for a row of more columns than the budget.
std::vector<int> multiRowStatementSizes(std::size_t rows, int columns);
// "(?,…,?),…,(?,…,?)": `rows` tuples of `columns` parameters, numbered in order.
QString parameterTuples(int rows, int columns);

// Adds the rows to the batch as few multi-row INSERT statements: consecutive rows with the same
// columns share a statement, at most 900 values each. Nothing runs until the batch is applied.
// Throws AppException "Row exceeds SQLite variable budget" for a row of more than 900 columns.
void enqueueBulkInsert(SqlBatch &batch, const QString &table, const std::vector<SqlRow> &rows,
    std::optional<ConflictAlgorithm> conflictAlgorithm = std::nullopt);

} // namespace core
