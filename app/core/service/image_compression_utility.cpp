/*
 * Prepares picked files for upload and offers format checks and file-name helpers.
 * prepareForUpload() passes PDF and AVIF through, decodes other pictures to a bounded PNG and
 * encodes that PNG as AVIF with ever coarser quantizers, keeping the smallest result. When this
 * path throws, compressImage() makes a JPEG by lowering the quality and then shrinking. The heavy
 * steps run through QtConcurrent while the coroutines await and choose; the AVIF switch for tests
 * is shared with those workers and therefore atomic.
 */
#include "core/service/image_compression_utility.h"

#include "core/crash_reporter.h"
#include "core/logger.h"
#include "core/service/image_decoder.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QUrl>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <avif/avif.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace core {

namespace {

std::atomic<bool> avifDisabledForTesting {false};

constexpr int jpegTargetBytes = 1'572'864;

// Decodes with the stored orientation applied; a null image when it cannot be read or is too big.
QImage decodeMediaPicture(const QByteArray &bytes)
{
    return decodeImage(bytes, ImageCompressionUtility::maxSourcePixels);
}

// Scales so the longer side is at most maxDimension; each side rounded and kept within 1..D.
QImage boundMediaPicture(const QImage &image, int maxDimension, bool *resized = nullptr)
{
    const int longer = std::max(image.width(), image.height());
    if (resized)
        *resized = longer > maxDimension;
    if (longer <= maxDimension)
        return image;
    // A 4000×3000 picture with a limit of 1920 gets scale 0.48 and becomes 1920×1440. The lower
    // clamp matters for extreme shapes: at 10000×1 the height rounds to 0 and is lifted to 1.
    const double scale = double(maxDimension) / longer;
    const int width = std::clamp(int(std::lround(scale * image.width())), 1, maxDimension);
    const int height = std::clamp(int(std::lround(scale * image.height())), 1, maxDimension);
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Quality -1 selects Qt's default for the format; a failed save drops partial output and gives
// empty bytes.
QByteArray encodeMediaPicture(const QImage &image, const char *format, int quality = -1)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        return {};
    return out;
}

// The normalised picture as PNG; empty bytes for a picture that cannot be decoded.
QByteArray normalizeToPng(const QByteArray &bytes, int maxDimension)
{
    const QImage image = decodeMediaPicture(bytes);
    if (image.isNull())
        return {};
    return encodeMediaPicture(boundMediaPicture(image, maxDimension), "PNG");
}

// One AVIF encoding of a PNG with the quantizer range for colour and alpha; empty on failure.
QByteArray encodeAvif(const QByteArray &png, int minQuantizer, int maxQuantizer)
{
    if (avifDisabledForTesting.load())
        return {};
    // RGBA8888 fixes the byte order to R, G, B, A, which is the layout declared to libavif below.
    QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    // libavif quantizers run from 0, the finest, to 63, the coarsest.
    minQuantizer = std::clamp(minQuantizer, 0, 63);
    maxQuantizer = std::clamp(maxQuantizer, 0, 63);
    avifImage *avif
        = avifImageCreate(uint32_t(image.width()), uint32_t(image.height()), 8, AVIF_PIXEL_FORMAT_YUV420);
    if (!avif)
        return {};
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, avif);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    // Borrows the pixels of image, which must stay alive until the conversion to YUV is done;
    // rowBytes passes on Qt's row stride, padding included.
    rgb.pixels = image.bits();
    rgb.rowBytes = uint32_t(image.bytesPerLine());
    QByteArray result;
    if (avifImageRGBToYUV(avif, &rgb) == AVIF_RESULT_OK) {
        avifEncoder *encoder = avifEncoderCreate();
        encoder->maxThreads = 2;
        encoder->speed = 6;
        encoder->minQuantizer = minQuantizer;
        encoder->maxQuantizer = maxQuantizer;
        encoder->minQuantizerAlpha = minQuantizer;
        encoder->maxQuantizerAlpha = maxQuantizer;
        avifRWData output = AVIF_DATA_EMPTY;
        // The bytes are copied out before avifRWDataFree() releases the encoder's buffer. On a
        // failed write the result stays empty and the clean-up below still runs.
        if (avifEncoderWrite(encoder, avif, &output) == AVIF_RESULT_OK)
            result = QByteArray(reinterpret_cast<const char *>(output.data), qsizetype(output.size));
        avifRWDataFree(&output);
        avifEncoderDestroy(encoder);
    }
    avifImageDestroy(avif);
    return result;
}

