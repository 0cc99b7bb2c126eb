/*
 * Checks through REST requests that rows stay with their owner: writes by another landlord or a
 * team member must not change whose row it is, and filters must not reveal rows the caller cannot
 * see. SetUp signs up three users and stores their rows through the same requests the tests use.
 * Each test then acts as B or the member and reads the rows back as A, since a refusal alone does
 * not prove that nothing was written. Where a refusal's code is checked, 42501 is PostgreSQL's
 * insufficient privilege and 23505 its unique violation.
 */
#include "backend_client.h"

using backend::Json;

namespace {

// Landlord A with a row in every table a user writes, a team member granted A's property, and
// another landlord B with a property of their own.
class BackendOwnership : public BackendTest {
protected:
    void SetUp() override
    {
        // Overriding SetUp replaces the base version, so it is called here, ahead of the first
        // request.
        BackendTest::SetUp();
        m_a = signUp("a@example.com");
        m_b = signUp("b@example.com");
        m_member = signUp("member@example.com");
        // A row comes after the rows it names: the property first, then the tenant, contract,
        // agreement and payment. In the grant, user_id names the member who receives it, not A,
        // who makes it by sending the row.
        const std::vector<std::pair<QString, Json>> rows = {
            {"properties", Json {{"property_id", "pa"}, {"property_name", "A's house"}}},
            {"property_logs", Json {{"log_id", "la"}, {"property_id", "pa"}, {"title", "A's log"}}},
            {"tenants",
                Json {{"tenant_id", "ta"}, {"property_id", "pa"}, {"tenant_phone", "555-0101"},
                    {"tenant_first_name", "Abebe"}}},
            {"lease_contracts", Json {{"contract_id", "ca"}, {"tenant_id", "ta"}, {"property_id", "pa"}}},
            {"lease_agreements", Json {{"agreement_id", "ga"}, {"contract_id", "ca"}, {"property_id", "pa"}}},
            {"lease_payments", Json {{"payment_id", "ya"}, {"agreement_id", "ga"}, {"property_id", "pa"}}},
            {"public_property_listings", Json {{"listing_id", "sa"}, {"property_id", "pa"}, {"slug", "a"}}},
            {"user_devices", Json {{"id", "da"}, {"device_id", "a-phone"}}},
            {"users", Json {{"user_id", m_a.userId}, {"first_name", "Abebe"}, {"is_blocked", false}}},
            {"user_property_access",
                Json {{"id", "grant-a"}, {"user_id", m_member.userId}, {"property_id", "pa"}}},
        };
        // A row that was not stored has to stop the test here, or a later check that someone
        // cannot see or change it would pass for the wrong reason.
        for (const auto &[table, row] : rows)
            ASSERT_EQ(upsert(m_a, table, row).status, 201) << table.toStdString();
        ASSERT_EQ(
            upsert(m_b, "properties", Json {{"property_id", "pb"}, {"property_name", "B's house"}}).status,
            201);
    }

    // The conflict column travels in the query and the resolution in the Prefer header, so a test
    // can vary one without the other. An empty prefer leaves the header out altogether.
    Reply post(
        const Session &session, const QString &pathAndQuery, const Json &body, const QByteArray &prefer = {})
    {
        QList<QPair<QByteArray, QByteArray>> headers = {bearer(session)};
        if (!prefer.isEmpty())
            headers.append({"Prefer", prefer});
        return send("POST", pathAndQuery, body, headers);
    }

    // The row as A sees it, or null when A no longer sees it.
    Json rowOfA(const QString &table, const QString &key, const QString &value)
    {
        const Reply reply = select(m_a, QStringLiteral("%1?%2=eq.%3").arg(table, key, value));
        // More than one match gives null as well. Calling value() on that null throws, so a row
        // that vanished or left A's sight fails the test instead of quietly yielding the default.
        return reply.json.is_array() && reply.json.size() == 1 ? reply.json[0] : Json();
    }

