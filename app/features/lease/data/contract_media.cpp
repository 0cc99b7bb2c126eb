/*
 * Reduces picked images to JPEG and answers small questions about file content, display sizes and
 * folder names. No state is kept between calls, so they can come in any order. The image
 * preparation works on its own decoded copy, never on the caller's bytes.
 */
#include "features/lease/data/contract_media.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>

namespace lease {

bool ContractMedia::isPdf(const QByteArray &bytes)
{
    return bytes.startsWith("%PDF");
}

PreparedMedia ContractMedia::prepareForUpload(
    const QByteArray &bytes, const QString &proposedName, int maxSide, qint64 targetBytes)
{
    QImage image;
    if (!image.loadFromData(bytes))
        return {bytes, proposedName};
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray encoded;
    // The qualities tried are 90, 75, 60, 45 and 30. If none fits, the encoding at 30 is returned
    // although it exceeds targetBytes.
    for (int quality = 90; quality >= 30; quality -= 15) {
        // Opening a QBuffer with WriteOnly alone does not truncate, so a shorter encoding would
        // keep the tail of the previous one.
        encoded.clear();
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", quality);
        if (encoded.size() <= targetBytes)
            break;
    }
    return {encoded, QFileInfo(proposedName).completeBaseName() + QStringLiteral(".jpg")};
}

QString ContractMedia::formatBytes(qint64 size)
{
    if (size < 1024)
        return QStringLiteral("%1 B").arg(size);
    if (size < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(double(size) / 1024, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(double(size) / (1024 * 1024), 0, 'f', 1);
}

bool ContractMedia::isSafeFolderName(const QString &name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace lease
