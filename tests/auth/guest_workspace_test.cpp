#include "core/in_memory_secure_storage.h"
#include "core/session/auth_session_data_source.h"
#include "features/auth/data/repositories/supabase_guest_account_repository.h"
#include "features/auth/presentation/controllers/guest_account_cubit.h"

#include "support/event_loop.h"
#include "support/mail_outbox_reader.h"
#include "support/printers.h"
#include "support/stand_in_session.h"

#include <gtest/gtest.h>

using namespace auth;

namespace {

// The spaces around the names, phone and country code and the lower-case "et" are there to be
// normalized: the tests expect "Almaz", "+251911223344" and "ET". The email goes in as given, so
// each test picks its own spelling.
GuestUpgradeDetails guestDetailsFor(const QString &email)
{
    return {QStringLiteral(" Almaz "), QStringLiteral(" Bekele "), email, QStringLiteral("Guest-pass-1"),
        QStringLiteral(" +251911223344 "), QStringLiteral(" et ")};
}

// A guest workspace on the stand-in: the repository, the local session store and the guest cubit.
class GuestWorkspace : public ::testing::Test {
protected:
    QString latestGuestCode(const QString &email) const
    {
        return MailOutboxReader {standIn.server->context().outboxFolder()}.latestCode(email);
    }
    core::OrderedJson usersRow(const QString &userId)
    {
        return runTask(standIn.client->from(QStringLiteral("users"))
                           .select(QStringLiteral("*"))
                           .eq(QStringLiteral("user_id"), userId)
                           .single());
    }
    // The task has ended before the state is read, and the state is returned by value, so an
    // earlier result can still be compared after later calls.
    GuestAccountState runCubit(QCoro::Task<> task)
    {
        runTask(std::move(task));
        return cubit.state();
    }

