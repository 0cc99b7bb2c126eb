// Imports against the read model's real projection service: the owner's projections wait while an
// import writes and are rebuilt after it, an interrupted import is rebuilt later, and a workbook
// goes through the backup controller into the store and the read model once, however often it is
// imported.

#include "core/data_change_notifier.h"
#include "core/ethiopian_calendar_service.h"
#include "features/backup/data/backup_repository_impl.h"
#include "features/backup/data/pms_import_projection_work.h"
#include "features/backup/data/spreadsheet_import_reader.h"
#include "features/backup/domain/excel_import_form_state.h"
#include "features/backup/presentation/controllers/backup_bloc.h"
#include "features/backup/workbook_fixtures.h"
#include "lease/lease_fixture.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "store/models/payment.h"
#include "store/models/property.h"
#include "store/store_startup.h"
#include "support/event_loop.h"

using backup::ImportProgress;
using backup::ImportResult;

namespace {

// Runs each test on a real store, projection service and backup repository that the fixture builds
// together, with an in-memory session and a hand-driven clock beside them. A test sends an import
// through runBulkImport, importData or the controller, then reads the read model's tables with
// plain SQL to see what was queued, projected or still marked. importSite looks at the same counts
// from inside an import, so a test can compare the state during the write with the state after it.
// Tests that write outside an import call drainQueue themselves before they read the projections.
const QString importOwner = QStringLiteral("owner-1");

class ImportProjectionTest : public leasetest::LeaseStoreTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines below dereference the store it leaves in
        // m_store.
        LeaseStoreTest::SetUp();
        core::EthiopianCalendarService::setClock(&m_clock);
        m_service = std::make_unique<pms::PmsProjectionService>(*m_store);
        // Installation comes before the owner is made ready, and both finish before a test writes,
        // so the first write already meets an installed read model.
        runTask(m_service->ensureInstalled());
        runTask(m_service->ensureOwnerReady(importOwner));
        // The repository gets this object as a raw pointer and the object is built on the service,
        // so the three have to be taken down in the opposite order.
        m_work = std::make_unique<pms::PmsReadRepository>(*m_service);
        m_repository = std::make_unique<backup::BackupRepositoryImpl>(*m_store, m_session, m_work.get(),
            m_lock, m_clock, backup::BackupRepositorySettings {m_dir.filePath(QStringLiteral("Backups"))});
    }
    void TearDown() override
    {
        // Work still running would use the service and the store while they are being destroyed.
        // The check is an EXPECT, so the rest of the teardown still runs if the 30 seconds pass.
        EXPECT_TRUE(waitUntil([this] { return !m_service->hasRunningWork(); }, std::chrono::seconds(30)));
        drainEvents();
        // Users go before what they use: the repository points at m_work, m_work was built on the
        // service, and the service was built on the store that the base teardown handles last.
        m_repository.reset();
        m_work.reset();
        m_service.reset();
        // The calendar service holds a pointer to this fixture's clock, and a static setting
        // outlives the fixture, so it must be cleared before the clock goes.
        core::EthiopianCalendarService::setClock(nullptr);
        LeaseStoreTest::TearDown();
    }

    // Returns the first column of the first row. The argument is bound only when the SQL contains
    // a placeholder, and -1 means that there was no row, which a COUNT(*) of 0 can't be mistaken
    // for.
    qint64 count(const QString &sql, const QString &argument = importOwner)
    {
        core::Statement statement = m_store->database().prepare(sql);
        if (sql.contains(QLatin1Char('?')))
            statement.bind(1, argument);
        return statement.step() ? statement.columnInt64(0) : -1;
    }
    // The mark is a row in the metadata table whose key ends in the owner's id, here
    // "pending_import_projection:owner-1", so the marks of other owners are not counted.
    qint64 pendingMarks()
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM PmsReadMeta WHERE meta_key = ?"),
            QStringLiteral("pending_import_projection:") + importOwner);
    }
    qint64 projectedProperties()
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead WHERE owner_id = ?"));
    }
    qint64 queuedProjections()
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue WHERE owner_id = ?"));
    }
    qint64 ownedProperties()
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM Property WHERE user_id = ?"));
    }

    // Writes straight to the store, past the repository. The name is built from the id, so
    // "site-a" becomes "Site site-a", and both hierarchy fields get the same type.
    void writeSite(const QString &id)
    {
        store::Property site;
        site.propertyId = id;
        site.userId = importOwner;
        site.propertyName = QStringLiteral("Site ") + id;
        site.propertyType = site.serverHierarchyType = core::PropertyType::site;
        m_store->upsert(site);
    }

    // What the body saw once it had written, after the projection service tried a drain.
    struct SeenInside {
        // The -1 defaults are values no COUNT(*) gives, so a body that never ran fails the tests'
        // checks instead of looking like an empty queue.
        qint64 queued = -1;
        qint64 projected = -1;
        qint64 pending = -1;
    };

    // Runs one bulk import whose body writes a single site and records what it sees. With
    // bodyFails the body returns a failure after the write, so the site stays in the store without
    // a finished import. Without a progress list the reports are dropped.
    core::Result<ImportResult> importSite(
        const QString &id, SeenInside &seen, bool bodyFails, std::vector<ImportProgress> *progress = nullptr)
    {
        // The id and the flag are copied into the body, while seen stays a reference to the
        // caller's struct. That holds because runTask returns only when the import is over.
        backup::BackupRepositoryImpl::ImportBody body
            = [&, id, bodyFails]() -> QCoro::Task<core::Result<ImportResult>> {
            writeSite(id);
            // The drain is asked for on purpose. Without it, a count of zero projected rows might
            // only mean that nobody had tried to project yet.
            co_await m_service->drainQueue();
            // The counts are read in the order of the struct's fields: queued, projected, pending.
            seen = {queuedProjections(), projectedProperties(), pendingMarks()};
            if (bodyFails)
                co_return core::fail(core::Failure::server(QStringLiteral("Failed to save data: disk full")));
            co_return ImportResult {1, 0, 0, 0, 0, 0, std::nullopt};
        };
        backup::ImportProgressReceiver onProgress = [progress](const ImportProgress &p) {
            if (progress)
                progress->push_back(p);
        };
        return runTask(m_repository->runBulkImport(std::move(body), std::move(onProgress)));
    }

    // Declared ahead of the repository that is given it, so it is also destroyed later.
    core::AsyncLock m_lock;
    std::unique_ptr<pms::PmsProjectionService> m_service;
    std::unique_ptr<pms::PmsReadRepository> m_work;
    std::unique_ptr<backup::BackupRepositoryImpl> m_repository;
};

