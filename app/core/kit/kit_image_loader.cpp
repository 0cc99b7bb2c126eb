/*
 * Turns an image source into a pixmap of a requested decode width and shares the result between
 * callers. A request is first looked up in the memory cache; on a miss it joins the waiters for
 * its key, and the first waiter starts the work. Network sources are downloaded first, then all
 * kinds pass through decode on a worker thread and end in finish, which fills the cache and
 * answers the waiters. Every started load has to reach finish, since its key otherwise stays
 * occupied and later requests would wait forever.
 */
#include "core/kit/kit_image_loader.h"

#include "core/kit/kit_text.h"
#include "core/service/image_decoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace core {

namespace {

QByteArray readLimited(const QString &path)
{
    QFile file(path);
    // A file of exactly the limit is still read; a larger or unreadable one gives empty bytes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > KitImageLoader::maxSourceBytes)
        return {};
    return file.readAll();
}

bool isUnder(const QString &canonical, const QStringList &folders)
{
    for (const QString &folder : folders) {
        QString root = QFileInfo(folder).canonicalFilePath();
        // A folder that does not exist has an empty canonical path. Without this skip it would
        // become "/" below and match every absolute path.
        if (root.isEmpty())
            continue;
        // The closing slash keeps the match to whole folder names: "/data/img/" does not match
        // "/data/img2/a.png".
        if (!root.endsWith(u'/'))
            root += u'/';
        if (canonical.startsWith(root))
            return true;
    }
    return false;
}

} // namespace

KitImageLoader &KitImageLoader::instance()
{
    // Created on first use and not destroyed at exit, so its pixmaps are not freed after the
    // application object is gone.
    static KitImageLoader *loader = new KitImageLoader;
    return *loader;
}

KitImageLoader::KitImageLoader()
{
    m_cache.setMaxCost(defaultCacheBytes);
}

void KitImageLoader::setLocalFolders(const QStringList &folders)
{
    m_folders = folders;
}

void KitImageLoader::allowPickedFile(const QString &path)
{
    // Stored in canonical form because mayReadLocalFile compares in that form. It admits this one
    // file, not its folder; a path that does not exist is ignored.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty() && !m_picked.contains(canonical))
        m_picked.append(canonical);
}

bool KitImageLoader::mayReadLocalFile(const QString &path) const
{
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.isFile())
        return false;
    // Links and ".." are resolved before the comparison, so a link inside an allowed folder is
    // judged by the file it points to.
    const QString canonical = info.canonicalFilePath();
    return !canonical.isEmpty() && (m_picked.contains(canonical) || isUnder(canonical, m_folders));
}

QString KitImageLoader::keyOf(const KitImageSource &source, int decodeWidth)
{
    // Bytes in memory have no location, so their hash and size stand in for one. The width is part
    // of the key: one image asked for at 200 and at 400 makes two entries.
    const QString where = source.kind == KitImageSource::Kind::memory
        ? QStringLiteral("%1:%2").arg(qHash(source.bytes)).arg(source.bytes.size())
        : source.location;
    return QStringLiteral("%1|%2|%3").arg(int(source.kind)).arg(decodeWidth).arg(where);
}

std::optional<QPixmap> KitImageLoader::cached(const KitImageSource &source, int decodeWidth) const
{
    // Returns a copy that shares its pixels, so it stays usable after the cache drops the entry.
    if (const QPixmap *hit = m_cache.object(keyOf(source, decodeWidth)))
        return *hit;
    return std::nullopt;
}

void KitImageLoader::setCacheLimitBytes(qint64 bytes)
{
    m_cache.setMaxCost(bytes);
}

void KitImageLoader::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    m_network = manager;
}

QNetworkAccessManager *KitImageLoader::network()
{
    // Built when first needed. A manager set from outside is used as it is, without the disk cache
    // configured here.
    if (!m_network) {
        auto *manager = new QNetworkAccessManager(this);
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (!folder.isEmpty()) {
            auto *disk = new QNetworkDiskCache(manager);
            disk->setCacheDirectory(QDir(folder).filePath(QStringLiteral("images")));
            disk->setMaximumCacheSize(64LL * 1024 * 1024);
            manager->setCache(disk);
        }
        m_network = manager;
    }
    return m_network;
}

