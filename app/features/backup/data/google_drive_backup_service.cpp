/*
 * Lists, uploads and downloads JSON backups in a Google Drive folder over two channels. Account
 * actions (status, connect, disconnect, schedule, access token, recording an upload) go through
 * invoke to one backend function. Listing, uploading and downloading first ask driveContext for a
 * folder id and a bearer token, then talk to Drive directly through the one QNetworkAccessManager
 * that network() makes on first use. A Drive reply is awaited, checked for having arrived whole,
 * then for its status, and only then is its JSON parsed. dispose closes the direct channel for
 * good; invoke does not consult that flag.
 */
#include "features/backup/data/google_drive_backup_service.h"

#include "core/app_exception.h"
#include "store/backend_client.h"
#include "store/backend_error.h"
#include "store/network_http_transport.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <nlohmann/json.hpp>
#include <qcoro/qcoronetworkreply.h>

namespace backup {
namespace {

// The one backend function behind invoke; the "action" field of the body selects the operation.
const QString driveFunctionName = QStringLiteral("google-drive-backups");

// Both ends count: 200 and 299 pass, while 0 (no status received) and an unfollowed redirect such
// as 302 do not.
bool isDriveSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// Without a response head the attribute is an invalid QVariant, which toInt turns into 0, so 0
// stands for "no status".
int driveStatusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Throws both for text that does not parse and for valid JSON that is no object, such as a bare
// array, so callers can look up keys at once.
core::OrderedJson driveReplyObject(const QByteArray &body)
{
    core::Result<core::OrderedJson> parsed = core::parseJson(body);
    if (!parsed)
        throw core::AppException(parsed.error().customErrorMessage);
    if (!parsed->is_object())
        throw core::AppException(QStringLiteral("Invalid Google Drive response."));
    return std::move(*parsed);
}

// Strings come back without quotes, null as an empty string, and other values as compact JSON: an
// error of {"code":5} is shown as exactly that text.
QString driveJsonText(const core::OrderedJson &value)
{
    if (value.is_string())
        return core::fromStdString(value.get_ref<const std::string &>());
    if (value.is_null())
        return {};
    return core::fromStdString(value.dump());
}

// Fails the operation when the reply arrived without a whole answer (time-out, no connection, a
// connection lost after the head), whatever status its head gave.
void refuseUnanswered(QNetworkReply *reply)
{
    if (driveStatusOf(reply) == 0 || store::replyFailedOnTheWay(*reply))
        throw core::AppException(reply->error() == QNetworkReply::OperationCanceledError
                    || reply->error() == QNetworkReply::TimeoutError
                ? QStringLiteral("Google Drive did not answer in time.")
                : reply->errorString());
}

} // namespace

// Only the id is required, because downloads address the file by it. A missing name or creation
// time leaves the field at its default.
GoogleDriveBackupFile GoogleDriveBackupFile::fromJson(const core::OrderedJson &json)
{
    const std::optional<QString> id = core::jsonString(json, "id");
    if (!id)
        throw core::AppException(QStringLiteral("A Google Drive file has no id."));
    GoogleDriveBackupFile file;
    file.id = *id;
    if (const std::optional<QString> name = core::jsonString(json, "name"))
        file.name = *name;
    if (const std::optional<QString> created = core::jsonString(json, "createdTime"))
        file.createdTime = core::DateTime::parseIso(*created);
    return file;
}

GoogleDriveBackupService::GoogleDriveBackupService(store::BackendClient &backend, Settings settings)
    : m_backend(backend), m_settings(std::move(settings))
{
}

// Defaulted here, where QNetworkAccessManager is a complete type, as deleting m_network needs.
GoogleDriveBackupService::~GoogleDriveBackupService() = default;

// Makes the manager on first use and keeps it for later requests. It is asked again for each
// request, so an operation that resumes after dispose throws here instead of opening a new
// connection.
QNetworkAccessManager &GoogleDriveBackupService::network()
{
    if (m_disposed)
        throw core::AppException(QStringLiteral("The Google Drive connection was closed."));
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        // Qt's transfer timeout limits the time without any bytes moving, not the whole duration,
        // so a long but steady transfer is not cut off.
        m_network->setTransferTimeout(int(m_settings.timeout.count()));
    }
    return *m_network;
}