TEST_F(ImportProjectionTest, ProjectionsWaitForTheImportAndCatchUpAfterIt)
{
    SeenInside seen;
    std::vector<ImportProgress> progress;
    const core::Result<ImportResult> result = importSite(QStringLiteral("site-a"), seen, false, &progress);
    ASSERT_TRUE(result.has_value()) << result.error().customErrorMessage.toStdString();

    // Only "more than none" is asked for, as one property write may queue several entries.
    // Together with zero projected rows it shows that the drain inside the body left the queued
    // work alone.
    EXPECT_GT(seen.queued, 0) << "the owner's projection work waits while the import writes";
    EXPECT_EQ(seen.projected, 0);
    EXPECT_EQ(seen.pending, 1) << "an interrupted import is marked for a rebuild";

    // The test calls no drain between the import and these checks, so the catching up must have
    // been done by the time runBulkImport returned.
    EXPECT_EQ(projectedProperties(), 1);
    EXPECT_EQ(queuedProjections(), 0);
    EXPECT_EQ(pendingMarks(), 0);
    QStringList messages;
    for (const ImportProgress &p : progress) {
        EXPECT_EQ(p.stage, backup::ImportStage::finalizing);
        // Each report is flattened to text such as "Indexing imported properties… 0/1", so that
        // one list comparison checks wording, counts, number and order of the reports together.
        messages << QStringLiteral("%1 %2/%3").arg(p.message).arg(p.current).arg(p.total);
    }
    EXPECT_EQ(messages,
        (QStringList {QStringLiteral("Preparing imported properties… 0/0"),
            QStringLiteral("Indexing imported properties… 0/0"),
            QStringLiteral("Indexing imported properties… 0/1"),
            QStringLiteral("Preparing summaries and reminders… 1/1"),
            QStringLiteral("Preparing property totals… 0/0"),
            QStringLiteral("Preparing rent reminders… 0/0")}));

    // After the import the owner's projections follow every write again.
    writeSite(QStringLiteral("site-b"));
    // The drain is repeated on each try until both site-a and site-b are projected, and the
    // assertion fails if waitUntil gives up first.
    ASSERT_TRUE(waitUntil([&] {
        runTask(m_service->drainQueue());
        return projectedProperties() == 2;
    }));
}

