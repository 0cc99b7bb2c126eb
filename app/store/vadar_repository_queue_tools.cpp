/*
 * Moves queued HTTP requests between the local job queue and one JSON file per user, and withdraws
 * queued deletes. Quarantining writes the rows to the file first and clears the queue only once
 * the write has succeeded. Restoring goes the other way: it reads the file, drops deletes whose
 * record the backend no longer has, inserts the rest under the user's ownership and then deletes
 * the file. Clearing, quarantining and restoring hold syncLock for their whole run. The queue's
 * owner id ties the rows to one user, so it is changed together with them.
 */
#include "store/queue_log.h"
#include "store/queued_request_url.h"
#include "store/vadar_repository.h"

#include "core/app_exception.h"
#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/error_text.h"
#include "core/logger.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "store/backend_client.h"
#include "store/backend_error.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property_log.h"
#include "store/models/tenant.h"
#include "store/models/user_property_access.h"
#include "store/store_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <algorithm>
#include <map>
#include <utility>

namespace store {

using namespace queue_log;

namespace {

// An id of exactly 128 characters still passes; 129 is refused.
constexpr qsizetype maxQuarantineUserIdLength = 128;

// The HttpJobs columns a restored row may set; "id" is left out so that the row gets a new one.
const QStringList &restorableColumns()
{
    // The order here is also the column order of the INSERT that insertRestoredRow builds.
    static const QStringList columns {QStringLiteral("attempts"), QStringLiteral("body"),
        QStringLiteral("encoding"), QStringLiteral("headers"), QStringLiteral("locked"),
        QStringLiteral("request_method"), QStringLiteral("updated_at"), QStringLiteral("url"),
        QStringLiteral("created_at")};
    return columns;
}

// Opens the client for reading and puts it back to offline-first however the scope is left.
class RemoteReadWindow {
public:
    // The client is held by reference and must outlive the window. As a local of a coroutine the
    // window stays open across its suspensions, until the coroutine ends.
    explicit RemoteReadWindow(ConditionalHttpClient &client) : m_client(client)
    {
        m_client.enableRemoteReadMode();
    }
    ~RemoteReadWindow() { m_client.disableRequests(); }
    // A copy would end the read mode as soon as it was destroyed, while the first window was still
    // in use.
    RemoteReadWindow(const RemoteReadWindow &) = delete;
    RemoteReadWindow &operator=(const RemoteReadWindow &) = delete;

private:
    ConditionalHttpClient &m_client;
};

// A key value of a backend row as text; nothing for null or a missing member.
std::optional<QString> keyText(const core::OrderedJson &row, const QString &column)
{
    if (!row.is_object())
        return std::nullopt;
    const auto member = row.find(core::toStdString(column));
    if (member == row.end() || member->is_null())
        return std::nullopt;
    // A string is taken as it is, because dump would put quotes round it. So the number 42 and the
    // string "42" both give the text 42, which can be compared with an id taken from a URL.
    if (member->is_string())
        return core::fromStdString(member->get_ref<const std::string &>());
    return core::fromStdString(member->dump());
}

// The entity id of a quarantined row; nothing when its URL names none.
std::optional<QString> quarantinedId(const core::OrderedJson &row, const QString &keyColumn)
{
    const std::optional<QString> url = core::jsonString(row, "url");
    if (!url)
        return std::nullopt;
    const std::optional<QString> id = requestKeyValue(QUrl(*url), keyColumn);
    // An empty id counts as no id, so the request is treated like one whose URL names no record.
    if (!id || id->isEmpty())
        return std::nullopt;
    return *id;
}

// Turns a JSON value into something a statement can bind: true and false become 1 and 0, null
// stays null, and an array or object is stored as its compact JSON text.
core::SqlValue columnValue(const core::OrderedJson &value)
{
    if (value.is_null())
        return nullptr;
    if (value.is_boolean())
        return qint64(value.get<bool>() ? 1 : 0);
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float())
        return value.get<double>();
    if (value.is_string())
        return core::fromStdString(value.get_ref<const std::string &>());
    return core::dumpCompact(value);
}

// Builds the INSERT from the members the row really has. A row with only "body" and "url" gives
// (body, url) VALUES (?, ?). A missing member leaves its column to the table's default, while a
// member that is null sets NULL. Column names come from restorableColumns and not from the file,
// so other members of the row are ignored.
void insertRestoredRow(core::Database &db, const QString &table, const core::OrderedJson &row)
{
    QStringList names;
    QStringList marks;
    std::vector<core::SqlValue> values;
    for (const QString &column : restorableColumns()) {
        const auto member = row.find(core::toStdString(column));
        if (member == row.end())
            continue;
        names.append(column);
        marks.append(QStringLiteral("?"));
        values.push_back(columnValue(*member));
    }
    core::Statement insert
        = db.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    // Parameters are counted from 1 and the vector from 0; names, marks and values were appended
    // together, so their positions agree.
    for (int i = 0; i < int(values.size()); ++i)
        insert.bind(i + 1, values[std::size_t(i)]);
    insert.exec();
}

// The quarantined rows of a file: a JSON array of objects.
std::vector<core::OrderedJson> readQuarantineFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw core::AppException(
            QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
    const core::Result<core::OrderedJson> content = core::parseJson(file.readAll());
    if (!content)
        throw core::AppException(content.error().customErrorMessage);
    if (!content->is_array())
        throw core::AppException(QStringLiteral("The quarantine file does not hold a JSON array"));
    std::vector<core::OrderedJson> rows;
    rows.reserve(content->size());
    // One element that is not an object rejects the whole file, so no caller goes on with part of
    // the rows.
    for (const core::OrderedJson &row : *content) {
        if (!row.is_object())
            throw core::AppException(
                QStringLiteral("The quarantine file holds a value that is not an object"));
        rows.push_back(row);
    }
    return rows;
}

// Merges the given rows into the user's file. With two rows already in the file and three new
// ones, the result holds five, the old two first. Failures are returned and not thrown, so that
// the caller can keep the queue.
core::Result<void> writeQuarantineFile(const QString &path, const std::vector<HttpJobRow> &rows)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(core::Failure::cache(QStringLiteral("Cannot create the folder ") + folder));
    core::OrderedJson content = core::OrderedJson::array();
    // A file left by an earlier quarantine (its restore failed or has not run) keeps its rows,
    // ahead of the newer ones.
    if (QFileInfo::exists(path)) {
        // An existing file that cannot be read or parsed stops the write here, before the target
        // is opened, so its content is not replaced.
        try {
            for (core::OrderedJson &row : readQuarantineFile(path))
                content.push_back(std::move(row));
        } catch (const std::exception &error) {
            return fail(core::Failure::cache(QStringLiteral("Cannot keep the rows of the existing file: ")
                + QString::fromUtf8(error.what())));
        }
    }
    for (const HttpJobRow &row : rows)
        content.push_back(row.toJson());
    // Written beside the target and renamed over it, so a crash never leaves half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(core::Failure::cache(file.errorString()));
    const QByteArray bytes = core::dumpCompact(content).toUtf8();
    // A short write counts as a failure. The error text is taken before the write is cancelled,
    // and cancelling keeps the incomplete content from replacing the target.
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return fail(core::Failure::cache(error));
    }
    if (!file.commit())
        return fail(core::Failure::cache(file.errorString()));
    return {};
}

