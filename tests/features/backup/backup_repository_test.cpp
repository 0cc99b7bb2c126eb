// Export and restore of a workspace against a real store: the backup file, merge and replace, the
// all-or-nothing restore with its queued requests, who may restore what, and the import runner.

#include "core/held_transaction.h"
#include "core/sqlite_error.h"
#include "features/backup/data/backup_data_model.h"
#include "features/backup/data/backup_repository_impl.h"
#include "features/backup/data/backup_restore_writer.h"
#include "features/backup/domain/backup_use_cases.h"
#include "lease/lease_fixture.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property.h"
#include "store/models/property_log.h"
#include "store/models/tenant.h"
#include "support/event_loop.h"
#include "support/held_writes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using backup::ImportOptions;
using backup::ImportProgress;
using backup::ImportResult;

namespace {

// The account the session starts with: exports and restores below run as this landlord without
// signing in first, and a test that signs in someone else and goes on has to sign this one in
// again.
const QString ownerId = QStringLiteral("owner-1");

// Records what the runner asks of the read model; fails where told.
class RecordingProjections final : public backup::ImportProjectionWork {
public:
    // Stands in for the service that holds back an owner's projection work. The "resume" entry is
    // written only if the job returns: an exception from the job leaves through the co_await, so a
    // failed rebuild ends the log at "rebuild", which the rebuild-failure test relies on.
    QCoro::Task<> withOwnerWorkPaused(QString owner, std::function<QCoro::Task<>()> job) override
    {
        calls << QStringLiteral("pause ") + owner;
        // The hook runs after the pause and before the job, the moment at which a waiting import
        // could find another user signed in. An empty function means no hook.
        if (beforeJob)
            co_await beforeJob();
        co_await job();
        calls << QStringLiteral("resume ") + owner;
    }
    // Only the call is recorded. Its place in the log matters: the mark has to be set before the
    // rebuild starts, so that an import whose rebuild does not finish is still marked.
    QCoro::Task<> markImportPending(QString owner) override
    {
        calls << QStringLiteral("pending ") + owner;
        co_return;
    }
    // Plays a fixed script of three stages and the counts 0/2 and 2/2, independent of what was
    // imported. The closing lines of the progress list in the replace test come from this script,
    // so a change here changes that list too.
    QCoro::Task<> rebuildOwnerAfterImport(QString owner, std::function<void(int, int)> onProgress,
        std::function<void(const QString &)> onStage) override
    {
        calls << QStringLiteral("rebuild ") + owner;
        // The text thrown here has to reappear inside the failure the runner returns; the
        // rebuild-failure test compares the whole message.
        if (failRebuild)
            throw std::runtime_error("projection table locked");
        onStage(QStringLiteral("properties"));
        onProgress(0, 2);
        onProgress(2, 2);
        onStage(QStringLiteral("rollups"));
        onStage(QStringLiteral("reminders"));
        co_return;
    }

