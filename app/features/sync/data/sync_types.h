#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace store {

// The outcome of one sync run; made only through success(), failure(), unanswered() and stopped().
class SyncResult {
public:
    static SyncResult success(QString message) { return SyncResult(true, std::move(message)); }
    static SyncResult failure(QString message) { return SyncResult(false, std::move(message)); }
    // A failure because the backend could not be reached: nothing was sent.
    static SyncResult unanswered(QString message)
    {
        SyncResult result(false, std::move(message));
        result.m_unanswered = true;
        return result;
    }

    // The user stopped the run between two batches: what went up left the queue, the rest stays.
    static SyncResult stopped(QString message)
    {
        SyncResult result(false, std::move(message));
        result.m_stopped = true;
        return result;
    }

    bool isSuccess() const { return m_success; }
    bool isUnanswered() const { return m_unanswered; }
    bool isStopped() const { return m_stopped; }
    const QString &message() const { return m_message; }
    // "SUCCESS: …" or "FAILURE: …"
    QString toString() const;

private:
    SyncResult(bool success, QString message) : m_success(success), m_message(std::move(message)) { }

    bool m_success;
    bool m_unanswered = false;
    bool m_stopped = false;
    QString m_message;
};

// A queued request in serialised form: exactly "method", "url", "headers" and "body".
struct SerializedRequest {
    QString method;
    QString url;
    std::map<QString, QString> headers;
    QString body;

    bool operator==(const SerializedRequest &) const = default;
};

// One queued request as the run sees it.
struct SyncOperation {
    qint64 queueId = 0;
    // In a run's own batch (SyncRun::queuedBatch) only its method and URL: the run sends the
    // records' current local rows, never a queued body.
    SerializedRequest request;
    // "Property", "PropertyLog", "Tenant", "UserPropertyAccess", "Contract", "Agreement", "Payment"
    // or "Unknown".
    QString entityType;
    // The record's key from the URL, or "unknown".
    QString entityId;
    QString method;

    bool operator==(const SyncOperation &) const = default;
};

using SyncBatch = std::vector<SyncOperation>;

// An operation of a run that stays queued because it could not be synced, with why.
struct UnsyncedOperation {
    SyncOperation operation;
    QString reason;
};

// A synced backend table with the entity type that names it and its key column.
struct SyncedTable {
    QString table;
    QString entityType;
    QString keyColumn;
};

// The seven synced tables in upload order (properties first, lease_payments last).
const std::vector<SyncedTable> &syncedTables();
// The table of an entity type; nothing for "Unknown" and any other text.
std::optional<SyncedTable> syncedTableForEntityType(const QString &entityType);
std::optional<SyncedTable> syncedTableForName(const QString &table);

enum class SyncErrorType {
    permanent,
    transient,
    unknown,
};

// "permanent", "transient", "unknown"
QString syncErrorTypeName(SyncErrorType type);

// The error text the analyzer and the sync's messages use: a backend error's full description
// (status and code included), "SocketException: " + message for a socket-level error,
// "TimeoutException after …" for a time-out, else the exception's message.
QString syncErrorText(const std::exception_ptr &error);

// Whether the error got no answer from the backend: a BackendError without a status, a socket-level
// error or a time-out. Its text comes from the network stack, not from the backend.
bool isUnansweredError(const std::exception_ptr &error);

struct SyncErrorAnalyzer {
    // Plain substring tests on the lower-cased text; the permanent patterns are tested first.
    static SyncErrorType analyzeError(const QString &errorText);
    // An unanswered error is transient whatever its text ("Host … not found" is no missing row);
    // any other is classified by its text.
    static SyncErrorType analyzeError(const std::exception_ptr &error);
};

// A socket-level error (no usable connection).
class SocketException : public std::runtime_error {
public:
    explicit SocketException(const QString &message);
    const QString &message() const { return m_message; }
    // "SocketException: " + message
    QString text() const;

private:
    QString m_message;
};

// A step that ran out of its time.
class TimeoutException : public std::runtime_error {
public:
    TimeoutException(const QString &message, qint64 milliseconds);
    // "TimeoutException after 0:00:30.000000: " + message
    QString text() const;

private:
    QString m_text;
};

// The operation must wait for a later sync; its queue row stays.
class DeferSyncException : public std::runtime_error {
public:
    DeferSyncException(QString message, QString missing);
    const QString &message() const { return m_message; }
    const QString &missing() const { return m_missing; }
    // "DeferSyncException: " + message + " (missing: " + missing + ")"
    QString text() const;

private:
    QString m_message;
    QString m_missing;
};

// Ends a sync run early: its time-out fired (the caller already has its answer), the user stopped
// it, the signed-in account changed, or the queue was recorded for another account. Nothing more is sent once
// it is thrown; code that handles sync errors itself must let it through.
class SyncStoppedException : public std::runtime_error {
public:
    enum class Reason {
        cancelled,
        stoppedByUser,
        accountChanged,
        foreignQueue,
    };

    explicit SyncStoppedException(Reason reason);
    Reason reason() const { return m_reason; }
    // "Sync cancelled after its time-out.", "Sync stopped by the user.", "Account changed. Sync
    // stopped." or "The offline queue belongs to another account. Sync stopped."
    QString message() const;

private:
    Reason m_reason;
};

enum class IntegrityIssueType {
    missingFromRemote,
    queueMismatch,
    orphanedChild,
    staleDeletion,
};

QString integrityIssueTypeName(IntegrityIssueType type);

struct IntegrityIssue {
    QString entityType;
    QString entityId;
    IntegrityIssueType kind = IntegrityIssueType::missingFromRemote;
    QString message;

    // "[IntegrityIssueType.<kind>] <type>/<id>: <message>"
    QString toString() const;
    bool operator==(const IntegrityIssue &) const = default;
};

struct IntegrityCheckResult {
    // Local records compared with a backend answer.
    int entityCount = 0;
    int issueCount = 0;
    // What the checks found, in the order found (queue, backend comparison, relationships).
    std::vector<IntegrityIssue> issues;
    bool hasIssues() const { return issueCount > 0; }
    QString getSummary() const;
};

} // namespace store
