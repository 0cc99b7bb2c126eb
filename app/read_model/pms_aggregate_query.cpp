/*
 * Sends the repository's heavy reads to one kept worker connection, one after the other, and reads
 * on the caller's connection when no worker may be used. aggregateQuery and aggregateDecoded first
 * wait for a shared readiness answer, then pass the statement to queuedOnWorker, which chains it
 * behind m_aggregateTail. The value or exception travels in an outcome object held by both the
 * queued operation and its caller, so a failure reaches the caller that asked and not the next in
 * line.
 */
#include "core/statement.h"
#include "read_model/aggregate_query_worker.h"
#include "read_model/pms_read_repository.h"
#include "read_model/pms_read_values.h"

#include <exception>

namespace pms {

namespace {

// What a queued worker statement leaves for its caller.
struct QueuedAggregateOutcome {
    std::any value;
    std::exception_ptr error;
};

std::any namedRows(core::Statement &statement)
{
    const int columns = statement.columnCount();
    QStringList names;
    names.reserve(columns);
    for (int c = 0; c < columns; ++c)
        names.append(statement.columnName(c));
    // aggregateQuery casts the std::any back to exactly this vector type, so the two have to
    // change together.
    std::vector<pms::Row> named;
    while (statement.step()) {
        pms::Row row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.insert(names[c], statement.columnValue(c));
        named.push_back(std::move(row));
    }
    return named;
}

// The answer goes into a shared optional because callers just wait on the operation and read the
// answer from there. db is a plain pointer and has to outlive the operation.
QCoro::Task<> answerAggregateReadiness(std::shared_ptr<std::optional<bool>> answer, core::Database *db)
{
    *answer = co_await pms::prepareAggregateWorker(*db);
}

// Waits for the statement before it, whatever became of that one, then runs its own; never throws,
// so that a failed statement does not stop the ones behind it.
QCoro::Task<> runQueuedAggregate(PmsSharedOperation previous, std::shared_ptr<QueuedAggregateOutcome> outcome,
    std::shared_ptr<pms::AggregateWorkerConnection> reader, QString sql, std::vector<core::SqlValue> values,
    pms::AggregateRowsDecoder decode)
{
    try {
        co_await previous.wait();
    } catch (...) {
    }
    try {
        outcome->value
            = co_await pms::queryAggregateWorker(std::move(reader), sql, values, std::move(decode));
    } catch (...) {
        // Kept for queuedOnWorker, which rethrows it to its own caller after the wait.
        outcome->error = std::current_exception();
    }
}

} // namespace

QCoro::Task<bool> PmsReadRepository::aggregateWorkerReady(core::Database &db)
{
    // Callers that arrive while the first check still runs wait for that same check.
    if (!m_aggregateReadiness.isValid())
        m_aggregateReadiness = PmsSharedOperation::start(answerAggregateReadiness(m_aggregateAnswer, &db));
    // Local copies, so nothing after the suspension touches the repository's members.
    const PmsSharedOperation readiness = m_aggregateReadiness;
    const std::shared_ptr<std::optional<bool>> answer = m_aggregateAnswer;
    co_await readiness.wait();
    // An answer that was never written counts as no.
    co_return answer->value_or(false);
}

QCoro::Task<std::any> PmsReadRepository::queuedOnWorker(
    core::Database &db, QString sql, std::vector<core::SqlValue> values, AggregateRowsDecoder decode)
{
    // Bound to the file of the db given first, so later calls have to pass the same database.
    if (!m_aggregateReader)
        m_aggregateReader = std::make_shared<pms::AggregateWorkerConnection>(db.fileName());
    auto outcome = std::make_shared<QueuedAggregateOutcome>();
    // No co_await stands between reading m_aggregateTail and replacing it, so two callers cannot
    // queue behind the same predecessor. Calls A, B, C run as A, then B after A, then C after B.
    const PmsSharedOperation queued = PmsSharedOperation::start(
        runQueuedAggregate(m_aggregateTail, outcome, m_aggregateReader, sql, values, std::move(decode)));
    m_aggregateTail = queued;
    co_await queued.wait();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(outcome->value);
}

QCoro::Task<std::vector<pms::Row>> PmsReadRepository::aggregateQuery(
    core::Database &db, QString sql, std::vector<core::SqlValue> values)
{
    // Named tasks: GCC 12 destroys a temporary awaited in place twice.
    QCoro::Task<bool> ready = aggregateWorkerReady(db);
    if (!co_await std::move(ready))
        co_return pms::selectRows(db, sql, values);
    QCoro::Task<std::any> reading = queuedOnWorker(db, std::move(sql), std::move(values), &namedRows);
    std::any rows = co_await std::move(reading);
    co_return std::any_cast<std::vector<pms::Row>>(std::move(rows));
}

QCoro::Task<std::any> PmsReadRepository::aggregateDecoded(
    core::Database &db, QString sql, std::vector<core::SqlValue> values, AggregateRowsDecoder decode)
{
    QCoro::Task<bool> ready = aggregateWorkerReady(db);
    if (!co_await std::move(ready)) {
        // Here the decoder runs on the caller's thread and connection, so it has to work in both
        // places.
        core::Statement statement = pms::aggregateStatement(db, sql, values);
        co_return decode(statement);
    }
    QCoro::Task<std::any> reading = queuedOnWorker(db, std::move(sql), std::move(values), std::move(decode));
    std::any value = co_await std::move(reading);
    co_return value;
}

} // namespace pms
