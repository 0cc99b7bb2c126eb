/*
 * Takes a request URL apart again to find the table and the row it is about. The path must begin
 * with rest/v1, and segments after the table are ignored: "/rest/v1/tasks" gives "tasks", while
 * "/api/rest/v1/tasks" gives nothing.
 */
#include "store/queued_request_url.h"

#include "store/synced_entities.h"

#include <QStringList>
#include <QUrlQuery>

namespace store {

std::optional<QString> requestTableName(const QString &url)
{
    return requestTableName(QUrl(url));
}

std::optional<QString> requestTableName(const QUrl &parsed)
{
    if (!parsed.isValid())
        return std::nullopt;
    const QStringList segments = parsed.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() < 3 || segments[0] != QLatin1String("rest") || segments[1] != QLatin1String("v1"))
        return std::nullopt;
    return segments[2];
}

std::optional<QString> requestKeyValue(const QUrl &url, const QString &column)
{
    const QUrlQuery query(url);
    // Tells a missing parameter from an empty one: "id=" gives an empty string, no "id" at all
    // gives nothing.
    if (!query.hasQueryItem(column))
        return std::nullopt;
    const QString value = query.queryItemValue(column, QUrl::FullyDecoded);
    // Only the operator is cut off, so an id that itself contains "eq." stays whole.
    const qsizetype op = value.indexOf(QLatin1String("eq."));
    return op < 0 ? value : value.mid(op + 3);
}

QString keyColumnForTable(const QString &table)
{
    const EntityFacts *facts = syncedEntityForTable(table);
    return facts ? facts->keyColumn : QStringLiteral("id");
}

} // namespace store
