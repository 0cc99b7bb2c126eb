#include "core/clock.h"
#include "core/service/deep_link_service.h"
#include "core/service/single_instance_channel.h"
#include "support/event_loop.h"
#include "support/test_paths.h"

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

class FakeLinkSource final : public core::DeepLinkSource {
public:
    std::optional<QUrl> initialLink() const override { return first; }
    void arrive(const QUrl &link) { emit linkReceived(link); }
    std::optional<QUrl> first;
};

QCoro::Task<> acceptRefreshToken(QStringList *log, QString token)
{
    log->append(QStringLiteral("session ") + token);
    if (token == u"refused")
        throw std::runtime_error("Invalid Refresh Token");
    co_return;
}

// The person answers the switch question later, from the event loop.
QCoro::Task<bool> answerSwitch(QStringList *log, bool agree)
{
    log->append(QStringLiteral("asked"));
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    co_return agree;
}

struct DeepLinkFixture {
    DeepLinkFixture()
    {
        actions.isSignedIn = [this] { return signedIn; };
        actions.googleCallbackReceived
            = [this](const QUrl &link) { log.append(QStringLiteral("google ") + link.path()); };
        actions.logout = [this] {
            log.append(QStringLiteral("logout"));
            signedIn = false;
        };
        actions.setSessionFromRefreshToken
            = [this](QString token) { return acceptRefreshToken(&log, token); };
        actions.confirmAccountSwitch = [this] { return answerSwitch(&log, agree); };
        actions.navigate = [this](const QString &route, const QVariant &extra) {
            log.append(
                QStringLiteral("open ") + route + (extra.isValid() ? u' ' + extra.toString() : QString()));
        };
    }
    QCoro::Task<> handle(const QString &link)
    {
        core::DeepLinkService service(source, actions, core::Clock::system());
        co_await service.handleLink(QUrl(link));
    }

    FakeLinkSource source;
    core::DeepLinkActions actions;
    QStringList log;
    bool signedIn = false;
    bool agree = true;
};

const QString invite = QStringLiteral(
    "com.tavenor.app://invite#access_token=at1&refresh_token=rt1&type=invite&expires_in=3600");

TEST(DeepLinkService, HandlesInvitationsAndTheMobileSignInCallback)
{
    struct Case {
        const char *name;
        QString link;
        bool signedIn;
        bool agree;
        QStringList expected;
    };
    const QString fragment = QUrl(invite).fragment(QUrl::FullyEncoded);
    const Case cases[] = {
        {"nobody signed in", invite, false, true,
            {QStringLiteral("session rt1"), QStringLiteral("open /create-password ") + fragment}},
        {"signed in and agreeing", invite, true, true,
            {QStringLiteral("asked"), QStringLiteral("logout"), QStringLiteral("session rt1"),
                QStringLiteral("open /create-password ") + fragment}},
        {"signed in and declining keeps the account", invite, true, false, {QStringLiteral("asked")}},
        {"no access token", QStringLiteral("com.tavenor.app://x#refresh_token=r&type=invite"), true, true,
            {QStringLiteral("open /login")}},
        {"no refresh token", QStringLiteral("com.tavenor.app://x#access_token=a&type=invite"), true, true,
            {QStringLiteral("open /login")}},
        {"refused refresh token",
            QStringLiteral("com.tavenor.app://x#access_token=a&refresh_token=refused&type=invite"), false,
            true, {QStringLiteral("session refused"), QStringLiteral("open /login")}},
        {"mobile callback wins over an invite fragment",
            QStringLiteral("com.tavenor.app://auth/google/callback?code=1#type=invite"), true, true,
            {QStringLiteral("google /google/callback")}},
        {"other link", QStringLiteral("com.tavenor.app://settings"), true, true, {}},
        {"other scheme", QStringLiteral("https://auth/google/x"), false, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeepLinkFixture fixture;
        fixture.signedIn = c.signedIn;
        fixture.agree = c.agree;
        runTask(fixture.handle(c.link));
        EXPECT_EQ(fixture.log, c.expected);
    }
}

TEST(DeepLinkService, WaitsAfterSigningOutBeforeSettingTheInvitedSession)
{
    DeepLinkFixture fixture;
    fixture.signedIn = true;
    core::FakeClock clock;
    core::DeepLinkService service(fixture.source, fixture.actions, clock);
    service.init();
    fixture.source.arrive(QUrl(invite));
    ASSERT_TRUE(waitUntil([&] { return fixture.log.contains(QStringLiteral("logout")); }));
    drainEvents();
    EXPECT_FALSE(fixture.log.contains(QStringLiteral("session rt1")));
    clock.advance(499ms);
    drainEvents();
    EXPECT_FALSE(fixture.log.contains(QStringLiteral("session rt1")));
    clock.advance(1ms);
    EXPECT_TRUE(
        waitUntil([&] { return fixture.log.last().startsWith(QStringLiteral("open /create-password")); }));

    // After dispose, arriving links are ignored; the starting link is handled by init.
    service.dispose();
    fixture.log.clear();
    fixture.source.arrive(QUrl(QStringLiteral("com.tavenor.app://auth/google/x")));
    drainEvents();
    EXPECT_TRUE(fixture.log.isEmpty());
    fixture.source.first = QUrl(QStringLiteral("com.tavenor.app://auth/google/start"));
    service.init();
    EXPECT_TRUE(
        waitUntil([&] { return fixture.log == QStringList {QStringLiteral("google /google/start")}; }));
}

TEST(DeepLinkService, ParsesFragmentsPieceByPiece)
{
    const QHash<QString, QString> values = core::DeepLinkService::parseFragment(
        QStringLiteral("a=1&b=x=y&my%20key=a%2Bb&plus=1+2&novalue&a=2"));
    const QHash<QString, QString> expected {{QStringLiteral("a"), QStringLiteral("2")},
        {QStringLiteral("my key"), QStringLiteral("a+b")}, {QStringLiteral("plus"), QStringLiteral("1+2")}};
    EXPECT_EQ(values, expected);
}

TEST(SingleInstanceChannel, ASecondStartHandsItsLinkToTheRunningOne)
{
    const QString name = QStringLiteral("tavenor-test-") + QUuid::createUuid().toString(QUuid::Id128);
    core::SingleInstanceChannel running(name);
    ASSERT_FALSE(running.sendToRunningInstance(std::nullopt, 200));
    ASSERT_TRUE(running.listen());
    QList<QUrl> received;
    int activations = 0;
    QObject::connect(
        &running, &core::DeepLinkSource::linkReceived, [&](const QUrl &link) { received.append(link); });
    QObject::connect(&running, &core::SingleInstanceChannel::activationRequested, [&] { ++activations; });

    const QUrl link(QStringLiteral("com.tavenor.app://invite#access_token=a&type=invite"));
    bool sent = false;
    // The second start runs in another process in real life; here a worker thread stands in for it.
    QThread *second = QThread::create(
        [&] { sent = core::SingleInstanceChannel(name).sendToRunningInstance(link, 3000); });
    second->start();
    ASSERT_TRUE(waitUntil([&] { return second->isFinished(); }));
    delete second;
    EXPECT_TRUE(sent);
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QList<QUrl> {link});
    EXPECT_EQ(activations, 1);

    EXPECT_EQ(core::SingleInstanceChannel::linkFromArguments(
                  {QStringLiteral("tavenor"), QStringLiteral("--x"), link.toString()}),
        link);
    EXPECT_EQ(core::SingleInstanceChannel::linkFromArguments(
                  {QStringLiteral("tavenor"), QStringLiteral("https://x")}),
        std::nullopt);
}

