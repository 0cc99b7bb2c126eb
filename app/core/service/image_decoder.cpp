/*
 * Decodes picture bytes into a QImage, AVIF through libavif and other formats through
 * QImageReader. Both ways compare the declared pixel count, where it is known, with the caller's
 * limit before decoding, and failures come back as a null image.
 */
#include "core/service/image_decoder.h"

#include "core/service/image_compression_utility.h"

#include <QBuffer>
#include <QImageReader>

#include <avif/avif.h>

#include <algorithm>
#include <memory>

namespace core {

namespace {

QImage decodeAvif(const QByteArray &bytes, qint64 maxPixels)
{
    // The deleter frees the decoder, and with it decoder->image, on each early return.
    std::unique_ptr<avifDecoder, decltype(&avifDecoderDestroy)> decoder(
        avifDecoderCreate(), avifDecoderDestroy);
    if (!decoder)
        return {};
    decoder->maxThreads = 1;
    decoder->imageCountLimit = 1;
    decoder->imageSizeLimit = uint32_t(std::min<qint64>(maxPixels, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
    // libavif reads straight from bytes without a copy, so the array must outlive the decoder.
    // Parsing yields the dimensions before any pixels are decoded.
    if (avifDecoderSetIOMemory(
            decoder.get(), reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()))
            != AVIF_RESULT_OK
        || avifDecoderParse(decoder.get()) != AVIF_RESULT_OK)
        return {};
    // Multiplied in 64 bits, because 70000×70000 is 4,900,000,000, more than 32 bits hold.
    if (qint64(decoder->image->width) * decoder->image->height > maxPixels
        || avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK)
        return {};
    QImage image(int(decoder->image->width), int(decoder->image->height), QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, decoder->image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    rgb.pixels = image.bits();
    rgb.rowBytes = uint32_t(image.bytesPerLine());
    if (avifImageYUVToRGB(decoder->image, &rgb) != AVIF_RESULT_OK)
        return {};
    return image;
}

} // namespace

QImage decodeImage(const QByteArray &bytes, qint64 maxPixels, int maxWidth)
{
    if (bytes.isEmpty())
        return {};
    if (ImageCompressionUtility::isAvif(bytes))
        return decodeAvif(bytes, maxPixels);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A format that cannot state its size up front yields an invalid size and goes on to read().
    if (size.isValid() && qint64(size.width()) * size.height() > maxPixels)
        return {};
    QImage image = reader.read();
    // A maxWidth of 0 or less turns scaling off; otherwise the height follows in proportion.
    if (!image.isNull() && maxWidth > 0 && image.width() > maxWidth)
        image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    return image;
}

} // namespace core
