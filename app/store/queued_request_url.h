#pragma once

// Readers of the URLs of queued requests ("<base>/rest/v1/<table>?<key column>=eq.<id>").

#include <QString>
#include <QUrl>

#include <optional>

namespace store {

// The third path segment after "rest" and "v1"; nothing for any other path.
std::optional<QString> tableNameFromUrl(const QString &url);
// The decoded value of the query parameter without its "eq." operator; nothing when absent.
std::optional<QString> idFromQuery(const QUrl &url, const QString &column);
// The key column of a synced table; "id" for any other table.
QString keyColumnForTable(const QString &table);

} // namespace store