// The flag stays set, since without it the next network() call would simply build a new manager.
void GoogleDriveBackupService::dispose()
{
    m_disposed = true;
    m_network.reset();
}

// Reports one direction only: bytes sent for an upload, bytes received for a download. Does
// nothing when no progress callback is set.
void GoogleDriveBackupService::watchTransfer(QNetworkReply *reply, bool upload)
{
    if (!m_onProgress)
        return;
    // The callback is copied into the connection, so replacing m_onProgress later does not affect
    // a transfer already under way.
    const TransferProgress onProgress = m_onProgress;
    // Qt closes a transfer with a 0 of 0 report, which is no progress.
    const auto forward = [onProgress](qint64 done, qint64 total) {
        // A report of 0 of 500 passes, and so does 300 of -1 (Qt's unknown total); 0 of 0 and 0 of
        // -1 are dropped.
        if (done > 0 || total > 0)
            onProgress(done, total);
    };
    // The reply is also the context object, so the connection ends with it.
    if (upload)
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, forward);
    else
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, forward);
}

// Builds the Drive search expression for untrashed JSON files directly inside the folder.
QString GoogleDriveBackupService::listQuery(const QString &folderId)
{
    QString escaped = folderId;
    // Backslashes must be doubled before quotes are escaped; in the other order the backslash
    // added for a quote would itself be doubled and the quote would end the literal early. A
    // folder id of a'b becomes a\'b.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped
        + QStringLiteral("' in parents and trashed = false and mimeType = 'application/json'");
}

// The time is put in UTC with fixed-width fields, and hyphens replace the colons, which Windows
// does not allow in file names: 07:08:09 and 12 ms gives 07-08-09.012. listBackups recognises
// backups by this prefix and the .json ending, so the two must change together.
QString GoogleDriveBackupService::uploadName(const core::DateTime &now)
{
    const core::DateTime utc = now.toUtc();
    QString time = QStringLiteral("%1-%2-%3T%4-%5-%6.%7")
                       .arg(utc.year(), 4, 10, QLatin1Char('0'))
                       .arg(utc.month(), 2, 10, QLatin1Char('0'))
                       .arg(utc.day(), 2, 10, QLatin1Char('0'))
                       .arg(utc.hour(), 2, 10, QLatin1Char('0'))
                       .arg(utc.minute(), 2, 10, QLatin1Char('0'))
                       .arg(utc.second(), 2, 10, QLatin1Char('0'))
                       .arg(utc.millisecond(), 3, 10, QLatin1Char('0'));
    // Microseconds extend the fraction only when present: 12 ms and 45 µs gives .012045, while 12
    // ms alone stays .012.
    if (utc.microsecond() != 0)
        time += QStringLiteral("%1").arg(utc.microsecond(), 3, 10, QLatin1Char('0'));
    return QStringLiteral("Tavenor_Backup_") + time + QStringLiteral("Z.json");
}

// Turns a name from Drive into a plain local file name: only the part after the last slash is
// kept, and each UTF-16 unit outside ASCII letters, digits, underscore, dot and hyphen becomes an
// underscore. "a/b c.json" ends as "b_c.json" behind the prefix and the time.
QString GoogleDriveBackupService::downloadName(const QString &driveName, qint64 microsSinceEpoch)
{
    QString name = driveName.section(QLatin1Char('/'), -1);
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '_' || u == '.' || u == '-';
        if (!allowed)
            c = QLatin1Char('_');
    }
    return QStringLiteral("tavenor_drive_") + QString::number(microsSinceEpoch) + QLatin1Char('_') + name;
}

