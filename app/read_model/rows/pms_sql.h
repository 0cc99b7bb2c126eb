#pragma once

#include "core/database.h"
#include "core/sql_value.h"
#include "core/statement.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

// Small SQL helpers of the read model. Store table names come from the entity schemas: SQL texts
// name them as {property}, {tenant}, {contract}, {agreement}, {payment} and {log}.
namespace pms {

// The SQL text with the store table tokens replaced by the schemas' quoted local table names.
QString storeSql(const QString &text);

// "?, ?, ?" for n values.
QString placeholders(qsizetype count);

// Empty ids and duplicates dropped, the first occurrence keeping its place; trimmed when asked.
QStringList cleanIds(const QStringList &ids, bool trim = false);

// Consecutive sublists of at most size ids, in order.
QList<QStringList> chunked(const QStringList &ids, qsizetype size);

// The current time in UTC as ISO-8601 text with milliseconds and "Z".
QString utcNowText();

// A value read tolerantly as an integer: integers, reals truncated, text parsed; 0 otherwise.
qint64 readInteger(const core::SqlValue &value);
// Text of a value; nothing for NULL.
std::optional<QString> readText(const core::SqlValue &value);
// Present and not empty.
bool hasText(const std::optional<QString> &value);

void bindList(core::Statement &statement, const std::vector<core::SqlValue> &values, int first = 1);
std::vector<core::SqlValue> values(const QStringList &ids);

// Appends the ids' values to the list.
void append(std::vector<core::SqlValue> &target, const QStringList &ids);

// One row of a read: column name to value.
using Row = QHash<QString, core::SqlValue>;
std::vector<Row> selectRows(
    core::Database &db, const QString &sql, const std::vector<core::SqlValue> &args = {});
qint64 selectInteger(core::Database &db, const QString &sql, const std::vector<core::SqlValue> &args = {});
// The first column of every row as text, NULLs skipped.
QStringList selectTexts(core::Database &db, const QString &sql, const std::vector<core::SqlValue> &args = {});
void execute(core::Database &db, const QString &sql, const std::vector<core::SqlValue> &args = {});

// Prepared statements of the service's one connection, kept for reuse: the batch statements are
// long and are run again at every batch. A statement already lent out is prepared afresh, so that
// nested reads never share one. The SQL must be a constant of our own code (values are bound).
class StatementCache {
public:
    // A statement for one use; reset with its bindings cleared when the loan ends.
    class Loan {
    public:
        Loan(Loan &&other) noexcept;
        Loan(const Loan &) = delete;
        Loan &operator=(const Loan &) = delete;
        Loan &operator=(Loan &&) = delete;
        ~Loan();
        core::Statement &operator*() { return m_cached ? *m_cached : m_fresh; }
        core::Statement *operator->() { return &**this; }

    private:
        friend class StatementCache;
        Loan(core::Statement *cached, bool *lent) : m_cached(cached), m_lent(lent) { }
        explicit Loan(core::Statement fresh) : m_fresh(std::move(fresh)) { }
        core::Statement *m_cached = nullptr;
        bool *m_lent = nullptr;
        core::Statement m_fresh;
    };

    explicit StatementCache(core::Database &db) : m_db(db) { }
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    core::Database &database() const { return m_db; }
    [[nodiscard]] Loan use(const QString &sql);

private:
    struct Entry {
        core::Statement statement;
        bool lent = false;
    };
    core::Database &m_db;
    QHash<QString, std::shared_ptr<Entry>> m_entries;
};

std::vector<Row> selectRows(
    StatementCache &cache, const QString &sql, const std::vector<core::SqlValue> &args = {});

// The rows of one statement with their column positions shared: cheaper to build than a Row per
// result row when a read decodes many columns of many rows.
class RowBlock {
public:
    // One row of the block; a column the statement lacks reads as NULL.
    class View {
    public:
        const core::SqlValue &column(const QString &name) const;

    private:
        friend class RowBlock;
        View(const RowBlock &block, qsizetype first) : m_block(&block), m_first(first) { }
        const RowBlock *m_block;
        qsizetype m_first;
    };

    static RowBlock read(core::Statement &statement);
    // Rows read elsewhere, all of the same columns (the first row's), their values moved in.
    static RowBlock fromRows(std::vector<std::vector<std::pair<QString, core::SqlValue>>> rows);
    qsizetype size() const { return m_columns == 0 ? 0 : qsizetype(m_values.size()) / m_columns; }
    View operator[](qsizetype row) const { return View(*this, row * m_columns); }

private:
    QHash<QString, qsizetype> m_positions;
    qsizetype m_columns = 0;
    std::vector<core::SqlValue> m_values;
};
RowBlock selectRowBlock(
    StatementCache &cache, const QString &sql, const std::vector<core::SqlValue> &args = {});
QStringList selectTexts(
    StatementCache &cache, const QString &sql, const std::vector<core::SqlValue> &args = {});
void execute(StatementCache &cache, const QString &sql, const std::vector<core::SqlValue> &args = {});

// Read-model rows are derived and rebuilt from the store, so their commits need not wait for the
// disk: while a scope lives, the main database commits without a sync of its own. The next store
// commit syncs the log, and the log only ever loses a tail, so no store write is at risk. Never
// held across a wait, so that store writes keep the store's own setting.
// Nor do they run the log's automatic checkpoint, which copies up to the whole log into the file
// and syncs it on the event loop's thread: the projection service checkpoints on a worker instead.
class RelaxedSync {
public:
    explicit RelaxedSync(core::Database &db);
    ~RelaxedSync();
    RelaxedSync(const RelaxedSync &) = delete;
    RelaxedSync &operator=(const RelaxedSync &) = delete;

private:
    core::Database &m_db;
    qint64 m_previous = -1;
    qint64 m_previousCheckpoint = -1;
};

} // namespace pms
