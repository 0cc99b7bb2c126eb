/*
 * Pins down how core::UserSession turns user, grant and guest updates into one scope signature,
 * and how core::User is read from and written to JSON. The signature joins user id, workspace
 * owner, role, guest flag, sorted grants and a revision with "|". The revision moves when the
 * scope changes, while the changed signal can also fire without it. The user has to be set before
 * grants and guest mode, because a new identity clears both.
 */
#include "core/json_map_reader.h"
#include "core/session/user_session.h"

#include <gtest/gtest.h>

namespace {

// Sets just the three fields that make up the identity the session compares; the others keep their
// defaults.
core::User member(const QString &id, std::optional<core::UserRole> role, std::optional<QString> createdBy)
{
    core::User user;
    user.userId = id;
    user.role = role;
    user.createdBy = std::move(createdBy);
    return user;
}

// Counts changed signals from its construction on, so updates made earlier in a test are left out.
// The connected lambda holds this, so the counter must stay alive and in place while the session
// can emit.
struct Counter {
    explicit Counter(core::UserSession &session)
    {
        QObject::connect(&session, &core::UserSession::changed, [this] { ++told; });
    }
    int told = 0;
};

} // namespace

TEST(UserSession, FreshSessionIsSignedOut)
{
    core::UserSession session;
    EXPECT_EQ(session.scopeSignature(), "signed-out|0");
    EXPECT_FALSE(session.isLoggedIn());
    EXPECT_FALSE(session.isPermanentAccount());
    EXPECT_EQ(session.workspaceOwnerId(), std::nullopt);
}

