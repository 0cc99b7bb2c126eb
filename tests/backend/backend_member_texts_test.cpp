/*
 * Checks that findRowMemberTexts hands back the requested members of a stored document as the JSON
 * text they were written in, and gives no result when the text is not plainly one object. Each
 * test opens its own database in a temporary folder, writes rows of the tenants table and compares
 * the cut texts with the dump of the same value or with literals. Rows go in through putRow as
 * Json, or through putText as raw bytes when the text itself is under test.
 */
#include "document_store.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using backend::Json;

namespace {

class BackendMemberTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // against a null m_store.
        ASSERT_TRUE(m_folder.isValid());
        m_store = std::make_unique<backend::DocumentStore>(QDir(m_folder.path()).filePath("backend.db"));
    }

    // Stores the document text as it is, as an earlier version or another writer may have left it.
    void putText(const QString &key, const QByteArray &doc)
    {
        // putRow takes a Json value and so cannot be given malformed text; a direct insert can,
        // which the broken documents below need.
        core::Statement insert = m_store->database().prepare(
            "INSERT INTO rows (tbl, key, doc, owner) VALUES ('tenants', ?1, ?2, 'landlord')");
        insert.bindAll(key, QString::fromUtf8(doc));
        insert.exec();
    }

    // Members are read by position: member(0, i) is the text of columns[i] in the one row with
    // this key.
    std::optional<backend::MemberTexts> textsOf(const QString &key, const QStringList &columns)
    {
        return m_store->findRowMemberTexts(*backend::findTable("tenants"), {{"r.key = ?", {key}}}, columns);
    }

    // Declared before m_store so that it is destroyed after it: the store is gone by the time the
    // folder removes its files.
    QTemporaryDir m_folder;
    std::unique_ptr<backend::DocumentStore> m_store;
};

TEST_F(BackendMemberTexts, MembersAreCutAsStored)
{
    // The notes hold brackets, a comma and escaped quotes that must not end the cut. Their last
    // character is a backslash, stored as two, right before the closing quote; a scan looking back
    // just one character would take that quote for an escaped one.
    const Json doc = {{"tenant_id", "t1"}, {"notes", "a \"quoted\" } ] , text\\"}, {"rent", -1.5e-3},
        {"tags", Json::array({"x", Json::object({{"y", Json::array({1, nullptr})}})})}, {"active", false},
        {"first_name", nullptr}, {"email", "é 😀"}};
    m_store->putRow(*backend::findTable("tenants"), "t1", doc, "landlord");
    // Asked for in another order than the document lists them, and with phone, which it does not
    // have.
    const QStringList columns
        = {"email", "tags", "first_name", "rent", "phone", "notes", "active", "tenant_id"};
    const auto texts = textsOf("t1", columns);
    ASSERT_TRUE(texts.has_value());
    ASSERT_EQ(texts->rowCount(), 1u);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(columns[i].toStdString());
        const std::string name = columns[i].toStdString();
        // An absent member gives an empty text, while first_name, stored as null, gives the four
        // characters null, so the two stay distinct.
        EXPECT_EQ(std::string(texts->member(0, std::size_t(i))), doc.contains(name) ? doc[name].dump() : "");
    }
}

TEST_F(BackendMemberTexts, StringsAreCutWhereverTheirQuotesEscapesAndWideCharactersFall)
{
    // Texts long and short, with the characters a string scan must stop at in every place of a run
    // of eight bytes and beyond.
    std::vector<std::string> values;
    // Length 4 with the mark at 3, for example, gives three a, the mark and one b. Quote,
    // backslash, newline and \x01 are stored as escapes, the other three marks as their own bytes.
    for (std::size_t length = 0; length <= 19; ++length) {
        for (const std::string mark : {"\"", "\\", "\n", "\x01", "é", "😀", "\x7f"}) {
            for (std::size_t at = 0; at <= length; at += 3)
                values.push_back(std::string(at, 'a') + mark + std::string(length - at, 'b'));
        }
    }
    int index = 0;
    for (const std::string &value : values) {
        const QString key = QStringLiteral("s%1").arg(++index);
        SCOPED_TRACE(value);
        // first_name adds a quote to the value, so its stored text has an escaped quote directly
        // before the closing one.
        const Json doc = {{"notes", value}, {"tenant_id", key.toStdString()}, {"first_name", value + "\""}};
        m_store->putRow(*backend::findTable("tenants"), key, doc, "landlord");
        const auto texts = textsOf(key, {"tenant_id", "notes", "first_name"});
        ASSERT_TRUE(texts.has_value());
        ASSERT_EQ(texts->rowCount(), 1u);
        EXPECT_EQ(std::string(texts->member(0, 0)), doc["tenant_id"].dump());
        EXPECT_EQ(std::string(texts->member(0, 1)), doc["notes"].dump());
        EXPECT_EQ(std::string(texts->member(0, 2)), doc["first_name"].dump());
    }
}

