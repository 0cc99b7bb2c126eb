// The backup controller: the states of export and restore, the dialog, the confirmation of
// another account's backup, the workbook analysis and the spreadsheet import, and the refresh
// after an import.

#include "core/data_change_notifier.h"
#include "features/backup/data/spreadsheet_import_reader.h"
#include "features/backup/presentation/controllers/backup_bloc.h"
#include "features/backup/workbook_fixtures.h"
#include "support/event_loop.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace backup;

namespace {

// A scripted repository: each operation records what it was given and answers with the matching
// result field, so a test chooses the outcome before it sends an event. Imports and saves can also
// be held open or made to throw, which lets a test act in the middle of a running operation.
class FakeBackupRepository final : public BackupRepository {
public:
    // Does not wait at the gate, so an export can complete while an import is still held.
    QCoro::Task<core::Result<QString>> exportAllData() override
    {
        // Copies first: GCC 12 moves from a member named in co_return.
        core::Result<QString> result = exportResult;
        co_return result;
    }
    QCoro::Task<core::Result<BackupValidationResult>> validateBackup(QString filePath) override
    {
        validated << filePath;
        core::Result<BackupValidationResult> result = validation;
        co_return result;
    }
    // The order inside matters to the tests: the path and options are recorded and the progress is
    // replayed before the gate, so a test can wait for a path or a progress message and know that
    // the import is now held. The throw and the cancel check come after the gate, so a cancel sent
    // while held is seen.
    QCoro::Task<core::Result<ImportResult>> importData(
        QString filePath, ImportProgressReceiver onProgress, ImportOptions options) override
    {
        imported << filePath;
        lastOptions = options;
        for (const ImportProgress &p : progress)
            onProgress(p);
        // The result and the throw text are copied before the wait. Changing those fields while
        // the import is held affects the next call and not this one, whereas the cancel check
        // below reads the stored options after the wait.
        core::Result<ImportResult> result = importResult;
        const QString thrown = throwText;
        co_await holdUntilReleased();
        if (!thrown.isEmpty())
            throw std::runtime_error(thrown.toStdString());
        // As the store's restore does: a cancel seen before the first write leaves everything.
        if (lastOptions.cancelled && lastOptions.cancelled())
            co_return core::fail(core::Failure::generic(importCancelledMessage()));
        // Reached when the import neither threw nor was cancelled, so a count of 0 proves that
        // nothing was written. Bulk saves do not count here; their tests look at the saved list
        // instead.
        ++writes;
        co_return result;
    }
    QCoro::Task<core::Result<ImportResult>> saveBulkImport(BulkImportPlacement placement,
        std::vector<ExcelRowData> rows, std::optional<std::vector<PaymentRowData>> payments,
        backup::ImportWriteControl control) override
    {
        // Recorded before the gate, so a list that is no longer empty tells a test that the
        // workbook has been read and the save is now running.
        saved.push_back({placement, {std::move(rows), std::move(payments)}});
        // Kept so that a test can play the store's part, reporting counts and asking about a
        // cancel through the functions the controller handed over. The fake itself never asks for
        // a cancel here: it returns the prepared result even after one.
        lastControl = std::move(control);
        core::Result<ImportResult> result = saveResult;
        const QString thrown = throwText;
        co_await holdUntilReleased();
        if (!thrown.isEmpty())
            throw std::runtime_error(thrown.toStdString());
        co_return result;
    }

    // While held, imports and saves wait until released (a long restore).
    QCoro::Task<> holdUntilReleased()
    {
        // The local copy keeps the flag alive and ties this wait to the gate that was set when it
        // began, even if a test installs a new one later. A null gate means no wait. Sleeping
        // between looks gives the event loop its turn, so other events are handled while this one
        // is held.
        const std::shared_ptr<bool> gate = held;
        while (gate && *gate)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }

