#pragma once

#include "core/database.h"
#include "core/transaction.h"
#include "http_message.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace backend {

struct AuthUser {
    QString id;
    QString email;
    QString passwordHash;
    Json userMetadata = Json::object();
    QString createdAt;
    QString confirmedAt;
};

struct StoredObject {
    QString ownerId;
    QString contentType;
};

// The backend's own SQLite file: table rows as JSON documents, accounts, refresh tokens, object owners.
class DocumentStore {
public:
    explicit DocumentStore(const QString &path);

    Database &database() { return m_db; }

    std::vector<Json> rows(const QString &table);
    std::optional<Json> row(const QString &table, const QString &key);
    void putRow(const QString &table, const QString &key, const Json &doc);
    void deleteRow(const QString &table, const QString &key);

    std::optional<AuthUser> userByEmail(const QString &email);
    std::optional<AuthUser> userById(const QString &id);
    void insertUser(const AuthUser &user);

    void addRefreshToken(const QString &token, const QString &userId, const QString &sessionId);
    // Marks the token used and gives (user id, session id) when it was unused; none when unknown.
    struct RefreshUse {
        QString userId;
        QString sessionId;
        bool alreadyUsed = false;
    };
    std::optional<RefreshUse> useRefreshToken(const QString &token);
    void endSession(const QString &sessionId);
    bool sessionExists(const QString &sessionId);

    std::optional<StoredObject> object(const QString &bucket, const QString &path);
    void putObject(const QString &bucket, const QString &path, const StoredObject &object);
    void deleteObject(const QString &bucket, const QString &path);

private:
    // Parsed documents per table, so a request does not parse every row again. Filled only while
    // this connection holds no uncommitted row writes, so a rolled-back write never stays cached.
    bool cacheMayFill();
    void noteWrite(const QString &table);

    Database m_db;
    std::map<QString, std::vector<Json>> m_rowCache;
    bool m_uncommittedWrites = false;
};

} // namespace backend