TEST_F(ImportProjectionTest, AFailedImportKeepsItsMarkAndIsRebuiltWhenTheOwnerIsNextReady)
{
    SeenInside seen;
    const core::Result<ImportResult> result = importSite(QStringLiteral("site-a"), seen, true);
    ASSERT_FALSE(result.has_value());
    // The body's own error text must reach the caller unchanged.
    EXPECT_EQ(result.error().customErrorMessage, QStringLiteral("Failed to save data: disk full"));
    // The body wrote its site before it failed, so the store now holds a record the read model
    // lacks. The remaining mark is what tells a later start about that gap.
    EXPECT_EQ(pendingMarks(), 1);
    EXPECT_EQ(projectedProperties(), 0);

    // No drain is called here: making the owner ready is enough to find the mark, project the one
    // site and clear the mark.
    runTask(m_service->ensureOwnerReady(importOwner));
    EXPECT_EQ(projectedProperties(), 1);
    EXPECT_EQ(pendingMarks(), 0);
}

TEST_F(ImportProjectionTest, TheReadinessWaitFollowsTheSignedInUser)
{
    std::vector<ImportProgress> progress;
    backup::ImportProgressReceiver onProgress = [&](const ImportProgress &p) { progress.push_back(p); };
    // With a signed-in user and nothing left to rebuild, the wait succeeds and still reports once,
    // so the user sees a message even when there is little to do.
    EXPECT_TRUE(runTask(backup::ensureImportedDataReady(*m_service, m_session, onProgress)).has_value());
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress.front().message, QStringLiteral("Indexing imported properties…"));

    // The session is read at the time of the call. With nobody signed in there is no owner to wait
    // for, and the same call ends in a failure with a message of its own.
    m_session.updateUser(std::nullopt);
    const core::Result<void> ended
        = runTask(backup::ensureImportedDataReady(*m_service, m_session, onProgress));
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error().customErrorMessage, QStringLiteral("Import session ended"));
}