    // One entry per call, the verb followed by the owner, in the order the calls were made. Tests
    // compare the whole list or look for a single entry, so the wording is part of the checks.
    QStringList calls;
    bool failRebuild = false;
    std::function<QCoro::Task<>()> beforeJob;
};

// Runs the repository against the lease fixture's real store, session, clock and temporary
// directory, with only the projections replaced. The helpers come in pairs: seedWorkspace fills
// the store and ownedRecords reads it back as text, exported writes a file and restore reads it
// in, failWriteNumber injects a failure and dropInjectedFaults takes it away again.
class BackupRepositoryTest : public leasetest::LeaseStoreTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the next statement dereferences the store and uses
        // the directory that its set-up provides.
        LeaseStoreTest::SetUp();
        m_repository = std::make_unique<backup::BackupRepositoryImpl>(*m_store, m_session, &m_projections,
            m_lock, m_clock, backup::BackupRepositorySettings {m_dir.filePath(QStringLiteral("Backups"))});
    }

    // A site with rooms, a lease with a payment and a log, all of the owner.
    void seedWorkspace(const QString &owner, const QString &prefix, int rooms = 2)
    {
        // Ids are the prefix plus the kind, so "a-" and "x-" give workspaces that do not collide.
        // A call stores rooms + 6 records: the site, the rooms, and one tenant, contract,
        // agreement, payment and log. The default of 2 rooms gives 8, and 1200 rooms give 1206;
        // the totals expected in the tests follow from this sum.
        store::Property site;
        site.propertyId = prefix + QStringLiteral("site");
        site.userId = owner;
        site.propertyName = QStringLiteral("Site ") + prefix;
        site.propertyType = site.serverHierarchyType = core::PropertyType::site;
        m_store->upsert(site);
        // With rooms = 0 the loop adds nothing, yet the tenant and the contract below still name
        // "room-0". The store takes such a dangling reference, and the merge test uses it for its
        // extra records.
        for (int i = 0; i < rooms; ++i) {
            store::Property room;
            room.propertyId = prefix + QStringLiteral("room-%1").arg(i);
            room.parentId = site.propertyId;
            room.userId = owner;
            room.propertyName = QStringLiteral("Room %1").arg(i);
            // A different fractional area for each room (20.5, 21.5, …) shows up in ownedRecords,
            // so a backup that rounded numbers or mixed up rooms would be noticed.
            room.propertyArea = 20.5 + i;
            room.propertyType = room.serverHierarchyType = core::PropertyType::room;
            m_store->upsert(room);
        }
        store::Tenant tenant;
        tenant.tenantId = prefix + QStringLiteral("tenant");
        tenant.userId = owner;
        // Text outside ASCII, compared again after a restore, so the file has to carry the name
        // through its encoding unchanged.
        tenant.tenantFirstName = QStringLiteral("አበበ");
        tenant.propertyId = prefix + QStringLiteral("room-0");
        m_store->upsert(tenant);
        store::Contract contract;
        contract.contractId = prefix + QStringLiteral("contract");
        contract.userId = owner;
        contract.tenantId = tenant.tenantId;
        contract.propertyId = tenant.propertyId;
        contract.propertyType = contract.serverHierarchyType = core::PropertyType::room;
        contract.contractStartDate = core::DateTime::local(2025, 1, 1);
        contract.contractEndDate = core::DateTime::local(2025, 12, 31);
        m_store->upsert(contract);
        store::Agreement agreement;
        agreement.agreementId = prefix + QStringLiteral("agreement");
        agreement.contractId = contract.contractId;
        agreement.userId = owner;
        agreement.paymentCycle = 1;
        agreement.rentPrice = 5000.0;
        m_store->upsert(agreement);
        store::Payment payment;
        payment.paymentId = prefix + QStringLiteral("payment");
        payment.agreementId = agreement.agreementId;
        payment.userId = owner;
        payment.paidAmount = 5000.0;
        payment.actualPayedDate = core::DateTime::local(2025, 2, 1);
        m_store->upsert(payment);
        store::PropertyLog log;
        log.logId = prefix + QStringLiteral("log");
        log.propertyId = site.propertyId;
        log.userId = owner;
        log.logType = QStringLiteral("expense");
        log.title = QStringLiteral("Paint");
        log.amount = 120.5;
        log.createdAt = core::DateTime::local(2025, 2, 3);
        m_store->upsert(log);
    }

    // The owner's records, each as "table:id:content" without keys and time stamps.
    QStringList ownedRecords(const QString &owner)
    {
        // Turns the workspace into comparable text. Room 1 of "a-" becomes "property:a-room-1:Room
        // 1:a-site:21.5", and its site, with no parent and no area, "property:a-site:Site a-::0".
        // Local keys and update times stay out because a restore may change them without changing
        // the content.
        QStringList records;
        const auto where = store::StoreQuery::where(QStringLiteral("userId"), owner);
        for (store::Property row : m_store->get<store::Property>(where)) {
            row.primaryKey.reset();
            row.updatedAt.reset();
            records << QStringLiteral("property:%1:%2:%3:%4")
                           .arg(*row.propertyId, row.propertyName, row.parentId.value_or(QString()))
                           .arg(row.propertyArea.value_or(0));
        }
        for (const store::Tenant &row : m_store->get<store::Tenant>(where))
            records << QStringLiteral("tenant:%1:%2").arg(*row.tenantId, row.tenantFirstName);
        for (const store::Contract &row : m_store->get<store::Contract>(where))
            records << QStringLiteral("contract:%1:%2:%3")
                           .arg(*row.contractId, *row.tenantId, row.contractStartDate->toIso8601String());
        for (const store::Agreement &row : m_store->get<store::Agreement>(where))
            records << QStringLiteral("agreement:%1:%2").arg(*row.agreementId).arg(row.rentPrice.value_or(0));
        for (const store::Payment &row : m_store->get<store::Payment>(where))
            records << QStringLiteral("payment:%1:%2").arg(*row.paymentId).arg(row.paidAmount.value_or(0));
        for (const store::PropertyLog &row : m_store->get<store::PropertyLog>(where))
            records << QStringLiteral("log:%1:%2").arg(*row.logId, row.title.value_or(QString()));
        // Rows come back in storage order, which a restore that deletes and inserts again can
        // change; sorting makes two lists equal when they hold the same records.
        records.sort();
        return records;
    }

    // The queued requests as "METHOD path?query".
    QStringList queued()
    {
        // The query is fully decoded, so an id can be searched for as plain text whatever
        // characters the stored URL had to escape.
        QStringList requests;
        for (const store::HttpJobRow &row : m_store->queue().rows()) {
            const QUrl url(row.url);
            requests << row.requestMethod.toUpper() + QLatin1Char(' ') + url.path() + QLatin1Char('?')
                    + url.query(QUrl::FullyDecoded);
        }
        return requests;
    }
    // Counts requests, not occurrences, and matches the id as a substring: in a large workspace
    // "a-room-1" would also match "a-room-10". Pass an id that is not the beginning of another
    // one, as "x-room-699" is the last of 700 rooms.
    int queuedWith(const QString &method, const QString &id)
    {
        int count = 0;
        for (const QString &request : queued())
            count += request.startsWith(method + QLatin1Char(' '))
                && request.contains(QStringLiteral("eq.") + id);
        return count;
    }

    // A failed export is recorded as a test failure and gives an empty path, so the caller carries
    // on and fails again at its next step. The error is read only when the expectation fails,
    // which is when the result holds one.
    QString exported()
    {
        const core::Result<QString> path = runTask(m_repository->exportAllData());
        EXPECT_TRUE(path.has_value()) << path.error().customErrorMessage.toStdString();
        return path.value_or(QString());
    }

    // Goes through the use case, as a user's restore would, and waits for the end. Without options
    // it merges; ImportOptions {true, false} replaces, and {false, true} merges a backup of
    // another account after confirmation. The use case and the progress vector need to live only
    // until runTask returns.
    core::Result<ImportResult> restore(
        const QString &path, ImportOptions options = {}, std::vector<ImportProgress> *progress = nullptr)
    {
        backup::ImportBackupUseCase useCase(*m_repository);
        return runTask(useCase.call(path, options, [progress](const ImportProgress &p) {
            // The callback is passed in either case; without a vector the reports are simply
            // dropped.
            if (progress)
                progress->push_back(p);
        }));
    }

    // Writes the backup text after changing its header; the checksum is left out.
    QString rewritten(const QString &path, const std::function<void(core::OrderedJson &)> &change)
    {
        // The ordered JSON type keeps the members in file order, so apart from the change and the
        // dropped checksum the text stays the same. The target name is fixed: a second call in one
        // test overwrites the first file.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        core::OrderedJson json = core::OrderedJson::parse(file.readAll().toStdString());
        // The stored checksum belongs to the old text. Left in, the changed file would be refused
        // as corrupted before the check under test is reached; a file without one is accepted.
        json.erase("checksum");
        change(json);
        const QString target = m_dir.filePath(QStringLiteral("changed.json"));
        QFile out(target);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(json.dump()));
        return target;
    }

    // Removes every temporary trigger of the connection, whatever its name, and so ends a failure
    // set up by failWriteNumber. It must run before the next restore that is meant to succeed.
    void dropInjectedFaults()
    {
        // Names are collected first and dropped afterwards, because SQLite refuses to drop a
        // trigger while a query on the same connection is still being stepped.
        QStringList triggers;
        core::Statement list = m_store->database().prepare(
            QStringLiteral("SELECT name FROM sqlite_temp_master WHERE type = 'trigger'"));
        while (list.step())
            triggers << list.columnText(0);
        for (const QString &name : triggers)
            m_store->database().exec(QStringLiteral("DROP TRIGGER temp.\"%1\"").arg(name));
    }

    // Watches the commit of a replace: armed when the last chunk is reported, it waits inside
    // that COMMIT (at most ten seconds) for the event loop to turn, then lets it go ahead or vetoes
    // it. A zero timer stands for the painting.
    struct CommitWatch {
        // The flags are atomic because the hook waits on the thread that commits while a timer on
        // the event loop's thread counts the ticks. `allow` is a plain bool and has to be set
        // before the watch is armed.
        std::atomic<bool> armed {false};
        std::atomic<int> ticks {0};
        std::atomic<bool> turned {false};
        bool allow = true;
    };
    // The hook keeps a reference to the watch, so it has to be cleared with setCommitHook({})
    // before the watch goes out of scope.
    void watchCommits(CommitWatch &watch)
    {
        m_store->database().setCommitHook([&watch] {
            // exchange reads and clears the flag in one step: commits before the arming pass at
            // once, and only the first one after it is held up.
            if (!watch.armed.exchange(false))
                return true;
            // If the commit ran on the event loop's own thread, no tick could arrive during the
            // wait. The deadline then turns what would be a hang into `turned` being false, and
            // the test fails on that.
            const int before = watch.ticks;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (watch.ticks == before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            watch.turned = watch.ticks != before;
            // True lets SQLite finish the commit; false makes it roll the transaction back, which
            // is how a failure at the very last step is produced.
            return watch.allow;
        });
    }

    // Declared before the repository that is built with them, so that they are destroyed after it.
    core::AsyncLock m_lock;
    RecordingProjections m_projections;
    std::unique_ptr<backup::BackupRepositoryImpl> m_repository;
};

// Two workspaces share the store and only the signed-in owner's 8 records may reach the file. The
// test also pins the file's format: its name, its compact form and the order of its members.
TEST_F(BackupRepositoryTest, ExportWritesTheWorkspaceToAVerifiedCompactFile)
{
    seedWorkspace(ownerId, QStringLiteral("a-"));
    seedWorkspace(QStringLiteral("other"), QStringLiteral("b-"));
    // The odd 250 milliseconds show that the file name carries the full millisecond count: for
    // this time the name ends in "_1741597200250.json". A name cut to whole seconds would not
    // match.
    m_clock.setNow(core::DateTime::utc(2025, 3, 10, 9, 0, 0, 250));
    const QString path = exported();
    EXPECT_EQ(QFileInfo(path).fileName(),
        QStringLiteral("tavenor_backup_owner-1_%1.json").arg(m_clock.now().millisecondsSinceEpoch()));
    EXPECT_EQ(QFileInfo(path).dir().dirName(), QStringLiteral("Backups"));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.endsWith('\n'));
    const backup::BackupDecodeResult decoded = backup::decodeAndValidateBackup(text);
    ASSERT_TRUE(decoded.backup.has_value()) << decoded.error.value_or(QString()).toStdString();
    EXPECT_EQ(decoded.backup->userId, ownerId);
    EXPECT_EQ(decoded.backup->totalRecords(), 8)
        << "site, two rooms, tenant, contract, agreement, payment, log";
    // Parsing the text and dumping it without indentation must give back the same bytes, so a
    // single extra space or a differently written number fails here.
    EXPECT_EQ(QByteArray::fromStdString(core::OrderedJson::parse(text.toStdString()).dump()), text)
        << "compact form";
    const core::OrderedJson json = core::OrderedJson::parse(text.toStdString());
    std::vector<std::string> members;
    for (const auto &[key, value] : json.items())
        members.push_back(key);
    // The order is compared, not just the set of names: the ordered JSON type yields members as
    // they stand in the file, with the six record lists between "updated_at" and "total_records".
    EXPECT_EQ(members,
        (std::vector<std::string> {"id", "user_id", "version", "exported_at", "file_path", "checksum",
            "updated_at", "properties", "tenants", "contracts", "agreements", "payments", "property_logs",
            "total_records"}));
    EXPECT_EQ(json["exported_at"], backup::backupDateTimeText(m_clock.now()).toStdString());

    // Each character that does not belong in a file name becomes an underscore: "../" turns into
    // three, which follow the separator and make four in a row. An id can therefore not lead out
    // of the backup folder.
    EXPECT_EQ(backup::backupFileName(QStringLiteral("../we ird/id"), 5),
        QStringLiteral("tavenor_backup____we_ird_id_5.json"));
}

