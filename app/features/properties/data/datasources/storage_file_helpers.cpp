/*
 * Turns public file URLs into bucket object paths, picks content types for uploads, and sends
 * breadcrumbs and failures to the crash reporter and logger. URLs are read segment by segment: the
 * path is split while still percent-encoded, each piece is decoded, and a path with an unusable
 * segment is refused. A removal runs its URLs through one classifier and acts on the resulting
 * kind, so a bad URL is reported or skipped and the remaining ones still go through. Nothing here
 * keeps state between calls.
 */
#include "features/properties/data/datasources/storage_file_helpers.h"
#include "store/http_request.h"

#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/logger.h"
#include "store/backend_client.h"
#include "store/backend_error.h"

#include <QUrl>

#include <algorithm>

namespace properties {

QString contentTypeForFileName(const QString &fileName)
{
    QString name = fileName.toLower();
    // A query would hide the extension from the suffix tests below: "Plan.PDF?v=2" is lowered and
    // cut to "plan.pdf" and so gives application/pdf.
    if (const qsizetype query = name.indexOf(QLatin1Char('?')); query >= 0)
        name.truncate(query);
    if (name.endsWith(QLatin1String(".pdf")))
        return QStringLiteral("application/pdf");
    if (name.endsWith(QLatin1String(".avif")) || name.endsWith(QLatin1String(".avis")))
        return QStringLiteral("image/avif");
    if (name.endsWith(QLatin1String(".png")))
        return QStringLiteral("image/png");
    if (name.endsWith(QLatin1String(".webp")))
        return QStringLiteral("image/webp");
    return QStringLiteral("image/jpeg");
}

BucketObjectPath bucketObjectPath(const QString &url, const QString &storageUrl, const QString &bucket)
{
    using Kind = BucketObjectPath::Kind;
    if (!url.startsWith(storageUrl))
        return {Kind::outsideStorage, {}, {}};
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return {Kind::unreadable, {}, parsed.errorString()};

    // Split before decoding, so that an encoded slash stays inside its segment.
    QStringList segments = parsed.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    // A path that starts with "/" splits into an empty first piece. Only that one is dropped;
    // empty pieces further on stay, so that a doubled slash after the bucket is refused below.
    if (!segments.isEmpty() && segments.front().isEmpty())
        segments.removeFirst();
    for (QString &segment : segments)
        segment = QUrl::fromPercentEncoding(segment.toUtf8());

    // The bucket must be a whole segment with something after it. For the bucket "property-files",
    // ".../object/public/property-files/properties/7/a%20b.jpg" yields "properties/7/a b.jpg",
    // while a URL that ends at the bucket yields noPath.
    const qsizetype bucketAt = segments.indexOf(bucket);
    if (bucketAt < 0 || bucketAt == segments.size() - 1)
        return {Kind::noPath, {}, {}};
    const QStringList objectSegments = segments.mid(bucketAt + 1);
    for (const QString &segment : objectSegments) {
        // An encoded slash decodes inside its segment, so "a%2Fb" is one segment "a/b" here.
        // Joined, it would look like two segments and name a different object, hence the refusal.
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")
            || segment.contains(QLatin1Char('/')))
            return {Kind::noPath, {}, {}};
    }
    return {Kind::path, objectSegments.join(QLatin1Char('/')), {}};
}

namespace {

bool isPlainSegment(const QString &segment)
{
    return !segment.isEmpty() && segment != QLatin1String(".") && segment != QLatin1String("..")
        && !segment.contains(QLatin1Char('/'));
}

} // namespace

bool isEntityFolderUrl(const QString &url, const QString &baseUrl, const QString &bucket,
    const QString &folder, const QString &entityId)
{
    // Both addresses are parsed strictly, and the origin is compared before any path, so an equal
    // path on another host is not enough. The entity id has to be a plain segment too, as it
    // becomes one expected segment.
    const QUrl parsed(url, QUrl::StrictMode);
    const QUrl base(baseUrl, QUrl::StrictMode);
    if (!store::hasSameOrigin(parsed, base) || !isPlainSegment(entityId))
        return false;

    // Starts from the base URL's own path, so a backend served below a path prefix still matches.
    QStringList expected = store::basePathSegments(base);
    expected << QStringLiteral("storage") << QStringLiteral("v1") << QStringLiteral("object")
             << QStringLiteral("public") << bucket << folder << entityId;
    const QStringList segments = store::decodedPathSegments(parsed);
    // Strictly longer, because the entity's folder alone is not a file. The size test also comes
    // first so that the prefix is compared only when enough segments exist.
    if (segments.size() <= expected.size() || segments.mid(0, expected.size()) != expected)
        return false;
    return std::ranges::all_of(segments.mid(expected.size()), isPlainSegment);
}

// Paths come back in the order of the URLs, and a URL given twice yields its path twice.
QStringList bucketObjectPaths(const QStringList &urls, const store::BackendClient &client,
    const QString &bucket, const ObjectPathTexts &texts)
{
    const QString storageUrl = client.baseUrl() + QStringLiteral("/storage/v1");
    const auto say = [](const QString &text, const QString &subject, void (*how)(const QString &)) {
        if (!text.isEmpty())
            how(text + subject);
    };
    const auto capture = [](const QString &message) { core::CrashReporter::instance().captureMessage(message); };
    QStringList paths;
    for (const QString &url : urls) {
        const BucketObjectPath found = bucketObjectPath(url, storageUrl, bucket);
        switch (found.kind) {
        case BucketObjectPath::Kind::path:
            paths.append(found.path);
            say(texts.queued, found.path, addDebugBreadcrumb);
            break;
        case BucketObjectPath::Kind::outsideStorage:
            say(texts.skipped, url, addDebugBreadcrumb);
            break;
        case BucketObjectPath::Kind::noPath:
            say(texts.noPath, url, capture);
            break;
        case BucketObjectPath::Kind::unreadable:
            say(texts.parseError, url + QStringLiteral(" - ") + found.error, capture);
            break;
        }
    }
    return paths;
}

void addDebugBreadcrumb(const QString &message)
{
    addFileBreadcrumb(message, core::LogLevel::debug);
}

void addFileBreadcrumb(const QString &message, core::LogLevel level)
{
    core::Breadcrumb breadcrumb;
    breadcrumb.message = message;
    breadcrumb.level = level;
    breadcrumb.timestamp = core::Clock::system().now().toUtc();
    core::CrashReporter::instance().addBreadcrumb(std::move(breadcrumb));
}

// The error text is passed twice: once behind the prefix as the message, and once alone as the log
// entry's separate error argument.
void logFailure(const QString &prefix, const std::exception_ptr &failure)
{
    const QString error = store::backendErrorText(failure);
    core::Logger::log(prefix + error, core::LogLevel::error, error);
}

} // namespace properties
