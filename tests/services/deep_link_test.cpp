/*
 * Checks what an app link sets off and how a second start hands its link or arguments to the
 * first. The service tests feed links through a hand-driven source and give the service actions
 * that write to one log, so an expectation is an ordered list of what happened. The channel tests
 * let a worker thread talk to a channel on the test's own thread, whose event loop must keep
 * turning to answer. The last test runs the real program as separate processes and tells sessions
 * apart by their runtime folder.
 */
#include "core/clock.h"
#include "core/service/deep_link_service.h"
#include "core/service/single_instance_channel.h"
#include "support/event_loop.h"
#include "support/scoped_environment.h"
#include "support/test_paths.h"

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <stdexcept>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A link source driven by hand: first has to be set before init, which picks up the starting link,
// while arrive emits the signal for a link that comes later.
class FakeLinkSource final : public core::DeepLinkSource {
public:
    std::optional<QUrl> initialLink() const override { return first; }
    void arrive(const QUrl &link) { emit linkReceived(link); }
    std::optional<QUrl> first;
};

// Logs before it checks, so a refused token still leaves "session refused" ahead of the fallback
// route. The throw happens inside the coroutine and so reaches the service when it awaits the
// task.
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
    // Suspends for real, so the service has to keep its state between question and answer. The
    // value of agree was copied at the call.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    co_return agree;
}

// Binds the actions to one log and two switches. The lambdas capture this, so the fixture must
// stay where it was built; signedIn and agree are read at each call, so a test may set them after
// construction.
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
        // The service lives in this coroutine's frame and so outlasts the waits inside handleLink.
        // On the system clock the pause after a logout takes real time.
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
    // Both cases lacking a token are signed in yet expect no "asked": tokens are checked before
    // the person is asked and before a logout. In the callback link "auth" is the host, so the
    // logged path begins after it, as "google /google/callback". The last case has that same host
    // under https and must do nothing.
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
    // The answer to the switch question comes from a real 1 ms timer, not from the fake clock, so
    // the logout has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return fixture.log.contains(QStringLiteral("logout")); }));
    // Gives the service the chance to reach its wait on the fake clock before time moves; a wait
    // begun after the advance would end later.
    drainEvents();
    EXPECT_FALSE(fixture.log.contains(QStringLiteral("session rt1")));
    // 499 ms must not be enough; the 1 ms that follows makes it 500 and lets the invited session
    // be set.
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
    // Set before init, which reads it. The whole log is compared, so a late reaction to the link
    // sent after dispose would show up here too.
    fixture.source.first = QUrl(QStringLiteral("com.tavenor.app://auth/google/start"));
    service.init();
    EXPECT_TRUE(
        waitUntil([&] { return fixture.log == QStringList {QStringLiteral("google /google/start")}; }));
}

// "b=x=y" has two equals signs and "novalue" has none, and both are dropped. A repeated key keeps
// its last value, so a ends as 2. Keys and values are percent-decoded, giving "my key" and "a+b",
// while a literal plus in "1+2" stays a plus and does not become a space.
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
    // Written by the worker and read here after the thread has finished, so a plain bool needs no
    // lock.
    bool sent = false;
    // The second start runs in another process in real life; here a worker thread stands in for it.
    QThread *second = QThread::create(
        [&] { sent = core::SingleInstanceChannel(name).sendToRunningInstance(link, 3000); });
    second->start();
    // The wait has to run the event loop: the running channel belongs to this thread and answers
    // from it, so a blocking QThread::wait could leave the sender without its answer.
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