// Sends the action and its payload as one flat object and returns the reply object. Apart from
// network errors, backend failures become AppException carrying the status.
QCoro::Task<core::OrderedJson> GoogleDriveBackupService::invoke(QString action, core::OrderedJson payload)
{
    core::OrderedJson body = core::OrderedJson::object();
    body["action"] = core::toStdString(action);
    // Copied after the action is set, so a payload must not have its own "action" key, which would
    // replace it.
    for (auto &[key, value] : payload.items())
        body[key] = value;
    store::FunctionResponse response;
    try {
        const std::optional<std::chrono::milliseconds> timeout = m_settings.timeout;
        // The task is a named local for the compiler reason given in invokeNamed.
        QCoro::Task<store::FunctionResponse> call
            = m_backend.invoke(driveFunctionName, std::move(body), timeout);
        response = co_await std::move(call);
    } catch (const store::BackendError &error) {
        // Network errors pass through unchanged, so callers can still tell a lost connection from
        // a refusal by the server.
        if (error.isNetworkError())
            throw;
        const core::OrderedJson &reply = error.body();
        // The server's own error text is preferred; a missing or null "error" falls through to the
        // general message.
        if (reply.is_object() && reply.contains("error") && !reply["error"].is_null())
            throw core::AppException(driveJsonText(reply["error"]), error.status());
        throw core::AppException(QStringLiteral("Google Drive request failed."), error.status());
    }
    if (!isDriveSuccess(response.status))
        throw core::AppException(QStringLiteral("Google Drive request failed."), response.status);
    // Callers look up keys in the result without checking its type again.
    if (!response.data.is_object())
        throw core::AppException(QStringLiteral("Invalid Google Drive response."));
    co_return response.data;
}

// For actions without arguments; the name is read as Latin-1, and the callers pass literals.
QCoro::Task<core::OrderedJson> GoogleDriveBackupService::invokeNamed(const char *action)
{
    // The arguments are named here: GCC 12 destroys temporaries of a co_await expression twice.
    core::OrderedJson payload = core::OrderedJson::object();
    QCoro::Task<core::OrderedJson> call = invoke(QString::fromLatin1(action), std::move(payload));
    co_return co_await std::move(call);
}

QCoro::Task<core::OrderedJson> GoogleDriveBackupService::status()
{
    co_return co_await invokeNamed("status");
}

// Finishes once the authorization page has been handed to the browser, not once access is granted;
// status has to be asked for the outcome.
QCoro::Task<> GoogleDriveBackupService::connect()
{
    const core::OrderedJson reply = co_await invokeNamed("connect");
    // A missing or null address becomes an empty string, which fails the check below and ends in
    // the same exception as a browser that did not open.
    const QString text
        = reply.contains("authorization_url") ? driveJsonText(reply["authorization_url"]) : QString();
    const QUrl url(text, QUrl::StrictMode);
    // Only a secure web page is opened: the address comes from the network.
    const bool usable = url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
    // An unusable address reaches neither opener; a configured openUrl takes the place of the
    // desktop's.
    const bool opened
        = usable && (m_settings.openUrl ? m_settings.openUrl(url) : QDesktopServices::openUrl(url));
    if (!opened)
        throw core::AppException(QStringLiteral("Could not open the Google authorization page."));
}

QCoro::Task<> GoogleDriveBackupService::disconnect()
{
    (void)co_await invokeNamed("disconnect");
}

QCoro::Task<> GoogleDriveBackupService::saveSchedule(DriveBackupSchedule schedule)
{
    core::OrderedJson payload = core::OrderedJson::object();
    payload["enabled"] = schedule.enabled;
    payload["frequency"] = core::toStdString(schedule.frequency);
    payload["local_time"] = core::toStdString(schedule.localTime);
    // Unset days are sent as explicit nulls, so both keys are present in every request: dayOfWeek
    // 3 without a day of the month sends 3 and null. Both branches are wrapped in OrderedJson
    // because the conditional needs one common type.
    payload["day_of_week"]
        = schedule.dayOfWeek ? core::OrderedJson(*schedule.dayOfWeek) : core::OrderedJson(nullptr);
    payload["day_of_month"]
        = schedule.dayOfMonth ? core::OrderedJson(*schedule.dayOfMonth) : core::OrderedJson(nullptr);
    payload["time_zone"] = core::toStdString(schedule.timeZone);
    QCoro::Task<core::OrderedJson> saving = invoke(QStringLiteral("schedule"), std::move(payload));
    (void)co_await std::move(saving);
}

