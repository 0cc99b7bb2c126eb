/*
 * Checks how DocumentStore files a document: one row per table and key, with lookup columns taken
 * from the document and the owner passed in. The test writes through putRow and reads the rows
 * table back with plain SQL, so the columns are checked as stored and not only as the store
 * reports them. The cases run in order on one row, each starting from what the one before left.
 */
#include "document_store.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using backend::Json;

namespace {

class DocumentRowsWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_store = std::make_unique<backend::DocumentStore>(QDir(m_folder.path()).filePath("backend.db"));
    }

    // rowid, doc, owner, member, property_id, link and updated_at of the stored row, "-" for NULL.
    QStringList stored(const QString &table, const QString &key)
    {
        core::Statement read
            = m_store->database().prepare("SELECT rowid, doc, owner, member, property_id, link, updated_at "
                                          "FROM rows WHERE tbl = ?1 AND key = ?2");
        read.bindAll(table, key);
        QStringList values;
        // No row gives an empty list, which the size check in the test tells apart from a row of
        // NULLs.
        if (!read.step())
            return values;
        for (int column = 0; column < 7; ++column)
            values << (read.isNull(column) ? QStringLiteral("-") : read.columnText(column));
        return values;
    }

    qint64 rowCount()
    {
        core::Statement count = m_store->database().prepare("SELECT count(*) FROM rows");
        return count.step() ? count.columnInt64(0) : -1;
    }

    // Declared before the store so that it is destroyed after it: the store is gone before its
    // folder is removed.
    QTemporaryDir m_folder;
    std::unique_ptr<backend::DocumentStore> m_store;
};

// A row written again keeps its place, and every lookup column follows the new document and owner,
// whether only the text changed or also what the row is looked up by.
TEST_F(DocumentRowsWrite, ARewrittenRowKeepsItsPlaceAndItsLookupColumnsFollow)
{
    const backend::TableInfo &tenants = *backend::findTable("tenants");
    const backend::TableInfo &properties = *backend::findTable("properties");
    m_store->putRow(properties, "first", {{"property_id", "first"}}, "landlord");
    const Json initial = {{"tenant_id", "t1"}, {"property_id", "p1"}, {"updated_at", "2026-01-01T00:00:00Z"}};
    m_store->putRow(tenants, "t1", initial, "landlord");
    // The rowid is the row's place. A delete and new insert under another rowid would show up
    // against it in the loop.
    const QString place = stored("tenants", "t1").value(0);

    struct Case {
        const char *name;
        Json doc;
        QString owner;
        QStringList expected; // owner, member, property_id, link, updated_at
    };
    // A field that is null or absent must clear its column: after p2 in the third case, the fourth
    // turns property_id and updated_at back to NULL.
    const std::vector<Case> cases = {
        {"only the text and time",
            {{"tenant_id", "t1"}, {"property_id", "p1"}, {"tenant_first_name", "Abebe"},
                {"updated_at", "2026-01-02T00:00:00Z"}},
            "landlord", {"landlord", "-", "p1", "-", "2026-01-02T00:00:00Z"}},
        {"the same document again",
            {{"tenant_id", "t1"}, {"property_id", "p1"}, {"tenant_first_name", "Abebe"},
                {"updated_at", "2026-01-02T00:00:00Z"}},
            "landlord", {"landlord", "-", "p1", "-", "2026-01-02T00:00:00Z"}},
        {"another property",
            {{"tenant_id", "t1"}, {"property_id", "p2"}, {"updated_at", "2026-01-03T00:00:00Z"}}, "landlord",
            {"landlord", "-", "p2", "-", "2026-01-03T00:00:00Z"}},
        {"no property and no time", {{"tenant_id", "t1"}, {"property_id", nullptr}}, "landlord",
            {"landlord", "-", "-", "-", "-"}},
        {"another owner", {{"tenant_id", "t1"}, {"property_id", "p2"}}, "other",
            {"other", "-", "p2", "-", "-"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_store->putRow(tenants, "t1", c.doc, c.owner);
        const QStringList row = stored("tenants", "t1");
        ASSERT_EQ(row.size(), 7);
        EXPECT_EQ(row[0], place);
        // Compared as parsed JSON, so key order and spacing of the stored text do not matter.
        EXPECT_EQ(Json::parse(row[1].toStdString()), c.doc);
        EXPECT_EQ(row.mid(2), c.expected);
        EXPECT_EQ(m_store->row("tenants", "t1"), std::optional<Json>(c.doc));
    }
    // A new key is a row of its own after the others; the same key in another table too.
    m_store->putRow(tenants, "t2", initial, "landlord");
    m_store->putRow(properties, "t1", {{"property_id", "t1"}, {"parent_id", "first"}}, "landlord");
    // The row first, the two tenants and the property t1 make four.
    EXPECT_EQ(rowCount(), 4);
    // The document stored under t2 still says tenant_id t1, so the key passed in decides the row.
    // Rowids are compared as numbers, since as text 10 sorts before 9.
    EXPECT_GT(stored("tenants", "t2").value(0).toLongLong(), place.toLongLong());
    // For a property, link is its parent_id.
    EXPECT_EQ(stored("properties", "t1").mid(2), (QStringList {"landlord", "-", "t1", "first", "-"}));
    EXPECT_EQ(stored("tenants", "t1").mid(2), (QStringList {"other", "-", "p2", "-", "-"}));
}

} // namespace
