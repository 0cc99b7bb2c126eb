#pragma once

#include "store/http_request.h"
#include "store/statement_cache.h"

#include <QString>
#include <QtGlobal>

#include <vector>

namespace core {
class Database;
}

namespace store {

class HttpJobsQueue;
struct HttpJobTexts;

// SQLite commits the store file and the attached queue file one after the other (the store file
// first), so a kill between the two keeps a row without its queued request. Each recorded request
// is therefore also written as an intent into the store file, in the row's own transaction, and the
// queue file keeps the number of the last intent it holds. At start-up every intent past that
// number is queued again; intents whose transaction has committed in both files are dropped by the
// next write.
class QueueIntentLog {
public:
    // In the store file.
    static QString intentTableName() { return QStringLiteral("StoreQueueIntents"); }
    // In the queue file: one row, the number of the last intent the queue holds.
    static QString markTableName() { return QStringLiteral("HttpJobsIntentMark"); }

    QueueIntentLog(core::Database &db, QString queueSchema, HttpJobsQueue &queue);

    // Creates both tables when missing.
    void migrate();

    // Records the request in the queue and as an intent, in the caller's transaction (which must
    // also hold the row's change). Returns the queue row's id.
    qint64 record(const HttpRequest &request);
    // Records the requests (the text columns of HttpJobsQueue::rowOf) as record does one after the
    // other, in a few multi-row statements and with one mark update at the end.
    void recordAll(const std::vector<HttpJobTexts> &requests);
    // Tells that the transaction of every intent recorded so far has ended (committed or rolled
    // back), so the next writes may drop them.
    void transactionsEnded() { m_ended = m_lastRecorded; }
    // Intents a write drops at most: after a large transaction (a restore of 100,000 records)
    // dropping all of them took the next edit most of a second.
    static constexpr int trimSlice = 1000;
    // Drops the next slice of intents of ended transactions, in the caller's transaction or one of
    // its own; returns whether more are left.
    bool trimEnded();

    // Queues again the requests of intents the queue does not hold, oldest first, then drops every
    // intent. Returns how many were queued again. The queue's half commits before the intents are
    // dropped, so a kill in between only repeats the check.
    int recover();

private:
    // Drops the intents of ended transactions and learns the last number, before a record.
    void prepareRecord();
    qint64 mark();
    void setMark(qint64 value);

    core::Database &m_db;
    QString m_queueSchema;
    HttpJobsQueue &m_queue;
    StatementCache m_statements;
    qint64 m_lastRecorded = 0;
    qint64 m_ended = 0;
    qint64 m_trimmed = 0; // intents up to this number are dropped
    bool m_numbersKnown = false; // m_lastRecorded covers the stored intents and the mark
};

} // namespace store
