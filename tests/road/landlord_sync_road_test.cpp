// One landlord on two computers: the real window on two profile folders, against the local backend
// run as its own program. The program runs on the process's registry and store, so the two
// computers take turns in this process: one program is built, used, closed and torn down before the
// other starts on its own folder, as a landlord who works at the office and then at home. Every step
// is a click, a key or typed text on a control found by its accessible name; the rows are counted in
// both stores and on the backend once the programs are closed.

#include "core/database.h"
#include "core/in_memory_secure_storage.h"
#include "core/kit/app_rail_button.h"
#include "core/kit/crafted_date_dialog.h"
#include "core/kit/crafted_toast.h"
#include "core/service_registry.h"
#include "core/statement.h"
#include "features/home/data/dependency_injection.h"
#include "features/home/presentation/feature_dependencies.h"
#include "features/home/presentation/my_app.h"
#include "host/main_window.h"
#include "store/maintenance/performance_indexes.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property.h"
#include "store/models/tenant.h"
#include "store/network_http_transport.h"
#include "store/store_paths.h"
#include "store/vadar_repository.h"
#include "support/event_loop.h"
#include "support/mail_outbox_reader.h"
#include "support/window_driver.h"
#include "window/catalogue_cards.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/prctl.h>

using namespace std::chrono_literals;

// Named apart from the other road tests, which share a build unit with this one.
namespace syncroad {
namespace {

constexpr char syncPublicKey[] = "sync-road-key";
constexpr char syncJwtSecret[] = "sync-road-secret-sync-road-secret-sync";

QString roadFolder()
{
    const QByteArray env = qgetenv("TAVENOR_ROAD_DIR");
    return env.isEmpty() ? QDir::temp().filePath(QStringLiteral("tavenor-road"))
                         : QString::fromLocal8Bit(env);
}

// The local backend as its own process on a port of its own, stopped and started again on the same
// port and data folder, as a server that goes away for a while.
class BackendProcess {
public:
    BackendProcess()
    {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 0))
            m_port = probe.serverPort();
    }
    ~BackendProcess() { stop(); }