    // The order counts: local is built from secure, the repository from the client, local and
    // clock, and the cubit from the repository. Destruction runs the other way round.
    StandInSession standIn;
    core::InMemorySecureStorage secure;
    core::AuthSessionDataSourceImpl local {secure};
    core::FakeClock clock {core::DateTime::utc(2025, 6, 1, 8)};
    SupabaseGuestAccountRepository repository {*standIn.client, local, clock};
    GuestAccountCubit cubit {repository};
};

TEST_F(GuestWorkspace, AGuestProtectsTheWorkspaceAndKeepsItsUserId)
{
    const GuestAccountState started = runCubit(cubit.continueAsGuest());
    ASSERT_EQ(started.status, GuestAccountStatus::guestSessionReady)
        << started.message.value_or("").toStdString();
    const QString guestId = started.loginResult->user.userId;
    EXPECT_FALSE(guestId.isEmpty());
    EXPECT_EQ(standIn.client->currentSessionUser()->id, guestId);
    EXPECT_EQ(runTask(local.getIsGuestSession()), true);
    EXPECT_EQ(runTask(local.getUserId()), std::optional(guestId));
    EXPECT_EQ(usersRow(guestId)["role"], "landlord");
    EXPECT_TRUE(usersRow(guestId)["email"].is_null());

    // A second start while the guest's session is held signs nobody in again.
    const std::size_t requestsBefore = standIn.transport.to(QStringLiteral("/auth/v1/signup")).size();
    ASSERT_TRUE(runTask(repository.startGuestSession()));
    // Only sign-up requests are compared, so other requests would not disturb the count.
    EXPECT_EQ(standIn.transport.to(QStringLiteral("/auth/v1/signup")).size(), requestsBefore);

    // Stored while still a guest, so that the empty read after completion shows that protecting
    // the account drops this cached data.
    ASSERT_TRUE(runTask(local.savePropertyAccessData(QStringLiteral("[\"p1\"]"))));
    // Moves the time from 08:00 to 08:05, so the refresh time checked at the end cannot be one
    // stored when the guest session began.
    clock.advance(std::chrono::minutes(5));
    const GuestUpgradeDetails details = guestDetailsFor(QStringLiteral("  Almaz@Example.COM "));
    const GuestAccountState requested = runCubit(cubit.requestAccountProtection(details));
    ASSERT_EQ(requested.status, GuestAccountStatus::otpSent) << requested.message.value_or("").toStdString();
    // The message repeats the address as typed, two leading spaces and one trailing included,
    // while the mail is looked up under the normalized address.
    EXPECT_EQ(requested.message, QStringLiteral("A verification code was sent to   Almaz@Example.COM ."));
    const QString code = latestGuestCode(QStringLiteral("almaz@example.com"));
    ASSERT_EQ(code.size(), 6);

    // A guess that is sure to differ: 000000, unless that is the code itself, then 111111.
    const QString wrong
        = code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    const GuestAccountState refused = runCubit(cubit.completeAccountProtection(details, wrong));
    EXPECT_EQ(refused.status, GuestAccountStatus::failure);
    EXPECT_EQ(
        refused.message, QStringLiteral("The verification code is invalid or expired. Request a new code."));
    // A failure keeps the last login result.
    EXPECT_EQ(refused.loginResult, started.loginResult);

    // The same code must still work after the failed attempt, and the spaces around it must not
    // matter.
    const GuestAccountState done = runCubit(
        cubit.completeAccountProtection(details, QStringLiteral(" ") + code + QStringLiteral(" ")));
    ASSERT_EQ(done.status, GuestAccountStatus::accountProtected) << done.message.value_or("").toStdString();
    EXPECT_EQ(done.loginResult->user.userId, guestId);
    EXPECT_EQ(done.loginResult->user.email, std::optional(QStringLiteral("almaz@example.com")));
    EXPECT_EQ(done.loginResult->user.firstName, QStringLiteral("Almaz"));
    EXPECT_EQ(done.loginResult->user.countryCode, std::optional(QStringLiteral("ET")));
    // Read from the raw store because the flag has to be written as "false", not merely removed.
    EXPECT_EQ(runTask(secure.read(core::AuthLocalSessionDataSource::guestSessionKey)),
        std::optional(QStringLiteral("false")));
    EXPECT_EQ(runTask(local.getPropertyAccessData()), std::nullopt);
    EXPECT_EQ(runTask(local.getUserId()), std::optional(guestId));
    EXPECT_EQ(runTask(local.getLastRefreshTime()), std::optional(clock.now().toUtc()));

    // The account now signs in like any other, under the same id.
    runTask(standIn.client->signOut());
    // The guest session was ended just above, so this session can only come from the email and
    // password set by the protection.
    const store::AuthResponse signedIn
        = runTask(standIn.client->signInWithPassword(QStringLiteral("almaz@example.com"), details.password));
    ASSERT_TRUE(signedIn.session.has_value());
    EXPECT_EQ(signedIn.user->id, guestId);
    EXPECT_EQ(usersRow(guestId)["phone"], "+251911223344");
}

TEST_F(GuestWorkspace, ARegisteredAccountIsNeitherAGuestNorProtectedAgain)
{
    standIn.signUp(QStringLiteral("owner@example.com"));
    // Counted after the sign-up, whose own requests must not be mixed in.
    const std::size_t sent = standIn.transport.requests.size();
    const GuestAccountState refused
        = runCubit(cubit.requestAccountProtection(guestDetailsFor("x@example.com")));
    EXPECT_EQ(refused.status, GuestAccountStatus::failure);
    EXPECT_EQ(refused.message,
        QStringLiteral(
            "This guest workspace already has account credentials, or the guest session has ended."));
    // An unchanged count shows that the refusal is decided on the client, before anything is sent.
    EXPECT_EQ(standIn.transport.requests.size(), sent);

    const core::Result<LoginResult> started = runTask(repository.startGuestSession());
    ASSERT_FALSE(started);
    EXPECT_EQ(
        started.error().customErrorMessage, QStringLiteral("A registered account is already signed in."));
}

TEST_F(GuestWorkspace, AnAddressOfAnotherAccountGivesTheMergeWarning)
{
    standIn.signUp(QStringLiteral("taken@example.com"));
    // Needed because a guest session cannot start while a registered account is signed in.
    runTask(standIn.client->signOut());
    ASSERT_TRUE(runTask(repository.startGuestSession()));
    // The capital T differs from the registered spelling, yet the address must be recognized as
    // the same one.
    const core::Result<void> requested
        = runTask(repository.requestAccountProtection(guestDetailsFor("Taken@example.com")));
    ASSERT_FALSE(requested);
    EXPECT_TRUE(requested.error().customErrorMessage.startsWith(
        QStringLiteral("That email already belongs to an account. Sign in to that account only after")))
        << requested.error().customErrorMessage.toStdString();
    // The owner of the address must not receive a code for somebody else's workspace.
    EXPECT_TRUE(
        MailOutboxReader {standIn.server->context().outboxFolder()}.mailsTo("taken@example.com").isEmpty());
}

TEST(GuestAccountMessages, BackendMessagesReadAsTheGuestFlowSaysThem)
{
    // Only the start of each text is compared. Differently worded backend errors share one reply,
    // and a message with no reply of its own, such as the last, comes through with its own text.
    const struct {
        const char *message;
        const char *start;
    } cases[] = {
        {"User already registered", "That email already belongs to an account."},
        {"A user with this email address has already been registered", "That email already belongs"},
        {"Identity already exists", "That email already belongs"},
        {"Token has expired or is invalid", "The verification code is invalid or expired."},
        {"Invalid token", "The verification code is invalid or expired."},
        {"Email rate limit exceeded", "Too many attempts. Please wait briefly and try again."},
        {"Something else", "Something else"},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(SupabaseGuestAccountRepository::friendlyAuthMessage(QString::fromLatin1(c.message))
                        .startsWith(QString::fromLatin1(c.start)))
            << c.message;

    const GuestUpgradeDetails details = guestDetailsFor(QStringLiteral(" A@B.C "));
    EXPECT_EQ(details.normalizedEmail(), QStringLiteral("a@b.c"));
    // The whole dump is compared, so the key order counts too, and neither email nor password may
    // appear in the metadata.
    EXPECT_EQ(details.userMetadata().dump(),
        R"({"first_name":"Almaz","last_name":"Bekele","phone":"+251911223344","country_code":"ET"})");
}

} // namespace