// The JPEG worker: quality steps of 6 and shrinking rounds until the target is met.
QByteArray compressToJpeg(
    const QByteArray &bytes, int quality, int minQuality, int maxDimension, int targetSizeBytes)
{
    const QImage decoded = decodeMediaPicture(bytes);
    if (decoded.isNull())
        return bytes;
    bool resized = false;
    // A JPEG already within both limits is kept, which spares it a second lossy encoding.
    if (std::max(decoded.width(), decoded.height()) <= maxDimension && ImageCompressionUtility::isJpeg(bytes)
        && bytes.size() <= targetSizeBytes)
        return bytes;
    QImage image = boundMediaPicture(decoded, maxDimension, &resized);
    bool shrunk = false;
    QByteArray best;
    // Without any scaling, a result that is not smaller than the input gains nothing, so the input
    // is returned. After scaling, the result is returned whatever its byte count.
    const auto choose = [&](const QByteArray &result) {
        if (!resized && !shrunk && result.size() >= bytes.size())
            return bytes;
        return result;
    };
    // With quality 82 and minimum 62 a round tries 82, 76, 70 and 64. A longer side of 1920 goes
    // 1920, 1613, 1355, 1138, 956 over the five rounds, so at most 20 encodings are made.
    for (int round = 0; round < 5; ++round) {
        for (int q = quality; q >= minQuality; q -= 6) {
            const QByteArray encoded = encodeMediaPicture(image, "JPEG", q);
            if (encoded.isEmpty())
                continue;
            if (best.isEmpty() || encoded.size() < best.size())
                best = encoded;
            if (encoded.size() <= targetSizeBytes)
                return choose(encoded);
        }
        // Once both sides are at most 720 no further shrinking is done, and the smallest attempt
        // so far is used.
        if (image.width() <= 720 && image.height() <= 720)
            break;
        const int width = std::clamp(int(std::lround(0.84 * image.width())), 1, image.width());
        const int height = std::clamp(int(std::lround(0.84 * image.height())), 1, image.height());
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        shrunk = true;
    }
    return best.isEmpty() ? bytes : choose(best);
}

// One AVIF encoding on a background worker.
QCoro::Task<QByteArray> encodeAvifCandidate(QByteArray png, int minQuantizer, int maxQuantizer)
{
    // The lambda captures by value, so the worker has its own data even if the coroutine is
    // destroyed while it runs.
    QFuture<QByteArray> encoding = QtConcurrent::run(
        [png, minQuantizer, maxQuantizer] { return encodeAvif(png, minQuantizer, maxQuantizer); });
    co_await encoding;
    co_return encoding.result();
}

} // namespace

bool ImageCompressionUtility::isPdf(const QByteArray &bytes)
{
    return bytes.size() >= 5 && bytes.startsWith("%PDF-");
}

bool ImageCompressionUtility::isAvif(const QByteArray &bytes)
{
    // An AVIF file opens with a four-byte box size, then ftyp and a four-byte brand, so 12 bytes
    // at least. The brand must directly follow ftyp to match.
    if (bytes.size() < 12)
        return false;
    const QByteArray head = bytes.left(64);
    return head.contains("ftypavif") || head.contains("ftypavis");
}

bool ImageCompressionUtility::isJpeg(const QByteArray &bytes)
{
    return bytes.size() >= 3 && quint8(bytes[0]) == 0xFF && quint8(bytes[1]) == 0xD8
        && quint8(bytes[2]) == 0xFF;
}

bool ImageCompressionUtility::isPng(const QByteArray &bytes)
{
    return bytes.size() >= 8 && bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8));
}

bool ImageCompressionUtility::avifEncodingAvailable()
{
    return !avifDisabledForTesting.load()
        && avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_ENCODE) != nullptr;
}

