/*
 * Turns a user's file choice into bytes ready for upload, or throws a LocalMediaException that
 * describes the problem. Both pick coroutines await the picker, read the choice through
 * readPickedFile and check the size again on the bytes in hand. Pictures then go through
 * prepareForUpload and a last format check, while a PDF skips both. The picker is the only state,
 * and a pick in progress still uses it, so the object must outlive that pick.
 */
#include "core/service/local_media_utility.h"

#include "core/service/image_compression_utility.h"

#include <QFile>
#include <QFileInfo>

namespace core {

LocalMediaUtility::LocalMediaUtility(FilePicker picker) : m_picker(std::move(picker)) { }

// The limit itself is allowed: with imageLimitBytes, 26,214,400 bytes pass and 26,214,401 throw.
void LocalMediaUtility::checkSize(qint64 size, const QString &fileName, const QString &kind, qint64 limit)
{
    if (size == 0)
        throw LocalMediaException(fileName + QStringLiteral(" is empty."));
    if (size > limit)
        throw LocalMediaException(QStringLiteral("The selected %1 is %2. Choose a file smaller than %3.")
                                      .arg(kind, ImageCompressionUtility::formatBytes(size),
                                          ImageCompressionUtility::formatBytes(limit)));
}

QByteArray LocalMediaUtility::readPickedFile(const PickedLocalFile &file, qint64 limit, const QString &kind)
{
    // Content the dialog already read is returned with no limit applied, so callers must check the
    // size of the result. Present but empty content falls through to the path.
    if (file.content && !file.content->isEmpty())
        return *file.content;
    if (file.path.isEmpty())
        throw LocalMediaException(QStringLiteral("The selected file could not be read on this device."));
    // The size is checked before the file is read, so a huge file never fills the memory.
    const qint64 size = QFileInfo(file.path).size();
    if (size == 0)
        throw LocalMediaException(QStringLiteral("The selected file is empty."));
    if (limit > 0)
        checkSize(size, file.name, kind, limit);
    QFile input(file.path);
    if (!input.open(QIODevice::ReadOnly))
        throw LocalMediaException(QStringLiteral("The selected file could not be read on this device."));
    const QByteArray bytes = input.readAll();
    if (bytes.isEmpty())
        throw LocalMediaException(QStringLiteral("The selected file is empty."));
    return bytes;
}

void LocalMediaUtility::checkPreparedImage(const QByteArray &bytes, const QString &fileName)
{
    // Checks the prepared bytes, so a WebP choice passes only if preparation turned it into one of
    // these three formats.
    if (!ImageCompressionUtility::isAvif(bytes) && !ImageCompressionUtility::isJpeg(bytes)
        && !ImageCompressionUtility::isPng(bytes))
        throw LocalMediaException(
            fileName + QStringLiteral(" uses an unsupported or unreadable image format."));
}

QCoro::Task<std::optional<PreparedLocalMedia>> LocalMediaUtility::pickImage(
    int maxDimension, int targetSizeBytes)
{
    const QStringList pictures;
    const std::optional<PickedLocalFile> file = co_await m_picker(pictures);
    // A file with neither path nor content counts as a cancel too. An empty path with present but
    // empty content goes on and throws in readPickedFile.
    if (!file || (file->path.isEmpty() && !file->content))
        co_return std::nullopt;
    const QString image = QStringLiteral("image");
    const QByteArray bytes = readPickedFile(*file, imageLimitBytes, image);
    checkSize(bytes.size(), file->name, image, imageLimitBytes);
    const PreparedMediaUpload prepared = co_await ImageCompressionUtility::prepareForUpload(
        bytes, file->name, maxDimension, targetSizeBytes);
    checkPreparedImage(prepared.bytes, file->name);
    co_return PreparedLocalMedia {prepared.bytes, false};
}

QCoro::Task<std::optional<PreparedLocalMedia>> LocalMediaUtility::pickImageOrPdf(int targetSizeBytes)
{
    const QStringList extensions = QString::fromLatin1("pdf jpg jpeg png webp avif").split(u' ');
    const std::optional<PickedLocalFile> file = co_await m_picker(extensions);
    if (!file || (file->path.isEmpty() && !file->content))
        co_return std::nullopt;
    // Only the last suffix counts, in either case, so scan.PDF matches. Picked by path, a
    // 20,000,000-byte scan.pdf is refused before it is read, being over 15,728,640; the same PDF
    // named scan.jpg is read under 26,214,400 and refused by the PDF check below.
    const bool namedPdf = QFileInfo(file->name).suffix().compare(u"pdf", Qt::CaseInsensitive) == 0;
    // A file named .pdf must be a PDF, so its limit bounds the read; another name may still hold
    // a PDF, so the larger image limit does, and the kind's own limit follows once the bytes are known.
    const QByteArray bytes = namedPdf ? readPickedFile(*file, pdfLimitBytes, QStringLiteral("PDF"))
                                      : readPickedFile(*file, imageLimitBytes, QStringLiteral("image"));
    const bool pdf = ImageCompressionUtility::isPdf(bytes);
    if (namedPdf && !pdf)
        throw LocalMediaException(file->name + QStringLiteral(" is not a valid PDF document."));
    if (pdf) {
        checkSize(bytes.size(), file->name, QStringLiteral("PDF"), pdfLimitBytes);
        co_return PreparedLocalMedia {bytes, true};
    }
    checkSize(bytes.size(), file->name, QStringLiteral("image"), imageLimitBytes);
    const PreparedMediaUpload prepared
        = co_await ImageCompressionUtility::prepareForUpload(bytes, file->name, 2400, targetSizeBytes);
    checkPreparedImage(prepared.bytes, file->name);
    co_return PreparedLocalMedia {prepared.bytes, false};
}

} // namespace core
