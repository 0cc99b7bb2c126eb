#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace core {

class Database;

// Copies the committed pages of the file's write-ahead log into the file on a worker with a
// connection of its own, so that no commit of the event loop's thread does it. Passive: it copies
// what no reader still needs and never waits for a writer. A failure is left to the next
// checkpoint.
QCoro::Task<> checkpointOffThread(QString path);

// The same for every file of the connection in WAL mode (its main file and those attached), one
// after the other; the event loop turns meanwhile. Once all have been tried, throws the first
// failure (AppException with SQLite's text).
QCoro::Task<> checkpointFilesOffThread(Database &db);

} // namespace core
