#pragma once

#include "core/json_utils.h"
#include "store/http_request.h"
#include "store/statement_cache.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace core {
class Clock;
class Database;
} // namespace core

namespace store {

// One row of HttpJobs, column by column. Text columns may hold NULL (rows restored from older
// quarantine files), which reads as a null QString.
struct HttpJobRow {
    qint64 id = 0;
    qint64 attempts = 1;
    QString body;
    QString encoding;
    // JSON object text.
    QString headers;
    qint64 locked = 0;
    QString requestMethod;
    // Milliseconds since the epoch.
    qint64 updatedAt = 0;
    QString url;
    qint64 createdAt = 0;

    // Every column under its own name, numbers for the integer columns.
    core::OrderedJson toJson() const;

    bool operator==(const HttpJobRow &) const = default;
};

// The text columns of a queued request in UTF-8, as they are bound: made once per request and
// written both as its intent and into the queue.
struct HttpJobTexts {
    QByteArray requestMethod;
    QByteArray url;
    QByteArray encoding;
    QByteArray headers;
    QByteArray body;

    // The row's text columns; a null text becomes empty text.
    static HttpJobTexts of(const HttpJobRow &row);

    bool operator==(const HttpJobTexts &) const = default;
};

// The offline request queue: the HttpJobs table in its own database file, attached to the store's
// connection so that a local row and its request are written in one transaction.
class HttpJobsQueue {
public:
    static QString tableName() { return QStringLiteral("HttpJobs"); }
    // One row at most: the user the queued requests were made for.
    static QString ownerTableName() { return QStringLiteral("HttpJobsOwner"); }
    static QString sentTableName() { return QStringLiteral("HttpJobsSent"); }
    // "POST", "PUT", "DELETE", "PATCH": only these are recorded.
    static const QStringList &pushMethods();
    // A request whose path starts with one of these is never recorded.
    static const QStringList &ignoredPaths();
    // An answer with one of these statuses leaves the request queued; any other answer removes it.
    static const std::vector<int> &reattemptStatusCodes();
    static bool isReattemptStatus(int status);
    static bool shouldRecord(const HttpRequest &request);
    // The headers column's JSON object text, without any Authorization header.
    static QString headersText(const HttpHeaders &headers);
    // The text columns the request is recorded with (method in upper case, the fully encoded URL,
    // the encoding's name, headersText and the decoded body); the other columns keep their defaults.
    static HttpJobRow rowOf(const HttpRequest &request);

    // The queue table lives in the attached schema of that name (a plain identifier).
    HttpJobsQueue(core::Database &db, QString schema, const core::Clock &clock);

    // Creates HttpJobs and HttpJobsOwner when missing and adds created_at to a table that lacks it;
    // removed rows are then zeroed only on pages their removal writes anyway.
    void migrate();

    // The user whose requests are queued, if one is recorded.
    std::optional<QString> ownerId();
    // Replaces the recorded owner; std::nullopt clears it. Runs in the caller's transaction when
    // there is one.
    void setOwnerId(const std::optional<QString> &userId);

    // Records the request (without any Authorization header) and returns its row id. An identical
    // request already queued (same body, encoding, method and URL) is re-recorded instead: attempts
    // + 1, updated_at now. Runs in the caller's transaction when there is one.
    qint64 record(const HttpRequest &request, bool locked);
    // The same, for the text columns of a row made by rowOf.
    qint64 recordRow(const HttpJobRow &row, bool locked);
    qint64 recordTexts(const HttpJobTexts &texts, bool locked);
    // Records the requests as recordTexts does one after the other, with the clock read once: the
    // same rows, in a few statements (the identical requests queued found together, the new rows
    // inserted many at a time).
    void recordAllTexts(const std::vector<HttpJobTexts> &requests, bool locked);