    core::Result<QString> exportResult = QStringLiteral("/docs/tavenor_backup_u_1.json");
    core::Result<BackupValidationResult> validation = BackupValidationResult {};
    // The counts add up to 3, which the restore tests see as "imported 3".
    core::Result<ImportResult> importResult = ImportResult {1, 2, 0, 0, 0, 0, std::nullopt};
    // The counts add up to 5 + 1 + 1 + 1 + 1 + 0 = 9, so a spreadsheet import shows "imported 9"
    // however many rows the workbook has.
    core::Result<ImportResult> saveResult
        = ImportResult {5, 1, 1, 1, 1, 0, QStringLiteral("Successfully created")};
    std::vector<std::pair<BulkImportPlacement, BulkImportRows>> saved;
    std::vector<ImportProgress> progress;
    QStringList validated;
    QStringList imported;
    ImportOptions lastOptions;
    backup::ImportWriteControl lastControl;
    std::shared_ptr<bool> held;
    QString throwText;
    int writes = 0;
};

// Turns a state into one line of text, so that a whole run can be compared as a list of strings
// and a mismatch prints readably. Only the members named here are compared; flags such as
// cancellable and replaceExisting need their own checks on the state.
QString describe(const BackupState &state)
{
    return std::visit(
        [](const auto &s) -> QString {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, BackupInitial>)
                return QStringLiteral("initial");
            else if constexpr (std::is_same_v<S, BackupInProgress>)
                return QStringLiteral("progress ") + s.message;
            else if constexpr (std::is_same_v<S, BackupExportSuccess>)
                return QStringLiteral("exported ") + s.filePath;
            else if constexpr (std::is_same_v<S, BackupImportSuccess>)
                return QStringLiteral("imported %1").arg(s.result.total());
            else if constexpr (std::is_same_v<S, BackupError>)
                return QStringLiteral("error ") + s.message;
            else if constexpr (std::is_same_v<S, BackupNeedsConfirmation>)
                return QStringLiteral("confirm ") + s.filePath;
            else if constexpr (std::is_same_v<S, BackupCancelled>)
                return QStringLiteral("cancelled");
            else if constexpr (std::is_same_v<S, BackupImportPreview>)
                return QStringLiteral("preview %1 units %2 tenants %3 leases %4 payments; ")
                           .arg(s.units)
                           .arg(s.tenants)
                           .arg(s.leases)
                           .arg(s.payments)
                    + s.rejectedRows.join(QStringLiteral("; "));
            else {
                // The two analysis states share this branch, as both have sheet names and columns
                // per sheet. A new state type without a branch of its own would land here too, and
                // compile only if it had the same members.
                QStringList sheets;
                for (const auto &[sheet, columns] : s.sheetColumns)
                    sheets << sheet + QLatin1Char('(') + columns.join(QLatin1Char(',')) + QLatin1Char(')');
                const bool payments = std::is_same_v<S, BackupPaymentsExcelAnalyzed>;
                return (payments ? QStringLiteral("payments ") : QStringLiteral("analyzed "))
                    + s.sheetNames.join(QLatin1Char(',')) + QLatin1Char(' ') + sheets.join(QLatin1Char(' '));
            }
        },
        state);
}

// Runs the real controller, use cases and spreadsheet reader over the fake repository, with the
// platform parts replaced by small functions that read the fixture's fields. Those fields are read
// when the function is called, so a test can change them after SetUp and between two runs.
class BackupBlocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list is shared with the subscriber by value, so the callback owns what it writes to
        // and does not reach through the fixture. It records the source of each batch, with an
        // empty string for a batch that names none.
        m_batches = std::make_shared<QStringList>();
        auto batches = m_batches;
        m_subscription = m_notifier.batchStream().subscribe(
            [batches](const core::DataChangeBatch &batch) { *batches << batch.source.value_or(QString()); });
        BackupBloc::Dependencies deps;
        deps.repository = &m_repository;
        deps.exportBackup = &m_export;
        deps.importBackup = &m_import;
        deps.spreadsheets = &m_spreadsheets;
        // Stands for the work between the written import and the refreshed screens. It reports one
        // progress message of its own, which shows that the receiver it is given leads back to the
        // controller's state, and then answers with m_ready.
        deps.ensureImportedDataReady
            = [this](ImportProgressReceiver onProgress) -> QCoro::Task<core::Result<void>> {
            ++m_readyCalls;
            onProgress({ImportStage::finalizing, QStringLiteral("Indexing imported properties…"), 0, 0});
            co_return m_ready;
        };
        // Counting the questions gives a test something to wait for when the controller object is
        // already gone and no state can be watched.
        deps.servicesAlive = [this] {
            ++m_aliveAsked;
            return m_servicesAlive;
        };
        deps.notifier = &m_notifier;
        // Has the three outcomes of a file dialog: a path, no value when the user cancels, and an
        // exception when the dialog cannot open. The failure is looked at first, so it wins even
        // when no path is set.
        deps.pickBackupFile = [this]() -> QCoro::Task<std::optional<QString>> {
            if (m_pickFails)
                throw std::runtime_error("no portal");
            co_return m_picked;
        };
        // Finishes at once, so the tests do not depend on a window drawing frames.
        deps.nextFrame = []() -> QCoro::Task<> { co_return; };
        m_bloc = std::make_unique<BackupBloc>(std::move(deps));
        // The state is turned into text at the moment of the signal, because a later change
        // replaces it. The connection ends with the controller, so nothing more is recorded once a
        // test resets m_bloc.
        QObject::connect(m_bloc.get(), &core::ControllerBase::stateChanged,
            [this] { m_seen << describe(m_bloc->state()); });
    }

    // Sends one event and returns the states it caused, in order. The list is cleared first, so
    // several runs in one test do not mix, and the events are drained at the end so that late
    // signals are still counted. Not for a held repository: the controller does not become idle
    // until the gate opens, so such tests add the event themselves.
    QStringList run(BackupEvent event)
    {
        m_seen.clear();
        m_bloc->add(std::move(event));
        EXPECT_TRUE(waitUntil([&] { return m_bloc->isIdle(); }));
        drainEvents();
        return m_seen;
    }

    FakeBackupRepository m_repository;
    // The use cases are built from the repository in their initialisers, so m_repository has to be
    // declared before them.
    ExportBackupUseCase m_export {m_repository};
    ImportBackupUseCase m_import {m_repository};
    SpreadsheetImportReader m_spreadsheets;
    core::DataChangeNotifier m_notifier;
    std::shared_ptr<QStringList> m_batches;
    core::Subscription m_subscription;
    // The default value is a success; a test assigns a failure to make the refresh after an import
    // fail.
    core::Result<void> m_ready;
    int m_readyCalls = 0;
    bool m_servicesAlive = true;
    int m_aliveAsked = 0;
    std::optional<QString> m_picked = QStringLiteral("/tmp/backup.json");
    bool m_pickFails = false;
    // Declared after the objects whose addresses it was given, because members are destroyed in
    // reverse order and the controller must go before them.
    std::unique_ptr<BackupBloc> m_bloc;
    QStringList m_seen;
};

