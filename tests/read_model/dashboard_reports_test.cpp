/*
 * Drives the report exports through their real widgets and checks what reaches the disk or comes
 * back as the answer. A test starts a coroutine without awaiting it, finds the dialog's widgets by
 * object name, clicks them, and then waits for a file to appear in a temporary folder or runs the
 * task to its result. The save environment and the reduced-motion setting live outside the
 * fixture, so SetUp replaces them and TearDown puts values back. The tree tests skip the export
 * and open the picker directly on hand-built properties.
 */
#include "dashboard_portfolio.h"

#include "config/router/router.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/kit_theme.h"
#include "core/service/country_service.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/lease/presentation/reports/period_report_actions.h"
#include "features/lease/presentation/reports/report_savers.h"
#include "features/lease/presentation/reports/tax_calculation_sheet.h"
#include "support/event_loop.h"
#include "support/screens.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The report road over the seeded portfolio: the properties offered, the chosen ones read, the
// document written on its worker and saved in a temporary reports folder.
class DashboardReportsTest : public DashboardPortfolioTest {
protected:
    // The save environment is copied before its root and actions are overwritten; a later copy
    // would make TearDown restore the temporary folder. The window must be shown as well, because
    // waitFor accepts only visible widgets and a child of a hidden window is never visible.
    void SetUp() override
    {
        DashboardPortfolioTest::SetUp();
        seedAsLandlord(session);
        core::KitTheme::instance().setReducedMotion(true);
        saved = reports::ReportSaveEnvironment::current();
        reports::ReportSaveEnvironment::current().root = folder.path();
        reports::ReportSaveEnvironment::current().actions
            = reports::ReportFileActions {[](QString) -> QCoro::Task<std::expected<void, QString>> {
                                              co_return std::expected<void, QString>();
                                          },
                [](QString) -> QCoro::Task<std::expected<void, QString>> {
                    co_return std::expected<void, QString>();
                }};
        services = reportServices(session);
        services.countries = countries.getCountries();
        window.resize(1000, 720);
        window.show();
    }
    // Events are drained while the window, router and services still exist, since the members are
    // destroyed only after TearDown returns.
    void TearDown() override
    {
        reports::ReportSaveEnvironment::current() = saved;
        core::KitTheme::instance().setReducedMotion(false);
        drainEvents();
        DashboardPortfolioTest::TearDown();
    }

    // Repeats the lookup while events run, because a dialog opened by a coroutine may not exist
    // yet on the first try. On timeout it returns the last lookup's result: null if there is no
    // such child, or a child that is still hidden. The default type lets button lookups leave out
    // the template argument.
    template<class W = QAbstractButton>
    W *waitFor(const QString &name)
    {
        W *found = nullptr;
        waitUntil(
            [&] {
                found = window.findChild<W *>(name);
                return found && found->isVisible();
            },
            20s);
        return found;
    }
    // Searches subfolders too and keeps only the bare file names, so the tests don't depend on
    // where below the root a report is put. The order of the names is not fixed, which is why the
    // tests first wait for exactly one file.
    QStringList files() const
    {
        QStringList out;
        QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QFileInfo(it.next()).fileName());
        return out;
    }

    core::UserSession session;
    core::ServiceRegistry registry;
    core::CountryService countries;
    // Declared before the router, which is built from the registry and this environment; members
    // are initialised in the order of declaration.
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    QWidget window;
    QTemporaryDir folder;
    reports::ReportSaveEnvironment saved;
    reports::ReportServices services;
    // Holds an export that is still under way while the test body answers its dialogs. Being the
    // last member it is destroyed first, before the window, router and services the export was
    // given.
    QCoro::Task<> running;
};

TEST_F(DashboardReportsTest, TheMonthlyReportOfThePickedPropertiesIsWrittenAndSaved)
{
    // The task is kept and not awaited, as it can't finish until the clicks below have answered
    // the dialog.
    running = (reports::exportPeriodReport(
        &window, router.context(), services, true, core::DateTime::localMidnight(QDate(2024, 3, 1)), true));
    auto *tree = waitFor<QTreeWidget>(QStringLiteral("report-property-list"));
    ASSERT_NE(tree, nullptr);
    // Every property the landlord may report on, in its place in the tree, all chosen.
    int shown = 0, chosen = 0;
    // The iterator walks nested items as well, so five shown with one top-level item means four
    // lie below the site. A partly ticked item would not count as chosen.
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++shown)
        chosen += (*it)->checkState(0) == Qt::Checked ? 1 : 0;
    EXPECT_EQ(shown, 5);
    EXPECT_EQ(chosen, 5);
    EXPECT_EQ(tree->topLevelItemCount(), 1) << "the rooms stand under their site";
    QTest::mouseClick(waitFor(QStringLiteral("report-selection-confirm")), Qt::LeftButton);
    // Polls the folder, since the export needs the event loop to go on. The assertion also guards
    // the calls to first() below, which need a non-empty list.
    ASSERT_TRUE(waitUntil([&] { return files().size() == 1; }, 60s))
        << files().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(files().first().startsWith(QStringLiteral("Monthly_Report_2024_3")))
        << files().first().toStdString();
    EXPECT_TRUE(files().first().endsWith(QStringLiteral(".pdf")));
}

