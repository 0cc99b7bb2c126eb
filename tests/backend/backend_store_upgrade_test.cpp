/*
 * Checks that a database in an older layout can be opened by the present document store without
 * losing what it held. The fixture writes the old tables by hand into backend.db, and the tests
 * then open that file with DocumentStore and query it. Nothing else runs in between, so opening
 * the store has to bring the tables up to date. The checks cover owners and grants drawn from the
 * documents, accounts, and refresh tokens.
 */
#include "backend_client.h"

#include "core/database.h"

#include <QDir>

using backend::Json;

namespace {

// A data folder written by the earlier store, whose rows had only a key and a document.
class BackendStoreUpgrade : public BackendTest {
protected:
    // BackendTest::SetUp() is not called here, unlike in the other fixtures, because the old file
    // has to be in place before a store opens it. The database and the statement are locals, so
    // both are gone before the test body runs.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        core::Database old = core::Database::open(QDir(m_folder.path()).filePath("backend.db"));
        old.exec("CREATE TABLE rows (tbl TEXT NOT NULL, key TEXT NOT NULL, doc TEXT NOT NULL, "
                 "PRIMARY KEY (tbl, key))");
        core::Statement insert = old.prepare("INSERT INTO rows (tbl, key, doc) VALUES (?1, ?2, ?3)");
        const std::vector<std::tuple<const char *, const char *, Json>> rows = {
            {"properties", "p1", Json {{"property_id", "p1"}, {"user_id", "landlord"}}},
            {"tenants", "t1", Json {{"tenant_id", "t1"}, {"property_id", "p1"}, {"user_id", "landlord"}}},
            {"user_property_access", "g1", Json {{"id", "g1"}, {"user_id", "member"}, {"property_id", "p1"}}},
        };
        // One prepared statement serves the three rows; reset() readies it for the next set of
        // values.
        for (const auto &[table, key, doc] : rows) {
            insert.bindAll(table, key, QString::fromStdString(doc.dump()));
            insert.exec();
            insert.reset();
        }
        // Accounts of a version before guests: every one had an address.
        old.exec("CREATE TABLE auth_users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, "
                 "password_hash TEXT NOT NULL, user_metadata TEXT NOT NULL, created_at TEXT NOT NULL, "
                 "confirmed_at TEXT)");
        old.exec("INSERT INTO auth_users VALUES ('landlord', 'landlord@example.com', 'hash', '{}', "
                 "'2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z')");
        // Refresh tokens of a version that did not keep which token gave which.
        old.exec("CREATE TABLE auth_sessions (id TEXT PRIMARY KEY, user_id TEXT NOT NULL)");
        old.exec("INSERT INTO auth_sessions VALUES ('s1', 'landlord')");
        old.exec("CREATE TABLE auth_refresh_tokens (token TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
                 "session_id TEXT NOT NULL, used INTEGER NOT NULL DEFAULT 0)");
        old.exec("INSERT INTO auth_refresh_tokens VALUES ('old-token', 'landlord', 's1', 0)");
    }
};

TEST_F(BackendStoreUpgrade, EarlierRowsKeepTheirOwnersAndGrants)
{
    // The old table had no owner or property_id column, yet both filters below use them. Their
    // values can come only from the JSON documents, such as user_id "landlord" in t1.
    backend::DocumentStore store(QDir(m_folder.path()).filePath("backend.db"));
    const backend::TableInfo &tenants = *backend::findTable("tenants");
    EXPECT_EQ(store.findRows(tenants, {{"r.owner = ?", {"landlord"}}}).size(), 1u);
    EXPECT_EQ(store.findRows(tenants, {{"r.property_id = ?", {"p1"}}}).size(), 1u);
    EXPECT_EQ(store.propertyOwner("p1"), QString("landlord"));
    // The grant counts as given by the property's owner.
    EXPECT_EQ(store.grantingLandlord("member", "p1"), QString("landlord"));
    // A user without a grant gets no landlord at all, so the answer above depends on the grant row
    // and not on the property alone.
    EXPECT_EQ(store.grantingLandlord("someone", "p1"), std::nullopt);
}

TEST_F(BackendStoreUpgrade, EarlierAccountsStayAndGuestsFitBesideThem)
{
    backend::DocumentStore store(QDir(m_folder.path()).filePath("backend.db"));
    const auto landlord = store.userByEmail("landlord@example.com");
    ASSERT_TRUE(landlord.has_value());
    EXPECT_EQ(landlord->id, QString("landlord"));
    EXPECT_EQ(landlord->passwordHash, QString("hash"));
    EXPECT_EQ(landlord->confirmedAt, QString("2025-01-01T00:00:00.000Z"));
    EXPECT_FALSE(landlord->isAnonymous);
    const auto use = store.useRefreshToken("old-token");
    ASSERT_TRUE(use.has_value());
    // The old token row had used = 0, so its first use after the upgrade must not be reported as a
    // repeat.
    EXPECT_FALSE(use->alreadyUsed);
    EXPECT_EQ(use->sessionId, QString("s1"));
    // The last argument names the token that this one replaces. The old table had no place for
    // that link, so finding new-token through old-token shows that the upgrade added one.
    store.addRefreshToken("new-token", "landlord", "s1", "old-token");
    EXPECT_EQ(store.unusedChildToken("old-token"), QString("new-token"));

    // Two guests are needed: the old email column was NOT NULL and UNIQUE, and a single guest
    // without an address could still fit into it. The second would clash if missing addresses were
    // compared with each other.
    for (const char *id : {"guest-1", "guest-2"}) {
        backend::AuthUser guest;
        guest.id = id;
        guest.passwordHash = "unused";
        guest.createdAt = "2025-02-01T00:00:00.000Z";
        guest.isAnonymous = true;
        store.insertUser(guest);
    }
    const auto guest = store.userById("guest-2");
    ASSERT_TRUE(guest.has_value());
    EXPECT_TRUE(guest->isAnonymous);
    EXPECT_TRUE(guest->email.isEmpty());
    // Neither guest has an address, so a lookup with an empty one must not return either of them.
    EXPECT_FALSE(store.userByEmail("").has_value());
}

} // namespace