TEST(SingleInstanceChannel, ASecondStartHandsItsArgumentsToTheRunningOne)
{
    const QString name = QStringLiteral("tavenor-test-") + QUuid::createUuid().toString(QUuid::Id128);
    core::SingleInstanceChannel running(name);
    ASSERT_TRUE(running.listen());
    QList<QStringList> received;
    QList<QUrl> links;
    int activations = 0;
    QObject::connect(&running, &core::SingleInstanceChannel::argumentsReceived,
        [&](const QStringList &arguments) { received.append(arguments); });
    QObject::connect(
        &running, &core::DeepLinkSource::linkReceived, [&](const QUrl &link) { links.append(link); });
    QObject::connect(&running, &core::SingleInstanceChannel::activationRequested, [&] { ++activations; });

    // Texts outside ASCII and quotes travel as they are; a link among them is passed on too.
    const QStringList arguments {QStringLiteral("--open"), QStringLiteral("ቤት \"A\""),
        QStringLiteral("com.tavenor.app://invite#type=invite")};
    bool sent = false;
    QThread *second = QThread::create(
        [&] { sent = core::SingleInstanceChannel(name).sendArgumentsToRunningInstance(arguments, 3000); });
    second->start();
    ASSERT_TRUE(waitUntil([&] { return second->isFinished(); }));
    delete second;
    EXPECT_TRUE(sent);
    ASSERT_TRUE(waitUntil([&] { return activations == 1; }));
    EXPECT_EQ(received, QList<QStringList> {arguments});
    EXPECT_EQ(links, QList<QUrl> {QUrl(arguments.last())});

    // Nobody listening: the start goes on as the first instance.
    EXPECT_FALSE(
        core::SingleInstanceChannel(name + QStringLiteral("-none")).sendArgumentsToRunningInstance({}, 200));
}

TEST(SingleInstanceChannel, TheProgramStartedTwiceKeepsOneInstance)
{
    const QString name = QStringLiteral("tavenor-host-") + QUuid::createUuid().toString(QUuid::Id128);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVENOR_INSTANCE_NAME"), name);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QTemporaryDir home;
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    // The store goes to the Documents folder of this home; no keyring is asked.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("TAVENOR_SECURE_STORE"), QStringLiteral("memory"));
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(testsupport::besideTests(TAVENOR_HOST_PROGRAM), {});
    ASSERT_TRUE(first.waitForStarted());
    // The first instance is listening once a start of the same name can reach it.
    ASSERT_TRUE(waitUntil(
        [&] { return core::SingleInstanceChannel(name).sendToRunningInstance(std::nullopt, 200); }, 20s));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(testsupport::besideTests(TAVENOR_HOST_PROGRAM),
        {QStringLiteral("com.tavenor.app://auth/google/callback?code=7")});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    QByteArray output;
    EXPECT_TRUE(waitUntil(
        [&] {
            output += first.readAllStandardOutput();
            return output.contains("Arguments received from a later start: 1");
        },
        10s))
        << output.toStdString();
    first.terminate();
    if (!first.waitForFinished(5000)) {
        first.kill();
        first.waitForFinished();
    }
}

} // namespace