// The export reads, maps and writes off the event loop's thread, from one snapshot: a write still
// open on the store's connection (here one that removes the site) is not in the file.
TEST_F(BackupRepositoryTest, AnExportGivesWayToTheEventLoopAndReadsOneSnapshot)
{
    // 3000 rooms make 3006 records, enough work for the event loop to turn while the export runs.
    seedWorkspace(ownerId, QStringLiteral("a-"), 3000);
    const QStringList original = ownedRecords(ownerId);

    const EventLoopTurns turns;
    core::Database &db = m_store->database();
    // The site is deleted in a transaction that stays open during the export. An export that read
    // through this same connection would see the deletion and write 3005 records; 3006 shows that
    // it read the last committed state.
    db.exec(QStringLiteral("BEGIN"));
    db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = 'a-site'")
                .arg(core::quotedSqlIdentifier(store::localAdapterFor<store::Property>().localTableName()),
                    core::quotedSqlIdentifier(QStringLiteral("property_id"))));
    // Guards the test itself: if the table or column name no longer matched, nothing would be
    // deleted and the count below would prove nothing.
    ASSERT_EQ(db.changes(), 1);
    const QString path = exported();
    // Brings the site back before the store is used again; the restore below needs a connection
    // without an open transaction.
    db.exec(QStringLiteral("ROLLBACK"));
    EXPECT_GT(turns.count(), 0) << "the event loop turned during the export";

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const backup::BackupDecodeResult decoded = backup::decodeAndValidateBackup(file.readAll());
    ASSERT_TRUE(decoded.backup.has_value()) << decoded.error.value_or(QString()).toStdString();
    EXPECT_EQ(decoded.backup->totalRecords(), 3006) << "the site read with its rooms";

    // Nine records that the backup lacks, which the replace has to clear for the workspace to
    // equal the original list again.
    seedWorkspace(ownerId, QStringLiteral("x-"), 3);
    const core::Result<ImportResult> restored = restore(path, ImportOptions {true, false});
    ASSERT_TRUE(restored.has_value()) << restored.error().customErrorMessage.toStdString();
    EXPECT_EQ(ownedRecords(ownerId), original);
}

// The file is exported while the owner is still signed in, so the later restore gets a valid
// backup and can only be refused for the missing user. No rebuild may have been asked for either.
TEST_F(BackupRepositoryTest, NobodySignedInGetsNoExportAndNoImport)
{
    seedWorkspace(ownerId, QStringLiteral("a-"));
    const QString path = exported();
    m_session.updateUser(std::nullopt);
    const auto failed1 = runTask(m_repository->exportAllData());
    ASSERT_FALSE(failed1.has_value());
    EXPECT_EQ(failed1.error().customErrorMessage, QStringLiteral("User not authenticated"));
    const auto failed2 = restore(path);
    ASSERT_FALSE(failed2.has_value());
    EXPECT_EQ(failed2.error().customErrorMessage, QStringLiteral("User not authenticated"));
    EXPECT_FALSE(m_projections.calls.contains(QStringLiteral("rebuild owner-1")));
}

TEST_F(BackupRepositoryTest, ReplaceRestoresExactlyTheBackupAndQueuesItForTheBackend)
{
    seedWorkspace(ownerId, QStringLiteral("a-"));
    const QStringList original = ownedRecords(ownerId);
    const QString path = exported();

    // Changes after the backup: a room removed, one renamed, one added.
    store::Property removed = m_store
                                  ->get<store::Property>(store::StoreQuery::where(
                                      QStringLiteral("propertyId"), QStringLiteral("a-room-1")))
                                  .at(0);
    m_store->remove(removed);
    store::Property renamed = m_store
                                  ->get<store::Property>(store::StoreQuery::where(
                                      QStringLiteral("propertyId"), QStringLiteral("a-room-0")))
                                  .at(0);
    renamed.propertyName = QStringLiteral("Renamed");
    m_store->upsert(renamed);
    seedWorkspace(ownerId, QStringLiteral("new-"), 1);
    // Seeding and the edits above leave requests of their own. The queue is emptied so that the
    // counts below come from the restore alone.
    for (const store::HttpJobRow &row : m_store->queue().rows())
        m_store->queue().remove(row.id);
    // The local key of the site before the restore. A replace that deleted and inserted every row
    // would hand out a new key and break whatever refers to the old one.
    const qint64 siteKey = *m_store
                                ->get<store::Property>(store::StoreQuery::where(
                                    QStringLiteral("propertyId"), QStringLiteral("a-site")))
                                .at(0)
                                .primaryKey;

    std::vector<ImportProgress> progress;
    const core::Result<ImportResult> result = restore(path, ImportOptions {true, false}, &progress);
    ASSERT_TRUE(result.has_value()) << result.error().customErrorMessage.toStdString();
    // The counts stand in the order properties, tenants, contracts, agreements, payments, logs: 3
    // properties are the site and its two rooms, and the total is 8. The empty last member says
    // that the restore was not stopped.
    EXPECT_EQ(*result, (ImportResult {3, 1, 1, 1, 1, 1, std::nullopt}));
    EXPECT_EQ(ownedRecords(ownerId), original);
    EXPECT_EQ(*m_store
                   ->get<store::Property>(
                       store::StoreQuery::where(QStringLiteral("propertyId"), QStringLiteral("a-site")))
                   .at(0)
                   .primaryKey,
        siteKey)
        << "an existing row keeps its key";

    // Every restored record is queued as an upsert; only what the backup lacks is queued for deletion.
    for (const QString &id : {QStringLiteral("a-site"), QStringLiteral("a-room-0"),
             QStringLiteral("a-room-1"), QStringLiteral("a-tenant"), QStringLiteral("a-contract"),
             QStringLiteral("a-agreement"), QStringLiteral("a-payment"), QStringLiteral("a-log")}) {
        // "a-room-1" had been removed locally and "a-room-0" renamed, yet both end up like the
        // untouched records: one upsert and no deletion.
        EXPECT_EQ(queuedWith(QStringLiteral("POST"), id), 1) << id.toStdString();
        EXPECT_EQ(queuedWith(QStringLiteral("DELETE"), id), 0) << id.toStdString();
    }
    for (const QString &id : {QStringLiteral("new-site"), QStringLiteral("new-room-0"),
             QStringLiteral("new-tenant"), QStringLiteral("new-payment"), QStringLiteral("new-log")})
        EXPECT_EQ(queuedWith(QStringLiteral("DELETE"), id), 1) << id.toStdString();

    QStringList messages;
    for (const ImportProgress &p : progress)
        messages << p.message + QStringLiteral(" %1/%2").arg(p.current).arg(p.total);
    // Import counts run on across the kinds: 3 after the properties, then one more for each kind
    // up to 8 of 8. Clearing is reported at 0 because nothing has been written yet. The lines
    // after "Finalizing" belong to the rebuild and count its own steps.
    EXPECT_EQ(messages,
        (QStringList {QStringLiteral("Validating backup… 0/0"), QStringLiteral("Preparing backup… 0/0"),
            QStringLiteral("Clearing existing local data… 0/8"), QStringLiteral("Importing properties… 3/8"),
            QStringLiteral("Importing tenants… 4/8"), QStringLiteral("Importing contracts… 5/8"),
            QStringLiteral("Importing agreements… 6/8"), QStringLiteral("Importing payments… 7/8"),
            QStringLiteral("Importing logs… 8/8"), QStringLiteral("Finalizing local indexes… 8/8"),
            QStringLiteral("Preparing imported properties… 0/0"),
            QStringLiteral("Indexing imported properties… 0/0"),
            QStringLiteral("Indexing imported properties… 0/2"),
            QStringLiteral("Preparing summaries and reminders… 2/2"),
            QStringLiteral("Preparing property totals… 0/0"),
            QStringLiteral("Preparing rent reminders… 0/0")}));
    // Pending is marked and the rebuild runs while the owner's work is still paused; resuming
    // earlier would let that work read half-built projections.
    EXPECT_EQ(m_projections.calls,
        (QStringList {QStringLiteral("pause owner-1"), QStringLiteral("pending owner-1"),
            QStringLiteral("rebuild owner-1"), QStringLiteral("resume owner-1")}));
}