// Throws when the file cannot be deleted, so a restore does not report success while the file is
// still there.
void removeFile(const QString &path)
{
    QFile file(path);
    if (!file.remove())
        throw core::AppException(
            QStringLiteral("Cannot delete ") + path + QStringLiteral(": ") + file.errorString());
}

} // namespace

// Decides whether an id can be used as a file name. Only ASCII letters, digits, '-', '_' and '.'
// pass, and the first character may not be a dot: "a.b-1" is accepted, while "", ".." and "a/b"
// are refused. Since no path separator passes, the file stays directly inside the quarantine
// folder.
bool VadarRepository::isQuarantineUserId(const QString &userId)
{
    if (userId.isEmpty() || userId.size() > maxQuarantineUserIdLength || userId.startsWith(QLatin1Char('.')))
        return false;
    return std::all_of(userId.begin(), userId.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'
            || u == u'_' || u == u'.';
    });
}

// A configured folder takes precedence over the default one, and a failure to find the default is
// handed on. With the folder /q and the user u1 the result is /q/u1.json. The folder itself is
// created only when a file is written.
core::Result<QString> VadarRepository::quarantineFilePath(const QString &userId) const
{
    if (!isQuarantineUserId(userId))
        return fail(core::Failure::cache(QStringLiteral("The user id cannot name a quarantine file")));
    core::Result<QString> folder = m_quarantineFolder.isEmpty() ? StorePaths::defaultQuarantineFolder()
                                                                : core::Result<QString>(m_quarantineFolder);
    if (!folder)
        return folder;
    return QDir(*folder).filePath(userId + QStringLiteral(".json"));
}

