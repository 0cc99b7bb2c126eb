/*
 * Stores a numbered copy of queued requests in the main database, next to a mark in the queue
 * schema that holds the highest number queued. record() and recordAll() follow one course: open a
 * savepoint unless a transaction is running, trim old intents, number and insert the new ones, add
 * them to the queue, then move the mark. m_lastRecorded, m_ended and m_trimmed follow that
 * numbering in memory, and transactionsEnded() frees numbers for trimming. recover() queues
 * whatever lies above the mark and sets the counters afresh. Both tables must exist, through
 * migrate(), before the other methods run.
 */
#include "store/queue_intent_log.h"

#include "core/bulk_insert.h"
#include "core/database.h"
#include "core/logger.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "store/http_jobs_queue.h"

#include <algorithm>
#include <optional>

namespace store {

namespace {

// The intent columns are the queue's own, so an intent reads back through the queue's row form.
HttpJobRow intentRow(const core::Statement &select)
{
    // Columns are read by position, so their order has to match the SELECT in recover(). A NULL
    // body becomes an empty string.
    HttpJobRow row;
    row.id = select.columnInt64(0);
    row.requestMethod = select.columnText(1);
    row.url = select.columnText(2);
    row.encoding = select.columnText(3);
    row.headers = select.columnText(4);
    row.body = select.columnOptionalText(5).value_or(QString());
    return row;
}

} // namespace

QueueIntentLog::QueueIntentLog(core::Database &db, QString queueSchema, HttpJobsQueue &queue)
    : m_db(db), m_queueSchema(std::move(queueSchema)), m_queue(queue), m_statements(db)
{
    // The schema name is put into the SQL text itself, since an identifier cannot be a bound
    // parameter, so it has to be a plain one.
    core::requirePlainSqlIdentifier(m_queueSchema);
}

void QueueIntentLog::migrate()
{
    m_statements.clear();
    // Makes the next record read the highest number from the tables again instead of relying on
    // the one in memory.
    m_numbersKnown = false;
    core::Savepoint savepoint(m_db, QStringLiteral("queue_intent_migrate"));
    m_db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS main.\"%1\" (id INTEGER PRIMARY KEY, "
                             "request_method TEXT NOT NULL, url TEXT NOT NULL, encoding TEXT NOT NULL, "
                             "headers TEXT NOT NULL, body TEXT)")
                  .arg(intentTableName()));
    m_db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1.\"%2\" (last_intent INTEGER NOT NULL)")
                  .arg(m_queueSchema, markTableName()));
    savepoint.release();
}

qint64 QueueIntentLog::mark()
{
    StatementCache::Loan select = m_statements.use(
        QStringLiteral("SELECT max(last_intent) FROM %1.\"%2\"").arg(m_queueSchema, markTableName()));
    // max() over an empty table still gives one row, holding NULL, so a queue without a mark
    // counts as 0 and every intent numbered from 1 lies above it.
    return select->step() ? select->columnOptionalInt64(0).value_or(0) : 0;
}

void QueueIntentLog::setMark(qint64 value)
{
    // The table holds one row once the first mark is set.
    StatementCache::Loan update = m_statements.use(
        QStringLiteral("UPDATE %1.\"%2\" SET last_intent = ?").arg(m_queueSchema, markTableName()));
    update->bindAll(value);
    update->exec();
    // SQLite counts a matched row as changed even when the value stays the same, so zero changes
    // means the table is still empty and the row has to be inserted.
    if (m_db.changes() > 0)
        return;
    StatementCache::Loan insert = m_statements.use(
        QStringLiteral("INSERT INTO %1.\"%2\" (last_intent) VALUES (?)").arg(m_queueSchema, markTableName()));
    insert->bindAll(value);
    insert->exec();
}

bool QueueIntentLog::trimEnded()
{
    // m_trimmed < id <= m_ended is the range that may go; intents above m_ended may belong to a
    // transaction that is still open.
    if (m_ended <= m_trimmed)
        return false;
    qint64 upTo = m_ended;
    {
        // The last of the next slice of intents of ended transactions, when there are more.
        StatementCache::Loan last = m_statements.use(
            QStringLiteral("SELECT id FROM main.\"%1\" WHERE id > ? AND id <= ? ORDER BY id LIMIT 1 OFFSET ?")
                .arg(intentTableName()));
        // An offset of trimSlice - 1 finds the slice's last id. With ids 1 to 2500 ended and none
        // trimmed, the first call deletes up to 1000 and the second up to 2000; the third finds no
        // row at that offset, keeps upTo at 2500 and returns false.
        last->bindAll(m_trimmed, m_ended, qint64(trimSlice - 1));
        if (last->step())
            upTo = last->columnInt64(0);
    }
    StatementCache::Loan trim
        = m_statements.use(QStringLiteral("DELETE FROM main.\"%1\" WHERE id <= ?").arg(intentTableName()));
    trim->bindAll(upTo);
    trim->exec();
    m_trimmed = upTo;
    return m_ended > m_trimmed;
}

void QueueIntentLog::prepareRecord()
{
    (void)trimEnded();
    // The tables are read once; afterwards m_lastRecorded alone carries the numbering.
    if (!m_numbersKnown) {
        StatementCache::Loan last
            = m_statements.use(QStringLiteral("SELECT max(id) FROM main.\"%1\"").arg(intentTableName()));
        const qint64 lastIntent = last->step() ? last->columnOptionalInt64(0).value_or(0) : 0;
        // Any of the three can be the highest. With the intents trimmed away and the mark at 40,
        // the next number is 41; numbering from 1 again would put new intents below the mark,
        // where recover() passes over them.
        m_lastRecorded = std::max({lastIntent, mark(), m_lastRecorded});
        m_numbersKnown = true;
    }
}

