/*
 * Drives the report exports through their real dialogs: a test starts an export as a coroutine,
 * finds the widgets by object name in one shared window, clicks them, and then looks at the files,
 * toasts or returned ids. The fixture seeds the portfolio, signs in its landlord and sends saved
 * reports to a temporary folder. The started export is kept in a member, because it has to stay
 * alive while the test works its dialogs, and is usually run to its end before the last checks.
 * Tests that need a slow, empty or failing step replace one function in a copy of the services.
 * Two tests also write pictures when a screens folder is set.
 */
#include "dashboard_portfolio.h"

#include "config/router/router.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_theme.h"
#include "core/service/country_service.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/properties/presentation/widgets/shared/multi_property_selection_dialog.h"
#include "features/reports/data/report_worker.h"
#include "features/reports/presentation/widgets/period_report_actions.h"
#include "features/reports/presentation/widgets/report_savers.h"
#include "features/reports/presentation/widgets/tax_calculation_sheet.h"
#include "i18n/translations.h"
#include "support/event_loop.h"
#include "support/screens.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeView>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <functional>

using namespace std::chrono_literals;

namespace {

// The report road over the seeded portfolio: the properties offered, the chosen ones read, the
// document written on its worker and saved in a temporary reports folder.
class DashboardReportsTest : public DashboardPortfolioTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because seeding and the services need its repository.
        DashboardPortfolioTest::SetUp();
        seedAsLandlord(session);
        core::KitTheme::instance().setReducedMotion(true);
        // The save environment is shared state reached by reference, so a copy is taken before the
        // root and the actions are replaced, and TearDown puts it back.
        saved = reports::ReportSaveEnvironment::current();
        reports::ReportSaveEnvironment::current().root = folder.path();
        // Both file actions report success at once and do nothing else, so a saved report starts
        // nothing outside the test.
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
    void TearDown() override
    {
        reports::ReportSaveEnvironment::current() = saved;
        core::KitTheme::instance().setReducedMotion(false);
        // Events still waiting are handled while the base fixture is up, since they may reach code
        // that reads its repository.
        drainEvents();
        DashboardPortfolioTest::TearDown();
    }

