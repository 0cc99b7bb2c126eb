/*
 * Loads text resources on a worker thread and keeps each successful result in a process-wide
 * cache. A cached text is answered before loadText returns; otherwise the answer arrives later
 * through the event loop, so callers must cope with both.
 */
#include "core/kit/kit_asset_store.h"

#include <QFile>
#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace core {

namespace {

// On success text is set, even for an empty file, and error is empty; on failure it is the
// reverse.
struct AssetText {
    std::optional<QString> text;
    QString error;
};

// Has no lock: workers do not touch it, just loadText and its completion handler do, so these must
// run on one thread.
QHash<QString, QString> &assetCache()
{
    static QHash<QString, QString> cache;
    return cache;
}

AssetText readAsset(const QString &assetPath)
{
    // Assets live under ":/"; a path that leaves them is refused.
    if (!assetPath.startsWith(u"assets/") || assetPath.contains(u"..") || assetPath.contains(u'\\'))
        return {std::nullopt, QStringLiteral("Unable to load asset: \"%1\".").arg(assetPath)};
    QFile file(QStringLiteral(":/") + assetPath);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("Unable to load asset: \"%1\".").arg(assetPath)};
    return {QString::fromUtf8(file.readAll()), {}};
}

} // namespace

void KitAssetStore::loadText(
    const QString &assetPath, QObject *receiver, std::function<void(std::optional<QString>, QString)> done)
{
    if (auto it = assetCache().constFind(assetPath); it != assetCache().constEnd()) {
        done(*it, {});
        return;
    }
    QPointer<QObject> guard(receiver);
    // Has no parent and deletes itself once finished, so the load completes even if the receiver
    // is gone; the text is then cached but not delivered.
    auto *watcher = new QFutureWatcher<AssetText>;
    QObject::connect(
        watcher, &QFutureWatcher<AssetText>::finished, watcher, [watcher, guard, assetPath, done] {
            const AssetText result = watcher->result();
            watcher->deleteLater();
            // Failures are not kept, so the next request for that path reads it again.
            if (result.text)
                assetCache().insert(assetPath, *result.text);
            if (guard)
                done(result.text, result.error);
        });
    watcher->setFuture(QtConcurrent::run(readAsset, assetPath));
}

} // namespace core
