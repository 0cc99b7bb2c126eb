/*
 * Matches paths against route patterns segment by segment, fills patterns in again, and checks
 * that an extra holds what a page needs. Matching decodes parameters and filling encodes them, so
 * an id with a slash in it survives the round trip.
 */
#include "config/router/route.h"

#include <QUrl>

namespace routing {

RequiredExtra RequiredExtra::text(const QString &key)
{
    return of<QString>(key);
}

bool RequiredExtra::isMet(const RouteState &state) const
{
    if (key.isEmpty())
        return accepts(state.extra);
    const QVariantMap map = state.extraMap();
    auto it = map.find(key);
    // A missing key fails without asking accepts.
    return it != map.end() && accepts(*it);
}

std::optional<QMap<QString, QString>> matchRoutePath(const QString &pattern, const QString &path)
{
    // Empty parts are skipped, so "/tenants/7/" matches just as "/tenants/7" does.
    const QStringList wanted = pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList given = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (wanted.size() != given.size())
        return std::nullopt;
    QMap<QString, QString> parameters;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const QString &segment = wanted.at(i);
        if (segment.startsWith(QLatin1Char(':'))) {
            // Decoded only after the split: "a%2Fb" stays one segment and gives the value "a/b".
            parameters.insert(segment.mid(1), QUrl::fromPercentEncoding(given.at(i).toUtf8()));
        } else if (segment != given.at(i)) {
            return std::nullopt;
        }
    }
    return parameters;
}

QString fillRoutePath(const QString &pattern, const QMap<QString, QString> &parameters)
{
    QStringList segments = pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (QString &segment : segments)
        if (segment.startsWith(QLatin1Char(':')))
            segment = QString::fromLatin1(QUrl::toPercentEncoding(parameters.value(segment.mid(1))));
    return QLatin1Char('/') + segments.join(QLatin1Char('/'));
}

} // namespace routing
