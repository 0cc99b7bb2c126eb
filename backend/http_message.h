#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace backend {

using Json = nlohmann::ordered_json;

// A request as plain values, taken off the socket before any handler runs.
struct HttpRequest {
    QString method;
    QString path;
    QList<QPair<QString, QString>> query; // decoded, in order, repeats kept
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    QString bodyFile; // holds the body instead of `body` when it was spooled to disk

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    std::optional<QString> queryValue(const QString &name) const
    {
        for (const auto &[key, value] : query) {
            if (key == name)
                return value;
        }
        return std::nullopt;
    }
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool drop = false; // close the connection without an answer

    static HttpResponse json(int status, const Json &value)
    {
        HttpResponse response;
        response.status = status;
        response.body = QByteArray::fromStdString(value.dump());
        return response;
    }
    static HttpResponse empty(int status)
    {
        HttpResponse response;
        response.status = status;
        response.contentType.clear();
        return response;
    }
};

// Thrown inside handlers; the server answers with the response it carries.
struct HttpError {
    HttpResponse response;
};

inline std::string toStd(const QString &text)
{
    return text.toStdString();
}
inline QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

// The error shape of the REST interface.
inline HttpError restError(int status, const QString &code, const QString &message,
    const std::optional<QString> &details = std::nullopt, const std::optional<QString> &hint = std::nullopt)
{
    Json body = {{"code", toStd(code)}, {"message", toStd(message)}, {"details", nullptr}, {"hint", nullptr}};
    if (details)
        body["details"] = toStd(*details);
    if (hint)
        body["hint"] = toStd(*hint);
    return HttpError {HttpResponse::json(status, body)};
}

// The error shape of the authentication service.
inline HttpError authError(int status, const QString &errorCode, const QString &message)
{
    return HttpError {HttpResponse::json(
        status, Json {{"code", status}, {"error_code", toStd(errorCode)}, {"msg", toStd(message)}})};
}

// The error shape of the storage service.
inline HttpError storageError(int status, const QString &error, const QString &message)
{
    return HttpError {HttpResponse::json(status,
        Json {{"statusCode", std::to_string(status)}, {"error", toStd(error)}, {"message", toStd(message)}})};
}

} // namespace backend