TEST_F(BackupRepositoryTest, RestoreCancelsAnEarlierQueuedDeletionOfARestoredRecord)
{
    seedWorkspace(ownerId, QStringLiteral("a-"));
    const QString path = exported();
    // Removing through the store, not by SQL, also queues the deletion for the backend. If that
    // request outlived the restore, it would delete on the backend the very payment that was just
    // restored.
    m_store->remove(m_store->get<store::Payment>().at(0));
    ASSERT_EQ(queuedWith(QStringLiteral("DELETE"), QStringLiteral("a-payment")), 1);
    ASSERT_TRUE(restore(path).has_value());
    EXPECT_EQ(queuedWith(QStringLiteral("DELETE"), QStringLiteral("a-payment")), 0);
    EXPECT_EQ(m_store->get<store::Payment>().size(), 1u);
}

TEST_F(BackupRepositoryTest, MergeTwiceKeepsOneRowPerRecordAndTheLocalExtras)
{
    seedWorkspace(ownerId, QStringLiteral("a-"));
    const QString path = exported();
    // Six records that are not in the backup and that a merge has to leave alone.
    seedWorkspace(ownerId, QStringLiteral("extra-"), 0);
    const QStringList before = ownedRecords(ownerId);
    const core::Result<ImportResult> first = restore(path);
    const core::Result<ImportResult> second = restore(path);
    ASSERT_TRUE(first.has_value() && second.has_value());
    // The second merge finds every record already there and still reports the same counts: they
    // tell how many records of the file were processed, not how many rows were new.
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(ownedRecords(ownerId), before);
}

TEST_F(BackupRepositoryTest, LaterRecordWithTheSameIdWinsAndEmptyKindsAreReported)
{
    const QString path = m_dir.filePath(QStringLiteral("dupes.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written by hand to have what an export would not produce: the same id twice, kinds left out
    // altogether, no checksum, and records without a user id. The row is expected under the
    // signed-in owner, so the restore fills that in.
    file.write(
        R"({"version":"1.0.0","user_id":"owner-1","exported_at":"2025-03-01T10:00:00.000","properties":[)"
        R"({"property_id":"p","property_name":"First","property_type":"site"},)"
        R"({"property_id":"p","property_name":"Second","property_type":"site"}]})");
    file.close();
    std::vector<ImportProgress> progress;
    const core::Result<ImportResult> result = restore(path, {}, &progress);
    ASSERT_TRUE(result.has_value()) << result.error().customErrorMessage.toStdString();
    const auto rows = m_store->get<store::Property>();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].propertyName, QStringLiteral("Second"));
    EXPECT_EQ(rows[0].userId, ownerId);
    const auto noPayments = std::find_if(progress.begin(), progress.end(),
        [](const ImportProgress &p) { return p.message == QStringLiteral("No payments to import"); });
    ASSERT_NE(noPayments, progress.end());
    // Both records with the id "p" count towards the progress, 2 of 2, though they end as one row.
    EXPECT_EQ(noPayments->current, 2);
    EXPECT_EQ(noPayments->total, 2);
}

// A failure in any kind, after the clearing and the kinds before it, leaves every table of the store
// and of the queue exactly as it was.
// A replace is all or nothing. A merge keeps the chunks written before a failure, each record with
// its queued request, and says how far it got; a failure in its first chunk writes nothing.
TEST_F(BackupRepositoryTest, AFailureLeavesAReplaceUndoneAndAMergeWholeUpToIt)
{
    seedWorkspace(ownerId, QStringLiteral("a-"));
    const QString path = exported();
    seedWorkspace(ownerId, QStringLiteral("extra-"), 1);
    // Properties come first, the kind a restore writes first. The test depends on that: only a
    // failure in this table leaves a merge with nothing written.
    const std::vector<QString> tables {store::localAdapterFor<store::Property>().localTableName(),
        store::localAdapterFor<store::Tenant>().localTableName(),
        store::localAdapterFor<store::Contract>().localTableName(),
        store::localAdapterFor<store::Agreement>().localTableName(),
        store::localAdapterFor<store::Payment>().localTableName(),
        store::localAdapterFor<store::PropertyLog>().localTableName()};
    for (const QString &table : tables) {
        for (const bool replace : {true, false}) {
            SCOPED_TRACE(table.toStdString() + (replace ? " replace" : " merge"));
            // Read anew in each round, since a merge that got part of the way changes the queue.
            // The extras survive every round, so a replace makes the same deletions each time: two
            // in the property table (site and room), one in the others. Its first restored record
            // is therefore write 3 or write 2; a merge deletes nothing and starts at write 1.
            const auto before = allTables();
            // The first write of the records (after the clearing's deletions of the extras).
            failWriteNumber(table, replace ? (table == tables.front() ? 3 : 2) : 1);
            const core::Result<ImportResult> result = restore(path, ImportOptions {replace, false});
            dropInjectedFaults();
            // A replace fails as a whole wherever the failure strikes, and so does a merge in its
            // first chunk. Both must give an error and leave all tables, the queue included, as
            // they were.
            if (replace || table == tables.front()) {
                ASSERT_FALSE(result.has_value());
                EXPECT_TRUE(
                    result.error().customErrorMessage.startsWith(QStringLiteral("Failed to import data: ")))
                    << result.error().customErrorMessage.toStdString();
                EXPECT_EQ(allTables(), before);
                continue;
            }
            ASSERT_TRUE(result.has_value()) << result.error().customErrorMessage.toStdString();
            // Once something has been written, a merge that fails is still a result with a value.
            // The reason is in `stopped`, and `done` must equal the sum of the counts: with the
            // payments failing, 3 properties, a tenant, a contract and an agreement make 6 of 8.
            ASSERT_TRUE(result->stopped);
            EXPECT_EQ(result->stopped->total, 8);
            EXPECT_EQ(result->stopped->done, result->total());
            EXPECT_TRUE(result->stopped->failure
                && result->stopped->failure->startsWith(QStringLiteral("Failed to import data: ")));
            EXPECT_GT(result->properties, 0);
            // The restored properties each have their queued upsert; the failing table is as it was.
            QStringList urls;
            for (const store::HttpJobRow &row : m_store->queue().rows())
                urls << row.url;
            for (const store::Property &property : m_store->get<store::Property>()) {
                if (property.propertyId->startsWith(QStringLiteral("a-"))) {
                    EXPECT_TRUE(
                        urls.join(QLatin1Char(' ')).contains(QStringLiteral("eq.") + *property.propertyId))
                        << property.propertyId->toStdString();
                }
            }
            const auto after = allTables();
            for (const auto &[name, rows] : after) {
                // Table names may carry a schema in front, as in "main.x". The dot in the
                // comparison keeps another table whose name merely ends with the same letters from
                // matching.
                if (name.endsWith(QLatin1Char('.') + table) || name == table) {
                    EXPECT_EQ(rows, before.at(name)) << name.toStdString();
                }
            }
        }
    }
}