// A merge and a replace write their chunks without the store's triggers (a replace its clear too):
// the summaries and the read model they leave are those the triggers and the drain make of the
// same records, and the triggers are on again after them.
TEST_F(ImportProjectionTest, ARestoreLeavesTheSummariesAndReadRowsTheTriggersMakeOfItsRecords)
{
    store::runStartupRepairs(*m_store);
    // The id doubles as the name, which keeps the rows short. A parent has to be given for
    // everything below a site.
    const auto write
        = [this](const QString &id, core::PropertyType type, const std::optional<QString> &parent) {
              store::Property property;
              property.propertyId = id;
              property.userId = importOwner;
              property.propertyName = id;
              property.propertyType = property.serverHierarchyType = type;
              property.parentId = parent;
              m_store->upsert(property);
          };
    // The tree is site s, building b, floor f and rooms r1 and r2, with t as a second site that
    // has no children: six records in all. Parents are written before their children.
    write(QStringLiteral("s"), core::PropertyType::site, std::nullopt);
    write(QStringLiteral("b"), core::PropertyType::building, QStringLiteral("s"));
    write(QStringLiteral("f"), core::PropertyType::floor, QStringLiteral("b"));
    for (const char *room : {"r1", "r2"})
        write(QString::fromLatin1(room), core::PropertyType::room, QStringLiteral("f"));
    write(QStringLiteral("t"), core::PropertyType::site, std::nullopt);
    // The rows to compare are read only once the queue is empty, otherwise the expected list could
    // be taken halfway through the projection.
    ASSERT_TRUE(waitUntil([&] {
        runTask(m_service->drainQueue());
        return queuedProjections() == 0;
    }));
    // Turns five derived tables into one list of texts, a row's cells joined by "|". Queries that
    // can give several rows are ordered, so two equal states give equal lists whatever order the
    // rows were written in.
    const auto derived = [this] {
        QStringList rows;
        for (const char *sql :
            // A count the triggers never raised is missing where the rebuild writes 0.
            {"SELECT property_id, COALESCE(json_extract(property_counts, '$.buildings'), 0), "
             "COALESCE(json_extract(property_counts, '$.floors'), 0), "
             "COALESCE(json_extract(property_counts, '$.rooms'), 0) "
             "FROM SummaryCount WHERE user_id = ?1 ORDER BY property_id",
                "SELECT total_sites, total_buildings, total_floors, total_rooms FROM SummaryCountTotal "
                "WHERE user_id = ?1",
                "SELECT property_id, parent_id, property_type, hierarchy_ids FROM PmsPropertyRead "
                "WHERE owner_id = ?1 ORDER BY property_id",
                "SELECT property_id, descendant_buildings, descendant_floors, descendant_rooms "
                "FROM PmsPropertyRollup WHERE owner_id = ?1 ORDER BY property_id",
                "SELECT ancestor_id, descendant_id, depth FROM PmsPropertyClosure WHERE owner_id = ?1 "
                "ORDER BY ancestor_id, descendant_id"}) {
            core::Statement read = m_store->database().prepare(QString::fromLatin1(sql));
            // Every query numbers its placeholder as ?1 and takes the owner there, so one bind
            // fits all five.
            read.bind(1, importOwner);
            while (read.step()) {
                QStringList cells;
                for (int i = 0; i < read.columnCount(); ++i)
                    cells << read.columnText(i);
                rows << cells.join(QLatin1Char('|'));
            }
        }
        return rows;
    };
    const QStringList expected = derived();
    // Keeps the later comparisons from passing on empty lists. The terms are six summary rows, one
    // total, six read rows and six rollups; the closure rows come on top, hence "at least".
    ASSERT_GE(expected.size(), 6 + 1 + 6 + 6);
    // The file is written once, from the six-record state, and both rounds below restore that same
    // file.
    const core::Result<QString> path = runTask(m_repository->exportAllData());
    ASSERT_TRUE(path.has_value());

    // The merge goes first, because the replace round builds on the records that the merge has put
    // back.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "merge");
        if (replace) {
            // Records the backup lacks, with all that was made of them: the replace deletes them.
            write(QStringLiteral("x"), core::PropertyType::site, std::nullopt);
            write(QStringLiteral("xb"), core::PropertyType::building, QStringLiteral("x"));
            write(QStringLiteral("xr"), core::PropertyType::room, QStringLiteral("xb"));
            write(QStringLiteral("r3"), core::PropertyType::room, QStringLiteral("f"));
            ASSERT_TRUE(waitUntil([&] {
                runTask(m_service->drainQueue());
                return queuedProjections() == 0;
            }));
            // Shows that the four extra records did reach the derived rows. Without that, finding
            // the expected rows after the replace would not prove that anything was cleaned up.
            ASSERT_NE(derived(), expected);
        } else {
            // As on another device: the records and all that was made of them gone.
            m_store->database().exec(QStringLiteral(
                "DELETE FROM Property; DELETE FROM SummaryCount; DELETE FROM SummaryCountTotal; "
                "DELETE FROM PmsPropertyRead; DELETE FROM PmsPropertyRollup; DELETE FROM PmsPropertyClosure; "
                "DELETE FROM PmsProjectionQueue;"));
        }
        backup::ImportOptions options;
        options.replaceExisting = replace;
        const core::Result<ImportResult> restored = runTask(m_repository->importData(*path, {}, options));
        ASSERT_TRUE(restored.has_value()) << restored.error().customErrorMessage.toStdString();
        // Six is the number of records in the file in both rounds; the four extra records that the
        // replace deletes don't enter into it.
        EXPECT_EQ(restored->properties, 6);
        EXPECT_EQ(derived(), expected);
        // The restore must leave finished rows behind, not work for a later drain.
        EXPECT_EQ(queuedProjections(), 0);
    }

    ASSERT_TRUE(m_store->database().triggersEnabled());
    // The replace removed r3, so writing it again is a real insert and takes floor f from two
    // rooms to three.
    write(QStringLiteral("r3"), core::PropertyType::room, QStringLiteral("f"));
    EXPECT_EQ(count(QStringLiteral("SELECT json_extract(property_counts, '$.rooms') FROM SummaryCount "
                                   "WHERE property_id = ?"),
                  QStringLiteral("f")),
        3);
    // No drain follows the write, so the queued entry is still there to be seen. It proves that
    // the read model's triggers are on again, as the count of 3 does for the summaries.
    EXPECT_GT(queuedProjections(), 0);
}