    bool start()
    {
        if (!m_data.isValid() || m_port == 0)
            return false;
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(QStringLiteral(TAVENOR_BACKEND_PROGRAM));
        m_process->setArguments({QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--data"),
            m_data.path(), QStringLiteral("--public-key"), QString::fromLatin1(syncPublicKey),
            QStringLiteral("--jwt-secret"), QString::fromLatin1(syncJwtSecret),
            QStringLiteral("--require-confirmation")});
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test that dies takes its backend with it.
        m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process->start();
        if (!m_process->waitForStarted(10000))
            return false;
        QByteArray said;
        return waitUntil(
            [&] {
                said += m_process->readAllStandardOutput();
                return said.contains("listening on http://127.0.0.1:");
            },
            10s);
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
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

// One computer's program on its profile folder, as the host starts it.
class Program {
public:
    Program(const QString &backendUrl, const QString &profile, std::shared_ptr<core::SecureStorage> secure)
    {
        DependencySettings given;
        given.backendBaseUrl = backendUrl;
        given.publicKey = QString::fromLatin1(syncPublicKey);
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
        window->show();
    }
    ~Program()
    {
        finishReads();
        window.reset();
        finishReads();
        registry.reset();
        drainEvents();
        store::VadarRepository::resetForTesting();
    }
    static void finishReads()
    {
        for (int round = 0; round < 3; ++round) {
            QThreadPool::globalInstance()->waitForDone(10000);
            drainEvents();
        }
    }

    QString location() { return app->router().location(); }
    bool waitForLocation(const QString &where, std::chrono::milliseconds limit = 20s)
    {
        return waitUntil([&] { return location() == where && !app->router().isNavigating(); }, limit);
    }

    template<class T>
    QList<T *> shown()
    {
        QList<T *> found;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            if (auto *self = qobject_cast<T *>(top))
                found << self;
            for (T *child : top->findChildren<T *>())
                if (child->isVisible())
                    found << child;
        }
        return found;
    }
    template<class T = QWidget>
    T *named(const QString &name)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        T *last = nullptr;
        for (T *widget : shown<T>()) {
            QString text = widget->accessibleName();
            if (text.isEmpty())
                if (auto *button = qobject_cast<QAbstractButton *>(widget))
                    text = button->text();
            if (text == name)
                last = widget;
        }
        return last;
    }
    template<class T = QWidget>
    T *waitFor(const QString &name, std::chrono::milliseconds limit = 15s)
    {
        T *found = nullptr;
        waitUntil(
            [&] {
                found = named<T>(name);
                return found && found->isEnabled();
            },
            limit);
        return found;
    }
    QString names()
    {
        QStringList all;
        for (QWidget *widget : shown<QWidget>())
            if (!widget->accessibleName().isEmpty()
                && (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget)
                    || widget->focusPolicy() != Qt::NoFocus))
                all << widget->accessibleName();
        all.removeDuplicates();
        return location() + QStringLiteral(" [") + all.join(QStringLiteral(" | "))
            + QStringLiteral("] toast: ") + toast();
    }
    static QString toast()
    {
        core::ToastCard *card = core::CraftedToast::current();
        return card ? card->message() : QString();
    }
    [[nodiscard]] bool click(const QString &name)
    {
        auto *widget = waitFor<QWidget>(name);
        if (!widget) {
            ADD_FAILURE() << "no control \"" << name.toStdString() << "\" on " << names().toStdString();
            return false;
        }
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        drainEvents();
        return true;
    }
    [[nodiscard]] bool type(const QString &name, const QString &text)
    {
        // A count is a slider, moved to the number by keys.
        waitUntil([&] { return named<QLineEdit>(name) || named<QAbstractSlider>(name); }, 15s);
        if (auto *slider = named<QAbstractSlider>(name); slider && !named<QLineEdit>(name))
            return WindowDriver::slideTo(slider, text.toInt());
        auto *edit = waitFor<QLineEdit>(name);
        if (!edit) {
            ADD_FAILURE() << "no field \"" << name.toStdString() << "\" on " << names().toStdString();
            return false;
        }
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        drainEvents();
        return true;
    }
    // Waits until the control of that name has stayed the same widget for a while: the page has
    // drawn itself again after the last write and is still.
    [[nodiscard]] bool steady(const QString &name, std::chrono::milliseconds hold = 1500ms)
    {
        QPointer<QWidget> seen;
        QElapsedTimer since;
        return waitUntil(
            [&] {
                QWidget *now = named(name);
                if (now != seen.data()) {
                    seen = now;
                    since.start();
                    return false;
                }
                return now && since.elapsed() >= hold.count();
            },
            30s);
    }
    QStringList rows(const QString &list)
    {
        QStringList texts;
        if (auto *view = named<QListWidget>(list))
            for (int i = 0; i < view->count(); ++i)
                texts << view->item(i)->text();
        return texts;
    }
    [[nodiscard]] bool enterRow(const QString &list, const QString &start)
    {
        QListWidget *view = nullptr;
        int row = -1;
        waitUntil(
            [&] {
                view = named<QListWidget>(list);
                row = -1;
                for (int i = 0; view && i < view->count() && row < 0; ++i)
                    if (view->item(i)->text().startsWith(start))
                        row = i;
                return row >= 0;
            },
            15s);
        if (row < 0) {
            ADD_FAILURE() << "no row " << start.toStdString() << " in "
                          << rows(list).join(", ").toStdString();
            return false;
        }
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Return);
        drainEvents();
        return true;
    }
    // A date field with the keyboard: Space opens its month on the day it holds (or today), Page Up
    // and Page Down move a month, Enter picks.
    [[nodiscard]] bool pickDate(const QString &field, int monthsFromShown)
    {
        auto *picker = waitFor<QWidget>(field);
        if (!picker) {
            ADD_FAILURE() << "no date field \"" << field.toStdString() << "\" on " << names().toStdString();
            return false;
        }
        QApplication::setActiveWindow(picker->window());
        picker->setFocus();
        QTest::keyClick(picker, Qt::Key_Space);
        // The keys go to the month once one of its days has held the focus for a while: the
        // dialog gives it to its title first, then to the day, as it opens.
        QElapsedTimer held;
        const bool focused = waitUntil(
            [&] {
                QWidget *focus = QApplication::focusWidget();
                if (!focus || !qobject_cast<core::CalendarMonthGrid *>(focus->parentWidget())) {
                    held.invalidate();
                    return false;
                }
                if (!held.isValid())
                    held.start();
                return held.elapsed() >= 500;
            },
            10s);
        if (!focused) {
            ADD_FAILURE() << "the date field \"" << field.toStdString() << "\" opened no month";
            return false;
        }
        for (int i = 0; i < std::abs(monthsFromShown); ++i)
            QTest::keyClick(
                QApplication::focusWidget(), monthsFromShown < 0 ? Qt::Key_PageUp : Qt::Key_PageDown);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        waitUntil([] { return false; }, 400ms);
        return true;
    }
    void answerFileDialog(const QString &path)
    {
        auto *poll = new QTimer(window.get());
        poll->setInterval(100);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, path] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QFileDialog *>(top); dialog && dialog->isVisible()) {
                    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
                        name->setFocus();
                        QTest::keyClicks(name, path);
                        QTest::keyClick(name, Qt::Key_Return);
                    }
                    poll->deleteLater();
                    return;
                }
        });
        poll->start();
    }
    void shoot(const QString &step)
    {
        waitUntil([] { return false; }, 300ms);
        const QDir dir(roadFolder());
        QDir().mkpath(dir.path());
        EXPECT_TRUE(window->grab().save(dir.filePath(step + QStringLiteral(".png")))) << step.toStdString();
    }

    core::ServiceRegistry &registry = core::ServiceRegistry::instance();
    std::unique_ptr<MainWindow> window;
    home::MyApp *app = nullptr;

