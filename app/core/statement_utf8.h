#pragma once

#include "core/statement.h"

#include <QByteArrayView>

namespace core {

// Binds UTF-8 bytes as text without converting them again (a QByteArray bound alone is a blob); an
// empty view binds empty text. SQLite copies the bytes. Throws SqliteError as Statement's binds do.
Statement &bindUtf8Text(Statement &statement, int index, QByteArrayView utf8);

} // namespace core
