#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace routing {

// One location being opened: its path, its query and path parameters and the extra object the
// caller passed (usually a QVariantMap from text keys to values). A value of one of our own types
// travels as QVariant::fromValue (the type declared with Q_DECLARE_METATYPE) and is read back with
// extraValue<T>/extraAs<T>, which answer none for a value of another type.
struct RouteState {
    // The location as asked for, path and query ("/blocked?message=x").
    QString location;
    // The path alone, as the redirects judge it.
    QString path;
    // The pattern of the matched route ("/tenants/:tenantId/edit"); empty when nothing matched.
    QString routePath;
    QString name;
    QMap<QString, QString> pathParameters;
    QMap<QString, QString> queryParameters;
    QVariant extra;

    static RouteState parse(const QString &location, QVariant extra = {});

    QString pathParameter(const QString &key) const { return pathParameters.value(key); }
    std::optional<QString> queryParameter(const QString &key) const;

    // The extra object as a map; empty when it is none or not a map.
    QVariantMap extraMap() const;
    bool hasExtra(const QString &key) const { return extraMap().contains(key); }
    // A text of the extra map; the fallback when it is absent or not a text.
    QString text(const QString &key, const QString &fallback = {}) const;
    std::optional<QString> optionalText(const QString &key) const;
    bool flag(const QString &key, bool fallback = false) const;
    // An integer of the extra map only when it was given as one (not a text, not a fraction).
    std::optional<int> integer(const QString &key) const;
    // A value of the extra map of exactly the type T.
    template<class T>
    std::optional<T> extraValue(const QString &key) const
    {
        return valueOf<T>(extraMap().value(key));
    }
    // The extra object itself when it is a T.
    template<class T>
    std::optional<T> extraAs() const
    {
        return valueOf<T>(extra);
    }

    template<class T>
    static std::optional<T> valueOf(const QVariant &value)
    {
        if (!value.isValid() || value.metaType() != QMetaType::fromType<T>())
            return std::nullopt;
        return value.value<T>();
    }
};

} // namespace routing