    // Looks the child up again on each poll, because dialogs appear only after some asynchronous
    // work. The result is the last lookup: null if there is no such child after 20 seconds, so
    // callers assert on it before use.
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
    // The property picker once it has read its tree.
    properties::MultiPropertySelectionDialog *picker()
    {
        auto *found
            = waitFor<properties::MultiPropertySelectionDialog>(QStringLiteral("multiPropertyPickerContent"));
        // A visible picker may still be reading its tree, and its rows and ticks mean nothing
        // until it is no longer busy.
        if (found)
            waitUntil([&] { return !found->isBusy(); }, 20s);
        return found;
    }
    // The row reached from the top through the child positions.
    static QModelIndex row(properties::MultiPropertySelectionDialog *picker, QList<int> path)
    {
        // The path {0, 1} is the second child of the first top row, and an empty path gives the
        // invalid index that stands for the root. The positions must exist in the model.
        QAbstractItemModel *model = picker->view()->model();
        QModelIndex at;
        for (int i : path)
            at = model->index(i, 0, at);
        return at;
    }
    static Qt::CheckState tickOf(const QModelIndex &index)
    {
        return Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
    }
    // Every row below the index, in order, with its tick.
    static QList<Qt::CheckState> ticks(const QAbstractItemModel *model, const QModelIndex &parent = {})
    {
        QList<Qt::CheckState> out;
        for (int i = 0; i < model->rowCount(parent); ++i) {
            const QModelIndex at = model->index(i, 0, parent);
            // A row's own tick goes in before those of its children, so a site with four rooms
            // gives five entries, the site first.
            out << tickOf(at) << ticks(model, at);
        }
        return out;
    }
    // The row ticked or unticked with the keyboard: chosen as the current row, then Space.
    static void press(properties::MultiPropertySelectionDialog *picker, const QModelIndex &index)
    {
        QTreeView *view = picker->view();
        // The key goes to the view, which acts on its current row, so focus and current row are
        // set before Space is sent. The wait lets the picker finish with the change before a
        // caller reads ticks.
        view->setFocus();
        view->setCurrentIndex(index);
        QTest::keyClick(view, Qt::Key_Space);
        waitUntil([&] { return !picker->isBusy(); }, 10s);
    }
    QPushButton *confirm() { return waitFor<QPushButton>(QStringLiteral("confirm")); }
    QPushButton *cancel() { return waitFor<QPushButton>(QStringLiteral("cancel")); }
    QStringList files() const
    {
        QStringList out;
        // Subfolders are searched too and bare names returned, so the tests do not depend on where
        // below the root a report is put.
        QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QFileInfo(it.next()).fileName());
        return out;
    }

    // Report services whose render takes a step every few milliseconds until it is told to stop,
    // setting stopped then.
    reports::ReportServices withLongRender(std::shared_ptr<std::atomic<bool>> stopped) const
    {
        // Works on a copy, so the fixture's own services keep their real render.
        reports::ReportServices with = services;
        with.render = [stopped](bool, reports::PeriodReportJob job) {
            // The worker may outlive the job and the calling test step, so it holds its own copies
            // of the progress and of the shared flag. The flag is atomic because the worker writes
            // it and the test thread reads it.
            return QtConcurrent::run([stopped, progress = job.progress]() -> lease::RentalResult<QByteArray> {
                // The bound ends a render that nobody cancels: 60,000 steps of at least 1 ms are
                // about a minute.
                for (int step = 0; step < 60000; ++step) {
                    // The figure stays below complete however long the render runs: step 40 shows
                    // 40 of 100, step 150 shows 99.
                    progress->set(std::min(step, 99), 100);
                    // The flag is set before the error is returned, so it can be read as soon as
                    // the export has ended.
                    if (progress->cancelled()) {
                        *stopped = true;
                        return std::unexpected(reports::renderCancelled());
                    }
                    QThread::msleep(1);
                }
                return QByteArray("%PDF-1.4");
            });
        };
        return with;
    }
    // The export started with the long render and taken through the picker to the document's
    // progress; the progress on screen (the one of a run before may not be deleted yet).
    QWidget *openRenderProgress(bool pdf, bool monthly, std::shared_ptr<std::atomic<bool>> stopped)
    {
        // The task goes into the member because the export must go on after this method returns.
        // The caller has to finish it, through cancelProgress or runTask, before starting another.
        running = reports::exportPeriodReport(&window, router.context(), withLongRender(std::move(stopped)),
            pdf, core::DateTime::localMidnight(QDate(2024, 3, 1)), monthly);
        if (!picker())
            return nullptr;
        QTest::mouseClick(confirm(), Qt::LeftButton);
        if (!waitFor<QProgressBar>(QStringLiteral("report-progress-bar")))
            return nullptr;
        for (QWidget *shown : window.findChildren<QWidget *>(QStringLiteral("report-progress")))
            if (shown->isVisible())
                return shown;
        return nullptr;
    }
    // Cancel pressed on the progress, the export run to its end and the closed modal gone.
    bool cancelProgress(QWidget *progress)
    {
        auto *cancel = progress->findChild<QAbstractButton *>(QStringLiteral("report-progress-cancel"));
        // Without a button nothing is pressed and the export is left running, so false tells the
        // caller that it did not end.
        if (!cancel)
            return false;
        QTest::mouseClick(cancel, Qt::LeftButton);
        runTask(std::move(running));
        return waitUntil([&] {
            // Deletions asked for with deleteLater are delivered here by name, because ordinary
            // event processing can leave them pending and the old progress would still be found by
            // its name.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !window.findChild<QWidget *>(QStringLiteral("report-progress"));
        });
    }

    core::UserSession session;
    core::ServiceRegistry registry;
    core::CountryService countries;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    // Built from the registry and the environment, which must therefore be declared above it.
    routing::Router router {registry, environment};
    QWidget window;
    // The folder and the reports in it are removed with the fixture, so each test starts with no
    // files.
    QTemporaryDir folder;
    reports::ReportSaveEnvironment saved;
    reports::ReportServices services;
    // Declared last so that it is destroyed first, while the window, router and services that an
    // unfinished export uses still exist.
    QCoro::Task<> running;
};

