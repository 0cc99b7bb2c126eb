/*
 * Checks who may read and write rows through the backend's REST interface. The fixture signs up a
 * landlord, an unrelated account and a team member, then has the landlord store two properties, a
 * tenant in each and a grant that opens the property "shared" to the member. The tests act with
 * one account's bearer header and then read back, often as the landlord, because a status alone
 * does not show what was stored. A read beyond one's rights gives fewer rows and no error, while a
 * refused insert gives 403, or 401 without a session.
 */
#include "backend_client.h"

#include <algorithm>

using backend::Json;

namespace {

class BackendRowRules : public BackendTest {
protected:
    // The accounts come before the rows because the grant needs the member's userId. The seeding
    // uses ASSERT_EQ, so if a row cannot be stored GoogleTest skips the test body, and no test
    // passes merely because its tables are empty.
    void SetUp() override
    {
        BackendTest::SetUp();
        m_landlord = signUp("landlord@example.com");
        m_other = signUp("other@example.com");
        m_member = signUp("member@example.com");
        // These rows name no user_id. They still count as the landlord's, because the tests below
        // find them with the landlord's session and not with the other account's.
        ASSERT_EQ(upsert(m_landlord, "properties",
                      Json::array({Json {{"property_id", "mine"}, {"property_name", "Mine"}},
                          Json {{"property_id", "shared"}, {"property_name", "Shared"}}}))
                      .status,
            201);
        ASSERT_EQ(upsert(m_landlord, "tenants",
                      Json::array({Json {{"tenant_id", "t-mine"}, {"property_id", "mine"}},
                          Json {{"tenant_id", "t-shared"}, {"property_id", "shared"}}}))
                      .status,
            201);
        // The grant covers "shared" and leaves out "mine", so each later check on the member has
        // an allowed and a forbidden property to compare.
        ASSERT_EQ(upsert(m_landlord, "user_property_access",
                      Json {{"id", "grant"}, {"user_id", m_member.userId}, {"property_id", "shared"}})
                      .status,
            201);
    }