TEST_F(BackupBlocTest, ExportPublishesTheFileOrTheFailure)
{
    EXPECT_EQ(run(ExportBackupRequested {}),
        (QStringList {QStringLiteral("progress Creating backup..."),
            QStringLiteral("exported /docs/tavenor_backup_u_1.json")}));
    // The same controller is used again, so this also shows that a finished export does not stand
    // in the way of the next one.
    m_repository.exportResult
        = core::fail(core::Failure::server(QStringLiteral("Failed to export data: disk full")));
    EXPECT_EQ(run(ExportBackupRequested {}),
        (QStringList {QStringLiteral("progress Creating backup..."),
            QStringLiteral("error Failed to export data: disk full")}));
}

TEST_F(BackupBlocTest, ChosenFileIsRestoredAndTheScreensRefreshedBeforeSuccess)
{
    // The same progress is reported twice but appears once in the expected list: a report equal to
    // the current state causes no second change.
    m_repository.progress = {{ImportStage::properties, QStringLiteral("Importing properties…"), 1, 3},
        {ImportStage::properties, QStringLiteral("Importing properties…"), 1, 3}};
    // The two validating messages are different texts, one ending in three full stops and the
    // other in a single ellipsis character, so both belong in the list. The order also shows that
    // success comes last, after the data has been prepared and the views refreshed.
    EXPECT_EQ(run(ImportBackupRequested {true}),
        (QStringList {QStringLiteral("progress Selecting file..."),
            QStringLiteral("progress Validating backup..."), QStringLiteral("progress Validating backup…"),
            QStringLiteral("progress Importing properties…"),
            QStringLiteral("progress Preparing imported properties…"),
            QStringLiteral("progress Indexing imported properties…"),
            QStringLiteral("progress Refreshing property views…"), QStringLiteral("imported 3")}));
    EXPECT_TRUE(m_repository.lastOptions.replaceExisting);
    // A file chosen in the dialog is announced under this source; a restore started with a path
    // uses "backup-google-drive-import".
    EXPECT_EQ(*m_batches, QStringList {QStringLiteral("backup-json-import")});
}

TEST_F(BackupBlocTest, DialogCancelAndFailure)
{
    // No value stands for a closed dialog. The controller goes back to its initial state and shows
    // no error.
    m_picked.reset();
    EXPECT_EQ(run(ImportBackupRequested {false}),
        (QStringList {QStringLiteral("progress Selecting file..."), QStringLiteral("initial")}));
    m_pickFails = true;
    EXPECT_EQ(run(ImportBackupRequested {false}),
        (QStringList {QStringLiteral("progress Selecting file..."),
            QStringLiteral("error Failed to pick file: no portal")}));
    // Covers both runs above: neither a cancelled nor a failed dialog reaches the repository.
    EXPECT_TRUE(m_repository.imported.isEmpty());
}

TEST_F(BackupBlocTest, AnExportDoesNotWaitForARunningRestore)
{
    m_repository.held = std::make_shared<bool>(true);
    m_bloc->add(ImportBackupFileRequested {QStringLiteral("/tmp/drive.json"), false, false});
    // Waiting for the recorded path makes sure the restore is really inside the repository before
    // the export is sent; otherwise the export might just have run first.
    ASSERT_TRUE(waitUntil([&] { return !m_repository.imported.isEmpty(); }));
    m_seen.clear();
    m_bloc->add(ExportBackupRequested {});
    // Waits for the export's own text and not for an idle controller, since the restore is still
    // held and keeps it busy.
    EXPECT_TRUE(
        waitUntil([&] { return m_seen.contains(QStringLiteral("exported /docs/tavenor_backup_u_1.json")); }));
    *m_repository.held = false;
    EXPECT_TRUE(waitUntil([&] { return m_bloc->isIdle(); }));
    drainEvents();
    // The restore finishes after the gate opens, so its success is the last state although the
    // export was asked for later.
    EXPECT_EQ(m_seen.back(), QStringLiteral("imported 3"));
    EXPECT_EQ(*m_batches, QStringList {QStringLiteral("backup-google-drive-import")});
}