// The workbook as the import sheet maps it: auto-mapped lease columns and a payments sheet.
backup::ProcessBulkImportRequested mappedImport(
    const backup::BackupExcelAnalyzed &analyzed, const QString &path)
{
    // Fills the form step by step and lets it build the request. Only the three payment columns
    // are mapped by hand, to headings that differ from the field names, such as "Paid On" for
    // paymentDate.
    backup::ExcelImportFormState form;
    form.setSelectedFilePath(path);
    form.mainWorkbookAnalyzed({analyzed.sheetNames, analyzed.sheetColumns});
    form.selectPaymentSheet(QStringLiteral("Payments"));
    form.setPaymentMapping(QStringLiteral("tenantName"), QStringLiteral("Tenant"));
    form.setPaymentMapping(QStringLiteral("paymentDate"), QStringLiteral("Paid On"));
    form.setPaymentMapping(QStringLiteral("paidAmount"), QStringLiteral("Amount"));
    form.setSiteName(QStringLiteral("Bole"));
    form.setBuildingName(QStringLiteral("Sunrise"));
    // Checked before the request is built, so a wrong site or building name shows up here and not
    // as a failed import further on.
    EXPECT_EQ(form.placementError(), std::nullopt);
    return form.buildRequest();
}

// Analyses a workbook, imports it, then sends the identical request again. The second run must
// succeed, add no payment and leave the rows of the store's tables exactly as they were.
TEST_F(ImportProjectionTest, AWorkbookIsImportedThroughTheControllerOnceHoweverOftenItIsRun)
{
    const QString path
        = backuptest::writeXlsx(m_dir, QStringLiteral("portfolio.xlsx"), [](lxw_workbook *book) {
              // The rows mix what real sheets mix: a rent with a thousands separator, payment
              // cycles of 1 and 3, and two rows without a tenant, which give the third room and a
              // floor.
              backuptest::writeStrings(workbook_add_worksheet(book, "Units"),
                  {{"Room/Unit Name", "Tenant Name", "Lease Start Date", "Rent Price", "Lease End Date",
                       "Payment Cycle"},
                      {"101", "Abebe Kebede", "2024-01-01", "5,000", "2024-12-31", "1"},
                      {"102", "Sara Tesfaye", "2024-03-01", "4000", "2025-02-28", "3"},
                      {"G1", "", "", "", "", ""}, {"2nd Floor", "", "", "", "", ""}});
              // The second payment names "abebe kebede " in lower case with a trailing space. It
              // still has to find its tenant, or the import would not reach three payments.
              backuptest::writeStrings(workbook_add_worksheet(book, "Payments"),
                  {{"Tenant", "Paid On", "Amount"}, {"Abebe Kebede", "2024-02-01", "5000"},
                      {"abebe kebede ", "2024-03-01", "5000"}, {"Sara Tesfaye", "2024-06-01", "12000"}});
          });

    // The controller's dependencies are raw pointers to these locals, so they are declared before
    // the bloc and outlive it.
    core::DataChangeNotifier notifier;
    backup::ExportBackupUseCase exportBackup(*m_repository);
    backup::ImportBackupUseCase importBackup(*m_repository);
    backup::SpreadsheetImportReader spreadsheets;
    backup::BackupBloc::Dependencies deps;
    deps.repository = m_repository.get();
    deps.exportBackup = &exportBackup;
    deps.importBackup = &importBackup;
    deps.spreadsheets = &spreadsheets;
    deps.notifier = &notifier;
    deps.ensureImportedDataReady = [this](backup::ImportProgressReceiver onProgress) {
        return backup::ensureImportedDataReady(*m_service, m_session, std::move(onProgress));
    };
    // No window draws here, so the wait for the next frame ends at once.
    deps.nextFrame = []() -> QCoro::Task<> { co_return; };
    deps.clock = &m_clock;
    backup::BackupBloc bloc(std::move(deps));
    // Sends one event, drives the controller until it is idle and returns the state it ended in,
    // which lets the test below read as a plain sequence of steps.
    const auto run = [&](backup::BackupEvent event) {
        bloc.add(std::move(event));
        // The progress frames wait on the fake clock.
        EXPECT_TRUE(waitUntil([&] {
            m_clock.advance(std::chrono::milliseconds(16));
            return bloc.isIdle();
        }));
        // Whatever is still queued in the event loop is delivered before the state is read.
        drainEvents();
        return bloc.state();
    };

    const backup::BackupState analyzed = run(backup::AnalyzeExcelRequested {path});
    ASSERT_TRUE(std::holds_alternative<backup::BackupExcelAnalyzed>(analyzed));
    const backup::ProcessBulkImportRequested request
        = mappedImport(std::get<backup::BackupExcelAnalyzed>(analyzed), path);

    const backup::BackupState first = run(request);
    const auto *imported = std::get_if<backup::BackupImportSuccess>(&first);
    // The error text is read only when the check fails, so a failed import shows its own reason in
    // the test output.
    ASSERT_NE(imported, nullptr) << std::get<backup::BackupError>(first).message.toStdString();
    EXPECT_EQ(imported->result.message,
        QStringLiteral(
            "Successfully created site \"Bole\" with building \"Sunrise\" with 3 rooms and 1 floors "
            "auto-distributed with 3 payments."));
    // Site, building, ground, first and second floors, three rooms.
    EXPECT_EQ(ownedProperties(), 8);
    EXPECT_EQ(projectedProperties(), 8) << "the read model holds every imported property";
    EXPECT_EQ(queuedProjections(), 0);
    EXPECT_EQ(pendingMarks(), 0);
    EXPECT_EQ(m_store->get<store::Payment>().size(), 3u);

    // Snapshots the rows of each table except those whose name starts with "main.Pms". The read
    // model's tables are checked by their property count after the second run instead.
    const auto storeTables = [this] {
        std::map<QString, QStringList> tables = allTables();
        std::erase_if(
            tables, [](const auto &entry) { return entry.first.startsWith(QStringLiteral("main.Pms")); });
        return tables;
    };
    // Taken after the first import has settled, so any difference later comes from the second one.
    const std::map<QString, QStringList> before = storeTables();
    const backup::BackupState second = run(request);
    ASSERT_TRUE(std::holds_alternative<backup::BackupImportSuccess>(second));
    EXPECT_EQ(std::get<backup::BackupImportSuccess>(second).result.payments, 0)
        << "no payment is added twice";
    // Comparing table by table names the table that changed, where one comparison of the whole map
    // would only say that something did.
    const std::map<QString, QStringList> after = storeTables();
    for (const auto &[table, rows] : before)
        EXPECT_EQ(after.at(table), rows) << table.toStdString();
    EXPECT_EQ(projectedProperties(), 8);
}

} // namespace