    // Every row, oldest first (by created_at, then id).
    std::vector<HttpJobRow> rows();
    // The same, of one method (compared without case).
    std::vector<HttpJobRow> rowsWithMethod(const QString &method);
    // Every row, oldest first, without its body and headers (null texts): what names the requests.
    std::vector<HttpJobRow> rowsWithoutBodies();
    // Up to `limit` rows without bodies whose id is above `afterId`, by id: a listing read a slice at
    // a time. Nothing when one of them has a created_at that is not an integer, which only SQL's own
    // order places (rowsWithoutBodies lists those).
    std::optional<std::vector<HttpJobRow>> rowsWithoutBodiesAfter(qint64 afterId, std::size_t limit);
    // Puts rows in the queue's order, oldest first (created_at, then id), created_at being integers.
    static void sortOldestFirst(std::vector<HttpJobRow> &rows);
    qint64 count();
    // Whether a request of the method and URL is queued.
    bool contains(const QString &method, const QUrl &url);
    // Whether the row with the id is queued.
    bool containsRow(qint64 id);
    // Whether a row was deleted.
    bool remove(qint64 id);
    // Deletes the rows with these ids together, so either all of them go or none; ids without a row
    // are passed over. Returns how many rows were deleted.
    qint64 removeAll(const std::vector<qint64> &ids);
    // Uploaded rows are marked in a table of their own, committed at once (outside a caller's
    // transaction), so that a crash never sends again what the backend took; removeMarkedSent
    // deletes the marked rows together (a sync run's end, the next open after a crash). Until then
    // they stay queued as they were. Returns how many rows were removed.
    void markSent(const std::vector<qint64> &ids);
    qint64 removeMarkedSent();
    // The removal of removeMarkedSent once a whole queue went up, for a worker the connection is
    // lent to inside a transaction (commitOnWorker): when every queued row is marked and no trigger
    // is on the queue, the queue and its marks are emptied at once (every page of both freed, longer
    // than a frame on a large queue) and the count of removed rows returned; nothing otherwise, and
    // nothing written. It prepares statements of its own: the queue's cached ones belong to the
    // connection's thread.
    std::function<std::optional<qint64>()> wholeSentQueueRemoval();
    void setLocked(qint64 id, bool locked);

    // What changes with every write to the queue's file: each commit through this connection or any
    // other (the file's data version), the rows this connection changed in a transaction still open,
    // and each schema change. Nothing when the file's version cannot be read.
    struct ChangeMark {
        qint64 connectionChanges = 0;
        // Grows with every change seen, for the life of the process.
        quint64 fileVersion = 0;
        qint64 schemaVersion = 0;

        bool operator==(const ChangeMark &) const = default;
    };
    // The mark of a listing whose transaction has just ended, taken before any other statement reads
    // the queue: it stands for the queue as the listing saw it, not for commits made since by others.
    std::optional<ChangeMark> listingMark();
    // The mark of the queue as it is now, other connections' commits included; a listing whose
    // listingMark equals it still holds the queue's rows.
    std::optional<ChangeMark> currentMark();

    // The request a row stands for. An unknown encoding reads as UTF-8, header text that is not a
    // JSON object as no headers; an Authorization header is dropped, the client adds the current one.
    static HttpRequest toRequest(const HttpJobRow &row);

private:
    QString table() const;
    // Every row, or those of one method; bodies and headers only when asked for.
    std::vector<HttpJobRow> selectRows(const std::optional<QString> &method, bool withBodies = true);
    // The file's data version in a count of the queue's own: SQLite's belongs to the pager of the
    // attached file and starts again when the file is attached anew, so a mark could repeat.
    std::optional<quint64> fileVersion();
    // Starts a read of the queue's file, which brings in other connections' commits.
    qint64 readSchemaVersion();
    QString ownerTable() const;
    // The queue's ids that are not among these (sorted and distinct), while they are fewer than half
    // as many; nothing once they are more.
    std::optional<std::vector<qint64>> unlistedIfFew(const std::vector<qint64> &sortedIds);
    // Whether a trigger fires on the queue's table.
    bool hasTriggers();

    core::Database &m_db;
    QString m_schema;
    const core::Clock &m_clock;
    StatementCache m_statements;
    // The statements of recordTexts, which runs once per write.
    QString m_findEqualSql;
    QString m_bumpSql;
    QString m_insertSql;
    // SQLite's data version last read, with the connection's attach generation then.
    std::optional<std::pair<quint64, quint32>> m_seenVersion;
    quint64 m_fileVersion = 0;
};

} // namespace store