// Asks the backend for a token anew for each listing, upload or download; nothing is cached here.
QCoro::Task<GoogleDriveBackupService::DriveContext> GoogleDriveBackupService::driveContext()
{
    const core::OrderedJson reply = co_await invokeNamed("access_token");
    const std::optional<QString> token = core::jsonString(reply, "access_token");
    const std::optional<QString> folder = core::jsonString(reply, "folder_id");
    if (!token || !folder)
        throw core::AppException(QStringLiteral("Invalid Google Drive response."));
    // Both values are QString, so swapping them would still compile; the folder id comes first.
    co_return DriveContext {*folder, *token};
}

// Follows nextPageToken until a page comes without one, using one token and folder for all pages.
// The newest-first order asked of Drive is kept in the result.
QCoro::Task<std::vector<GoogleDriveBackupFile>> GoogleDriveBackupService::listBackups()
{
    const DriveContext context = co_await driveContext();
    std::vector<core::OrderedJson> entries;
    std::optional<QString> pageToken;
    do {
        QUrl url(m_settings.driveBaseUrl + QStringLiteral("/drive/v3/files"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("q"), listQuery(context.folderId));
        query.addQueryItem(QStringLiteral("spaces"), QStringLiteral("drive"));
        query.addQueryItem(QStringLiteral("orderBy"), QStringLiteral("createdTime desc"));
        query.addQueryItem(QStringLiteral("pageSize"), QStringLiteral("1000"));
        query.addQueryItem(QStringLiteral("fields"),
            QStringLiteral("nextPageToken,files(id,name,createdTime,size,mimeType)"));
        if (pageToken)
            query.addQueryItem(QStringLiteral("pageToken"), *pageToken);
        // Every reserved character of the values is percent-encoded.
        QString encoded;
        // The query is encoded by hand because QUrlQuery leaves some characters, such as a plus
        // sign, as they are, and a server may read a bare plus as a space. Here a plus becomes %2B
        // and a quote %27.
        for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
            if (!encoded.isEmpty())
                encoded += QLatin1Char('&');
            encoded += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=')
                + QString::fromLatin1(QUrl::toPercentEncoding(value));
        }
        url.setQuery(encoded, QUrl::StrictMode);
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", "Bearer " + context.token.toUtf8());
        std::unique_ptr<QNetworkReply> reply(network().get(request));
        co_await qCoro(reply.get()).waitForFinished();
        // Checked before the status, since a connection lost after the head can still show 200.
        refuseUnanswered(reply.get());
        const int status = driveStatusOf(reply.get());
        if (!isDriveSuccess(status))
            throw core::AppException(
                QStringLiteral("Could not list Google Drive backups (%1).").arg(status), status);
        const core::OrderedJson page = driveReplyObject(reply->readAll());
        // A page without a "files" array adds nothing, and its page token is still followed.
        if (const core::OrderedJson *files = core::jsonArray(page, "files")) {
            for (const core::OrderedJson &entry : *files) {
                if (entry.is_object())
                    entries.push_back(entry);
            }
        }
        pageToken = core::jsonString(page, "nextPageToken");
    } while (pageToken);

    std::vector<GoogleDriveBackupFile> backups;
    for (const core::OrderedJson &entry : entries) {
        // Parsing comes before the name filter, so any entry without an id fails the whole
        // listing.
        GoogleDriveBackupFile file = GoogleDriveBackupFile::fromJson(entry);
        // Other JSON files in the same folder are left out.
        if (file.name.startsWith(QStringLiteral("Tavenor_Backup_"))
            && file.name.endsWith(QStringLiteral(".json")))
            backups.push_back(std::move(file));
    }
    co_return backups;
}

