#include "core/transaction.h"

#include "core/sqlite_error.h"

#include <QLoggingCategory>

namespace core {

namespace {
Q_LOGGING_CATEGORY(lcTransaction, "tavenor.database.transaction")
} // namespace

static QString beginStatement(Transaction::Mode mode)
{
    switch (mode) {
    case Transaction::Mode::deferred:
        return QStringLiteral("BEGIN DEFERRED");
    case Transaction::Mode::immediate:
        return QStringLiteral("BEGIN IMMEDIATE");
    case Transaction::Mode::exclusive:
        return QStringLiteral("BEGIN EXCLUSIVE");
    }
    return QStringLiteral("BEGIN");
}

Transaction::Transaction(Database &db, Mode mode) : m_db(db)
{
    m_db.exec(beginStatement(mode));
}

Transaction::~Transaction()
{
    if (!m_active)
        return;
    try {
        rollback();
    } catch (const SqliteError &error) {
        qCWarning(lcTransaction) << "Rollback failed:" << error.details();
    }
}

void Transaction::commit()
{
    if (!m_active)
        throw SqliteError::misuse(QStringLiteral("The transaction has already ended"));
    try {
        m_db.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // A vetoed or failed commit can leave SQLite without a transaction; then nothing is left to undo.
        if (!m_db.inTransaction())
            m_active = false;
        throw;
    }
    m_active = false;
}

void Transaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    // SQLite rolls back on its own after some errors (a full disk, an interrupt); then there is no
    // transaction left and ROLLBACK would fail.
    if (m_db.inTransaction())
        m_db.exec(QStringLiteral("ROLLBACK"));
}

Savepoint::Savepoint(Database &db, const QString &name) : m_db(db), m_name(name)
{
    requirePlainSqlIdentifier(m_name);
    m_db.exec(QStringLiteral("SAVEPOINT ") + m_name);
}

Savepoint::~Savepoint()
{
    if (!m_active)
        return;
    try {
        rollback();
    } catch (const SqliteError &error) {
        qCWarning(lcTransaction) << "Rollback to savepoint" << m_name << "failed:" << error.details();
    }
}

void Savepoint::release()
{
    if (!m_active)
        throw SqliteError::misuse(QStringLiteral("The savepoint %1 has already ended").arg(m_name));
    m_db.exec(QStringLiteral("RELEASE SAVEPOINT ") + m_name);
    m_active = false;
}

void Savepoint::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    // When the enclosing transaction is already gone, so is the savepoint.
    if (m_db.inTransaction())
        m_db.exec(QStringLiteral("ROLLBACK TO SAVEPOINT %1; RELEASE SAVEPOINT %1").arg(m_name));
}

} // namespace core