    Session m_a;
    Session m_b;
    Session m_member;
};

TEST_F(BackendOwnership, NoRowChangesOwnerThroughAConflictColumn)
{
    struct Case {
        QString table;
        QString key;
        std::string keyValue; // empty: A's user id
        QString conflictColumn;
        Json extra;
    };
    // Each body carries the key of a row of A but a conflict column value that no row holds. For
    // the first case B posts property_id pa with property_name nomatch: a lookup by property_name
    // finds nothing, and a plain write by key would then overwrite A's house. The users case also
    // tries to block A, and the last one tries to turn the member's grant into one for B on pb.
    const std::vector<Case> cases = {
        {"properties", "property_id", "pa", "property_name", Json::object()},
        {"property_logs", "log_id", "la", "title", Json::object()},
        {"tenants", "tenant_id", "ta", "tenant_phone", Json::object()},
        {"lease_contracts", "contract_id", "ca", "hierarchy_type", Json::object()},
        {"lease_agreements", "agreement_id", "ga", "payment_cycle", Json::object()},
        {"lease_payments", "payment_id", "ya", "payment_kind", Json::object()},
        {"public_property_listings", "listing_id", "sa", "slug", Json::object()},
        {"user_devices", "id", "da", "device_id", Json::object()},
        {"users", "user_id", "", "phone", Json {{"is_blocked", true}}},
        {"user_property_access", "id", "grant-a", "created_at",
            Json {{"user_id", m_b.userId}, {"property_id", "pb"}}},
    };
    for (const Case &c : cases) {
        // Both with and without a request to merge, since the key clash with A's row must be
        // refused either way.
        for (const QByteArray &prefer : {QByteArray(), QByteArray("resolution=merge-duplicates")}) {
            SCOPED_TRACE(c.table.toStdString() + " " + prefer.toStdString());
            // A's user id is known only after sign-up, so the users case leaves the value empty
            // and gets it here.
            const std::string keyValue = c.keyValue.empty() ? m_a.userId : c.keyValue;
            Json body = c.extra;
            body[c.key.toStdString()] = keyValue;
            body[c.conflictColumn.toStdString()] = "nomatch";
            const Reply reply
                = post(m_b, "/rest/v1/" + c.table + "?on_conflict=" + c.conflictColumn, body, prefer);
            EXPECT_EQ(reply.status, 403) << reply.raw.toStdString();
            EXPECT_EQ(reply.text("code"), "42501");
            const Json row = rowOfA(c.table, c.key, QString::fromStdString(keyValue));
            // Asserted before the reads below, because value() throws on anything but an object.
            ASSERT_TRUE(row.is_object());
            // Some rows, such as the contract with its hierarchy_type, were stored without this
            // column; the empty default then also counts as unchanged.
            EXPECT_NE(row.value(c.conflictColumn.toStdString(), ""), "nomatch");
            EXPECT_FALSE(row.value("is_blocked", false));
        }
    }
    // The member still works on A's property.
    EXPECT_EQ(idsOf(select(m_member, "tenants").json, "tenant_id"), std::vector<std::string> {"ta"});
}

TEST_F(BackendOwnership, OwnRowMatchingTheConflictColumnIsNotMovedOntoAnotherOwnersKey)
{
    // The phone makes tb the row that the conflict column finds for B's next request, while that
    // request names A's key ta. Merging by phone alone would move tb onto ta and replace A's
    // tenant.
    ASSERT_EQ(upsert(m_b, "tenants", Json {{"tenant_id", "tb"}, {"tenant_phone", "555-0202"}}).status, 201);
    const Reply reply = post(m_b, "/rest/v1/tenants?on_conflict=tenant_phone",
        Json {{"tenant_id", "ta"}, {"tenant_phone", "555-0202"}}, "resolution=merge-duplicates");
    EXPECT_EQ(reply.status, 403) << reply.raw.toStdString();
    EXPECT_EQ(rowOfA("tenants", "tenant_id", "ta").value("tenant_phone", ""), "555-0101");
    // B's own row must keep its key too: a refused merge leaves neither half of the move behind.
    EXPECT_EQ(idsOf(select(m_b, "tenants").json, "tenant_id"), std::vector<std::string> {"tb"});

    // Moving one's own row onto another own key is a duplicate, quoting only one's own key.
    ASSERT_EQ(upsert(m_b, "tenants", Json {{"tenant_id", "tb2"}}).status, 201);
    // The same move between two rows of B: the phone finds tb, the body names tb2, and tb2 is
    // taken. The answer is 409 instead of 403 because B owns both rows.
    const Reply own = post(m_b, "/rest/v1/tenants?on_conflict=tenant_phone",
        Json {{"tenant_id", "tb2"}, {"tenant_phone", "555-0202"}}, "resolution=merge-duplicates");
    EXPECT_EQ(own.status, 409) << own.raw.toStdString();
    EXPECT_EQ(own.text("code"), "23505");
}

TEST_F(BackendOwnership, GrantCountsOnlyWhileItsGrantorOwnsTheProperty)
{
    // B grants a property id that A later holds: after the id changes hands the old grant gives nothing.
    const auto status = [](const Reply &reply) { return reply.status; };
    // With pb gone here and shared-id deleted further down, B owns no property when the checks
    // run, so only the two old grants could still give access.
    ASSERT_EQ(
        status(send("DELETE", "/rest/v1/properties?property_id=eq.pb", QByteArray(), {bearer(m_b)})), 204);
    ASSERT_EQ(status(upsert(m_b, "properties", Json {{"property_id", "shared-id"}})), 201);
    ASSERT_EQ(status(upsert(m_b, "user_property_access",
                  Json {{"id", "grant-b"}, {"user_id", m_b.userId}, {"property_id", "shared-id"}})),
        201);
    // The second grant goes to the member, who also holds a true grant from A on pa. That one must
    // not make this one count.
    ASSERT_EQ(
        status(upsert(m_b, "user_property_access",
            Json {{"id", "grant-b-member"}, {"user_id", m_member.userId}, {"property_id", "shared-id"}})),
        201);
    ASSERT_EQ(
        status(send("DELETE", "/rest/v1/properties?property_id=eq.shared-id", QByteArray(), {bearer(m_b)})),
        204);
    // A takes the id only after B has deleted the property. The grants are not deleted by the
    // test, so they still name an id that now belongs to A.
    ASSERT_EQ(
        status(upsert(m_a, "properties", Json {{"property_id", "shared-id"}, {"property_name", "A's"}})),
        201);
    ASSERT_EQ(status(upsert(m_a, "tenants",
                  Json {{"tenant_id", "ta2"}, {"property_id", "shared-id"}, {"tenant_phone", "555-0303"}})),
        201);

    // Both holders of an old grant are tried: B, who granted the id to themselves, and the member
    // B granted it to.
    for (const Session *stale : {&m_b, &m_member}) {
        SCOPED_TRACE(stale == &m_b ? "grantor" : "member of the grantor");
        EXPECT_EQ(select(*stale, "tenants?tenant_id=eq.ta2").json, Json::array());
        EXPECT_EQ(select(*stale, "properties?property_id=eq.shared-id").json, Json::array());
        // A change that matches no visible row is not an error. With return=representation it
        // answers with the list of changed rows, which must be empty.
        const Reply change = send("PATCH", "/rest/v1/tenants?tenant_id=eq.ta2", Json {{"tenant_phone", "x"}},
            {bearer(*stale), {"Prefer", "return=representation"}});
        EXPECT_EQ(change.json, Json::array()) << change.raw.toStdString();
        // The row names A as its owner, as a rightful member's row would end up, and must still be
        // refused because the grant behind it no longer counts.
        const Reply insert = upsert(*stale, "tenants",
            Json {{"tenant_id", "tx"}, {"property_id", "shared-id"}, {"user_id", m_a.userId}});
        EXPECT_EQ(insert.status, 403);
    }
    EXPECT_EQ(rowOfA("tenants", "tenant_id", "ta2").value("tenant_phone", ""), "555-0303");
    // The grant A made still holds.
    EXPECT_EQ(idsOf(select(m_member, "properties").json, "property_id"), std::vector<std::string> {"pa"});
}

TEST_F(BackendOwnership, TeamMemberWritesInTheLandlordsName)
{
    struct Case {
        const char *name;
        QByteArray method;
        QString path;
        Json body;
        QByteArray prefer;
    };
    // Each body tries to put someone other than A into user_id of a row A owns, by a patch or by a
    // merge onto an existing key. The member may edit these rows, so the refusal is about the
    // owner alone.
    const std::vector<Case> cases = {
        {"update of the property", "PATCH", "/rest/v1/properties?property_id=eq.pa",
            Json {{"user_id", m_member.userId}}, {}},
        {"update of a tenant", "PATCH", "/rest/v1/tenants?tenant_id=eq.ta",
            Json {{"user_id", m_member.userId}}, {}},
        {"merge upsert", "POST", "/rest/v1/tenants", Json {{"tenant_id", "ta"}, {"user_id", m_member.userId}},
            "resolution=merge-duplicates"},
        {"merge upsert to a third user", "POST", "/rest/v1/property_logs",
            Json {{"log_id", "la"}, {"user_id", m_b.userId}}, "resolution=merge-duplicates"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = send(c.method, c.path, c.body, {bearer(m_member), {"Prefer", c.prefer}});
        // The whole request is refused; the foreign user_id is not silently dropped with a success
        // status.
        EXPECT_EQ(reply.status, 403) << reply.raw.toStdString();
        EXPECT_EQ(reply.text("code"), "42501");
    }
    EXPECT_EQ(rowOfA("properties", "property_id", "pa").value("user_id", ""), m_a.userId);
    EXPECT_EQ(rowOfA("tenants", "tenant_id", "ta").value("user_id", ""), m_a.userId);
    EXPECT_EQ(rowOfA("property_logs", "log_id", "la").value("user_id", ""), m_a.userId);

    // Plain edits still go through, in A's name; so does the owner's own id.
    const Reply edit = send("PATCH", "/rest/v1/tenants?tenant_id=eq.ta",
        Json {{"tenant_first_name", "Almaz"}, {"user_id", m_a.userId}}, {bearer(m_member)});
    // 204 because the request did not ask for the changed row back. Naming A in user_id is
    // accepted, as it changes nothing.
    EXPECT_EQ(edit.status, 204) << edit.raw.toStdString();
    EXPECT_EQ(rowOfA("tenants", "tenant_id", "ta").value("tenant_first_name", ""), "Almaz");
    // A new row in the granted property without a user_id is the landlord's.
    ASSERT_EQ(upsert(m_member, "property_logs", Json {{"log_id", "lm"}, {"property_id", "pa"}}).status, 201);
    // The member sent the row, but the owner comes from the property it belongs to.
    EXPECT_EQ(rowOfA("property_logs", "log_id", "lm").value("user_id", ""), m_a.userId);
}

TEST_F(BackendOwnership, RowsATeamMemberInsertsBelongToTheLandlord)
{
    // The member as an invitation makes one: a manager created by A.
    m_server->context().store().putRow(*backend::findTable("users"), QString::fromStdString(m_member.userId),
        Json {{"user_id", m_member.userId}, {"role", "manager"}, {"created_by", m_a.userId},
            {"first_name", "Meron"}, {"is_blocked", false}},
        QString::fromStdString(m_member.userId));
    // The status is the one expected: 201 where the row is stored, 403 where it is refused.
    struct Case {
        const char *name;
        QString table;
        Json row;
        int status;
    };
    // The accepted rows hang on the granted property, through property_id or, for the unit,
    // through parent_id. The refused ones name B's property, name none, or would start a property
    // of the member's own. Unlike a change to an existing row, a new row carrying the member's own
    // id is not refused for that; it is stored under A.
    const std::vector<Case> cases = {
        {"a tenant of the granted property in the member's name", "tenants",
            Json {{"tenant_id", "tm"}, {"property_id", "pa"}, {"user_id", m_member.userId}}, 201},
        {"a log of the granted property without an owner", "property_logs",
            Json {{"log_id", "lm"}, {"property_id", "pa"}}, 201},
        {"a unit below the granted property in the member's name", "properties",
            Json {{"property_id", "pm"}, {"parent_id", "pa"}, {"user_id", m_member.userId}}, 201},
        {"a tenant of another landlord's property", "tenants",
            Json {{"tenant_id", "tb"}, {"property_id", "pb"}, {"user_id", m_member.userId}}, 403},
        {"a tenant of no property", "tenants", Json {{"tenant_id", "tn"}, {"user_id", m_member.userId}}, 403},
        {"a property of the member's own", "properties", Json {{"property_id", "po"}}, 403},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The keys are new, so asking to merge still ends in an insert for the accepted rows.
        const Reply reply = post(m_member, "/rest/v1/" + c.table, c.row, "resolution=merge-duplicates");
        EXPECT_EQ(reply.status, c.status) << reply.raw.toStdString();
    }
    // Two of these three rows were sent with the member's id as user_id, so finding A's id shows
    // that the server replaced it.
    EXPECT_EQ(rowOfA("tenants", "tenant_id", "tm").value("user_id", ""), m_a.userId);
    EXPECT_EQ(rowOfA("property_logs", "log_id", "lm").value("user_id", ""), m_a.userId);
    EXPECT_EQ(rowOfA("properties", "property_id", "pm").value("user_id", ""), m_a.userId);
    // The member reads it back through the grant, as every member granted the property would.
    const Reply seen = select(m_member, "tenants?tenant_id=eq.tm");
    // Asserted because the next line indexes the first element.
    ASSERT_EQ(seen.json.size(), 1u) << seen.raw.toStdString();
    EXPECT_EQ(seen.json[0].value("user_id", ""), m_a.userId);
    // The refused rows must not exist for those who would see them: tb would lie in B's property,
    // and po would be the member's own.
    EXPECT_EQ(select(m_b, "tenants?tenant_id=in.(tb,tn)").json, Json::array());
    EXPECT_EQ(select(m_member, "properties?property_id=eq.po").json, Json::array());
}

TEST_F(BackendOwnership, FiltersOfChangesMatchOnlyVisibleRows)
{
    // Probing A's phone number by prefix: every answer must be the answer for no match.
    for (const QString &prefix : QStringList {"555", "555-01", "999"}) {
        // A's phone is 555-0101, so the first two prefixes match it and 999 does not. If the
        // filter ran over hidden rows, the answers would differ and B could find the number digit
        // by digit.
        for (const QByteArray &method : {QByteArray("PATCH"), QByteArray("DELETE")}) {
            SCOPED_TRACE((prefix + u' ' + QString::fromLatin1(method)).toStdString());
            // The neq condition leaves out B's own rows, so whatever still matched would belong to
            // someone else. The star is the wildcard of like.
            const QString path = QStringLiteral("/rest/v1/tenants?user_id=neq.%1&tenant_phone=like.%2*")
                                     .arg(QString::fromStdString(m_b.userId), prefix);
            const Reply reply
                = send(method, path, method == "PATCH" ? QByteArray(R"({"tenant_phone":"x"})") : QByteArray(),
                    {bearer(m_b), {"Prefer", "return=representation"}});
            // The same status and the same empty list for each prefix and method, whether or not
            // A's row fits the pattern.
            EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
            EXPECT_EQ(reply.json, Json::array());
        }
    }
    // Neither the patches nor the deletes reached the row: it still exists and keeps its phone.
    EXPECT_EQ(rowOfA("tenants", "tenant_id", "ta").value("tenant_phone", ""), "555-0101");

    // An insert with A's phone as the conflict column does not tell it exists.
    const Reply insert = post(m_b, "/rest/v1/tenants?on_conflict=tenant_phone",
        Json {{"tenant_id", "tb"}, {"tenant_phone", "555-0101"}});
    // A conflict answer would reveal that some row holds this phone. B's row is stored as if the
    // number were unused, and A's row with the same phone stays as it was.
    EXPECT_EQ(insert.status, 201) << insert.raw.toStdString();
    // The reply must not contain the phone at all, not even as an echo of what B sent.
    EXPECT_EQ(insert.raw.indexOf("555-0101"), -1);
    EXPECT_EQ(rowOfA("tenants", "tenant_id", "ta").value("user_id", ""), m_a.userId);
}

} // namespace
