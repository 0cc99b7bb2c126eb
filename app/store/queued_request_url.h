#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Readers of queued request URLs ("<base>/rest/v1/<table>?<key column>=eq.<id>…").
namespace store {

// The third path segment after "rest" and "v1"; nothing for any other path.
std::optional<QString> requestTableName(const QString &url);
// The same, of a URL already parsed.
std::optional<QString> requestTableName(const QUrl &url);
// The decoded value of the query parameter without its "eq." operator; nothing when absent.
std::optional<QString> requestKeyValue(const QUrl &url, const QString &column);
// The key column of a synced table; "id" for any other table.
QString keyColumnForTable(const QString &table);

} // namespace store
