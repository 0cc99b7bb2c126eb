// The whole program used as a landlord uses it: the real window with its real registrations, the
// local backend started as its own program as the run command starts it, and every step taken
// through what a person can do (clicks, keys and typed text on controls found by their accessible
// names). Each step's screen goes to the road folder as NN-step.png.

#include "config/router/router.h"
#include "core/frame/theme_reveal.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/reports/presentation/widgets/report_savers.h"
#include "i18n/translations.h"
#include "reports/report_readers.h"
#include "road/road_program.h"
#include "support/event_loop.h"
#include "window/catalogue_cards.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using road::BackendProcess;
using road::dayText;
using road::Program;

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
    void signUp(Program &program, const QString &email, const QString &password,
        const QString &screen = QStringLiteral("01-sign-up"))
    {
        ASSERT_TRUE(program.waitForLocation(QStringLiteral("/login"))) << program.names().toStdString();
        ASSERT_TRUE(program.click(QStringLiteral("Sign up")));
        ASSERT_TRUE(program.waitForLocation(QStringLiteral("/signup"))) << program.names().toStdString();
        // The form by keyboard: the first field, then Tab from one to the next.
        ASSERT_TRUE(program.type(QStringLiteral("First Name"), QStringLiteral("Selam")));
        ASSERT_TRUE(program.tabAndType(QStringLiteral("Last Name"), QStringLiteral("Bekele")));
        ASSERT_TRUE(program.tabAndType(QStringLiteral("Phone Number"), QStringLiteral("911234567")));
        ASSERT_TRUE(program.tabAndType(QStringLiteral("Email"), email));
        ASSERT_TRUE(program.tabAndType(QStringLiteral("Password"), password));
        ASSERT_TRUE(program.tabAndType(QStringLiteral("Confirm Password"), password));
        if (!screen.isEmpty())
            program.shoot(screen);
        ASSERT_TRUE(program.tabAndPress(QStringLiteral("Sign up")));
        ASSERT_TRUE(waitUntil([&] { return !m_backend.code(email).isEmpty(); }, 15s))
            << program.names().toStdString();
        ASSERT_TRUE(program.type(QStringLiteral("Verification code"), m_backend.code(email)));
    }

    // The guide's building complex: a site with a building of floors of rooms made in the bulk
    // sheet, then the first floor's first room chosen in the picker with the keyboard (Home, Down,
    // Enter) through the site, the building and the floor.
    void buildInGuide(Program &program, const QString &site, const QString &building, int floors, int rooms,
        QString *room, bool screens)
    {
        // The bulk sheet by keyboard: its fields and counters in Tab order, then Create.
        ASSERT_TRUE(program.tabAndPress(QStringLiteral("Create Building Complex")));
        ASSERT_TRUE(program.waitFor(QStringLiteral("Site Name"))) << program.names().toStdString();
        ASSERT_TRUE(program.tabAndType(QStringLiteral("Site Name"), site));
        ASSERT_TRUE(program.tabAndType(QStringLiteral("Building Name"), building));
        ASSERT_TRUE(program.tabAndType(QStringLiteral("Floors"), QString::number(floors)));
        ASSERT_TRUE(program.tabAndType(QStringLiteral("Rooms per floor"), QString::number(rooms)));
        if (screens)
            program.shoot(QStringLiteral("03-bulk-sheet"));
        ASSERT_TRUE(program.tabAndPress(QStringLiteral("Create")));
        const QString picker = QStringLiteral("Properties to choose from");
        ASSERT_TRUE(program.enterRow(picker, site));
        ASSERT_TRUE(program.enterRow(picker, building));
        ASSERT_TRUE(waitUntil([&] { return program.rows(picker).size() == floors; }, 15s))
            << program.rows(picker).join(", ").toStdString();
        ASSERT_TRUE(program.enterRow(picker, program.rows(picker).front()));
        ASSERT_TRUE(waitUntil([&] { return program.rows(picker).size() == rooms; }, 15s))
            << program.rows(picker).join(", ").toStdString();
        if (screens)
            program.shoot(QStringLiteral("04-choose-room"));
        *room = program.rows(picker).front();
        // The rooms' list drawn for the last time (a later read draws it anew) takes the Enter.
        ASSERT_TRUE(program.steady(picker));
        ASSERT_TRUE(program.enterRow(picker, *room));
    }

    // A report from the page's Reports menu with the keyboard: the tax report is the first entry,
    // the downloads (monthly PDF and Excel, yearly PDF and Excel) in a submenu; every property
    // kept, the saved file opened from the dialog that follows. Returns the file opened.
    QString writeReport(Program &program, std::optional<int> download)
    {
        const qsizetype before = m_opened.size();
        // The header's menu comes after the rail and every control of the dashboard.
        if (!program.tabAndPress(QStringLiteral("Reports"), false, 80))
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
        // The dialogs that follow by keyboard: the choice confirmed, the tax computed and written,
        // the saved file opened.
        if (!program.tabAndPress(QStringLiteral("Confirm")))
            return {};
        if (!download) {
            if (!program.tabAndPress(QStringLiteral("Calculate & Preview Tax")))
                return {};
            program.shoot(QStringLiteral("17-tax-preview"));
            if (!program.waitFor(QStringLiteral("Generate PDF"), 60s)
                || !program.tabAndPress(QStringLiteral("Generate PDF")))
                return {};
        }
        if (!program.waitFor(QStringLiteral("Open file"), 60s)
            || !program.tabAndPress(QStringLiteral("Open file")))
            return {};
        if (!waitUntil([&] { return m_opened.size() > before; }, 10s)) {
            ADD_FAILURE() << "nothing opened: " << program.names().toStdString();
            return {};
        }
        return m_opened.back();
    }

    // A row of the tenant or lease form by keyboard: Tab to its title, Space to open it when its field is
    // not shown, Tab on into the field; then the text typed.
    static bool tabAndFill(Program &program, const QString &row, const QString &text)
    {
        if (!program.tabTo(row))
            return false;
        if (!qobject_cast<QLineEdit *>(QApplication::focusWidget())) {
            if (!program.named<QLineEdit>(row) && !WindowDriver::keyToFocus(Qt::Key_Space))
                return false;
            if (!program.tabTo(row) || !qobject_cast<QLineEdit *>(QApplication::focusWidget())) {
                ADD_FAILURE() << "the row \"" << row.toStdString() << "\" holds no field to type into";
                return false;
            }
        }
        QTest::keyClicks(QApplication::focusWidget(), text);
        drainEvents();
        return true;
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
    QString room;
    ASSERT_NO_FATAL_FAILURE(
        buildInGuide(program, QStringLiteral("Bole"), QStringLiteral("Tower A"), 3, 4, &room, true));
    ASSERT_TRUE(program.waitFor(QStringLiteral("Add Tenant"))) << program.names().toStdString();
    // Its rental terms by keyboard, on the room's own page: a late fee of 200 and a deposit of 6,000.
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Asset")));
    // The page's sections are one choice: Tab reaches the one shown, the arrows move it.
    ASSERT_TRUE(program.tabTo(QStringLiteral("Property")));
    ASSERT_TRUE(program.arrowTo(QStringLiteral("Rental terms")));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Late fee: Custom")));
    ASSERT_TRUE(program.tabAndType(QStringLiteral("Late fee"), QStringLiteral("200")));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Security deposit: Custom")));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Security deposit: Fixed amount")));
    ASSERT_TRUE(program.tabAndType(QStringLiteral("Security deposit"), QStringLiteral("6000")));
    program.shoot(QStringLiteral("05-rental-terms"));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Save Changes")));
    // Saved: the button is drawn off, with nothing left to save, once the tab has read the terms again.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *save = program.named<properties::PropertyActionButton>(QStringLiteral("Save Changes"));
            return save && !save->options().enabled && !save->options().isLoading;
        },
        15s))
        << program.names().toStdString();
    ASSERT_TRUE(program.steady(QStringLiteral("Save Changes")));
    program.shoot(QStringLiteral("05-rental-terms-saved"));
    // 3. The tenant, on the workspace's tenant tab.
    ASSERT_TRUE(program.click(QStringLiteral("Tenant")));
    ASSERT_TRUE(program.type(QStringLiteral("First Name"), QStringLiteral("Abebe")));
    ASSERT_TRUE(tabAndFill(program, QStringLiteral("Last Name"), QStringLiteral("Kebede")));
    ASSERT_TRUE(tabAndFill(program, QStringLiteral("Phone"), QStringLiteral("911000111")));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Add Tenant")));
    ASSERT_TRUE(program.waitFor(QStringLiteral("Create"))) << program.names().toStdString();
    program.shoot(QStringLiteral("06-tenant-added"));
    // The lease: started three months ago for a year, 5,000 a month, the room's late fee and
    // deposit, the signed contract as a PDF.
    const RoadRent rent;
    const QDate start = rent.start;
    ASSERT_TRUE(program.pickDate(QStringLiteral("Contract Start Date"), -3));
    ASSERT_TRUE(program.pickDate(QStringLiteral("Contract End Date"), 9));
    // The rest of the form by keyboard: the period, the rent, the room's terms taken by their
    // chips, the signed contract from the header (back up the form), then Create.
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Every 1 month")));
    ASSERT_TRUE(tabAndFill(program, QStringLiteral("Rent Amount per Period"), QStringLiteral("5000")));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Late fee 200 ETB · 101")));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Security deposit 6,000 ETB · 101")));
    const QString contractPdf = m_profiles.filePath(QStringLiteral("signed-contract.pdf"));
    ASSERT_TRUE(road::writePdf(contractPdf));
    program.answerFileDialog(contractPdf);
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Add contract document"), true));
    ASSERT_TRUE(program.waitFor(QStringLiteral("Preview contract document")))
        << program.names().toStdString();
    program.shoot(QStringLiteral("07-lease"));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Create")));
    ASSERT_TRUE(program.waitFor(QStringLiteral("Record Payment"))) << program.names().toStdString();
    program.shoot(QStringLiteral("08-ledger"));
    // 4. Payments: the first month paid on its day, the sheet walked by keyboard.
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Record Payment")));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Expected due date, ") + dayText(start)));
    program.shoot(QStringLiteral("09-record-payment"));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Confirm payment")));
    ASSERT_TRUE(waitUntil([&] { return program.named(QStringLiteral("Confirm payment")) == nullptr; }, 15s))
        << program.names().toStdString();
    // The second month paid late, a month after its day, its late fee owed.
    ASSERT_TRUE(program.waitFor(QStringLiteral("Payment Details: Paid · Paid on time")))
        << program.names().toStdString();
    // The sheet by keyboard: another day, a month back in its dialog, and the fee left owed.
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Record Payment")));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Select Custom Date, Choose a different date.")));
    ASSERT_TRUE(program.waitFor(QStringLiteral("Payment Date"))) << program.names().toStdString();
    ASSERT_TRUE(program.tabTo(QStringLiteral("Payment Date")));
    ASSERT_TRUE(program.pickDate(QStringLiteral("Payment Date"), -1));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Add fee owed")));
    program.shoot(QStringLiteral("10-late-payment"));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Confirm payment")));
    ASSERT_TRUE(waitUntil([&] { return program.named(QStringLiteral("Confirm payment")) == nullptr; }, 15s))
        << program.names().toStdString();
    // The ledger is drawn anew once the payment is read back; its tabs are Tabbed to after that.
    ASSERT_TRUE(program.steady(QStringLiteral("Expenses & deposit"))) << program.names().toStdString();
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Expenses & deposit")));
    ASSERT_TRUE(program.waitFor(QStringLiteral("Deposit & fee history"))) << program.names().toStdString();
    // The deposit the tenant paid at the start, by keyboard.
    ASSERT_TRUE(program.steady(QStringLiteral("Record deposit received")));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Record deposit received")));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Deposit required, 6,000 ETB")));
    program.shoot(QStringLiteral("11-deposit"));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Save Changes")));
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
    // The late fee, settled from the deposit, by keyboard: the late month's details, its fee, where
    // the money comes from and the agreement.
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Payments")));
    ASSERT_TRUE(program.steady(QStringLiteral("Payment Details: Paid · Late")));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Payment Details: Paid · Late")));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Settle late fee: ") + dayText(rent.latePaid)));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("From security deposit")));
    ASSERT_TRUE(program.tabAndPress(
        QStringLiteral("The landlord and tenant agreed to this charge and funding source.")));
    program.shoot(QStringLiteral("12-late-fee"));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Save Changes")));
    ASSERT_TRUE(waitUntil([&] { return program.named(QStringLiteral("Save Changes")) == nullptr; }, 15s))
        << program.names().toStdString();
    // Settled: the late month's receipt holds the rent and the fee taken from the deposit. The
    // payment's details sheet, drawn again after the fee, is closed by keyboard once it shows its
    // Close; the ledger counts once no sheet has stood over it for half a second.
    QElapsedTimer clear;
    clear.start();
    ASSERT_TRUE(waitUntil(
        [&] {
            if (program.named(QStringLiteral("Close"))) {
                EXPECT_TRUE(program.tabAndPress(QStringLiteral("Close")));
                clear.restart();
                return false;
            }
            if (!program.named(QStringLiteral("Adjust payment: 5,200 ETB")))
                clear.restart();
            return clear.elapsed() >= 500;
        },
        15s))
        << program.names().toStdString();
    // The third month paid in part, by keyboard.
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Record Payment")));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Full Payment, Enter the amount received.")));
    ASSERT_TRUE(program.tabAndType(QStringLiteral("Amount received"), QStringLiteral("2500")));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Today, ") + dayText(QDate::currentDate())));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Waived")));
    program.shoot(QStringLiteral("13-partial-payment"));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Confirm payment")));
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
    program.shoot(QStringLiteral("18-reports-written"), true);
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
    program.shoot(QStringLiteral("19-backup-written"), true);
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
    // Amharic from the sign-in page's own language button, by keyboard.
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Change app language")));
    ASSERT_TRUE(program.tabAndPress(am(QStringLiteral("Sign up"))));
    ASSERT_TRUE(program.waitForLocation(QStringLiteral("/signup"))) << program.names().toStdString();
    // The whole road by keyboard as in English: the first field typed into, Tab to the others.
    ASSERT_TRUE(program.type(am(QStringLiteral("First Name")), QStringLiteral("Almaz")));
    ASSERT_TRUE(program.tabAndType(am(QStringLiteral("Last Name")), QStringLiteral("Tesfaye")));
    ASSERT_TRUE(program.tabAndType(am(QStringLiteral("Phone Number")), QStringLiteral("913456789")));
    ASSERT_TRUE(program.tabAndType(am(QStringLiteral("Email")), email));
    ASSERT_TRUE(program.tabAndType(am(QStringLiteral("Password")), password));
    ASSERT_TRUE(program.tabAndType(am(QStringLiteral("Confirm Password")), password));
    program.shoot(QStringLiteral("am-01-sign-up"));
    ASSERT_TRUE(program.tabAndPress(am(QStringLiteral("Sign up"))));
    ASSERT_TRUE(waitUntil([&] { return !m_backend.code(email).isEmpty(); }, 15s))
        << program.names().toStdString();
    ASSERT_TRUE(program.type(am(QStringLiteral("Verification code")), m_backend.code(email)));
    ASSERT_TRUE(waitUntil([&] { return program.location() == QStringLiteral("/property-setup"); }, 20s))
        << program.names().toStdString();
    program.shoot(QStringLiteral("am-02-setup-guide"));

    ASSERT_TRUE(program.tabAndPress(am(QStringLiteral("Create Building Complex"))));
    ASSERT_TRUE(program.tabAndType(am(QStringLiteral("Site Name")), QStringLiteral("Piassa")));
    ASSERT_TRUE(
        program.tabAndType(inAmharic(QStringLiteral("Building Name")).value(0), QStringLiteral("Tower B")));
    ASSERT_TRUE(program.tabAndType(am(QStringLiteral("Floors")), QStringLiteral("1")));
    ASSERT_TRUE(program.tabAndType(am(QStringLiteral("Rooms per floor")), QStringLiteral("2")));
    program.shoot(QStringLiteral("am-03-bulk-sheet"));
    ASSERT_TRUE(program.tabAndPress(am(QStringLiteral("Create"))));
    const QString picker = am(QStringLiteral("Properties to choose from"));
    ASSERT_TRUE(program.enterRow(picker, QStringLiteral("Piassa")));
    ASSERT_TRUE(program.enterRow(picker, QStringLiteral("Tower B")));
    // The building's one floor, once the list no longer shows the building alone.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList rows = program.rows(picker);
            return rows.size() == 1 && !rows.front().startsWith(QStringLiteral("Tower B"));
        },
        15s))
        << program.rows(picker).join(", ").toStdString();
    ASSERT_TRUE(program.enterRow(picker, program.rows(picker).front()));
    ASSERT_TRUE(waitUntil([&] { return program.rows(picker).size() == 2; }, 15s))
        << program.rows(picker).join(", ").toStdString();
    // The rooms' list drawn for the last time (a later read draws it anew) takes the Enter.
    ASSERT_TRUE(program.steady(picker));
    ASSERT_TRUE(program.enterRow(picker, program.rows(picker).front()));
    ASSERT_TRUE(waitUntil([&] { return program.named<QListWidget>(picker) == nullptr; }, 15s))
        << program.names().toStdString();

    ASSERT_TRUE(program.tabAndPress(am(QStringLiteral("Tenant"))));
    ASSERT_TRUE(program.type(am(QStringLiteral("First Name")), QStringLiteral("Kebede")));
    ASSERT_TRUE(tabAndFill(program, am(QStringLiteral("Last Name")), QStringLiteral("Alemu")));
    ASSERT_TRUE(tabAndFill(program, am(QStringLiteral("Phone")), QStringLiteral("911222333")));
    ASSERT_TRUE(program.tabAndPress(am(QStringLiteral("Add Tenant"))));
    ASSERT_TRUE(program.waitFor(am(QStringLiteral("Create")))) << program.names().toStdString();
    ASSERT_TRUE(program.pickDate(am(QStringLiteral("Contract Start Date")), 0));
    ASSERT_TRUE(program.pickDate(am(QStringLiteral("Contract End Date")), 12));
    ASSERT_TRUE(tabAndFill(program, am(QStringLiteral("Payment Frequency")), QStringLiteral("1")));
    ASSERT_TRUE(tabAndFill(program, am(QStringLiteral("Rent Amount per Period")), QStringLiteral("4000")));
    program.shoot(QStringLiteral("am-04-lease"));
    ASSERT_TRUE(program.tabAndPress(am(QStringLiteral("Create"))));
    const QString record = am(QStringLiteral("Record Payment"));
    ASSERT_TRUE(program.waitFor(record)) << program.names().toStdString();
    ASSERT_TRUE(program.tabAndPress(record));
    program.shoot(QStringLiteral("am-05-record-payment"));
    const QString confirm = am(QStringLiteral("Confirm payment"));
    ASSERT_TRUE(program.tabAndPress(confirm));
    ASSERT_TRUE(waitUntil([&] { return program.named(confirm) == nullptr; }, 15s))
        << program.names().toStdString();
    program.shoot(QStringLiteral("am-06-ledger"));

    // The dashboard in Amharic: the month's income is the rent collected, one room leased and one vacant.
    // The dashboard from the side bar (the guide's page has no shortcuts of the top pages), the
    // reminders by their key, the catalogue from the side bar again by Shift+Tab.
    ASSERT_TRUE(program.tabAndPress(am(QStringLiteral("Dashboard"))));
    ASSERT_TRUE(program.waitForLocation(QStringLiteral("/home"))) << program.names().toStdString();
    EXPECT_TRUE(showsAll(program, {inAmharic(QStringLiteral("Income")), {QStringLiteral("4,000")}}))
        << program.names().toStdString();
    EXPECT_TRUE(showsAll(program,
        {inAmharic(QStringLiteral("Leased")), inAmharic(QStringLiteral("Vacant")), {QStringLiteral("1")}}))
        << program.names().toStdString();
    program.shoot(QStringLiteral("am-07-dashboard"));
    ASSERT_TRUE(program.chooseMenu(
        inAmharic(QStringLiteral("Theme")).value(0), inAmharic(QStringLiteral("Dark")).value(0)));
    // The theme's reveal runs its course before the picture.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *reveal = program.window->findChild<core::RippleTransition *>();
            return reveal && reveal->themeMode() == core::ThemeMode::dark
                && reveal->phase() == core::RippleTransition::Phase::idle;
        },
        15s));
    program.window->resize(420, 800);
    program.shoot(QStringLiteral("am-08-dashboard-narrow-dark"));
    ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_2, Qt::ControlModifier));
    ASSERT_TRUE(program.waitForLocation(QStringLiteral("/reminders"))) << program.names().toStdString();
    program.shoot(QStringLiteral("am-09-reminders-narrow-dark"));
    // The catalogue, then down its first cards (the site, the building, the floor, the room) to
    // the room's ledger.
    ASSERT_TRUE(program.tabTo(am(QStringLiteral("Properties")), true, 80));
    ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Space));
    ASSERT_TRUE(program.waitForLocation(QStringLiteral("/properties"))) << program.names().toStdString();
    QWidget &window = *program.window;
    ASSERT_TRUE(waitUntil([&] { return !cataloguecards::shown(window).empty(); }, 15s))
        << program.names().toStdString();
    program.shoot(QStringLiteral("am-10-catalogue-narrow-dark"));
    for (int level = 0; level < 4 && program.location() != QStringLiteral("/tabview"); ++level) {
        QString card;
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto cards = cataloguecards::shown(window);
                card = cards.empty() ? QString() : cards.front()->accessibleName();
                return !card.isEmpty();
            },
            15s))
            << "level " << level << " on " << program.names().toStdString();
        // Enter on the card, as the Ethiopian road opens them.
        cataloguecards::named(window, card)->setFocus();
        ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Return)) << card.toStdString();
        waitUntil([&] { return cataloguecards::named(window, card) == nullptr; }, 15s);
    }
    ASSERT_TRUE(program.waitFor(record)) << program.names().toStdString();
    program.shoot(QStringLiteral("am-11-ledger-narrow-dark"));
}

