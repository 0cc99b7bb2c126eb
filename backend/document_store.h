#pragma once

#include "core/database.h"
#include "core/transaction.h"
#include "http_message.h"
#include "table_catalog.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace backend {

struct AuthUser {
    QString id;
    QString email;
    QString passwordHash;
    Json userMetadata = Json::object();
    QString createdAt;
    QString confirmedAt;
    // A guest's account: no e-mail (empty) and no password until the guest protects it.
    bool isAnonymous = false;
};

struct StoredObject {
    QString ownerId;
    QString contentType;
};

// A condition on the stored rows (alias `r`): SQL from our own code with `?` for each value, in order.
struct RowCondition {
    QString sql;
    std::vector<QString> values;
};

// Top-level members of documents as the JSON texts they were stored with, row by row.
struct MemberTexts {
    std::size_t columns = 0;
    std::string text; // every member's text, back to back
    std::vector<std::pair<std::size_t, std::size_t>> spans; // per row and column: start and size in `text`

    std::size_t rowCount() const { return columns == 0 ? 0 : spans.size() / columns; }
    // The member's JSON text; empty when the document has no such member.
    std::string_view member(std::size_t row, std::size_t column) const
    {
        const auto &[start, size] = spans[row * columns + column];
        return std::string_view(text).substr(start, size);
    }
};

// A term of a read's order: a top-level column of the documents (letters, digits and underscores).
struct RowOrder {
    QString column;
    bool descending = false;
    bool nullsFirst = false;
};

// Hashes a QString key of a standard unordered container.
struct QtStringHash {
    std::size_t operator()(const QString &text) const noexcept { return qHash(text); }
};

// The backend's own SQLite file: table rows as JSON documents, accounts, refresh tokens, object owners.
// Beside its document a row keeps the values its lookups use, each indexed: its owner (for
// user_property_access the owner of the property who granted it), its second user (the grantee of a
// grant, the creator of a user), its property, its parent row and its update time.
class DocumentStore {
public:
    enum class Role {
        // Creates and upgrades the file; the one connection that writes.
        writer,
        // Reads only, beside the writer (write-ahead logging lets both go on at once); one per
        // worker thread.
        reader,
    };

    explicit DocumentStore(const QString &path, Role role = Role::writer);

    core::Database &database() { return m_db; }

    // The rows meeting every condition, in the order they were first written.
    std::vector<Json> findRows(const TableInfo &table, const std::vector<RowCondition> &conditions,
        std::optional<qint64> limit = std::nullopt, qint64 offset = 0);
    // The same rows, each with only those of the named top-level columns its document has (names of
    // letters, digits and underscores).
    std::vector<Json> findRowColumns(const TableInfo &table, const std::vector<RowCondition> &conditions,
        const QStringList &columns, std::optional<qint64> limit = std::nullopt, qint64 offset = 0);
    // The same rows as texts: of each, those of the named columns its document has, cut from the
    // stored text without building the document. None when a document is not one plain JSON object
    // with each of those members once (findRowColumns reads such documents).
    std::optional<MemberTexts> findRowMemberTexts(const TableInfo &table,
        const std::vector<RowCondition> &conditions, const QStringList &columns,
        std::optional<qint64> limit = std::nullopt, qint64 offset = 0);
    // The rows meeting every condition in the order of the terms (a term's nulls, absent members
    // included, where it asks; equal values in the order first written), windowed, each whole or
    // with only the named columns, handed to `take` one by one until it returns false. The order is
    // that of sortRows: SQLite works it out, from an index where one serves (an owner's properties
    // by name), instead of every document being read and parsed here.
    void scanOrdered(const TableInfo &table, const std::vector<RowCondition> &conditions,
        const std::vector<RowOrder> &order, const QStringList &columns, std::optional<qint64> limit,
        qint64 offset, const std::function<bool(Json &&)> &take);
    std::optional<Json> row(const QString &table, const QString &key);
    // Whether a row of the table has this key, without reading its document.
    bool hasRow(const QString &table, const QString &key);
    // Whether a row with this document and owner, stored or not (a deleted one), meets every condition.
    bool rowMeets(const TableInfo &table, const QString &key, const Json &doc, const QString &owner,
        const std::vector<RowCondition> &conditions);
    // Writes the row under its key; `owner` is the owner kept beside it.
    void putRow(const TableInfo &table, const QString &key, const Json &doc, const QString &owner);
    void deleteRow(const QString &table, const QString &key);
    // Whether any grant names the user as its member (a grant whose property changed hands included).
    bool holdsGrants(const QString &userId);
    // The owner of the property, when it exists.
    std::optional<QString> propertyOwner(const QString &propertyId);
    // The landlord whose grant of the property to the user still holds (the grant's grantor still owns it).
    std::optional<QString> grantingLandlord(const QString &userId, const QString &propertyId);
    // The same for a standing grant of the property or of one of its ancestors (up the parent ids of
    // the landlord's own properties, at most 64 levels): what lets a team member write its rows.
    std::optional<QString> grantingLandlordFromAbove(const QString &userId, const QString &propertyId);

    std::optional<AuthUser> userByEmail(const QString &email);
    std::optional<AuthUser> userById(const QString &id);
    void insertUser(const AuthUser &user);
    // Writes the e-mail, password hash, metadata and confirmation of an existing account.
    void updateUser(const AuthUser &user);
    // Removes the account with its sessions and refresh tokens.
    void deleteUser(const QString &id);
    // Ends every session of the account (after a password reset).
    void endUserSessions(const QString &userId);

    // `parent`: the token whose use gave this one; empty for the first token of a session.
    void addRefreshToken(
        const QString &token, const QString &userId, const QString &sessionId, const QString &parent = {});
    // The unused token that the use of `parent` gave, if it is still unused.
    std::optional<QString> unusedChildToken(const QString &parent);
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
    // The paths of the owner's objects of the bucket that begin with the prefix, sorted.
    std::vector<QString> objectPaths(const QString &bucket, const QString &prefix, const QString &ownerId);
    // Whether any owner's object of the bucket begins with the prefix.
    bool hasObjectsBelow(const QString &bucket, const QString &prefix);

private:
    void addLookupColumns();
    static QString authUsersTable(const char *name);
    void upgradeAuthUsers();
    // The read of `selected` (SQL of our own, bound from selectedValues) of the table's rows that meet
    // the conditions, in the order they were first written (in any order when not `ordered`, for a
    // read without a window), windowed; bound and ready to step.
    // `order`: SQL of our own for ORDER BY before the rowid; empty: by the rowid alone.
    core::Statement &rowQuery(const QString &selected, const std::vector<QString> &selectedValues,
        const TableInfo &table, const std::vector<RowCondition> &conditions, std::optional<qint64> limit,
        qint64 offset, bool ordered = true, const QString &order = {});
    // A prepared statement kept for reuse, reset and without bindings.
    core::Statement &statement(const QString &sql);
    std::optional<QString> singleText(const QString &sql, const std::vector<QString> &values);

    core::Database m_db;
    // Keyed by the SQL text: one hash per lookup instead of comparisons along long shared prefixes.
    std::unordered_map<QString, core::Statement, QtStringHash> m_statements;
};

// The stored column a filter on `column` can be looked up by, or null.
const char *lookupColumn(const TableInfo &table, const QString &column);

} // namespace backend