TEST_F(BackupBlocTest, AnotherAccountsBackupAsksForConfirmation)
{
    // This particular failure message is what the controller turns into a question; other failures
    // end as an error.
    m_repository.importResult = core::fail(core::Failure::generic(otherUsersBackupMessage()));
    const QStringList states
        = run(ImportBackupFileRequested {QStringLiteral("/tmp/drive.json"), true, false});
    EXPECT_EQ(states.back(), QStringLiteral("confirm /tmp/drive.json"));
    const auto *confirm = std::get_if<BackupNeedsConfirmation>(&m_bloc->state());
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(confirm->replaceExisting);
    // Copied out because the pointer looks into the controller's current state, which the next run
    // replaces. The answer to the question has to repeat the user's first choice between replacing
    // and merging.
    const bool replace = confirm->replaceExisting;

    // A downloaded copy stays while the user is asked, and goes once the import has ended.
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("tavenor_drive_1_b.json"));
    {
        // The block closes the file before the import starts, so that no open handle can get in
        // the way of its removal.
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::exists(copy));
    // The last value marks the path as a downloaded copy that the controller removes when it is
    // done. The value before it is the user's consent, still false here, so the run ends in the
    // question and the file has to survive for the second attempt.
    const QStringList asked = run(ImportBackupFileRequested {copy, true, false, true});
    EXPECT_EQ(asked.back(), QStringLiteral("confirm ") + copy)
        << asked.join(QStringLiteral(" / ")).toStdString();
    EXPECT_TRUE(QFile::exists(copy));
    // An empty result still counts as a success, shown as "imported 0", and is enough to have the
    // copy removed.
    m_repository.importResult = ImportResult {};
    EXPECT_EQ(
        run(ImportBackupFileRequested {copy, replace, true, true}).back(), QStringLiteral("imported 0"));
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(m_repository.lastOptions.acceptOtherUsersBackup);
    // One batch after three runs: the two that ended in the question changed no data and announced
    // nothing.
    EXPECT_EQ(*m_batches, QStringList {QStringLiteral("backup-google-drive-import")});
}

TEST_F(BackupBlocTest, AFailedRefreshStillPublishesTheChangeBatch)
{
    // The import itself succeeds and only the step after it fails. The data has changed by then,
    // so the batch must still go out, or open screens would go on showing the old records; the
    // error text tells the user that the import did happen.
    m_ready = core::fail(core::Failure::generic(QStringLiteral("Import session changed")));
    const QStringList states
        = run(ImportBackupFileRequested {QStringLiteral("/tmp/drive.json"), false, false});
    EXPECT_EQ(states.back(),
        QStringLiteral(
            "error Data was imported, but refreshing the property views failed: Import session changed"));
    EXPECT_EQ(*m_batches, QStringList {QStringLiteral("backup-google-drive-import")});
}

TEST_F(BackupBlocTest, AFailureThrownByTheImportEndsInAnErrorWithItsReason)
{
    // The repository throws instead of returning a failure. The exception must end in an error
    // state with its text, not leave the controller busy. The same exception reads differently by
    // route: a restore started with a path shows the bare reason, one started from the dialog puts
    // its own words in front.
    m_repository.throwText = QStringLiteral("database is locked");
    EXPECT_EQ(run(ImportBackupFileRequested {QStringLiteral("/tmp/drive.json"), false, false}).back(),
        QStringLiteral("error database is locked"));
    EXPECT_EQ(run(ImportBackupRequested {false}).back(),
        QStringLiteral("error Failed to pick file: database is locked"));
    EXPECT_TRUE(m_batches->isEmpty());
}

TEST_F(BackupBlocTest, ARestoreWhoseScreenClosedStillAnnouncesItsChanges)
{
    m_repository.held = std::make_shared<bool>(true);
    m_bloc->add(ImportBackupFileRequested {QStringLiteral("/tmp/drive.json"), false, false});
    ASSERT_TRUE(waitUntil([&] { return !m_repository.imported.isEmpty(); }));
    // From here on m_bloc is null, so the test cannot wait for it to be idle and watches the
    // batches instead. The running restore has to finish with what it holds itself, since its
    // controller is destroyed.
    m_bloc.reset(); // the sheet closed while the restore runs
    *m_repository.held = false;
    EXPECT_TRUE(waitUntil([&] { return !m_batches->isEmpty(); }));
    EXPECT_EQ(*m_batches, QStringList {QStringLiteral("backup-google-drive-import")});
}

// The program closed (its services gone) while a restore whose screen had closed was finishing: the
// finish reads none of them and announces nothing into whatever runs next.
TEST_F(BackupBlocTest, ARestoreFinishingAfterTheServicesWentEndsWhereItIs)
{
    m_repository.held = std::make_shared<bool>(true);
    m_bloc->add(ImportBackupFileRequested {QStringLiteral("/tmp/drive.json"), false, false});
    ASSERT_TRUE(waitUntil([&] { return !m_repository.imported.isEmpty(); }));
    m_bloc.reset();
    // Set before the gate opens, so that the restore finds the services gone when it comes to its
    // finish.
    m_servicesAlive = false;
    *m_repository.held = false;
    // Proves that the finish was reached. Without this wait, the zero calls and the empty list
    // below could simply mean that the restore had not got that far yet. Draining the events then
    // gives a wrong announcement time to show up.
    ASSERT_TRUE(waitUntil([&] { return m_aliveAsked > 0; }));
    drainEvents();
    EXPECT_EQ(m_readyCalls, 0);
    EXPECT_TRUE(m_batches->isEmpty());
}