void ImageCompressionUtility::setAvifEncodingDisabledForTesting(bool disabled)
{
    avifDisabledForTesting.store(disabled);
}

QString ImageCompressionUtility::contentTypeForFileName(const QString &fileName)
{
    // Anything after a question mark is dropped first, so photo.PNG?v=2 gives image/png. An
    // unrecognised ending falls through to image/jpeg.
    const QString name = fileName.toLower().section(u'?', 0, 0);
    if (name.endsWith(u".pdf"))
        return QStringLiteral("application/pdf");
    if (name.endsWith(u".avif") || name.endsWith(u".avis"))
        return QStringLiteral("image/avif");
    if (name.endsWith(u".png"))
        return QStringLiteral("image/png");
    if (name.endsWith(u".webp"))
        return QStringLiteral("image/webp");
    return QStringLiteral("image/jpeg");
}

QString ImageCompressionUtility::replaceExtension(const QString &fileName, const QString &extension)
{
    const QString bare = extension.startsWith(u'.') ? extension.mid(1) : extension;
    QString name = fileName.section(u'?', 0, 0);
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    // A dot starts an extension only after the last separator: photos.v2/cover with jpg becomes
    // photos.v2/cover.jpg. With neither present both indexes are -1 and the extension is simply
    // appended.
    if (dot > slash)
        name.truncate(dot);
    return name + u'.' + bare;
}

bool ImageCompressionUtility::pathLooksLikeAvif(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QUrl url(trimmed);
    QString candidate = trimmed;
    if (url.isValid() && !url.path().isEmpty())
        candidate = url.path(QUrl::FullyDecoded);
    candidate = candidate.toLower();
    if (candidate.endsWith(u".avif") || candidate.endsWith(u".avis"))
        return true;
    const QUrlQuery query(url);
    for (const char *key : {"format", "fm", "extension"}) {
        // The first key present decides, in the order listed: with format=png&fm=avif the answer
        // is false.
        if (query.hasQueryItem(QString::fromLatin1(key))) {
            const QString value
                = query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded).toLower();
            return value == u"avif" || value == u"avis";
        }
    }
    return false;
}

QString ImageCompressionUtility::formatBytes(qint64 bytes)
{
    // For example, 1000 gives 1000 B, 1536 gives 1.5 KB and 655,360 gives 640.0 KB.
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes >= 1'048'576)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1'048'576.0, 0, 'f', 2);
    return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
}

QCoro::Task<QByteArray> ImageCompressionUtility::compressImage(
    QByteArray bytes, QString fileName, int maxDimension)
{
    if (bytes.isEmpty() || isPdf(bytes) || isAvif(bytes))
        co_return bytes;
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        const int dimension = std::clamp(maxDimension, 320, 8192);
        QFuture<QByteArray> worker = QtConcurrent::run(
            [bytes, dimension] { return compressToJpeg(bytes, 82, 62, dimension, jpegTargetBytes); });
        // An exception thrown in the worker surfaces inside the try and leads to the original
        // bytes being returned.
        co_await worker;
        const QByteArray result = worker.result();
        Logger::log(QStringLiteral("Prepared JPEG %1: %2 -> %3 in %4ms")
                        .arg(fileName, formatBytes(bytes.size()), formatBytes(result.size()))
                        .arg(elapsed.elapsed()));
        co_return result;
    } catch (const std::exception &error) {
        CrashReporter::instance().captureMessage(
            QStringLiteral("Image preparation failed for %1; keeping original bytes: %2\n")
                .arg(fileName, QString::fromUtf8(error.what())));
        co_return bytes;
    }
}