private:
    core::FakeClock m_clock;
    store::PerformanceIndexInstaller m_indexes {m_clock};
};

QString dayText(const QDate &day)
{
    return QLocale(QLocale::English).toString(day, QStringLiteral("MMM d, yyyy"));
}

bool writePdf(const QString &path)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.drawText(QPointF(200, 200), QStringLiteral("Lease agreement, signed"));
    return painter.end();
}

// The rows of each synced table, by the backend's table names.
using Counts = std::map<QString, qint64>;

const std::vector<std::pair<QString, QString>> &syncedTables()
{
    static const std::vector<std::pair<QString, QString>> tables {
        {store::remoteAdapterFor<store::Property>().remoteTableName(), QStringLiteral("Property")},
        {store::remoteAdapterFor<store::Tenant>().remoteTableName(), QStringLiteral("Tenant")},
        {store::remoteAdapterFor<store::Contract>().remoteTableName(), QStringLiteral("Contract")},
        {store::remoteAdapterFor<store::Agreement>().remoteTableName(), QStringLiteral("Agreement")},
        {store::remoteAdapterFor<store::Payment>().remoteTableName(), QStringLiteral("Payment")}};
    return tables;
}

qint64 countOf(core::Database &db, const QString &sql, const QString &table = {})
{
    core::Statement statement = db.prepare(sql);
    if (!table.isEmpty())
        statement.bindAll(table);
    return statement.step() ? statement.columnInt64(0) : -1;
}

Counts storeCounts(const QString &profile)
{
    const core::Result<QString> path
        = store::StorePaths::databasePath(QDir(profile).filePath(QStringLiteral("store")));
    if (!path)
        return {};
    core::Database db = core::Database::open(*path, core::Database::OpenMode::readOnly);
    Counts counts;
    for (const auto &[remote, local] : syncedTables())
        counts[remote] = countOf(db, QStringLiteral("SELECT count(*) FROM ") + local);
    return counts;
}

Counts backendCounts(const QString &database)
{
    core::Database db = core::Database::open(database, core::Database::OpenMode::readOnly);
    Counts counts;
    for (const auto &[remote, local] : syncedTables())
        counts[remote] = countOf(db, QStringLiteral("SELECT count(*) FROM rows WHERE tbl = ?"), remote);
    return counts;
}

std::string describe(const Counts &counts)
{
    std::string text;
    for (const auto &[table, rows] : counts)
        text += table.toStdString() + "=" + std::to_string(rows) + " ";
    return text;
}

class LandlordSyncRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_profiles.isValid());
        QSettings::setPath(
            QSettings::NativeFormat, QSettings::UserScope, m_profiles.filePath(QStringLiteral("qt")));
        ASSERT_TRUE(m_backend.start()) << "the backend did not start";
    }

    QString profile(const QString &name) const { return m_profiles.filePath(name); }

    // The catalogue's Send or Receive, confirmed in its question; the toast it ends with.
    QString transfer(Program &program, const QString &action, const QString &confirm)
    {
        if (!program.click(QStringLiteral("Properties")) || !program.click(action) || !program.click(confirm))
            return {};
        QString said;
        waitUntil(
            [&] {
                said = Program::toast();
                return !said.isEmpty() && !said.endsWith(QStringLiteral("…"));
            },
            60s);
        return said;
    }

    // Down the catalogue through the first card of each level (the site, the building, the floor)
    // to the first room's card, and into its workspace.
    void openFirstRoom(Program &program)
    {
        ASSERT_TRUE(program.click(QStringLiteral("Properties")));
        QWidget &window = *program.window;
        for (int level = 0; level < 4 && program.location() != QStringLiteral("/tabview"); ++level) {
            QString card;
            ASSERT_TRUE(waitUntil(
                [&] {
                    const QStringList shown = cataloguecards::names(window);
                    card = shown.value(0);
                    return !card.isEmpty();
                },
                15s))
                << "level " << level << " on " << program.names().toStdString();
            ASSERT_TRUE(cataloguecards::click(window, card)) << card.toStdString();
            waitUntil([&] { return cataloguecards::named(window, card) == nullptr; }, 15s);
        }
        drainEvents();
    }

    QTemporaryDir m_profiles;
    BackendProcess m_backend;
};