// A workbook of units with their leases, a tenant sheet and a payments sheet.
QString leaseWorkbook(const QTemporaryDir &dir)
{
    // Unit 101 has a complete lease and unit 102 is vacant, so both kinds of row are read. The
    // last sheet has no cells at all and serves the tests of unreadable sheets. The path is good
    // only while the caller's temporary folder exists.
    return backuptest::writeXlsx(dir, QStringLiteral("portfolio.xlsx"), [](lxw_workbook *book) {
        backuptest::writeStrings(workbook_add_worksheet(book, "Units"),
            {{"Unit", "Tenant", "Start", "End", "Rent"},
                {"101", "Abebe Kebede", "2024-01-01", "2024-12-31", "5000"}, {"102", "", "", "", ""}});
        backuptest::writeStrings(
            workbook_add_worksheet(book, "Tenants"), {{"Name", "Phone"}, {"Abebe Kebede", "0911"}});
        backuptest::writeStrings(workbook_add_worksheet(book, "Payments"),
            {{"Tenant", "Date", "Amount"}, {"Abebe Kebede", "2024-02-01", "5000"}});
        workbook_add_worksheet(book, "Empty");
    });
}

// The smallest request that imports the Units sheet into a new building. Mappings go from the
// importer's field name to the column heading in the workbook. It names no section sheets and no
// payments; tests add those they need.
ProcessBulkImportRequested leaseImport(const QString &path)
{
    ProcessBulkImportRequested request;
    request.filePath = path;
    request.masterSheet = QStringLiteral("Units");
    request.columnMapping = {{"unitName", "Unit"}, {"tenantName", "Tenant"}, {"startDate", "Start"},
        {"endDate", "End"}, {"rentAmount", "Rent"}};
    request.linkingKeys = {QStringLiteral("unitName")};
    request.placementMode = QStringLiteral("new");
    request.buildingName = QStringLiteral("Sunrise");
    request.defaultEndDate = core::DateTime::local(2025, 1, 1);
    return request;
}

TEST_F(BackupBlocTest, WorkbooksAreAnalysedForTheMappingWithoutProgress)
{
    QTemporaryDir dir;
    const QString path = leaseWorkbook(dir);
    // One state in the list means that no progress was shown. The sheet without cells is named
    // among the sheets but has no entry with columns, which is why "Empty" appears once in the
    // text.
    EXPECT_EQ(run(AnalyzeExcelRequested {path}),
        QStringList {QStringLiteral("analyzed Units,Tenants,Payments,Empty Units(Unit,Tenant,Start,End,Rent) "
                                    "Tenants(Name,Phone) Payments(Tenant,Date,Amount)")});
    // The first 29 characters are enough to tell the payments analysis from the other one. Reading
    // the item with value(0) gives an empty string for an empty list, so a failure is reported and
    // does not stop the program.
    EXPECT_EQ(run(AnalyzePaymentsExcelRequested {path}).value(0).left(29),
        QStringLiteral("payments Units,Tenants,Paymen"));
    EXPECT_EQ(run(AnalyzeExcelRequested {dir.filePath(QStringLiteral("gone.xlsx"))}),
        QStringList {QStringLiteral("error Excel file does not exist")});
}

TEST_F(BackupBlocTest, SpreadsheetImportReadsSavesAndRefreshesBeforeSuccess)
{
    QTemporaryDir dir;
    ProcessBulkImportRequested request = leaseImport(leaseWorkbook(dir));
    // The tenant details come from their own sheet. The key field tenantName joins its row to the
    // unit row with the same name, here "Abebe Kebede", and so brings the phone number to unit
    // 101.
    request.sectionSheets = {{QStringLiteral("tenant"), QStringLiteral("Tenants")}};
    request.sectionMappings
        = {{QStringLiteral("tenant"), {{"tenantName", "Name"}, {"tenantPhone", "Phone"}}}};
    request.sectionKeys = {{QStringLiteral("tenant"), {QStringLiteral("tenantName")}}};
    // The payments are read from another sheet of the same workbook, so one file serves as both
    // sources.
    request.paymentsFilePath = request.filePath;
    request.paymentsSheetName = QStringLiteral("Payments");
    request.paymentsColumnMapping
        = ColumnMapping {{"tenantName", "Tenant"}, {"paymentDate", "Date"}, {"paidAmount", "Amount"}};
    // The saving message counts the rows that were read, 2 units and 1 payment, while the final 9
    // is the total of the prepared save result. The two numbers are independent.
    EXPECT_EQ(run(request),
        (QStringList {QStringLiteral("progress Reading Excel file..."),
            QStringLiteral("progress Reading tenant data from override sheet..."),
            QStringLiteral("progress Reading Payment data..."),
            QStringLiteral("progress Saving 2 units and 1 payments..."),
            QStringLiteral("progress Preparing imported properties…"),
            QStringLiteral("progress Indexing imported properties…"),
            QStringLiteral("progress Refreshing property views…"), QStringLiteral("imported 9")}));
    // Stops the test here if nothing was saved, since front() on an empty vector is undefined.
    ASSERT_EQ(m_repository.saved.size(), 1u);
    const auto &[placement, rows] = m_repository.saved.front();
    EXPECT_EQ(placement, BulkImportPlacement::of(request));
    ASSERT_EQ(rows.units.size(), 2u);
    EXPECT_EQ(rows.units[0].tenantPhone, QStringLiteral("0911")) << "the tenant sheet's phone joins the unit";
    ASSERT_TRUE(rows.payments.has_value());
    EXPECT_EQ(rows.payments->size(), 1u);
    EXPECT_EQ(*m_batches, QStringList {QStringLiteral("backup-excel-import")});
    EXPECT_EQ(std::get<BackupImportSuccess>(m_bloc->state()).result.message,
        QStringLiteral("Successfully created"));
}

