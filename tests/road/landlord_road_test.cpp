// The whole program used as a landlord uses it: the real window with its real registrations, the
// local backend started as its own program as the run command starts it, and every step taken
// through what a person can do (clicks, keys and typed text on controls found by their accessible
// names). Each step's screen goes to the road folder as NN-step.png.

#include "config/router/router.h"
#include "core/in_memory_secure_storage.h"
#include "core/service_registry.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/home/data/dependency_injection.h"
#include "features/home/presentation/feature_dependencies.h"
#include "features/home/presentation/my_app.h"
#include "features/lease/presentation/reports/report_savers.h"
#include "host/main_window.h"
#include "i18n/translations.h"
#include "reports/report_readers.h"
#include "store/maintenance/performance_indexes.h"
#include "store/network_http_transport.h"
#include "store/vadar_repository.h"
#include "support/event_loop.h"
#include "support/mail_outbox_reader.h"
#include "support/window_driver.h"
#include "window/catalogue_cards.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTreeView>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>

using namespace std::chrono_literals;

namespace {

constexpr char roadPublicKey[] = "road-test-key";
constexpr char roadJwtSecret[] = "road-test-secret-road-test-secret-road";

QString roadFolder()
{
    const QByteArray env = qgetenv("TAVENOR_ROAD_DIR");
    return env.isEmpty() ? QDir::temp().filePath(QStringLiteral("tavenor-road"))
                         : QString::fromLocal8Bit(env);
}

// The local backend as its own process, as the run command starts it, with its files in a folder
// of the test's and sign-ups confirmed by the mailed code.
class BackendProcess {
public:
    bool start()
    {
        if (!m_data.isValid())
            return false;
        m_process.setProgram(QStringLiteral(TAVENOR_BACKEND_PROGRAM));
        m_process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
            m_data.path(), QStringLiteral("--public-key"), QString::fromLatin1(roadPublicKey),
            QStringLiteral("--jwt-secret"), QString::fromLatin1(roadJwtSecret),
            QStringLiteral("--require-confirmation")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test that dies takes its backend with it.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        static const QRegularExpression listening(
            QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
        QByteArray said;
        waitUntil(
            [&] {
                said += m_process.readAllStandardOutput();
                m_url = listening.match(QString::fromUtf8(said)).captured(1);
                return !m_url.isEmpty();
            },
            10s);
        return !m_url.isEmpty();
    }
    ~BackendProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString url() const { return m_url; }
    QString code(const QString &email) const
    {
        return MailOutboxReader {QDir(m_data.path()).filePath(QStringLiteral("outbox"))}.latestCode(email);
    }

private:
    QTemporaryDir m_data;
    QProcess m_process;
    QString m_url;
};

// The program started on one profile folder as the host starts it: the process's registry, the
// window, a secure store.
class Program : public WindowDriver {
public:
    Program(const QString &backendUrl, const QString &profile, std::shared_ptr<core::SecureStorage> secure)
    {
        DependencySettings given;
        given.backendBaseUrl = backendUrl;
        given.publicKey = QString::fromLatin1(roadPublicKey);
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

    QString names() const override
    {
        return app->router().location() + QStringLiteral(" ") + WindowDriver::names();
    }
    void answerFileDialog(const QString &path) { WindowDriver::answerFileDialog(window.get(), path); }

    // The step's screen as the landlord sees it.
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

// A day as the English pages write it.
QString dayText(const QDate &day)
{
    return QLocale(QLocale::English).toString(day, QStringLiteral("MMM d, yyyy"));
}

// The road's rent as it falls on the calendar: a lease started three months ago, 5,000 a month due
// on its start day; the first month paid on its day, the second a month ago with its fee of 200, the
// third today in part (2,500) with the fee taken from the deposit today, the fourth due. A year's
// figures hold what falls in it: early in the year some of the road fell in the last one.
struct RoadRent {
    QDate today = QDate::currentDate();
    // Three Page Ups in the date dialog, each keeping the day where the month has it.
    QDate start = today.addMonths(-1).addMonths(-1).addMonths(-1);
    QDate latePaid = today.addMonths(-1);

    // The n-th month's due day, counted from the start day as the schedule counts it.
    QDate due(int month) const { return start.addMonths(month); }
    bool thisYear(const QDate &day) const { return day.year() == today.year(); }
    int yearCollected() const { return 2'700 + 5'000 * thisYear(start) + 5'000 * thisYear(latePaid); }
    int yearOutstanding() const { return 5'000 + 2'500 * thisYear(due(2)); }
    // The fourth month falls due today, or earlier this month where its day is clamped to a
    // shorter month's end.
    int dueToday() const { return due(3) == today; }
    int overdueThisMonth() const { return due(3) < today; }
    int overdueThisYear() const { return thisYear(due(2)) + overdueThisMonth(); }

    static QString money(int amount) { return QLocale(QLocale::English).toString(amount); }
    // As the dashboard's chart writes an amount: thousands with one decimal.
    static QString chart(int amount) { return QString::number(amount / 1000.0, 'f', 1) + u'K'; }
    QString yearlyGraph() const
    {
        return QStringLiteral(
            "Yearly Finance Graph, %1, Income %2, Expense 0, Outstanding %3, Pending Expenses 0")
            .arg(today.year())
            .arg(chart(yearCollected()), chart(yearOutstanding()));
    }
};

// A one-page PDF as a scanner writes one.
bool writePdf(const QString &path)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.drawText(QPointF(200, 200), QStringLiteral("Lease agreement, signed"));
    return painter.end();
}

// What the Amharic pages call the control English calls so: the Amharic text of every key whose
// English text it is.
QStringList inAmharic(const QString &english)
{
    static const TranslationTable en = TranslationTable::fromResource(QStringLiteral(":/i18n/en.json"));
    static const TranslationTable am = TranslationTable::fromResource(QStringLiteral(":/i18n/am.json"));
    QStringList said;
    for (const QString &key : en.keys())
        if (const QString *text = en.find(key); text && *text == english)
            if (const QString *amharic = am.find(key); amharic && !said.contains(*amharic))
                said << *amharic;
    return said;
}

// The one of those Amharic names shown on the screen, once it is.
QString shownInAmharic(const WindowDriver &program, const QString &english)
{
    const QStringList names = inAmharic(english);
    QString found;
    waitUntil(
        [&] {
            for (const QString &name : names)
                if (program.named(name))
                    found = name;
            return !found.isEmpty();
        },
        15s);
    if (found.isEmpty())
        ADD_FAILURE() << "none of " << names.join(u'|').toStdString() << " (" << english.toStdString()
                      << ") on " << program.names().toStdString();
    return found;
}

// Whether a shown control's accessible name holds every one of the texts (each given as its
// possible wordings).
bool showsAll(const WindowDriver &program, const QList<QStringList> &texts)
{
    return waitUntil(
        [&] {
            for (QWidget *widget : program.shown<QWidget>()) {
                const QString name = widget->accessibleName();
                bool all = !name.isEmpty();
                for (const QStringList &wordings : texts)
                    all = all && std::any_of(wordings.begin(), wordings.end(), [&](const QString &text) {
                        return name.contains(text);
                    });
                if (all)
                    return true;
            }
            return false;
        },
        20s);
}

class LandlordRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_profiles.isValid());
        QSettings::setPath(
            QSettings::NativeFormat, QSettings::UserScope, m_profiles.filePath(QStringLiteral("qt")));
        ASSERT_TRUE(m_backend.start()) << "the backend did not start";
        // Reports are saved under the profiles folder; the desktop's opener is replaced by a note
        // of what was opened.
        reports::ReportSaveEnvironment &saving = reports::ReportSaveEnvironment::current();
        saving.root = m_profiles.filePath(QStringLiteral("reports"));
        saving.actions.openFile = [this](QString path) { return noteOpened(&m_opened, std::move(path)); };
        saving.actions.showInFolder = saving.actions.openFile;
    }
    void TearDown() override { reports::ReportSaveEnvironment::current() = {}; }