// A merge of more than a chunk is written chunk by chunk while the event loop turns; Cancel stops
// it between chunks with the records written whole, and the same file again restores the rest.
TEST_F(BackupRepositoryTest, AMergeIsWrittenInChunksAndStopsBetweenThemWhenCancelled)
{
    seedWorkspace(ownerId, QStringLiteral("a-"), 1200);
    const QStringList records = ownedRecords(ownerId);
    const QString path = exported();
    // Emptied by plain SQL and not through the store, so that no deletion requests are queued for
    // the records the merge is about to bring back.
    for (const QString &table : {store::localAdapterFor<store::Property>().localTableName(),
             store::localAdapterFor<store::Tenant>().localTableName(),
             store::localAdapterFor<store::Contract>().localTableName(),
             store::localAdapterFor<store::Agreement>().localTableName(),
             store::localAdapterFor<store::Payment>().localTableName(),
             store::localAdapterFor<store::PropertyLog>().localTableName()})
        m_store->database().exec(QStringLiteral("DELETE FROM \"%1\"").arg(table));
    // The figures below are derived from this size: 1201 properties fall into chunks of 512, 512
    // and 177. Another size should fail here, with a clear reason, and not in the later checks.
    ASSERT_EQ(backup::BackupRestoreWriter::chunkSize, 512);

    // A zero timer stands for the painting: it fires only when the event loop turns.
    const EventLoopTurns turns;
    std::vector<std::pair<int, int>> written; // records written, ticks then
    bool cancel = false;
    ImportOptions options;
    // The restore asks this function whether to go on. The progress callback sets the flag, so the
    // answer changes only at a point where a chunk has been reported as written.
    options.cancelled = [&] { return cancel; };
    backup::ImportBackupUseCase useCase(*m_repository);
    const core::Result<ImportResult> stopped = runTask(
        useCase.call(path, options, [&](const ImportProgress &p) {
            if (p.stage == ImportStage::properties && p.message == QStringLiteral("Importing properties…")) {
                written.emplace_back(p.current, turns.count());
                // Pressed at 1024, after the second chunk. The remaining 177 properties and all
                // other kinds must then stay unwritten.
                cancel = p.current >= 1024;
            }
        }));
    ASSERT_TRUE(stopped.has_value()) << stopped.error().customErrorMessage.toStdString();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].first, 512);
    EXPECT_EQ(written[1].first, 1024);
    EXPECT_GT(written[1].second, written[0].second) << "the event loop turned between the chunks";
    // A merge that was cancelled is a result with a value, not an error, and it keeps its 1024
    // records. The empty last member separates a cancel from a failure.
    EXPECT_EQ(stopped->stopped, (backup::ImportStopped {1024, 1206, std::nullopt}));
    EXPECT_EQ(stopped->properties, 1024);
    EXPECT_EQ(stopped->tenants, 0);
    EXPECT_EQ(m_store->get<store::Property>().size(), 1024u);
    QStringList urls;
    for (const store::HttpJobRow &row : m_store->queue().rows())
        urls << row.url;
    const QString queued = urls.join(QLatin1Char(' '));
    // The id has to be followed by "&" or end the joined text; otherwise "a-room-1" would be found
    // in the request for "a-room-10" and a lost request would go unnoticed.
    for (const store::Property &property : m_store->get<store::Property>())
        EXPECT_TRUE(queued.contains(QStringLiteral("eq.") + *property.propertyId + QLatin1Char('&'))
            || queued.endsWith(QStringLiteral("eq.") + *property.propertyId))
            << property.propertyId->toStdString();

    // Written in full, the same records as the one file holds.
    const core::Result<ImportResult> whole = restore(path);
    ASSERT_TRUE(whole.has_value());
    EXPECT_FALSE(whole->stopped);
    EXPECT_EQ(whole->total(), 1206);
    EXPECT_EQ(ownedRecords(ownerId), records);
}

// A replace of more than a chunk clears and writes chunk by chunk while the event loop turns, in
// one transaction that no sync can read meanwhile.
// A backup of half a megabyte or more is read, measured and decoded on workers: the event loop
// turns while it is validated, and the restore writes what it holds.
TEST_F(BackupRepositoryTest, ALargeBackupIsReadAndDecodedWhileTheEventLoopTurns)
{
    // One transaction for all 2006 records saves a commit for each of them.
    m_store->inOneTransaction([&] { seedWorkspace(ownerId, QStringLiteral("a-"), 2000); });
    const QStringList records = ownedRecords(ownerId);
    const QString path = exported();
    // Makes sure that the file is large enough for the workers. If the format shrank below the
    // threshold, the checks below would be about a different path.
    ASSERT_GE(QFileInfo(path).size(), backup::backupWorkerThreshold);
    // Only the properties are taken away, so the merge has 2001 rows to bring back and finds the
    // other kinds in place.
    m_store->database().exec(
        QStringLiteral("DELETE FROM \"%1\"").arg(store::localAdapterFor<store::Property>().localTableName()));

    const EventLoopTurns turns;
    const core::Result<backup::BackupValidationResult> validated
        = runTask(m_repository->validateBackup(path));
    ASSERT_TRUE(validated.has_value()) << validated.error().customErrorMessage.toStdString();
    EXPECT_EQ(validated->totalRecords, records.size());
    EXPECT_GT(turns.count(), 0);

    const core::Result<ImportResult> restored = restore(path);
    ASSERT_TRUE(restored.has_value()) << restored.error().customErrorMessage.toStdString();
    EXPECT_EQ(ownedRecords(ownerId), records);
}

// A long merge copies the logs into the store's files on a worker every few chunks, instead of in
// the commit that passes the automatic checkpoint's mark, and puts that setting back after.
TEST_F(BackupRepositoryTest, ALongMergeCopiesTheLogsIntoTheFilesAsItGoes)
{
    // Ten chunks of properties, a few megabytes of log: far below the automatic checkpoint's mark.
    m_store->inOneTransaction([&] { seedWorkspace(ownerId, QStringLiteral("a-"), 4700); });
    // 4700 rooms and the site are 4701 properties: nine full chunks of 512 make 4608, and the last
    // one holds 93. That is the ten reports expected below.
    const QString path = exported();
    m_store->database().exec(
        QStringLiteral("DELETE FROM \"%1\"").arg(store::localAdapterFor<store::Property>().localTableName()));
    const auto autoCheckpoint = [this] {
        core::Statement read = m_store->database().prepare(QStringLiteral("PRAGMA wal_autocheckpoint"));
        return read.step() ? read.columnInt64(0) : -1;
    };
    const qint64 before = autoCheckpoint();
    // With a low mark SQLite would copy the log during an ordinary commit, and the growth of the
    // file would not show that the merge did it.
    ASSERT_GT(before, 4096);
    const QString file = m_store->database().fileName();
    std::vector<qint64> sizes; // of the store's file, as each chunk of properties is reported
    // In write-ahead mode new pages go to the log first, and the main file grows only when they
    // are copied over. A size that rises between the first and the last chunk therefore shows a
    // copy made in the middle of the merge.
    backup::ImportBackupUseCase useCase(*m_repository);
    const core::Result<ImportResult> restored = runTask(useCase.call(path, {}, [&](const ImportProgress &p) {
        if (p.stage == ImportStage::properties && p.message == QStringLiteral("Importing properties…"))
            sizes.push_back(QFileInfo(file).size());
    }));
    ASSERT_TRUE(restored.has_value()) << restored.error().customErrorMessage.toStdString();
    EXPECT_EQ(restored->properties, 4701);
    ASSERT_EQ(sizes.size(), 10u);
    EXPECT_GT(sizes.back(), sizes.front()) << "the log was copied into the file while the merge ran";
    // The merge may change this setting while it runs, but the connection has to have its old
    // value afterwards, or later writes would go without automatic checkpoints.
    EXPECT_EQ(autoCheckpoint(), before);
}