TEST_F(LandlordSyncRoad, ASecondComputerReceivesEverythingAndAPaymentMadeOfflineReachesTheFirst)
{
    const QString email = QStringLiteral("selam@example.com");
    const QString password = QStringLiteral("Correct-horse-9");
    const QDate start = QDate::currentDate();
    const auto office = std::make_shared<core::InMemorySecureStorage>();
    const auto home = std::make_shared<core::InMemorySecureStorage>();
    {
        // The office computer: the account, a building of two rooms, a tenant, a lease with its
        // signed contract and the first month paid, sent.
        Program program(m_backend.url(), profile(QStringLiteral("office")), office);
        ASSERT_TRUE(program.waitForLocation(QStringLiteral("/login"))) << program.names().toStdString();
        ASSERT_TRUE(program.click(QStringLiteral("Sign up")));
        ASSERT_TRUE(program.type(QStringLiteral("First Name"), QStringLiteral("Selam")));
        ASSERT_TRUE(program.type(QStringLiteral("Last Name"), QStringLiteral("Bekele")));
        ASSERT_TRUE(program.type(QStringLiteral("Phone Number"), QStringLiteral("911234567")));
        ASSERT_TRUE(program.type(QStringLiteral("Email"), email));
        ASSERT_TRUE(program.type(QStringLiteral("Password"), password));
        ASSERT_TRUE(program.type(QStringLiteral("Confirm Password"), password));
        ASSERT_TRUE(program.click(QStringLiteral("Sign up")));
        ASSERT_TRUE(waitUntil([&] { return !m_backend.code(email).isEmpty(); }, 15s))
            << program.names().toStdString();
        ASSERT_TRUE(program.type(QStringLiteral("Verification code"), m_backend.code(email)));
        ASSERT_TRUE(waitUntil([&] { return program.location() == QStringLiteral("/property-setup"); }, 20s))
            << program.names().toStdString();

        ASSERT_TRUE(program.click(QStringLiteral("Create Building Complex")));
        ASSERT_TRUE(program.type(QStringLiteral("Site Name"), QStringLiteral("Bole")));
        ASSERT_TRUE(program.type(QStringLiteral("Building Name"), QStringLiteral("Tower A")));
        ASSERT_TRUE(program.type(QStringLiteral("Floors"), QStringLiteral("1")));
        ASSERT_TRUE(program.type(QStringLiteral("Rooms per floor"), QStringLiteral("2")));
        ASSERT_TRUE(program.click(QStringLiteral("Create")));
        const QString picker = QStringLiteral("Choose property");
        ASSERT_TRUE(program.enterRow(picker, QStringLiteral("Bole")));
        ASSERT_TRUE(program.enterRow(picker, QStringLiteral("Tower A")));
        // The building's one floor, once the list no longer shows the site's one building.
        ASSERT_TRUE(waitUntil(
            [&] {
                const QStringList rows = program.rows(picker);
                return rows.size() == 1 && !rows.front().startsWith(QStringLiteral("Tower A"));
            },
            15s))
            << program.rows(picker).join(", ").toStdString();
        ASSERT_TRUE(program.enterRow(picker, program.rows(picker).front()));
        ASSERT_TRUE(waitUntil([&] { return program.rows(picker).size() == 2; }, 15s))
            << program.rows(picker).join(", ").toStdString();
        ASSERT_TRUE(program.enterRow(picker, program.rows(picker).front()));

        ASSERT_TRUE(program.click(QStringLiteral("Tenant")));
        ASSERT_TRUE(program.type(QStringLiteral("First Name"), QStringLiteral("Abebe")));
        ASSERT_TRUE(program.type(QStringLiteral("Last Name"), QStringLiteral("Kebede")));
        ASSERT_TRUE(program.type(QStringLiteral("Phone"), QStringLiteral("911000111")));
        ASSERT_TRUE(program.click(QStringLiteral("Add Tenant")));
        ASSERT_TRUE(program.waitFor(QStringLiteral("Create"))) << program.names().toStdString();
        // The lease page draws itself again after the tenant is written; a date picked in a dialog
        // opened from the field it replaces is dropped, so the page is let settle first.
        ASSERT_TRUE(program.steady(QStringLiteral("Contract End Date")));
        ASSERT_TRUE(program.pickDate(QStringLiteral("Contract End Date"), 12));
        ASSERT_TRUE(program.click(QStringLiteral("Every 1 month")));
        ASSERT_TRUE(program.type(QStringLiteral("Rent Amount per Period"), QStringLiteral("5000")));
        const QString contractPdf = m_profiles.filePath(QStringLiteral("signed-contract.pdf"));
        ASSERT_TRUE(writePdf(contractPdf));
        program.answerFileDialog(contractPdf);
        ASSERT_TRUE(program.click(QStringLiteral("Add contract document")));
        waitUntil([] { return false; }, 1s);
        ASSERT_TRUE(program.click(QStringLiteral("Create")));
        ASSERT_TRUE(program.click(QStringLiteral("Record Payment")));
        ASSERT_TRUE(program.click(QStringLiteral("Expected due date, ") + dayText(start)));
        ASSERT_TRUE(program.click(QStringLiteral("Confirm payment")));
        ASSERT_TRUE(program.waitFor(QStringLiteral("Payment Details: Paid · Paid on time")))
            << program.names().toStdString();

        EXPECT_EQ(transfer(program, QStringLiteral("Send"), QStringLiteral("Backup")),
            QStringLiteral("Synced successfully"));
        program.shoot(QStringLiteral("20-office-sent"));
    }
    const Counts sent = backendCounts(m_backend.database());
    EXPECT_EQ(sent, storeCounts(profile(QStringLiteral("office"))))
        << "backend " << describe(sent) << "office "
        << describe(storeCounts(profile(QStringLiteral("office"))));
    EXPECT_EQ(sent.at(store::remoteAdapterFor<store::Payment>().remoteTableName()), 1) << describe(sent);

    {
        // The home computer: signed in to the same account, everything received.
        Program program(m_backend.url(), profile(QStringLiteral("home")), home);
        ASSERT_TRUE(program.waitForLocation(QStringLiteral("/login"))) << program.names().toStdString();
        ASSERT_TRUE(program.type(QStringLiteral("Email"), email));
        ASSERT_TRUE(program.type(QStringLiteral("Password"), password));
        ASSERT_TRUE(program.click(QStringLiteral("Sign In")));
        ASSERT_TRUE(waitUntil(
            [&] {
                return program.location() != QStringLiteral("/login")
                    && !program.app->router().isNavigating();
            },
            20s))
            << program.names().toStdString();
        program.shoot(QStringLiteral("21-home-signed-in"));
        // The account's properties are on the backend: no new-landlord guide, the dashboard, whose
        // own "Properties" chip stands beside the rail's entry.
        EXPECT_EQ(program.location(), QStringLiteral("/home"));
        auto *rail = program.waitFor<core::AppRailButton>(QStringLiteral("Properties"));
        ASSERT_NE(rail, nullptr) << program.names().toStdString();
        QTest::mouseClick(rail, Qt::LeftButton, {}, rail->rect().center());
        ASSERT_TRUE(program.waitForLocation(QStringLiteral("/properties"))) << program.names().toStdString();
        EXPECT_EQ(transfer(program, QStringLiteral("Receive"), QStringLiteral("Receive")),
            QStringLiteral("Fetched successfully"));
        ASSERT_NO_FATAL_FAILURE(openFirstRoom(program));
        ASSERT_TRUE(program.waitFor(QStringLiteral("Payment Details: Paid · Paid on time")))
            << program.names().toStdString();
        // The ledger's contract is the tenant's.
        EXPECT_TRUE(waitUntil(
            [&] {
                for (QLabel *label : program.shown<QLabel>())
                    if (label->text().contains(QStringLiteral("Abebe Kebede")))
                        return true;
                return false;
            },
            15s))
            << program.names().toStdString();
        program.shoot(QStringLiteral("22-home-received"));
        // The signed contract came with the lease.
        ASSERT_TRUE(program.click(QStringLiteral("Lease")));
        EXPECT_NE(program.waitFor(QStringLiteral("Preview contract document")), nullptr)
            << program.names().toStdString();
        program.shoot(QStringLiteral("22-home-received-lease"));
        ASSERT_TRUE(program.click(QStringLiteral("Ledger")));

        // The backend goes away; the second month is paid on the home computer all the same.
        m_backend.stop();
        ASSERT_TRUE(program.click(QStringLiteral("Record Payment")));
        ASSERT_TRUE(program.click(QStringLiteral("Expected due date, ") + dayText(start.addMonths(1))));
        ASSERT_TRUE(program.click(QStringLiteral("Confirm payment")));
        ASSERT_TRUE(
            waitUntil([&] { return program.named(QStringLiteral("Confirm payment")) == nullptr; }, 15s))
            << program.names().toStdString();
        const QString offline = transfer(program, QStringLiteral("Send"), QStringLiteral("Backup"));
        EXPECT_NE(offline, QStringLiteral("Synced successfully"));
        EXPECT_FALSE(offline.isEmpty());
        program.shoot(QStringLiteral("23-home-send-offline"));
        // Back again: the payment goes up.
        ASSERT_TRUE(m_backend.start());
        EXPECT_EQ(transfer(program, QStringLiteral("Send"), QStringLiteral("Backup")),
            QStringLiteral("Synced successfully"));
    }
    {
        // The office again: the payment made at home received, nothing twice.
        Program program(m_backend.url(), profile(QStringLiteral("office")), office);
        ASSERT_TRUE(waitUntil(
            [&] { return program.location() != QStringLiteral("/splash") && !program.location().isEmpty(); },
            20s));
        EXPECT_EQ(transfer(program, QStringLiteral("Receive"), QStringLiteral("Receive")),
            QStringLiteral("Fetched successfully"));
        ASSERT_NO_FATAL_FAILURE(openFirstRoom(program));
        ASSERT_TRUE(program.waitFor(QStringLiteral("Total paid: 10,000 ETB")))
            << program.names().toStdString();
        program.shoot(QStringLiteral("24-office-received"));
    }
    const Counts backend = backendCounts(m_backend.database());
    Counts expected;
    for (const auto &[table, rows] : std::vector<std::pair<QString, qint64>> {{QStringLiteral("Property"), 5},
             {QStringLiteral("Tenant"), 1}, {QStringLiteral("Contract"), 1}, {QStringLiteral("Agreement"), 1},
             {QStringLiteral("Payment"), 2}})
        for (const auto &[remote, local] : syncedTables())
            if (local == table)
                expected[remote] = rows;
    EXPECT_EQ(backend, expected) << describe(backend);
    EXPECT_EQ(storeCounts(profile(QStringLiteral("office"))), expected)
        << describe(storeCounts(profile(QStringLiteral("office"))));
    EXPECT_EQ(storeCounts(profile(QStringLiteral("home"))), expected)
        << describe(storeCounts(profile(QStringLiteral("home"))));
}

} // namespace
} // namespace syncroad