TEST_F(DashboardReportsTest, NoPropertyChosenCannotBeConfirmedAndCancelWritesNothing)
{
    running = (reports::exportPeriodReport(
        &window, router.context(), services, false, core::DateTime::localMidnight(QDate(2024, 3, 1)), false));
    auto *all = waitFor(QStringLiteral("report-select-all"));
    ASSERT_NE(all, nullptr);
    // A click without a point would land in the widget's centre; this one lands 4 pixels from the
    // left edge, halfway down. It clears the initial selection in one go.
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(4, all->height() / 2));
    // waitFor asks for a visible button, not an enabled one, so the disabled button is still
    // found.
    EXPECT_FALSE(waitFor(QStringLiteral("report-selection-confirm"))->isEnabled());
    QTest::mouseClick(waitFor(QStringLiteral("report-selection-cancel")), Qt::LeftButton);
    // A file that must not appear gives no condition to wait for, so events run for a fixed 300 ms
    // before the folder is checked.
    QTest::qWait(300);
    EXPECT_TRUE(files().isEmpty());
}

// The picker as a tree: a tick takes the whole subtree, a lone room leaves its site partly ticked,
// and the answer is what is ticked.
TEST_F(DashboardReportsTest, ATickTakesItsSubtreeAndThePickIsWhatIsTicked)
{
    std::vector<properties::PropertyModel> offered(3);
    offered[0].propertyId = QStringLiteral("S");
    offered[0].propertyName = QStringLiteral("Bole");
    // Starts at 1 because entry 0 is the site: S has no parent, and R1 and R2 name it as theirs.
    for (int i = 1; i < 3; ++i) {
        offered[i].propertyId = QStringLiteral("R%1").arg(i);
        offered[i].propertyName = QStringLiteral("Room %1").arg(i);
        offered[i].parentId = QStringLiteral("S");
    }
    QCoro::Task<std::optional<QStringList>> picking
        = reports::showReportPropertySelectionDialog(&window, router.context(), offered);
    auto *tree = waitFor<QTreeWidget>(QStringLiteral("report-property-list"));
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *site = tree->topLevelItem(0);
    ASSERT_EQ(site->childCount(), 2);
    EXPECT_EQ(site->checkState(0), Qt::Checked);

    // Setting the state in code stands in for the user's tick. The first child is waited for and
    // the second is checked straight after, so both have to change in the same pass.
    site->setCheckState(0, Qt::Unchecked);
    ASSERT_TRUE(waitUntil([&] { return site->child(0)->checkState(0) == Qt::Unchecked; }));
    EXPECT_EQ(site->child(1)->checkState(0), Qt::Unchecked);
    auto *confirm = waitFor(QStringLiteral("report-selection-confirm"));
    EXPECT_FALSE(confirm->isEnabled()) << "nothing ticked";

    site->child(1)->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(waitUntil([&] { return site->checkState(0) == Qt::PartiallyChecked; }));
    EXPECT_EQ(site->child(0)->checkState(0), Qt::Unchecked);
    ASSERT_TRUE(confirm->isEnabled());
    QTest::mouseClick(confirm, Qt::LeftButton);
    const std::optional<QStringList> picked = runTask(std::move(picking));
    // The partly ticked site S is not part of the answer, only R2 is. A cancelled dialog would
    // fail here too, as an empty optional never equals a list.
    EXPECT_EQ(picked, QStringList {QStringLiteral("R2")});
}

