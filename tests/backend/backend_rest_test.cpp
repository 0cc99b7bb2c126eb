/*
 * Sends REST requests to a running test server and checks the answers: reads with filters, order
 * and column lists, writes, error codes and procedure calls. The BackendRest fixture signs up an
 * owner and stores three properties before each test, and the expected ids and row counts build on
 * those rows. Requests go through the helpers of the base fixture, whose replies give the status,
 * the raw body and the parsed JSON. Where a request can be answered in two ways, tests compare
 * both answers. The release test uses the base fixture directly, as it replaces the server several
 * times.
 */
#include "backend_client.h"

using backend::Json;

namespace {

// Gives each test a signed-up owner and the properties p1, p2 and p3, where p1 is the parent of
// the other two. Tests add their own rows on top, so a change to these rows shifts expected ids,
// counts and offsets throughout.
class BackendRest : public BackendTest {
protected:
    // The override hides the base set-up, so it has to call it itself before it signs up and
    // writes.
    void SetUp() override
    {
        BackendTest::SetUp();
        m_owner = signUp("owner@example.com");
        // The gaps and differences are deliberate material for the filters: p3 has no
        // property_area, p1 has a null parent, the names differ in letter case, and the name of p3
        // holds a comma that an in-list must quote. The parent p1 stands before its children.
        const Json rows = Json::array({
            Json {{"property_id", "p1"}, {"property_name", "Alpha House"}, {"property_area", 120.5},
                {"bedroom_count", 3}, {"is_publicly_listed", true}, {"parent_id", nullptr}},
            Json {{"property_id", "p2"}, {"property_name", "beta flat"}, {"property_area", 45},
                {"bedroom_count", 1}, {"is_publicly_listed", false}, {"parent_id", "p1"}},
            Json {{"property_id", "p3"}, {"property_name", "Gamma, the shop"}, {"bedroom_count", 0},
                {"is_publicly_listed", false}, {"parent_id", "p1"}},
        });
        const Reply reply = upsert(m_owner, "properties", rows);
        // A fatal failure during set-up keeps the test body from running on missing rows.
        ASSERT_EQ(reply.status, 201) << reply.raw.toStdString();
    }

