#pragma once

#include <QByteArray>
#include <QString>

namespace lease {

struct PreparedMedia {
    QByteArray bytes;
    // The proposed name with the extension of the encoded format.
    QString fileName;
};

// The preparation of a picked contract document before it is stored.
class ContractMedia {
public:
    static constexpr int maxSide = 2400;
    static constexpr qint64 targetBytes = 1048576;

    static bool isPdf(const QByteArray &bytes);
    // Scaled within maxSide pixels and JPEG-encoded at falling quality until about targetBytes;
    // bytes that are no readable image go unchanged under the proposed name.
    static PreparedMedia prepareForUpload(
        const QByteArray &bytes, const QString &proposedName, int maxSide, qint64 targetBytes);
    // "512 B", "1.5 KB", "2.3 MB".
    static QString formatBytes(qint64 size);
    // One plain path segment: not empty, no separator, not "." or "..".
    static bool isSafeFolderName(const QString &name);
};

} // namespace lease
