#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace core {

// The content to store and upload for a picked picture or document.
struct PreparedMediaUpload {
    QByteArray bytes;
    QString fileName; // the given name with the content's extension
    QString contentType; // "application/pdf", "image/avif" or "image/jpeg"

    bool operator==(const PreparedMediaUpload &) const = default;
};

// A picture that cannot be prepared: the message names the file and is shown as it stands.
class MediaFormatError : public std::runtime_error {
public:
    explicit MediaFormatError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Prepares pictures for upload: PDF and AVIF files stay as they are, every other picture is
// re-encoded as AVIF from fine to coarse quantizers until it fits the target, with a JPEG
// re-encode as the fallback. Decoding, resizing and encoding run on background workers.
class ImageCompressionUtility {
public:
    ImageCompressionUtility() = delete;

    static constexpr int defaultMaxDimension = 1920;
    static constexpr int defaultTargetSizeBytes = 655'360;
    // Pictures with more pixels than this are refused before they are decoded.
    static constexpr qint64 maxSourcePixels = 100'000'000;

    // Throws std::invalid_argument for empty bytes and MediaFormatError for a picture that
    // neither AVIF nor JPEG encoding can prepare.
    static QCoro::Task<PreparedMediaUpload> prepareForUpload(QByteArray sourceBytes, QString fileName,
        int maxDimension = defaultMaxDimension, int targetSizeBytes = defaultTargetSizeBytes);
    // JPEG bytes, or the given bytes unchanged (also when anything fails).
    static QCoro::Task<QByteArray> compressImage(QByteArray bytes, QString fileName, int maxDimension);

    static QString contentTypeForFileName(const QString &fileName);
    static QString replaceExtension(const QString &fileName, const QString &extension);
    static bool pathLooksLikeAvif(const QString &path);
    static QString formatBytes(qint64 bytes);

    static bool isPdf(const QByteArray &bytes);
    static bool isAvif(const QByteArray &bytes);
    static bool isJpeg(const QByteArray &bytes);
    static bool isPng(const QByteArray &bytes);

    // Whether this machine's AVIF library can encode.
    static bool avifEncodingAvailable();
    // Tests switch the AVIF encoder off to reach the JPEG fallback.
    static void setAvifEncodingDisabledForTesting(bool disabled);
};

} // namespace core