    Session m_landlord;
    Session m_other;
    Session m_member;
};

TEST_F(BackendRowRules, AnotherLandlordSeesNothingOfTheWorkspace)
{
    EXPECT_EQ(select(m_other, "properties").json, Json::array());
    // Asking for a known id gives the same empty array as listing the table, so the answer does
    // not reveal that t-mine exists.
    EXPECT_EQ(select(m_other, "tenants?tenant_id=eq.t-mine").json, Json::array());
    EXPECT_EQ(select(m_other, "user_property_access").json, Json::array());
    // This is the control for the empty answers above: the rows are there for their owner. The
    // vectors are compared in order, so "mine" must come back before "shared".
    EXPECT_EQ(idsOf(select(m_landlord, "properties").json, "property_id"),
        (std::vector<std::string> {"mine", "shared"}));
}

TEST_F(BackendRowRules, AnotherLandlordCannotWriteTheWorkspace)
{
    // One write attempted with the other account's session, and the status it must get. The method
    // is part of the data because a refused POST and a PATCH or DELETE that matches no row answer
    // differently.
    struct Case {
        const char *name;
        QByteArray method;
        QString path;
        Json body;
        int status;
    };
    // Changes by filter match only visible rows, so they change nothing and tell nothing.
    const std::vector<Case> cases = {
        {"upsert onto the key", "POST", "/rest/v1/properties",
            Json {{"property_id", "mine"}, {"property_name", "Taken"}}, 403},
        {"insert in the landlord's name", "POST", "/rest/v1/properties",
            Json {{"property_id", "new"}, {"user_id", m_landlord.userId}}, 403},
        {"update", "PATCH", "/rest/v1/properties?property_id=eq.mine", Json {{"property_name", "Taken"}},
            204},
        {"delete", "DELETE", "/rest/v1/tenants?tenant_id=eq.t-mine", Json(), 204},
        {"grant to oneself", "POST", "/rest/v1/user_property_access",
            Json {{"id", "g2"}, {"user_id", m_other.userId}, {"property_id", "mine"}}, 403},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A null body must go out as no bytes, since dump() would turn it into the text "null".
        // The Prefer header asks for a merge on an existing key, so the first case tries to
        // overwrite "mine" and is not turned down merely as a duplicate.
        const Reply reply = send(c.method, c.path,
            c.body.is_null() ? QByteArray() : QByteArray::fromStdString(c.body.dump()),
            {bearer(m_other), {"Prefer", "resolution=merge-duplicates"}});
        EXPECT_EQ(reply.status, c.status);
        // The 204 answers are successes that touched no row, so they have no error code to
        // compare.
        if (c.status == 403) {
            EXPECT_EQ(reply.text("code"), "42501");
        }
    }
    // A 204 looks the same whether or not a row changed, so the landlord reads the data again. The
    // name "Mine" rules out both the upsert and the PATCH, and the two tenants rule out the
    // DELETE.
    EXPECT_EQ(
        select(m_landlord, "properties?property_id=eq.mine").json[0].value("property_name", ""), "Mine");
    EXPECT_EQ(select(m_landlord, "tenants").json.size(), 2u);
    EXPECT_EQ(select(m_landlord, "properties?property_id=eq.new").json, Json::array());
}

TEST_F(BackendRowRules, TeamMemberWorksOnlyInGrantedProperties)
{
    // The member sees one of the two properties and one of the two tenants. The tenant row carries
    // no grant itself; it becomes visible through its property_id.
    EXPECT_EQ(idsOf(select(m_member, "properties").json, "property_id"), std::vector<std::string> {"shared"});
    EXPECT_EQ(idsOf(select(m_member, "tenants").json, "tenant_id"), std::vector<std::string> {"t-shared"});
    EXPECT_EQ(idsOf(select(m_member, "user_property_access").json, "id"), std::vector<std::string> {"grant"});

    // The row is sent by the member but names the landlord as its user_id. The landlord's own read
    // then finds t-new, so work done by a team member lands in the landlord's workspace.
    const Reply inGrant = upsert(m_member, "tenants",
        Json {{"tenant_id", "t-new"}, {"property_id", "shared"}, {"user_id", m_landlord.userId}});
    EXPECT_EQ(inGrant.status, 201);
    EXPECT_EQ(select(m_landlord, "tenants?tenant_id=eq.t-new").json.size(), 1u);

    // Apart from its id this row differs from the accepted one only in property_id, so the 403
    // comes from the missing grant on "mine".
    const Reply outside = upsert(m_member, "tenants",
        Json {{"tenant_id", "t-bad"}, {"property_id", "mine"}, {"user_id", m_landlord.userId}});
    EXPECT_EQ(outside.status, 403);
    // Holding a grant does not let the member hand out another one, even to themselves; otherwise
    // one grant would open the whole workspace.
    const Reply selfGrant = upsert(m_member, "user_property_access",
        Json {{"id", "g3"}, {"user_id", m_member.userId}, {"property_id", "mine"}});
    EXPECT_EQ(selfGrant.status, 403);
}

TEST_F(BackendRowRules, WithoutASessionOnlyPublicTablesAreReadable)
{
    // The bearer value here is the public key where the other tests send an account's token, so
    // the request reaches the backend without a user behind it.
    const QPair<QByteArray, QByteArray> anonymous {"Authorization", "Bearer test-public-key"};
    // A protected table answers an anonymous read with an empty array, just as it does for an
    // unrelated account. For app_versions only the status is checked, so the test does not depend
    // on that table's rows.
    EXPECT_EQ(send("GET", "/rest/v1/properties", QByteArray(), {anonymous}).json, Json::array());
    EXPECT_EQ(send("GET", "/rest/v1/app_versions", QByteArray(), {anonymous}).status, 200);
    const Reply write = send("POST", "/rest/v1/properties", Json {{"property_id", "anon"}}, {anonymous});
    // The error code is the same as for a signed-in account without the right, but the status is
    // 401 in place of 403. A client can tell from it that signing in is what is missing.
    EXPECT_EQ(write.status, 401);
    EXPECT_EQ(write.text("code"), "42501");
}

} // namespace