TEST_F(BackupRepositoryTest, AReplaceIsWrittenInChunksWhileTheEventLoopTurns)
{
    seedWorkspace(ownerId, QStringLiteral("a-"), 1200);
    const QStringList original = ownedRecords(ownerId);
    const QString path = exported();
    // Records the backup lacks: 701 properties, two chunks to clear.
    seedWorkspace(ownerId, QStringLiteral("x-"), 700);

    // A zero timer stands for the painting: it fires only when the event loop turns.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    // What could be seen at the moment of each report. The tick count and the state of the lock
    // have to be taken inside the callback, because both have changed by the time the restore
    // returns.
    struct Report {
        QString message;
        int current;
        int ticks;
        bool syncLocked;
    };
    std::vector<Report> reports;
    CommitWatch commit;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++commit.ticks; });
    watchCommits(commit);
    backup::ImportBackupUseCase useCase(*m_repository);
    const core::Result<ImportResult> result
        = runTask(useCase.call(path, ImportOptions {true, false}, [&](const ImportProgress &p) {
              reports.push_back({p.message, p.current, ticks, m_store->syncLock.isLocked()});
              // The last report before the commit: 1206 is the total, so all chunks are written
              // and the next commit is the one that ends the replace.
              if (p.message == QStringLiteral("Importing logs…") && p.current == 1206)
                  commit.armed = true;
          }));
    // Cleared as soon as the restore is over, before the checks read and write through the same
    // connection.
    m_store->database().setCommitHook({});
    ASSERT_TRUE(result.has_value()) << result.error().customErrorMessage.toStdString();
    EXPECT_TRUE(commit.turned) << "the event loop turned during the commit";
    EXPECT_EQ(ownedRecords(ownerId), original);
    EXPECT_FALSE(m_store->syncLock.isLocked());
    // The clearing spans two chunks of properties. The site and the last room stand for its two
    // ends, the tenant and the payment for the kinds cleared in single chunks.
    for (const QString &id : {QStringLiteral("x-site"), QStringLiteral("x-room-699"),
             QStringLiteral("x-tenant"), QStringLiteral("x-payment")})
        EXPECT_EQ(queuedWith(QStringLiteral("DELETE"), id), 1) << id.toStdString();

    // Finds the first report with this text and count. The assertions after the four searches are
    // needed before any of the results is dereferenced.
    const auto at = [&](const QString &message, int current) {
        return std::find_if(reports.begin(), reports.end(),
            [&](const Report &r) { return r.message == message && r.current == current; });
    };
    const auto clearing = at(QStringLiteral("Clearing existing local data…"), 0);
    const auto first = at(QStringLiteral("Importing properties…"), 512);
    const auto second = at(QStringLiteral("Importing properties…"), 1024);
    const auto last = at(QStringLiteral("Importing logs…"), 1206);
    ASSERT_NE(clearing, reports.end());
    ASSERT_NE(first, reports.end());
    ASSERT_NE(second, reports.end());
    ASSERT_NE(last, reports.end());
    // Seven chunks to clear (two of properties, one of each other kind), a turn after each.
    EXPECT_GE(first->ticks - clearing->ticks, 7);
    EXPECT_GT(second->ticks, first->ticks) << "the event loop turned between the chunks";
    // The lock must be held in every report from the clearing to the last log, not only at both
    // ends: a sync that got in between would read a workspace that is partly cleared.
    for (auto report = clearing; report <= last; ++report)
        EXPECT_TRUE(report->syncLocked) << report->message.toStdString();
}

// Cancel while clearing or between chunks, or a failure in a late chunk, rolls the whole replace
// back: every row and every queued request is as it was.
TEST_F(BackupRepositoryTest, ACancelOrALateFailureLeavesAReplaceUndone)
{
    seedWorkspace(ownerId, QStringLiteral("a-"), 1200);
    const QString path = exported();
    seedWorkspace(ownerId, QStringLiteral("x-"), 700);
    const QString properties = store::localAdapterFor<store::Property>().localTableName();
    // One way for a replace to end early. An empty `cancelAt` means that Cancel is not pressed,
    // and `failure` is the beginning of the expected message, which for the cancels is the whole
    // of it.
    struct Case {
        const char *name;
        QString cancelAt; // the progress text after which Cancel is pressed
        int cancelAtCount;
        int failingPropertyWrite; // 0: none
        QString failure;
        bool failingCommit = false;
    };
    const std::vector<Case> cases {
        {"cancel while clearing", QStringLiteral("Clearing existing local data…"), 0, 0,
            backup::importCancelledMessage()},
        {"cancel between chunks", QStringLiteral("Importing properties…"), 512, 0,
            backup::importCancelledMessage()},
        // After the 701 deletions, the property written in the third chunk.
        {"failure in a late chunk", QString(), 0, 701 + 1100, QStringLiteral("Failed to import data: ")},
        {"failure at the commit", QString(), 0, 0, QStringLiteral("Failed to import data: "), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from what the one before left behind. Since a replace that was undone
        // changes nothing, all four start from the same rows and requests.
        const auto before = allTables();
        if (c.failingPropertyWrite > 0)
            failWriteNumber(properties, c.failingPropertyWrite);
        // Declared before the timer whose callback counts into it, so the watch outlives the
        // timer. The veto matters only in the case that installs the hook.
        CommitWatch commit;
        commit.allow = false;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++commit.ticks; });
        ticker.start();
        if (c.failingCommit)
            watchCommits(commit);
        bool cancel = false;
        ImportOptions options {true, false, [&] { return cancel; }};
        backup::ImportBackupUseCase useCase(*m_repository);
        const core::Result<ImportResult> result
            = runTask(useCase.call(path, options, [&](const ImportProgress &p) {
                  // Pressed from within a progress report, so the replace has its transaction open
                  // and is about to go on to the next chunk.
                  if (!c.cancelAt.isEmpty() && p.message == c.cancelAt && p.current == c.cancelAtCount)
                      cancel = true;
                  if (c.failingCommit && p.message == QStringLiteral("Importing logs…") && p.current == 1206)
                      commit.armed = true;
              }));
        // Both the hook and the triggers have to go before the tables are compared, and before the
        // next case or the final restore writes to the store.
        m_store->database().setCommitHook({});
        dropInjectedFaults();
        // Here a cancel is an error, unlike in a merge: a replace that was rolled back has kept
        // nothing it could report as done.
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().customErrorMessage.startsWith(c.failure))
            << result.error().customErrorMessage.toStdString();
        // The comparison takes in the queue as well as the records; a request left behind would
        // send the backend a change that the store no longer holds.
        EXPECT_EQ(allTables(), before);
        EXPECT_FALSE(m_store->syncLock.isLocked());
        if (c.failingCommit) {
            EXPECT_TRUE(commit.turned) << "the event loop turned during the commit";
        }
    }
    // The same file then restores whole.
    const core::Result<ImportResult> whole = restore(path, ImportOptions {true, false});
    ASSERT_TRUE(whole.has_value()) << whole.error().customErrorMessage.toStdString();
    EXPECT_EQ(whole->total(), 1206);
}