// Uploads in two requests, one that opens a resumable session with the metadata and one that sends
// the bytes, then has the backend record the new file.
QCoro::Task<GoogleDriveBackupFile> GoogleDriveBackupService::uploadLocalBackup(QString path)
{
    // Refuses a missing file before any request is made; the open below is still checked, as the
    // file can vanish while the token is fetched.
    if (!QFileInfo(path).isFile())
        throw core::AppException(QStringLiteral("The backup file is missing."));
    const DriveContext context = co_await driveContext();
    // Declared before the reply that reads from it, so it is destroyed after that reply.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw core::AppException(file->errorString());
    // Announced both when the session starts and when the bytes are sent, so the file must not
    // change size in between.
    const QByteArray length = QByteArray::number(file->size());

    core::OrderedJson metadata = core::OrderedJson::object();
    // The clock value is whole milliseconds scaled to microseconds, so names made here have a
    // three-digit fraction.
    metadata["name"] = core::toStdString(uploadName(core::DateTime::fromMicrosecondsSinceEpoch(
        QDateTime::currentMSecsSinceEpoch() * core::DateTime::microsPerMilli, true)));
    metadata["mimeType"] = "application/json";
    core::OrderedJson parents = core::OrderedJson::array();
    parents.push_back(core::toStdString(context.folderId));
    metadata["parents"] = std::move(parents);
    metadata["description"] = "Tavenor manual backup";

    // The requested fields are what the finished upload answers with: the id goes into the backend
    // record, and fromJson reads id, name and createdTime.
    QNetworkRequest start(QUrl(m_settings.driveBaseUrl
        + QStringLiteral("/upload/drive/v3/files?uploadType=resumable&fields=id,name,size,createdTime")));
    start.setRawHeader("Authorization", "Bearer " + context.token.toUtf8());
    start.setRawHeader("Content-Type", "application/json; charset=UTF-8");
    start.setRawHeader("X-Upload-Content-Type", "application/json");
    start.setRawHeader("X-Upload-Content-Length", length);
    std::unique_ptr<QNetworkReply> started(network().post(start, QByteArray::fromStdString(metadata.dump())));
    co_await qCoro(started.get()).waitForFinished();
    refuseUnanswered(started.get());
    const int startStatus = driveStatusOf(started.get());
    if (!isDriveSuccess(startStatus))
        throw core::AppException(
            QStringLiteral("Google Drive could not start the backup upload (%1).").arg(startStatus),
            startStatus);
    // A resumable session is identified by the address in this header; without it there is nowhere
    // to send the bytes.
    const QByteArray location = started->rawHeader("Location");
    if (location.isEmpty())
        throw core::AppException(QStringLiteral("Google Drive did not return an upload session."));

    // The address arrives already encoded, and fromEncoded keeps its escapes. No bearer token is
    // added, as the session address itself identifies the upload.
    QNetworkRequest send(QUrl::fromEncoded(location));
    send.setRawHeader("Content-Type", "application/json");
    send.setRawHeader("Content-Length", length);
    // The body is read from the file while it is sent.
    std::unique_ptr<QNetworkReply> sent(network().put(send, file.get()));
    watchTransfer(sent.get(), true);
    co_await qCoro(sent.get()).waitForFinished();
    refuseUnanswered(sent.get());
    const int sendStatus = driveStatusOf(sent.get());
    if (!isDriveSuccess(sendStatus))
        throw core::AppException(
            QStringLiteral("Google Drive could not finish the backup upload (%1).").arg(sendStatus),
            sendStatus);
    const core::OrderedJson created = driveReplyObject(sent->readAll());
    core::OrderedJson record = core::OrderedJson::object();
    // A missing id is recorded as null; fromJson then throws at the end.
    record["file_id"] = created.contains("id") ? created["id"] : core::OrderedJson(nullptr);
    record["folder_id"] = core::toStdString(context.folderId);
    // Runs only after Drive has confirmed the upload. An error here reaches the caller while the
    // file stays in Drive.
    QCoro::Task<core::OrderedJson> recording = invoke(QStringLiteral("record_manual"), std::move(record));
    (void)co_await std::move(recording);
    co_return GoogleDriveBackupFile::fromJson(created);
}

