// Export and restore of a workspace of 100,000 properties (TAVENOR_BACKUP_BENCH_PROPERTIES to
// change), each beside its floor. The export's: the local rows read with one prepared SELECT, made
// into one JSON document, hashed with SHA-256 and written to a file. The restore's: a raw copy of the
// same rows, read with one prepared SELECT and written with the bulk insert in one transaction, no
// queued requests, to a fresh store started as a restore's target is (for a replace over a
// workspace, the target's rows deleted raw in the same transaction). Export adds the models, the
// backup's own document and the checksum (on a worker; the event loop's longest hold goes to
// ui_max_gap_ms); restore adds decoding, verifying, the store writes with each record's queued
// backend upsert (and a replace's queued deletes), the owner checks, and the finish: the hierarchy
// summaries and the read model rebuilt. A restore's target is a store as the program starts it
// (start-up repairs with the summary triggers, the deferred indexes, the read model).

#include "core/async_lock.h"
#include "core/bulk_insert.h"
#include "core/json_utils.h"
#include "core/session/user_session.h"
#include "core/sql_batch.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "features/backup/data/backup_repository_impl.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "store/models/property.h"
#include "store/vadar_repository.h"
#include "support/bench_await.h"
#include "support/bench_store.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <variant>

namespace {

const QString benchOwner = QStringLiteral("owner-1");

int propertyCount()
{
    const QByteArray given = qgetenv("TAVENOR_BACKUP_BENCH_PROPERTIES");
    return given.isEmpty() ? 100000 : given.toInt();
}

// A store with a signed-in landlord and the backup repository over it; started as the program
// starts its store (repairs, summary triggers, deferred indexes) and with the read model, or bare.
struct BackupBenchStore : BenchStore {
    core::UserSession session;
    core::AsyncLock lock;
    std::unique_ptr<pms::PmsProjectionService> projection;
    std::unique_ptr<pms::PmsReadRepository> readModel;
    std::unique_ptr<backup::BackupRepositoryImpl> backups;

    explicit BackupBenchStore(bool started = false)
    {
        core::User user;
        user.userId = benchOwner;
        user.role = core::UserRole::landlord;
        session.updateUser(user);
        if (started) {
            startLikeTheProgram(*repository);
            projection = std::make_unique<pms::PmsProjectionService>(*repository);
            readModel = std::make_unique<pms::PmsReadRepository>(*projection);
        }
        backups = std::make_unique<backup::BackupRepositoryImpl>(*repository, session, readModel.get(), lock,
            core::Clock::system(),
            backup::BackupRepositorySettings {dir.filePath(QStringLiteral("Backups"))});
    }
};

// Sites of 100 rooms each, written in one transaction.
void fill(BackupBenchStore &target, int count, const QString &prefix = QStringLiteral("p-"))
{
    target.repository->inOneTransaction([&] {
        for (int i = 0; i < count; ++i) {
            store::Property property;
            property.propertyId = prefix + QString::number(i);
            property.userId = benchOwner;
            property.propertyName = QStringLiteral("Room %1").arg(i);
            property.propertyArea = 20 + i % 50;
            if (i % 100 == 0) {
                property.propertyType = property.serverHierarchyType = core::PropertyType::site;
            } else {
                property.parentId = prefix + QString::number(i - i % 100);
                property.propertyType = property.serverHierarchyType = core::PropertyType::room;
            }
            target.repository->upsertLocalOnly(std::move(property));
        }
    });
}

// The longest wait between the ticks of a 1 ms timer while it runs: how long the event loop was
// held.
struct GapWatch {
    QElapsedTimer sinceTick;
    QTimer ticker;
    double longestMs = 0;