// What runs between a replace's chunks (a timer, a reply from the backend) and writes the store:
// written into the replace's open transaction, a Cancel would take it back after its writer had been
// told it was saved. It is refused instead, and a writer that waits writes once the replace has
// ended, whether it was cancelled or committed.
TEST_F(BackupRepositoryTest, WritesFromElsewhereDuringAReplaceAreRefusedOrWaitForItsEnd)
{
    seedWorkspace(ownerId, QStringLiteral("a-"), 1200);
    const QString path = exported();
    using testsupport::otherWorkspaceSite;
    // The ids differ between the rounds, so a row stored in the first round cannot satisfy the
    // checks of the second.
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "committed");
        const QString refusedId = cancelled ? QStringLiteral("refused-1") : QStringLiteral("refused-2");
        const QString waitedId = cancelled ? QStringLiteral("waited-1") : QStringLiteral("waited-2");
        bool cancel = false;
        bool written = false;
        std::optional<QString> refusal;
        // Holds the waiting writer outside the callback that starts it. Its coroutine is suspended
        // when that callback returns and has to stay alive until the replace is over.
        std::optional<QCoro::Task<>> waiting;
        // Makes two writes in the middle of the replace: a plain one, which must be refused at
        // once, and one that waits for its turn. Cancel is set only after both, so the transaction
        // is still open when they are tried.
        const auto writeElsewhere = [&] {
            try {
                m_store->upsert(otherWorkspaceSite(refusedId));
            } catch (const core::SqliteError &error) {
                refusal = error.message();
            }
            waiting.emplace(testsupport::writeOnceAllowed(*m_store, otherWorkspaceSite(waitedId), written));
            cancel = cancelled;
        };
        ImportOptions options {true, false, [&] { return cancel; }};
        backup::ImportBackupUseCase useCase(*m_repository);
        const core::Result<ImportResult> result
            = runTask(useCase.call(path, options, [&](const ImportProgress &p) {
                  // Scheduled on a zero timer instead of being called here, so it runs as a timer
                  // or a network reply would: from the event loop, between two chunks.
                  if (p.message == QStringLiteral("Importing properties…") && p.current == 512)
                      QTimer::singleShot(0, writeElsewhere);
              }));
        ASSERT_TRUE(refusal.has_value()) << "the write ran while the replace held its transaction";
        EXPECT_EQ(*refusal, backup::restoreHoldsWritesMessage());
        EXPECT_EQ(result.has_value(), !cancelled);
        // The waiting write may finish only after the restore has returned, so the event loop is
        // given time to let it through.
        ASSERT_TRUE(waitUntil([&] { return written; }));
        const auto stored = [&](const QString &id) {
            return m_store->get<store::Property>(store::StoreQuery::where(QStringLiteral("propertyId"), id))
                .size();
        };
        // A refused write must leave neither a row nor a request; its writer has been told so. The
        // one that waited must have exactly one of each, whether the replace was rolled back or
        // committed.
        EXPECT_EQ(stored(refusedId), 0u);
        EXPECT_EQ(queuedWith(QStringLiteral("POST"), refusedId), 0);
        EXPECT_EQ(stored(waitedId), 1u);
        EXPECT_EQ(queuedWith(QStringLiteral("POST"), waitedId), 1);
        // Present in both rounds for different reasons: after a cancel the rollback keeps the old
        // room, after a commit the backup has restored it.
        EXPECT_EQ(stored(QStringLiteral("a-room-1199")), 1u);
    }
}

TEST_F(BackupRepositoryTest, AnotherAccountsBackupIsRestoredOnlyWhenConfirmed)
{
    seedWorkspace(ownerId, QStringLiteral("a-"));
    const QString path
        = rewritten(exported(), [](core::OrderedJson &json) { json["user_id"] = "someone-else"; });
    // An empty payment table shows the difference between the two attempts: it stays empty after
    // the refusal and is filled again by the confirmed restore.
    m_store->database().exec(
        QStringLiteral("DELETE FROM \"%1\"").arg(store::localAdapterFor<store::Payment>().localTableName()));
    const core::Result<ImportResult> refused = restore(path);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().customErrorMessage, backup::otherUsersBackupMessage());
    EXPECT_TRUE(m_store->get<store::Payment>().empty());

    ASSERT_TRUE(restore(path, ImportOptions {false, true}).has_value());
    // The confirmed records are stored in the name of the signed-in owner and not of the account
    // named in the file.
    EXPECT_EQ(m_store->get<store::Payment>().at(0).userId, ownerId);
}

TEST_F(BackupRepositoryTest, RecordsOfAnotherLocalAccountAreNeverOverwritten)
{
    seedWorkspace(QStringLiteral("other"), QStringLiteral("b-"));
    // The other account exports its own workspace, then the owner is signed in again. The file
    // therefore holds ids whose rows exist on this device and belong to someone else.
    m_session.updateUser(leasetest::landlord(QStringLiteral("other")));
    const QString path = exported();
    m_session.updateUser(leasetest::landlord(ownerId));
    const auto before = allTables();
    // Both replace and the confirmation for another account are set, so the refusal can only come
    // from who owns the existing rows. The confirmation lets a file in; it does not permit taking
    // over another account's records.
    const core::Result<ImportResult> result = restore(path, ImportOptions {true, true});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().customErrorMessage,
        QStringLiteral("Failed to import data: The backup holds properties that belong to another account on "
                       "this device"));
    EXPECT_EQ(allTables(), before);
}

TEST_F(BackupRepositoryTest, ATeamMemberExportsTheWorkspaceButCannotRestoreNorImport)
{
    seedWorkspace(ownerId, QStringLiteral("a-"));
    m_session.updateUser(leasetest::member(QStringLiteral("manager-1"), ownerId));
    // The member's export is made for the workspace: the name and the content carry the landlord's
    // id, not "manager-1".
    const QString path = exported();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("tavenor_backup_owner-1_")));
    // The lambda limits the life of the open file, which is closed again before the restore below
    // reads the same path.
    const backup::BackupDecodeResult decoded = [&] {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return backup::decodeAndValidateBackup(file.readAll());
    }();
    ASSERT_TRUE(decoded.backup.has_value());
    EXPECT_EQ(decoded.backup->totalRecords(), 8);
    const core::Result<ImportResult> restored = restore(path);
    ASSERT_FALSE(restored.has_value());
    EXPECT_EQ(restored.error().customErrorMessage,
        QStringLiteral("Only the landlord of this workspace can restore a backup"));

    // Nor import a spreadsheet, whose rows would be stored in the member's own name.
    const auto before = allTables();
    // A single row with a unit name and a complete placement, so that the refusal is about the
    // member and not about missing input.
    backup::ExcelRowData row;
    row.unitName = QStringLiteral("Room 1");
    const core::Result<ImportResult> imported = runTask(
        m_repository->saveBulkImport(backup::BulkImportPlacement {QStringLiteral("new_site_building"),
                                         QStringLiteral("Site"), QStringLiteral("Block")},
            {row}, std::nullopt, {}));
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error().customErrorMessage,
        QStringLiteral("Only the landlord of this workspace can import a spreadsheet"));
    EXPECT_EQ(allTables(), before);
}

