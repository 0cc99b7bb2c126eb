#pragma once

#include <QByteArray>
#include <QImage>

namespace core {

// Decodes picture bytes, safe on a background worker: AVIF (by its signature) through libavif into
// 8-bit RGBA, every other format through Qt's image readers with the stored orientation applied.
// With maxWidth > 0 an ordinary picture wider than that is scaled down to it. A null image when
// the bytes are no picture, are damaged, or hold more pixels than maxPixels.
QImage decodeImage(const QByteArray &bytes, qint64 maxPixels, int maxWidth = 0);

} // namespace core