// The counterpart of the restore test for spreadsheets: the controller is destroyed during the
// save, and the batch still has to go out under the spreadsheet source.
TEST_F(BackupBlocTest, ASpreadsheetImportWhoseScreenClosedStillAnnouncesItsChanges)
{
    QTemporaryDir dir;
    m_repository.held = std::make_shared<bool>(true);
    m_bloc->add(leaseImport(leaseWorkbook(dir)));
    ASSERT_TRUE(waitUntil([&] { return !m_repository.saved.empty(); }));
    m_bloc.reset();
    *m_repository.held = false;
    EXPECT_TRUE(waitUntil([&] { return !m_batches->isEmpty(); }));
    EXPECT_EQ(*m_batches, QStringList {QStringLiteral("backup-excel-import")});
}

// The preview reads what the import would read, tells what it would create and every row it
// leaves out with the reason, and saves nothing.
TEST_F(BackupBlocTest, APreviewTellsWhatTheImportWouldCreateAndWhichRowsItCannotRead)
{
    QTemporaryDir dir;
    // Row numbers count the heading as row 1. Row 2 is complete and its rent "ETB 4,500" is read
    // as a number; row 3 names a tenant without dates; row 4 has dates but the rent "lots"; row 5
    // is a vacant unit. That leaves units 101 and 104, with one tenant, one lease and one payment.
    const QString path = backuptest::writeXlsx(dir, QStringLiteral("rows.xlsx"), [](lxw_workbook *book) {
        backuptest::writeStrings(workbook_add_worksheet(book, "Units"),
            {{"Unit", "Tenant", "Start", "End", "Rent"},
                {"101", "Abebe Kebede", "2024-01-01", "2024-12-31", "ETB 4,500"},
                {"102", "Almaz", "", "", "3000"}, {"103", "Sara", "2024-03-01", "", "lots"},
                {"104", "", "", "", ""}});
        backuptest::writeStrings(workbook_add_worksheet(book, "Payments"),
            {{"Tenant", "Date", "Amount"}, {"Abebe Kebede", "2024-02-01", "4500"}});
    });
    ProcessBulkImportRequested request = leaseImport(path);
    request.paymentsFilePath = path;
    request.paymentsSheetName = QStringLiteral("Payments");
    request.paymentsColumnMapping
        = ColumnMapping {{"tenantName", "Tenant"}, {"paymentDate", "Date"}, {"paidAmount", "Amount"}};
    const QStringList seen = run(PreviewBulkImportRequested {request});
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(),
        QStringLiteral("preview 2 units 1 tenants 1 leases 1 payments; Row 3: Tenant provided but missing "
                       "start/end dates; Row 4: Rent amount is not a number"));
    EXPECT_TRUE(m_repository.saved.empty());
    EXPECT_TRUE(m_batches->isEmpty());
    // The preview state carries the request it was made from, so the import can follow with
    // exactly the settings that were previewed.
    EXPECT_EQ(std::get<BackupImportPreview>(m_bloc->state()).request, request);
}

