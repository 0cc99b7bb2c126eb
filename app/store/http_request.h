#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace store {

// How a request body is turned into the text column of a queued request and back.
enum class BodyEncoding {
    utf8,
    iso88591,
    usAscii,
    // The platform's local 8-bit encoding.
    system,
};

// "utf-8", "iso-8859-1", "us-ascii", "system".
QString bodyEncodingName(BodyEncoding encoding);
// Names compare case-insensitively; nothing for an unknown name.
std::optional<BodyEncoding> bodyEncodingFromName(const QString &name);
QString decodeBody(const QByteArray &body, BodyEncoding encoding);
QByteArray encodeBody(const QString &text, BodyEncoding encoding);

// Header name and value, in the order they were set.
using HttpHeaders = std::vector<std::pair<QString, QString>>;

// Header names compare case-insensitively, as in HTTP.
std::optional<QString> headerValue(const HttpHeaders &headers, const QString &name);
// Replaces every earlier value of the name, keeping the place of the first one.
void setHeader(HttpHeaders &headers, const QString &name, const QString &value);
void removeHeader(HttpHeaders &headers, const QString &name);

struct HttpRequest {
    QString method;
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    BodyEncoding encoding = BodyEncoding::utf8;

    std::optional<QString> header(const QString &name) const { return headerValue(headers, name); }
    void setHeader(const QString &name, const QString &value) { store::setHeader(headers, name, value); }
    void removeHeader(const QString &name) { store::removeHeader(headers, name); }

    bool operator==(const HttpRequest &) const = default;
};

struct HttpResponse {
    // The HTTP status; 0 when no answer arrived.
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    // Why no answer arrived (time-out, refused connection, offline); empty when one did.
    QString errorText;

    bool receivedAnswer() const { return status != 0; }
    std::optional<QString> header(const QString &name) const { return headerValue(headers, name); }

    static HttpResponse failed(QString errorText)
    {
        HttpResponse response;
        response.errorText = std::move(errorText);
        return response;
    }

    bool operator==(const HttpResponse &) const = default;
};

// The URL's port, the scheme's default when it names none (-1 for other schemes).
int effectivePort(const QUrl &url);
// Whether both URLs are valid and the URL has the base's scheme (not empty), host, port and user info.
bool hasSameOrigin(const QUrl &url, const QUrl &base);
// The path's segments, each decoded on its own so that an encoded "/" never splits one.
QStringList decodedPathSegments(const QUrl &url);
// The base URL's decoded path segments without trailing empty ones, at least one: what the segments
// of a path under the base begin with.
QStringList basePathSegments(const QUrl &base);

} // namespace store