    GapWatch()
    {
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        sinceTick.start();
        ticker.start();
    }
    void stop()
    {
        tick();
        ticker.stop();
    }
    void tick()
    {
        if (!sinceTick.isValid())
            return;
        longestMs = std::max(longestMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    }
};

template<class T>
T finished(QCoro::Task<T> task)
{
    std::optional<T> value;
    auto run = [&]() -> QCoro::Task<> { value = co_await std::move(task); }();
    while (!value)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return std::move(*value);
}

void backupExport(benchmark::State &state)
{
    BackupBenchStore source;
    fill(source, propertyCount());
    double maxGapMs = 0;
    for (auto _ : state) {
        if (!awaitMeasuringGaps([&] { return source.backups->exportAllData(); }, maxGapMs))
            std::abort();
    }
    state.SetItemsProcessed(state.iterations() * propertyCount());
    state.counters["ui_max_gap_ms"] = maxGapMs;
}

// Both are written in chunks with the event loop turning between them, a replace in one
// transaction held across the turns. Over a workspace, the target holds as many other properties,
// which a replace deletes. The longest hold of the event loop goes to ui_max_gap_ms; that of the
// finish after the body (summaries and read model, from "Preparing imported properties…" on) also
// to finish_max_gap_ms, with the finish's own time in finish_ms, and that of the body before it to
// body_max_gap_ms. next_write_ms: the user's next edit after it, one property with its request.
void restoreBench(benchmark::State &state, bool replace, bool overWorkspace = false)
{
    BackupBenchStore source;
    fill(source, propertyCount());
    const core::Result<QString> path = finished(source.backups->exportAllData());
    if (!path)
        std::abort();
    double maxGapMs = 0;
    double bodyMaxGapMs = 0;
    double finishMaxGapMs = 0;
    double finishMs = 0;
    double nextWriteMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<BackupBenchStore>(true);
        // The read model installed as the program installs it at its start: before the workspace is
        // written, not by the restore's first step.
        (void)finished([](pms::PmsProjectionService *projection) -> QCoro::Task<bool> {
            co_await projection->ensureInstalled();
            co_return true;
        }(target->projection.get()));
        if (overWorkspace) {
            fill(*target, propertyCount(), QStringLiteral("q-"));
            // The workspace projected, as a landlord's is before a restore replaces it.
            (void)finished([](pms::PmsProjectionService *projection) -> QCoro::Task<bool> {
                co_await projection->ensureOwnerReady(benchOwner);
                co_return true;
            }(target->projection.get()));
            while (target->projection->hasRunningWork())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        state.ResumeTiming();
        backup::ImportOptions options;
        options.replaceExisting = replace;
        // The body's own ticker, up to the finish, and the finish's, from the moment it begins: a
        // hold that began in the body is not the finish's.
        QElapsedTimer finish;
        GapWatch body;
        GapWatch finishGaps;
        body.start();
        backup::ImportProgressReceiver onProgress = [&](const backup::ImportProgress &progress) {
            if (progress.stage == backup::ImportStage::finalizing && !finish.isValid()
                && progress.message == u"Preparing imported properties…") {
                body.stop();
                finish.start();
                finishGaps.start();
            }
        };
        const core::Result<backup::ImportResult> restored = awaitMeasuringGaps(
            [&] { return target->backups->importData(*path, onProgress, options); }, maxGapMs);
        finishGaps.stop();
        if (!restored || restored->properties != propertyCount() || !finish.isValid())
            std::abort();
        finishMs = std::max(finishMs, double(finish.nsecsElapsed()) / 1e6);
        finishMaxGapMs = std::max(finishMaxGapMs, finishGaps.longestMs);
        bodyMaxGapMs = std::max(bodyMaxGapMs, body.longestMs);
        // The user's next edit: one property written with its queued request.
        state.PauseTiming();
        QElapsedTimer nextWrite;
        nextWrite.start();
        store::Property edited;
        edited.propertyId = QStringLiteral("p-1");
        edited.userId = benchOwner;
        edited.propertyName = QStringLiteral("Room 1, renamed");
        edited.parentId = QStringLiteral("p-0");
        edited.propertyType = edited.serverHierarchyType = core::PropertyType::room;
        target->repository->upsert(edited);
        nextWriteMs = std::max(nextWriteMs, double(nextWrite.nsecsElapsed()) / 1e6);
        target.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * propertyCount());
    state.counters["ui_max_gap_ms"] = maxGapMs;
    state.counters["body_max_gap_ms"] = bodyMaxGapMs;
    state.counters["finish_max_gap_ms"] = finishMaxGapMs;
    state.counters["finish_ms"] = finishMs;
    state.counters["next_write_ms"] = nextWriteMs;
}

void backupRestore(benchmark::State &state)
{
    restoreBench(state, false);
}

void backupRestoreReplace(benchmark::State &state)
{
    restoreBench(state, true);
}

void backupRestoreReplaceOverWorkspace(benchmark::State &state)
{
    restoreBench(state, true, true);
}

// The floor: the same rows read raw and written raw into a target started as the restore's is (its
// summary triggers fire on the raw rows too); over a workspace, the target's rows deleted raw first,
// in the same transaction.
void rawCopy(benchmark::State &state, bool overWorkspace)
{
    BackupBenchStore source;
    fill(source, propertyCount());
    const QString table = store::localAdapterFor<store::Property>().localTableName();
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<BackupBenchStore>(true);
        if (overWorkspace)
            fill(*target, propertyCount(), QStringLiteral("q-"));
        state.ResumeTiming();
        std::vector<core::SqlRow> rows;
        core::Statement read
            = source.repository->database().prepare(QStringLiteral("SELECT * FROM \"%1\"").arg(table));
        while (read.step()) {
            core::SqlRow row;
            for (int column = 0; column < read.columnCount(); ++column) {
                if (read.columnName(column) != QLatin1String("_vadar_id"))
                    row.emplace_back(read.columnName(column), read.columnValue(column));
            }
            rows.push_back(std::move(row));
        }
        core::Transaction transaction(target->repository->database());
        if (overWorkspace) {
            core::Statement clear = target->repository->database().prepare(
                QStringLiteral("DELETE FROM \"%1\" WHERE user_id = ?").arg(table));
            clear.bindAll(benchOwner);
            clear.exec();
        }
        core::SqlBatch batch;
        core::enqueueBulkInsert(batch, table, rows);
        batch.apply(target->repository->database());
        transaction.commit();
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * propertyCount());
}

// The export's floor: the same rows read with one prepared SELECT, made into one JSON array of
// objects by column, dumped compact, hashed with SHA-256 and written to a file.
void rawExportFloor(benchmark::State &state)
{
    BackupBenchStore source;
    fill(source, propertyCount());
    const QString table = store::localAdapterFor<store::Property>().localTableName();
    const QString path = source.dir.filePath(QStringLiteral("raw-export.json"));
    for (auto _ : state) {
        core::OrderedJson rows = core::OrderedJson::array();
        core::Statement read
            = source.repository->database().prepare(QStringLiteral("SELECT * FROM \"%1\"").arg(table));
        while (read.step()) {
            core::OrderedJson row = core::OrderedJson::object();
            for (int column = 0; column < read.columnCount(); ++column) {
                const QString name = read.columnName(column);
                if (name == QLatin1String("_vadar_id"))
                    continue;
                core::OrderedJson &value = row[name.toStdString()];
                std::visit(
                    [&value](const auto &cell) {
                        using Cell = std::decay_t<decltype(cell)>;
                        if constexpr (std::is_same_v<Cell, QString>)
                            value = cell.toStdString();
                        else if constexpr (std::is_same_v<Cell, QByteArray>)
                            value = cell.toBase64().toStdString();
                        else if constexpr (!std::is_same_v<Cell, std::nullptr_t>)
                            value = cell;
                    },
                    read.columnValue(column));
            }
            rows.push_back(std::move(row));
        }
        const QByteArray text = core::dumpCompact(rows).toUtf8();
        benchmark::DoNotOptimize(QCryptographicHash::hash(text, QCryptographicHash::Sha256));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            std::abort();
    }
    state.SetItemsProcessed(state.iterations() * propertyCount());
}

void rawCopyFloor(benchmark::State &state)
{
    rawCopy(state, false);
}

void rawReplaceFloor(benchmark::State &state)
{
    rawCopy(state, true);
}

} // namespace

BENCHMARK(backupExport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(backupRestore)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(backupRestoreReplace)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(backupRestoreReplaceOverWorkspace)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(rawExportFloor)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(rawCopyFloor)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(rawReplaceFloor)->Unit(benchmark::kMillisecond)->Iterations(2);