    QString profile(const QString &name) const { return m_profiles.filePath(name); }

    // A new account from the sign-in page: the sign-up form, then the code mailed to the address.
    void signUp(Program &program, const QString &email, const QString &password)
    {
        ASSERT_TRUE(program.waitForLocation(QStringLiteral("/login"))) << program.names().toStdString();
        ASSERT_TRUE(program.click(QStringLiteral("Sign up")));
        ASSERT_TRUE(program.waitForLocation(QStringLiteral("/signup"))) << program.names().toStdString();
        ASSERT_TRUE(program.type(QStringLiteral("First Name"), QStringLiteral("Selam")));
        ASSERT_TRUE(program.type(QStringLiteral("Last Name"), QStringLiteral("Bekele")));
        ASSERT_TRUE(program.type(QStringLiteral("Phone Number"), QStringLiteral("911234567")));
        ASSERT_TRUE(program.type(QStringLiteral("Email"), email));
        ASSERT_TRUE(program.type(QStringLiteral("Password"), password));
        ASSERT_TRUE(program.type(QStringLiteral("Confirm Password"), password));
        program.shoot(QStringLiteral("01-sign-up"));
        ASSERT_TRUE(program.click(QStringLiteral("Sign up")));
        ASSERT_TRUE(waitUntil([&] { return !m_backend.code(email).isEmpty(); }, 15s))
            << program.names().toStdString();
        ASSERT_TRUE(program.type(QStringLiteral("Verification code"), m_backend.code(email)));
    }

    // A report from the page's Reports menu with the keyboard: the tax report is the first entry,
    // the downloads (monthly PDF and Excel, yearly PDF and Excel) in a submenu; every property
    // kept, the saved file opened from the dialog that follows. Returns the file opened.
    QString writeReport(Program &program, std::optional<int> download)
    {
        const qsizetype before = m_opened.size();
        if (!program.key(QStringLiteral("Reports"), Qt::Key_Space))
            return {};
        if (download) {
            WindowDriver::keyToFocus(Qt::Key_Down);
            WindowDriver::keyToFocus(Qt::Key_Right);
            for (int i = 0; i < *download; ++i)
                WindowDriver::keyToFocus(Qt::Key_Down);
        }
        WindowDriver::keyToFocus(Qt::Key_Return);
        // The properties to report on, every one ticked, once the choice has read them.
        if (!program.waitFor<QTreeView>(QStringLiteral("Select properties"), 30s)) {
            ADD_FAILURE() << "no choice of properties: " << program.names().toStdString();
            return {};
        }
        if (!program.click(QStringLiteral("Confirm")))
            return {};
        if (!download) {
            if (!program.click(QStringLiteral("Calculate & Preview Tax")))
                return {};
            program.shoot(QStringLiteral("17-tax-preview"));
            if (!program.click(QStringLiteral("Generate PDF"), 60s))
                return {};
        }
        if (!program.click(QStringLiteral("Open file"), 60s))
            return {};
        if (!waitUntil([&] { return m_opened.size() > before; }, 10s)) {
            ADD_FAILURE() << "nothing opened: " << program.names().toStdString();
            return {};
        }
        return m_opened.back();
    }

