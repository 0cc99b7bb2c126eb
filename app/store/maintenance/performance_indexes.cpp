#include "store/maintenance/performance_indexes.h"

#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/database.h"
#include "core/logger.h"
#include "core/statement.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>

namespace store {

namespace {

constexpr std::chrono::milliseconds afterFirstFrame {1500};
// How often it looks again while a long job holds a transaction open on the connection.
constexpr std::chrono::milliseconds heldTransactionRetry {250};

QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

PerformanceIndexInstaller::PerformanceIndexInstaller(core::Clock &clock) : m_clock(clock) { }

PerformanceIndexInstaller::~PerformanceIndexInstaller()
{
    *m_alive = false;
}

PerformanceIndexInstaller &PerformanceIndexInstaller::instance()
{
    static PerformanceIndexInstaller installer(core::Clock::system());
    return installer;
}

const QStringList &PerformanceIndexInstaller::pragmas()
{
    // The safety level stays as the store set it, FULL on both of its files. A row and its queued
    // request commit in two files one after the other, the store file first: a cut between them
    // leaves the row without its request, which the start-up completes from the row's intent.
    // Lowered to NORMAL (which reaches only the main file) the row's commit would no longer be on
    // disk before the request's: a power cut could keep the request (a backend delete, an upload)
    // and lose the row and its intent with the change the user was told was saved, a split that
    // nothing repairs.
    static const QStringList list {QStringLiteral("PRAGMA foreign_keys = ON"),
        QStringLiteral("PRAGMA busy_timeout = 1000"), QStringLiteral("PRAGMA temp_store = MEMORY")};
    return list;
}

const QStringList &PerformanceIndexInstaller::indexStatements()
{
    static const QStringList list {
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_property_user_parent_type_name ON Property(user_id, parent_id, "
            "property_type, property_name, property_id)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_property_user_type_name ON Property(user_id, property_type, "
            "property_name, property_id)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_contract_user_property_open_start ON Contract(user_id, "
            "property_id, contract_ended_on, contract_start_date DESC, contract_id)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_contract_user_tenant_open ON Contract(user_id, tenant_id, "
            "contract_ended_on, contract_id)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_agreement_user_property_contract ON Agreement(user_id, "
            "property_id, contract_id, agreement_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_payment_user_agreement_paid_date ON Payment(user_id, "
                       "agreement_id, actual_payed_date DESC, payment_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_payment_user_paid_property ON Payment(user_id, "
                       "actual_payed_date DESC, property_id, payment_id)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_tenant_user_property ON Tenant(user_id, property_id, tenant_id)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_property_log_user_property_type_created ON PropertyLog(user_id, "
            "property_id, log_type, created_at DESC, log_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_property_log_user_resolved_type_property ON "
                       "PropertyLog(user_id, resolved_at, log_type, property_id, log_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_user_property_access_user_property ON "
                       "UserPropertyAccess(user_id, property_id)"),
    };
    return list;
}

QString PerformanceIndexInstaller::markerIndex()
{
    return QStringLiteral("idx_property_user_parent_type_name");
}

void PerformanceIndexInstaller::schedule(DatabaseProvider database)
{
    if (m_scheduled || m_installed)
        return;
    m_scheduled = true;

    auto startDelay = [this, alive = std::weak_ptr<bool>(m_alive), database = std::move(database)]() mutable {
        if (alive.expired() || !*alive.lock())
            return;
        m_timer = m_clock.start(afterFirstFrame, [this, database] {
            // Started and left running; the task keeps itself alive until it ends.
            installIfNeeded(database);
        });
    };
    // A call queued now runs once the events already posted, the first paint among them, are done.
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(startDelay), Qt::QueuedConnection);
    else
        startDelay();
}

QCoro::Task<> PerformanceIndexInstaller::installIfNeeded(DatabaseProvider database)
{
    core::Database *db = nullptr;
    try {
        db = &database();
        core::Statement marker
            = db->prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"));
        marker.bind(1, markerIndex());
        if (marker.step()) {
            m_installed = true;
            co_return;
        }
    } catch (const std::exception &error) {
        core::CrashReporter::instance().captureMessage(
            QStringLiteral("Deferred SQLite index installation skipped: ") + describe(error));
        co_return;
    }

    // A transaction held open across turns of the event loop (a restore that replaces the
    // workspace) would take the indexes in and drop them again with its rollback, and refuses the
    // change of its safety level: the installer waits until it has ended.
    const auto waitForHeldTransaction = [&]() -> QCoro::Task<bool> {
        try {
            while (db->inTransaction()) {
                QCoro::Task<> pause = m_clock.sleep(heldTransactionRetry);
                co_await std::move(pause);
                db = &database();
            }
        } catch (const std::exception &error) {
            core::CrashReporter::instance().captureMessage(
                QStringLiteral("Deferred SQLite index installation skipped: ") + describe(error));
            co_return false;
        }
        co_return true;
    };
    // Named first: GCC 12 destroys a temporary awaited in place twice.
    QCoro::Task<bool> waiting = waitForHeldTransaction();
    if (!co_await std::move(waiting))
        co_return;
    for (const QString &pragma : pragmas()) {
        try {
            db->exec(pragma);
        } catch (const std::exception &error) {
            core::Logger::log(
                QStringLiteral("SQLite performance pragma skipped: %1 (%2)").arg(pragma, describe(error)),
                core::LogLevel::debug);
        }
    }
    for (const QString &statement : indexStatements()) {
        QCoro::Task<bool> waitingAgain = waitForHeldTransaction();
        if (!co_await std::move(waitingAgain))
            co_return;
        try {
            db->exec(statement);
        } catch (const std::exception &error) {
            core::CrashReporter::instance().captureMessage(
                QStringLiteral("Failed to install SQLite performance index: ") + statement + QLatin1Char('\n')
                + describe(error));
            continue;
        }
        // Lets the interface run between two indexes.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    m_installed = true;
}

} // namespace store
