#pragma once

struct sqlite3;

namespace core::connection_loan {

// A connection lent to a worker thread: until it is given back, a call on it (or on one of its
// statements) from any other thread waits, so that two threads never use it at once. Database and
// Statement wait here; the worker side is commitOnWorker.

// Whether any connection is lent now: one atomic load, the only cost on every call otherwise.
bool anyLent();
// Whether the connection is lent to a thread other than this one.
bool lentElsewhere(sqlite3 *db);
// Waits until the connection is not lent to another thread.
void waitForReturn(sqlite3 *db);

inline void waitIfLent(sqlite3 *db)
{
    if (anyLent())
        waitForReturn(db);
}

// Made on the thread that owns the connection, before the worker starts: from then on every other
// thread waits, the owner's included, until the borrower gives it back (or the loan is destroyed).
class Loan {
public:
    explicit Loan(sqlite3 *db);
    Loan(const Loan &) = delete;
    Loan &operator=(const Loan &) = delete;
    ~Loan();

    // On the worker, first: the connection is this thread's until giveBack.
    void takeOnThisThread();
    void giveBack();

private:
    sqlite3 *m_db;
    bool m_lent = true;
};

} // namespace core::connection_loan
