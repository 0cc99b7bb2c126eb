#include "store/queued_request_url.h"

#include <QUrlQuery>

#include <map>

namespace store {

std::optional<QString> tableNameFromUrl(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isValid())
        return std::nullopt;
    const QStringList segments = parsed.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() < 3 || segments[0] != QLatin1String("rest") || segments[1] != QLatin1String("v1"))
        return std::nullopt;
    return segments[2];
}

std::optional<QString> idFromQuery(const QUrl &url, const QString &column)
{
    const QUrlQuery query(url);
    if (!query.hasQueryItem(column))
        return std::nullopt;
    const QString value = query.queryItemValue(column, QUrl::FullyDecoded);
    // Only the operator is cut off, so an id that itself contains "eq." stays whole.
    const qsizetype op = value.indexOf(QLatin1String("eq."));
    return op < 0 ? value : value.mid(op + 3);
}

QString keyColumnForTable(const QString &table)
{
    static const std::map<QString, QString> keys {
        {QStringLiteral("properties"), QStringLiteral("property_id")},
        {QStringLiteral("property_logs"), QStringLiteral("log_id")},
        {QStringLiteral("tenants"), QStringLiteral("tenant_id")},
        {QStringLiteral("user_property_access"), QStringLiteral("id")},
        {QStringLiteral("lease_contracts"), QStringLiteral("contract_id")},
        {QStringLiteral("lease_agreements"), QStringLiteral("agreement_id")},
        {QStringLiteral("lease_payments"), QStringLiteral("payment_id")},
    };
    const auto key = keys.find(table);
    return key == keys.end() ? QStringLiteral("id") : key->second;
}

} // namespace store
