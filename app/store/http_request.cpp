/*
 * Converts request bodies between bytes and text, looks up and edits headers, and breaks URLs down
 * for comparing origins and paths. The functions keep no state of their own: HttpRequest and
 * HttpResponse pass their header lists in. Duplicate headers and their order survive until
 * setHeader or removeHeader touches that name.
 */
#include "store/http_request.h"

#include <algorithm>

namespace store {

QString bodyEncodingName(BodyEncoding encoding)
{
    switch (encoding) {
    case BodyEncoding::utf8:
        return QStringLiteral("utf-8");
    case BodyEncoding::iso88591:
        return QStringLiteral("iso-8859-1");
    case BodyEncoding::usAscii:
        return QStringLiteral("us-ascii");
    case BodyEncoding::system:
        return QStringLiteral("system");
    }
    return QStringLiteral("utf-8");
}

std::optional<BodyEncoding> bodyEncodingFromName(const QString &name)
{
    // Matches against bodyEncodingName, so the spellings live in one place; a new encoding must
    // also join this list, or its name is not recognised.
    for (BodyEncoding encoding :
        {BodyEncoding::utf8, BodyEncoding::iso88591, BodyEncoding::usAscii, BodyEncoding::system}) {
        if (name.compare(bodyEncodingName(encoding), Qt::CaseInsensitive) == 0)
            return encoding;
    }
    return std::nullopt;
}

QString decodeBody(const QByteArray &body, BodyEncoding encoding)
{
    switch (encoding) {
    case BodyEncoding::utf8:
        return QString::fromUtf8(body);
    case BodyEncoding::iso88591:
    // US-ASCII shares the Latin-1 conversion: byte 0xE9 becomes the character of the same number,
    // and encodeBody turns it back into that byte.
    case BodyEncoding::usAscii:
        return QString::fromLatin1(body);
    case BodyEncoding::system:
        return QString::fromLocal8Bit(body);
    }
    return QString::fromUtf8(body);
}

QByteArray encodeBody(const QString &text, BodyEncoding encoding)
{
    switch (encoding) {
    case BodyEncoding::utf8:
        return text.toUtf8();
    case BodyEncoding::iso88591:
    case BodyEncoding::usAscii:
        return text.toLatin1();
    case BodyEncoding::system:
        return text.toLocal8Bit();
    }
    return text.toUtf8();
}

std::optional<QString> headerValue(const HttpHeaders &headers, const QString &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

void setHeader(HttpHeaders &headers, const QString &name, const QString &value)
{
    auto sameName
        = [&name](const auto &entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; };
    auto first = std::find_if(headers.begin(), headers.end(), sameName);
    if (first == headers.end()) {
        headers.emplace_back(name, value);
        return;
    }
    first->second = value;
    // The first match keeps its stored spelling: setting "ACCEPT" to d in Accept=a, X=b, accept=c
    // leaves Accept=d, X=b.
    headers.erase(std::remove_if(std::next(first), headers.end(), sameName), headers.end());
}

void removeHeader(HttpHeaders &headers, const QString &name)
{
    std::erase_if(
        headers, [&name](const auto &entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
}

int effectivePort(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return url.port(443);
    if (url.scheme() == QLatin1String("http"))
        return url.port(80);
    return url.port(-1);
}

bool hasSameOrigin(const QUrl &url, const QUrl &base)
{
    // Ports are compared with defaults filled in, so an https URL without a port equals one naming
    // 443.
    return url.isValid() && base.isValid() && !url.scheme().isEmpty() && url.scheme() == base.scheme()
        && url.host() == base.host() && effectivePort(url) == effectivePort(base)
        && url.userInfo() == base.userInfo();
}

QStringList decodedPathSegments(const QUrl &url)
{
    // Splitting before decoding turns "/a%2Fb/c" into "", "a/b" and "c".
    QStringList segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    for (QString &segment : segments)
        segment = QUrl::fromPercentEncoding(segment.toUtf8());
    return segments;
}

QStringList basePathSegments(const QUrl &base)
{
    QStringList segments = decodedPathSegments(base);
    while (!segments.isEmpty() && segments.back().isEmpty())
        segments.removeLast();
    // "/api/" ends as "" and "api"; "/" loses both its segments above and gets one empty one back,
    // which matches the start of an absolute path.
    if (segments.isEmpty())
        segments.append(QString());
    return segments;
}

} // namespace store
