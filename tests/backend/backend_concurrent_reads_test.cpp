/*
 * Checks that reads ordered in the database give the right rows in the right order, keep accounts
 * apart when many run at once and are not held up by an open write. The fixture signs up three
 * accounts, rows go in through upsert, and answers are compared by their ids. One test compares
 * each page with a reference computed here with the backend's own query parser, filter and sort;
 * another queues many requests at once; the last holds a transaction open on the server's store
 * while it reads over HTTP.
 */
#include "backend_client.h"

#include "core/transaction.h"
#include "rest_query.h"
#include "support/event_loop.h"

using backend::Json;
using namespace std::chrono_literals;

namespace {

// Reads of a landlord's rows, ordered in the database and served beside the event loop.
class BackendConcurrentReads : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        m_landlord = signUp("landlord@example.com");
        m_other = signUp("other@example.com");
        m_member = signUp("member@example.com");
    }

    // Many reads sent at once, over several connections, as the answers' bodies.
    std::vector<Reply> readAtOnce(const std::vector<std::pair<const Session *, QString>> &reads)
    {
        // All requests are started before any is waited for, and the replies stay in the order of
        // the reads, so answer i belongs to read i.
        std::vector<QNetworkReply *> replies;
        for (const auto &[session, query] : reads) {
            QNetworkRequest request(
                QUrl(QStringLiteral("http://127.0.0.1:%1/rest/v1/%2").arg(m_server->port()).arg(query)));
            request.setRawHeader("apikey", "test-public-key");
            request.setRawHeader(
                "Authorization", "Bearer " + QByteArray::fromStdString(session->accessToken));
            replies.push_back(m_network.get(request));
        }
        // EXPECT is used because an ASSERT returns without a value, which a function returning a
        // vector cannot do.
        EXPECT_TRUE(waitUntil([&] { return std::ranges::all_of(replies, &QNetworkReply::isFinished); }, 30s));
        std::vector<Reply> answers;
        for (QNetworkReply *reply : replies) {
            Reply answer;
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.raw = reply->readAll();
            answer.json = Json::parse(answer.raw.toStdString(), nullptr, false);
            answers.push_back(std::move(answer));
            reply->deleteLater();
        }
        return answers;
    }

    Session m_landlord;
    Session m_other;
    Session m_member;
};

TEST_F(BackendConcurrentReads, AnOrderedPageIsThatOfTheRowsSortedWhole)
{
    // Names of every kind a client may store: texts on both sides of the UTF-16 surrogates (which
    // order UTF-8 and UTF-16 text differently), prefixes, equal names, numbers, truth values, nulls,
    // absent names, objects and arrays.
    const Json absent(Json::value_t::discarded);
    // U+E001 and U+1F600 are the pair the encodings disagree on: in UTF-8 the bytes EE and F0 put
    // U+E001 first, in UTF-16 the units E001 and D83D put it last.
    const std::vector<Json> names = {"Bole 2", "Bole 10", "bole", "Bole", "", "Ábel", "ቤት", "\xee\x80\x81",
        "\xf0\x9f\x98\x80", "ab", "abc", "Bole", 3, -1.5, 0, 2.0, -0.0, 1e300, true, false, nullptr, absent,
        Json {{"a", 1}}, Json::array({1, "x"}), "Zebra", "zebra", "Bole 2"};
    Json rows = Json::array();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Ids run from p100 to p126, all three digits long, so their text order is also the order
        // of insertion.
        Json row = {{"property_id", "p" + std::to_string(100 + i)}, {"bedroom_count", int(i % 4)}};
        if (!names[i].is_discarded())
            row["property_name"] = names[i];
        rows.push_back(row);
    }
    ASSERT_EQ(upsert(m_landlord, "properties", rows).status, 201);
    // Another owner's rows share the names and stay out of every page.
    Json others = Json::array();
    for (std::size_t i = 0; i < names.size(); i += 3)
        others.push_back({{"property_id", "q" + std::to_string(i)}, {"property_name", "Bole"}});
    ASSERT_EQ(upsert(m_other, "properties", others).status, 201);

    const Reply all = select(m_landlord, "properties?order=property_id.asc");
    ASSERT_EQ(all.json.size(), names.size());
    // With 27 rows, offset=25 leaves two and limit=0 leaves none; bedroom_count=gte.2 keeps 13, of
    // which offset=1 and limit=3 take the second to fourth.
    const std::vector<QString> queries = {"order=property_name.asc", "order=property_name.desc",
        "order=property_name.asc.nullsfirst", "order=property_name.desc.nullslast",
        "order=property_name.asc,property_id.desc", "order=bedroom_count.desc,property_name.asc",
        "order=property_name.asc&limit=5", "order=property_name.desc&limit=4&offset=3",
        "order=property_name.asc&limit=0", "order=property_name.asc&offset=25",
        "order=property_name.asc&bedroom_count=gte.2&limit=3&offset=1",
        "order=property_name.desc&property_name=neq.Bole",
        "select=property_id,property_name&order=property_name.asc",
        "select=property_id&order=property_name.asc.nullsfirst&limit=6"};
    for (const QString &query : queries) {
        SCOPED_TRACE(query.toStdString());
        // The reference: every row read, filtered, sorted and windowed here.
        QList<QPair<QString, QString>> items;
        // Only the first equals sign splits an item: bedroom_count=gte.2 becomes the name
        // bedroom_count and the text gte.2.
        for (const QString &item : query.split(u'&'))
            items.append({item.section(u'=', 0, 0), item.section(u'=', 1)});
        const backend::RestQuery parsed = backend::parseRestQuery(*backend::findTable("properties"), items);
        std::vector<Json> expected;
        for (const Json &row : all.json) {
            if (backend::rowMatches(row, parsed.filters))
                expected.push_back(row);
        }
        // Filter, sort, offset and limit must run in this order: cutting before sorting would
        // window the rows in id order instead.
        backend::sortRows(expected, parsed.order);
        // The offset is capped at the row count, as erasing past the end of the vector is
        // undefined.
        expected.erase(expected.begin(),
            expected.begin() + std::min<qsizetype>(parsed.offset, qsizetype(expected.size())));
        if (parsed.limit && expected.size() > std::size_t(*parsed.limit))
            expected.resize(std::size_t(*parsed.limit));

        const Reply page = select(m_landlord, "properties?" + query);
        ASSERT_EQ(page.status, 200) << page.raw.toStdString();
        // Ids alone are compared, so queries with a select list need no projection in the
        // reference. Rows with equal names must come in the same order on both sides.
        EXPECT_EQ(idsOf(page.json, "property_id"), idsOf(Json(expected), "property_id"));
    }
}