// Takes the whole road with nothing replaced but the save environment: the picker's first state is
// checked, confirmed as it stands, and the PDF is awaited in the folder.
TEST_F(DashboardReportsTest, TheMonthlyReportOfThePickedPropertiesIsWrittenAndSaved)
{
    // The first flag asks for PDF rather than Excel, the second for the monthly rather than the
    // yearly report.
    running = (reports::exportPeriodReport(
        &window, router.context(), services, true, core::DateTime::localMidnight(QDate(2024, 3, 1)), true));
    auto *choice = picker();
    ASSERT_NE(choice, nullptr);
    // Every property the landlord may report on, in its place in the tree, all chosen.
    const QList<Qt::CheckState> all = ticks(choice->view()->model());
    // Five rows are the site and its rooms R1 to R4.
    EXPECT_EQ(all.size(), 5);
    EXPECT_EQ(all.count(Qt::Checked), 5);
    EXPECT_EQ(choice->view()->model()->rowCount(), 1) << "the rooms stand under their site";
    EXPECT_FALSE(choice->showsGrid()) << "the hierarchy view first";
    QTest::mouseClick(confirm(), Qt::LeftButton);
    // The longer limit leaves time for reading the records, writing the document and saving it.
    ASSERT_TRUE(waitUntil([&] { return files().size() == 1; }, 60s))
        << files().join(QLatin1Char(',')).toStdString();
    // The name carries the year and the month without a leading zero, from 1 March 2024. Only its
    // start and its ending are compared, which leaves the middle open.
    EXPECT_TRUE(files().first().startsWith(QStringLiteral("Monthly_Report_2024_3")))
        << files().first().toStdString();
    EXPECT_TRUE(files().first().endsWith(QStringLiteral(".pdf")));
}

// The document's writing shows how far it is and has a Cancel. Pressing it, or closing the progress
// by its own close button, closes the progress at once, stops the worker, tells the cancel and saves
// nothing.
TEST_F(DashboardReportsTest, TheReportsProgressShowsHowFarItIsAndClosingItStopsItWritingNothing)
{
    struct Case {
        const char *name;
        // The button that closes the progress, found in its modal.
        std::function<QAbstractButton *(QWidget *progress)> closer;
    };
    const Case cases[] = {
        {"Cancel",
            [](QWidget *progress) {
                return progress->findChild<QAbstractButton *>(QStringLiteral("report-progress-cancel"));
            }},
        {"the close button",
            [](QWidget *progress) -> QAbstractButton * {
                // The close button belongs to the modal's surface around the progress, not to the
                // progress itself, so the search starts from there. A missing modal gives null,
                // which the assertion on the closer reports.
                core::CraftedModal *modal = core::CraftedModal::of(progress);
                return modal ? modal->surface()->findChild<QAbstractButton *>(QStringLiteral("close"))
                             : nullptr;
            }},
    };
    for (const Case &closing : cases) {
        SCOPED_TRACE(closing.name);
        // A new list for each case, so the comparison below also shows that the cancel was told
        // exactly once.
        QStringList told;
        environment.setToastSink(
            [&](QWidget *, const QString &message, const core::ToastOptions &) { told.append(message); });
        auto stopped = std::make_shared<std::atomic<bool>>(false);
        QWidget *progress = openRenderProgress(true, false, stopped);
        ASSERT_NE(progress, nullptr);
        auto *bar = waitFor<QProgressBar>(QStringLiteral("report-progress-bar"));
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->accessibleName(), QStringLiteral("Generating PDF report…"));
        // The long render reports a new figure about every millisecond, so a value above zero
        // shows that the worker's progress crosses over to the bar.
        EXPECT_TRUE(waitUntil([&] { return bar->value() > 0; }, 20s)) << "the worker's progress is shown";
        auto *cancel = waitFor<QPushButton>(QStringLiteral("report-progress-cancel"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->accessibleName(), QStringLiteral("Cancel"));
        // The policy is masked to the Tab bit, so a button that also takes focus by click passes
        // as well.
        EXPECT_EQ(cancel->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        QAbstractButton *closer = closing.closer(progress);
        ASSERT_NE(closer, nullptr);
        QTest::mouseClick(closer, Qt::LeftButton);
        // Checked before the export is run to its end, which is what proves that the progress
        // closes at once and does not wait for the worker. An empty list counts as closed too.
        EXPECT_TRUE(waitUntil([&] {
            const QList<QWidget *> shown = window.findChildren<QWidget *>(QStringLiteral("report-progress"));
            return std::none_of(shown.begin(), shown.end(), [](const QWidget *w) { return w->isVisible(); });
        }));
        // The flag, the toast and the folder are read after this, when the export can no longer
        // change them.
        runTask(std::move(running));
        EXPECT_TRUE(*stopped) << "the worker stopped at the close";
        EXPECT_EQ(told, QStringList {QStringLiteral("Operation cancelled")});
        EXPECT_TRUE(files().isEmpty());
        // The closed modal goes before the next case looks for its controls.
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !window.findChild<QWidget *>(QStringLiteral("report-progress"));
        }));
    }
}