void KitImageLoader::load(const KitImageSource &source, int decodeWidth, QObject *receiver, Callback callback)
{
    const QString key = keyOf(source, decodeWidth);
    if (const QPixmap *hit = m_cache.object(key)) {
        // A hit is answered before load returns; a miss is answered from the event loop.
        callback({*hit, {}});
        return;
    }
    auto &waiters = m_waiting[key];
    waiters.append({receiver, std::move(callback)});
    // Someone already started this key; finish will answer this waiter along with the first.
    if (waiters.size() > 1)
        return;
    switch (source.kind) {
    case KitImageSource::Kind::memory:
        decode(key, source, source.bytes, decodeWidth);
        break;
    case KitImageSource::Kind::network:
        fetch(key, source, decodeWidth);
        break;
    case KitImageSource::Kind::asset:
        decode(key, source, {}, decodeWidth);
        break;
    case KitImageSource::Kind::file:
        if (!mayReadLocalFile(source.location)) {
            // Answered from the event loop, as every other load is.
            QTimer::singleShot(0, this, [this, key] { finish(key, {}, kitText("imageLoadFailed")); });
            return;
        }
        decode(key, source, {}, decodeWidth);
        break;
    }
}

void KitImageLoader::decode(
    const QString &key, const KitImageSource &source, QByteArray bytes, int decodeWidth)
{
    ++m_decodes;
    QString path;
    if (source.kind == KitImageSource::Kind::asset)
        path = QStringLiteral(":/") + source.location;
    else if (source.kind == KitImageSource::Kind::file)
        path = QFileInfo(source.location).canonicalFilePath();
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key] {
        const QImage image = watcher->result();
        watcher->deleteLater();
        finish(key, image, image.isNull() ? kitText("imageLoadFailed") : QString());
    });
    // The worker gets copies and does the file reading too, so a slow disk does not block the
    // interface. An empty path means that the bytes are decoded instead.
    watcher->setFuture(QtConcurrent::run([bytes, path, decodeWidth] {
        return decodeImage(path.isEmpty() ? bytes : readLimited(path), maxSourcePixels, decodeWidth);
    }));
}

void KitImageLoader::fetch(const QString &key, const KitImageSource &source, int decodeWidth)
{
    const QUrl url(source.location);
    // Web addresses only: the network layer would also read file: and qrc: addresses.
    if (url.scheme().compare(u"http", Qt::CaseInsensitive) != 0
        && url.scheme().compare(u"https", Qt::CaseInsensitive) != 0) {
        QTimer::singleShot(0, this, [this, key] { finish(key, {}, kitText("imageLoadFailed")); });
        return;
    }
    QNetworkRequest request {url};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30'000);
    QNetworkReply *reply = network()->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // Aborting makes the reply finish with an error, so the handler below still answers the
        // waiters. The transfer timeout of 30,000 ms ends the same way.
        if (received > maxSourceBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, key, source, decodeWidth] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            finish(key, {}, kitText("imageLoadFailed"));
            return;
        }
        KitImageSource fetched = source;
        // As a memory source the download leaves decode's path empty, so its bytes are used. The
        // key stays that of the network source, under which the callers wait.
        fetched.kind = KitImageSource::Kind::memory;
        decode(key, fetched, reply->readAll(), decodeWidth);
    });
}

void KitImageLoader::finish(const QString &key, const QImage &image, const QString &error)
{
    KitImageResult result;
    if (!image.isNull()) {
        // Workers deliver a QImage; the pixmap is made here, on the loader's thread.
        result.pixmap = QPixmap::fromImage(image);
        // Counts four bytes a pixel, so 200 by 100 costs 80,000. An image costing more than the
        // whole limit is deleted by the insert at once, which is why the cache gets its own copy.
        const qint64 cost = qint64(result.pixmap.width()) * result.pixmap.height() * 4;
        m_cache.insert(key, new QPixmap(result.pixmap), cost);
    } else {
        result.error = error.isEmpty() ? kitText("imageLoadFailed") : error;
    }
    // The waiters are removed before any callback runs, so a callback may load the same key again
    // without joining a finished request.
    const QList<Waiter> waiters = m_waiting.take(key);
    for (const Waiter &w : waiters) {
        if (w.receiver && w.callback)
            w.callback(result);
    }
}

} // namespace core