TEST_F(BackendMemberTexts, RowsFoundByKeyComeInTheOrderTheyWereFirstWritten)
{
    const backend::TableInfo &tenants = *backend::findTable("tenants");
    for (const char *key : {"t3", "t1", "t4", "t2"})
        m_store->putRow(tenants, key, Json {{"tenant_id", key}}, "landlord");
    // A later write keeps the row's place.
    m_store->putRow(tenants, "t3", Json {{"tenant_id", "t3"}, {"notes", "again"}}, "landlord");
    // The key list is sorted while the rows were written as t3, t1, t4, t2, so a result in list
    // order or key order would show.
    const std::vector<backend::RowCondition> byKeys
        = {{"r.key IN (SELECT value FROM json_each(?))", {"[\"t1\",\"t2\",\"t3\",\"t4\"]"}}};
    // A missing result becomes an empty list, which fails the comparison instead of being
    // dereferenced. The ids are read from column 0, so tenant_id must be asked for first.
    const auto idsOf = [](const std::optional<backend::MemberTexts> &texts) {
        std::vector<std::string> ids;
        for (std::size_t row = 0; texts && row < texts->rowCount(); ++row)
            ids.emplace_back(texts->member(row, 0));
        return ids;
    };
    const std::vector<std::string> all = {"\"t3\"", "\"t1\"", "\"t4\"", "\"t2\""};
    EXPECT_EQ(idsOf(m_store->findRowMemberTexts(tenants, byKeys, {"tenant_id", "notes"})), all);
    // Two rows after skipping one: of t3, t1, t4, t2 that leaves t1 and t4.
    const std::vector<std::string> window = {"\"t1\"", "\"t4\""};
    EXPECT_EQ(idsOf(m_store->findRowMemberTexts(tenants, byKeys, {"tenant_id"}, 2, 1)), window);
    const auto texts = m_store->findRowMemberTexts(tenants, byKeys, {"tenant_id", "notes"});
    ASSERT_TRUE(texts.has_value());
    // Row 0 is t3, whose notes come from its second write; row 1 is t1, which has none.
    EXPECT_EQ(std::string(texts->member(0, 1)), "\"again\"");
    EXPECT_EQ(std::string(texts->member(1, 1)), "");
}

TEST_F(BackendMemberTexts, TextsNotPlainlyOneObjectAreLeftToTheDocumentRead)
{
    struct Case {
        QByteArray doc;
        // The text of tenant_id and of notes; none when the document is left to the full read.
        std::optional<std::pair<std::string, std::string>> members;
    };
    // Blanks between tokens are accepted and kept inside a cut value, and a tenant_id nested in
    // another member is not taken for the outer one. A raw \x01 in a string is refused but \x7f
    // passes, since of these two JSON bars only the one below 0x20. A repeated name, or one spelt
    // with an escape, is refused even though a JSON parser could read it.
    const std::vector<Case> cases = {
        {" {\n  \"tenant_id\" : \"t\" ,\n  \"notes\" : [1, {\"a\": 2}]\n} ", {{"\"t\"", "[1, {\"a\": 2}]"}}},
        {"{}", {{"", ""}}},
        {"{\"other\":{\"tenant_id\":\"inner\"},\"notes\":0}", {{"", "0"}}},
        {"{\"tenant_id\":\"t\",\"notes\":tru}", std::nullopt},
        {"{\"tenant_id\":\"t\",\"notes\":01}", std::nullopt},
        {"{\"tenant_id\":\"t\",\"notes\":[1,}]}", std::nullopt},
        {"{\"tenant_id\":\"t\",\"notes\":\"open}", std::nullopt},
        {"{\"tenant_id\":\"t\",\"notes\":\"bad \\x escape\"}", std::nullopt},
        {"{\"tenant_id\":\"t\",\"notes\":\"a \\\"long\\\" run\x01 of text\"}", std::nullopt},
        {"{\"tenant_id\":\"t\",\"notes\":\"a \\\"long\\\" run\x7f of text\"}",
            {{"\"t\"", "\"a \\\"long\\\" run\x7f of text\""}}},
        {"{\"tenant_id\":\"t\",\"tenant_id\":\"u\"}", std::nullopt},
        {"{\"tenant\\u005fid\":\"t\"}", std::nullopt},
        {"{\"tenant_id\":\"t\"} trailing", std::nullopt},
        {"{\"tenant_id\":\"t\",}", std::nullopt},
        {"[{\"tenant_id\":\"t\"}]", std::nullopt},
        {"", std::nullopt},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.doc.toStdString());
        const QString key = QString::number(++index);
        putText(key, c.doc);
        const auto texts = textsOf(key, {"tenant_id", "notes"});
        // Has to end the test on a mismatch, because the lines below dereference both values once
        // texts is set.
        ASSERT_EQ(texts.has_value(), c.members.has_value());
        if (!texts)
            continue;
        ASSERT_EQ(texts->rowCount(), 1u);
        EXPECT_EQ(std::string(texts->member(0, 0)), c.members->first);
        EXPECT_EQ(std::string(texts->member(0, 1)), c.members->second);
    }
}

} // namespace