// The day as the Ethiopian calendar counts it (year, month, day), from the Julian day number.
struct EthiopianDay {
    int year, month, day;
    static EthiopianDay of(const QDate &date)
    {
        const qint64 sinceEpoch = date.toJulianDay() - 1723856;
        const int era = int(sinceEpoch % 1461);
        const int inYear = era % 365 + 365 * (era / 1460);
        return {int(4 * (sinceEpoch / 1461) + era / 365 - era / 1460), inYear / 30 + 1, inYear % 30 + 1};
    }
    // "8, 2019": what follows the month's name in a written date.
    QString dayAndYear() const { return QStringLiteral("%1, %2").arg(day).arg(year); }
};

// The landlord's road on another building: an owner's share in the building, the calendar switched
// to the Ethiopian one in the settings, a lease written in it, and an expense the tenant pays.
TEST_F(LandlordRoad, ALandlordSharesTheBuildingLeasesInTheEthiopianCalendarAndChargesTheTenantAnExpense)
{
    const QString email = QStringLiteral("dawit@example.com");
    Program program(m_backend.url(), profile(QStringLiteral("shared")), m_secure);
    ASSERT_NO_FATAL_FAILURE(signUp(program, email, QStringLiteral("Correct-horse-9"), {}));
    ASSERT_TRUE(waitUntil([&] { return program.location() == QStringLiteral("/property-setup"); }, 20s))
        << program.names().toStdString();
    QString room;
    ASSERT_NO_FATAL_FAILURE(
        buildInGuide(program, QStringLiteral("Kazanchis"), QStringLiteral("Tower C"), 1, 2, &room, false));
    ASSERT_TRUE(program.waitFor(QStringLiteral("Add Tenant"))) << program.names().toStdString();
    const QString picker = QStringLiteral("Properties to choose from");
    const QString choose = QStringLiteral("Choose property");

    // 2. An owner with a share of the building, from the Owners page.
    ASSERT_TRUE(program.click(QStringLiteral("Owners")));
    ASSERT_TRUE(program.waitForLocation(QStringLiteral("/owners"))) << program.names().toStdString();
    ASSERT_TRUE(program.click(QStringLiteral("Add Owner")));
    ASSERT_TRUE(program.waitForLocation(QStringLiteral("/owners/new"))) << program.names().toStdString();
    ASSERT_TRUE(program.type(QStringLiteral("Owner Name"), QStringLiteral("Tigist Haile")));
    ASSERT_TRUE(program.tabAndType(QStringLiteral("Percentage"), QStringLiteral("40")));
    ASSERT_TRUE(program.key(QStringLiteral("Choose property: Choose property"), Qt::Key_Space));
    ASSERT_TRUE(program.enterRow(picker, QStringLiteral("Kazanchis")));
    ASSERT_TRUE(
        waitUntil([&] { return program.rows(picker).value(0).startsWith(QStringLiteral("Tower C")); }, 15s))
        << program.rows(picker).join(", ").toStdString();
    // The building's row is the current one; past Cancel to the dialog's Choose property.
    ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Home));
    ASSERT_TRUE(program.tabTo(choose));
    ASSERT_TRUE(qobject_cast<QAbstractButton *>(QApplication::focusWidget()));
    ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Space));
    ASSERT_TRUE(waitUntil([&] { return program.named(choose + QStringLiteral(": Tower C")); }, 15s))
        << program.names().toStdString();
    program.shoot(QStringLiteral("25-owner-new"));
    ASSERT_TRUE(program.key(QStringLiteral("Save"), Qt::Key_Space));
    ASSERT_TRUE(program.waitForLocation(QStringLiteral("/owners"))) << program.names().toStdString();
    // Listed under the building with the share.
    ASSERT_TRUE(waitUntil([&] { return !program.rows(QStringLiteral("Owners")).isEmpty(); }, 15s))
        << program.names().toStdString();
    EXPECT_EQ(program.rows(QStringLiteral("Owners")),
        QStringList {QStringLiteral("Kazanchis / Tower C, Tigist Haile, 40 %")});
    program.shoot(QStringLiteral("26-owners"));
    // The owner's editor reads the share back as typed.
    ASSERT_TRUE(program.key(QStringLiteral("Owners"), Qt::Key_Home));
    ASSERT_TRUE(program.key(QStringLiteral("Edit"), Qt::Key_Space));
    auto *share = program.waitFor<QLineEdit>(QStringLiteral("Percentage"));
    ASSERT_NE(share, nullptr) << program.names().toStdString();
    EXPECT_EQ(share->text(), QStringLiteral("40"));
    ASSERT_TRUE(program.key(QStringLiteral("Back"), Qt::Key_Space));
    ASSERT_TRUE(program.waitForLocation(QStringLiteral("/owners"))) << program.names().toStdString();

    // 3. The Ethiopian calendar, chosen in the settings with the keyboard.
    ASSERT_TRUE(program.click(QStringLiteral("Settings")));
    ASSERT_TRUE(program.key(QStringLiteral("Calendar"), Qt::Key_Space));
    ASSERT_TRUE(program.waitFor<QListWidget>(QStringLiteral("Calendar")));
    // Ethiopian first, then Gregorian.
    ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Home));
    ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Return));
    ASSERT_TRUE(
        waitUntil([&] { return program.named<QListWidget>(QStringLiteral("Calendar")) == nullptr; }, 15s))
        << program.names().toStdString();
    program.shoot(QStringLiteral("27-ethiopian-calendar"));
    // The room's workspace, down the catalogue with the keyboard: Enter on the site's, the
    // building's and the floor's cards, then the room card's menu.
    ASSERT_TRUE(program.click(QStringLiteral("Properties")));
    QWidget &window = *program.window;
    for (int level = 0; level < 3; ++level) {
        properties::PropertyTile *card = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto cards = cataloguecards::shown(window);
                card = cards.empty() ? nullptr : cards.front();
                return card != nullptr;
            },
            15s))
            << "level " << level << " on " << program.names().toStdString();
        const QString name = card->accessibleName();
        card->setFocus();
        ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Return));
        waitUntil([&] { return cataloguecards::named(window, name) == nullptr; }, 15s);
    }
    // The ground floor's first room, as the bulk sheet numbers it.
    properties::PropertyTile *card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = cataloguecards::named(window, QStringLiteral("001"))); }, 15s))
        << program.names().toStdString();
    program.shoot(QStringLiteral("28-rooms"));
    // Tab from the room's card reaches its own Add Tenant, after the card's title.
    card->setFocus();
    ASSERT_TRUE(program.tabTo(QStringLiteral("Add Tenant"), false, 3));
    ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Space));
    ASSERT_TRUE(program.waitForLocation(QStringLiteral("/tabview"))) << program.names().toStdString();
    // The tenant, then the lease from today for a year of Ethiopian months.
    ASSERT_TRUE(program.type(QStringLiteral("First Name"), QStringLiteral("Meron")));
    ASSERT_TRUE(tabAndFill(program, QStringLiteral("Last Name"), QStringLiteral("Alemu")));
    ASSERT_TRUE(tabAndFill(program, QStringLiteral("Phone"), QStringLiteral("911333444")));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Add Tenant")));
    ASSERT_TRUE(program.waitFor(QStringLiteral("Create"))) << program.names().toStdString();
    // Both names typed by keyboard were kept.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (QWidget *widget : program.shown<QWidget>()) {
                auto *label = qobject_cast<QLabel *>(widget);
                if ((label ? label->text() : WindowDriver::nameOf(widget))
                        .contains(QStringLiteral("Meron Alemu")))
                    return true;
            }
            return false;
        },
        15s))
        << program.names().toStdString();
    // The lease by keyboard: the dates in their dialogs, then Tab to the period and the rent.
    ASSERT_TRUE(program.pickDate(QStringLiteral("Contract Start Date"), 0));
    ASSERT_TRUE(program.pickDate(QStringLiteral("Contract End Date"), 12));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Every 1 month")));
    ASSERT_TRUE(tabAndFill(program, QStringLiteral("Rent Amount per Period"), QStringLiteral("3000")));
    program.shoot(QStringLiteral("29-lease-ethiopian"));
    const EthiopianDay today = EthiopianDay::of(QDate::currentDate());
    const auto showsDay = [&](const EthiopianDay &day) {
        return waitUntil(
            [&] {
                for (QWidget *widget : program.shown<QWidget>()) {
                    QString text = WindowDriver::nameOf(widget);
                    if (auto *label = qobject_cast<QLabel *>(widget))
                        text += u' ' + label->text();
                    if (text.contains(u' ' + day.dayAndYear()))
                        return true;
                }
                return false;
            },
            15s);
    };
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Create")));
    ASSERT_TRUE(program.waitFor(QStringLiteral("Record Payment"))) << program.names().toStdString();
    EXPECT_TRUE(showsDay(today)) << today.dayAndYear().toStdString() << " not on "
                                 << program.names().toStdString();
    program.shoot(QStringLiteral("30-ledger-ethiopian"));
    // Its first month's rent by keyboard.
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Record Payment")));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Confirm payment")));
    ASSERT_TRUE(waitUntil([&] { return program.named(QStringLiteral("Confirm payment")) == nullptr; }, 15s))
        << program.names().toStdString();
    ASSERT_TRUE(program.waitFor(QStringLiteral("Total paid: 3,000 ETB"))) << program.names().toStdString();

    // 4. An expense of the room, which the tenant pays.
    ASSERT_TRUE(program.click(QStringLiteral("Asset")));
    ASSERT_TRUE(program.click(QStringLiteral("Expenses")));
    ASSERT_TRUE(program.click(QStringLiteral("Add Expense")));
    ASSERT_TRUE(program.type(QStringLiteral("Repair, replacement, utility, or administrative expense."),
        QStringLiteral("Broken window")));
    ASSERT_TRUE(program.tabTo(QStringLiteral("Description")));
    ASSERT_TRUE(program.tabAndType(QStringLiteral("Amount"), QStringLiteral("1500")));
    program.shoot(QStringLiteral("31-expense"));
    // The first shown control whose name starts so (a name that ends in a count or a date).
    const auto startingWith = [&](const QString &start) {
        QWidget *found = nullptr;
        waitUntil(
            [&] {
                for (QWidget *widget : program.shown<QWidget>())
                    if (WindowDriver::nameOf(widget).startsWith(start) && widget->isEnabled())
                        found = widget;
                return found != nullptr;
            },
            15s);
        return found ? WindowDriver::nameOf(found) : QString();
    };
    ASSERT_TRUE(program.click(startingWith(QStringLiteral("Save"))));
    ASSERT_TRUE(program.waitFor(QStringLiteral("Broken window"))) << program.names().toStdString();
    // Paid by the tenant, as the ledger's expense sheet records it.
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Ledger")));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Expenses & deposit")));
    const QString expense = startingWith(QStringLiteral("Broken window, 1,500 ETB"));
    ASSERT_TRUE(expense.endsWith(QStringLiteral("Resolve expense"))) << expense.toStdString();
    ASSERT_TRUE(program.steady(expense));
    // The card and its sheet by keyboard: who paid, the agreement, Save.
    ASSERT_TRUE(program.tabAndPress(expense));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Tenant paid directly")));
    ASSERT_TRUE(program.tabAndPress(
        QStringLiteral("The landlord and tenant agreed to this charge and funding source.")));
    program.shoot(QStringLiteral("32-expense-funding"));
    ASSERT_TRUE(program.tabAndPress(QStringLiteral("Save Changes")));
    // Resolved: the card tells who paid.
    const auto labelWith = [&](const QStringList &parts) {
        return waitUntil(
            [&] {
                for (QLabel *label : program.shown<QLabel>())
                    if (std::all_of(parts.begin(), parts.end(),
                            [&](const QString &part) { return label->text().contains(part); }))
                        return true;
                return false;
            },
            15s);
    };
    EXPECT_TRUE(labelWith({QStringLiteral("1,500 ETB"), QStringLiteral("Tenant paid directly")}))
        << program.names().toStdString();
    program.shoot(QStringLiteral("33-expense-paid-by-tenant"));
    // The dashboard counts the year of the Ethiopian calendar: the rent collected, and no expense of
    // the landlord's (the tenant paid it).
    ASSERT_TRUE(program.click(QStringLiteral("Dashboard")));
    for (const QString &shown :
        {QStringLiteral("Yearly Finance Graph, %1, Income 3.0K, Expense 0, Outstanding 0, Pending Expenses 0")
                .arg(today.year),
            QStringLiteral("2 Rooms, Leased 1, Vacant 1, Pending 0")})
        EXPECT_NE(program.waitFor(shown), nullptr)
            << shown.toStdString() << " not on " << program.names().toStdString();
    program.shoot(QStringLiteral("34-dashboard-ethiopian"));
}

} // namespace
