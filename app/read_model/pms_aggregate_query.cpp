#include "read_model/aggregate_query_worker.h"
#include "read_model/pms_read_repository.h"

#include <exception>

namespace pms {

namespace {

// What a queued worker statement leaves for its caller.
struct QueuedAggregateOutcome {
    std::vector<pms::Row> rows;
    std::exception_ptr error;
};

QCoro::Task<> answerAggregateReadiness(std::shared_ptr<std::optional<bool>> answer, core::Database *db)
{
    *answer = co_await pms::prepareAggregateWorker(*db);
}

// Waits for the statement before it, whatever became of that one, then runs its own; never throws,
// so that a failed statement does not stop the ones behind it.
QCoro::Task<> runQueuedAggregate(PmsSharedOperation previous, std::shared_ptr<QueuedAggregateOutcome> outcome,
    std::shared_ptr<pms::AggregateWorkerConnection> reader, QString sql, std::vector<core::SqlValue> values)
{
    try {
        co_await previous.wait();
    } catch (...) {
    }
    try {
        const std::vector<store::LocalRow> rows
            = co_await pms::queryAggregateWorker(std::move(reader), sql, values);
        outcome->rows.reserve(rows.size());
        for (const store::LocalRow &row : rows) {
            pms::Row named;
            for (const auto &[column, value] : row)
                named.insert(column, value);
            outcome->rows.push_back(std::move(named));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
}

} // namespace

QCoro::Task<std::vector<pms::Row>> PmsReadRepository::aggregateQuery(
    core::Database &db, QString sql, std::vector<core::SqlValue> values)
{
    if (!m_aggregateReadiness.isValid())
        m_aggregateReadiness = PmsSharedOperation::start(answerAggregateReadiness(m_aggregateAnswer, &db));
    const PmsSharedOperation readiness = m_aggregateReadiness;
    const std::shared_ptr<std::optional<bool>> answer = m_aggregateAnswer;
    co_await readiness.wait();
    if (!answer->value_or(false))
        co_return pms::selectRows(db, sql, values);

    if (!m_aggregateReader)
        m_aggregateReader = std::make_shared<pms::AggregateWorkerConnection>(db.fileName());
    auto outcome = std::make_shared<QueuedAggregateOutcome>();
    const PmsSharedOperation queued = PmsSharedOperation::start(
        runQueuedAggregate(m_aggregateTail, outcome, m_aggregateReader, sql, values));
    m_aggregateTail = queued;
    co_await queued.wait();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(outcome->rows);
}

} // namespace pms
