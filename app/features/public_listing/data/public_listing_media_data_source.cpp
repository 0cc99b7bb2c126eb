/*
 * Turns a listing's picture locations into public bucket addresses and clears out objects a
 * property's folder no longer needs. The prepare step keeps web addresses, uploads the local files
 * that pass the folder and content checks, and returns the addresses together with the object
 * paths still in use. The stale removal lists the same folder and deletes what is not in that set,
 * so it needs the result of a prepare that ran to its end. A picked file has to be registered
 * before the prepare, which consults the set of picked paths.
 */
#include "features/public_listing/data/public_listing_media_data_source.h"

#include "store/store_paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QUrl>

namespace public_listing {

namespace {

// Has to stay a char array, not a pointer, because bucketObjectPath takes its length with sizeof.
// The bucket name inside it must match the class's `bucket` constant.
constexpr char listingBucketMarker[] = "/storage/v1/object/public/public-listing-media/";

struct ListingImageKind {
    QString extension;
    QString contentType;
};

// The kind the bytes decode as; none for anything but a JPEG, PNG, WebP or GIF picture.
std::optional<ListingImageKind> listingImageKind(const QString &path, const QString &localExtension)
{
    // The format comes from the content, not the file name, so a PNG saved as "photo.jpg" is
    // uploaded as ".png" with type image/png.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    // Decodes the whole picture rather than only its header, so a file that merely starts like an
    // image but yields no picture has no kind.
    if (reader.read().isNull())
        return std::nullopt;
    if (format == "jpeg" || format == "jpg")
        return ListingImageKind {
            // JPEG alone has two spellings to keep. The caller passes the extension lower-cased
            // with its dot, so "a.JPEG" gives ".jpeg", while ".jfif" or no extension gives ".jpg".
            localExtension == u".jpeg" ? QStringLiteral(".jpeg") : QStringLiteral(".jpg"),
            QStringLiteral("image/jpeg")};
    if (format == "png")
        return ListingImageKind {QStringLiteral(".png"), QStringLiteral("image/png")};
    if (format == "webp")
        return ListingImageKind {QStringLiteral(".webp"), QStringLiteral("image/webp")};
    if (format == "gif")
        return ListingImageKind {QStringLiteral(".gif"), QStringLiteral("image/gif")};
    // Reached by pictures Qt can decode in some other format, such as BMP.
    return std::nullopt;
}

// Resolves links and ".." parts; the result is empty when the file does not exist.
QString canonicalListingPath(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

SupabasePublicListingMediaDataSource::SupabasePublicListingMediaDataSource(
    store::BackendClient &client, core::UserSession &session, QStringList mediaFolders)
    : m_client(client), m_session(session), m_mediaFolders(std::move(mediaFolders))
{
}

void SupabasePublicListingMediaDataSource::allowPickedFile(const QString &path)
{
    // Stored in canonical form because mayUpload compares canonical paths. A missing file gives an
    // empty path, which must not enter the set.
    const QString canonical = canonicalListingPath(path);
    if (!canonical.isEmpty())
        m_pickedFiles.insert(canonical);
}

// Expects a path that is already canonical; another spelling of a picked file would not be found
// in the set.
bool SupabasePublicListingMediaDataSource::mayUpload(const QString &canonicalPath) const
{
    return m_pickedFiles.contains(canonicalPath)
        || !store::StorePaths::canonicalFileInside(canonicalPath, m_mediaFolders).isEmpty();
}

std::optional<QString> SupabasePublicListingMediaDataSource::bucketObjectPath(const QString &address)
{
    const QUrl url(address);
    // Decoding turns "%20" back into a space, so the result can be compared with plain object
    // paths. The query is not part of the path and falls away.
    const QString path = url.path(QUrl::FullyDecoded);
    const qsizetype marker = path.indexOf(QLatin1String(listingBucketMarker));
    if (marker < 0)
        return std::nullopt;
    // The array size counts the closing zero, hence the minus one. A path ending in
    // "/public-listing-media/u1/p1/a.png" gives "u1/p1/a.png"; one that stops right after the
    // marker gives an empty string, not none, so callers test for both.
    return path.mid(marker + qsizetype(sizeof(listingBucketMarker) - 1));
}

// The workspace owner's id goes before the signed-in user's; a missing or empty owner falls back
// to the user. Without either the result is empty, which is why both callers check for a session
// user first.
QString SupabasePublicListingMediaDataSource::ownerFolder() const
{
    if (const std::optional<QString> owner = m_session.workspaceOwnerId(); owner && !owner->isEmpty())
        return *owner;
    const store::AuthUser *user = m_client.currentSessionUser();
    return user ? user->id : QString();
}

QCoro::Task<PreparedListingPictures> SupabasePublicListingMediaDataSource::preparePublicPictureUrls(
    QStringList locations, QString propertyId)
{
    // Comes before any location is looked at, so a signed-out user gets this error even when there
    // is nothing to upload.
    if (!m_client.currentSessionUser())
        throw store::BackendError(store::BackendService::auth, 401, QStringLiteral("not_authenticated"),
            QStringLiteral("Authentication is required to upload public listing images."));
    PreparedListingPictures prepared;
    prepared.folder = ownerFolder() + QLatin1Char('/') + propertyId;
    QStringList urls;
    // The index counts skipped locations too and becomes part of the object name, so one file
    // listed at two positions gets two objects.
    for (qsizetype i = 0; i < locations.size(); ++i) {
        const QString location = locations[i].trimmed();
        if (location.isEmpty())
            continue;
        const QUrl url(location);
        const QString scheme = url.scheme().toLower();
        if (scheme == u"http" || scheme == u"https") {
            urls.append(location);
            const std::optional<QString> object = bucketObjectPath(location);
            // The closing slash keeps folder "u1/p1" from matching "u1/p10/a.png". Addresses
            // outside this folder are still published but have nothing to keep here.
            if (object && !object->isEmpty() && object->startsWith(prepared.folder + QLatin1Char('/')))
                prepared.keptObjectPaths.insert(*object);
            continue;
        }
        // Anything without the file scheme is taken as a plain path, including "C:/a.png", whose
        // drive letter parses as the scheme "c".
        const QString path = scheme == u"file" ? url.toLocalFile() : location;
        const QFileInfo info(path);
        // Missing files, directories and empty files are skipped without a warning.
        if (!info.exists() || !info.isFile() || info.size() == 0)
            continue;
        const QString canonical = info.canonicalFilePath();
        // Judging the canonical path means a link inside a media folder counts by the place it
        // points to.
        if (!mayUpload(canonical)) {
            qWarning().noquote() << "Public listing: left out a picture outside the media folders:" << path;
            continue;
        }
        const QString extension
            = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix().toLower();
        const std::optional<ListingImageKind> kind = listingImageKind(canonical, extension);
        if (!kind) {
            qWarning().noquote()
                << "Public listing: left out a file that is not a JPEG, PNG, WebP or GIF picture:" << path;
            continue;
        }
        QFile file(canonical);
        // Unlike the skipped cases above, a picture that passed the checks but cannot be opened
        // ends the whole prepare with an exception.
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(
                QStringLiteral("Could not read %1: %2").arg(path, file.errorString()).toStdString());
        const QByteArray bytes = file.readAll();
        // For example, index 2, modified at 1700000000000 ms, 34567 bytes and PNG give
        // "2_1700000000000_34567.png". An unchanged file at the same position maps to the same
        // object again, while an edit that alters its time or size gets a new address, which
        // matters with the long cache time.
        const QString objectPath = prepared.folder + QLatin1Char('/')
            + QStringLiteral("%1_%2_%3%4")
                  .arg(i)
                  .arg(info.lastModified().toMSecsSinceEpoch())
                  .arg(info.size())
                  .arg(kind->extension);
        co_await m_client.upload(QString::fromLatin1(bucket), objectPath, bytes, kind->contentType, true,
            std::nullopt, QString::fromLatin1(cacheSeconds));
        prepared.keptObjectPaths.insert(objectPath);
        urls.append(m_client.publicUrl(QString::fromLatin1(bucket), objectPath));
    }
    // Drops repeated addresses and keeps the first of each, so a, b, a becomes a, b and the
    // picture order holds.
    for (const QString &url : urls) {
        if (!prepared.urls.contains(url))
            prepared.urls.append(url);
    }
    co_return prepared;
}

QCoro::Task<QStringList> SupabasePublicListingMediaDataSource::listFolder(QString folder)
{
    // The storage service's folder listing, the entries directly inside the folder, a page at a
    // time: a page holds at most `listPageSize` entries, sub-folders included.
    QStringList paths;
    // Entries can shift between pages if the folder changes during the listing; this set keeps a
    // path from being reported twice.
    QSet<QString> seen;
    std::optional<QString> previousFirst;
    // With pages of 1000, a folder of 2500 entries takes offsets 0, 1000 and 2000. Exactly 1000
    // entries take a second request, which comes back empty and ends the loop.
    for (qint64 offset = 0;; offset += listPageSize) {
        store::HttpRequest request;
        request.method = QStringLiteral("POST");
        request.url
            = m_client.endpointUrl(QStringLiteral("/storage/v1/object/list/") + QString::fromLatin1(bucket));
        request.setHeader(QStringLiteral("Accept"), QStringLiteral("application/json"));
        request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        request.body = core::dumpCompact(core::OrderedJson {{"prefix", core::toStdString(folder)},
                                             {"limit", listPageSize}, {"offset", offset}})
                           .toUtf8();
        const store::HttpResponse response
            = co_await m_client.send(std::move(request), store::BackendService::storage);
        const core::OrderedJson entries = store::parseResponseJson(store::BackendService::storage, response);
        if (!entries.is_array())
            break;
        // A service that ignored the offset would answer the same page for ever.
        const std::optional<QString> first
            = entries.empty() ? std::nullopt : core::jsonString(entries.front(), "name");
        // The offset test is needed because previousFirst starts empty and would equal the first
        // page's value if its leading entry had no name.
        if (offset > 0 && first == previousFirst)
            break;
        previousFirst = first;
        for (const core::OrderedJson &entry : entries) {
            const std::optional<QString> name = core::jsonString(entry, "name");
            // Entries without an id are sub-folders.
            if (name && !name->isEmpty() && entry.contains("id") && !entry["id"].is_null()) {
                // Entry names are relative to the folder, whereas keptObjectPaths and the removal
                // work with full object paths.
                const QString path = folder + QLatin1Char('/') + *name;
                if (!seen.contains(path)) {
                    seen.insert(path);
                    paths.append(path);
                }
            }
        }
        // Compares the raw entry count, sub-folders included; counting only the collected paths
        // could end the listing too early.
        if (qint64(entries.size()) < listPageSize)
            break;
    }
    co_return paths;
}

// For 2500 paths this makes calls of 1000, 1000 and 500; an empty list makes none.
QCoro::Task<> SupabasePublicListingMediaDataSource::removeObjects(QStringList paths)
{
    // The storage service removes at most `listPageSize` objects in one request.
    for (qsizetype start = 0; start < paths.size(); start += listPageSize)
        co_await m_client.removeObjects(QString::fromLatin1(bucket), paths.mid(start, listPageSize));
}

// An object survives only if its full path is in keptObjectPaths, so an empty set empties the
// folder listing.
QCoro::Task<> SupabasePublicListingMediaDataSource::removeStaleObjects(PreparedListingPictures prepared)
{
    QStringList stale;
    for (const QString &path : co_await listFolder(prepared.folder)) {
        if (!prepared.keptObjectPaths.contains(path))
            stale.append(path);
    }
    co_await removeObjects(stale);
}

QCoro::Task<> SupabasePublicListingMediaDataSource::deletePublicListingMedia(QString propertyId)
{
    // Signed out, this returns quietly, where the prepare step throws.
    if (!m_client.currentSessionUser())
        co_return;
    co_await removeObjects(co_await listFolder(ownerFolder() + QLatin1Char('/') + propertyId));
}

} // namespace public_listing
