/*
 * Gives the sync its shared texts and its classification of errors. An exception pointer goes
 * first through isUnansweredError, which goes by type; what the backend did answer is turned into
 * text by syncErrorText and matched against word patterns. The wording of the exception texts
 * built here therefore also feeds the classification. The table lookups share one list, built from
 * syncedEntities() on first use.
 */
#include "features/sync/data/sync_types.h"

#include "store/backend_error.h"
#include "store/synced_entities.h"

#include <array>

namespace store {

QString SyncResult::toString() const
{
    // Stopped and unanswered results also read FAILURE, as their factories pass false; isStopped()
    // and isUnanswered() tell them apart.
    return (m_success ? QStringLiteral("SUCCESS: ") : QStringLiteral("FAILURE: ")) + m_message;
}

const std::vector<SyncedTable> &syncedTables()
{
    // The lambda runs once, on the first call, and the list lives until the program ends, so
    // callers may keep the reference. It takes over the order of syncedEntities(), which is thus
    // the upload order.
    static const std::vector<SyncedTable> tables = [] {
        std::vector<SyncedTable> list;
        for (const EntityFacts *facts : syncedEntities())
            list.push_back({facts->remoteTable, facts->entityName, facts->keyColumn});
        return list;
    }();
    return tables;
}

std::optional<SyncedTable> syncedTableForEntityType(const QString &entityType)
{
    // The match is exact and case-sensitive, and the caller gets a copy of the entry.
    for (const SyncedTable &table : syncedTables())
        if (table.entityType == entityType)
            return table;
    return std::nullopt;
}

std::optional<SyncedTable> syncedTableForName(const QString &name)
{
    for (const SyncedTable &table : syncedTables())
        if (table.table == name)
            return table;
    return std::nullopt;
}

QString syncErrorTypeName(SyncErrorType type)
{
    switch (type) {
    case SyncErrorType::permanent:
        return QStringLiteral("permanent");
    case SyncErrorType::transient:
        return QStringLiteral("transient");
    case SyncErrorType::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString syncErrorText(const std::exception_ptr &error)
{
    // Rethrowing a null pointer is undefined, so it is answered before the try.
    if (!error)
        return QStringLiteral("unknown error");
    try {
        // Rethrowing recovers the concrete type, which is needed because what() of these classes
        // holds the bare message, without the prefix that text() adds.
        std::rethrow_exception(error);
    } catch (const SocketException &socket) {
        return socket.text();
    } catch (const TimeoutException &timeout) {
        return timeout.text();
    } catch (const DeferSyncException &deferral) {
        return deferral.text();
    } catch (const SyncStoppedException &stop) {
        return stop.message();
    } catch (...) {
        return backendErrorText(error);
    }
}

// The upsert pass sends a batch's rows one by one after a permanent error and counts any other as
// a failed batch.
SyncErrorType SyncErrorAnalyzer::analyzeError(const QString &errorText)
{
    static const std::array<QLatin1String, 7> permanentPatterns {QLatin1String("foreign key constraint"),
        QLatin1String("violates"), QLatin1String("23503"), QLatin1String("23505"), QLatin1String("not found"),
        QLatin1String("404"), QLatin1String("does not exist")};
    static const std::array<QLatin1String, 8> transientPatterns {QLatin1String("timeout"),
        QLatin1String("connection"), QLatin1String("network"), QLatin1String("socketexception"),
        QLatin1String("500"), QLatin1String("502"), QLatin1String("503"), QLatin1String("504")};
    // The patterns are lower case, so they match only against lowered text.
    const QString text = errorText.toLower();
    // The first match decides: "503: relation does not exist" is permanent, although "503" is also
    // a transient pattern.
    for (const QLatin1String &pattern : permanentPatterns)
        if (text.contains(pattern))
            return SyncErrorType::permanent;
    for (const QLatin1String &pattern : transientPatterns)
        if (text.contains(pattern))
            return SyncErrorType::transient;
    return SyncErrorType::unknown;
}

bool isUnansweredError(const std::exception_ptr &error)
{
    // Null counts as answered; analyzeError then classifies "unknown error", which matches no
    // pattern and stays unknown.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        return backendError.isNetworkError();
    } catch (const SocketException &) {
        return true;
    } catch (const TimeoutException &) {
        return true;
    } catch (...) {
        return false;
    }
}

SyncErrorType SyncErrorAnalyzer::analyzeError(const std::exception_ptr &error)
{
    if (isUnansweredError(error))
        return SyncErrorType::transient;
    // A SyncStoppedException ends up here as unknown, since its texts match no pattern, so callers
    // must catch it before they classify.
    return analyzeError(syncErrorText(error));
}

SocketException::SocketException(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

QString SocketException::text() const
{
    return QStringLiteral("SocketException: ") + m_message;
}

namespace {

// "0:05:00.000000", the way a duration is written in time-out texts.
QString durationText(qint64 milliseconds)
{
    // Hours are not wrapped into days, while the other parts are remainders: 3723045 ms gives 1,
    // 2, 3 and 45 * 1000 micros, so "1:02:03.045000".
    const qint64 hours = milliseconds / 3600000;
    const qint64 minutes = milliseconds / 60000 % 60;
    const qint64 seconds = milliseconds / 1000 % 60;
    const qint64 micros = milliseconds % 1000 * 1000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}

} // namespace

// The full text is composed here because the duration itself is not kept; what() returns the
// message alone.
TimeoutException::TimeoutException(const QString &message, qint64 milliseconds)
    : std::runtime_error(message.toStdString()),
      m_text(QStringLiteral("TimeoutException after ") + durationText(milliseconds) + QStringLiteral(": ")
          + message)
{
}

QString TimeoutException::text() const
{
    return m_text;
}

// The base class is initialised before the members, so it copies the message before the move
// empties it.
DeferSyncException::DeferSyncException(QString message, QString missing)
    : std::runtime_error(message.toStdString()), m_message(std::move(message)), m_missing(std::move(missing))
{
}

QString DeferSyncException::text() const
{
    return QStringLiteral("DeferSyncException: ") + m_message + QStringLiteral(" (missing: ") + m_missing
        + QStringLiteral(")");
}

namespace {

// Returns string literals, which stay valid for the base class constructor to copy. The last
// reason leaves the switch so that each path returns a text.
const char *stopMessage(SyncStoppedException::Reason reason)
{
    switch (reason) {
    case SyncStoppedException::Reason::cancelled:
        return "Sync cancelled after its time-out.";
    case SyncStoppedException::Reason::stoppedByUser:
        return "Sync stopped by the user.";
    case SyncStoppedException::Reason::accountChanged:
        return "Account changed. Sync stopped.";
    case SyncStoppedException::Reason::foreignQueue:
        break;
    }
    return "The offline queue belongs to another account. Sync stopped.";
}

} // namespace

SyncStoppedException::SyncStoppedException(Reason reason)
    : std::runtime_error(stopMessage(reason)), m_reason(reason)
{
}

QString SyncStoppedException::message() const
{
    // The text is held only by the base class, as UTF-8, and is converted back here.
    return QString::fromUtf8(what());
}

QString integrityIssueTypeName(IntegrityIssueType type)
{
    switch (type) {
    case IntegrityIssueType::missingFromRemote:
        return QStringLiteral("missingFromRemote");
    case IntegrityIssueType::queueMismatch:
        return QStringLiteral("queueMismatch");
    case IntegrityIssueType::orphanedChild:
        return QStringLiteral("orphanedChild");
    case IntegrityIssueType::staleDeletion:
        break;
    }
    // The last kind shares this return with values outside the enum, so the function has a result
    // for either.
    return QStringLiteral("staleDeletion");
}

QString IntegrityIssue::toString() const
{
    return QStringLiteral("[IntegrityIssueType.") + integrityIssueTypeName(kind) + QStringLiteral("] ")
        + entityType + QLatin1Char('/') + entityId + QStringLiteral(": ") + message;
}

QString IntegrityCheckResult::getSummary() const
{
    // The verdict rests on issueCount, not on the length of issues, so whoever fills the result
    // must keep the two in step.
    if (!hasIssues())
        return QStringLiteral("✅ Integrity check passed: %1 entities verified").arg(entityCount);
    return QStringLiteral("⚠️ Found %1 issues in %2 entities").arg(issueCount).arg(entityCount);
}

} // namespace store