// A grant on a building shows its site above and its floors and rooms below, as the client's rule of
// accessible ids has it; writes stay at and below the grant. Another landlord's rows never join in.
TEST_F(BackendRowRules, TeamMemberSeesTheGrantsAncestorsAndDescendantsAndWritesBelowIt)
{
    // The tree is site > building > floor > room, with a second branch site > other-building >
    // other-room. The grant goes to "building", so there is one ancestor, two levels of
    // descendants and a sibling branch that must stay hidden.
    ASSERT_EQ(upsert(m_landlord, "properties",
                  Json::array({Json {{"property_id", "site"}, {"property_name", "Site"}},
                      Json {{"property_id", "building"}, {"parent_id", "site"}},
                      Json {{"property_id", "floor"}, {"parent_id", "building"}},
                      Json {{"property_id", "room"}, {"parent_id", "floor"}},
                      Json {{"property_id", "other-building"}, {"parent_id", "site"}},
                      Json {{"property_id", "other-room"}, {"parent_id", "other-building"}}}))
                  .status,
        201);
    // The other account may store a property that names the landlord's building as its parent. It
    // must not appear in the member's list below, so following parent_id downwards has to stay
    // within one landlord's rows.
    ASSERT_EQ(upsert(m_other, "properties", Json {{"property_id", "foreign"}, {"parent_id", "building"}}).status,
        201);
    ASSERT_EQ(upsert(m_landlord, "tenants",
                  Json::array({Json {{"tenant_id", "t-room"}, {"property_id", "room"}},
                      Json {{"tenant_id", "t-site"}, {"property_id", "site"}},
                      Json {{"tenant_id", "t-other"}, {"property_id", "other-room"}}}))
                  .status,
        201);
    ASSERT_EQ(upsert(m_landlord, "user_property_access",
                  Json {{"id", "grant-building"}, {"user_id", m_member.userId}, {"property_id", "building"}})
                  .status,
        201);

    // The rows are sorted first because this test is about which ones are visible and not about
    // their order.
    std::vector<std::string> properties = idsOf(select(m_member, "properties").json, "property_id");
    std::sort(properties.begin(), properties.end());
    // "shared" comes from the grant made in SetUp and the other four from the grant on "building".
    // Missing are "mine", the sibling branch and "foreign".
    EXPECT_EQ(properties, (std::vector<std::string> {"building", "floor", "room", "shared", "site"}));
    std::vector<std::string> tenants = idsOf(select(m_member, "tenants").json, "tenant_id");
    std::sort(tenants.begin(), tenants.end());
    // t-site is readable because the site is an ancestor of the grant. t-other hangs below the
    // same site but in the sibling branch, and t-mine has no grant near it.
    EXPECT_EQ(tenants, (std::vector<std::string> {"t-room", "t-shared", "t-site"}));

    struct WriteCase {
        const char *name;
        const char *table;
        Json row;
        int status;
    };
    // The cases come in pairs that differ in where the row hangs. A tenant of "site" is refused
    // although t-site was readable, so seeing an ancestor gives no right to write there. A new
    // room has no grant of its own, so its parent_id decides: "floor" lies below the grant and
    // "other-building" does not.
    const std::vector<WriteCase> cases = {
        {"tenant of a room below the grant", "tenants",
            Json {{"tenant_id", "t-new"}, {"property_id", "room"}, {"user_id", m_landlord.userId}}, 201},
        {"new room below the grant", "properties",
            Json {{"property_id", "new-room"}, {"parent_id", "floor"}, {"user_id", m_landlord.userId}}, 201},
        {"tenant of the site above the grant", "tenants",
            Json {{"tenant_id", "t-above"}, {"property_id", "site"}, {"user_id", m_landlord.userId}}, 403},
        {"new room under another building", "properties",
            Json {{"property_id", "bad-room"}, {"parent_id", "other-building"}, {"user_id", m_landlord.userId}},
            403},
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(upsert(m_member, c.table, c.row).status, c.status);
    }
    // The landlord's view confirms both outcomes: the accepted room was stored and the refused
    // tenant left no row behind.
    EXPECT_EQ(select(m_landlord, "properties?property_id=eq.new-room").json.size(), 1u);
    EXPECT_EQ(select(m_landlord, "tenants?tenant_id=eq.t-above").json, Json::array());

    // A revoked grant takes the whole branch away.
    ASSERT_EQ(send("DELETE", "/rest/v1/user_property_access?id=eq.grant-building", QByteArray(), {bearer(m_landlord)})
                  .status,
        204);
    // The first grant from SetUp still stands, which is why "shared" remains while the site,
    // building, floor and room are gone.
    EXPECT_EQ(idsOf(select(m_member, "properties").json, "property_id"), std::vector<std::string> {"shared"});
    // A tenant of "room" was accepted before the grant was deleted, so this 403 shows that the
    // right to write ended together with the right to read.
    EXPECT_EQ(upsert(m_member, "tenants",
                  Json {{"tenant_id", "t-late"}, {"property_id", "room"}, {"user_id", m_landlord.userId}})
                  .status,
        403);
}