    static QCoro::Task<std::expected<void, QString>> noteOpened(QStringList *opened, QString path)
    {
        opened->append(path);
        co_return {};
    }

    QTemporaryDir m_profiles;
    QStringList m_opened;
    BackendProcess m_backend;
    std::shared_ptr<core::InMemorySecureStorage> m_secure = std::make_shared<core::InMemorySecureStorage>();
};

TEST_F(LandlordRoad, ANewLandlordSetsUpLeasesCollectsAndFindsTheSameFiguresAfterARestart)
{
    const QString email = QStringLiteral("selam@example.com");
    const QString password = QStringLiteral("Correct-horse-9");
    auto first = std::make_unique<Program>(m_backend.url(), profile(QStringLiteral("first")), m_secure);
    Program &program = *first;
    // 1. The splash leads a new profile to the sign-in page; the account is made with the mailed code.
    ASSERT_NO_FATAL_FAILURE(signUp(program, email, password));
    ASSERT_TRUE(waitUntil([&] { return program.location() == QStringLiteral("/property-setup"); }, 20s))
        << program.names().toStdString();
    program.shoot(QStringLiteral("02-setup-guide"));
    // 2. A site with a building of three floors of four rooms, made in the bulk sheet.
    ASSERT_TRUE(program.click(QStringLiteral("Create Building Complex")));
    ASSERT_TRUE(program.type(QStringLiteral("Site Name"), QStringLiteral("Bole")));
    ASSERT_TRUE(program.type(QStringLiteral("Building Name"), QStringLiteral("Tower A")));
    ASSERT_TRUE(program.type(QStringLiteral("Floors"), QStringLiteral("3")));
    ASSERT_TRUE(program.type(QStringLiteral("Rooms per floor"), QStringLiteral("4")));
    program.shoot(QStringLiteral("03-bulk-sheet"));
    ASSERT_TRUE(program.click(QStringLiteral("Create")));
    // The room, chosen through the site, the building and a floor with the keyboard.
    const QString picker = QStringLiteral("Choose property");
    ASSERT_TRUE(program.enterRow(picker, QStringLiteral("Bole")));
    ASSERT_TRUE(program.enterRow(picker, QStringLiteral("Tower A")));
    ASSERT_TRUE(waitUntil([&] { return program.rows(picker).size() == 3; }, 15s))
        << program.rows(picker).join(", ").toStdString();
    ASSERT_TRUE(program.enterRow(picker, program.rows(picker).front()));
    ASSERT_TRUE(waitUntil([&] { return program.rows(picker).size() == 4; }, 15s))
        << program.rows(picker).join(", ").toStdString();
    program.shoot(QStringLiteral("04-choose-room"));
    const QString room = program.rows(picker).front();
    ASSERT_TRUE(program.enterRow(picker, room));
    ASSERT_TRUE(program.waitFor(QStringLiteral("Add Tenant"))) << program.names().toStdString();
    // Its rental terms, on the room's own page: a late fee of five percent.
    ASSERT_TRUE(program.click(QStringLiteral("Asset")));
    ASSERT_TRUE(program.click(QStringLiteral("Rental terms")));
    ASSERT_TRUE(program.click(QStringLiteral("Late fee: Custom")));
    ASSERT_TRUE(program.click(QStringLiteral("Security deposit: Custom")));
    ASSERT_TRUE(program.type(QStringLiteral("Late fee"), QStringLiteral("200")));
    ASSERT_TRUE(program.click(QStringLiteral("Security deposit: Fixed amount")));
    ASSERT_TRUE(program.type(QStringLiteral("Security deposit"), QStringLiteral("6000")));
    program.shoot(QStringLiteral("05-rental-terms"));
    ASSERT_TRUE(program.click(QStringLiteral("Save Changes")));
    waitUntil([] { return false; }, 2s);
    program.shoot(QStringLiteral("05-rental-terms-saved"));
    // 3. The tenant, on the workspace's tenant tab.
    ASSERT_TRUE(program.click(QStringLiteral("Tenant")));
    ASSERT_TRUE(program.type(QStringLiteral("First Name"), QStringLiteral("Abebe")));
    ASSERT_TRUE(program.type(QStringLiteral("Last Name"), QStringLiteral("Kebede")));
    ASSERT_TRUE(program.type(QStringLiteral("Phone"), QStringLiteral("911000111")));
    ASSERT_TRUE(program.click(QStringLiteral("Add Tenant")));
    ASSERT_TRUE(program.waitFor(QStringLiteral("Create"))) << program.names().toStdString();
    program.shoot(QStringLiteral("06-tenant-added"));
    // The lease: started three months ago for a year, 5,000 a month, the room's late fee and
    // deposit, the signed contract as a PDF.
    const RoadRent rent;
    const QDate start = rent.start;
    ASSERT_TRUE(program.pickDate(QStringLiteral("Contract Start Date"), -3));
    ASSERT_TRUE(program.pickDate(QStringLiteral("Contract End Date"), 9));
    ASSERT_TRUE(program.click(QStringLiteral("Every 1 month")));
    ASSERT_TRUE(program.type(QStringLiteral("Rent Amount per Period"), QStringLiteral("5000")));
    ASSERT_TRUE(program.click(QStringLiteral("Late fee 200 ETB · 101")));
    ASSERT_TRUE(program.click(QStringLiteral("Security deposit 6,000 ETB · 101")));
    const QString contractPdf = m_profiles.filePath(QStringLiteral("signed-contract.pdf"));
    ASSERT_TRUE(writePdf(contractPdf));
    program.answerFileDialog(contractPdf);
    ASSERT_TRUE(program.click(QStringLiteral("Add contract document")));
    waitUntil([] { return false; }, 1s);
    program.shoot(QStringLiteral("07-lease"));
    ASSERT_TRUE(program.click(QStringLiteral("Create")));
    ASSERT_TRUE(program.waitFor(QStringLiteral("Record Payment"))) << program.names().toStdString();
    program.shoot(QStringLiteral("08-ledger"));
    // 4. Payments: the first month paid on its day.
    ASSERT_TRUE(program.click(QStringLiteral("Record Payment")));
    ASSERT_TRUE(program.click(QStringLiteral("Expected due date, ") + dayText(start)));
    program.shoot(QStringLiteral("09-record-payment"));
    ASSERT_TRUE(program.click(QStringLiteral("Confirm payment")));
    ASSERT_TRUE(waitUntil([&] { return program.named(QStringLiteral("Confirm payment")) == nullptr; }, 15s))
        << program.names().toStdString();
    // The second month paid late, a month after its day, its late fee owed.
    ASSERT_TRUE(program.waitFor(QStringLiteral("Payment Details: Paid · Paid on time")))
        << program.names().toStdString();
    ASSERT_TRUE(program.click(QStringLiteral("Record Payment")));
    ASSERT_TRUE(program.click(QStringLiteral("Select Custom Date, Choose a different date.")));
    ASSERT_TRUE(program.pickDate(QStringLiteral("Payment Date"), -1));
    ASSERT_TRUE(program.click(QStringLiteral("Add fee owed")));
    program.shoot(QStringLiteral("10-late-payment"));
    ASSERT_TRUE(program.click(QStringLiteral("Confirm payment")));
    ASSERT_TRUE(waitUntil([&] { return program.named(QStringLiteral("Confirm payment")) == nullptr; }, 15s))
        << program.names().toStdString();
    ASSERT_TRUE(program.click(QStringLiteral("Expenses & deposit")));
    ASSERT_TRUE(program.waitFor(QStringLiteral("Deposit & fee history"))) << program.names().toStdString();
    // The deposit the tenant paid at the start.
    ASSERT_TRUE(program.steady(QStringLiteral("Record deposit received")));
    ASSERT_TRUE(program.click(QStringLiteral("Record deposit received")));
    ASSERT_TRUE(program.click(QStringLiteral("Deposit required, 6,000 ETB")));
    program.shoot(QStringLiteral("11-deposit"));
    ASSERT_TRUE(program.click(QStringLiteral("Save Changes")));
    ASSERT_TRUE(waitUntil([&] { return program.named(QStringLiteral("Save Changes")) == nullptr; }, 15s))
        << program.names().toStdString();
    // Held once the tab has read it again: required and received both read 6,000.
    ASSERT_TRUE(waitUntil(
        [&] {
            int shown = 0;
            for (QLabel *label : program.shown<QLabel>())
                shown += label->text() == QStringLiteral("6,000 ETB");
            return shown >= 2;
        },
        15s))
        << program.names().toStdString();
    // The late fee, settled from the deposit.
    ASSERT_TRUE(program.click(QStringLiteral("Payments")));
    ASSERT_TRUE(program.steady(QStringLiteral("Payment Details: Paid · Late")));
    ASSERT_TRUE(program.click(QStringLiteral("Payment Details: Paid · Late")));
    ASSERT_TRUE(program.click(QStringLiteral("Settle late fee: ") + dayText(rent.latePaid)));
    ASSERT_TRUE(program.click(QStringLiteral("From security deposit")));
    ASSERT_TRUE(
        program.click(QStringLiteral("The landlord and tenant agreed to this charge and funding source.")));
    program.shoot(QStringLiteral("12-late-fee"));
    ASSERT_TRUE(program.click(QStringLiteral("Save Changes")));
    ASSERT_TRUE(waitUntil([&] { return program.named(QStringLiteral("Save Changes")) == nullptr; }, 15s))
        << program.names().toStdString();
    if (auto *close = program.named(QStringLiteral("Close")))
        QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    // Settled: the late month's receipt holds the rent and the fee taken from the deposit.
    ASSERT_TRUE(program.waitFor(QStringLiteral("Adjust payment: 5,200 ETB")))
        << program.names().toStdString();
    // The third month paid in part.
    ASSERT_TRUE(program.click(QStringLiteral("Record Payment")));
    ASSERT_TRUE(program.click(QStringLiteral("Full Payment, Enter the amount received.")));
    ASSERT_TRUE(program.type(QStringLiteral("Amount received"), QStringLiteral("2500")));
    ASSERT_TRUE(program.click(QStringLiteral("Today, ") + dayText(QDate::currentDate())));
    ASSERT_TRUE(program.click(QStringLiteral("Waived")));
    program.shoot(QStringLiteral("13-partial-payment"));
    ASSERT_TRUE(program.click(QStringLiteral("Confirm payment")));
    ASSERT_TRUE(waitUntil([&] { return program.named(QStringLiteral("Confirm payment")) == nullptr; }, 15s))
        << program.names().toStdString();
    // A figure of the ledger's header, the one drawn last.
    const auto figure = [&](const QString &start) {
        QString last;
        for (QLabel *label : program.shown<QLabel>())
            if (label->accessibleName().startsWith(start))
                last = label->accessibleName();
        return last;
    };
    ASSERT_TRUE(waitUntil(
        [&] { return figure(QStringLiteral("Total paid")) == QStringLiteral("Total paid: 12,500 ETB"); },
        15s))
        << [&] {
               std::string all;
               for (QLabel *label : program.shown<QLabel>())
                   if (label->accessibleName().startsWith(QStringLiteral("Total paid"))) {
                       all += label->accessibleName().toStdString() + " @";
                       for (QWidget *w = label; w; w = w->parentWidget())
                           all += " " + w->objectName().toStdString() + "(" + w->metaObject()->className()
                               + (w->isVisible() ? "" : " hidden") + ")";
                       all += " visibleRegion=" + std::to_string(label->visibleRegion().isEmpty()) + "\n";
                   }
               return all;
           }();
    ASSERT_TRUE(waitUntil(
        [&] { return figure(QStringLiteral("Due now")) == QStringLiteral("Due now: 7,500 ETB"); }, 15s))
        << figure(QStringLiteral("Due now")).toStdString();
    program.shoot(QStringLiteral("14-ledger-after-payments"));

    // 5. The dashboard and the reminders show what the ledger holds today.
    ASSERT_TRUE(program.click(QStringLiteral("Dashboard")));
    // The year's income is the rent and the late fee collected in it, its outstanding what the
    // ledger says is due now of this year's months.
    const QString year = QString::number(rent.today.year());
    for (const QString &shown : {rent.yearlyGraph(), QStringLiteral("Overdue %1").arg(rent.overdueThisYear()),
             QStringLiteral("Due Today %1").arg(rent.dueToday()),
             QStringLiteral("12 Rooms, Leased 1, Vacant 11, Pending 0")})
        EXPECT_NE(program.waitFor(shown), nullptr)
            << shown.toStdString() << " not on " << program.names().toStdString();
    program.shoot(QStringLiteral("15-dashboard"));
    ASSERT_TRUE(program.click(QStringLiteral("Reminders")));
    // This month: the part payment and the fee collected, the fourth month's rent due.
    const auto shownText = [&](const QString &text) {
        return waitUntil(
            [&] {
                for (QLabel *label : program.shown<QLabel>())
                    if (label->text().simplified() == text)
                        return true;
                return false;
            },
            15s);
    };
    EXPECT_TRUE(shownText(QStringLiteral("Total Collected 2,700 ETB"))) << program.names().toStdString();
    EXPECT_TRUE(shownText(QStringLiteral("Outstanding 5,000 ETB"))) << program.names().toStdString();
    for (const QString &tile : {QStringLiteral("%1 Overdue").arg(rent.overdueThisMonth()),
             QStringLiteral("%1 Due Today").arg(rent.dueToday()), QStringLiteral("0 Completed")})
        EXPECT_NE(program.waitFor(tile), nullptr)
            << tile.toStdString() << " not on " << program.names().toStdString();
    program.shoot(QStringLiteral("16-reminders"));

    // 6. The month's and the year's reports and the year's tax report, from the dashboard's Reports
    // menu, each opened once saved; read back as poppler and LibreOffice read them.
    ASSERT_TRUE(program.click(QStringLiteral("Dashboard")));
    const QString monthlyPdf = [&] {
        SCOPED_TRACE("monthly PDF");
        return writeReport(program, 0);
    }();
    const QString monthlyBook = [&] {
        SCOPED_TRACE("monthly workbook");
        return writeReport(program, 1);
    }();
    const QString yearlyPdf = [&] {
        SCOPED_TRACE("yearly PDF");
        return writeReport(program, 2);
    }();
    const QString yearlyBook = [&] {
        SCOPED_TRACE("yearly workbook");
        return writeReport(program, 3);
    }();
    const QString taxPdf = [&] {
        SCOPED_TRACE("tax report");
        return writeReport(program, std::nullopt);
    }();
    program.shoot(QStringLiteral("18-reports-written"));
    for (const QString &file : {monthlyPdf, monthlyBook, yearlyPdf, yearlyBook, taxPdf})
        ASSERT_TRUE(QFileInfo(file).isFile() && QFileInfo(file).size() > 0) << file.toStdString();
    const auto read = [](const QString &file) {
        QFile opened(file);
        return opened.open(QIODevice::ReadOnly) ? opened.readAll() : QByteArray();
    };
    // The documents' figures are the ledger's: the month collected the part payment and the fee
    // and is owed the fourth month's rent; the year's figures are the dashboard's.
    const auto pdfText = [&](const QString &file) {
        EXPECT_TRUE(report_readers::pdfInfo(read(file)).contains(QStringLiteral("Pages:")))
            << file.toStdString();
        return report_readers::pdfPages(read(file)).join(u' ').simplified();
    };
    const QString month
        = QLocale(QLocale::English).toString(QDate::currentDate(), QStringLiteral("MMMM yyyy"));
    const struct {
        QString file;
        QStringList shows;
    } documents[] = {
        {monthlyPdf,
            {QStringLiteral("Monthly Report - ") + month,
                QStringLiteral(
                    "Total Collected Rent Total Resolved Expenses Total Pending Expenses 2,700 Br 0 Br 0 Br"),
                QStringLiteral("Total Outstanding Net Income 5,000 Br 2,700 Br"),
                QStringLiteral("Abebe Kebede Room - 101 2,500 Br")}},
        {yearlyPdf,
            {QStringLiteral("Yearly Report - ") + year,
                QStringLiteral(
                    "Total Collected Rent Total Resolved Expenses Total Pending Expenses %1 Br 0 Br 0 Br")
                    .arg(RoadRent::money(rent.yearCollected())),
                QStringLiteral("Total Outstanding Net Income %1 Br %2 Br")
                    .arg(RoadRent::money(rent.yearOutstanding()), RoadRent::money(rent.yearCollected()))}},
        {taxPdf,
            {QStringLiteral("Yearly Tax Report"),
                QStringLiteral("Gross Income Deductible Expenses %1 Br 0 Br")
                    .arg(RoadRent::money(rent.yearCollected()))}},
    };
    for (const auto &document : documents) {
        const QString text = pdfText(document.file);
        for (const QString &shown : document.shows)
            EXPECT_TRUE(text.contains(shown))
                << shown.toStdString() << " not in " << document.file.toStdString() << ": "
                << text.left(600).toStdString();
    }
    // The workbooks as LibreOffice converts them, or from their sheets' XML where it is not installed.
    const auto figures = [&](const QString &file) {
        QStringList rows;
        if (report_readers::haveOffice()) {
            for (const QString &line : report_readers::officeCsv(read(file)).split(u'\n'))
                rows << line.section(u',', 0, 1);
            return rows;
        }
        const report_readers::Workbook book = report_readers::readWorkbook(read(file));
        for (auto cell = book.cells.value(0).cbegin(); cell != book.cells.value(0).cend(); ++cell)
            if (cell.key().startsWith(u'A'))
                rows << cell.value() + u','
                        + book.cells.value(0).value(QStringLiteral("B") + cell.key().mid(1));
        return rows;
    };
    for (const auto &[file, shows] : {std::pair {monthlyBook,
                                          QStringList {QStringLiteral("Total Collected Rent,2700"),
                                              QStringLiteral("Total Outstanding,5000")}},
             std::pair {yearlyBook,
                 QStringList {QStringLiteral("Total Collected Rent,%1").arg(rent.yearCollected()),
                     QStringLiteral("Total Outstanding,%1").arg(rent.yearOutstanding())}}}) {
        const QStringList rows = figures(file);
        for (const QString &shown : shows)
            EXPECT_TRUE(rows.contains(shown)) << shown.toStdString() << " not in " << file.toStdString()
                                              << ": " << rows.join(u'|').toStdString();
    }

    // 7. A backup file written from the Backup & Restore page.
    ASSERT_TRUE(program.click(QStringLiteral("Backup & Restore")));
    ASSERT_TRUE(program.click(QStringLiteral("Create Backup")));
    QString backup;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (QLabel *label : program.shown<QLabel>())
                if (label->text().startsWith(QStringLiteral("Location: ")))
                    backup = label->text().mid(10);
            return !backup.isEmpty();
        },
        30s))
        << program.names().toStdString();
    program.shoot(QStringLiteral("19-backup-written"));
    ASSERT_TRUE(program.click(QStringLiteral("Close")));
    // Kept with the test's files, away from the user's documents.
    const QString kept = m_profiles.filePath(QStringLiteral("road-backup.json"));
    ASSERT_TRUE(QFile::copy(backup, kept)) << backup.toStdString();
    QFile::remove(backup);

    // 9. Quit and start again: signed in still, the same figures.
    first.reset();
    auto again = std::make_unique<Program>(m_backend.url(), profile(QStringLiteral("first")), m_secure);
    ASSERT_TRUE(waitUntil(
        [&] { return again->location() != QStringLiteral("/splash") && !again->location().isEmpty(); }, 20s));
    again->shoot(QStringLiteral("20-started-again"));
    ASSERT_TRUE(again->click(QStringLiteral("Dashboard")));
    const QStringList dashboard {rent.yearlyGraph(),
        QStringLiteral("12 Rooms, Leased 1, Vacant 11, Pending 0"),
        QStringLiteral("17 Units, Site 1, Building 1, Floor 3, Room 12, Tenants 1")};
    for (const QString &shown : dashboard)
        EXPECT_NE(again->waitFor(shown), nullptr)
            << shown.toStdString() << " not on " << again->names().toStdString();
    again->shoot(QStringLiteral("21-dashboard-again"));
    again.reset();

    // 1, as a guest, and 7: a fresh profile starts as a guest and restores the backup, which
    // replaces its empty workspace with the landlord's; then the guest protects the account.
    auto guest = std::make_unique<Program>(m_backend.url(), profile(QStringLiteral("restored")),
        std::make_shared<core::InMemorySecureStorage>());
    ASSERT_TRUE(guest->waitForLocation(QStringLiteral("/login"))) << guest->names().toStdString();
    ASSERT_TRUE(guest->click(QStringLiteral("Continue as guest")));
    ASSERT_TRUE(waitUntil([&] { return guest->location() == QStringLiteral("/property-setup"); }, 20s))
        << guest->names().toStdString();
    ASSERT_TRUE(guest->click(QStringLiteral("Resume later")));
    ASSERT_TRUE(guest->click(QStringLiteral("Backup & Restore")));
    ASSERT_TRUE(guest->click(QStringLiteral("Replace All")));
    guest->answerFileDialog(kept);
    ASSERT_TRUE(guest->click(QStringLiteral("Replace Everything")));
    // The backup is another account's: restored into this one after the question.
    ASSERT_TRUE(guest->click(QStringLiteral("Restore"), 30s));
    ASSERT_TRUE(waitUntil([&] { return !guest->location().startsWith(QStringLiteral("/backup")); }, 60s))
        << guest->names().toStdString();
    ASSERT_TRUE(guest->click(QStringLiteral("Dashboard")));
    for (const QString &shown : dashboard)
        EXPECT_NE(guest->waitFor(shown), nullptr)
            << shown.toStdString() << " not on " << guest->names().toStdString();
    guest->shoot(QStringLiteral("22-restored-as-guest"));
    // The guest's workspace protected later with an address and the mailed code.
    const QString guestEmail = QStringLiteral("hirut@example.com");
    ASSERT_TRUE(guest->click(QStringLiteral("Settings")));
    ASSERT_TRUE(guest->click(QStringLiteral("Create an account")));
    ASSERT_TRUE(guest->type(QStringLiteral("First Name"), QStringLiteral("Hirut")));
    ASSERT_TRUE(guest->type(QStringLiteral("Last Name"), QStringLiteral("Tadesse")));
    ASSERT_TRUE(guest->type(QStringLiteral("Phone Number"), QStringLiteral("922334455")));
    ASSERT_TRUE(guest->type(QStringLiteral("Email"), guestEmail));
    ASSERT_TRUE(guest->type(QStringLiteral("Password"), password));
    ASSERT_TRUE(guest->type(QStringLiteral("Confirm Password"), password));
    guest->shoot(QStringLiteral("23-guest-protects"));
    ASSERT_TRUE(guest->click(QStringLiteral("Create account")));
    ASSERT_TRUE(waitUntil([&] { return !m_backend.code(guestEmail).isEmpty(); }, 15s))
        << guest->names().toStdString();
    ASSERT_TRUE(guest->type(QStringLiteral("Verification code"), m_backend.code(guestEmail)));
    ASSERT_TRUE(guest->click(QStringLiteral("Verify and create account")));
    ASSERT_TRUE(guest->click(QStringLiteral("Dashboard"), 30s));
    for (const QString &shown : dashboard)
        EXPECT_NE(guest->waitFor(shown), nullptr)
            << shown.toStdString() << " not on " << guest->names().toStdString();
    guest->shoot(QStringLiteral("24-protected-dashboard"));
}