    Session m_owner;
};

// Runs each query twice, once for whole rows and once for property_id alone, and expects the same
// ids in the same order.
TEST_F(BackendRest, FiltersSelectTheMatchingRows)
{
    struct Case {
        QString query;
        std::vector<std::string> ids;
    };
    // p3 has no area, so lt.100 passes it over and it comes last in both directions: p1 with
    // 120.5, p2 with 45, then p3 when descending. In patterns both * and % (sent as %25) stand for
    // any text; like heeds letter case and ilike doesn't. Several filters must all hold: of the
    // children p2 and p3, only p2 has at least one bedroom. The offset counts after ordering, so
    // offset=1 starts at p2.
    const std::vector<Case> cases = {
        {"property_id=eq.p2", {"p2"}},
        {"property_id=neq.p2", {"p1", "p3"}},
        {"bedroom_count=gt.1", {"p1"}},
        {"bedroom_count=gte.1", {"p1", "p2"}},
        {"property_area=lt.100", {"p2"}},
        {"bedroom_count=lte.1", {"p2", "p3"}},
        {"property_id=in.(p1,p3)", {"p1", "p3"}},
        {"property_name=in.(\"Gamma, the shop\",nothing)", {"p3"}},
        {"parent_id=is.null", {"p1"}},
        {"is_publicly_listed=is.true", {"p1"}},
        {"is_publicly_listed=eq.false", {"p2", "p3"}},
        {"property_name=like.*House", {"p1"}},
        {"property_name=like.*house", {}},
        {"property_name=ilike.*HOUSE*", {"p1"}},
        {"property_name=ilike.beta%25", {"p2"}},
        {"parent_id=eq.p1&bedroom_count=gte.1", {"p2"}},
        {"property_id=not.in.(p1)", {"p2", "p3"}},
        {"order=property_area.desc.nullslast", {"p1", "p2", "p3"}},
        {"order=property_area.asc", {"p2", "p1", "p3"}},
        {"order=property_id.desc&limit=2", {"p3", "p2"}},
        {"order=property_id.asc&limit=1&offset=1", {"p2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        const Reply reply = select(m_owner, "properties?" + c.query);
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        EXPECT_EQ(idsOf(reply.json, "property_id"), c.ids);
        // A column list reads only some columns of each row: the filters and the order still see theirs.
        const Reply narrow = select(m_owner, "properties?select=property_id&" + c.query);
        EXPECT_EQ(narrow.status, 200) << narrow.raw.toStdString();
        EXPECT_EQ(idsOf(narrow.json, "property_id"), c.ids);
    }
}

// Reads the same rows with and without a column list and builds the expected answer from the whole
// rows, so the narrow read has to agree with what is stored.
TEST_F(BackendRest, ColumnListsGiveTheStoredValuesAsTheyAre)
{
    // Values that are easily changed on the way: quotes, a backslash, a newline, letters outside
    // ASCII, a very small number, a negative one, a null and nested arrays.
    const Json row = {{"property_id", "p4"}, {"property_name", "Quote \" back\\ new\nline — ድር 😀"},
        {"property_area", 1e-7}, {"bedroom_count", -12}, {"is_publicly_listed", true}, {"parent_id", nullptr},
        {"property_picture_urls", Json::array({"https://x/a.jpg", "https://x/b.jpg"})},
        {"owners", Json::array({Json {{"name", "A"}, {"share", 0.5}}})}};
    ASSERT_EQ(upsert(m_owner, "properties", Json::array({row})).status, 201);

    const QString columns = "property_id,property_name,property_area,bedroom_count,is_publicly_listed,"
                            "parent_id,property_picture_urls,owners,property_type";
    const Reply narrow = select(m_owner, "properties?select=" + columns + "&property_id=in.(p4,p2)");
    const Reply whole = select(m_owner, "properties?property_id=in.(p4,p2)");
    ASSERT_EQ(narrow.status, 200) << narrow.raw.toStdString();
    // Checked before the loop and the indexing below, which count on both rows.
    ASSERT_EQ(whole.json.size(), 2u);
    Json expected = Json::array();
    for (const Json &stored : whole.json) {
        Json projected = Json::object();
        for (const QString &column : columns.split(u',')) {
            const std::string key = column.toStdString();
            // Absent columns are filled in as null, since the narrow answer names every requested
            // column.
            projected[key] = stored.contains(key) ? stored[key] : Json(nullptr);
        }
        expected.push_back(projected);
    }
    EXPECT_EQ(narrow.json, expected);
    // Comparing the bytes goes further than comparing values: spacing, member order and the
    // spelling of numbers such as 1e-7 must match as well.
    EXPECT_EQ(narrow.raw.toStdString(), expected.dump());
    // p4 is at index 1 because it was written after p2; the order of the in-list, which names p4
    // first, doesn't count.
    EXPECT_EQ(narrow.json[1]["property_name"], row["property_name"]);
    EXPECT_EQ(narrow.json[1]["owners"], row["owners"]);
    // Absent from the stored rows: null, as a whole read projected.
    EXPECT_TRUE(narrow.json[0]["property_type"].is_null());
}

TEST_F(BackendRest, ColumnListsAnswerAsTheWholeDocumentsWould)
{
    // Makes a fourth row, so offset=3 leaves just p4 with its area of 2.5e30. With
    // bedroom_count=eq.1 both p2 and p4 match, and limit=1&offset=1 gives p4.
    const Json row = {{"property_id", "p4"}, {"property_name", "Tab\there \u00e9"}, {"property_area", 2.5e30},
        {"bedroom_count", 1}, {"parent_id", "p3"},
        {"owners", Json::array({Json {{"name", "A, \"B\""}, {"share", 1}}})}};
    ASSERT_EQ(upsert(m_owner, "properties", Json::array({row})).status, 201);
    // This Accept value asks for a single object instead of an array.
    const QPair<QByteArray, QByteArray> object {"Accept", "application/vnd.pgrst.object+json"};
    struct Case {
        QString query;
        // Sends the Accept header above. The three cases that set it match one, no and two rows,
        // so the error answers are compared too.
        bool asObject = false;
    };
    // Without an order a column list is answered from the columns' stored texts; ordered by key (here
    // the order the rows were written in) from the documents: both answers are the same bytes.
    const std::vector<Case> cases = {
        {"select=property_id,owners,property_type"},
        {"select=property_name,property_name,property_id&limit=2&offset=1"},
        {"select=property_area&offset=3"},
        {"select=property_id&limit=0"},
        {"select=property_id,bedroom_count&bedroom_count=in.(1,3)"},
        {"select=property_id&bedroom_count=eq.1&limit=1&offset=1"},
        {"select=parent_id,property_id&property_id=in.(p4,p2,none)&parent_id=not.is.null"},
        {"select=property_id&property_id=in.(p1,p2,p3)&property_name=ilike.*a*&offset=1"},
        {"select=property_name&property_id=eq.p4", true},
        {"select=property_name&property_id=eq.none", true},
        {"select=property_name&parent_id=eq.p1", true},
        {"select=property_id&is_publicly_listed=is.false&property_area=gt.40"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        QList<QPair<QByteArray, QByteArray>> headers = {bearer(m_owner)};
        if (c.asObject)
            headers.append(object);
        const Reply texts = send("GET", "/rest/v1/properties?" + c.query, QByteArray(), headers);
        // Differs from the request before it only in the added order. Because p1 to p4 were
        // written in key order, sorting by key leaves the rows where they were.
        const Reply documents
            = send("GET", "/rest/v1/properties?" + c.query + "&order=property_id.asc", QByteArray(), headers);
        EXPECT_EQ(texts.status, documents.status);
        // Raw bodies are compared, so a difference in formatting fails even where the values are
        // equal.
        EXPECT_EQ(texts.raw.toStdString(), documents.raw.toStdString());
        EXPECT_EQ(texts.contentType, documents.contentType);
    }
}

// JSON writes quotes, backslashes and tabs as escapes, so the stored text of this name differs
// from the name itself. The filter must still find the row, both for whole rows and for a column
// list.
TEST_F(BackendRest, InListItemsWithQuotesBackslashesAndControlsFindTheirRows)
{
    const Json row = {{"property_id", "p5"}, {"property_name", "Q \"x\" \\ y\tz \u00e9"}};
    ASSERT_EQ(upsert(m_owner, "properties", Json::array({row})).status, 201);
    // The list ("Q \"x\" \\ y<tab>z é",none), encoded.
    const QString list = "(%22Q%20%5C%22x%5C%22%20%5C%5C%20y%09z%20%C3%A9%22,none)";
    for (const QString &columns : {QString(), QString("select=property_id&")}) {
        const Reply reply = select(m_owner, "properties?" + columns + "property_name=in." + list);
        ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
        EXPECT_EQ(idsOf(reply.json, "property_id"), std::vector<std::string> {"p5"});
    }
}

TEST_F(BackendRest, SelectListsOnlyTheNamedColumns)
{
    const Reply reply = select(m_owner, "properties?select=property_id,bedroom_count&property_id=eq.p2");
    EXPECT_EQ(reply.json, Json::parse(R"([{"property_id":"p2","bedroom_count":1}])"));
}

// With no row for property_id=eq.none and two rows, p2 and p3, for parent_id=eq.p1, the same 406
// answers both too few and too many.
TEST_F(BackendRest, ObjectResponseNeedsExactlyOneRow)
{
    const QPair<QByteArray, QByteArray> object {"Accept", "application/vnd.pgrst.object+json"};
    const Reply one
        = send("GET", "/rest/v1/properties?property_id=eq.p1", QByteArray(), {bearer(m_owner), object});
    EXPECT_EQ(one.status, 200);
    EXPECT_EQ(one.text("property_name"), "Alpha House");
    for (const QString &query : {QString("property_id=eq.none"), QString("parent_id=eq.p1")}) {
        const Reply refused
            = send("GET", "/rest/v1/properties?" + query, QByteArray(), {bearer(m_owner), object});
        EXPECT_EQ(refused.status, 406);
        EXPECT_EQ(refused.text("code"), "PGRST116");
    }
}

TEST_F(BackendRest, UpsertInTheStoreFormMergesOnTheKey)
{
    // The object store's form: merge, representation, a single object, key filter and select in the query.
    const Reply reply
        = send("POST", "/rest/v1/properties?property_id=eq.p2&select=property_id,property_name,bedroom_count",
            Json {{"property_id", "p2"}, {"property_name", "Beta Flat"}},
            {bearer(m_owner), {"Prefer", "resolution=merge-duplicates,return=representation"},
                {"Accept", "application/vnd.pgrst.object+json"}});
    EXPECT_EQ(reply.status, 201) << reply.raw.toStdString();
    // bedroom_count wasn't sent, yet it is still 1 from the set-up: the merge changes the given
    // columns and keeps the others.
    EXPECT_EQ(
        reply.json, Json::parse(R"({"property_id":"p2","property_name":"Beta Flat","bedroom_count":1})"));
    // Still three rows, so the request changed p2 instead of adding another one.
    EXPECT_EQ(idsOf(select(m_owner, "properties").json, "property_id"),
        (std::vector<std::string> {"p1", "p2", "p3"}));
}

// Without the merge preference in the Prefer header, a POST is a plain insert and an existing key
// is a conflict.
TEST_F(BackendRest, InsertWithoutMergeRefusesADuplicateKey)
{
    const Reply reply = send("POST", "/rest/v1/properties",
        Json {{"property_id", "p1"}, {"property_name", "Again"}}, {bearer(m_owner)});
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(reply.text("code"), "23505");
    // The refused insert must not have touched the stored row, so the old name is read back.
    EXPECT_EQ(
        select(m_owner, "properties?property_id=eq.p1").json[0].value("property_name", ""), "Alpha House");
}

TEST_F(BackendRest, MinimalReturnAnswersWithoutABody)
{
    const Reply reply
        = send("POST", "/rest/v1/properties", Json {{"property_id", "p9"}, {"property_name", "Nine"}},
            {bearer(m_owner), {"Prefer", "return=minimal"}});
    EXPECT_EQ(reply.status, 201);
    EXPECT_TRUE(reply.raw.isEmpty());
}

// Both writes are checked by reading the table again, not by the reply alone.
TEST_F(BackendRest, UpdateAndDeleteChangeOnlyTheFilteredRows)
{
    const Reply patched = send("PATCH", "/rest/v1/properties?parent_id=eq.p1", Json {{"bedroom_count", 7}},
        {bearer(m_owner), {"Prefer", "return=representation"}});
    EXPECT_EQ(patched.status, 200);
    EXPECT_EQ(idsOf(patched.json, "property_id"), (std::vector<std::string> {"p2", "p3"}));
    // Seven was in no row before, so this filter finds exactly the rows that the update reached.
    EXPECT_EQ(idsOf(select(m_owner, "properties?bedroom_count=eq.7").json, "property_id"),
        (std::vector<std::string> {"p2", "p3"}));

    EXPECT_EQ(
        send("DELETE", "/rest/v1/properties?property_id=eq.p3", QByteArray(), {bearer(m_owner)}).status, 204);
    EXPECT_EQ(
        idsOf(select(m_owner, "properties").json, "property_id"), (std::vector<std::string> {"p1", "p2"}));

    // A delete without a filter would empty the table, so it is refused with 400.
    const Reply unfiltered = send("DELETE", "/rest/v1/properties", QByteArray(), {bearer(m_owner)});
    EXPECT_EQ(unfiltered.status, 400);
    EXPECT_EQ(unfiltered.text("code"), "21000");
    // p3 was deleted above and the refused request removed nothing, which leaves p1 and p2.
    EXPECT_EQ(select(m_owner, "properties").json.size(), 2u);
}

// A log names its property in property_id, and that property has to exist when the log is written.
TEST_F(BackendRest, ChildWithoutItsParentIsRefused)
{
    const Reply reply = upsert(m_owner, "property_logs",
        Json {{"log_id", "l1"}, {"property_id", "missing"}, {"log_type", "expense"}});
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(reply.text("code"), "23503");
    // The refused log must not stay behind, as the same log_id is used again below.
    EXPECT_EQ(select(m_owner, "property_logs").json, Json::array());
    // Only the parent matters here: the same log is taken once it names p1, even without a
    // log_type.
    EXPECT_EQ(upsert(m_owner, "property_logs", Json {{"log_id", "l1"}, {"property_id", "p1"}}).status, 201);
}

TEST_F(BackendRest, MalformedRequestsGetPostgrestErrors)
{
    struct Case {
        QByteArray method;
        QString path;
        QByteArray body;
        int status;
        std::string code;
    };
    // The code tells what was wrong: 42P01 an unknown table, 42703 an unknown column in a filter,
    // order or select, PGRST100 a query that can't be parsed, PGRST204 an unknown column in the
    // body, PGRST102 a body that isn't JSON, PGRST202 an unknown procedure. Unknown tables and
    // procedures answer 404, the others 400.
    const std::vector<Case> cases = {
        {"GET", "/rest/v1/secrets", {}, 404, "42P01"},
        {"GET", "/rest/v1/properties?password=eq.x", {}, 400, "42703"},
        {"GET", "/rest/v1/properties?order=password.asc", {}, 400, "42703"},
        {"GET", "/rest/v1/properties?select=property_id,password", {}, 400, "42703"},
        {"GET", "/rest/v1/properties?select=property_id,users(*)", {}, 400, "PGRST100"},
        {"GET", "/rest/v1/properties?property_id=matches.x", {}, 400, "PGRST100"},
        {"GET", "/rest/v1/properties?property_id=in.(a,\"b)", {}, 400, "PGRST100"},
        {"GET", "/rest/v1/properties?limit=-1", {}, 400, "PGRST100"},
        {"POST", "/rest/v1/properties", R"({"property_id":"p7","password":"x"})", 400, "PGRST204"},
        // An unknown column of a later row, at the place of a known one or after them.
        {"POST", "/rest/v1/properties",
            R"([{"property_id":"p7","property_name":"a"},{"property_id":"p8","password":"x"}])", 400,
            "PGRST204"},
        {"POST", "/rest/v1/properties",
            R"([{"property_id":"p7"},{"property_name":"b","property_id":"p8"},)"
            R"({"property_id":"p9","property_name":"c","password":"x"}])",
            400, "PGRST204"},
        {"POST", "/rest/v1/properties", "not json", 400, "PGRST102"},
        {"POST", "/rest/v1/rpc/no_such_procedure", "{}", 404, "PGRST202"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Reply reply = send(c.method, c.path, c.body, {bearer(m_owner)});
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.text("code"), c.code);
        // Clients can count on these members in each of the errors; only their presence is
        // checked, not their values.
        EXPECT_TRUE(
            reply.json.contains("message") && reply.json.contains("details") && reply.json.contains("hint"));
    }
}

TEST_F(BackendRest, SqlLookingValuesAreOnlyValues)
{
    // The quote and bracket would end a string literal if the value were pasted into a statement.
    // It is used as key and as name, so it passes through both.
    const std::string hostile = "x'); DROP TABLE rows; --";
    const Reply stored
        = upsert(m_owner, "properties", Json {{"property_id", hostile}, {"property_name", hostile}});
    EXPECT_EQ(stored.status, 201);
    // Percent encoding keeps the blanks, quotes and semicolon inside the one operand.
    const Reply found = select(
        m_owner, "properties?property_name=eq." + QUrl::toPercentEncoding(QString::fromStdString(hostile)));
    EXPECT_EQ(idsOf(found.json, "property_id"), std::vector<std::string> {hostile});
    // Decodes to p1' OR '1'='1. Taken as a value it equals no key, so the answer is empty; as part
    // of a statement it would match every row.
    const Reply none = select(m_owner, "properties?property_id=eq.p1%27%20OR%20%271%27=%271");
    EXPECT_EQ(none.json, Json::array());
    // The first equals sign is encoded, so everything up to the second one is the column name, and
    // no such column exists.
    const Reply column = select(m_owner, "properties?property_id%3D1%20OR%201=eq.1");
    EXPECT_EQ(column.status, 400);
    EXPECT_EQ(column.text("code"), "42703");
    // The three rows of the set-up and the one stored here.
    EXPECT_EQ(select(m_owner, "properties").json.size(), 4u);
}

TEST_F(BackendRest, RegisteredProcedureAnswersAsOneObject)
{
    const Reply reply = send("POST", "/rest/v1/rpc/get_refresh_config", QByteArray("{}"),
        {bearer(m_owner), {"Accept", "application/vnd.pgrst.object+json"}});
    EXPECT_EQ(reply.status, 200);
    // 604800 seconds are seven days of 86400 seconds.
    EXPECT_EQ(reply.json.value("grace_period_seconds", 0), 604800);
    // The time changes with each call, so only its type can be checked.
    EXPECT_TRUE(reply.json["server_now"].is_string());
}

// Registering the same device twice must succeed both times and leave one row.
TEST_F(BackendRest, DeviceRegistrationKeepsOneRowPerDevice)
{
    const Json arguments
        = {{"p_device_id", "dev-1"}, {"p_os", "windows"}, {"p_model", "pc"}, {"p_device_name", "Desk"}};
    EXPECT_EQ(send("POST", "/rest/v1/rpc/register_device", arguments, {bearer(m_owner)}).status, 200);
    EXPECT_EQ(send("POST", "/rest/v1/rpc/register_device", arguments, {bearer(m_owner)}).status, 200);
    const Reply devices = select(m_owner, "user_devices?device_id=eq.dev-1");
    ASSERT_EQ(devices.json.size(), 1u);
    // The arguments name no user, so the id must come from the session that made the call.
    EXPECT_EQ(devices.json[0].value("user_id", ""), m_owner.userId);
    EXPECT_EQ(devices.json[0].value("device_name", ""), "Desk");
    // Without the bearer header there is no user to register the device for, hence 401.
    EXPECT_EQ(send("POST", "/rest/v1/rpc/register_device", arguments).status, 401);
}

TEST_F(BackendRest, ProceduresAreAddedByRegistration)
{
    // The key in the table is the last part of the path, so the entry answers at rpc/whoami. It is
    // added while the server is already running, and no other step is needed.
    m_server->handlers().procedures["whoami"] = [](const backend::CallContext &call, const Json &arguments) {
        return Json {{"user", call.caller.userId.toStdString()}, {"echo", arguments.value("p_text", "")}};
    };
    const Reply reply = send("POST", "/rest/v1/rpc/whoami", Json {{"p_text", "hi"}}, {bearer(m_owner)});
    EXPECT_EQ(reply.json, (Json {{"user", m_owner.userId}, {"echo", "hi"}}));
}

// Restarts the server with different releases and reads the published versions after each start.
TEST_F(BackendTest, TheConfiguredReleaseIsPublishedOnceAndKeepsItsPublicationTime)
{
    // The old server is destroyed before the new one is made, so the two never run at the same
    // time. Rows outlive a restart, which the later steps rely on.
    const auto restartWith = [this](std::optional<backend::BackendOptions::Release> release) {
        m_server.reset();
        backend::BackendOptions options = testOptions();
        options.release = std::move(release);
        m_server = std::make_unique<backend::BackendServer>(options);
        ASSERT_TRUE(m_server->start());
    };
    const QString newestWindows = "/rest/v1/app_versions?platform=eq.windows&order=created_at.desc";
    // Without a configured release nothing is published.
    EXPECT_EQ(send("GET", newestWindows).json, Json::array());

    restartWith(backend::BackendOptions::Release {7, "0.1.0"});
    const Reply first = send("GET", newestWindows);
    ASSERT_EQ(first.json.size(), 1u) << first.raw.toStdString();
    EXPECT_EQ(first.json[0]["version_code"], 7);
    EXPECT_EQ(first.json[0]["version_name"], "0.1.0");
    EXPECT_EQ(first.json[0]["min_supported_version_code"], 0);
    EXPECT_EQ(first.json[0]["is_kill_switch_active"], false);

    // A changed release takes over the existing row: the code goes from 7 to 8, there is still one
    // row, and created_at stays as it was.
    restartWith(backend::BackendOptions::Release {8, "0.2.0"});
    const Reply second = send("GET", newestWindows);
    ASSERT_EQ(second.json.size(), 1u);
    EXPECT_EQ(second.json[0]["version_code"], 8);
    EXPECT_EQ(second.json[0]["created_at"], first.json[0]["created_at"]);

    // A release put in by hand afterwards is the newer one.
    m_server->context().store().putRow(*backend::findTable("app_versions"), "manual",
        Json {{"id", "manual"}, {"platform", "windows"}, {"version_code", 9}, {"version_name", "0.3.0"},
            {"min_supported_version_code", 0}, {"created_at", "2999-01-01T00:00:00.000Z"}},
        QString());
    // The configured release is written again at this start but keeps its older created_at, so the
    // manual row dated 2999 stays first in the descending order.
    restartWith(backend::BackendOptions::Release {8, "0.2.0"});
    EXPECT_EQ(send("GET", newestWindows).json[0]["id"], "manual");
}

} // namespace
