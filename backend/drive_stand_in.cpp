/*
 * Two entrances share the same in-memory maps: function() answers actions of signed-in callers,
 * and handle() serves the drive paths. The usual path is connect, then access_token, whose answer
 * carries a bearer token and the user's folder id. handle() then takes that token through
 * tokenUser(), and folderOf() limits listing, upload and download to that one folder. An upload
 * needs two calls in order: startUpload() records a session and finishUpload() turns it into a
 * file. Errors are thrown as HttpError; handle() turns them into responses itself, while
 * function() lets them pass to its caller.
 */
#include "drive_stand_in.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace backend {
namespace {

// The error is a flat string here, while driveApiError() nests a code and a message, so the two
// are not interchangeable for clients. The value is only built; callers throw it.
HttpError driveFunctionError(int status, const QString &message)
{
    return HttpError {HttpResponse::json(status, Json {{"error", toStd(message)}})};
}

// The error shape of the drive API.
HttpError driveApiError(int status, const QString &message)
{
    return HttpError {HttpResponse::json(
        status, Json {{"error", {{"code", status}, {"message", toStd(message)}}}})};
}

QString driveRandomId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// A missing key and a value that is not a string both give nullopt, so callers need one check for
// either. A body that is not an object also ends here, because find() then returns end().
std::optional<QString> driveJsonText(const Json &body, const char *key)
{
    const auto found = body.find(key);
    if (found == body.end() || !found->is_string())
        return std::nullopt;
    return fromStd(found->get<std::string>());
}

// One quoted value of the drive query language, its backslash escapes undone.
std::optional<QString> driveQuoted(const QString &text, qsizetype &at)
{
    // On success the position ends just behind the closing quote, ready for the next word. For
    // 'it\'s' the value is it's, since a backslash makes the next character literal. Text that
    // does not start with a quote leaves the position alone, and an unclosed quote gives nullopt.
    if (at >= text.size() || text[at] != u'\'')
        return std::nullopt;
    QString value;
    for (++at; at < text.size(); ++at) {
        if (text[at] == u'\\' && at + 1 < text.size()) {
            value += text[++at];
        } else if (text[at] == u'\'') {
            ++at;
            return value;
        } else {
            value += text[at];
        }
    }
    return std::nullopt;
}

// An unset optional means that the query did not ask for that filter. list() still insists on a
// parent.
struct DriveQuery {
    std::optional<QString> parent;
    std::optional<QString> mimeType;
    std::optional<QString> nameContains;
    bool trashed = false;
};

// Reads terms joined by "and" from left to right, with one shared position that each helper moves
// forward. "'f1' in parents and trashed = false" sets parent to f1 and leaves trashed false. A
// repeated term overwrites the earlier one, and an empty query is a 400 because at least one term
// is required.
DriveQuery parseDriveQuery(const QString &q)
{
    DriveQuery query;
    qsizetype at = 0;
    const auto skipBlanks = [&] {
        while (at < q.size() && q[at] == u' ')
            ++at;
    };
    // Demands the exact text after optional blanks and steps past it. Blanks inside the expected
    // text are not flexible: "in parents" needs exactly one space.
    const auto word = [&](const QString &expected) {
        skipBlanks();
        if (q.mid(at, expected.size()) != expected)
            throw driveApiError(400, QStringLiteral("Invalid Value"));
        at += expected.size();
    };
    while (true) {
        skipBlanks();
        if (at < q.size() && q[at] == u'\'') {
            query.parent = driveQuoted(q, at);
            if (!query.parent)
                throw driveApiError(400, QStringLiteral("Invalid Value"));
            word(QStringLiteral("in parents"));
        } else if (q.mid(at, 7) == u"trashed") {
            word(QStringLiteral("trashed"));
            word(QStringLiteral("="));
            skipBlanks();
            query.trashed = q.mid(at, 4) == u"true";
            at += query.trashed ? 4 : 5;
        } else if (q.mid(at, 8) == u"mimeType") {
            word(QStringLiteral("mimeType"));
            word(QStringLiteral("="));
            skipBlanks();
            query.mimeType = driveQuoted(q, at);
        } else if (q.mid(at, 4) == u"name") {
            word(QStringLiteral("name"));
            word(QStringLiteral("contains"));
            skipBlanks();
            query.nameContains = driveQuoted(q, at);
        } else {
            throw driveApiError(400, QStringLiteral("Invalid Value"));
        }
        skipBlanks();
        // The query may end only after a whole term. A dangling "and" goes round once more, finds
        // no term and is refused.
        if (at >= q.size())
            break;
        word(QStringLiteral("and"));
    }
    return query;
}

// A request carries its body either in memory or in a file named by bodyFile, and the file wins
// when it is set. A file that cannot be opened reads as empty, which finishUpload() then compares
// with the announced length.
QByteArray driveBodyOf(const HttpRequest &request)
{
    if (request.bodyFile.isEmpty())
        return request.body;
    QFile file(request.bodyFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

bool DriveStandIn::handles(const QString &path)
{
    return path.startsWith(u"/drive/v3/") || path == u"/upload/drive/v3/files";
}

void DriveStandIn::registerFunction(HandlerRegistry &registry)
{
    registry.functions[QStringLiteral("google-drive-backups")]
        = [this](const CallContext &call, const Json &body) { return function(call, body); };
}

// The first call for a user invents the folder id and stores it; later calls return the same one.
// That insertion is why const methods look in m_folders directly. No connection is needed for a
// folder to exist.
QString DriveStandIn::folderOf(const QString &userId)
{
    auto &folder = m_folders[userId];
    if (folder.isEmpty())
        folder = QStringLiteral("folder-") + driveRandomId();
    return folder;
}

HttpResponse DriveStandIn::function(const CallContext &call, const Json &body)
{
    if (!call.caller.signedIn())
        throw driveFunctionError(401, QStringLiteral("Sign in to use Google Drive backups."));
    const QString action = driveJsonText(body, "action").value_or(QString());
    // The lookup creates a blank, disconnected account for a user seen for the first time, so the
    // actions below need no missing-account case.
    Account &account = m_accounts[call.caller.userId];
    if (action == u"status") {
        Json reply = {{"connected", account.connected}, {"schedule", account.schedule}};
        if (account.connected)
            reply["email"] = toStd(account.email);
        return HttpResponse::json(200, reply);
    }
    if (action == u"connect") {
        // Nobody approves in a browser here: the stand-in grants access at once.
        account.connected = true;
        account.email = call.caller.email;
        return HttpResponse::json(200,
            Json {{"authorization_url",
                toStd(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth?state=") + driveRandomId())}});
    }
    // Every token of the user goes at once, so running clients get a 401 on their next request.
    // Folder, files and schedule stay and are there again after a new connect.
    if (action == u"disconnect") {
        account.connected = false;
        std::erase_if(m_tokens, [&](const auto &entry) { return entry.second.userId == call.caller.userId; });
        return HttpResponse::json(200, Json {{"disconnected", true}});
    }
    if (action == u"schedule") {
        static const QStringList frequencies {QStringLiteral("daily"), QStringLiteral("weekly"), QStringLiteral("monthly")};
        static const QRegularExpression timePattern(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]:00$"));
        const QString frequency = driveJsonText(body, "frequency").value_or(QString());
        const QString time = driveJsonText(body, "local_time").value_or(QString());
        // The time must have two-digit hours and minutes and zero seconds: 23:59:00 passes, while
        // 24:00:00 and 9:30:00 do not. The type of "enabled" is tested after its presence, because
        // indexing a const object with an absent key is not allowed.
        if (!body.contains("enabled") || !body["enabled"].is_boolean() || !frequencies.contains(frequency)
            || !timePattern.match(time).hasMatch() || !driveJsonText(body, "time_zone"))
            throw driveFunctionError(400, QStringLiteral("Invalid backup schedule."));
        Json schedule = Json::object();
        // Keys that the caller left out are stored as null, so a saved schedule has the same set
        // of keys whatever was sent.
        for (const char *key : {"enabled", "frequency", "day_of_week", "day_of_month", "local_time", "time_zone"})
            schedule[key] = body.contains(key) ? body[key] : Json(nullptr);
        // The new object replaces the old one, so the results of the last run must be carried over
        // first. They are null on the first save.
        schedule["last_run_at"] = account.schedule.value("last_run_at", Json(nullptr));
        schedule["last_status"] = account.schedule.value("last_status", Json(nullptr));
        schedule["last_error"] = account.schedule.value("last_error", Json(nullptr));
        schedule["next_run_at"] = nullptr;
        account.schedule = schedule;
        return HttpResponse::json(200, Json {{"saved", true}});
    }
    if (action == u"access_token") {
        if (!account.connected)
            throw driveFunctionError(400, QStringLiteral("Google Drive is not connected."));
        const QByteArray token = ("drive-" + driveRandomId()).toUtf8();
        // The token lasts 3600 seconds by the context's clock. Earlier tokens of the same user are
        // left in place, so several can be valid together.
        m_tokens[token] = Grant {call.caller.userId, m_context.nowUtc().addSecs(3600)};
        return HttpResponse::json(
            200, Json {{"access_token", token.toStdString()}, {"folder_id", toStd(folderOf(call.caller.userId))}});
    }
    if (action == u"record_manual") {
        const std::optional<QString> fileId = driveJsonText(body, "file_id");
        const std::optional<QString> folderId = driveJsonText(body, "folder_id");
        // Both ids must be present before they are dereferenced, and the file must lie in the
        // caller's own folder. A file id of another user therefore counts as unknown.
        const bool known = fileId && folderId && *folderId == folderOf(call.caller.userId)
            && std::any_of(m_files.begin(), m_files.end(),
                [&](const File &file) { return file.id == *fileId && file.folderId == *folderId; });
        if (!known)
            throw driveFunctionError(400, QStringLiteral("Unknown backup file."));
        account.manualBackups.append(*fileId);
        return HttpResponse::json(200, Json {{"recorded", true}});
    }
    throw driveFunctionError(400, QStringLiteral("Unknown action."));
}

QString DriveStandIn::tokenUser(const HttpRequest &request) const
{
    const QByteArray header = request.header("authorization");
    if (!header.startsWith("Bearer "))
        throw driveApiError(401, QStringLiteral("Request is missing required authentication credential."));
    // The offset 7 is the length of "Bearer ". A token still works in the very moment it expires
    // and fails after it; unknown and expired tokens get the same answer.
    const auto grant = m_tokens.find(header.mid(7));
    if (grant == m_tokens.end() || grant->second.expires < m_context.nowUtc())
        throw driveApiError(401, QStringLiteral("Invalid Credentials"));
    return grant->second.userId;
}

Json DriveStandIn::resource(const File &file)
{
    // The size goes out as a decimal string, as the drive API does with 64-bit numbers: 12 bytes
    // give "12".
    return Json {{"id", toStd(file.id)}, {"name", toStd(file.name)},
        {"createdTime", toStd(file.createdTime.toUTC().toString(Qt::ISODateWithMs))},
        {"size", std::to_string(file.content.size())}, {"mimeType", toStd(file.mimeType)}};
}

// Routes by path and method together, so a known path with another method ends in the 404.
// Handlers can throw from any depth, because the catch turns the error into the answer.
HttpResponse DriveStandIn::handle(const HttpRequest &request)
{
    try {
        if (request.path == u"/drive/v3/files" && request.method == u"GET")
            return list(request);
        // The prefix is 16 characters long; what follows is the file id, still percent-encoded.
        if (request.path.startsWith(u"/drive/v3/files/") && request.method == u"GET")
            return download(request, request.path.mid(16));
        if (request.path == u"/upload/drive/v3/files" && request.method == u"POST")
            return startUpload(request);
        if (request.path == u"/upload/drive/v3/files" && request.method == u"PUT")
            return finishUpload(request);
        throw driveApiError(404, QStringLiteral("Not Found"));
    } catch (const HttpError &error) {
        return error.response;
    }
}

HttpResponse DriveStandIn::list(const HttpRequest &request)
{
    const QString user = tokenUser(request);
    const DriveQuery query = parseDriveQuery(request.queryValue(QStringLiteral("q")).value_or(QString()));
    if (!query.parent || *query.parent != folderOf(user))
        throw driveApiError(404, QStringLiteral("File not found."));
    const int pageSize = std::clamp(request.queryValue(QStringLiteral("pageSize")).value_or(QStringLiteral("100")).toInt(), 1, 1000);
    // The page token is simply the index of the first file wanted. With 250 matches and a page
    // size of 100, the answers carry "100", then "200", then no token. Unreadable numbers become
    // 0, which means offset 0 and, after clamping, a page size of 1.
    const int offset = std::max(0, request.queryValue(QStringLiteral("pageToken")).value_or(QStringLiteral("0")).toInt());

    std::vector<const File *> matching;
    for (const File &file : m_files) {
        // Nothing here is ever in the trash, so a query for trashed files matches none.
        if (file.folderId != *query.parent || query.trashed)
            continue;
        if (query.mimeType && file.mimeType != *query.mimeType)
            continue;
        if (query.nameContains && !file.name.contains(*query.nameContains))
            continue;
        matching.push_back(&file);
    }
    // Newest first. The stable sort keeps files with equal times in insertion order, so
    // consecutive pages neither repeat nor skip them while the files stay unchanged.
    std::stable_sort(matching.begin(), matching.end(),
        [](const File *a, const File *b) { return a->createdTime > b->createdTime; });
    Json files = Json::array();
    for (int index = offset; index < int(matching.size()) && index < offset + pageSize; ++index)
        files.push_back(resource(*matching[std::size_t(index)]));
    Json reply = {{"files", files}};
    if (offset + pageSize < int(matching.size()))
        reply["nextPageToken"] = std::to_string(offset + pageSize);
    return HttpResponse::json(200, reply);
}

HttpResponse DriveStandIn::startUpload(const HttpRequest &request)
{
    const QString user = tokenUser(request);
    if (request.queryValue(QStringLiteral("uploadType")) != QStringLiteral("resumable"))
        throw driveApiError(400, QStringLiteral("Only resumable uploads are served."));
    // With exceptions turned off, malformed JSON gives a discarded value. It is not an object, so
    // it falls into the refusal below.
    const Json metadata = Json::parse(request.body.toStdString(), nullptr, false);
    if (!metadata.is_object() || !metadata.contains("parents") || !metadata["parents"].is_array()
        || metadata["parents"].size() != 1 || metadata["parents"][0] != toStd(folderOf(user)))
        throw driveApiError(403, QStringLiteral("The upload must go to the backup folder."));
    bool lengthOk = false;
    const qint64 length = request.header("x-upload-content-length").toLongLong(&lengthOk);
    if (!lengthOk || length < 0)
        throw driveApiError(400, QStringLiteral("X-Upload-Content-Length is missing."));
    const QString session = driveRandomId();
    // The folder and metadata are fixed here, because the later PUT sends only content. Its
    // session id travels in the Location header.
    m_uploads[session] = UploadSession {user, folderOf(user), metadata, length};
    HttpResponse response = HttpResponse::empty(200);
    response.headers.append({"Location",
        "http://" + request.header("host") + "/upload/drive/v3/files?uploadType=resumable&upload_id=" + session.toUtf8()});
    return response;
}

HttpResponse DriveStandIn::finishUpload(const HttpRequest &request)
{
    const auto session = m_uploads.find(request.queryValue(QStringLiteral("upload_id")).value_or(QString()));
    if (session == m_uploads.end())
        throw driveApiError(404, QStringLiteral("Upload session not found."));
    const QByteArray content = driveBodyOf(request);
    // A wrong length throws before the session is erased, so the client can send the content again
    // to the same address. A length of 0 is valid for an empty file.
    if (content.size() != session->second.length)
        throw driveApiError(400, QStringLiteral("The upload's length differs from the announced one."));
    File file;
    file.id = driveRandomId();
    file.name = fromStd(session->second.metadata.value("name", std::string("Untitled")));
    file.mimeType = fromStd(session->second.metadata.value("mimeType", std::string("application/octet-stream")));
    file.folderId = session->second.folderId;
    file.createdTime = m_context.nowUtc();
    file.content = content;
    // Erasing comes after the last use of the session, since it invalidates the iterator. A second
    // PUT with the same id then gets a 404 instead of creating a duplicate.
    m_uploads.erase(session);
    m_files.push_back(file);
    Json created = resource(file);
    created.erase("mimeType");
    return HttpResponse::json(200, created);
}

HttpResponse DriveStandIn::download(const HttpRequest &request, const QString &encodedId)
{
    const QString user = tokenUser(request);
    const QString id = QUrl::fromPercentEncoding(encodedId.toUtf8());
    if (request.queryValue(QStringLiteral("alt")) != QStringLiteral("media"))
        throw driveApiError(400, QStringLiteral("Only file content is served."));
    for (const File &file : m_files) {
        // A file in another user's folder gives the same 404 as an id that does not exist.
        if (file.id == id && file.folderId == folderOf(user)) {
            HttpResponse response;
            response.status = 200;
            response.contentType = file.mimeType.toUtf8();
            response.body = file.content;
            return response;
        }
    }
    throw driveApiError(404, QStringLiteral("File not found."));
}

// Connects the account without setting an e-mail. The returned reference points into m_files, so
// the next file added may invalidate it.
DriveStandIn::File &DriveStandIn::addFile(const QString &userId, const QString &name, const QByteArray &content,
    const QDateTime &createdTime, const QString &mimeType)
{
    Account &account = m_accounts[userId];
    account.connected = true;
    File file {driveRandomId(), name, mimeType, folderOf(userId), createdTime, content};
    m_files.push_back(file);
    return m_files.back();
}

std::vector<DriveStandIn::File> DriveStandIn::filesOf(const QString &userId) const
{
    std::vector<File> files;
    // Looks the folder up instead of calling folderOf(), which would create one; a user without a
    // folder gets an empty list.
    const auto folder = m_folders.find(userId);
    for (const File &file : m_files) {
        if (folder != m_folders.end() && file.folderId == folder->second)
            files.push_back(file);
    }
    return files;
}

QStringList DriveStandIn::manualBackupsOf(const QString &userId) const
{
    const auto account = m_accounts.find(userId);
    return account == m_accounts.end() ? QStringList() : account->second.manualBackups;
}

} // namespace backend