// The road again in Amharic, shorter: the language chosen on the sign-in page, the sign-up, the
// guide's building of two rooms, a tenant, a lease and its first month's rent, then the dashboard;
// the screens also narrow and dark.
TEST_F(LandlordRoad, AnAmharicSpeakingLandlordSignsUpLeasesARoomAndCollectsTheRent)
{
    const QString email = QStringLiteral("almaz@example.com");
    const QString password = QStringLiteral("Correct-horse-9");
    Program program(m_backend.url(), profile(QStringLiteral("amharic")), m_secure);
    const auto am = [&](const QString &english) { return shownInAmharic(program, english); };
    ASSERT_TRUE(program.waitForLocation(QStringLiteral("/login"))) << program.names().toStdString();
    ASSERT_TRUE(program.chooseMenu(QStringLiteral("Language"), QStringLiteral("አማርኛ")));
    ASSERT_TRUE(program.click(am(QStringLiteral("Sign up"))));
    ASSERT_TRUE(program.waitForLocation(QStringLiteral("/signup"))) << program.names().toStdString();
    ASSERT_TRUE(program.type(am(QStringLiteral("First Name")), QStringLiteral("Almaz")));
    ASSERT_TRUE(program.type(am(QStringLiteral("Last Name")), QStringLiteral("Tesfaye")));
    ASSERT_TRUE(program.type(am(QStringLiteral("Phone Number")), QStringLiteral("913456789")));
    ASSERT_TRUE(program.type(am(QStringLiteral("Email")), email));
    ASSERT_TRUE(program.type(am(QStringLiteral("Password")), password));
    ASSERT_TRUE(program.type(am(QStringLiteral("Confirm Password")), password));
    program.shoot(QStringLiteral("am-01-sign-up"));
    ASSERT_TRUE(program.click(am(QStringLiteral("Sign up"))));
    ASSERT_TRUE(waitUntil([&] { return !m_backend.code(email).isEmpty(); }, 15s))
        << program.names().toStdString();
    ASSERT_TRUE(program.type(am(QStringLiteral("Verification code")), m_backend.code(email)));
    ASSERT_TRUE(waitUntil([&] { return program.location() == QStringLiteral("/property-setup"); }, 20s))
        << program.names().toStdString();
    program.shoot(QStringLiteral("am-02-setup-guide"));

    ASSERT_TRUE(program.click(am(QStringLiteral("Create Building Complex"))));
    ASSERT_TRUE(program.type(am(QStringLiteral("Site Name")), QStringLiteral("Piassa")));
    ASSERT_TRUE(program.type(inAmharic(QStringLiteral("Building Name")).value(0), QStringLiteral("Tower B")));
    ASSERT_TRUE(program.type(am(QStringLiteral("Floors")), QStringLiteral("1")));
    ASSERT_TRUE(program.type(am(QStringLiteral("Rooms per floor")), QStringLiteral("2")));
    program.shoot(QStringLiteral("am-03-bulk-sheet"));
    ASSERT_TRUE(program.click(am(QStringLiteral("Create"))));
    const QString picker = am(QStringLiteral("Choose property"));
    ASSERT_TRUE(program.enterRow(picker, QStringLiteral("Piassa")));
    ASSERT_TRUE(program.enterRow(picker, QStringLiteral("Tower B")));
    ASSERT_TRUE(waitUntil([&] { return program.rows(picker).size() == 1; }, 15s))
        << program.rows(picker).join(", ").toStdString();
    ASSERT_TRUE(program.enterRow(picker, program.rows(picker).front()));
    ASSERT_TRUE(waitUntil([&] { return program.rows(picker).size() == 2; }, 15s))
        << program.rows(picker).join(", ").toStdString();
    ASSERT_TRUE(program.enterRow(picker, program.rows(picker).front()));

    ASSERT_TRUE(program.click(am(QStringLiteral("Tenant"))));
    ASSERT_TRUE(program.type(am(QStringLiteral("First Name")), QStringLiteral("Kebede")));
    ASSERT_TRUE(program.type(am(QStringLiteral("Last Name")), QStringLiteral("Alemu")));
    ASSERT_TRUE(program.type(am(QStringLiteral("Phone")), QStringLiteral("911222333")));
    ASSERT_TRUE(program.click(am(QStringLiteral("Add Tenant"))));
    ASSERT_TRUE(program.waitFor(am(QStringLiteral("Create")))) << program.names().toStdString();
    ASSERT_TRUE(program.pickDate(am(QStringLiteral("Contract Start Date")), 0));
    ASSERT_TRUE(program.pickDate(am(QStringLiteral("Contract End Date")), 12));
    ASSERT_TRUE(program.type(am(QStringLiteral("Payment Frequency")), QStringLiteral("1")));
    ASSERT_TRUE(program.type(am(QStringLiteral("Rent Amount per Period")), QStringLiteral("4000")));
    program.shoot(QStringLiteral("am-04-lease"));
    ASSERT_TRUE(program.click(am(QStringLiteral("Create"))));
    const QString record = am(QStringLiteral("Record Payment"));
    ASSERT_TRUE(program.waitFor(record)) << program.names().toStdString();
    ASSERT_TRUE(program.click(record));
    program.shoot(QStringLiteral("am-05-record-payment"));
    const QString confirm = am(QStringLiteral("Confirm payment"));
    ASSERT_TRUE(program.click(confirm));
    ASSERT_TRUE(waitUntil([&] { return program.named(confirm) == nullptr; }, 15s))
        << program.names().toStdString();
    program.shoot(QStringLiteral("am-06-ledger"));

    // The dashboard in Amharic: the month's income is the rent collected, one room leased and one vacant.
    ASSERT_TRUE(program.click(am(QStringLiteral("Dashboard"))));
    EXPECT_TRUE(showsAll(program, {inAmharic(QStringLiteral("Income")), {QStringLiteral("4,000")}}))
        << program.names().toStdString();
    EXPECT_TRUE(showsAll(program,
        {inAmharic(QStringLiteral("Leased")), inAmharic(QStringLiteral("Vacant")), {QStringLiteral("1")}}))
        << program.names().toStdString();
    program.shoot(QStringLiteral("am-07-dashboard"));
    ASSERT_TRUE(program.chooseMenu(
        inAmharic(QStringLiteral("Theme")).value(0), inAmharic(QStringLiteral("Dark")).value(0)));
    // The theme's reveal runs its course before the picture.
    waitUntil([] { return false; }, 1500ms);
    program.window->resize(420, 800);
    program.shoot(QStringLiteral("am-08-dashboard-narrow-dark"));
    ASSERT_TRUE(program.click(am(QStringLiteral("Reminders"))));
    program.shoot(QStringLiteral("am-09-reminders-narrow-dark"));
}

} // namespace
