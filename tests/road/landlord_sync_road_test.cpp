// One landlord on two computers: the real window on two profile folders, against the local backend
// run as its own program. The program runs on the process's registry and store, so the two
// computers take turns in this process: one program is built, used, closed and torn down before the
// other starts on its own folder, as a landlord who works at the office and then at home. Every step
// is a click, a key or typed text on a control found by its accessible name; the rows are counted in
// both stores and on the backend once the programs are closed.

#include "core/data_change_notifier.h"
#include "core/database.h"
#include "core/kit/app_rail_button.h"
#include "core/statement.h"
#include "i18n/translations.h"
#include "road/road_program.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property.h"
#include "store/models/tenant.h"
#include "store/store_paths.h"
#include "support/event_loop.h"
#include "window/catalogue_cards.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;

// Named apart from the other road tests, which share a build unit with this one.
namespace syncroad {
namespace {

using road::BackendProcess;
using road::dayText;
using road::Program;
using road::writePdf;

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
        if (!openCatalogue(program) || !program.click(action) || !program.click(confirm))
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

    // The catalogue from the rail's entry (the dashboard has a "Properties" chip of its own).
    static bool openCatalogue(Program &program)
    {
        auto *rail = program.waitFor<core::AppRailButton>(QStringLiteral("Properties"));
        if (!rail) {
            ADD_FAILURE() << "no Properties in the rail: " << program.names().toStdString();
            return false;
        }
        QTest::mouseClick(rail, Qt::LeftButton, {}, rail->rect().center());
        return program.waitForLocation(QStringLiteral("/properties"));
    }

    // Down the catalogue through the first card of each level (the site, the building, the floor)
    // to the first room's card, and into its ledger.
    void openFirstRoom(Program &program)
    {
        ASSERT_TRUE(openCatalogue(program)) << program.names().toStdString();
        QWidget &window = *program.window;
        for (int level = 0; level < 4 && program.location() != QStringLiteral("/tabview"); ++level) {
            QString card;
            ASSERT_TRUE(waitUntil(
                [&] {
                    const auto shown = cataloguecards::shown(window);
                    // A room opens its ledger once its lease is read; on a busy machine the card
                    // may show before the received lease does.
                    card = shown.empty()
                            || shown.front()->accessibleDescription()
                                == QStringLiteral("Open property details")
                        ? QString()
                        : shown.front()->accessibleName();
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
        const QString picker = QStringLiteral("Properties to choose from");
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
        // The rooms' list drawn for the last time (a later read draws it anew) takes the Enter.
        ASSERT_TRUE(program.steady(picker));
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
        ASSERT_TRUE(program.waitFor(QStringLiteral("Preview contract document")))
            << program.names().toStdString();
        ASSERT_TRUE(program.click(QStringLiteral("Create")));
        ASSERT_TRUE(program.click(QStringLiteral("Record Payment")));
        ASSERT_TRUE(program.click(QStringLiteral("Expected due date, ") + dayText(start)));
        ASSERT_TRUE(program.click(QStringLiteral("Confirm payment")));
        ASSERT_TRUE(program.waitFor(QStringLiteral("Payment Details: Paid · Paid on time")))
            << program.names().toStdString();

        EXPECT_EQ(transfer(program, QStringLiteral("Send"), QStringLiteral("Backup")),
            QStringLiteral("Synced successfully"));
        program.shoot(QStringLiteral("20-office-sent"), true);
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
        // The account's properties are on the backend: no new-landlord guide, the dashboard.
        EXPECT_EQ(program.location(), QStringLiteral("/home"));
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
        program.shoot(QStringLiteral("22-home-received"), true);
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
        EXPECT_EQ(offline, SlangUtils::tr(QStringLiteral("cloudSendOffline")));
        program.shoot(QStringLiteral("23-home-send-offline"), true);
        // A Receive meanwhile says so in the same words, not the network layer's.
        EXPECT_EQ(transfer(program, QStringLiteral("Receive"), QStringLiteral("Receive")),
            SlangUtils::tr(QStringLiteral("cloudReceiveOffline")));
        program.shoot(QStringLiteral("23-home-receive-offline"), true);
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
        // The dashboard read before the rows come: the payment made at home is dated on its due day,
        // next month, whose income is still nothing; this month holds the office's payment.
        const auto income = [&] {
            auto *card = program.object<QWidget>(QStringLiteral("dashboard-financial-income"));
            return card && card->isVisible() ? card->accessibleName() : QString();
        };
        const auto incomeShows = [&](const QString &amount) {
            return waitUntil([&] { return income().contains(QStringLiteral("Income ") + amount); }, 20s);
        };
        program.app->router().go(QStringLiteral("/home"));
        EXPECT_TRUE(incomeShows(QStringLiteral("5,000 ETB"))) << income().toStdString();
        ASSERT_TRUE(
            waitUntil([&] { return program.clickObject(QStringLiteral("dashboard-financial-next")); }, 15s))
            << program.names().toStdString();
        EXPECT_TRUE(incomeShows(QStringLiteral("0 ETB"))) << income().toStdString();
        // The lease pages learn of the leases received.
        bool leasesNoticed = false;
        const core::Subscription notices = core::DataChangeNotifier::instance().batchStream().subscribe(
            [&](const core::DataChangeBatch &batch) {
                leasesNoticed = leasesNoticed
                    || (batch.affects(core::DataType::lease)
                        && batch.source == QStringLiteral("lease-remote-fetch"));
            });
        EXPECT_EQ(transfer(program, QStringLiteral("Receive"), QStringLiteral("Receive")),
            QStringLiteral("Fetched successfully"));
        EXPECT_TRUE(waitUntil([&] { return leasesNoticed; }, 20s));
        // Shown again, the month it was left on holds the payment received.
        program.app->router().go(QStringLiteral("/home"));
        EXPECT_TRUE(incomeShows(QStringLiteral("5,000 ETB"))) << income().toStdString();
        ASSERT_NO_FATAL_FAILURE(openFirstRoom(program));
        ASSERT_TRUE(program.waitFor(QStringLiteral("Total paid: 10,000 ETB")))
            << program.names().toStdString();
        program.shoot(QStringLiteral("24-office-received"), true);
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