QCoro::Task<PreparedMediaUpload> ImageCompressionUtility::prepareForUpload(
    QByteArray sourceBytes, QString fileName, int maxDimension, int targetSizeBytes)
{
    if (sourceBytes.isEmpty())
        throw std::invalid_argument("sourceBytes: The media file cannot be empty.");
    if (isPdf(sourceBytes))
        co_return PreparedMediaUpload {sourceBytes, replaceExtension(fileName, QStringLiteral("pdf")),
            QStringLiteral("application/pdf")};
    if (isAvif(sourceBytes))
        co_return PreparedMediaUpload {
            sourceBytes, replaceExtension(fileName, QStringLiteral("avif")), QStringLiteral("image/avif")};

    const int dimension = std::clamp(maxDimension, 320, 8192);
    const int target = std::clamp(targetSizeBytes, 131'072, 20'971'520);
    QElapsedTimer elapsed;
    elapsed.start();
    // C++ forbids co_await inside a catch handler, so the message is carried out and the JPEG
    // fallback runs after the block.
    QString failure;
    try {
        // PNG is lossless, so the three encodings that follow all start from the same pixels.
        QFuture<QByteArray> normalizing
            = QtConcurrent::run([sourceBytes, dimension] { return normalizeToPng(sourceBytes, dimension); });
        co_await normalizing;
        const QByteArray png = normalizing.result();
        if (!isPng(png))
            throw MediaFormatError(QStringLiteral("The selected image could not be decoded."));

        QByteArray best;
        QString profile;
        const auto keep = [&](const QByteArray &candidate, const QString &name) {
            // Empty candidates are failures and are ignored; a later one replaces the best only
            // when strictly smaller, so profile names the winner.
            if (!candidate.isEmpty() && (best.isEmpty() || candidate.size() < best.size())) {
                best = candidate;
                profile = name;
            }
        };
        keep(co_await encodeAvifCandidate(png, 28, 38), QStringLiteral("detail"));
        // If the first encoding failed, best is empty and its size 0 is not above the target: the
        // coarser passes are skipped, and the isAvif() check below sends the picture to the JPEG
        // fallback.
        if (best.size() > target)
            keep(co_await encodeAvifCandidate(png, 32, 42), QStringLiteral("balanced"));
        if (best.size() > target)
            keep(co_await encodeAvifCandidate(png, 36, 46), QStringLiteral("compact"));
        // Starts again from the source bytes, so the smaller picture is resampled once and not
        // scaled from the already reduced PNG. The default limit of 1920 allows this step; a limit
        // of 1728 or less does not.
        if (best.size() > target && dimension > 1728) {
            QFuture<QByteArray> compacting
                = QtConcurrent::run([sourceBytes] { return normalizeToPng(sourceBytes, 1728); });
            co_await compacting;
            const QByteArray smaller = compacting.result();
            if (isPng(smaller)) {
                keep(co_await encodeAvifCandidate(smaller, 32, 42), QStringLiteral("balanced-1728px"));
                if (best.size() > target)
                    keep(co_await encodeAvifCandidate(smaller, 36, 46), QStringLiteral("compact-1728px"));
            }
        }
        // Checks the format, not the size: a best candidate still above the target is returned and
        // logged as "quality floor kept".
        if (!isAvif(best))
            throw std::runtime_error("The AVIF encoder returned invalid bytes.");
        Logger::log(QStringLiteral("Encoded AVIF %1 [%2, %3]: %4 -> %5 in %6ms")
                        .arg(fileName, profile,
                            best.size() > target ? QStringLiteral("quality floor kept")
                                                 : QStringLiteral("target met"),
                            formatBytes(sourceBytes.size()), formatBytes(best.size()))
                        .arg(elapsed.elapsed()));
        co_return PreparedMediaUpload {
            best, replaceExtension(fileName, QStringLiteral("avif")), QStringLiteral("image/avif")};
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    CrashReporter::instance().captureMessage(
        QStringLiteral("AVIF encoding failed for %1. Falling back to JPEG: %2\n").arg(fileName, failure));
    // This path aims at the fixed jpegTargetBytes (1.5 MiB) instead of targetSizeBytes, and
    // compressImage() clamps maxDimension itself.
    const QByteArray jpeg = co_await compressImage(sourceBytes, fileName, maxDimension);
    // compressImage() signals failure only by returning its input, so this format check is what
    // turns an undecodable file into an error.
    if (!isJpeg(jpeg))
        throw MediaFormatError(fileName + QStringLiteral(" is not a supported JPEG, PNG, or WebP image."));
    co_return PreparedMediaUpload {
        jpeg, replaceExtension(fileName, QStringLiteral("jpg")), QStringLiteral("image/jpeg")};
}

} // namespace core
