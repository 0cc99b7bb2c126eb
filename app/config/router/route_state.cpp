/*
 * Splits a location into path and query, and gives typed access to the extra that travels with it.
 * The text, flag and integer readers look their key up through extraMap(), which is empty for an
 * extra that isn't a map. Such an extra and a missing key therefore end alike, in the fallback or
 * no value.
 */
#include "config/router/route_state.h"

#include <QUrl>
#include <QUrlQuery>

namespace routing {

RouteState RouteState::parse(const QString &location, QVariant extra)
{
    RouteState state;
    state.location = location;
    state.extra = std::move(extra);
    const qsizetype mark = location.indexOf(QLatin1Char('?'));
    // Cut at the first question mark: "/ledger?a=1" gives the path "/ledger" and the query "a=1".
    state.path = mark < 0 ? location : location.left(mark);
    if (mark >= 0) {
        const QUrlQuery query(location.mid(mark + 1));
        for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
            state.queryParameters.insert(key, value);
    }
    // A location such as "?a=1" has no path and counts as the root.
    if (state.path.isEmpty())
        state.path = QStringLiteral("/");
    return state;
}

std::optional<QString> RouteState::queryParameter(const QString &key) const
{
    auto it = queryParameters.find(key);
    if (it == queryParameters.end())
        return std::nullopt;
    return *it;
}

QVariantMap RouteState::extraMap() const
{
    if (extra.metaType() == QMetaType::fromType<QVariantMap>())
        return extra.toMap();
    return {};
}

QString RouteState::text(const QString &key, const QString &fallback) const
{
    return optionalText(key).value_or(fallback);
}

std::optional<QString> RouteState::optionalText(const QString &key) const
{
    return valueOf<QString>(extraMap().value(key));
}

bool RouteState::flag(const QString &key, bool fallback) const
{
    return valueOf<bool>(extraMap().value(key)).value_or(fallback);
}

std::optional<int> RouteState::integer(const QString &key) const
{
    const QVariant value = extraMap().value(key);
    // The stored type decides, not what QVariant could convert: the text "7" and the double 7.0
    // both give none.
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<int>())
        return value.toInt();
    if (type == QMetaType::fromType<qlonglong>() || type == QMetaType::fromType<uint>()
        || type == QMetaType::fromType<qulonglong>()) {
        bool ok = false;
        const int number = value.toInt(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

} // namespace routing