// The progress is titled with the report it makes and speaks the language in force when it opened
// (none can change while it is up): each picture opens it again in its variant's language.
TEST_F(DashboardReportsTest, TheReportsProgressIsTitledWithItsReportInTheLanguageItOpenedIn)
{
    struct Case {
        AppLocale locale;
        bool pdf;
        bool monthly;
        const char *title;
        const char *message;
        const char *cancel;
    };
    // Between them the two cases take both values of each flag: monthly PDF and yearly Excel.
    const Case cases[] = {
        {AppLocale::en, true, true, "Monthly report (PDF)", "Generating PDF report…", "Cancel"},
        {AppLocale::am, false, false, "ዓመታዊ ሪፖርት (Excel)", "የExcel ሪፖርት እየተዘጋጀ ነው…", "ይቅር"},
    };
    // Each Cancel's toast is told here, not shown over the pictures.
    environment.setToastSink([](QWidget *, const QString &, const core::ToastOptions &) {});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        // The language is set before the progress opens, because its texts are taken then.
        runTask(LocaleSettings::setLocale(c.locale));
        QWidget *progress = openRenderProgress(c.pdf, c.monthly, std::make_shared<std::atomic<bool>>(false));
        ASSERT_NE(progress, nullptr);
        core::CraftedModal *modal = core::CraftedModal::of(progress);
        ASSERT_NE(modal, nullptr);
        // The title is read as the accessible name of the modal's surface, while the message and
        // Cancel are looked up inside the progress.
        EXPECT_EQ(modal->surface()->accessibleName(), QString::fromUtf8(c.title));
        const auto *message = progress->findChild<QLabel *>(QStringLiteral("report-progress-text"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), QString::fromUtf8(c.message));
        const auto *cancel = progress->findChild<QAbstractButton *>(QStringLiteral("report-progress-cancel"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QString::fromUtf8(c.cancel));
        // Ends this export and waits until its widgets are deleted, so the next case cannot find
        // the old ones by name.
        EXPECT_TRUE(cancelProgress(progress));
    }
    // The locale is shared beyond this test, so the last case's Amharic must not stay in force.
    runTask(LocaleSettings::setLocale(AppLocale::en));
    // A plain return rather than a skip, because the checks above have already run and should
    // count.
    if (screensFolder().isEmpty())
        return;
    const auto cancelShown = [this] {
        for (QWidget *shown : window.findChildren<QWidget *>(QStringLiteral("report-progress"))) {
            // A hidden progress is one already closed, with no button left to click.
            if (shown->isVisible()) {
                EXPECT_TRUE(cancelProgress(shown));
            }
        }
    };
    ScreenOptions options;
    options.apply = [this, cancelShown](const ScreenVariant &variant) {
        // The open progress is closed before the variant is applied, since its language cannot
        // change while it is up. On the first variant there is none and this does nothing.
        cancelShown();
        applyScreenVariant(variant);
        window.resize(variant.size);
        EXPECT_NE(openRenderProgress(true, true, std::make_shared<std::atomic<bool>>(false)), nullptr);
    };
    writeScreens(window, QStringLiteral("report-progress"), options);
    // The last variant's progress is still open, and its export has to end before the fixture is
    // taken down.
    cancelShown();
}

