#pragma once

#include "core/statement.h"

#include <QString>

#include <map>

namespace core {
class Database;
}

namespace store {

// Prepared statements of one connection kept for reuse, so a write that runs thousands of times
// parses its SQL once. Must be destroyed before its Database.
class StatementCache {
public:
    // A statement lent out; reset with its bindings cleared when the loan ends, so that a read
    // left half-way does not keep its snapshot open.
    class Loan {
    public:
        explicit Loan(core::Statement &statement) : m_statement(statement) { }
        Loan(const Loan &) = delete;
        Loan &operator=(const Loan &) = delete;
        ~Loan()
        {
            m_statement.reset();
            m_statement.clearBindings();
        }

        core::Statement &operator*() const { return m_statement; }
        core::Statement *operator->() const { return &m_statement; }

    private:
        core::Statement &m_statement;
    };

    explicit StatementCache(core::Database &db) : m_db(db) { }
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    // The SQL must be a constant of our own code (values bound, never spliced).
    [[nodiscard]] Loan use(const QString &sql);
    void clear() { m_statements.clear(); }

private:
    core::Database &m_db;
    std::map<QString, core::Statement> m_statements;
};

} // namespace store