TEST(UserSession, ScopeSignatureNamesUserWorkspaceRoleGuestGrantsAndRevision)
{
    struct Case {
        const char *name;
        core::User user;
        QStringList grants;
        bool guest;
        QString signature;
        // Expected workspace owner. A landlord owns their own workspace; other roles take the
        // trimmed createdBy, and a blank or absent one gives nullopt, which the signature shows as
        // an empty field.
        std::optional<QString> owner;
    };
    // The last number is the revision: setting the user gives 1, and real grants or guest mode add
    // one each. The manager's {"p2", "p1"} therefore ends as "p1,p2|2". With an empty id the owner
    // is an empty string, not nullopt, and the session does not count as logged in although a user
    // is set.
    const std::vector<Case> cases = {
        {"landlord", member("a1", core::UserRole::landlord, std::nullopt), {}, false, "a1|a1|landlord|false||1",
            "a1"},
        {"landlord with created-by keeps own workspace", member("a1", core::UserRole::landlord, "x"), {}, false,
            "a1|a1|landlord|false||1", "a1"},
        {"manager", member("m5", core::UserRole::manager, "o9"), {"p2", "p1"}, false, "m5|o9|manager|false|p1,p2|2",
            "o9"},
        {"manager without inviter", member("m5", core::UserRole::manager, std::nullopt), {"p2", "p1"}, false,
            "m5||manager|false|p1,p2|2", std::nullopt},
        {"assistant with blank inviter", member("s1", core::UserRole::assistant, "   "), {}, false,
            "s1||assistant|false||1", std::nullopt},
        {"unknown role takes the inviter, trimmed", member("u1", std::nullopt, " o2 "), {}, false,
            "u1|o2||false||1", "o2"},
        {"guest", member("g1", core::UserRole::landlord, std::nullopt), {}, true, "g1|g1|landlord|true||2", "g1"},
        {"empty id", member("", core::UserRole::landlord, std::nullopt), {}, false, "||landlord|false||1", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        core::UserSession session;
        session.updateUser(c.user);
        if (!c.grants.isEmpty())
            session.updatePropertyAccess(c.grants);
        // Passing false here changes nothing on a new session, so it leaves the revision alone.
        session.updateGuestMode(c.guest);
        EXPECT_EQ(session.scopeSignature(), c.signature);
        EXPECT_EQ(session.workspaceOwnerId(), c.owner);
        EXPECT_EQ(session.isLoggedIn(), !c.user.userId.isEmpty());
        EXPECT_EQ(session.isPermanentAccount(), !c.user.userId.isEmpty() && !c.guest);
    }
}

TEST(UserSession, PropertyAccessIsNormalisedAndOnlyRealChangesCount)
{
    core::UserSession session;
    session.updateUser(member("m5", core::UserRole::manager, "o9"));
    Counter counter(session);
    // Blanks and duplicates are dropped and the rest sorted, leaving {"a", "b"}. The revision goes
    // from 1 to 2, but the counter sees one signal because it was attached after the user was set.
    session.updatePropertyAccess({"b", "a", "a", ""});
    EXPECT_EQ(session.accessiblePropertyIds(), QStringList({"a", "b"}));
    EXPECT_EQ(session.revision(), 2);
    EXPECT_EQ(counter.told, 1);

    // Same set in another order: after sorting it equals the stored list, so there is neither a
    // new revision nor a signal.
    session.updatePropertyAccess({"b", "a"});
    EXPECT_EQ(session.revision(), 2);
    EXPECT_EQ(counter.told, 1);

    // None and empty are the same list.
    core::UserSession fresh;
    Counter freshCounter(fresh);
    // The single blank id is dropped, and the resulting empty list equals having no grants yet.
    fresh.updatePropertyAccess({""});
    EXPECT_EQ(fresh.revision(), 0);
    EXPECT_EQ(freshCounter.told, 0);
}

TEST(UserSession, SameIdentityKeepsScopeAndStillTellsListeners)
{
    core::UserSession session;
    core::User user = member("m5", core::UserRole::manager, "o9");
    session.updateUser(user);
    session.updatePropertyAccess({"p1"});
    session.updateGuestMode(true);
    // The signature includes the revision, so comparing it later also proves that the revision
    // stood still.
    const QString before = session.scopeSignature();
    Counter counter(session);

    // Name and blocked state are not part of the identity. They are stored and announced, but
    // grants, guest flag and revision survive.
    user.firstName = "Renamed";
    user.isBlocked = true;
    session.updateUser(user);
    EXPECT_EQ(session.scopeSignature(), before);
    EXPECT_EQ(session.user()->firstName, "Renamed");
    EXPECT_EQ(counter.told, 1);

    // Even an identical user is announced again, unlike repeated grants or guest mode.
    session.updateUser(user);
    EXPECT_EQ(counter.told, 2);
}

TEST(UserSession, AnotherIdentityClearsGrantsAndGuestFlag)
{
    // Each entry differs from the first user in one part of the identity: role, user id or
    // inviter. Any one of them is enough to reset the scope.
    for (const core::User &next : {member("m5", core::UserRole::assistant, "o9"), member("m6", core::UserRole::manager, "o9"),
             member("m5", core::UserRole::manager, "o8")}) {
        core::UserSession session;
        session.updateUser(member("m5", core::UserRole::manager, "o9"));
        session.updatePropertyAccess({"p1"});
        session.updateGuestMode(true);
        const qint64 revision = session.revision();
        session.updateUser(next);
        EXPECT_EQ(session.accessiblePropertyIds(), std::nullopt);
        EXPECT_FALSE(session.isGuest());
        // Clearing grants and guest flag belongs to the same change, so the revision rises by one,
        // from 3 to 4, and not by three.
        EXPECT_EQ(session.revision(), revision + 1);
    }
}

TEST(UserSession, ListenersSeeTheNewStateAndSignOutNeverRepeatsASignature)
{
    core::UserSession session;
    QString seen;
    // Reads the session from inside the signal, so the new state must be in place before it is
    // emitted; otherwise seen would be "signed-out|0".
    QObject::connect(&session, &core::UserSession::changed, [&] { seen = session.scopeSignature(); });
    session.updateUser(member("a1", core::UserRole::landlord, std::nullopt));
    EXPECT_EQ(seen, "a1|a1|landlord|false||1");

    session.updateGuestMode(true);
    // The repeat is ignored, which keeps the revision at 2.
    session.updateGuestMode(true);
    EXPECT_EQ(session.revision(), 2);

    const QString signedIn = session.scopeSignature();
    session.updateGuestMode(false);
    // Leaving guest mode made the revision 3 and signing out makes it 4. It is not reset to 0, so
    // this signature differs from the "signed-out|0" of a fresh session.
    session.updateUser(std::nullopt);
    EXPECT_EQ(session.scopeSignature(), "signed-out|4");
    EXPECT_NE(session.scopeSignature(), signedIn);
    EXPECT_EQ(session.currentUserId(), "");
}

TEST(User, ReadsTheRowFormWithItsDefaults)
{
    // Covers a padded role, which is trimmed, a null email, which becomes nullopt, and a missing
    // first name, which becomes an empty string.
    const core::User user
        = core::User::fromJson(core::OrderedJson::parse(R"({"user_id":"u1","role":" manager ","is_blocked":true,
        "blocked_reason":"Late rent","created_by":"o1","email":null})"));
    EXPECT_EQ(user.userId, "u1");
    EXPECT_EQ(user.firstName, "");
    EXPECT_EQ(user.role, core::UserRole::manager);
    EXPECT_TRUE(user.isBlocked);
    EXPECT_EQ(user.blockedReason, "Late rent");
    EXPECT_EQ(user.email, std::nullopt);
    // A missing or null role falls back to landlord, and a capital letter in the role is accepted.
    EXPECT_EQ(core::User::fromJson(core::OrderedJson::object()).role, core::UserRole::landlord);
    EXPECT_EQ(core::User::fromJson(core::OrderedJson {{"role", nullptr}}).role, core::UserRole::landlord);
    EXPECT_EQ(core::User::fromJson(core::OrderedJson {{"role", "Landlord"}}).role, core::UserRole::landlord);
    // An unknown role gets the least rights, never a landlord's.
    EXPECT_EQ(core::User::fromJson(core::OrderedJson {{"role", "owner"}}).role, core::UserRole::assistant);
    // Writing and reading back must give an equal user, so a field added to the comparison has to
    // be handled in both directions.
    EXPECT_EQ(core::User::fromJson(user.toJson()), user);

    core::User roleless = user;
    // An absent role is written as null. Reading that null gives landlord, so this state does not
    // survive a round trip.
    roleless.role.reset();
    EXPECT_TRUE(roleless.toJson()["role"].is_null());
    // A value of the wrong type is rejected, not converted or defaulted. Text that is not JSON at
    // all raises the same exception type, so callers can catch one.
    EXPECT_THROW(core::User::fromJson(core::OrderedJson {{"is_blocked", "yes"}}), core::JsonReadError);
    EXPECT_THROW(core::userFromJsonText("not json"), core::JsonReadError);
}