// A restore cancelled before it writes ends as cancelled with nothing written and nothing announced;
// once the writing has begun there is no cancel to offer.
TEST_F(BackupBlocTest, ARestoreCancelledBeforeItWritesChangesNothing)
{
    // The message is reported before the gate, so the first part of the test meets the restore
    // while it is still preparing and has written nothing.
    m_repository.progress = {{ImportStage::validating, QStringLiteral("Preparing backup…"), 0, 0}};
    m_repository.held = std::make_shared<bool>(true);
    m_seen.clear();
    m_bloc->add(ImportBackupFileRequested {QStringLiteral("/tmp/drive.json"), true});
    ASSERT_TRUE(waitUntil([&] {
        const auto *p = std::get_if<BackupInProgress>(&m_bloc->state());
        return p && p->message == QStringLiteral("Preparing backup…");
    }));
    EXPECT_TRUE(std::get<BackupInProgress>(m_bloc->state()).cancellable);
    m_bloc->add(CancelBackupRequested {});
    // Waits until the controller has taken the cancel: it stays in progress but no longer offers
    // it. Opening the gate before that could let the restore pass its cancel check and write.
    ASSERT_TRUE(waitUntil([&] {
        const auto *p = std::get_if<BackupInProgress>(&m_bloc->state());
        return p && !p->cancellable;
    }));
    *m_repository.held = false;
    ASSERT_TRUE(waitUntil([&] { return m_bloc->isIdle(); }));
    drainEvents();
    EXPECT_EQ(m_seen.last(), QStringLiteral("cancelled"));
    EXPECT_EQ(m_repository.writes, 0);
    EXPECT_TRUE(m_batches->isEmpty());

    // A merge is written in chunks and offers Cancel while it writes.
    m_repository.progress = {{ImportStage::properties, QStringLiteral("Importing properties…"), 1, 3}};
    m_repository.held = std::make_shared<bool>(true);
    m_bloc->add(ImportBackupFileRequested {QStringLiteral("/tmp/drive.json"), false});
    ASSERT_TRUE(waitUntil([&] {
        const auto *p = std::get_if<BackupInProgress>(&m_bloc->state());
        return p && p->message == QStringLiteral("Importing properties…");
    }));
    EXPECT_TRUE(std::get<BackupInProgress>(m_bloc->state()).cancellable);
    *m_repository.held = false;
    ASSERT_TRUE(waitUntil([&] { return m_bloc->isIdle(); }));
    drainEvents();

    // A replace offers Cancel while it writes too; rolled back, it changes nothing.
    m_repository.writes = 0;
    // The merge above has written and announced, so the write count is set back and the number of
    // batches remembered; the last part is measured against these.
    const qsizetype batches = m_batches->size();
    m_repository.held = std::make_shared<bool>(true);
    m_bloc->add(ImportBackupFileRequested {QStringLiteral("/tmp/drive.json"), true});
    ASSERT_TRUE(waitUntil([&] {
        const auto *p = std::get_if<BackupInProgress>(&m_bloc->state());
        return p && p->message == QStringLiteral("Importing properties…");
    }));
    EXPECT_TRUE(std::get<BackupInProgress>(m_bloc->state()).cancellable);
    m_bloc->add(CancelBackupRequested {});
    *m_repository.held = false;
    ASSERT_TRUE(waitUntil([&] { return m_bloc->isIdle(); }));
    drainEvents();
    // The fake returns the cancelled failure without counting a write, which is how a replace that
    // was rolled back looks to the controller.
    EXPECT_TRUE(std::holds_alternative<BackupCancelled>(m_bloc->state()));
    EXPECT_EQ(m_repository.writes, 0);
    EXPECT_EQ(m_batches->size(), batches) << "nothing is announced";
}

TEST_F(BackupBlocTest, ASheetThatCannotBeReadEndsTheImportWithNothingSaved)
{
    QTemporaryDir dir;
    const QString path = leaseWorkbook(dir);
    // Each case edits a fresh copy of a request that would succeed, so the one change is what
    // causes the error. The error is the full text the user sees, without the prefix that describe
    // adds.
    struct Case {
        const char *name;
        std::function<void(ProcessBulkImportRequested &)> change;
        QString error;
    };
    const std::vector<Case> cases {
        {"master sheet", [](ProcessBulkImportRequested &r) { r.masterSheet = QStringLiteral("Empty"); },
            QStringLiteral(
                "The selected sheet appears empty or unreadable. If you are sure it has data, open the file "
                "in Microsoft Excel and \"Save As\" .xlsx, then import again.")},
        {"property section",
            [](ProcessBulkImportRequested &r) {
                // With a mapping, the property section is read from its own sheet, and an empty
                // one gives the short message without the advice about saving again.
                r.sectionSheets = {{QStringLiteral("property"), QStringLiteral("Empty")}};
                r.sectionMappings = {{QStringLiteral("property"), {{"unitName", "Unit"}}}};
            },
            QStringLiteral("The selected sheet appears empty or unreadable.")},
        {"tenant section",
            [](ProcessBulkImportRequested &r) {
                // The sheet does not exist at all, so the message lists the sheets the workbook
                // does have.
                r.sectionSheets = {{QStringLiteral("tenant"), QStringLiteral("Missing")}};
                r.sectionMappings = {{QStringLiteral("tenant"), {{"tenantName", "Name"}}}};
            },
            QStringLiteral(
                "Invalid Excel file format. Please ensure the file is .xlsx or .xls. Sheet \"Missing\" not "
                "found. Available: Units, Tenants, Payments, Empty")},
        {"contract section, no mapping",
            [](ProcessBulkImportRequested &r) {
                // This section's sheet is read even without a mapping, so its emptiness is still
                // an error; a property section without one behaves differently, as shown below the
                // loop.
                r.sectionSheets = {{QStringLiteral("contract"), QStringLiteral("Empty")}};
            },
            QStringLiteral(
                "The selected sheet appears empty or unreadable. If you are sure it has data, open the file "
                "in Microsoft Excel and \"Save As\" .xlsx, then import again.")},
        {"payments sheet",
            [](ProcessBulkImportRequested &r) {
                // The Units sheet has a tenant and a date for unit 101, but no column called
                // "Missing". Every row therefore lacks an amount, and the import stops instead of
                // going on without payments.
                r.paymentsFilePath = r.filePath;
                r.paymentsSheetName = QStringLiteral("Units");
                // No row has an amount cell.
                r.paymentsColumnMapping = ColumnMapping {
                    {"tenantName", "Tenant"}, {"paymentDate", "Start"}, {"paidAmount", "Missing"}};
            },
            QStringLiteral(
                "No valid payment data found in Excel file.\n\nNo row below the column names has a "
                "tenant name, a payment date and an amount in the columns chosen for them.")},
    };
    for (const Case &c : cases) {
        ProcessBulkImportRequested request = leaseImport(path);
        c.change(request);
        const QStringList states = run(request);
        EXPECT_EQ(states.value(0), QStringLiteral("progress Reading Excel file...")) << c.name;
        EXPECT_EQ(states.back(), QStringLiteral("error ") + c.error) << c.name;
        EXPECT_TRUE(m_repository.saved.empty()) << c.name;
    }
    EXPECT_TRUE(m_batches->isEmpty());

    // A property section without a mapping is read from the master rows, whatever sheet it names.
    ProcessBulkImportRequested fromMaster = leaseImport(path);
    fromMaster.sectionSheets = {{QStringLiteral("property"), QStringLiteral("Empty")}};
    EXPECT_EQ(run(fromMaster).back(), QStringLiteral("imported 9"));

    // By now the workbook has been read without trouble, so this covers a failure of the save
    // itself, whose text reaches the user unchanged.
    m_repository.saveResult
        = core::fail(core::Failure::server(QStringLiteral("Failed to save data: disk I/O error")));
    EXPECT_EQ(run(leaseImport(path)).back(), QStringLiteral("error Failed to save data: disk I/O error"));
}

