#pragma once

// The program as the host starts it on a profile folder, against the local backend run as its own
// program as the run command starts it; the road tests drive it through the window driver.

#include "core/in_memory_secure_storage.h"
#include "core/service_registry.h"
#include "features/home/data/dependency_injection.h"
#include "features/home/presentation/feature_dependencies.h"
#include "features/home/presentation/my_app.h"
#include "host/main_window.h"
#include "store/maintenance/performance_indexes.h"
#include "store/network_http_transport.h"
#include "store/vadar_repository.h"
#include "support/event_loop.h"
#include "support/mail_outbox_reader.h"
#include "support/screens.h"
#include "support/test_paths.h"
#include "support/window_driver.h"

#include <QDate>
#include <QDir>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/prctl.h>

namespace road {

inline constexpr char publicKey[] = "road-test-key";
inline constexpr char jwtSecret[] = "road-test-secret-road-test-secret-road";

// Where the steps' screens go.
inline QString folder()
{
    const QByteArray env = qgetenv("TAVENOR_ROAD_DIR");
    return env.isEmpty() ? QDir::temp().filePath(QStringLiteral("tavenor-road"))
                         : QString::fromLocal8Bit(env);
}

// The local backend as its own process, with its files in a folder of the test's and sign-ups
// confirmed by the mailed code. Stopped and started again, it listens on the same port and keeps
// its data, as a server that goes away for a while.
class BackendProcess {
public:
    ~BackendProcess() { stop(); }

    bool start()
    {
        using namespace std::chrono_literals;
        if (!m_data.isValid())
            return false;
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(testsupport::besideTests(TAVENOR_BACKEND_PROGRAM));
        m_process->setArguments({QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--data"),
            m_data.path(), QStringLiteral("--public-key"), QString::fromLatin1(publicKey),
            QStringLiteral("--jwt-secret"), QString::fromLatin1(jwtSecret),
            QStringLiteral("--require-confirmation")});
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test that dies takes its backend with it.
        m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process->start();
        if (!m_process->waitForStarted(10000))
            return false;
        static const QRegularExpression listening(
            QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
        QByteArray said;
        quint16 port = 0;
        waitUntil(
            [&] {
                said += m_process->readAllStandardOutput();
                port = listening.match(QString::fromUtf8(said)).captured(1).toUShort();
                return port != 0;
            },
            10s);
        m_port = port ? port : m_port;
        return port != 0;
    }
    void stop()
    {
        if (!m_process)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString code(const QString &email) const
    {
        return MailOutboxReader {QDir(m_data.path()).filePath(QStringLiteral("outbox"))}.latestCode(email);
    }
    QString database() const { return QDir(m_data.path()).filePath(QStringLiteral("backend.db")); }

private:
    QTemporaryDir m_data;
    // Any free port the first time, the same one after.
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

// Notes each control shown as a window of its own: a widget without a parent that was shown before
// its page placed it flashes on the desktop and takes the window's focus from the keyboard.
class StrayWindows : public QObject {
public:
    explicit StrayWindows(QWidget *main) : m_main(main) { qApp->installEventFilter(this); }
    ~StrayWindows() override { qApp->removeEventFilter(this); }
    const QStringList &seen() const { return m_seen; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !widget->isWindow() || widget == m_main || widget->windowType() != Qt::Window)
            return false;
        const QString seen
            = QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName();
        if (!m_seen.contains(seen))
            m_seen << seen;
        return false;
    }

private:
    QWidget *m_main;
    QStringList m_seen;
};

// The program started on one profile folder as the host starts it: the process's registry, the
// window, a secure store. One at a time: the program runs on the process-wide registry and store.
class Program : public WindowDriver {
public:
    Program(const QString &backendUrl, const QString &profile, std::shared_ptr<core::SecureStorage> secure)
    {
        DependencySettings given;
        given.backendBaseUrl = backendUrl;
        given.publicKey = QString::fromLatin1(publicKey);
        const QDir folder(profile);
        given.preferencesFolder = folder.filePath(QStringLiteral("config"));
        given.storeFolder = folder.filePath(QStringLiteral("store"));
        given.quarantineFolder = folder.filePath(QStringLiteral("quarantine"));
        given.secureStorage = std::move(secure);
        given.transport = std::make_shared<store::NetworkHttpTransport>();
        given.indexInstaller = &m_indexes;
        given.featureGroups = home::featureInitializeDependencies;
        runTask(mainInitializeDependencies(registry, std::move(given)));
        window = std::make_unique<MainWindow>();
        app = new home::MyApp(registry, nullptr);
        window->setCentralWidget(app);
        window->resize(1280, 800);
        m_strays = std::make_unique<StrayWindows>(window.get());
        window->show();
    }
    ~Program() override
    {
        EXPECT_TRUE(m_strays->seen().isEmpty())
            << "shown as windows of their own: " << m_strays->seen().join(QStringLiteral(", ")).toStdString();
        m_strays.reset();
        finishReads();
        window.reset();
        finishReads();
        registry.reset();
        drainEvents();
        store::VadarRepository::resetForTesting();
    }

    QString location() const { return app->router().location(); }
    bool waitForLocation(
        const QString &where, std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        return waitUntil([&] { return location() == where && !app->router().isNavigating(); }, limit);
    }

    QString names() const override { return location() + QStringLiteral(" ") + WindowDriver::names(); }
    void answerFileDialog(const QString &path) { WindowDriver::answerFileDialog(window.get(), path); }

    // The step's screen as the landlord sees it; the toast of an earlier step gone by its own time
    // unless the toast is what the step shows.
    void shoot(const QString &step, bool withToast = false)
    {
        using namespace std::chrono_literals;
        if (!withToast) {
            const QStringList staying = toastsStaying(*window);
            EXPECT_TRUE(staying.isEmpty()) << "toasts stayed past their time over " << step.toStdString()
                                           << ": " << staying.join(QStringLiteral(" | ")).toStdString();
        }
        waitUntil([] { return false; }, 300ms);
        const QDir dir(folder());
        QDir().mkpath(dir.path());
        EXPECT_TRUE(window->grab().save(dir.filePath(step + QStringLiteral(".png")))) << step.toStdString();
    }

    core::ServiceRegistry &registry = core::ServiceRegistry::instance();
    std::unique_ptr<MainWindow> window;
    home::MyApp *app = nullptr;

private:
    core::FakeClock m_clock;
    store::PerformanceIndexInstaller m_indexes {m_clock};
    std::unique_ptr<StrayWindows> m_strays;
};

// A day as the English pages write it.
inline QString dayText(const QDate &day)
{
    return QLocale(QLocale::English).toString(day, QStringLiteral("MMM d, yyyy"));
}

// A one-page PDF as a scanner writes one.
inline bool writePdf(const QString &path)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.drawText(QPointF(200, 200), QStringLiteral("Lease agreement, signed"));
    return painter.end();
}

} // namespace road
