/*
 * Collects the ids that queued HTTP requests mention, so that a refresh can tell which rows still
 * have unsynced work. Each request's address and body are scanned, and the ids are merged into one
 * result for the whole queue.
 */
#include "features/properties/data/repositories/queued_work_ids.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace properties {

namespace {

const QRegularExpression &queuedUuidPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

void addQueuedUuidsIn(const QString &text, QSet<QString> &into)
{
    auto matches = queuedUuidPattern().globalMatch(text);
    while (matches.hasNext())
        into.insert(matches.next().captured(0).toLower());
}

QueuedWorkIds queuedWorkIds(const std::vector<store::HttpJobRow> &requests)
{
    QueuedWorkIds ids;
    for (const store::HttpJobRow &request : requests) {
        QSet<QString> inAddress;
        addQueuedUuidsIn(QUrl::fromPercentEncoding(request.url.toUtf8()), inAddress);
        // Splitting the query while it is still encoded keeps an escaped "&" or "=" inside its
        // value; the items are decoded afterwards.
        const QUrlQuery query(QUrl(request.url).query(QUrl::FullyEncoded));
        for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
            // A bare "eq." is skipped, while "eq.AB12" adds "ab12".
            if (value.startsWith(QStringLiteral("eq.")) && value.size() > 3)
                inAddress.insert(value.mid(3).toLower());
        }
        addQueuedUuidsIn(request.body, ids.named);
        ids.named += inAddress;
        // Only address ids count as deleted; ids in the body of a DELETE go into named alone.
        if (request.requestMethod.compare(QStringLiteral("DELETE"), Qt::CaseInsensitive) == 0)
            ids.deleted += inAddress;
    }
    return ids;
}

} // namespace properties