TEST_F(BackendConcurrentReads, ReadsAtOnceSeeOnlyTheirOwnAccountsRows)
{
    // The landlord's properties, one of them granted to the member; the other landlord's own.
    Json mine = Json::array();
    Json theirs = Json::array();
    for (int i = 0; i < 300; ++i) {
        mine.push_back(
            {{"property_id", "l" + std::to_string(i)}, {"property_name", "L " + std::to_string(i)}});
        theirs.push_back(
            {{"property_id", "o" + std::to_string(i)}, {"property_name", "O " + std::to_string(i)}});
    }
    // The grant below is for l7 alone; this row reaches the member through its parent_id.
    mine.push_back({{"property_id", "l-room"}, {"property_name", "L room"}, {"parent_id", "l7"}});
    ASSERT_EQ(upsert(m_landlord, "properties", mine).status, 201);
    ASSERT_EQ(upsert(m_other, "properties", theirs).status, 201);
    ASSERT_EQ(upsert(m_landlord, "user_property_access",
                  Json {{"id", "grant-l7"}, {"user_id", m_member.userId}, {"property_id", "l7"}})
                  .status,
        201);

    std::vector<std::pair<const Session *, QString>> reads;
    const QString page
        = QStringLiteral("properties?select=property_id,user_id&order=property_name.asc&limit=200");
    // Twelve rounds of three make 36 requests, with the accounts alternating so that their reads
    // can overlap.
    for (int i = 0; i < 12; ++i) {
        reads.emplace_back(&m_landlord, page);
        reads.emplace_back(&m_other, page);
        reads.emplace_back(&m_member, page);
    }
    const std::vector<Reply> answers = readAtOnce(reads);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const Reply &answer = answers[i];
        ASSERT_EQ(answer.status, 200) << answer.raw.toStdString();
        const Session &reader = *reads[i].first;
        if (&reader == &m_member) {
            // The granted building with what lies below it, in the landlord's name.
            EXPECT_EQ(idsOf(answer.json, "property_id"), (std::vector<std::string> {"l7", "l-room"}));
            EXPECT_EQ(idsOf(answer.json, "user_id"), std::vector<std::string>(2, m_landlord.userId));
            continue;
        }
        // Both landlords have at least 300 rows, so limit=200 must fill the page; a row of the
        // other account would show in its user_id, which the upserts left for the server to fill
        // in.
        ASSERT_EQ(answer.json.size(), 200u);
        EXPECT_EQ(idsOf(answer.json, "user_id"), std::vector<std::string>(200, reader.userId));
    }
}

TEST_F(BackendConcurrentReads, AReadSeesOnlyCommittedWritesAndDoesNotWaitForOneInProgress)
{
    ASSERT_EQ(
        upsert(m_landlord, "properties", Json {{"property_id", "p1"}, {"property_name", "Old"}}).status, 201);
    backend::DocumentStore &store = m_server->context().store();
    {
        // A write in progress on the server's own connection: a read is answered meanwhile, from the
        // file as last committed.
        core::Transaction writing(store.database());
        // Goes straight to the store, past the REST layer, so the document names its user_id
        // itself.
        store.putRow(*backend::findTable("properties"), "p2",
            Json {{"property_id", "p2"}, {"property_name", "New"}, {"user_id", m_landlord.userId}},
            QString::fromStdString(m_landlord.userId));
        // The transaction is still open here; a read that waited for it could not be answered, as
        // the commit comes only after this call returns.
        const Reply during = select(m_landlord, "properties?order=property_name.asc");
        EXPECT_EQ(idsOf(during.json, "property_id"), std::vector<std::string> {"p1"});
        writing.commit();
    }
    const Reply after = select(m_landlord, "properties?order=property_name.asc");
    // New sorts before Old, so p2 comes first.
    EXPECT_EQ(idsOf(after.json, "property_id"), (std::vector<std::string> {"p2", "p1"}));
}

} // namespace