// Progress is current divided by total, held between 0 and 1: 5 of 3 gives 1.0 and 100 percent,
// and -1 of 4 gives 0.0. With a total of 0 there is no fraction to show, so progress has no value
// while percent is 0.
TEST(BackupInProgressState, ProgressAndPercent)
{
    struct Case {
        int current;
        int total;
        std::optional<double> progress;
        int percent;
    };
    for (const Case &c : {Case {0, 0, std::nullopt, 0}, Case {1, 3, 1.0 / 3.0, 33}, Case {5, 3, 1.0, 100},
             Case {1, 2, 0.5, 50}, Case {-1, 4, 0.0, 0}}) {
        const BackupInProgress state {QStringLiteral("x"), c.current, c.total};
        EXPECT_EQ(state.progress(), c.progress);
        EXPECT_EQ(state.percent(), c.percent);
    }
}

} // namespace

namespace {

// Saving the rows offers Cancel; it reaches the save, whose counts between chunks are shown, and a
// save stopped that way ends in success with what was written, announced like any import.
TEST_F(BackupBlocTest, ACancelWhileTheRowsAreSavedStopsTheSaveWithWhatItWrote)
{
    QTemporaryDir dir;
    // The prepared answer of a save that was stopped after 250 of 600 units. The fake does not
    // work this out from the cancel; the test checks how the controller presents it.
    ImportResult stopped;
    stopped.properties = 3;
    stopped.stopped = backup::ImportStopped {250, 600};
    m_repository.saveResult = stopped;
    m_repository.held = std::make_shared<bool>(true);
    m_bloc->add(leaseImport(leaseWorkbook(dir)));
    ASSERT_TRUE(waitUntil([&] { return !m_repository.saved.empty(); }));
    // Both functions must have been handed over before the test calls them in the store's place.
    ASSERT_TRUE(m_repository.lastControl.onProgress && m_repository.lastControl.cancelled);
    // Plays the report a store makes between two chunks. The counts are free to differ from the
    // two units in the workbook, because the controller shows what it is told.
    m_repository.lastControl.onProgress(
        {ImportStage::properties, QStringLiteral("Saving 600 units to database..."), 250, 600});
    ASSERT_TRUE(waitUntil([&] {
        const auto *p = std::get_if<BackupInProgress>(&m_bloc->state());
        return p && p->current == 250 && p->total == 600;
    }));
    EXPECT_TRUE(std::get<BackupInProgress>(m_bloc->state()).cancellable);
    // Asked before and after the cancel event, so the change to true below is known to come from
    // that event.
    EXPECT_FALSE(m_repository.lastControl.cancelled());
    m_bloc->add(CancelBackupRequested {});
    ASSERT_TRUE(waitUntil([&] { return m_repository.lastControl.cancelled(); }));
    *m_repository.held = false;
    // A stopped save ends as a success and not as cancelled, because the units already written
    // stay. The restore tests expect the opposite, since there a cancel leaves nothing behind.
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<BackupImportSuccess>(m_bloc->state()); }));
    EXPECT_EQ(
        std::get<BackupImportSuccess>(m_bloc->state()).result.stopped, (backup::ImportStopped {250, 600}));
    EXPECT_EQ(*m_batches, QStringList {QStringLiteral("backup-excel-import")});
}

} // namespace
