/*
 * Gives the read code its common SQL tools: table tokens are replaced in statement text, id lists
 * become placeholders and bound values, and results come back as row maps, texts, an integer or
 * one flat RowBlock. Helpers that take a Database prepare a statement per call, while those that
 * take a StatementCache borrow a prepared one as a Loan and give it back when the Loan ends.
 * RelaxedSync changes two connection settings for the length of a scope. Values are bound in the
 * order of the question marks, so text and argument list have to be built in step.
 */
#include "read_model/rows/pms_sql.h"

#include "core/sql_batch.h"
#include "store/synced_entities.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>

namespace pms {

namespace {

const QList<std::pair<QString, QString>> &pmsTableTokens()
{
    static const QList<std::pair<QString, QString>> tokens = {
        {QStringLiteral("{property}"),
            core::quoteSqlIdentifier(store::factsOf<store::Property>().localTable)},
        {QStringLiteral("{tenant}"), core::quoteSqlIdentifier(store::factsOf<store::Tenant>().localTable)},
        {QStringLiteral("{contract}"),
            core::quoteSqlIdentifier(store::factsOf<store::Contract>().localTable)},
        {QStringLiteral("{agreement}"),
            core::quoteSqlIdentifier(store::factsOf<store::Agreement>().localTable)},
        {QStringLiteral("{payment}"), core::quoteSqlIdentifier(store::factsOf<store::Payment>().localTable)},
        {QStringLiteral("{log}"), core::quoteSqlIdentifier(store::factsOf<store::PropertyLog>().localTable)},
    };
    return tokens;
}

// Enough for the batch shapes of the drain, the backfill and the refreshes; beyond it the idle
// statements are dropped and prepared again when next used.
constexpr qsizetype pmsCachedStatementLimit = 96;

std::vector<Row> pmsRowsOf(core::Statement &statement)
{
    std::vector<Row> rows;
    const int columns = statement.columnCount();
    QStringList names;
    for (int i = 0; i < columns; ++i)
        names << statement.columnName(i);
    while (statement.step()) {
        Row row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.insert(names[i], statement.columnValue(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

QString storeSql(const QString &text)
{
    QString result = text;
    for (const auto &[token, table] : pmsTableTokens())
        result.replace(token, table);
    return result;
}

// A count of 3 gives "?, ?, ?". Zero gives the empty text, and the caller writes the brackets
// around it.
QString placeholders(qsizetype count)
{
    QString text;
    text.reserve(count * 3);
    for (qsizetype i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return text;
}

QStringList cleanIds(const QStringList &ids, bool trim)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &raw : ids) {
        // Trimming comes before the checks, so with trim "a" and " a" are one id and a blank one
        // is dropped; without it they stay distinct. The first occurrence sets the order.
        const QString id = trim ? raw.trimmed() : raw;
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        result.push_back(id);
    }
    return result;
}

// Cuts the list in order, the last part taking the rest: 800 ids with size 350 give 350, 350 and
// 100. The size must be above zero, since the loop advances by it; no ids give no parts.
QList<QStringList> chunked(const QStringList &ids, qsizetype size)
{
    QList<QStringList> result;
    for (qsizetype start = 0; start < ids.size(); start += size)
        result.push_back(ids.mid(start, size));
    return result;
}

QString utcNowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

qint64 readInteger(const core::SqlValue &value)
{
    if (const auto *integer = std::get_if<qint64>(&value))
        return *integer;
    if (const auto *real = std::get_if<double>(&value))
        return qint64(*real);
    if (const auto *text = std::get_if<QString>(&value)) {
        bool ok = false;
        const qint64 parsed = text->trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
        // Text that isn't a whole number gets a second try as a real and loses its fraction:
        // "12.7" fails above and gives 12 here, while "abc" fails twice and gives 0.
        const double real = text->trimmed().toDouble(&ok);
        return ok ? qint64(real) : 0;
    }
    return 0;
}

std::optional<QString> readText(const core::SqlValue &value)
{
    if (const auto *text = std::get_if<QString>(&value))
        return *text;
    if (const auto *integer = std::get_if<qint64>(&value))
        return QString::number(*integer);
    // The shortest text that reads back as the same real: six digits would cut 1234567.5.
    if (const auto *real = std::get_if<double>(&value))
        return QString::number(*real, 'g', QLocale::FloatingPointShortest);
    if (const auto *blob = std::get_if<QByteArray>(&value))
        return QString::fromUtf8(*blob);
    return std::nullopt;
}

bool hasText(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

// Binds from the given index upwards, so a caller that has bound leading parameters itself passes
// the next free index.
void bindList(core::Statement &statement, const std::vector<core::SqlValue> &values, int first)
{
    int index = first;
    for (const core::SqlValue &value : values)
        statement.bind(index++, value);
}

std::vector<core::SqlValue> values(const QStringList &ids)
{
    std::vector<core::SqlValue> result;
    result.reserve(ids.size());
    for (const QString &id : ids)
        result.emplace_back(id);
    return result;
}

void append(std::vector<core::SqlValue> &target, const QStringList &ids)
{
    for (const QString &id : ids)
        target.emplace_back(id);
}

std::vector<Row> selectRows(core::Database &db, const QString &sql, const std::vector<core::SqlValue> &args)
{
    core::Statement statement = db.prepare(sql);
    bindList(statement, args);
    return pmsRowsOf(statement);
}

qint64 selectInteger(core::Database &db, const QString &sql, const std::vector<core::SqlValue> &args)
{
    core::Statement statement = db.prepare(sql);
    bindList(statement, args);
    // No row and a NULL both read as 0, so a caller can't tell them apart.
    return statement.step() ? readInteger(statement.columnValue(0)) : 0;
}

QStringList selectTexts(core::Database &db, const QString &sql, const std::vector<core::SqlValue> &args)
{
    core::Statement statement = db.prepare(sql);
    bindList(statement, args);
    QStringList texts;
    while (statement.step()) {
        // NULL values are left out, so the list can be shorter than the number of rows and its
        // positions don't match theirs.
        if (const std::optional<QString> text = readText(statement.columnValue(0)))
            texts << *text;
    }
    return texts;
}

void execute(core::Database &db, const QString &sql, const std::vector<core::SqlValue> &args)
{
    core::Statement statement = db.prepare(sql);
    bindList(statement, args);
    statement.exec();
}

// Emptying the source's pointers leaves one owner of the loan; otherwise the moved-from object
// would reset the statement and clear the lent flag while the new one still steps it.
StatementCache::Loan::Loan(Loan &&other) noexcept
    : m_cached(std::exchange(other.m_cached, nullptr)), m_lent(std::exchange(other.m_lent, nullptr)),
      m_fresh(std::move(other.m_fresh))
{
}

StatementCache::Loan::~Loan()
{
    // A loan without a cached statement holds a fresh one of its own, which has nothing to give
    // back.
    if (!m_cached)
        return;
    try {
        m_cached->reset();
        m_cached->clearBindings();
    } catch (...) {
        // A failed step reports again at reset; the statement is reset all the same.
    }
    *m_lent = false;
}

StatementCache::Loan StatementCache::use(const QString &sql)
{
    auto found = m_entries.find(sql);
    // The same text is already being stepped by an outer caller. Binding or resetting that
    // statement would disturb its rows, so the inner caller gets a separate one that never enters
    // the cache.
    if (found != m_entries.end() && (*found)->lent)
        return Loan(m_db.prepare(sql));
    if (found == m_entries.end()) {
        // A full cache drops its idle statements in one go. Lent ones must stay, because their
        // loans point into them, so the map can grow past the limit while many are out.
        if (m_entries.size() >= pmsCachedStatementLimit) {
            for (auto it = m_entries.begin(); it != m_entries.end();)
                it = (*it)->lent ? std::next(it) : m_entries.erase(it);
        }
        // The entry lives on the heap, so the pointers a loan takes to its statement and flag hold
        // when the map moves its nodes. The cache itself has to outlive its loans. Preparing
        // before the insert means that SQL which fails to prepare leaves no entry behind.
        auto entry = std::make_shared<Entry>();
        entry->statement = m_db.prepare(sql);
        found = m_entries.insert(sql, std::move(entry));
    }
    Entry &entry = **found;
    entry.lent = true;
    return Loan(&entry.statement, &entry.lent);
}

std::vector<Row> selectRows(
    StatementCache &cache, const QString &sql, const std::vector<core::SqlValue> &args)
{
    StatementCache::Loan statement = cache.use(sql);
    bindList(*statement, args);
    return pmsRowsOf(*statement);
}

// Values lie row after row in one list, so a column is found by adding its position to the start
// of the view's row. An unknown name gives a shared NULL, whose reference stays valid as it is
// static.
const core::SqlValue &RowBlock::View::column(const QString &name) const
{
    static const core::SqlValue missing = nullptr;
    const auto it = m_block->m_positions.constFind(name);
    return it == m_block->m_positions.constEnd() ? missing : m_block->m_values[size_t(m_first + *it)];
}

RowBlock RowBlock::read(core::Statement &statement)
{
    RowBlock block;
    block.m_columns = statement.columnCount();
    block.m_positions.reserve(block.m_columns);
    for (int i = 0; i < block.m_columns; ++i)
        block.m_positions.insert(statement.columnName(i), i);
    while (statement.step()) {
        for (int i = 0; i < block.m_columns; ++i)
            block.m_values.push_back(statement.columnValue(i));
    }
    return block;
}

// The first row fixes the column names and their number. Later rows are matched by position and
// not by name: a shorter one is filled up with NULL and the surplus of a longer one is ignored, so
// that each row takes the same number of places.
RowBlock RowBlock::fromRows(std::vector<std::vector<std::pair<QString, core::SqlValue>>> rows)
{
    RowBlock block;
    if (rows.empty())
        return block;
    block.m_columns = qsizetype(rows.front().size());
    block.m_positions.reserve(block.m_columns);
    for (qsizetype i = 0; i < block.m_columns; ++i)
        block.m_positions.insert(rows.front()[size_t(i)].first, i);
    block.m_values.reserve(rows.size() * size_t(block.m_columns));
    for (auto &row : rows) {
        for (qsizetype i = 0; i < block.m_columns; ++i)
            block.m_values.push_back(i < qsizetype(row.size()) ? std::move(row[size_t(i)].second) : nullptr);
    }
    return block;
}

RowBlock selectRowBlock(StatementCache &cache, const QString &sql, const std::vector<core::SqlValue> &args)
{
    StatementCache::Loan statement = cache.use(sql);
    bindList(*statement, args);
    return RowBlock::read(*statement);
}

QStringList selectTexts(StatementCache &cache, const QString &sql, const std::vector<core::SqlValue> &args)
{
    StatementCache::Loan statement = cache.use(sql);
    bindList(*statement, args);
    QStringList texts;
    while (statement->step()) {
        if (const std::optional<QString> text = readText(statement->columnValue(0)))
            texts << *text;
    }
    return texts;
}

void execute(StatementCache &cache, const QString &sql, const std::vector<core::SqlValue> &args)
{
    StatementCache::Loan statement = cache.use(sql);
    bindList(*statement, args);
    statement->exec();
}

RelaxedSync::RelaxedSync(core::Database &db) : m_db(db)
{
    // SQLite doesn't change the synchronous level inside a transaction, so a scope opened within
    // one leaves both settings alone.
    if (db.inTransaction())
        return;
    m_previous = selectInteger(db, QStringLiteral("PRAGMA main.synchronous"));
    // SQLite reports OFF as 0, NORMAL as 1, FULL as 2 and EXTRA as 3, so just the two stricter
    // levels are lowered.
    if (m_previous > 1)
        db.exec(QStringLiteral("PRAGMA main.synchronous = NORMAL"));
    m_previousCheckpoint = selectInteger(db, QStringLiteral("PRAGMA wal_autocheckpoint"));
    // With the threshold at 0 no commit in the scope stops to run a checkpoint. If it was 0
    // before, there is nothing to change or restore.
    if (m_previousCheckpoint > 0)
        db.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
}

RelaxedSync::~RelaxedSync()
{
    // The destructor must not throw: the next scope or the store's reopen sets them again.
    try {
        if (m_previousCheckpoint > 0)
            m_db.exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(m_previousCheckpoint));
    } catch (...) {
    }
    // The level goes back only if it was lowered and no transaction is open; the checkpoint
    // threshold above doesn't depend on a transaction.
    if (m_previous <= 1 || m_db.inTransaction())
        return;
    try {
        m_db.exec(QStringLiteral("PRAGMA main.synchronous = %1").arg(m_previous));
    } catch (...) {
    }
}

} // namespace pms