QCoro::Task<qint64> VadarRepository::getPendingOperationsCount()
{
    co_return m_queue.count();
}

// Drops the queued requests without writing them to a file. The guard lives until the coroutine
// ends, so the rows are read and removed under one hold of the lock.
QCoro::Task<> VadarRepository::clearPendingOperations()
{
    core::AsyncLock::Awaiter acquire = syncLock.acquire();
    core::AsyncLock::Guard guard = co_await std::move(acquire);
    clearQueueAndOwner(m_queue.rows());
}

// Removes exactly the rows passed in and clears the owner inside one outer savepoint, which
// encloses the one in removeQueuedRows. Without it a failure between the two steps could leave an
// empty queue that still has an owner.
void VadarRepository::clearQueueAndOwner(const std::vector<HttpJobRow> &rows)
{
    core::Savepoint savepoint(m_db, QStringLiteral("queue_clear_owner"));
    removeQueuedRows(rows);
    // An empty queue belongs to nobody.
    m_queue.setOwnerId(std::nullopt);
    savepoint.release();
}

void VadarRepository::removeQueuedRows(const std::vector<HttpJobRow> &rows)
{
    // All or nothing, so a failure never leaves a queue that is half in a quarantine file.
    core::Savepoint savepoint(m_db, QStringLiteral("queue_clear"));
    for (const HttpJobRow &row : rows)
        (void)m_queue.remove(row.id);
    savepoint.release();
}

// Saves the queue to the user's file and then empties it. An id that cannot name a file ends the
// run before anything is cleared, even when the queue is empty. With no rows and a valid id, no
// file is written and only the owner is reset. The id is taken by value, because a reference could
// dangle while the coroutine is suspended.
QCoro::Task<> VadarRepository::quarantineAndClearQueue(QString userId)
{
    core::AsyncLock::Awaiter acquire = syncLock.acquire();
    core::AsyncLock::Guard guard = co_await std::move(acquire);

    // The same snapshot is written and later removed, so only rows that went into the file leave
    // the queue.
    const std::vector<HttpJobRow> rows = m_queue.rows();
    // Runs when the rows could not be saved and therefore stay queued. An owner that is already
    // set is left alone; only an unowned, non-empty queue is assigned to this user.
    auto fatal = [this, &userId, &rows](const QString &error) {
        core::Logger::log(QStringLiteral("FATAL: Could not write quarantine file for user ") + userId
                + QStringLiteral(". Aborting queue clear to prevent data loss. Error: ") + error,
            core::LogLevel::error, error);
        // The kept requests are this user's: no later user may upload them as their own.
        if (!rows.empty() && !userId.isEmpty() && !m_queue.ownerId())
            m_queue.setOwnerId(userId);
    };
    const core::Result<QString> path = quarantineFilePath(userId);
    if (!path) {
        fatal(path.error().customErrorMessage);
        co_return;
    }

    if (!rows.empty()) {
        const core::Result<void> written = writeQuarantineFile(*path, rows);
        if (!written) {
            fatal(written.error().customErrorMessage);
            co_return;
        }
        info(QStringLiteral("✅ Successfully quarantined %1 pending requests for user %2.")
                 .arg(rows.size())
                 .arg(userId));
    }
    clearQueueAndOwner(rows);
    info(QStringLiteral("Offline queue cleared for the next user."));
}