// Clears the picker's selection, sees that Confirm is disabled, and leaves by Cancel, after which
// the export ends by itself without a document.
TEST_F(DashboardReportsTest, NoPropertyChosenCannotBeConfirmedAndCancelWritesNothing)
{
    running = (reports::exportPeriodReport(
        &window, router.context(), services, false, core::DateTime::localMidnight(QDate(2024, 3, 1)), false));
    ASSERT_NE(picker(), nullptr);
    // Everything is chosen at first: the toolbar's button clears it all.
    auto *all = waitFor(QStringLiteral("property-picker-select-all"));
    ASSERT_NE(all, nullptr);
    QTest::mouseClick(all, Qt::LeftButton);
    // The clearing is awaited, not assumed, because Confirm is read straight after it.
    ASSERT_TRUE(waitUntil([&] { return !picker()->selection().hasSelection(); }));
    EXPECT_FALSE(confirm()->isEnabled());
    QTest::mouseClick(cancel(), Qt::LeftButton);
    // Returns once the export has taken the cancel as its end, so a file written late could not be
    // missed by the check below.
    runTask(std::move(running));
    EXPECT_TRUE(files().isEmpty());
}

// Nothing the user may report on is told without a picker; properties gone by the time their records
// are read are told after it; neither writes a file, and neither leaves the progress open.
TEST_F(DashboardReportsTest, NothingToReportOnAndPropertiesGoneAreToldAndWriteNothing)
{
    QStringList told;
    environment.setToastSink(
        [&](QWidget *, const QString &message, const core::ToastOptions &) { told.append(message); });
    struct Case {
        const char *name;
        bool nothingOffered;
        const char *expected;
    };
    const Case cases[] = {
        {"nothing offered", true, "No properties are available for this report."},
        {"gone when read", false, "The selected properties are no longer available."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The list is shared by both cases, so the first case's toast must go before the second is
        // compared.
        told.clear();
        // Each case changes its own copy, so the empty offer of the first does not reach the
        // second.
        reports::ReportServices with = services;
        // An empty offer ends the export before the picker. In the other case the real offer
        // stays, so the picker opens, and the records read for the confirmed choice come back
        // empty.
        if (c.nothingOffered)
            with.selectable
                = [](bool, QString, QString) -> QCoro::Task<std::vector<properties::PropertyModel>> {
                co_return std::vector<properties::PropertyModel> {};
            };
        else
            with.snapshot = [](bool, std::function<void(const QString &)>, QString, QStringList,
                                QString) -> QCoro::Task<pms::PmsReportReadSnapshot> {
                co_return pms::PmsReportReadSnapshot {};
            };
        running = reports::exportPeriodReport(
            &window, router.context(), with, true, core::DateTime::localMidnight(QDate(2024, 3, 1)), true);
        // With nothing offered no picker opens, and waiting for one would use up its whole time
        // limit.
        if (!c.nothingOffered) {
            ASSERT_NE(picker(), nullptr);
            QTest::mouseClick(confirm(), Qt::LeftButton);
        }
        ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }, 20s));
        EXPECT_EQ(told, QStringList {QString::fromUtf8(c.expected)});
        runTask(std::move(running));
        const auto gone = [&](const char *name) {
            return waitUntil([&] {
                const QWidget *shown = window.findChild<QWidget *>(QString::fromLatin1(name));
                // Hidden counts as gone, because a closed dialog may be deleted later. One that
                // never opened passes at once.
                return !shown || !shown->isVisible();
            });
        };
        EXPECT_TRUE(gone("multiPropertyPickerContent"));
        EXPECT_TRUE(gone("report-progress"));
        EXPECT_TRUE(files().isEmpty());
    }
}

