/*
 * Turns rows into multi-row INSERT statements with `?` parameters and adds them to a batch.
 * enqueueBulkInsert takes the first row not yet written as the pattern, gathers the rows after it
 * that have the same columns, and stops at the variable budget or at the first row that differs.
 * Row order is kept, so alternating row shapes give one statement per row. multiRowStatementSizes
 * instead plans row counts for statements that can be prepared once and reused.
 */
#include "core/bulk_insert.h"

#include "core/app_exception.h"

#include <QStringList>

namespace core {

namespace {

QString conflictName(ConflictAlgorithm algorithm)
{
    switch (algorithm) {
    case ConflictAlgorithm::rollback:
        return QStringLiteral("ROLLBACK");
    case ConflictAlgorithm::abort:
        return QStringLiteral("ABORT");
    case ConflictAlgorithm::fail:
        return QStringLiteral("FAIL");
    case ConflictAlgorithm::ignore:
        return QStringLiteral("IGNORE");
    case ConflictAlgorithm::replace:
        return QStringLiteral("REPLACE");
    }
    return {};
}

// Null means the row lacks the column. The pointer refers into the row, so the row must outlive
// its use.
const SqlValue *valueOf(const SqlRow &row, const QString &column, size_t expectedAt)
{
    // Rows built by one routine have their columns in the same places.
    if (expectedAt < row.size() && row[expectedAt].first == column)
        return &row[expectedAt].second;
    for (const auto &[name, value] : row) {
        if (name == column)
            return &value;
    }
    return nullptr;
}

QString insertHead(const QString &table, std::optional<ConflictAlgorithm> conflictAlgorithm)
{
    QString head = QStringLiteral("INSERT");
    if (conflictAlgorithm)
        head += QStringLiteral(" OR ") + conflictName(*conflictAlgorithm);
    return head + QStringLiteral(" INTO ") + quoteSqlIdentifier(table);
}

} // namespace

std::vector<int> multiRowStatementSizes(std::size_t rows, int columns)
{
    std::vector<int> sizes;
    if (columns <= 0 || columns > bulkInsertVariableBudget)
        return sizes;
    int largest = 1;
    // With 10 columns this grows 1, 4, 16, 64 and stops, since 256 rows would need 2560 values;
    // 100 rows are then split as 64, 16, 16, 4.
    while (largest * 4 * columns <= bulkInsertVariableBudget)
        largest *= 4;
    for (int size = largest; size >= 1; size /= 4) {
        for (; rows >= std::size_t(size); rows -= std::size_t(size))
            sizes.push_back(size);
    }
    return sizes;
}

QString parameterTuples(int rows, int columns)
{
    const QString tuple = QLatin1Char('(')
        + QStringList(qsizetype(columns), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
    return QStringList(qsizetype(rows), tuple).join(QLatin1Char(','));
}

void enqueueBulkInsert(SqlBatch &batch, const QString &table, const std::vector<SqlRow> &rows,
    std::optional<ConflictAlgorithm> conflictAlgorithm)
{
    const QString head = insertHead(table, conflictAlgorithm);
    size_t next = 0;
    while (next < rows.size()) {
        const SqlRow &first = rows[next];
        // An empty row has no columns to list, and the division below needs at least one.
        if (first.empty()) {
            batch.add(head + QStringLiteral(" DEFAULT VALUES"));
            ++next;
            continue;
        }
        const size_t columnCount = first.size();
        // Integer division: 7 columns allow 128 rows, 901 columns allow 0. The throw leaves the
        // statements for earlier rows in the batch.
        const size_t rowsPerStatement = size_t(bulkInsertVariableBudget) / columnCount;
        if (rowsPerStatement < 1)
            throw AppException(QStringLiteral("Row exceeds SQLite variable budget"));

        std::vector<SqlValue> arguments;
        arguments.reserve(rowsPerStatement * columnCount);
        for (const auto &[name, value] : first)
            arguments.push_back(value);
        size_t groupSize = 1;
        ++next;
        while (groupSize < rowsPerStatement && next < rows.size() && rows[next].size() == columnCount) {
            const SqlRow &row = rows[next];
            // Pointers are gathered first, so a row that turns out to lack a column adds nothing
            // to the arguments and starts the next statement instead.
            std::vector<const SqlValue *> values;
            values.reserve(columnCount);
            for (size_t column = 0; column < columnCount; ++column) {
                // Values go in the first row's column order: after (a, b), a row (b, a) still
                // joins the group.
                const SqlValue *value = valueOf(row, first[column].first, column);
                if (!value)
                    break;
                values.push_back(value);
            }
            if (values.size() != columnCount)
                break;
            for (const SqlValue *value : values)
                arguments.push_back(*value);
            ++groupSize;
            ++next;
        }

        QStringList columns;
        for (const auto &[name, value] : first)
            columns.append(quoteSqlIdentifier(name));
        const QString values = parameterTuples(int(groupSize), int(columnCount));
        batch.add(head + QStringLiteral(" (") + columns.join(QLatin1Char(',')) + QStringLiteral(") VALUES ")
                + values,
            std::move(arguments));
    }
}

} // namespace core