// Takes the lock and runs the restore under it. An exception is logged and goes no further, so a
// caller cannot tell from the outcome whether rows were restored.
QCoro::Task<> VadarRepository::restoreQuarantinedQueue(QString userId)
{
    core::AsyncLock::Awaiter acquire = syncLock.acquire();
    core::AsyncLock::Guard guard = co_await std::move(acquire);

    std::exception_ptr failure;
    try {
        co_await restoreQuarantinedQueueLocked(userId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString error = describe(failure);
        core::Logger::log(QStringLiteral("ERROR: Failed to restore quarantined queue: ") + error,
            core::LogLevel::error, error);
    }
}

// Expects the caller to hold syncLock. Every check throws or returns before the file is touched,
// so a restore that was refused can be tried again later. Having no file is the normal case and
// ends quietly.
QCoro::Task<> VadarRepository::restoreQuarantinedQueueLocked(QString userId)
{
    const core::Result<QString> path = quarantineFilePath(userId);
    if (!path)
        throw core::AppException(path.error().customErrorMessage);
    if (!QFileInfo::exists(*path))
        co_return;
    // The validation asks the backend under the signed-in session, and the restored requests are
    // uploaded under it: both must be this user's.
    auto requireRestorable = [this, &userId] {
        const AuthUser *user = m_mainClient ? m_mainClient->currentSessionUser() : nullptr;
        if (!user || user->id != userId)
            throw core::AppException(QStringLiteral("the user is not the one signed in"));
        if (const std::optional<QString> owner = m_queue.ownerId();
            owner && *owner != userId && m_queue.count() > 0)
            throw core::AppException(anotherUsersQueue());
    };
    requireRestorable();
    report(QStringLiteral("Found quarantined queue for user ") + userId + QStringLiteral(". Validating..."));

    const std::vector<core::OrderedJson> rows = readQuarantineFile(*path);
    // A file holding just an empty array has nothing to restore and is deleted, so it is not read
    // again at the next attempt.
    if (rows.empty()) {
        removeFile(*path);
        co_return;
    }

    const std::optional<std::vector<core::OrderedJson>> kept = co_await validateQuarantinedRequests(rows);
    // The validation failed as a whole; the file waits for the next attempt.
    if (!kept)
        co_return;
    if (kept->empty()) {
        report(QStringLiteral("All quarantined requests were stale, discarding"));
        removeFile(*path);
        co_return;
    }

    // The session may have changed while the backend was asked.
    requireRestorable();
    const QString table
        = queueSchema() + QStringLiteral(".\"") + HttpJobsQueue::tableName() + QLatin1Char('"');
    // The rows and the new owner are stored together. If an insert throws, the exception leaves
    // before the file is deleted, so the requests are still on disk for the next attempt.
    core::Savepoint savepoint(m_db, QStringLiteral("queue_restore"));
    for (const core::OrderedJson &row : *kept)
        insertRestoredRow(m_db, table, row);
    m_queue.setOwnerId(userId);
    savepoint.release();

    removeFile(*path);
    // The second number is the difference, so it covers every row that was not kept: five rows in
    // the file and three kept are reported as two discarded.
    report(QStringLiteral("✅ Restored %1 valid requests (discarded %2 stale)")
               .arg(kept->size())
               .arg(rows.size() - kept->size()));
}

// Returns the rows worth restoring, or nothing when the check as a whole failed; an empty vector
// means that every row was dropped. The result is ordered by table and, within a table, as in the
// file: rows for tables A, B, A come back as A, A, B.
QCoro::Task<std::optional<std::vector<core::OrderedJson>>> VadarRepository::validateQuarantinedRequests(
    std::vector<core::OrderedJson> rows)
{
    // Stays open until the coroutine returns, and so covers each backend lookup below.
    const RemoteReadWindow window(*m_client);
    std::vector<core::OrderedJson> kept;
    std::exception_ptr failure;
    try {
        // Table groups in order of first appearance.
        std::vector<std::pair<QString, std::vector<const core::OrderedJson *>>> groups;
        // The groups hold pointers into rows. That vector is the coroutine's own copy and must not
        // be changed while they are in use. Rows without a URL, or whose URL names no table, join
        // no group and are therefore not kept.
        for (const core::OrderedJson &row : rows) {
            if (!row.is_object())
                throw core::AppException(QStringLiteral("A quarantined request is not an object"));
            const std::optional<QString> url = core::jsonString(row, "url");
            if (!url)
                continue;
            const std::optional<QString> table = requestTableName(*url);
            if (!table)
                continue;
            auto group = std::find_if(
                groups.begin(), groups.end(), [&table](const auto &entry) { return entry.first == *table; });
            if (group == groups.end())
                group = groups.insert(groups.end(), {*table, {}});
            group->second.push_back(&row);
        }

        // Each table is passed over twice: first to collect the ids of its deletes, so that they
        // can be looked up together, then to decide on each row.
        for (const auto &[table, group] : groups) {
            const QString keyColumn = keyColumnForTable(table);
            bool anyId = false;
            QStringList deleteIds;
            for (const core::OrderedJson *row : group) {
                const QString url = core::jsonString(*row, "url").value_or(QString());
                if (!QUrl(url).isValid()) {
                    report(QStringLiteral("⚠️ Failed to parse URL for quarantined request: ") + url,
                        core::LogLevel::warning);
                    continue;
                }
                const std::optional<QString> id = quarantinedId(*row, keyColumn);
                if (!id)
                    continue;
                anyId = true;
                // The method is compared in upper case, so "delete" counts as well. An id that is
                // deleted twice is asked for once.
                const bool isDelete = core::jsonString(*row, "request_method").value_or(QString()).toUpper()
                    == QLatin1String("DELETE");
                if (isDelete && !deleteIds.contains(*id))
                    deleteIds.append(*id);
            }
            // Without a single id the second pass could keep none of the rows, so the whole table
            // is skipped.
            if (!anyId)
                continue;

            // Only a delete depends on the backend: the sync uploads the current local row for the
            // others anyway. A delete whose record is gone has been done already.
            std::optional<QSet<QString>> existing;
            if (!deleteIds.isEmpty())
                existing = co_await existingRemoteIds(table, keyColumn, deleteIds);

            for (const core::OrderedJson *row : group) {
                // An exception in here costs only the row at hand. One thrown outside this block
                // reaches the outer handler and gives up the whole validation.
                try {
                    const std::optional<QString> method = core::jsonString(*row, "request_method");
                    if (!method) {
                        report(QStringLiteral("⚠️ Quarantined request missing method field"),
                            core::LogLevel::warning);
                        continue;
                    }
                    const std::optional<QString> id = quarantinedId(*row, keyColumn);
                    if (!id) {
                        report(QStringLiteral("⚠️ Could not extract ID from quarantined request: ")
                                + core::jsonString(*row, "url").value_or(QString()),
                            core::LogLevel::warning);
                        continue;
                    }
                    const QString verb = method->toUpper();
                    // A delete is dropped only when the backend has answered and its id is not in
                    // the answer. With deletes for 7 and 9 and an answer naming only 7, the one
                    // for 9 goes. If the lookup failed, existing is empty as an optional and both
                    // are kept. Methods other than these four are discarded.
                    const bool keep = verb == QLatin1String("POST") || verb == QLatin1String("PATCH")
                        || verb == QLatin1String("PUT")
                        || (verb == QLatin1String("DELETE") && (!existing || existing->contains(*id)));
                    if (keep) {
                        kept.push_back(*row);
                    } else {
                        breadcrumb(QStringLiteral("🗑️ Discarding stale quarantined request: ") + *method
                                + QLatin1Char(' ') + table + QLatin1Char('/') + *id,
                            core::LogLevel::debug);
                    }
                } catch (const std::exception &error) {
                    report(QStringLiteral("⚠️ Error processing quarantined request: ")
                            + QString::fromUtf8(error.what()),
                        core::LogLevel::warning);
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // C++ exceptions carry no stack trace; the error text is all there is.
        const QString error = describe(failure);
        core::Logger::log(QStringLiteral("❌ Critical error validating quarantined requests: ") + error,
            core::LogLevel::error, error);
        co_return std::nullopt;
    }
    co_return kept;
}

// Returns which of the ids the backend still has, or nothing when that could not be found out. The
// difference matters to the caller: an empty set makes it discard the deletes, while no answer
// makes it keep them.
QCoro::Task<std::optional<QSet<QString>>> VadarRepository::existingRemoteIds(
    QString table, QString keyColumn, QStringList ids)
{
    QSet<QString> existing;
    std::exception_ptr failure;
    try {
        if (!m_mainClient)
            throw core::AppException(QStringLiteral("no backend client"));
        // Without a session the backend hides every row, which would make each record look deleted.
        if (!m_mainClient->session())
            throw core::AppException(QStringLiteral("nobody is signed in"));
        // The ids are asked for run by run. If one run fails, the ids found so far are given up
        // too, because a partial set would make the records not yet asked about look deleted.
        for (const QStringList &run : keyRuns(ids)) {
            const std::vector<FilterValue> values(run.begin(), run.end());
            TableQuery query = m_mainClient->from(table);
            query.select(keyColumn).in(keyColumn, values);
            const QCoro::Task<core::OrderedJson> request = query.fetch();
            const core::OrderedJson answer = co_await request;
            // Anything but an array must not pass for "no rows found", which would discard deletes
            // that are still needed.
            if (!answer.is_array())
                throw core::AppException(QStringLiteral("the backend did not answer with rows"));
            for (const core::OrderedJson &row : answer) {
                // The same text form as the ids taken from the URLs is needed here, because the
                // caller compares the two with contains. Rows with a null key are skipped.
                if (const std::optional<QString> id = keyText(row, keyColumn))
                    existing.insert(*id);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        report(QStringLiteral("⚠️ Failed to check existence for ") + table + QStringLiteral(": ")
                + describe(failure),
            core::LogLevel::warning);
        co_return std::nullopt;
    }
    co_return existing;
}

// An awaitable form of cancelQueuedDeletes that drops the count. It takes no lock and never
// suspends once it is running.
QCoro::Task<> VadarRepository::cancelPendingDeletes(
    std::optional<QString> table, QStringList ids, QString keyColumn)
{
    (void)cancelQueuedDeletes(table, ids, keyColumn);
    co_return;
}

// Cancels against a fresh listing. For several tables or batches of ids, one listing can be passed
// to repeated cancelListedDeletes calls instead, which spares reading the queue each time.
int VadarRepository::cancelQueuedDeletes(
    const std::optional<QString> &table, const QStringList &ids, const QString &keyColumn)
{
    if (ids.isEmpty() || m_baseUrl.isEmpty() || !table)
        return 0;
    QueuedDeletes listed = listQueuedDeletes();
    return cancelListedDeletes(listed, table, ids, keyColumn);
}

// Takes a snapshot of row ids and URLs; a delete queued afterwards is not in it. The method is
// checked again on the request built from the row, and only rows that still read as DELETE are
// listed.
QueuedDeletes VadarRepository::listQueuedDeletes()
{
    QueuedDeletes listed;
    for (const HttpJobRow &row : m_queue.rowsWithMethod(QStringLiteral("DELETE"))) {
        const HttpRequest request = HttpJobsQueue::toRequest(row);
        if (request.method.toUpper() == QLatin1String("DELETE"))
            listed.m_rows.push_back({row.id, request.url});
    }
    return listed;
}

// Removes the listed deletes that aim at the given records and returns how many queue rows went,
// not how many ids matched: two queued deletes for id 7 count as 2. The listing is modified, so
// that later calls with it build on what was done here.
int VadarRepository::cancelListedDeletes(QueuedDeletes &listed, const std::optional<QString> &table,
    const QStringList &ids, const QString &keyColumn)
{
    if (ids.isEmpty() || m_baseUrl.isEmpty() || !table)
        return 0;
    // The line break keeps the two parts apart; plain joining would give "ab" with "c" and "a"
    // with "bc" the same key.
    const QString byKey = *table + QLatin1Char('\n') + keyColumn;
    auto index = listed.m_byTable.find(byKey);
    // The first call for a table and key column sorts the listed rows by record id, and later
    // calls reuse that index instead of going through the URLs again.
    if (index == listed.m_byTable.end()) {
        QUrl target(m_baseUrl);
        target.setPath(QStringLiteral("/rest/v1/") + *table);
        const int targetPort = effectivePort(target);
        QHash<QString, std::vector<qint64>> rows;
        for (const QueuedDeletes::Listed &row : listed.m_rows) {
            const QUrl &url = row.url;
            // A row belongs to the table only if scheme, host, port and path all agree with the
            // backend's address for it. The host is compared without regard to case, and the paths
            // are compared decoded, so percent-encoding makes no difference.
            if (url.scheme() != target.scheme() || url.host().compare(target.host(), Qt::CaseInsensitive) != 0
                || effectivePort(url) != targetPort
                || url.path(QUrl::FullyDecoded) != target.path(QUrl::FullyDecoded))
                continue;
            if (const std::optional<QString> id = requestKeyValue(url, keyColumn))
                rows[*id].push_back(row.id);
        }
        index = listed.m_byTable.insert(byKey, std::move(rows));
    }

    int cancelled = 0;
    for (const QString &id : ids) {
        const auto found = index->find(id);
        if (found == index->end())
            continue;
        for (const qint64 row : *found) {
            // Only a removal that the queue confirms is counted, so a row that has left the queue
            // since the listing does not raise the result.
            if (m_queue.remove(row)) {
                ++cancelled;
                breadcrumb(QStringLiteral("❌ Cancelled pending DELETE for ") + *table + QLatin1Char('/') + id,
                    core::LogLevel::info);
            }
        }
        // The id is now dealt with. If it is repeated in ids, or in a later call with the same
        // listing, it finds nothing and its rows are not removed again.
        index->erase(found);
    }
    return cancelled;
}

} // namespace store