// The picker as a tree: a tick takes the whole subtree, a lone room leaves its site partly ticked,
// and the answer is what is ticked.
TEST_F(DashboardReportsTest, ATickTakesItsSubtreeAndThePickIsWhatIsTicked)
{
    // A tree made by hand, S with R1 and R2 below it, so the expected ids do not depend on the
    // seeded rows.
    std::vector<properties::PropertyModel> offered(3);
    offered[0].propertyId = QStringLiteral("S");
    offered[0].propertyName = QStringLiteral("Bole");
    for (int i = 1; i < 3; ++i) {
        offered[i].propertyId = QStringLiteral("R%1").arg(i);
        offered[i].propertyName = QStringLiteral("Room %1").arg(i);
        offered[i].parentId = QStringLiteral("S");
    }
    // Opens the dialog directly instead of through an export, so the ids it answers with can be
    // read.
    QCoro::Task<std::optional<QStringList>> picking
        = reports::showReportPropertySelectionDialog(&window, router.context(), offered);
    auto *choice = picker();
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(choice->view()->model()->rowCount(), 1);
    const QModelIndex site = row(choice, {0});
    ASSERT_EQ(choice->view()->model()->rowCount(site), 2);
    EXPECT_EQ(tickOf(site), Qt::Checked);

    // The site starts ticked, so this press unticks it and both rooms with it.
    press(choice, site);
    // Rows are fetched again by path after a press, because a QModelIndex is not meant to be kept
    // while its model changes.
    EXPECT_EQ(tickOf(row(choice, {0, 0})), Qt::Unchecked);
    EXPECT_EQ(tickOf(row(choice, {0, 1})), Qt::Unchecked);
    EXPECT_FALSE(confirm()->isEnabled()) << "nothing ticked";

    // The path {0, 1} is R2, the second room.
    press(choice, row(choice, {0, 1}));
    EXPECT_EQ(tickOf(row(choice, {0})), Qt::PartiallyChecked);
    EXPECT_EQ(tickOf(row(choice, {0, 0})), Qt::Unchecked);
    ASSERT_TRUE(confirm()->isEnabled());
    QTest::mouseClick(confirm(), Qt::LeftButton);
    const std::optional<QStringList> picked = runTask(std::move(picking));
    // The partly ticked S is not in the answer, only the fully ticked room. An empty optional
    // would fail here too.
    EXPECT_EQ(picked, QStringList {QStringLiteral("R2")});
}

// A property stays ticked only with everything below it: clearing a floor leaves its building and
// site partly ticked, and a tick on the partly ticked site takes the whole tree back.
TEST_F(DashboardReportsTest, AnUntickedFloorLeavesItsBuildingAndSitePartlyTicked)
{
    // A single chain, P0 over P1 over P2 over P3: site, building, floor and room.
    std::vector<properties::PropertyModel> offered(4);
    for (int i = 0; i < 4; ++i) {
        offered[i].propertyId = QStringLiteral("P%1").arg(i);
        offered[i].propertyName = QStringLiteral("Level %1").arg(i);
        if (i > 0)
            offered[i].parentId = QStringLiteral("P%1").arg(i - 1);
    }
    QCoro::Task<std::optional<QStringList>> picking
        = reports::showReportPropertySelectionDialog(&window, router.context(), offered);
    auto *choice = picker();
    ASSERT_NE(choice, nullptr);
    // Three steps down is P2, the floor, and P3 is its only child. P1 and P0 have nothing else
    // below them, yet they turn partly ticked and not unticked.
    press(choice, row(choice, {0, 0, 0}));
    EXPECT_EQ(tickOf(row(choice, {0, 0, 0, 0})), Qt::Unchecked);
    EXPECT_EQ(tickOf(row(choice, {0, 0, 0})), Qt::Unchecked);
    EXPECT_EQ(tickOf(row(choice, {0, 0})), Qt::PartiallyChecked) << "the building";
    EXPECT_EQ(tickOf(row(choice, {0})), Qt::PartiallyChecked) << "the site";

    // A press on a partly ticked row ticks it, where a press on a fully ticked one unticks it.
    press(choice, row(choice, {0}));
    EXPECT_EQ(tickOf(row(choice, {0, 0, 0, 0})), Qt::Checked);
    EXPECT_EQ(tickOf(row(choice, {0})), Qt::Checked);
    QTest::mouseClick(confirm(), Qt::LeftButton);
    const std::optional<QStringList> picked = runTask(std::move(picking));
    ASSERT_TRUE(picked);
    // With everything ticked the answer holds the parents' ids as well as the room's.
    EXPECT_EQ(picked->size(), 4);
}