TEST_F(BackupRepositoryTest, ValidationFailuresKeepTheRememberedBackup)
{
    const auto missing
        = runTask(m_repository->validateBackup(m_dir.filePath(QStringLiteral("missing.json"))));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().customErrorMessage, QStringLiteral("Backup file not found"));
    seedWorkspace(ownerId, QStringLiteral("a-"));
    const QString path = exported();
    // A successful validation leaves the decoded backup with the repository for the import that
    // follows. The rest of the test checks that it is not used once the file has changed.
    const core::Result<backup::BackupValidationResult> valid = runTask(m_repository->validateBackup(path));
    ASSERT_TRUE(valid.has_value());
    EXPECT_EQ(valid->totalRecords, 8);
    EXPECT_EQ(valid->backupUserId, ownerId);

    // A file changed after validation is decoded again: here it no longer verifies.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray text = file.readAll();
    // Old and new text have the same length, so writing from the start covers the file exactly and
    // leaves no old bytes at the end. The JSON stays well formed and only the checksum can tell
    // the difference.
    text.replace("Room 0", "Room 9");
    file.seek(0);
    file.write(text);
    file.close();
    // The edit keeps the file's size, and it may fall into the same time stamp step as the export.
    // Moving the modification time ten seconds ahead makes the change visible for certain.
    QFile touched(path);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    touched.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime);
    touched.close();
    // Calls the repository directly, without the use case that restore() goes through, so the
    // import itself has to notice the changed file.
    const core::Result<ImportResult> result = runTask(m_repository->importData(path, {}, {}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(
        result.error().customErrorMessage, QStringLiteral("Backup file is corrupted (checksum mismatch)"));
}

TEST_F(BackupRepositoryTest, RunnerSerialisesImportsAndChecksTheOwnerUnderTheLock)
{
    // Written to by the import bodies as they start and end. Two imports that overlapped would
    // show as two starts in a row.
    QStringList order;
    auto gate = std::make_shared<bool>(false);
    // Builds an import body that logs its start and end and, if told to, stays in between until
    // the gate opens. Name, flag and gate are captured by copy because the body runs later, inside
    // the runner; `order` is captured by reference and outlives it.
    const auto body = [&](QString name, bool wait) {
        return [&order, gate, name, wait, this]() -> QCoro::Task<core::Result<ImportResult>> {
            order << name + QStringLiteral(" start");
            if (wait) {
                // Sleeps on the test's clock, which moves only when the test advances it. Opening
                // the gate is therefore not enough: the clock has to be advanced for the loop to
                // look at it again.
                while (!*gate)
                    co_await m_clock.sleep(std::chrono::milliseconds(1));
            }
            order << name + QStringLiteral(" end");
            co_return ImportResult {};
        };
    };
    bool firstDone = false;
    bool secondDone = false;
    std::optional<core::Result<ImportResult>> second;
    // Named lambdas: a coroutine keeps using its closure after the first suspension.
    auto firstImport = [&]() -> QCoro::Task<> {
        backup::BackupRepositoryImpl::ImportBody named = body(QStringLiteral("first"), true);
        QCoro::Task<core::Result<ImportResult>> running = m_repository->runBulkImport(std::move(named));
        (void)co_await std::move(running);
        firstDone = true;
    };
    auto secondImport = [&]() -> QCoro::Task<> {
        backup::BackupRepositoryImpl::ImportBody named = body(QStringLiteral("second"), false);
        QCoro::Task<core::Result<ImportResult>> running = m_repository->runBulkImport(std::move(named));
        second = co_await std::move(running);
        secondDone = true;
    };
    auto first = firstImport();
    auto other = secondImport();
    // The first body now sleeps while it holds the lock and the second import waits for that lock,
    // so one start is all the log may hold.
    drainEvents();
    EXPECT_EQ(order, QStringList {QStringLiteral("first start")});
    *gate = true;
    // Five milliseconds are more than the one the body sleeps, so it wakes, finds the gate open
    // and ends; the lock then passes to the second import.
    m_clock.advance(std::chrono::milliseconds(5));
    ASSERT_TRUE(waitUntil([&] { return firstDone && secondDone; }));
    EXPECT_EQ(order,
        (QStringList {QStringLiteral("first start"), QStringLiteral("first end"),
            QStringLiteral("second start"), QStringLiteral("second end")}));

    // Another user signing in while an import waits for the lock or for the owner's projection
    // work: that import writes nothing.
    for (const bool whileWaitingForProjections : {false, true}) {
        order.clear();
        *gate = false;
        firstDone = secondDone = false;
        // Cleared for the round without the hook; otherwise the holder's own turn would change the
        // user too early.
        m_projections.beforeJob = {};
        auto holder = [&]() -> QCoro::Task<> {
            backup::BackupRepositoryImpl::ImportBody named = body(QStringLiteral("holder"), true);
            QCoro::Task<core::Result<ImportResult>> running = m_repository->runBulkImport(std::move(named));
            (void)co_await std::move(running);
            firstDone = true;
        };
        auto waiter = [&]() -> QCoro::Task<> {
            backup::BackupRepositoryImpl::ImportBody named = body(QStringLiteral("waiter"), false);
            QCoro::Task<core::Result<ImportResult>> running = m_repository->runBulkImport(std::move(named));
            second = co_await std::move(running);
            secondDone = true;
        };
        if (whileWaitingForProjections) {
            // Signs in someone else once the import has the lock and the owner's work is paused,
            // just before its body would start. It shows that the user is checked again at that
            // late point and not only when the lock is taken.
            m_projections.beforeJob = [this]() -> QCoro::Task<> {
                m_session.updateUser(leasetest::landlord(QStringLiteral("intruder")));
                co_return;
            };
            auto run = waiter();
            ASSERT_TRUE(waitUntil([&] { return secondDone; }));
        } else {
            // The holder has to start first so that it gets the lock. The user changes while the
            // waiter is still queued behind it, and only then is the gate opened.
            auto h = holder();
            auto w = waiter();
            drainEvents();
            m_session.updateUser(leasetest::landlord(QStringLiteral("intruder")));
            *gate = true;
            m_clock.advance(std::chrono::milliseconds(5));
            ASSERT_TRUE(waitUntil([&] { return firstDone && secondDone; }));
        }
        ASSERT_TRUE(second.has_value());
        ASSERT_FALSE(second->has_value());
        EXPECT_EQ(second->error().customErrorMessage, QStringLiteral("Import session changed"));
        // The error alone would not be enough: the body must not have started, since it is what
        // writes to the store.
        EXPECT_FALSE(order.contains(QStringLiteral("waiter start")));
        // The next round has to begin with the owner signed in again, or its import would start
        // under the wrong user.
        m_session.updateUser(leasetest::landlord(ownerId));
    }
}

TEST_F(BackupRepositoryTest, RunnerReportsARebuildFailureAndPassesBodyFailuresOn)
{
    std::vector<ImportProgress> progress;
    const auto collect = [&](const ImportProgress &p) { progress.push_back(p); };
    // A body that fails is passed on as it is: the same failure, no rebuild and no progress,
    // because nothing was imported that would need indexing.
    const core::Result<ImportResult> refused = runTask(m_repository->runBulkImport(
        []() -> QCoro::Task<core::Result<ImportResult>> {
            co_return core::fail(core::Failure::generic(QStringLiteral("bad rows")));
        },
        collect));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), core::Failure::generic(QStringLiteral("bad rows")));
    EXPECT_TRUE(progress.empty());
    EXPECT_FALSE(m_projections.calls.contains(QStringLiteral("rebuild owner-1")));

    // Now the body succeeds with one property and the rebuild throws. The whole import counts as
    // failed, and the failure carries the exception's text, so nobody is told that the data is
    // ready while its indexes are not.
    m_projections.failRebuild = true;
    const core::Result<ImportResult> broken = runTask(m_repository->runBulkImport(
        []() -> QCoro::Task<core::Result<ImportResult>> {
            co_return ImportResult {1, 0, 0, 0, 0, 0, std::nullopt};
        },
        collect));
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error(),
        core::Failure::server(
            QStringLiteral("Import could not complete its local indexes: projection table locked")));
    EXPECT_EQ(m_projections.calls.back(), QStringLiteral("rebuild owner-1"))
        << "the pause is lifted by the service";
}

// The length is counted in UTF-16 units, as QString counts, and not in bytes or characters. The
// Amharic letters and the tick take three bytes each, 9 bytes for 3 units. The emoji takes four
// bytes and a surrogate pair, so with the "a" it makes 2 + 1 = 3.
TEST(BackupUtf8Length, CountsUtf16Units)
{
    EXPECT_EQ(backup::utf16LengthOfUtf8(QByteArray("abc")), 3);
    EXPECT_EQ(backup::utf16LengthOfUtf8(QStringLiteral("አበ✓").toUtf8()), 3);
    EXPECT_EQ(backup::utf16LengthOfUtf8(QString::fromUtf8("😀a").toUtf8()), 3);
}

} // namespace
