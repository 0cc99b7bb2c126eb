#pragma once

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace core::write_hold {

// A connection whose transaction a long job holds open across turns of the event loop: any other
// write on it meanwhile would join that transaction and be undone by its rollback, or fail at its own
// BEGIN. Such a write is refused instead (SqliteError, SQLITE_BUSY, with the hold's message); reads
// go on and see the job's work so far. The job's own statements run inside Hold::OwnWrites.

// Whether any connection is held now: one atomic load, the only cost on every call otherwise.
bool anyHeld();
// Whether a write on the connection would be refused now.
bool refusesWrites(sqlite3 *db);
// Throws when the statement writes and its connection refuses writes.
void checkStatement(sqlite3_stmt *stmt);
// Throws when the connection refuses writes; for SQL whose statements are not known one by one.
void checkConnection(sqlite3 *db, const QString &sql);

inline void checkIfHeld(sqlite3_stmt *stmt)
{
    if (anyHeld())
        checkStatement(stmt);
}

// Made by the job once its transaction is open, ended once it has committed or rolled back.
class Hold {
public:
    Hold(sqlite3 *db, QString refusal);
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
    ~Hold();

    void release();
    bool isHeld() const { return m_held; }

    // The job's own statements, between its turns.
    class OwnWrites {
    public:
        explicit OwnWrites(Hold &hold);
        OwnWrites(const OwnWrites &) = delete;
        OwnWrites &operator=(const OwnWrites &) = delete;
        ~OwnWrites();

    private:
        Hold &m_hold;
    };

private:
    sqlite3 *m_db;
    bool m_held = true;
};

} // namespace core::write_hold