// The default name depends on the environment at the time a channel is built, so each check sets
// the variable first and creates a temporary channel within that scope.
TEST(SingleInstanceChannel, TheDefaultSocketIsTheSessionsOwn)
{
    // In the session's runtime folder: another session (another folder) has another socket.
    QTemporaryDir first;
    QTemporaryDir second;
    QString firstName;
    {
        const ScopedEnvironment session("XDG_RUNTIME_DIR", first.path().toUtf8());
        firstName = core::SingleInstanceChannel().serverName();
        EXPECT_EQ(QFileInfo(firstName).absolutePath(), QFileInfo(first.path()).absoluteFilePath());
    }
    {
        const ScopedEnvironment session("XDG_RUNTIME_DIR", second.path().toUtf8());
        EXPECT_NE(core::SingleInstanceChannel().serverName(), firstName);
    }
    // Without a session folder: a folder of this user's alone, not the shared temporary folder.
    const ScopedEnvironment noSession("XDG_RUNTIME_DIR", QByteArray());
    const QFileInfo folder(QFileInfo(core::SingleInstanceChannel().serverName()).absolutePath());
    EXPECT_NE(folder.absoluteFilePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(folder.isDir());
    EXPECT_EQ(folder.ownerId(), ::getuid());
    // The mask keeps the group and other bits, and none may remain: mode 0700 passes, while 0750
    // would leave ReadGroup and ExeGroup.
    EXPECT_EQ(folder.permissions()
            & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                | QFile::ExeOther),
        QFile::Permissions());
}

// The program started in a user session of its own: its runtime folder and home.
class ProgramStart {
public:
    explicit ProgramStart(const QString &runtime)
    {
        // The child inherits this environment apart from the changes below. An instance name set
        // in the calling shell is removed, and data, configuration and home all point to a
        // temporary folder, which keeps the user's own files out of the test.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("TAVENOR_INSTANCE_NAME"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        // The store goes to the Documents folder of this home; no keyring is asked.
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("TAVENOR_SECURE_STORE"), QStringLiteral("memory"));
        m_process.setProcessEnvironment(environment);
    }
    // Also runs when a failed assertion leaves the test early. The program gets five seconds to
    // quit before it is killed, and it has to be gone before m_home, declared ahead of m_process
    // and so destroyed after it, removes the folder.
    ~ProgramStart()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QProcess &process() { return m_process; }
    bool start(const QStringList &arguments = {})
    {
        m_process.start(testsupport::besideTests(TAVENOR_HOST_PROGRAM), arguments);
        // True means that the process was launched, not that its channel is listening; the test
        // polls sessionAnswers for that.
        return m_process.waitForStarted();
    }
    // Whether the output so far holds the text, reading what came since the last look.
    bool said(const char *text)
    {
        // Reading empties the process's buffer, so the pieces are collected: a text split over two
        // reads, or printed before an earlier look, is still found.
        m_output += m_process.readAllStandardOutput();
        return m_output.contains(text);
    }
    const QByteArray &output() const { return m_output; }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_output;
};

// Whether a running instance of the session with this runtime folder answers.
bool sessionAnswers(const QString &runtime)
{
    // Has to be in place before the channel is built, since the default socket name comes from
    // this variable.
    const ScopedEnvironment session("XDG_RUNTIME_DIR", runtime.toUtf8());
    return core::SingleInstanceChannel().sendToRunningInstance(std::nullopt, 200);
}

TEST(SingleInstanceChannel, TheProgramKeepsOneInstancePerSession)
{
    QTemporaryDir session;
    QTemporaryDir otherSession;
    ProgramStart first(session.path());
    ASSERT_TRUE(first.start());
    // The first instance is listening once a start of its session can reach it.
    ASSERT_TRUE(waitUntil([&] { return sessionAnswers(session.path()); }, 20s));

    // A second start in the same session hands its arguments over and ends.
    ProgramStart second(session.path());
    ASSERT_TRUE(second.start({QStringLiteral("com.tavenor.app://auth/google/callback?code=7")}));
    ASSERT_TRUE(second.process().waitForFinished(20000));
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return first.said("Arguments received from a later start: 1"); }, 10s))
        << first.output().toStdString();

    // A start in another session is an instance of its own: it goes on to start up, and answers
    // there.
    ProgramStart other(otherSession.path());
    ASSERT_TRUE(other.start({QStringLiteral("--from-other-session")}));
    // Ends on either outcome, so a program that exits early fails at once instead of using up the
    // 20 seconds. The state check below tells the two apart.
    EXPECT_TRUE(waitUntil(
        [&] {
            return other.process().state() != QProcess::Running || other.said("Dependencies initialized");
        },
        20s));
    const bool handedOver = other.said("Handed the arguments to the running instance");
    EXPECT_EQ(other.process().state(), QProcess::Running) << other.output().toStdString();
    EXPECT_TRUE(sessionAnswers(otherSession.path()));
    EXPECT_FALSE(handedOver);
}

} // namespace
