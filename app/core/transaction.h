#pragma once

#include "core/database.h"

#include <QString>

#include <expected>
#include <functional>
#include <type_traits>
#include <utility>

namespace core {

// A transaction that rolls back on destruction unless committed, so an exception that unwinds past
// it leaves the database as it was. Transactions do not nest; use a Savepoint inside one.
class Transaction {
public:
    enum class Mode {
        // Takes the write lock at the first write.
        deferred,
        // Takes the write lock at once, so a writer waits at BEGIN (under the busy timeout) instead of
        // failing half-way through.
        immediate,
        exclusive,
    };

    explicit Transaction(Database &db, Mode mode = Mode::immediate);
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    ~Transaction();

    // Throws when COMMIT fails; the transaction then stays open and rolls back on destruction.
    void commit();
    void rollback();
    bool isActive() const { return m_active; }
    Database &database() const { return m_db; }

private:
    Database &m_db;
    bool m_active = true;
};

// A savepoint that rolls back its own work on destruction unless released. Outside a transaction it
// opens one, and releasing it commits.
class Savepoint {
public:
    // The name must be a plain identifier from our own code.
    Savepoint(Database &db, const QString &name);
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;
    ~Savepoint();

    void release();
    // Undoes the work since the savepoint and ends it.
    void rollback();
    bool isActive() const { return m_active; }

private:
    Database &m_db;
    QString m_name;
    bool m_active = true;
};

namespace transaction_detail {
template<class T>
struct IsExpected : std::false_type {
};
template<class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {
};

template<class F>
decltype(auto) invokeBody(F &body, Database &db)
{
    if constexpr (std::is_invocable_v<F &, Database &>)
        return std::invoke(body, db);
    else
        return std::invoke(body);
}
} // namespace transaction_detail

// Runs body (taking the Database or nothing) in a transaction: commits when it returns, rolls back and
// rethrows when it throws. A body returning Result<T> with a failure is rolled back too, and the
// failure returned.
template<class F>
auto withTransaction(Database &db, F &&body, Transaction::Mode mode = Transaction::Mode::immediate)
{
    using R = std::remove_cvref_t<decltype(transaction_detail::invokeBody(body, db))>;
    Transaction transaction(db, mode);
    if constexpr (std::is_void_v<R>) {
        transaction_detail::invokeBody(body, db);
        transaction.commit();
    } else {
        R result = transaction_detail::invokeBody(body, db);
        if constexpr (transaction_detail::IsExpected<R>::value) {
            if (!result.has_value()) {
                transaction.rollback();
                return result;
            }
        }
        transaction.commit();
        return result;
    }
}

} // namespace core