// A property stays ticked only with everything below it: clearing a floor leaves its building and
// site partly ticked, and a tick on the partly ticked site takes the whole tree back.
TEST_F(DashboardReportsTest, AnUntickedFloorLeavesItsBuildingAndSitePartlyTicked)
{
    std::vector<properties::PropertyModel> offered(4);
    // Builds a chain four deep, P0 > P1 > P2 > P3, where i = 2 gets P1 as its parent. Below, site,
    // building and floor are P0 to P2, and P3 is the floor's child.
    for (int i = 0; i < 4; ++i) {
        offered[i].propertyId = QStringLiteral("P%1").arg(i);
        offered[i].propertyName = QStringLiteral("Level %1").arg(i);
        if (i > 0)
            offered[i].parentId = QStringLiteral("P%1").arg(i - 1);
    }
    QCoro::Task<std::optional<QStringList>> picking
        = reports::showReportPropertySelectionDialog(&window, router.context(), offered);
    auto *tree = waitFor<QTreeWidget>(QStringLiteral("report-property-list"));
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItem *site = tree->topLevelItem(0);
    QTreeWidgetItem *building = site->child(0);
    QTreeWidgetItem *floor = building->child(0);
    floor->setCheckState(0, Qt::Unchecked);
    ASSERT_TRUE(waitUntil([&] { return floor->child(0)->checkState(0) == Qt::Unchecked; }));
    // The building's only child is now clear, yet the building is partly ticked and not clear. A
    // rule that looked at the children alone would get this wrong.
    EXPECT_EQ(building->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(site->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(floor->checkState(0), Qt::Unchecked);

    site->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(waitUntil([&] { return floor->child(0)->checkState(0) == Qt::Checked; }));
    EXPECT_EQ(site->checkState(0), Qt::Checked);
    QTest::mouseClick(waitFor(QStringLiteral("report-selection-confirm")), Qt::LeftButton);
    const std::optional<QStringList> picked = runTask(std::move(picking));
    ASSERT_TRUE(picked);
    // All four levels are in the answer, P0 to P3, not just the lowest one.
    EXPECT_EQ(picked->size(), 4);
}

TEST_F(DashboardReportsTest, TheTaxSheetOpensOnThePickedRecordsAndItsReportIsSaved)
{
    running = (reports::startTaxReport(
        &window, router.context(), services, core::DateTime::localMidnight(QDate(2024, 3, 10))));
    // Confirms the picker as it opens, without changing a tick.
    QTest::mouseClick(waitFor(QStringLiteral("report-selection-confirm")), Qt::LeftButton);
    auto *sheet = waitFor<tax::TaxCalculationBottomSheet>(QStringLiteral("tax-calculation-sheet"));
    ASSERT_NE(sheet, nullptr);
    // The year's payment of 2,000 and the settled expense of 200.
    EXPECT_EQ(sheet->fields().totalIncome, QStringLiteral("2000.00"));
    // The sheet holds amounts as text with two decimals and no thousands separator.
    EXPECT_EQ(sheet->fields().propertyExpenses, QStringLiteral("200.00"));
    sheet->setPreview(true);
    QTest::mouseClick(waitFor(QStringLiteral("tax-generate")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return files().size() == 1; }, 60s))
        << files().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(files().first().startsWith(QStringLiteral("Tax_Report_2024")))
        << files().first().toStdString();
}

TEST_F(DashboardReportsTest, PropertyChoiceScreens)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    std::vector<properties::PropertyModel> offered(4);
    const char *names[] = {"Bole Heights", "Block A", "Ground floor", "Room 101"};
    for (int i = 0; i < 4; ++i) {
        offered[i].propertyId = QStringLiteral("P%1").arg(i);
        offered[i].propertyName = QString::fromLatin1(names[i]);
        if (i > 0)
            offered[i].parentId = QStringLiteral("P%1").arg(i - 1);
    }
    // Empty until the first variant opens the picker. The lambda and the clean-up at the end share
    // it, and an earlier task is run to its end before emplace replaces it.
    std::optional<QCoro::Task<std::optional<QStringList>>> picking;
    // Each variant opens the choice again, in the variant's theme and language.
    ScreenOptions options;
    options.apply = [&](const ScreenVariant &variant) {
        // The first variant finds no button and skips this block. Later ones cancel the open
        // picker, let its task finish, and only then build the next.
        if (auto *cancel = window.findChild<QAbstractButton *>(QStringLiteral("report-selection-cancel"))) {
            cancel->click();
            runTask(std::move(*picking));
            waitUntil(
                [&] {
                    // Delivers pending deleteLater calls directly. While the old tree still
                    // exists, the waitFor below could return it in place of the new one, as both
                    // have the same name.
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return !window.findChild<QTreeWidget *>(QStringLiteral("report-property-list"));
                },
                2s);
        }
        applyScreenVariant(variant);
        window.resize(variant.size);
        picking.emplace(reports::showReportPropertySelectionDialog(&window, router.context(), offered));
        if (auto *tree = waitFor<QTreeWidget>(QStringLiteral("report-property-list"))) {
            tree->expandAll();
            // Clears the third level, so the picture shows partly ticked parents above unticked
            // rows; expandAll brings those rows into view.
            tree->topLevelItem(0)->child(0)->child(0)->setCheckState(0, Qt::Unchecked);
        }
        drainEvents();
    };
    EXPECT_FALSE(writeScreens(window, QStringLiteral("report-property-choice"), options).isEmpty());
    // The last variant's picker is still open. Without the cancel, runTask would be waiting for an
    // answer nobody gives.
    if (auto *cancel = window.findChild<QAbstractButton *>(QStringLiteral("report-selection-cancel")))
        cancel->click();
    if (picking)
        runTask(std::move(*picking));
}

} // namespace