// Goes from the picker to the tax sheet, compares the sums it was opened with, and generates the
// report from there.
TEST_F(DashboardReportsTest, TheTaxSheetOpensOnThePickedRecordsAndItsReportIsSaved)
{
    running = (reports::startTaxReport(
        &window, router.context(), services, core::DateTime::localMidnight(QDate(2024, 3, 10))));
    ASSERT_NE(picker(), nullptr);
    QTest::mouseClick(confirm(), Qt::LeftButton);
    auto *sheet = waitFor<tax::TaxCalculationBottomSheet>(QStringLiteral("tax-calculation-sheet"));
    ASSERT_NE(sheet, nullptr);
    // The year's payment of 2,000 and the settled expense of 200.
    EXPECT_EQ(sheet->fields().totalIncome, QStringLiteral("2000.00"));
    // The open expense of 50 on R4 is left out, otherwise this would read 250.
    EXPECT_EQ(sheet->fields().propertyExpenses, QStringLiteral("200.00"));
    sheet->setPreview(true);
    // The button is awaited after the preview is switched on, and its click starts the writing of
    // the report.
    QTest::mouseClick(waitFor(QStringLiteral("tax-generate")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return files().size() == 1; }, 60s))
        << files().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(files().first().startsWith(QStringLiteral("Tax_Report_2024")))
        << files().first().toStdString();
}

// Writes pictures of the property choice, so without a screens folder there is nothing to do and
// the test is skipped.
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
    // Empty until the first variant opens a choice, and filled anew for each later one.
    std::optional<QCoro::Task<std::optional<QStringList>>> picking;
    // Each variant opens the choice again, in the variant's theme and language.
    ScreenOptions options;
    options.apply = [&](const ScreenVariant &variant) {
        // Leaves the choice of the variant before, if one is open. Its task is run to its end
        // before emplace below replaces it.
        if (auto *shown = window.findChild<QPushButton *>(QStringLiteral("cancel"))) {
            shown->click();
            runTask(std::move(*picking));
            waitUntil(
                [&] {
                    // The old dialog has to be really deleted, or the lookups by name could find
                    // it instead of the new one.
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return !window.findChild<properties::MultiPropertySelectionDialog *>();
                },
                2s);
        }
        applyScreenVariant(variant);
        window.resize(variant.size);
        picking.emplace(reports::showReportPropertySelectionDialog(&window, router.context(), offered));
        if (auto *choice = picker()) {
            choice->view()->expandAll();
            // Unticking the ground floor lets the picture show both partly ticked rows, the upper
            // two, and unticked rows, the lower two.
            press(choice, row(choice, {0, 0, 0}));
        }
        drainEvents();
    };
    EXPECT_FALSE(writeScreens(window, QStringLiteral("report-property-choice"), options).isEmpty());
    // The last variant's choice is still open and waiting for an answer, so it is cancelled and
    // its task finished before the locals it uses go out of scope.
    if (auto *shown = window.findChild<QPushButton *>(QStringLiteral("cancel")))
        shown->click();
    if (picking)
        runTask(std::move(*picking));
}

} // namespace
