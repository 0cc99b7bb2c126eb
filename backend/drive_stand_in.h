#pragma once

#include "backend_context.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <map>
#include <vector>

namespace backend {

// The small part of a cloud drive that the backup feature uses, and the server function
// "google-drive-backups" that hands out access to one folder per user: listing with a query and
// pages, resumable uploads and downloads, behind bearer tokens the function issues. Files live in
// memory for the life of the server.
class DriveStandIn {
public:
    struct File {
        QString id;
        QString name;
        QString mimeType;
        QString folderId;
        QDateTime createdTime;
        QByteArray content;
    };

    explicit DriveStandIn(BackendContext &context) : m_context(context) { }

    void registerFunction(HandlerRegistry &registry);
    // Whether the path belongs to the drive API ("/drive/v3/…", "/upload/drive/v3/…").
    static bool handles(const QString &path);
    HttpResponse handle(const HttpRequest &request);

    // For tests: a file put straight into the user's folder (the user is connected first).
    File &addFile(const QString &userId, const QString &name, const QByteArray &content, const QDateTime &createdTime,
        const QString &mimeType = QStringLiteral("application/json"));
    std::vector<File> filesOf(const QString &userId) const;
    QString folderOf(const QString &userId);
    // The file ids the function recorded as manual backups.
    QStringList manualBackupsOf(const QString &userId) const;

private:
    struct Account {
        bool connected = false;
        QString email;
        Json schedule = Json::object();
        QStringList manualBackups;
    };
    struct UploadSession {
        QString userId;
        QString folderId;
        Json metadata;
        qint64 length = -1;
    };
    struct Grant {
        QString userId;
        QDateTime expires;
    };

    HttpResponse function(const CallContext &call, const Json &body);
    // The user of the request's drive token; throws a 401 answer.
    QString tokenUser(const HttpRequest &request) const;
    HttpResponse list(const HttpRequest &request);
    HttpResponse startUpload(const HttpRequest &request);
    HttpResponse finishUpload(const HttpRequest &request);
    HttpResponse download(const HttpRequest &request, const QString &fileId);
    static Json resource(const File &file);

    BackendContext &m_context;
    std::map<QString, Account> m_accounts;
    std::map<QString, QString> m_folders; // user → folder id
    std::map<QByteArray, Grant> m_tokens;
    std::map<QString, UploadSession> m_uploads;
    std::vector<File> m_files;
};

} // namespace backend
