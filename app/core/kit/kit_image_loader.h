#pragma once

#include "core/kit/kit_image_source.h"

#include <QCache>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace core {

// A decoded picture or why there is none.
struct KitImageResult {
    QPixmap pixmap;
    QString error; // empty on success
    bool ok() const { return error.isEmpty(); }
};

// Loads and decodes pictures for the kit's image views. Reading and decoding run on background
// workers (AVIF through libavif, PNG, JPEG, WebP and the rest through Qt's image readers); results
// are kept in a pixmap cache bounded in bytes. Local files are read only inside the application's
// media folders or when the user just picked them, so a path from an imported or synced record
// cannot make the program open some other file of the user's.
class KitImageLoader : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const KitImageResult &)>;

    static constexpr qint64 defaultCacheBytes = 96LL * 1024 * 1024;
    static constexpr qint64 maxSourceBytes = 40LL * 1024 * 1024;
    static constexpr qint64 maxSourcePixels = 100'000'000;

    static KitImageLoader &instance();

    // Folders whose files may be shown (the application's media folders).
    void setLocalFolders(const QStringList &folders);
    // A file the user picked in a file dialog, shown from wherever it lies.
    void allowPickedFile(const QString &path);
    // Whether a local file may be read: its resolved path inside a media folder, or picked.
    bool mayReadLocalFile(const QString &path) const;

    // The cached picture for the source at the decode width (0: natural size), if any.
    std::optional<QPixmap> cached(const KitImageSource &source, int decodeWidth = 0) const;
    // Answers on the UI thread through `callback` while `receiver` lives: at once from the cache,
    // else after the picture is read and decoded. Requests for the same picture share one decode.
    void load(const KitImageSource &source, int decodeWidth, QObject *receiver, Callback callback);

    void setCacheLimitBytes(qint64 bytes);
    qint64 cacheLimitBytes() const { return m_cache.maxCost(); }
    qint64 cachedBytes() const { return m_cache.totalCost(); }
    void clearCache() { m_cache.clear(); }
    // Decodes started since the program began (a cache hit starts none).
    int decodeCount() const { return m_decodes; }

    void setNetworkAccessManager(QNetworkAccessManager *manager);

private:
    KitImageLoader();
    struct Waiter {
        QPointer<QObject> receiver;
        Callback callback;
    };
    static QString keyOf(const KitImageSource &source, int decodeWidth);
    void decode(const QString &key, const KitImageSource &source, QByteArray bytes, int decodeWidth);
    void finish(const QString &key, const QImage &image, const QString &error);
    void fetch(const QString &key, const KitImageSource &source, int decodeWidth);
    QNetworkAccessManager *network();

    QCache<QString, QPixmap> m_cache;
    QHash<QString, QList<Waiter>> m_waiting;
    QStringList m_folders;
    QStringList m_picked;
    QPointer<QNetworkAccessManager> m_network;
    int m_decodes = 0;
};

} // namespace core