namespace {

// Has to equal the number of columns in intentInsertSql() and of the parameters bindIntent()
// fills, because recordAll() works out parameter positions from it.
constexpr int intentColumns = 6;

// The insert of that many intents.
QString intentInsertSql(int rows = 1)
{
    return QStringLiteral(
        "INSERT INTO main.\"%1\" (id, request_method, url, encoding, headers, body) VALUES %2")
        .arg(QueueIntentLog::intentTableName(), core::parameterTuples(rows, intentColumns));
}

// Binds the intent to the parameters after `before`.
void bindIntent(core::Statement &insert, int before, qint64 number, const HttpJobTexts &texts)
{
    // SQLite numbers parameters from 1. In a multi-row insert the second row has `before` = 6 and
    // fills parameters 7 to 12.
    insert.bind(before + 1, number);
    insert.bindUtf8Text(before + 2, texts.requestMethod);
    insert.bindUtf8Text(before + 3, texts.url);
    insert.bindUtf8Text(before + 4, texts.encoding);
    insert.bindUtf8Text(before + 5, texts.headers);
    insert.bindUtf8Text(before + 6, texts.body);
}

} // namespace

qint64 QueueIntentLog::record(const HttpRequest &request)
{
    // The caller's transaction holds the row's change as well, and rolls all of it back when this
    // throws; a savepoint of its own is only needed outside one.
    std::optional<core::Savepoint> savepoint;
    if (!m_db.inTransaction())
        savepoint.emplace(m_db, QStringLiteral("queue_intent_record"));
    prepareRecord();
    // Explicit numbers, above every intent and mark so far (also those of rolled-back writes): after
    // a trim the rowid alone could fall back below the queue's mark.
    const qint64 number = m_lastRecorded + 1;

    // The intent and the queue row are written from the same texts, so both hold the same request.
    const HttpJobTexts texts = HttpJobTexts::of(HttpJobsQueue::rowOf(request));
    StatementCache::Loan insert = m_statements.use(intentInsertSql());
    bindIntent(*insert, 0, number, texts);
    insert->exec();

    // This id is the queue row's own and is unrelated to the intent number.
    const qint64 id = m_queue.recordTexts(texts, false);
    setMark(number);
    if (savepoint)
        savepoint->release();
    // Moved on only after all writes went through, so a throw above leaves the counter as it was.
    m_lastRecorded = number;
    return id;
}

void QueueIntentLog::recordAll(const std::vector<HttpJobTexts> &requests)
{
    if (requests.empty())
        return;
    std::optional<core::Savepoint> savepoint;
    if (!m_db.inTransaction())
        savepoint.emplace(m_db, QStringLiteral("queue_intent_record"));
    prepareRecord();
    // Within one transaction only the last mark is ever seen, so one update does for all.
    qint64 number = m_lastRecorded;
    std::size_t next = 0;
    // The sizes have to add up to requests.size(), since `next` runs through the requests across
    // the statements.
    for (const int size : core::multiRowStatementSizes(requests.size(), intentColumns)) {
        StatementCache::Loan insert = m_statements.use(intentInsertSql(size));
        for (int row = 0; row < size; ++row)
            bindIntent(*insert, row * intentColumns, ++number, requests[next++]);
        insert->exec();
    }
    m_queue.recordAllTexts(requests, false);
    setMark(number);
    if (savepoint)
        savepoint->release();
    m_lastRecorded = number;
}

int QueueIntentLog::recover()
{
    m_statements.clear();
    int requeued = 0;
    {
        core::Savepoint queueHalf(m_db, QStringLiteral("queue_intent_recover"));
        // With the mark at 12 and intents 10 to 15 stored, 13, 14 and 15 are queued again and the
        // mark moves to 15, in one savepoint. Running it once more would then find nothing above
        // the mark.
        const qint64 covered = mark();
        core::Statement select
            = m_db.prepare(QStringLiteral("SELECT id, request_method, url, encoding, headers, body "
                                          "FROM main.\"%1\" WHERE id > ? ORDER BY id")
                               .arg(intentTableName()));
        select.bindAll(covered);
        qint64 last = covered;
        while (select.step()) {
            const HttpJobRow row = intentRow(select);
            (void)m_queue.record(HttpJobsQueue::toRequest(row), false);
            last = row.id;
            ++requeued;
        }
        // Ends the read before the savepoint is released and the table it reads from is emptied.
        select = core::Statement();
        if (last != covered)
            setMark(last);
        queueHalf.release();
    }
    m_db.exec(QStringLiteral("DELETE FROM main.\"%1\"").arg(intentTableName()));
    // With the intents gone, the mark is the highest number in use. Setting all three counters to
    // it leaves nothing to trim and lets the next record continue at mark + 1.
    m_lastRecorded = mark();
    m_ended = m_lastRecorded;
    m_trimmed = m_ended;
    m_numbersKnown = true;
    if (requeued > 0)
        core::Logger::log(
            QStringLiteral("Queued again %1 backend request(s) of a write cut off before it ended")
                .arg(requeued),
            core::LogLevel::warning);
    return requeued;
}

} // namespace store
