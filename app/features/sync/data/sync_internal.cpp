/*
 * Sends the sync's messages to the crash reporter, looks up local rows by id and guards the awaits
 * of a run. A lookup goes in two steps: localRowLookupSql builds the statement text from an
 * adapter's columns, then hasLocalRow runs it with the id bound. LocalReadSnapshot can put many
 * such lookups into one transaction, and whileAlive ends a run whose engine went away during a
 * step.
 */
#include "features/sync/data/sync_internal.h"

#include "core/app_exception.h"
#include "core/crash_reporter.h"
#include "core/database.h"
#include "core/json_utils.h"
#include "core/statement.h"

namespace store::sync_internal {

void breadcrumb(const QString &message, core::LogLevel level)
{
    core::Breadcrumb crumb;
    crumb.message = message;
    crumb.category = QStringLiteral("sync");
    crumb.level = level;
    core::CrashReporter::instance().addBreadcrumb(std::move(crumb));
}

void report(const QString &message)
{
    core::CrashReporter::instance().captureMessage(message);
}

void reportException(const QString &text)
{
    core::CrashReporter::instance().captureException(text, {}, {{"log_message", core::toStdString(text)}});
}

namespace {

QString quotedName(const QString &name)
{
    // Doubles inner quotes so that a name cannot end its own quoting: a"b becomes "a""b".
    QString inner = name;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

} // namespace

QString localRowLookupSql(const StoreAdapterBase &adapter, const QString &field)
{
    for (const LocalColumn &column : adapter.localColumns()) {
        if (column.field != field)
            continue;
        // Names from the adapter, the id bound.
        return QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1")
            .arg(quotedName(adapter.localTableName()), quotedName(column.column));
    }
    throw core::AppException(QStringLiteral("%1 has no field %2").arg(adapter.modelName(), field));
}

bool hasLocalRow(StatementCache &statements, const QString &lookupSql, const QString &id)
{
    StatementCache::Loan select = statements.use(lookupSql);
    select->bindAll(id);
    return select->step();
}

LocalReadSnapshot::LocalReadSnapshot(core::Database &db)
{
    if (!db.inTransaction())
        m_transaction.emplace(db, core::Transaction::Mode::deferred);
}

void LocalReadSnapshot::commit()
{
    // Does nothing in a joined transaction, whose commit is left to the caller, nor once the own
    // one has ended.
    if (m_transaction && m_transaction->isActive())
        m_transaction->commit();
}

QCoro::Task<> whileAlive(std::shared_ptr<EngineLife> life, QCoro::Task<> step)
{
    // Held back until the engine is checked: once it is gone, even a failed step ends as
    // cancelled.
    std::exception_ptr error;
    try {
        co_await std::move(step);
    } catch (...) {
        error = std::current_exception();
    }
    if (!life->alive)
        throw SyncStoppedException(SyncStoppedException::Reason::cancelled);
    if (error)
        std::rethrow_exception(error);
}

} // namespace store::sync_internal