// Streams the backup into a new file in the temporary folder and returns its path; on success the
// file is left for the caller to remove. The failure checks after the transfer delete the partial
// copy before throwing.
QCoro::Task<QString> GoogleDriveBackupService::downloadBackup(GoogleDriveBackupFile file)
{
    const DriveContext context = co_await driveContext();
    QUrl url(m_settings.driveBaseUrl);
    // The id is encoded so that it stays one path segment (a/b becomes a%2Fb), and StrictMode
    // keeps those escapes; the default mode of setPath would encode the percent sign again.
    url.setPath(url.path() + QStringLiteral("/drive/v3/files/")
            + QString::fromLatin1(QUrl::toPercentEncoding(file.id)),
        QUrl::StrictMode);
    // Asks Drive for the file's content instead of its metadata.
    url.setQuery(QStringLiteral("alt=media"));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + context.token.toUtf8());

    const QString folder
        = m_settings.temporaryFolder.isEmpty() ? QDir::tempPath() : m_settings.temporaryFolder;
    const QString path = QDir(folder).filePath(
        downloadName(file.name, QDateTime::currentMSecsSinceEpoch() * core::DateTime::microsPerMilli));
    // Shared with the readyRead handler, which keeps its own reference.
    auto copy = std::make_shared<QFile>(path);
    // NewOnly makes the open fail if the path already exists, so an existing file is not
    // overwritten.
    if (!copy->open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw core::AppException(copy->errorString());
    // Narrowed to the owner while the file is still empty, before any backup data is written.
    copy->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Closes first, because Windows does not remove a file that is open.
    const auto discard = [&] {
        copy->close();
        QFile::remove(path);
    };

    std::unique_ptr<QNetworkReply> reply(network().get(request));
    watchTransfer(reply.get(), false);
    auto writeFailed = std::make_shared<bool>(false);
    QNetworkReply *raw = reply.get();
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, copy, writeFailed] {
        // Only a successful answer's body is the backup.
        if (!isDriveSuccess(driveStatusOf(raw)) || *writeFailed)
            return;
        // Writing each part as it arrives keeps a large backup out of memory. A short write only
        // sets the flag, which is examined after the transfer ends.
        const QByteArray part = raw->readAll();
        if (copy->write(part) != part.size())
            *writeFailed = true;
    });
    co_await qCoro(raw).waitForFinished();
    const int status = driveStatusOf(raw);
    // The same test as in refuseUnanswered, repeated so that the copy is gone before that call
    // throws.
    if (status == 0 || store::replyFailedOnTheWay(*raw)) {
        discard();
        refuseUnanswered(raw);
    }
    if (!isDriveSuccess(status)) {
        discard();
        throw core::AppException(
            QStringLiteral("Could not download this Drive backup (%1).").arg(status), status);
    }
    // Takes whatever the handler has not read; with nothing left, 0 bytes written equals a size of
    // 0 and passes.
    const QByteArray rest = raw->readAll();
    if (!*writeFailed && copy->write(rest) != rest.size())
        *writeFailed = true;
    // Part of a backup is no backup.
    if (!*writeFailed && store::replyBodyShorterThanAnnounced(*raw, copy->size())) {
        discard();
        throw core::AppException(QStringLiteral("The Drive backup arrived incomplete."));
    }
    // Flushing brings out write errors that buffering had hidden, such as a full disk. The error
    // text is taken before discard, since closing the file can reset it.
    if (*writeFailed || !copy->flush()) {
        const QString error = copy->errorString();
        discard();
        throw core::AppException(error);
    }
    // Closed before the file is opened again for reading below.
    copy->close();
    // A chunked answer cut within a chunk can end without an error (Qt takes a close that comes
    // with the last bytes for the end): a backup is one JSON document, so one that does not
    // parse was cut short.
    if (!raw->hasRawHeader(QByteArrayLiteral("Content-Length"))) {
        QFile written(path);
        // A copy that cannot be reopened gives an empty body, which is not valid JSON and so is
        // rejected as incomplete.
        const QByteArray body = written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
        // accept only checks the syntax and builds no document.
        if (!nlohmann::json::accept(body.cbegin(), body.cend())) {
            QFile::remove(path);
            throw core::AppException(QStringLiteral("The Drive backup arrived incomplete."));
        }
    }
    co_return path;
}

} // namespace backup
